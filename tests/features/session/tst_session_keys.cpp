/*
 * Checks how a 32-byte seed becomes a Session identity and how that identity is written down and
 * read back. Known seeds are compared with keys and recovery phrases from other implementations,
 * then taken from the phrase back to the seed. Further tables try phrases, hexadecimal text and
 * Session IDs, with the exact error message for each refused one, since callers can see those
 * texts. Most tests are pairs: the function ending in _data fills the rows, and its partner runs
 * once for each.
 */
#include "features/session/data/session_error.h"
#include "features/session/data/session_id.h"
#include "features/session/data/session_keypair.h"

#include <QTest>

#include <sodium.h>

using namespace ostrel::session;

namespace {

// Fails the test unless `call` throws a SessionError of `kind` whose message is `message`.
template <typename Call>
void expectError(Call call, SessionError::Kind kind, const QString &message)
{
    // QFAIL and QCOMPARE normally leave just this helper, not the test that called it, so
    // statements after expectError still run. An exception of another type is not caught here and
    // ends up with the caller.
    try {
        call();
        QFAIL("no error was raised");
    } catch (const SessionError &error) {
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.message(), message);
    }
}

// fromHex skips characters that are not hexadecimal, so a typing slip gives a shorter seed, which
// fromSeed then refuses for its length.
QByteArray seedOf(const char *hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

class SessionKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected keys come from another Ed25519/X25519 implementation, the
    // phrases from an independent encoder of the word-list format.
    void derivesKeysAndPhraseFromSeed_data()
    {
        // The four seeds reach different corners: varied bytes, the highest and lowest values of
        // every byte, and two halves that must not be swapped. Every four bytes of seed become
        // three words, so 32 bytes give 24, and the 25th is the checksum.
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<QString>("ed25519");
        QTest::addColumn<QString>("x25519");
        QTest::addColumn<QString>("phrase");

        QTest::newRow("counting bytes")
            << seedOf("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
            << "03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8"
            << "8f40c5adb68f25624ae5b214ea767a6ec94d829d3d7b5e1ad1ba6f3e2138285f"
            << "amaze buffet cake entrance symptoms tiger lamb maze nestle python dusted faxed update vague zinger "
               "boxes ornament renting glass gained island nabbing afield calamity boxes";
        // Eight equal groups of four bytes give the same three words eight times, which shows that
        // a group is encoded without regard to its position.
        QTest::newRow("all ones")
            << seedOf("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")
            << "76a1592044a6e4f511265bca73a604d90b0529d1df602be30a19a9257660d1f5"
            << "847c0d2c375234f365e660955187a3735a0f7613d1609d3a6a4d8c53aeaa5a22"
            << QStringLiteral("foamy solved soggy ").repeated(8) + "soggy";
        // Sixteen bytes of each value are four groups, hence four repeats of each set of three
        // words.
        QTest::newRow("two halves")
            << seedOf("a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a35c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c")
            << "53da322c90df97d1f643db5994ec5fcab107323f57d3aefd9a3dc9a1b9fb266a"
            << "8a3b8d84951950bcf20f55c89e18a66ff469253485d04c132bb10546c112df11"
            << QStringLiteral("gang river hamburger ").repeated(4) + QStringLiteral("wonders atom jaded ").repeated(4)
                   + "wonders";
        QTest::newRow("zeros: every word and the checksum are the first word")
            << QByteArray(32, '\0') << "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29"
            << "2fe57da347cd62431528daac5fbb290730fff684afc4cfc2ed90995f58cb3b74"
            << QStringLiteral("abbey ").repeated(24) + "abbey";
    }

    void derivesKeysAndPhraseFromSeed()
    {
        QFETCH(QByteArray, seed);
        QFETCH(QString, ed25519);
        QFETCH(QString, x25519);
        QFETCH(QString, phrase);

        // Everything else is derived from the seed, so the pair must hand the seed back unaltered,
        // without the clamping that the X25519 key goes through.
        const SessionKeypair pair = SessionKeypair::fromSeed(seed);
        QCOMPARE(pair.seed(), seed);
        QCOMPARE(SessionKeypair::bytesToHex(pair.ed25519PublicKeyBytes()), ed25519);
        QCOMPARE(SessionKeypair::bytesToHex(pair.x25519PublicKeyBytes()), x25519);
        // A Session ID is the prefix 05 and the 64 hexadecimal digits of the X25519 key, not of
        // the Ed25519 one: 66 characters.
        QCOMPARE(pair.sessionId(), "05" + x25519);
        QCOMPARE(pair.mnemonic(), phrase);
        QCOMPARE(SessionKeypair::mnemonicToSeed(phrase), seed);

        // The X25519 private key is the seed itself, clamped, and not a hash of it. Clamping
        // clears the low three bits of the first byte, clears the top bit of the last and sets the
        // one below it. For the seed of all ones, 0xff becomes 0xf8 in front and 0x7f at the end.
        QByteArray clamped = seed;
        clamped[0] = char(quint8(clamped[0]) & 0xF8);
        clamped[31] = char((quint8(clamped[31]) & 0x7F) | 0x40);
        QCOMPARE(pair.x25519PrivateKeyBytes(), clamped);

        // The text has the shape that a retrieve request signs: the method, the namespace 0 and
        // the time in milliseconds, with nothing between them.
        const QByteArray signed_ = "retrieve01700000000000";
        const QByteArray signature = pair.sign(signed_);
        QCOMPARE(signature.size(), 64);
        // libsodium checks the signature on its own, so signing is not tested against our own
        // code. It returns 0 for a valid one. The temporary key bytes live until the whole call is
        // over.
        QCOMPARE(crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                             reinterpret_cast<const unsigned char *>(signed_.constData()),
                                             quint64(signed_.size()),
                                             reinterpret_cast<const unsigned char *>(pair.ed25519PublicKeyBytes().constData())),
                 0);
    }

    void acceptsPhraseVariants_data()
    {
        QTest::addColumn<QString>("phrase");
        const QString words = SessionKeypair::seedToMnemonic(seedOf("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
        // Sections 0 to 23 are the data words; the checksum is left off. Such a phrase is
        // accepted, but then nothing can vouch for its words.
        const QString dataWords = words.section(QLatin1Char(' '), 0, 23);

        QTest::newRow("24 data words") << dataWords;
        QTest::newRow("upper case") << words.toUpper();
        // Tabs and line breaks count as blanks, and a run of them as one gap, as when a phrase is
        // pasted from several lines.
        QTest::newRow("blanks around and between") << "  \t" + QString(words).replace(" ", " \t\n  ") + "\n ";
    }

    void acceptsPhraseVariants()
    {
        QFETCH(QString, phrase);
        QCOMPARE(SessionKeypair::fromMnemonic(phrase).seed(),
                 seedOf("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    }

    void rejectsBadPhrases_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("message");
        // All bytes are equal, so the phrase repeats three words eight times. It serves the rows
        // in which the change itself decides the outcome, whatever the words are.
        const QStringList words = SessionKeypair::seedToMnemonic(QByteArray(32, '\x42')).split(' ');
        const QString countMessage = QStringLiteral("Invalid mnemonic: expected 24 data words (or 25 with checksum), got %1");

        QTest::newRow("23 words") << words.mid(0, 23).join(' ') << countMessage.arg(23);
        QTest::newRow("26 words") << (words + QStringList{"abbey"}).join(' ') << countMessage.arg(26);
        // An empty text splits into one empty part, hence a count of 1 and not 0; blanks alone are
        // trimmed to the same.
        QTest::newRow("empty") << QString() << countMessage.arg(1);
        QTest::newRow("only blanks") << " \t\n" << countMessage.arg(1);
        QStringList misspelt = words;
        // The added letter leaves the start of the word intact, so a lookup by prefix would let it
        // pass. Words must match in full.
        misspelt[7] = misspelt[7] + "x";
        QTest::newRow("misspelt word") << misspelt.join(' ') << "Invalid mnemonic word in phrase";
        QStringList prefixOnly = words;
        prefixOnly[0] = prefixOnly[0].left(3);
        QTest::newRow("unique prefix is not a word") << prefixOnly.join(' ') << "Invalid mnemonic word in phrase";
        // A mistyped word would otherwise restore a stranger's identity.
        const QString notValid = QStringLiteral("This recovery phrase is not valid: check each word");
        QStringList otherChecksum = words;
        // The replacement depends on the real checksum word, so that it is sure to be a different
        // one.
        otherChecksum[24] = words[24] == "zoom" ? "abbey" : "zoom";
        QTest::newRow("wrong checksum word") << otherChecksum.join(' ') << notValid;
        QStringList unknownChecksum = words;
        // An unknown word in the last place is reported as a failed checksum, not as an unknown
        // word: only the 24 data words get that message.
        unknownChecksum[24] = "xyzzy";
        QTest::newRow("checksum word not in the list") << unknownChecksum.join(' ') << notValid;
        // The checksum repeats one of the data words, so a changed phrase may by chance still fit
        // its old one. A fixed seed with varied words keeps the outcome the same on every run.
        QStringList changedWord = SessionKeypair::seedToMnemonic(seedOf("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")).split(' ');
        changedWord[10] = changedWord[10] == "abbey" ? "zoom" : "abbey";
        QTest::newRow("a data word changed") << changedWord.join(' ') << notValid;
    }

    void rejectsBadPhrases()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, message);
        expectError([&] { SessionKeypair::mnemonicToSeed(phrase); }, SessionError::Kind::InvalidArgument, message);
    }

    void generatedIdentityRoundTripsThroughItsPhrase()
    {
        const SessionKeypair first = SessionKeypair::generate();
        const SessionKeypair second = SessionKeypair::generate();
        // Equal seeds would mean that generate does not draw new random bytes.
        QVERIFY(first.seed() != second.seed());
        for (const SessionKeypair &pair : {first, second}) {
            QVERIFY(SessionId::isValid(pair.sessionId()));
            QCOMPARE(pair.sessionId(), pair.sessionId().toLower());
            const SessionKeypair restored = SessionKeypair::fromMnemonic(pair.mnemonic());
            QCOMPARE(restored.seed(), pair.seed());
            QCOMPARE(restored.sessionId(), pair.sessionId());
        }
    }

    void rejectsSeedsOfOtherLengths()
    {
        // The message names the length it was given, which helps to find a cut-off seed.
        expectError([] { SessionKeypair::fromSeed(QByteArray(31, 'a')); }, SessionError::Kind::InvalidArgument,
                    "A seed must be 32 bytes, not 31");
    }

    void convertsHexadecimal_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("mixed case") << "00aBff10" << QByteArray::fromHex("00abff10");
        // Three digits make one whole pair; the last digit is dropped without an error.
        QTest::newRow("trailing odd digit ignored") << "0a1" << QByteArray::fromHex("0a");
        QTest::newRow("empty") << "" << QByteArray();
    }

    void convertsHexadecimal()
    {
        QFETCH(QString, hex);
        QFETCH(QByteArray, bytes);
        QCOMPARE(SessionKeypair::hexToBytes(hex), bytes);
        // The way back always writes lower case, so "00aBff10" does not return in its own
        // spelling.
        QCOMPARE(SessionKeypair::bytesToHex(bytes), QString::fromLatin1(bytes.toHex()));
        // The position counts characters, not pairs: "zz" begins at character 2, though it is the
        // second pair.
        expectError([] { SessionKeypair::hexToBytes(u"00zz"); }, SessionError::Kind::Format,
                    "Not a hexadecimal pair at position 2");
    }

    void checksSessionIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("problem"); // empty: valid
        const QString key = QStringLiteral("8f40c5adb68f25624ae5b214ea767a6ec94d829d3d7b5e1ad1ba6f3e2138285f");

        QTest::newRow("valid") << "05" + key << "";
        QTest::newRow("upper-case digits") << "05" + key.toUpper() << "";
        // 66 less the two digits cut off leaves 64. The empty row shows that the length is judged
        // before the prefix.
        QTest::newRow("too short") << "05" + key.chopped(2) << "it has 64 characters, not 66";
        QTest::newRow("too long") << "05" + key + "00" << "it has 68 characters, not 66";
        QTest::newRow("empty") << "" << "it has 0 characters, not 66";
        QTest::newRow("other prefix") << "15" + key << "it does not begin with \"05\"";
        QTest::newRow("not hexadecimal") << "05" + key.chopped(1) + "g" << "it holds a character that is not hexadecimal";
        // U+0663 is an Arabic-Indic three. A test for Unicode digits would accept it, but it is no
        // hexadecimal digit.
        QTest::newRow("non-ASCII digit") << "05" + key.chopped(1) + QChar(0x0663)
                                         << "it holds a character that is not hexadecimal";
    }

    void checksSessionIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, problem);
        // isValid and x25519PublicKey must agree: an ID is valid just when the key can be taken
        // from it, which the rest of this function checks.
        QCOMPARE(SessionId::isValid(id), problem.isEmpty());
        if (problem.isEmpty()) {
            // Upper-case IDs decode to the same bytes, so the case of an ID does not change the
            // key.
            QCOMPARE(SessionId::x25519PublicKey(id), QByteArray::fromHex(id.mid(2).toLatin1()));
            return;
        }
        expectError([&] { SessionId::x25519PublicKey(id); }, SessionError::Kind::InvalidArgument,
                    "Not a Session ID: " + problem);
    }
};

// The main without a GUI is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(SessionKeysTest)
#include "tst_session_keys.moc"
