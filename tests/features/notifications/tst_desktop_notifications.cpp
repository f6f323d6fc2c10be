// The connection to the desktop's notification server, against a stand-in
// on the private session bus: what Notify carries, escaping for servers
// that read markup, replacing and withdrawing, and which clicks count.

#include "features/notifications/data/desktop_notifications.h"
#include "matrix/matrix_test_support.h"
#include "support/notification_server_stub.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using ostrel::matrix::test::await;
using ostrel::testing::NotificationServerStub;

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No D-Bus session bus: run the tests through scripts/headless");
    }

    void showsReplacesAndWithdraws()
    {
        NotificationServerStub server;
        QVERIFY(server.isRegistered());
        DesktopNotifications desktop;
        const quint32 id = await(desktop.show({QStringLiteral("Team"), QStringLiteral("Ana: 1 < 2 & <b>"), QStringLiteral("/tmp/icon.png")}));
        QCOMPARE(server.shown.size(), 1);
        const NotificationServerStub::Shown &shown = server.shown.first();
        QCOMPARE(shown.title, QStringLiteral("Team"));
        // A server without markup shows the text as it is.
        QCOMPARE(shown.body, QStringLiteral("Ana: 1 < 2 & <b>"));
        QCOMPARE(shown.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
        QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("ostrel"));
        QCOMPARE(shown.hints.value(QStringLiteral("image-path")).toString(), QStringLiteral("file:///tmp/icon.png"));

        QCOMPARE(await(desktop.show({QStringLiteral("Team"), QStringLiteral("next")}, id)), id);
        QCOMPARE(server.shown.last().replacesId, id);
        QVERIFY(!server.shown.last().hints.contains(QStringLiteral("image-path")));

        QSignalSpy closed(&desktop, &DesktopNotifications::closed);
        desktop.close(id);
        QVERIFY(closed.wait(5000));
        QCOMPARE(server.closedIds, QList<quint32>{id});
        QCOMPARE(closed.first().first().toUInt(), id);
    }

    void escapesForServersThatReadMarkup()
    {
        NotificationServerStub server({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
        QVERIFY(server.isRegistered());
        DesktopNotifications desktop;
        await(desktop.show({QStringLiteral("<i>Team</i>"), QStringLiteral("1 < 2 & <b>bold</b>")}));
        QCOMPARE(server.shown.size(), 1);
        QCOMPARE(server.shown.first().body, QStringLiteral("1 &lt; 2 &amp; &lt;b&gt;bold&lt;/b&gt;"));
        // Titles are plain text for every server.
        QCOMPARE(server.shown.first().title, QStringLiteral("<i>Team</i>"));
    }

    void onlyTheDefaultActionActivates()
    {
        NotificationServerStub server;
        QVERIFY(server.isRegistered());
        DesktopNotifications desktop;
        const quint32 id = await(desktop.show({QStringLiteral("Team"), QStringLiteral("hi")}));
        QSignalSpy activated(&desktop, &DesktopNotifications::activated);
        QSignalSpy closed(&desktop, &DesktopNotifications::closed);
        server.click(id, QStringLiteral("other"));
        QVERIFY(closed.wait(5000));
        QCOMPARE(activated.size(), 0);
        server.click(id);
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.first().first().toUInt(), id);
    }

    void failsWithTheServersReasonWhenNoneRuns()
    {
        DesktopNotifications desktop;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(desktop.show({QStringLiteral("Team"), QStringLiteral("hi")})));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktop_notifications.moc"
