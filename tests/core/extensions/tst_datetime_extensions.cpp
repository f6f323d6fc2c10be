/*
 * Pins the exact wording of dates and times, passing the reference time in wherever a label is
 * relative, so that the results do not depend on the clock. Two rules are kept apart:
 * chatTimestamp goes by whole 24-hour periods elapsed, while dateSeparatorLabel compares calendar
 * dates. Around midnight the same moment can therefore get different labels from the two.
 */
#include "core/extensions/datetime_extensions.h"

#include <QTest>

using namespace ostrel;

namespace {

// Sunday 15 June 2025, 14:32 local time.
const QDateTime now(QDate(2025, 6, 15), QTime(14, 32));

} // namespace

class DateTimeExtensionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsInUsEnglish()
    {
        // The 59 seconds show that the minute is cut off, not rounded up to 2:33.
        const QDateTime value(QDate(2025, 6, 15), QTime(14, 32, 59));
        QCOMPARE(DateTimeX::dateString(value), QStringLiteral("Jun 15, 2025"));
        QCOMPARE(DateTimeX::timeString(value), QStringLiteral("2:32 PM"));
        QCOMPARE(DateTimeX::timeString(QDateTime(QDate(2025, 6, 15), QTime(0, 5))), QStringLiteral("12:05 AM"));
        QCOMPARE(DateTimeX::ircTimeString(value), QStringLiteral("14:32"));
        QCOMPARE(DateTimeX::ircTimeString(QDateTime(QDate(2025, 6, 15), QTime(9, 5))), QStringLiteral("09:05"));
    }

    void chatTimestampCountsWholeDays_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");

        const qint64 hour = 3600;
        QTest::newRow("just now") << qint64(0) << QStringLiteral("2:32 PM");
        // 23 hours before 14:32 is 15:32 on 14 June. No full 24 hours have passed, so the time is
        // shown although the date differs.
        QTest::newRow("23 hours ago, previous calendar day") << 23 * hour << QStringLiteral("3:32 PM");
        QTest::newRow("24 hours ago") << 24 * hour << QStringLiteral("Yesterday");
        QTest::newRow("47 hours ago") << 47 * hour << QStringLiteral("Yesterday");
        QTest::newRow("2 days ago") << 48 * hour << QStringLiteral("Fri");
        QTest::newRow("6 days ago") << 6 * 24 * hour << QStringLiteral("Mon");
        // Seven days back is a Sunday like the reference day, so a weekday name would be
        // ambiguous; from here on the date is shown.
        QTest::newRow("7 days ago") << 7 * 24 * hour << QStringLiteral("Jun 8");
        // 365 days back is 15 June 2024, and the label carries no year.
        QTest::newRow("a year ago") << 365 * 24 * hour << QStringLiteral("Jun 15");
        QTest::newRow("an hour ahead") << -hour << QStringLiteral("3:32 PM");
        // Times ahead get no wording of their own: 17 June is a Tuesday and shows as a weekday.
        QTest::newRow("two days ahead") << -2 * 24 * hour << QStringLiteral("Tue");
    }

    void chatTimestampCountsWholeDays()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        QCOMPARE(DateTimeX::chatTimestamp(now.addSecs(-secondsAgo), now), expected);
    }

    void dateSeparatorLabelFollowsCalendarDays_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("this morning") << QDateTime(QDate(2025, 6, 15), QTime(0, 0)) << QStringLiteral("Today");
        // The same moment that chatTimestamp shows as 3:32 PM; here the earlier date alone
        // decides.
        QTest::newRow("late yesterday, 23 hours ago") << now.addSecs(-23 * 3600) << QStringLiteral("Yesterday");
        QTest::newRow("early yesterday") << QDateTime(QDate(2025, 6, 14), QTime(0, 1)) << QStringLiteral("Yesterday");
        QTest::newRow("the day before yesterday, 25 hours ago") << QDateTime(QDate(2025, 6, 13), QTime(23, 59)) << QStringLiteral("Jun 13, 2025");
        // There is no word for tomorrow: a later date is written out in full.
        QTest::newRow("tomorrow") << QDateTime(QDate(2025, 6, 16), QTime(8, 0)) << QStringLiteral("Jun 16, 2025");
    }

    void dateSeparatorLabelFollowsCalendarDays()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        QCOMPARE(DateTimeX::dateSeparatorLabel(value, now), expected);
    }

    void chatTimestampAndSeparatorDisagreeAcrossMidnight()
    {
        const QDateTime justAfterMidnight(QDate(2025, 6, 16), QTime(0, 30));
        // 23:30 on 15 June: zero whole days ago, yet one calendar date back.
        const QDateTime lateYesterday = justAfterMidnight.addSecs(-3600);
        QCOMPARE(DateTimeX::chatTimestamp(lateYesterday, justAfterMidnight), QStringLiteral("11:30 PM"));
        QCOMPARE(DateTimeX::dateSeparatorLabel(lateYesterday, justAfterMidnight), QStringLiteral("Yesterday"));

        // 23:30 on 14 June: 25 hours make one whole day, but two calendar dates back.
        const QDateTime twoCalendarDaysBack = justAfterMidnight.addSecs(-25 * 3600);
        QCOMPARE(DateTimeX::chatTimestamp(twoCalendarDaysBack, justAfterMidnight), QStringLiteral("Yesterday"));
        QCOMPARE(DateTimeX::dateSeparatorLabel(twoCalendarDaysBack, justAfterMidnight), QStringLiteral("Jun 14, 2025"));
    }

    // Room rows carry their times in UTC; they are shown in local time.
    void showsUtcTimesInTheLocalZone()
    {
        const QByteArray zone = qgetenv("TZ");
        // Set before the first local time is made, because the conversions below use the zone in
        // force. Tokyo is nine hours ahead of UTC, so 23:30 there is 14:30 UTC.
        qputenv("TZ", "Asia/Tokyo");
        const QDateTime local(QDate(2025, 6, 15), QTime(23, 30));
        const QDateTime utc = local.toUTC();
        QCOMPARE(utc.time(), QTime(14, 30));
        QCOMPARE(DateTimeX::timeString(utc), QStringLiteral("11:30 PM"));
        QCOMPARE(DateTimeX::dateSeparatorLabel(utc, local), QStringLiteral("Today"));
        // qgetenv gives a null array for an unset variable, which is put back as unset and not as
        // empty.
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    }
};

QTEST_GUILESS_MAIN(DateTimeExtensionsTest)
#include "tst_datetime_extensions.moc"
