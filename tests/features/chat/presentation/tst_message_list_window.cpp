#include "../../accounts/app_driver.h"
#include "core/router/app_router.h"
#include "core/router/router_provider.h"
#include "database/database_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/settings/presentation/providers/settings_provider.h"

#include <QQuickItem>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using ostrel::testing::AppDriver;

namespace {

QList<MessageDisplay> messages(int count, QDateTime time = QDateTime::currentDateTime())
{
    QList<MessageDisplay> list;
    for (int i = 0; i < count; ++i) {
        list.append(MessageDisplay{.eventId = QStringLiteral("$e%1").arg(i), .senderId = QStringLiteral("@u%1:x").arg(i % 3),
                                   .senderDisplayName = QStringLiteral("User %1").arg(i % 3),
                                   .body = QStringLiteral("message %1").arg(i), .eventType = QStringLiteral("m.room.message"),
                                   .messageType = QStringLiteral("m.text"), .timestamp = time});
        time = time.addSecs(-300);
    }
    return list;
}

// The list's row of the message `eventId`, once made.
QQuickItem *rowOf(QQuickItem *list, const QString &eventId)
{
    const QList<QQuickItem *> rows = list->property("contentItem").value<QQuickItem *>()->childItems();
    for (QQuickItem *row : rows) {
        const auto *model = row->property("model").value<QObject *>();
        if (row->objectName() == QLatin1String("messageItem") && row->isVisible() && model && model->property("eventId").toString() == eventId)
            return row;
    }
    return nullptr;
}

} // namespace

// The message list of the real chat screen, in a demo room whose messages
// each test sets.
class MessageListWindowTest : public QObject
{
    Q_OBJECT

    const QString m_roomId = QStringLiteral("demo_general");
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDriver> m_app;

    auto timelines() { return m_app->container().read(timelineNotifierProvider); }

    // Opens the room and waits for its list to hold `count` messages.
    QQuickItem *openRoom(int count)
    {
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_roomId));
        QQuickItem *list = nullptr;
        if (!QTest::qWaitFor([&] { return (list = m_app->item(QStringLiteral("messageList"))) && list->property("count").toInt() == count; }))
            return nullptr;
        return list;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        m_app->signInToDemo();
    }
    void cleanup()
    {
        m_app.reset();
        m_dir.reset();
    }

    // The list makes the rows it shows (and a few around them), not every
    // message of the room, and opens at the newest.
    void aLongRoomMakesOnlyTheRowsInView()
    {
        constexpr int kMessages = 2000;
        timelines()->setDemoTimeline(m_roomId, messages(kMessages));
        timelines()->setDemoTimeline(QStringLiteral("demo_alice"), {});
        // From a short room to the long one, as a click in the room list does.
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(QStringLiteral("demo_alice")));
        QVERIFY(m_app->waitFor(QStringLiteral("messageList")));
        QQuickItem *list = openRoom(kMessages);
        QVERIFY(list);
        // Rows the list let go of wait in its pool for the next ones.
        const QList<QQuickItem *> rows = list->property("contentItem").value<QQuickItem *>()->childItems();
        const auto made = std::count_if(rows.cbegin(), rows.cend(), [](QQuickItem *row) { return row->objectName() == QLatin1String("messageItem"); });
        QVERIFY2(made < 200, qPrintable(QStringLiteral("%1 rows made").arg(made)));
        QTRY_VERIFY(list->property("fromNewest").toReal() <= 2);
    }

    // The oldest loaded message begins the day; once older history comes
    // in, its row loses the day's separator and the room it took, so no
    // empty band stays above the message.
    void aRowGivesBackTheRoomOfADaySeparatorItNoLongerShows()
    {
        const QDateTime noon(QDate::currentDate(), QTime(12, 0));
        timelines()->setDemoTimeline(m_roomId, messages(3, noon));
        QQuickItem *list = openRoom(3);
        QVERIFY(list);
        QQuickItem *oldest = nullptr;
        QTRY_VERIFY((oldest = rowOf(list, QStringLiteral("$e2"))) && oldest->height() > rowOf(list, QStringLiteral("$e1"))->height() + 20);

        // Older history comes in at the oldest end, as a page does.
        timelines()->messages(m_roomId)->insert(3, messages(4, noon).mid(3));
        QTRY_COMPARE(list->property("count").toInt(), 4);
        m_app->waitUntilDrawn();
        QQuickItem *former = nullptr, *plain = nullptr;
        QTRY_VERIFY((former = rowOf(list, QStringLiteral("$e2"))) && (plain = rowOf(list, QStringLiteral("$e1"))));
        QTRY_COMPARE(former->height(), plain->height());
    }

    // The message menu comes from the bubble alone in the bubble layouts
    // (the avatar, the margins and the reactions are outside it), and from
    // the whole row in the IRC layout.
    void theMenuComesFromTheBubbleOrTheIrcRow_data()
    {
        QTest::addColumn<MessageLayout>("layout");
        QTest::newRow("modern") << MessageLayout::Modern;
        QTest::newRow("irc") << MessageLayout::Irc;
    }
    void theMenuComesFromTheBubbleOrTheIrcRow()
    {
        QFETCH(MessageLayout, layout);
        testing::await(m_app->container().read(settingsProvider)->setMessageLayout(layout));
        QList<MessageDisplay> shown = messages(1);
        shown[0].reactions = {{QStringLiteral("👍"), 1}};
        timelines()->setDemoTimeline(m_roomId, shown);
        QQuickItem *list = openRoom(1);
        QVERIFY(list);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = rowOf(list, QStringLiteral("$e0"))) && m_app->item(QStringLiteral("reactionChip")));
        m_app->waitUntilDrawn();
        QSignalSpy menus(row, SIGNAL(menuRequested(QString, QPointF, bool)));
        const QPoint bubble = AppDriver::messageMenuPoint(row);
        const QPoint beside(int(AppDriver::sceneRect(row).right()) - 20, bubble.y());
        const QPoint chip = AppDriver::sceneRect(m_app->item(QStringLiteral("reactionChip"))).center().toPoint();
        for (const QPoint &at : {beside, chip, bubble})
            QTest::mouseClick(m_app->window(), Qt::RightButton, {}, at);
        const QList<QPoint> expected = layout == MessageLayout::Irc ? QList<QPoint>{beside, chip, bubble} : QList<QPoint>{bubble};
        QCOMPARE(menus.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(menus.at(i).at(1).toPointF().toPoint(), expected.at(i));
            QVERIFY(!menus.at(i).at(2).toBool());
        }
    }
};

QTEST_MAIN(MessageListWindowTest)
#include "tst_message_list_window.moc"
