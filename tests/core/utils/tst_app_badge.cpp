#include "core/utils/app_badge.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// Listens for launcher-entry updates on the session bus (the private one of
// the headless test run).
class BadgeListener : public QObject
{
    Q_OBJECT

public:
    BadgeListener()
    {
        QDBusConnection::sessionBus().connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"), this,
                                              SLOT(onUpdate(QDBusMessage)));
    }

    QList<QPair<QString, QVariantMap>> updates;

Q_SIGNALS:
    void received();

public Q_SLOTS:
    void onUpdate(const QDBusMessage &message)
    {
        const auto arguments = message.arguments();
        updates.append({arguments.value(0).toString(), qdbus_cast<QVariantMap>(arguments.value(1))});
        Q_EMIT received();
    }
};

class AppBadgeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No D-Bus session bus: run the tests through scripts/headless");
    }

    void sendsTheCountOnTheSessionBus()
    {
        BadgeListener listener;
        QSignalSpy received(&listener, &BadgeListener::received);
        AppBadge().setCount(150);
        QVERIFY(received.wait(5000));
        QCOMPARE(listener.updates[0].first, QStringLiteral("application://ostrel.desktop"));
        QCOMPARE(listener.updates[0].second.value(QStringLiteral("count")).toLongLong(), 150);
        QCOMPARE(listener.updates[0].second.value(QStringLiteral("count-visible")).toBool(), true);
    }

    void mirrorsTheTotalOnlyAfterItIsComplete()
    {
        BadgeListener listener;
        QSignalSpy received(&listener, &BadgeListener::received);
        UnreadBadgeMirror mirror;
        mirror.setTotalUnread(3); // the value present at creation is not sent
        mirror.componentComplete();

        mirror.setTotalUnread(7);
        mirror.setBadgesShown(false);
        mirror.setTotalUnread(9);
        mirror.setBadgesShown(true); // nothing until the total changes again
        mirror.setTotalUnread(10);

        QTRY_COMPARE_WITH_TIMEOUT(listener.updates.size(), 4, 5000);
        QList<qint64> counts;
        for (const auto &update : listener.updates)
            counts << update.second.value(QStringLiteral("count")).toLongLong();
        QCOMPARE(counts, (QList<qint64>{7, 0, 0, 10}));
        QCOMPARE(listener.updates[1].second.value(QStringLiteral("count-visible")).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(AppBadgeTest)
#include "tst_app_badge.moc"
