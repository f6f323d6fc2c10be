/*
 * Exercises the wrappers around the vodozemac library with real keys: accounts, Olm and Megolm
 * sessions, short authentication strings, public-key decryption and signatures. Keys and sessions
 * are made afresh in each test, so the checks compare the two ends of an exchange with each other,
 * not with fixed values. Failures are read through failure(), which turns a thrown CryptoError
 * into its kind, so a test can tell malformed input from a failed cryptographic check. Order
 * matters throughout: a one-time key must exist before a session is opened with it, and a session
 * key covers only messages from its own index on.
 */
#include "matrix/crypto/crypto_error.h"
#include "matrix/crypto/key_checks.h"
#include "matrix/crypto/megolm_inbound_session.h"
#include "matrix/crypto/megolm_outbound_session.h"
#include "matrix/crypto/olm_account.h"
#include "matrix/crypto/pk_decryption.h"
#include "matrix/crypto/sas.h"

#include <QLibraryInfo>
#include <QTest>

#include <optional>

using namespace ostrel::matrix::crypto;
using Kind = CryptoError::Kind;

namespace {

// Pickle keys are 32 bytes long; picklesSurviveOnlyWithTheirKey shows a 16-byte one being refused.
const QByteArray pickleKey(32, 'k');
const QByteArray otherPickleKey(32, 'x');

// The kind of CryptoError `action` throws, or nothing when it succeeds.
template <typename Action>
std::optional<Kind> failure(Action action)
{
    // Catches only CryptoError. An exception of another type passes through and fails the test, so
    // it is not mistaken for an expected kind.
    try {
        action();
    } catch (const CryptoError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// Pickles `original`, restores it with the key and checks `identity` is kept;
// a restore with another key must fail as a pickle error.
template <typename T, typename Identity>
void checkPickleRoundTrip(const T &original, Identity identity)
{
    // `identity` has to return text that tells one object from another. The same text must not be
    // readable in the pickle, which would mean it was stored unencrypted.
    const QString pickle = original.pickle(pickleKey);
    QVERIFY(!pickle.contains(identity(original)));
    QCOMPARE(identity(T::fromPickle(pickle, pickleKey)), identity(original));
    QCOMPARE(failure([&] { T::fromPickle(pickle, otherPickleKey); }), Kind::Pickle);
}

// Alice's session to Bob, Bob's from Alice's first (pre-key) message.
struct OlmPair
{
    OlmSession alice;
    OlmSession bob;
};

// Opens both ends with one message from Alice. Bob needs a fresh one-time key first, because Alice
// builds her session from it. Bob has sent nothing back yet, so Alice's side still writes pre-key
// messages afterwards.
OlmPair establishOlm(OlmAccount &alice, OlmAccount &bob)
{
    bob.generateOneTimeKeys(1);
    OlmSession aliceSession = alice.createOutboundSession(bob.curve25519Key(), bob.oneTimeKeys().first());
    const OlmMessage hello = aliceSession.encrypt("hello");
    InboundOlmSession inbound = bob.createInboundSession(alice.curve25519Key(), hello.ciphertext);
    return {std::move(aliceSession), std::move(inbound.session)};
}

} // namespace

class VodozemacTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsAnUnusableLibrary_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The message has to name the path that was tried, so that a wrong setting can be found.
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/libvodozemac_bindings.so")
                                      << QStringLiteral("/nonexistent/libvodozemac_bindings.so");
        // This file exists and can be loaded, so the failure comes later, when the entry point is
        // looked up. The message must then name the missing symbol.
        QTest::newRow("another library")
            << QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6")
            << QStringLiteral("vzb_abi_version");
    }

    void reportsAnUnusableLibrary()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        try {
            VodozemacLibrary::load(path);
            QFAIL("loading succeeded");
        } catch (const CryptoLibraryError &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(expected), error.what());
        }
    }

    void accountPublishesKeys()
    {
        OlmAccount account;
        QVERIFY(account.maxNumberOfOneTimeKeys() > 0);
        account.generateOneTimeKeys(3);
        account.generateFallbackKey();
        QCOMPARE(account.oneTimeKeys().size(), 3);
        QCOMPARE(account.fallbackKey().size(), 1);
        for (const QString &key : account.oneTimeKeys())
            QVERIFY(isValidCurve25519Key(key));

        // Both lists hold only keys not yet published, so they have to be read for upload before
        // this call empties them.
        account.markKeysAsPublished();
        QVERIFY(account.oneTimeKeys().isEmpty());
        QVERIFY(account.fallbackKey().isEmpty());
    }

    void olmPreKeyExchangeThenReply()
    {
        OlmAccount alice, bob;
        bob.generateOneTimeKeys(1);
        OlmSession aliceSession = alice.createOutboundSession(bob.curve25519Key(), bob.oneTimeKeys().first());
        const OlmMessage hello = aliceSession.encrypt("hello bob");
        // Alice goes on sending pre-key messages until she has decrypted something from Bob. After
        // his reply below, her next message is a normal one.
        QCOMPARE(hello.type, OlmMessage::PreKey);

        InboundOlmSession inbound = bob.createInboundSession(alice.curve25519Key(), hello.ciphertext);
        QCOMPARE(inbound.plaintext, QByteArray("hello bob"));
        // Both ends work out the same session id on their own, so it can be used to match them.
        QCOMPARE(inbound.session.sessionId(), aliceSession.sessionId());
        QVERIFY(inbound.session.matchesPreKeyMessage(hello.ciphertext));
        // The one-time key is used up, so the same message cannot open a second session.
        QCOMPARE(failure([&] { bob.createInboundSession(alice.curve25519Key(), hello.ciphertext); }), Kind::Crypto);

        const OlmMessage reply = inbound.session.encrypt("hi alice");
        QCOMPARE(reply.type, OlmMessage::Normal);
        QCOMPARE(aliceSession.decrypt(reply), QByteArray("hi alice"));
        QCOMPARE(aliceSession.encrypt("again").type, OlmMessage::Normal);
    }

    void olmRejectsForeignAndTamperedMessages()
    {
        OlmAccount alice, bob, carol;
        OlmPair pair = establishOlm(alice, bob);
        OlmPair other = establishOlm(carol, bob);
        // Carol has had no reply either, so this is a pre-key message too and can be put to Bob's
        // session with Alice.
        const OlmMessage fromCarol = other.alice.encrypt("not for this session");
        QVERIFY(!pair.bob.matchesPreKeyMessage(fromCarol.ciphertext));

        OlmMessage tampered = pair.bob.encrypt("reply");
        // A character in the MAC at the end (the last one may carry unused bits).
        const qsizetype at = tampered.ciphertext.size() - 4;
        // Picks a letter that differs from the one in place, so the text is sure to change and
        // still be valid base64.
        tampered.ciphertext[at] = tampered.ciphertext[at] == 'A' ? 'B' : 'A';
        QCOMPARE(failure([&] { pair.alice.decrypt(tampered); }), Kind::Crypto);
        // The percent sign is not in the base64 alphabet, so this fails while decoding, before any
        // MAC is checked.
        QCOMPARE(failure([&] { pair.alice.decrypt({OlmMessage::Normal, QStringLiteral("%%%")}); }), Kind::Decode);
    }

    void megolmRoundTripAndExport()
    {
        MegolmOutboundSession outbound;
        // The session key is taken before anything is encrypted, so this receiver can read from
        // index 0 on.
        MegolmInboundSession inbound = MegolmInboundSession::fromSessionKey(outbound.sessionKey());
        QCOMPARE(inbound.sessionId(), outbound.sessionId());

        QStringList ciphertexts;
        for (const char *text : {"zero", "one", "two"})
            ciphertexts << outbound.encrypt(text);
        // The index is that of the next message: after 0, 1 and 2 have been used, it is 3.
        QCOMPARE(outbound.messageIndex(), 3u);

        // Message 1 is read without message 0 having been read first, so the order of arrival does
        // not matter.
        const MegolmPlaintext second = inbound.decrypt(ciphertexts[1]);
        QCOMPARE(second.plaintext, QByteArray("one"));
        QCOMPARE(second.messageIndex, 1u);

        // An export at index 1 opens messages 1 and later. The ratchet cannot be turned back, so
        // "two" at index 2 can be read, while "zero" and an export at 0 are refused.
        MegolmInboundSession imported = MegolmInboundSession::fromExportedKey(inbound.exportAt(1));
        QCOMPARE(imported.firstKnownIndex(), 1u);
        QCOMPARE(imported.sessionId(), outbound.sessionId());
        QCOMPARE(imported.decrypt(ciphertexts[2]).plaintext, QByteArray("two"));
        QCOMPARE(failure([&] { imported.decrypt(ciphertexts[0]); }), Kind::Crypto);
        QCOMPARE(failure([&] { imported.exportAt(0); }), Kind::Crypto);
    }

    void megolmRejectsAForgedSessionKey()
    {
        MegolmOutboundSession outbound;
        QString key = outbound.sessionKey();
        // A session key ends with its signature, so this changes the signature alone. The import
        // refuses it with the same kind as malformed text.
        key[key.size() - 5] = key[key.size() - 5] == 'A' ? 'B' : 'A';
        QCOMPARE(failure([&] { MegolmInboundSession::fromSessionKey(key); }), Kind::Decode);
    }

    void picklesSurviveOnlyWithTheirKey()
    {
        OlmAccount alice, bob;
        checkPickleRoundTrip(alice, [](const OlmAccount &account) { return account.ed25519Key(); });
        const OlmPair pair = establishOlm(alice, bob);
        checkPickleRoundTrip(pair.bob, [](const OlmSession &session) { return session.sessionId(); });
        MegolmOutboundSession outbound;
        // Moves the index to 1, so the round trip shows that the position is kept; a restored
        // session that began again at 0 would not match.
        outbound.encrypt("advance");
        checkPickleRoundTrip(outbound, [](const MegolmOutboundSession &session) {
            return session.sessionKey() + QString::number(session.messageIndex());
        });
        // Made from the session key after one message, so its first known index is 1 and is
        // compared along with the id.
        const MegolmInboundSession inbound = MegolmInboundSession::fromSessionKey(outbound.sessionKey());
        checkPickleRoundTrip(inbound, [](const MegolmInboundSession &session) {
            return session.sessionId() + QString::number(session.firstKnownIndex());
        });
        QCOMPARE(failure([&] { alice.pickle(QByteArray(16, 'k')); }), Kind::InvalidArgument);
    }

    void restoredSessionKeepsDecrypting()
    {
        OlmAccount alice, bob;
        OlmPair pair = establishOlm(alice, bob);
        // The pickle is taken before Bob writes, and the restored session carries on in place of
        // the original.
        OlmSession restored = OlmSession::fromPickle(pair.alice.pickle(pickleKey), pickleKey);
        QCOMPARE(restored.decrypt(pair.bob.encrypt("after restore")), QByteArray("after restore"));
    }

    void sasSidesAgree()
    {
        Sas alice, bob;
        // Read beforehand, because a Sas serves for one exchange and diffieHellman uses it up.
        const QString alicePublic = alice.publicKey();
        const EstablishedSas aliceSide = alice.diffieHellman(bob.publicKey());
        const EstablishedSas bobSide = bob.diffieHellman(alicePublic);
        const QString info = QStringLiteral("MATRIX_KEY_VERIFICATION_SAS|alice|bob|txn");
        QCOMPARE(aliceSide.bytes(info), bobSide.bytes(info));
        // The bytes depend on the info text as well as on the shared secret, so one added
        // character gives different ones.
        QVERIFY(aliceSide.bytes(info) != aliceSide.bytes(info + QLatin1Char('2')));

        const QString mac = aliceSide.calculateMac(QStringLiteral("ed25519:DEVICE"), info);
        // The MAC covers the text and the info together, so the same MAC fails for another key id.
        // Text that is not base64 gives false, not an exception.
        QVERIFY(bobSide.verifyMac(QStringLiteral("ed25519:DEVICE"), info, mac));
        QVERIFY(!bobSide.verifyMac(QStringLiteral("ed25519:OTHER"), info, mac));
        QVERIFY(!bobSide.verifyMac(QStringLiteral("ed25519:DEVICE"), info, QStringLiteral("%%%")));
        QCOMPARE(failure([&] { alice.diffieHellman(bob.publicKey()); }), Kind::InvalidArgument);
    }

    void pkRoundTripAndRestoredKey()
    {
        const PkDecryption backup;
        // Encrypting needs only the public key, so whoever writes the message cannot read it back.
        const PkMessage message = PkEncryption(backup.publicKey()).encrypt("room key");
        QCOMPARE(backup.decrypt(message), QByteArray("room key"));

        // The secret key alone is enough to restore the pair, as the public key is worked out from
        // it.
        const PkDecryption restored = PkDecryption::fromSecretKey(backup.secretKey());
        QCOMPARE(restored.publicKey(), backup.publicKey());
        QCOMPARE(restored.decrypt(message), QByteArray("room key"));
        QCOMPARE(failure([&] { PkDecryption().decrypt(message); }), Kind::Crypto);
        // One byte short of the 32 that a secret key has.
        QCOMPARE(failure([&] { PkDecryption::fromSecretKey(QByteArray(31, 's')); }), Kind::InvalidArgument);
    }

    void ed25519Verification_data()
    {
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("tamperSignature");
        QTest::addColumn<bool>("valid");
        QTest::newRow("genuine") << false << QByteArray("{\"a\":1}") << false << true;
        QTest::newRow("tampered message") << false << QByteArray("{\"a\":2}") << false << false;
        QTest::newRow("tampered signature") << false << QByteArray("{\"a\":1}") << true << false;
        QTest::newRow("other signer") << true << QByteArray("{\"a\":1}") << false << false;
    }

    void ed25519Verification()
    {
        QFETCH(bool, otherKey);
        QFETCH(QByteArray, message);
        QFETCH(bool, tamperSignature);
        QFETCH(bool, valid);
        const OlmAccount signer, other;
        // The signature is over {"a":1} in each row; the rows vary what it is checked against.
        QString signature = signer.sign("{\"a\":1}");
        if (tamperSignature)
            signature[3] = signature[3] == 'A' ? 'B' : 'A';
        const QString key = otherKey ? other.ed25519Key() : signer.ed25519Key();
        QCOMPARE(verifyEd25519(key, message, signature), valid);
    }

    void malformedKeysAreRejected()
    {
        const OlmAccount account;
        QVERIFY(isValidCurve25519Key(account.curve25519Key()));
        QVERIFY(!isValidCurve25519Key(QStringLiteral("not a key")));
        // A malformed key makes verification return false, while opening a session with one
        // throws, as the next check shows.
        QVERIFY(!verifyEd25519(QStringLiteral("short"), "m", account.sign("m")));
        QCOMPARE(failure([&] { account.createOutboundSession(QStringLiteral("bad"), account.curve25519Key()); }),
                 Kind::Decode);
    }

    void movedFromObjectFailsCleanly()
    {
        OlmAccount account;
        OlmAccount taken = std::move(account);
        QVERIFY(!taken.curve25519Key().isEmpty());
        // The moved-from account throws an error that can be caught, so using it by mistake shows
        // up as a CryptoError.
        QCOMPARE(failure([&] { account.curve25519Key(); }), Kind::InvalidArgument);
    }
};

// Defines this program's main() with a core application only, so the tests run without a display.
QTEST_GUILESS_MAIN(VodozemacTest)
#include "tst_vodozemac.moc"
