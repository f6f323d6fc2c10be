#include "core/extensions/string_extensions.h"

#include <QTest>

using namespace ostrel;

class StringExtensionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("two words") << QStringLiteral("Alice Johnson") << QStringLiteral("AJ");
        QTest::newRow("three words with extra blanks") << QStringLiteral("  alice \t johnson   smith ") << QStringLiteral("AJ");
        QTest::newRow("one word") << QStringLiteral("bob") << QStringLiteral("B");
        QTest::newRow("empty") << QString() << QStringLiteral("?");
        QTest::newRow("blanks only") << QStringLiteral(" \n ") << QStringLiteral("?");
        QTest::newRow("combining accent") << QStringLiteral("e\u0301mile zola") << QStringLiteral("E\u0301Z");
        QTest::newRow("astral letter") << QStringLiteral("\U0001D49Cbc") << QStringLiteral("\U0001D49C");
        QTest::newRow("family emoji") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family")
                                      << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467F");
        QTest::newRow("flag and skin tone") << QStringLiteral("\U0001F1EB\U0001F1F7 \U0001F44D\U0001F3FD")
                                            << QStringLiteral("\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD");
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(StringX::initials(name), expected);
    }

    void asHomeserverUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("bare host") << QStringLiteral("matrix.org") << QStringLiteral("https://matrix.org");
        QTest::newRow("https kept") << QStringLiteral("https://matrix.org") << QStringLiteral("https://matrix.org");
        QTest::newRow("http kept") << QStringLiteral("http://localhost:8008") << QStringLiteral("http://localhost:8008");
        QTest::newRow("not trimmed") << QStringLiteral(" matrix.org") << QStringLiteral("https:// matrix.org");
    }

    void asHomeserverUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(StringX::asHomeserverUrl(input), expected);
    }

    void isValidHomeserver_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("expected");

        QTest::newRow("bare host") << QStringLiteral("example.org") << true;
        QTest::newRow("with scheme and port") << QStringLiteral("http://localhost:8008") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("scheme without host") << QStringLiteral("https://") << false;
        QTest::newRow("path without host") << QStringLiteral("https:///_matrix") << false;
        QTest::newRow("does not parse") << QStringLiteral("exa mple.org") << false;
    }

    void isValidHomeserver()
    {
        QFETCH(QString, input);
        QFETCH(bool, expected);
        QCOMPARE(StringX::isValidHomeserver(input), expected);
    }
};

QTEST_GUILESS_MAIN(StringExtensionsTest)
#include "tst_string_extensions.moc"
