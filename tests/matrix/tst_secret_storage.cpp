/*
 * Checks recovery keys and sealed secrets in both directions: known answers pin the exact output,
 * and round trips show that decoding and decrypting undo it. Most tests start from the 32-byte key
 * of counting(), so one published string and one key serve encoding, sealing and the key check.
 * The refusal tests run once for each row of their _data slot and expect a MatrixError. No state
 * passes from one test to another.
 */
#include "matrix/errors/matrix_error.h"
#include "matrix/secrets/recovery_key.h"
#include "matrix/secrets/secret_storage_crypto.h"

#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::secrets;

namespace {

QByteArray counting()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return key;
}

// Sixteen bytes whose ninth is 0x22, with its top bit already clear, so this IV meets the rule
// that aFreshIvHasBit63Cleared checks.
const QByteArray fixedIv = QByteArray(8, '\x11') + QByteArray(8, '\x22');

// Worked out apart from this code: 8B 01, the bytes 00..1F and their parity,
// in base58.
const QString countingKey = QStringLiteral("EsSz ykH7 LCZx 7Cae cmKD wcmY JRXi Ybtu 8iQ3 t8Ez nRwK pUY1");

} // namespace

// The recovery key's encoding and the secret storage's cryptography, against
// known answers computed apart from this code (base58 by hand; HKDF-SHA-256,
// AES-256-CTR, HMAC-SHA-256 and PBKDF2-SHA-512 of a general-purpose library).
class SecretStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodesTheKnownAnswer()
    {
        QCOMPARE(RecoveryKey::encode(counting()), countingKey);
        QCOMPARE(RecoveryKey::decode(countingKey), counting());
    }

    void decodesWhateverSpacingItWasTypedWith()
    {
        QString typed = countingKey;
        typed.remove(QLatin1Char(' '));
        // The 48 characters are cut after the fifth group of four, with a newline there and blanks
        // at both ends. Decoding therefore has to skip line breaks as well as spaces.
        QCOMPARE(RecoveryKey::decode(QStringLiteral("  ") + typed.left(20) + QStringLiteral("\n") + typed.mid(20) + QStringLiteral(" ")),
                 counting());
        const QByteArray zeros(32, '\0');
        QCOMPARE(RecoveryKey::decode(RecoveryKey::encode(zeros)), zeros);
    }

    void refusesWhatIsNotARecoveryKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QString swapped = countingKey;
        // Only the last digits change, so the leading 8B 01 survives and the parity is what fails.
        std::swap(swapped[swapped.size() - 3], swapped[swapped.size() - 2]); // "pUY1" -> "pYU1"
        QTest::newRow("a mistyped character") << swapped << "parity";
        QString early = countingKey;
        // Index 4 is the space, so this turns "ykH7" into "kyH7". The smaller fifth digit lowers
        // the number by more than the key's leading 00 byte can absorb, and the borrow turns 8B 01
        // into 8B 00.
        std::swap(early[5], early[6]);
        QTest::newRow("a mistyped leading character") << early << "prefix";
        QTest::newRow("outside the alphabet (zero)") << QString(countingKey).replace(QLatin1Char('E'), QLatin1Char('0')) << "character";
        // Five characters go, the last group and the space before it, which leaves 44 of the 48
        // digits.
        QTest::newRow("a group left out") << countingKey.left(countingKey.size() - 5) << "length";
        QTest::newRow("empty") << QString() << "length";
    }
    void refusesWhatIsNotARecoveryKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        try {
            RecoveryKey::decode(text);
            QFAIL("a wrong recovery key was accepted");
        } catch (const MatrixError &error) {
            // The reason is compared too, so a row cannot pass by being refused for another fault
            // than its own.
            QVERIFY2(error.message().contains(why), qPrintable(error.message()));
        }
    }
    void encryptsTheKnownAnswer()
    {
        const secret_storage::EncryptedSecret sealed =
            secret_storage::encrypt("the secret", QStringLiteral("m.cross_signing.master"), counting(), fixedIv);
        // Counter mode adds no padding: the ten bytes of "the secret" stay ten bytes, sixteen
        // characters in base64.
        QCOMPARE(sealed.ciphertext, QStringLiteral("A5T0jceXVGDODQ=="));
        QCOMPARE(sealed.mac, QStringLiteral("6GRDnEJiAyshif7n0QcMqYvflmMArIiyDWiIO0KJMi8="));
        QCOMPARE(secret_storage::decrypt(sealed, QStringLiteral("m.cross_signing.master"), counting()),
                 QByteArray("the secret"));
    }

    void aFreshIvHasBit63Cleared()
    {
        // The IV is fresh on each call. If the bit were left random, one call would pass half the
        // time, but sixteen in a row only once in 65536.
        for (int i = 0; i < 16; ++i) {
            const QByteArray iv = QByteArray::fromBase64(secret_storage::encrypt("x", QString(), counting()).iv.toLatin1());
            QCOMPARE(iv.size(), 16);
            QCOMPARE(quint8(iv.at(8)) & 0x80, 0);
        }
    }

    void theKeyCheckTellsTheRightKey()
    {
        const QString iv = QString::fromLatin1(fixedIv.toBase64());
        const QString mac = QStringLiteral("GTpUyB+GoP4qhiYYo6YqUi2mqGE0lHfuDbCdhGy5+t4=");
        QVERIFY(secret_storage::checkKey(counting(), iv, mac));
        QVERIFY(!secret_storage::checkKey(QByteArray(32, '\x01'), iv, mac));
        QVERIFY(!secret_storage::checkKey(counting(), QStringLiteral("not base64!"), mac));
    }

    void aWrongKeyOrNameOrTamperingIsRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tamper");
        QTest::newRow("another key") << QByteArray(32, '\x07') << "m.megolm_backup.v1" << false;
        QTest::newRow("another secret's name") << counting() << "m.cross_signing.master" << false;
        QTest::newRow("ciphertext changed") << counting() << "m.megolm_backup.v1" << true;
    }
    void aWrongKeyOrNameOrTamperingIsRefused()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, name);
        QFETCH(bool, tamper);
        secret_storage::EncryptedSecret sealed =
            secret_storage::encrypt("backup key", QStringLiteral("m.megolm_backup.v1"), counting());
        // The new ciphertext is as long as the old one and valid base64, while the MAC stays as it
        // was, so only the MAC check can tell the difference.
        if (tamper)
            sealed.ciphertext = QString::fromLatin1(QByteArray("backup kex").toBase64());
        QVERIFY_THROWS_EXCEPTION(MatrixError, secret_storage::decrypt(sealed, name, key));
    }

    void derivesTheKeyOfAPassphrase()
    {
        QCOMPARE(secret_storage::keyFromPassphrase(QStringLiteral("correct horse"), QStringLiteral("some salt"), 1000).toBase64(),
                 QByteArray("X+KFucL6qFwKC34KatXh//9xpihJgEkNv8wBUem1vfA="));
    }
};

QTEST_GUILESS_MAIN(SecretStorageTest)
#include "tst_secret_storage.moc"
