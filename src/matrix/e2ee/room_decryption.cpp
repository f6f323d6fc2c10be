/*
 * Turns the outcome of decrypting a room event into what the rest of the client acts on: whether a
 * retry can help, a text for the failure, and a coarser reason. All three depend on the failure
 * value, and the withheld code refines the latter two.
 */
#include "matrix/e2ee/room_decryption.h"

namespace ostrel::matrix::e2ee {

namespace {

QString reason(DecryptionFailure failure)
{
    switch (failure) {
    case DecryptionFailure::None: return QString();
    case DecryptionFailure::NotEncrypted: return QStringLiteral("not encrypted");
    case DecryptionFailure::UnsupportedAlgorithm: return QStringLiteral("unsupported algorithm");
    case DecryptionFailure::Malformed: return QStringLiteral("malformed event");
    case DecryptionFailure::MissingKey: return QStringLiteral("missing key");
    case DecryptionFailure::UnknownMessageIndex: return QStringLiteral("key does not reach this message");
    case DecryptionFailure::Withheld: return QStringLiteral("key withheld");
    case DecryptionFailure::Replayed: return QStringLiteral("replayed message");
    case DecryptionFailure::WrongRoom: return QStringLiteral("sent to another room");
    case DecryptionFailure::SenderKeyMismatch: return QStringLiteral("unknown session");
    case DecryptionFailure::BadCiphertext: return QStringLiteral("corrupt message");
    }
    // Reached only by a value outside the enumerators, since the switch handles each of them.
    return QString();
}

} // namespace

bool RoomDecryption::mayDecryptLater() const
{
    // These three depend on the key held, which can change; the other failures lie in the event or
    // its session data.
    return failure == DecryptionFailure::MissingKey || failure == DecryptionFailure::UnknownMessageIndex
        || failure == DecryptionFailure::Withheld;
}

QString RoomDecryption::failureText() const
{
    if (failure == DecryptionFailure::None)
        return QString();
    // A withheld key with the code "m.unverified" gives "unable to decrypt: key withheld
    // (m.unverified)".
    QString text = QStringLiteral("unable to decrypt: ") + reason(failure);
    if (failure == DecryptionFailure::Withheld && !withheldCode.isEmpty())
        text += QStringLiteral(" (%1)").arg(withheldCode);
    return text;
}

UnreadableReason RoomDecryption::unreadableReason() const
{
    switch (failure) {
    case DecryptionFailure::None:
    case DecryptionFailure::NotEncrypted:
        return UnreadableReason::Unknown;
    case DecryptionFailure::MissingKey:
    case DecryptionFailure::UnknownMessageIndex:
        return UnreadableReason::MissingKey;
    case DecryptionFailure::Withheld:
        return withheldCode == QLatin1String("m.unverified") ? UnreadableReason::UnverifiedDevice : UnreadableReason::Withheld;
    // Takes in unsupported, malformed, replayed, wrong-room, sender-mismatch and bad-ciphertext
    // events. A newly added failure would land here too unless it gets its own case.
    default:
        return UnreadableReason::Damaged;
    }
}

} // namespace ostrel::matrix::e2ee
