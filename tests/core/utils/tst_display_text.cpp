// Text that others chose, made safe to show: nothing that reorders or hides
// it, no control characters, and a bounded length.

#include "core/utils/display_text.h"

#include <QTest>

using namespace ostrel;

class DisplayTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsWhatItSays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("maximum");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Alice") << qsizetype(256) << QStringLiteral("Alice");
        QTest::newRow("right-to-left override") << QStringLiteral("evil\u202etxt.exe") << qsizetype(256) << QStringLiteral("eviltxt.exe");
        QTest::newRow("isolates, marks and zero widths")
            << QStringLiteral("a\u2066b\u2069c\u200fd\u200be\ufefff\u061cg") << qsizetype(256) << QStringLiteral("abcdefg");
        QTest::newRow("controls go, the tab stays") << QStringLiteral("a\nb\tc\u0007") << qsizetype(256) << QStringLiteral("ab\tc");
        QTest::newRow("emoji sequence keeps its joiner") << QStringLiteral("👩\u200d💻") << qsizetype(256) << QStringLiteral("👩\u200d💻");
        QTest::newRow("cut to the bound") << QString(10000, QLatin1Char('x')) << qsizetype(256) << QString(256, QLatin1Char('x'));
        QTest::newRow("never inside a character") << QStringLiteral("ab😀") << qsizetype(3) << QStringLiteral("ab");
    }

    void showsWhatItSays()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, maximum);
        QFETCH(QString, shown);
        QCOMPARE(displayText(text, maximum), shown);
    }
};

QTEST_GUILESS_MAIN(DisplayTextTest)
#include "tst_display_text.moc"
