#include "core/utils/logger.h"

#include <QTest>

using namespace ostrel;

class LoggerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsRecords_data()
    {
        QTest::addColumn<int>("microsecond");
        QTest::addColumn<QVariant>("error");
        QTest::addColumn<QString>("expected");

        QTest::newRow("milliseconds only") << 0 << QVariant() << QStringLiteral("INFO: 2025-06-15 14:32:07.123: RoomPrefsService: Saved");
        QTest::newRow("with microseconds") << 45 << QVariant() << QStringLiteral("INFO: 2025-06-15 14:32:07.123045: RoomPrefsService: Saved");
        QTest::newRow("with an error") << 0 << QVariant(QStringLiteral("timeout"))
                                       << QStringLiteral("INFO: 2025-06-15 14:32:07.123: RoomPrefsService: Saved\nError: timeout");
    }

    void formatsRecords()
    {
        QFETCH(int, microsecond);
        QFETCH(QVariant, error);
        QFETCH(QString, expected);
        const LogRecord record{LogLevel::Info, QDateTime(QDate(2025, 6, 15), QTime(14, 32, 7, 123)), microsecond, QStringLiteral("RoomPrefsService"),
                               QStringLiteral("Saved"), error.isValid() ? std::optional(error.toString()) : std::nullopt};
        QCOMPARE(formatLogRecord(record), expected);
    }

    void printsEveryLevelAfterSetup()
    {
        QStringList printed;
        setupLogging([&printed](const QString &text) { printed << text; });
        const Logger logger(QStringLiteral("AccountManager"));
        logger.finest(QStringLiteral("a"));
        logger.fine(QStringLiteral("b"));
        logger.info(QStringLiteral("c"));
        logger.warning(QStringLiteral("d"), QStringLiteral("boom"));
        logger.severe(QStringLiteral("e"));

        const QStringList levels{QStringLiteral("FINEST"), QStringLiteral("FINE"), QStringLiteral("INFO"), QStringLiteral("WARNING"), QStringLiteral("SEVERE")};
        QCOMPARE(printed.size(), levels.size());
        const QRegularExpression line(QStringLiteral(R"(^(\w+): \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?: AccountManager: \w$)"));
        for (int i = 0; i < printed.size(); ++i) {
            const QString firstLine = printed[i].section(QLatin1Char('\n'), 0, 0);
            const auto match = line.match(firstLine);
            QVERIFY2(match.hasMatch(), qPrintable(printed[i]));
            QCOMPARE(match.captured(1), levels[i]);
        }
        QVERIFY(printed[3].endsWith(QStringLiteral("\nError: boom")));
        QVERIFY(!printed[2].contains(QLatin1Char('\n')));
    }

    void forwardsQtMessagesUnderTheirCategory()
    {
        QStringList printed;
        setupLogging([&printed](const QString &text) { printed << text; });
        qWarning("QML failed");
        QCOMPARE(printed.size(), 1);
        QVERIFY(printed[0].startsWith(QStringLiteral("WARNING: ")));
        QVERIFY(printed[0].endsWith(QStringLiteral(": default: QML failed")));
    }
};

QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
