/*
 * Checks the sealing of Session messages and the JSON plaintext inside them, each against fixed
 * outside data and against itself. An envelope made by another implementation is opened and
 * decoded first, which proves the format rather than mere agreement between our own two halves.
 * Fresh envelopes then make the round trip, and damaged or short ones must fail with the right
 * kind of SessionError. The codec tests compare the exact text that encode writes and run decode
 * over a table of accepted and refused JSON. The test functions share nothing but the two
 * constants below.
 */
#include "features/session/data/session_crypto.h"
#include "features/session/data/session_error.h"
#include "features/session/data/session_keypair.h"
#include "features/session/data/session_message_codec.h"

#include <QRegularExpression>
#include <QTest>

using namespace ostrel::session;

namespace {

// The envelope below opens with the key pair of this seed alone, so the two constants must change
// together. With a mismatched pair refusesChangedEnvelopes would still pass, since everything
// would fail authentication; opensEnvelopeSealedElsewhere is the test that would notice.
const QByteArray recipientSeed = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Sealed for the recipient above by another X25519/HKDF/AES-GCM implementation.
const QByteArray foreignEnvelope = QByteArray::fromHex(
    "13be4feaeaf204c7fd3358fc9c00721881d174278128227ec674f37f7fe97b6d6465666768696a6b6c6d6e6fceba46083cad6f2dbcd5733e"
    "7817963d8a01c6989b2fbe1167aa6755a65678a8774494558ab56c3d1abe1c8c52450d04b4c28c866c98b7cdf7155e5e992dc4ddfe4bd781"
    "983de61951d6f20a40eb29293e8f04024d91ced0692765688122a7c49416bf62a416de5881ad64c5a1647f673197e93c6ccbf9efc0481157"
    "6faaf5367f6d72844bdd16716d1d");

// Turns the outcome of decryptIncoming into a value that QCOMPARE can show. Only a SessionError is
// caught; another exception goes through to the test. `message` is written on failure alone, so it
// keeps its old text when the envelope opens.
SessionError::Kind failureOf(const QByteArray &envelope, const SessionKeypair &own, QString *message = nullptr)
{
    try {
        SessionCrypto::decryptIncoming(envelope, own);
    } catch (const SessionError &error) {
        if (message)
            *message = error.message();
        return error.kind();
    }
    // A real Cancelled error would look the same as success here, so this helper cannot be used to
    // test for cancellation.
    return SessionError::Kind::Cancelled; // stands for "no failure"
}

} // namespace

class SessionEnvelopeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensEnvelopeSealedElsewhere()
    {
        // Decryption yields raw bytes and knows nothing of JSON; the codec takes them in a second
        // step. The hash is not part of the plaintext: the caller hands it in, and it must come
        // back unchanged.
        const QByteArray plaintext = SessionCrypto::decryptIncoming(foreignEnvelope, SessionKeypair::fromSeed(recipientSeed));
        const auto message = SessionMessageCodec::decode(plaintext, QStringLiteral("h1"));
        QVERIFY(message);
        QCOMPARE(message->body, QStringLiteral("hi é"));
        QCOMPARE(message->source, QStringLiteral("05abc"));
        // The last digit shows that milliseconds survive: a time cut to whole seconds would give
        // 1700000000000.
        QCOMPARE(message->timestamp.toMSecsSinceEpoch(), 1700000000001);
        QCOMPARE(message->hash, QStringLiteral("h1"));
        QVERIFY(!message->isOutgoing);
    }

    void roundTrips_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("x");
        // 1000 bytes are 62 AES blocks of 16 and 8 bytes over, so this row covers both many blocks
        // and a partial last one.
        QTest::newRow("longer than a block") << QByteArray(1000, 'm');
    }

    void roundTrips()
    {
        QFETCH(QByteArray, plaintext);
        // A new recipient for each row, so the result does not hang on one lucky key.
        const SessionKeypair recipient = SessionKeypair::generate();
        const QByteArray first = SessionCrypto::encryptForRecipient(plaintext, recipient.x25519PublicKeyBytes());
        const QByteArray second = SessionCrypto::encryptForRecipient(plaintext, recipient.x25519PublicKeyBytes());
        // The 60 bytes are 32 of ephemeral public key, 12 of nonce and 16 of tag. The ciphertext
        // is as long as the plaintext, so an empty text gives 60 bytes and one byte gives 61.
        QCOMPARE(first.size(), plaintext.size() + 60);
        QCOMPARE(second.size(), first.size());
        // The first 44 bytes are the key and the nonce (32 + 12). The comparison shows that they
        // are not both reused for the same text and recipient.
        QVERIFY(first.first(44) != second.first(44)); // fresh ephemeral key and nonce
        QCOMPARE(SessionCrypto::decryptIncoming(first, recipient), plaintext);
        QCOMPARE(SessionCrypto::decryptIncoming(second, recipient), plaintext);
        // A wrong recipient is not told apart from a damaged envelope: both derive a key that does
        // not fit the tag.
        QCOMPARE(failureOf(first, SessionKeypair::generate()), SessionError::Kind::Authentication);
    }

    void refusesChangedEnvelopes_data()
    {
        // The offsets follow the layout of the envelope: key in bytes 0 to 31, nonce in 32 to 43,
        // ciphertext from 44, tag in the last 16. Each row damages one part, so each part is shown
        // to be covered by authentication.
        QTest::addColumn<int>("offset");
        QTest::newRow("ephemeral key") << 3;
        QTest::newRow("nonce") << 32;
        QTest::newRow("ciphertext") << 50;
        QTest::newRow("tag, first byte") << int(foreignEnvelope.size()) - 16;
        QTest::newRow("tag, last bit") << int(foreignEnvelope.size()) - 1;
    }

    void refusesChangedEnvelopes()
    {
        QFETCH(int, offset);
        QByteArray changed = foreignEnvelope;
        // Flips the lowest bit of one byte, the smallest change there is. The copy detaches on
        // writing, so the shared constant stays whole for the next row.
        changed[offset] = char(changed[offset] ^ 0x01);
        QCOMPARE(failureOf(changed, SessionKeypair::fromSeed(recipientSeed)), SessionError::Kind::Authentication);
    }

    void refusesUnusableInput()
    {
        const SessionKeypair own = SessionKeypair::fromSeed(recipientSeed);
        QString message;
        // 59 bytes are one short of the 60 that an envelope of an empty text has. The length is
        // refused as a bad argument, before there is a tag to check.
        QCOMPARE(failureOf(foreignEnvelope.first(59), own, &message), SessionError::Kind::InvalidArgument);
        QCOMPARE(message, QStringLiteral("Ciphertext too short"));
        // An ephemeral key of low order agrees no secret.
        QCOMPARE(failureOf(QByteArray(32, '\0') + foreignEnvelope.mid(32), own), SessionError::Kind::InvalidArgument);

        // One byte too short, one too long, and the right length with a low-order point, which
        // passes a length check and has to be caught by the key agreement.
        for (const QByteArray &key : {QByteArray(31, 'k'), QByteArray(33, 'k'), QByteArray(32, '\0')}) {
            try {
                SessionCrypto::encryptForRecipient("text", key);
                QFAIL("an unusable recipient key was accepted");
            } catch (const SessionError &error) {
                QCOMPARE(error.kind(), SessionError::Kind::InvalidArgument);
            }
        }
    }

    void encodesCompactPlaintext()
    {
        const QString text = QStringLiteral("say \"hi\"\n — ünïcode 🦦");
        const QString sender = SessionKeypair::fromSeed(recipientSeed).sessionId();
        // The codec reads the clock itself, so the test brackets the call between two readings and
        // accepts a time from that span.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QByteArray plaintext = SessionMessageCodec::encode(text, sender);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        // Fixes the order of the members and the absence of blanks, which a parsed comparison
        // would not see. Groups 1 to 4 are the source, the outer time, the body and the inner
        // time. The dot does not match a line break, so the one in the text must have been written
        // as an escape.
        static const QRegularExpression layout(QString::fromLatin1(
            R"re(^\{"type":6,"source":"(05[0-9a-f]{64})","timestamp":(\d+),"content":\{"dataMessage":\{"body":"(.*)","timestamp":(\d+)\}\}\}$)re"));
        const QRegularExpressionMatch match = layout.match(QString::fromUtf8(plaintext));
        QVERIFY2(match.hasMatch(), plaintext.constData());
        QCOMPARE(match.captured(1), sender);
        for (const int field : {2, 4}) {
            const qint64 ms = match.captured(field).toLongLong();
            QVERIFY(ms >= before && ms <= after);
        }

        // Without a hash the message must hold none, rather than an empty one.
        const auto decoded = SessionMessageCodec::decode(plaintext, std::nullopt);
        QVERIFY(decoded);
        QCOMPARE(decoded->body, text);
        QCOMPARE(decoded->source, sender);
        QCOMPARE(decoded->hash, std::nullopt);
        QCOMPARE(decoded->displayName, std::nullopt);
    }

    void decodesPlaintext_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("timestamp"); // -1: the time of decoding
        QTest::addColumn<QString>("displayName"); // null: absent

        // The defaults serve the refused rows, whose last three columns are never compared. A row
        // that decodes has to carry the body "b", which decodesPlaintext expects of them all.
        const auto row = [](const char *name, const QByteArray &json, bool decodes, const QString &source = {},
                            qint64 timestamp = 0, const QString &displayName = {}) {
            QTest::newRow(name) << json << decodes << source << timestamp << displayName;
        };
        // The inner time wins over the outer: 7 is expected here, not 5.
        row("inner time and profile name",
            R"({"source":"05a","timestamp":5,"content":{"dataMessage":{"body":"b","timestamp":7,"profile":{"displayName":"Ann"}}}})",
            true, "05a", 7, "Ann");
        row("outer time without inner", R"({"source":"05a","timestamp":5,"content":{"dataMessage":{"body":"b"}}})", true,
            "05a", 5);
        row("no time at all", R"({"source":"05a","content":{"dataMessage":{"body":"b"}}})", true, "05a", -1);
        // A null counts as absent and gives way to the outer time, whereas the text "7" further
        // down refuses the whole message.
        row("null inner time falls back", R"({"timestamp":5,"content":{"dataMessage":{"body":"b","timestamp":null}}})",
            true, "", 5);
        row("no source", R"({"content":{"dataMessage":{"body":"b","timestamp":1}}})", true, "", 1);
        row("profile without name", R"({"content":{"dataMessage":{"body":"b","timestamp":1,"profile":{}}}})", true, "", 1);
        row("type is not read", R"({"type":"x","content":{"dataMessage":{"body":"b","timestamp":1}}})", true, "", 1);

        row("inner time is text", R"({"timestamp":5,"content":{"dataMessage":{"body":"b","timestamp":"7"}}})", false);
        row("outer time is text", R"({"timestamp":"5","content":{"dataMessage":{"body":"b"}}})", false);
        row("time has a fraction", R"({"content":{"dataMessage":{"body":"b","timestamp":1.5}}})", false);
        // The number lies below 2^53 (9007199254740992), so a double holds it exactly: it is
        // refused for its size, not for a lost digit.
        row("time out of range", R"({"content":{"dataMessage":{"body":"b","timestamp":9000000000000000}}})", false);
        row("profile is text", R"({"content":{"dataMessage":{"body":"b","profile":"Ann"}}})", false);
        row("name is a number", R"({"content":{"dataMessage":{"body":"b","profile":{"displayName":3}}}})", false);
        row("source is a number", R"({"source":5,"content":{"dataMessage":{"body":"b"}}})", false);
        row("no content", R"({"source":"05a"})", false);
        row("content is an array", R"({"content":[]})", false);
        row("no data message", R"({"content":{}})", false);
        row("empty body", R"({"content":{"dataMessage":{"body":""}}})", false);
        row("no body", R"({"content":{"dataMessage":{"timestamp":1}}})", false);
        row("body is a number", R"({"content":{"dataMessage":{"body":1}}})", false);
        row("not JSON", "hello", false);
        row("empty plaintext", "", false);
        row("top level is an array", R"([{"content":{"dataMessage":{"body":"b"}}}])", false);
        row("not UTF-8", "{\"content\":{\"dataMessage\":{\"body\":\"\xff\xfe\"}}}", false);
    }

    void decodesPlaintext()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(bool, decodes);
        QFETCH(QString, source);
        QFETCH(qint64, timestamp);
        QFETCH(QString, displayName);

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto message = SessionMessageCodec::decode(plaintext, QStringLiteral("hash"));
        QCOMPARE(bool(message), decodes);
        // A refused plaintext has no fields to compare, and going on would read an empty optional.
        if (!message)
            return;
        QCOMPARE(message->source, source);
        QCOMPARE(message->body, QStringLiteral("b"));
        if (timestamp >= 0)
            QCOMPARE(message->timestamp.toMSecsSinceEpoch(), timestamp);
        else
            QVERIFY(message->timestamp.toMSecsSinceEpoch() >= before);
        // A null string in the table means that no name may be present at all.
        QCOMPARE(message->displayName, displayName.isNull() ? std::nullopt : std::optional(displayName));
    }

    void equalityLeavesOutTheDisplayName()
    {
        SessionMessage a{"05a", "b", QDateTime::fromMSecsSinceEpoch(1), false, "h", "Ann"};
        SessionMessage b = a;
        // Two copies of one message stay equal when only the name differs; the hash, changed next,
        // does tell them apart.
        b.displayName = "Bob";
        QCOMPARE(a, b);
        b.hash = "other";
        QVERIFY(!(a == b));
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output is included after it. The tests need no
// window, hence the main without a GUI.
QTEST_GUILESS_MAIN(SessionEnvelopeTest)
#include "tst_session_envelope.moc"
