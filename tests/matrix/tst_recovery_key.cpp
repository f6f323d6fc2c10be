/*
 * Checks the text form of a recovery key in both directions against a known answer, then feeds
 * `decode` texts that are each wrong in one way. A refusal has to name its reason, so every row of
 * the table carries a word expected in the error's message.
 */
#include "matrix/errors/matrix_error.h"
#include "matrix/secrets/recovery_key.h"

#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::secrets;

namespace {

// Every byte differs from the others, so a lost or swapped byte shows in the result.
QByteArray counting()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return key;
}

// Worked out apart from this code: 8B 01, the bytes 00..1F and their parity,
// in base58.
const QString countingKey = QStringLiteral("EsSz ykH7 LCZx 7Cae cmKD wcmY JRXi Ybtu 8iQ3 t8Ez nRwK pUY1");

} // namespace

class RecoveryKeyTest : public QObject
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
        // With the spaces gone, the first 20 characters are five groups; a line break follows
        // them, and blanks surround the whole.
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
        std::swap(swapped[swapped.size() - 3], swapped[swapped.size() - 2]); // "pUY1" -> "pYU1"
        QTest::newRow("a mistyped character") << swapped << "parity";
        QString early = countingKey;
        // Characters 5 and 6 are the `yk` of `ykH7`. So early in the number they change its
        // leading bytes, and the prefix is reported rather than the parity.
        std::swap(early[5], early[6]);
        QTest::newRow("a mistyped leading character") << early << "prefix";
        QTest::newRow("outside the alphabet (zero)") << QString(countingKey).replace(QLatin1Char('E'), QLatin1Char('0')) << "character";
        // Five characters are the last group and the space before it.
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
            QVERIFY2(error.message().contains(why), qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(RecoveryKeyTest)
#include "tst_recovery_key.moc"
