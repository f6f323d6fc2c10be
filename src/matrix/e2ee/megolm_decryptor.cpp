#include "matrix/e2ee/megolm_decryptor.h"

#include "matrix/crypto/crypto_error.h"
#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/base64.h"
#include "matrix/e2ee/inbound_group_sessions.h"
#include "matrix/e2ee/replay_guard.h"

#include <QJsonDocument>

namespace ostrel::matrix::e2ee {

namespace {

const QString relatesTo = QStringLiteral("m.relates_to");

RoomDecryption failed(DecryptionFailure failure)
{
    return RoomDecryption{failure, std::nullopt, QString()};
}

} // namespace

std::optional<quint32> megolmMessageIndex(const QString &ciphertext)
{
    // Version byte 3, then the protobuf-style field 1 (tag 0x08): a varint.
    const std::optional<QByteArray> bytes = decodeBase64(ciphertext);
    if (!bytes || bytes->size() < 3 || bytes->at(0) != 3 || bytes->at(1) != 0x08)
        return std::nullopt;
    quint64 index = 0;
    for (qsizetype i = 2, shift = 0; i < bytes->size() && shift < 35; ++i, shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes->at(i));
        index |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return index <= 0xffffffffu ? std::optional<quint32>(quint32(index)) : std::nullopt;
    }
    return std::nullopt;
}

MegolmDecryptor::MegolmDecryptor(InboundGroupSessions &sessions, ReplayGuard &replays, const DeviceList &devices,
                                 const OwnAccount &account)
    : m_sessions(sessions)
    , m_replays(replays)
    , m_devices(devices)
    , m_account(account)
{
}

RoomDecryption MegolmDecryptor::decrypt(const RoomEvent &event)
{
    if (event.type != encryptedEventType)
        return failed(DecryptionFailure::NotEncrypted);
    if (event.content.value(QStringLiteral("algorithm")).toString() != megolmAlgorithm)
        return failed(DecryptionFailure::UnsupportedAlgorithm);
    const QString sessionId = event.content.value(QStringLiteral("session_id")).toString();
    const QString ciphertext = event.content.value(QStringLiteral("ciphertext")).toString();
    if (sessionId.isEmpty() || ciphertext.isEmpty())
        return failed(DecryptionFailure::Malformed);
    InboundGroupSession *held = m_sessions.find(event.roomId, sessionId);
    if (!held)
        return failed(DecryptionFailure::MissingKey);
    const QString senderKey = event.content.value(QStringLiteral("sender_key")).toString();
    if (!senderKey.isEmpty() && senderKey != held->origin.senderKey)
        return failed(DecryptionFailure::SenderKeyMismatch);
    try {
        const crypto::MegolmPlaintext plaintext = held->session.decrypt(ciphertext);
        return readPlaintext(event, sessionId, plaintext.plaintext, plaintext.messageIndex);
    } catch (const crypto::CryptoError &) {
        const std::optional<quint32> index = megolmMessageIndex(ciphertext);
        const bool beforeKey = index && *index < held->session.firstKnownIndex();
        return failed(beforeKey ? DecryptionFailure::UnknownMessageIndex : DecryptionFailure::BadCiphertext);
    }
}

RoomDecryption MegolmDecryptor::readPlaintext(const RoomEvent &event, const QString &sessionId,
                                              const QByteArray &plaintext, quint32 messageIndex)
{
    const QJsonObject json = QJsonDocument::fromJson(plaintext).object();
    if (json.value(QStringLiteral("room_id")).toString() != event.roomId)
        return failed(DecryptionFailure::WrongRoom);
    const QString type = json.value(QStringLiteral("type")).toString();
    if (type.isEmpty() || !json.value(QStringLiteral("content")).isObject())
        return failed(DecryptionFailure::Malformed);
    if (!m_replays.admit(sessionId, messageIndex, event.eventId, event.originServerTs))
        return failed(DecryptionFailure::Replayed);

    const InboundGroupSession *held = m_sessions.find(event.roomId, sessionId);
    DecryptedRoomEvent decrypted{event, sessionId, messageIndex, held->origin.senderKey,
                                 judgeSender(m_devices, m_account, event.sender, held->origin)};
    decrypted.event.type = type;
    decrypted.event.sourceJson.clear();
    decrypted.event.content = json.value(QStringLiteral("content")).toObject();
    // Relations travel in the clear so that servers can aggregate them.
    if (!decrypted.event.content.contains(relatesTo) && event.content.contains(relatesTo))
        decrypted.event.content.insert(relatesTo, event.content.value(relatesTo));
    return RoomDecryption{DecryptionFailure::None, std::move(decrypted), QString()};
}

} // namespace ostrel::matrix::e2ee
