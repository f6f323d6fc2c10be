// The connection to the desktop's notification server, against a stand-in
// on the program's own session bus: what Notify carries, escaping for
// servers that read markup (or may: those that leave GetCapabilities
// unanswered), replacing and withdrawing, and which clicks count; and the
// escaping against the real server.

#include "features/notifications/data/desktop_notifications.h"
#include "matrix/matrix_test_support.h"
#include "support/notification_server_stub.h"
#include "support/real_notification_server.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using ostrel::matrix::test::await;
using ostrel::testing::NotificationServerStub;
using Answer = NotificationServerStub::CapabilitiesAnswer;

// Lets QTest keep the enum in a QVariant, which the Answer column and its QFETCH below rely on.
// The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(Answer)

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, so a run without a session bus
        // reports skipped tests, not failures.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No D-Bus session bus: run the tests through scripts/headless");
    }

    void showsReplacesAndWithdraws()
    {
        // The stub comes first so that the server is on the bus before the client makes its first
        // call, and is destroyed after the client.
        NotificationServerStub server;
        QVERIFY(server.isRegistered());
        DesktopNotifications desktop;
        const quint32 id = await(desktop.show({QStringLiteral("Team"), QStringLiteral("Ana: 1 < 2 & <b>"), QStringLiteral("/tmp/icon.png")}));
        QCOMPARE(server.shown.size(), 1);
        // Refers into the stub's list, which the next show can move, so the checks after that read
        // server.shown.last() instead.
        const NotificationServerStub::Shown &shown = server.shown.first();
        QCOMPARE(shown.title, QStringLiteral("Team"));
        // A server without markup shows the text as it is.
        QCOMPARE(shown.body, QStringLiteral("Ana: 1 < 2 & <b>"));
        // Actions travel as one flat list of key and label in turn: "default" is the key a click
        // reports back, "Open" its label.
        QCOMPARE(shown.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
        QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("ostrel"));
        // The icon is given as a plain path but has to reach the server as a file URL.
        QCOMPARE(shown.hints.value(QStringLiteral("image-path")).toString(), QStringLiteral("file:///tmp/icon.png"));

        // The earlier id asks the server to replace that notification, so the same id must come
        // back. No icon is given this time, and the hint must then be left out altogether.
        QCOMPARE(await(desktop.show({QStringLiteral("Team"), QStringLiteral("next")}, id)), id);
        QCOMPARE(server.shown.last().replacesId, id);
        QVERIFY(!server.shown.last().hints.contains(QStringLiteral("image-path")));

        // The spy has to exist before the close, since it records only what is emitted after it
        // was connected.
        QSignalSpy closed(&desktop, &DesktopNotifications::closed);
        desktop.close(id);
        QVERIFY(closed.wait(5000));
        // One entry only: the replacement above did not withdraw anything by itself.
        QCOMPARE(server.closedIds, QList<quint32>{id});
        QCOMPARE(closed.first().first().toUInt(), id);
        QVERIFY2(server.faults.isEmpty(), qPrintable(server.faults.join(QLatin1Char('\n'))));
    }

    void escapesForServersThatReadMarkup_data()
    {
        // The rows below must stream their values in the order and with the exact types of these
        // columns.
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("body");
        const QStringList plain{QStringLiteral("actions"), QStringLiteral("body")};
        // Each character is escaped once: "<" becomes "&lt;", and the "&" of that result is not
        // turned into "&amp;" again.
        const QString escaped = QStringLiteral("1 &lt; 2 &amp; &lt;b&gt;bold&lt;/b&gt;");
        QTest::newRow("plain text") << plain << Answer::Given << QStringLiteral("1 < 2 & <b>bold</b>");
        // Differs from the row above only by "body-markup", so that one capability decides whether
        // the text is escaped.
        QTest::newRow("markup") << (plain + QStringList{QStringLiteral("body-markup")}) << Answer::Given << escaped;
        // Unknown: escaped text shows a few entities at worst, unescaped
        // text can lose words.
        QTest::newRow("capabilities refused") << plain << Answer::Refused << escaped;
        // The await in the test ends only if show goes on without this answer, so the row also
        // checks that a silent server does not hold a notification back.
        QTest::newRow("capabilities unanswered") << plain << Answer::Unanswered << escaped;
    }

    void escapesForServersThatReadMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(Answer, answer);
        QFETCH(QString, body);
        // Server and client are new for each row, so what a client learned of one server's
        // capabilities cannot carry over to the next.
        NotificationServerStub server(capabilities, answer);
        QVERIFY(server.isRegistered());
        DesktopNotifications desktop;
        // The title holds markup as well, to show that escaping touches the body alone.
        await(desktop.show({QStringLiteral("<i>Team</i>"), QStringLiteral("1 < 2 & <b>bold</b>")}));
        QCOMPARE(server.shown.size(), 1);
        QCOMPARE(server.shown.first().body, body);
        // Titles are plain text for every server.
        QCOMPARE(server.shown.first().title, QStringLiteral("<i>Team</i>"));
    }

    void escapesForTheRealServer()
    {
        if (testing::RealNotificationServer::program().isEmpty())
            QSKIP("dunst is not installed (scripts/setup installs it)");
        testing::RealNotificationServer server;
        QVERIFY(server.start());
        // Started before the show, so that the call cannot pass unseen.
        testing::NotifyMonitor monitor;
        QVERIFY(monitor.start());
        DesktopNotifications desktop;
        QVERIFY(await(desktop.show({QStringLiteral("Team"), QStringLiteral("1 < 2 & <b>bold</b>")})) != 0);
        // The monitor may get to the body after show has returned, so the comparison is repeated
        // for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(monitor.bodies(), QStringList{QStringLiteral("1 &lt; 2 &amp; &lt;b&gt;bold&lt;/b&gt;")}, 10000);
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
        // Waiting for the close gives the click time to arrive; without it, the zero count below
        // could merely mean that the signal was still on its way.
        QVERIFY(closed.wait(5000));
        QCOMPARE(activated.size(), 0);
        // Without a key the click stands for the default action. It activates even though this id
        // was already reported closed.
        server.click(id);
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.first().first().toUInt(), id);
    }

    void failsWithTheServersReasonWhenNoneRuns()
    {
        // No stub is created here and those of the earlier tests ended with their scope, so the
        // call needs a bus without a notification server. The failure comes as an exception out of
        // show, which await passes on.
        DesktopNotifications desktop;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(desktop.show({QStringLiteral("Team"), QStringLiteral("hi")})));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktop_notifications.moc"
