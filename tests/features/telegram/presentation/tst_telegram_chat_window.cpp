// The real window over the stand-in world loaded as the program loads
// TDLib: a person signs in to Telegram, opens a chat from the room list,
// scrolls older pages in, sends, replies, reacts, edits and deletes, by
// mouse and by keyboard; the chat is marked read while it is open.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/telegram/world/telegram_window_sign_in.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

// Runs one long session in the app's window, from sign-in to a refused text, and reads the results
// back from the message model and the items on screen. world() describes a private chat of 120
// messages and two channels, and the app starts on it with an emptied support directory. Input
// goes in as synthetic mouse, wheel and key events, and results are polled with qWaitFor because
// the app answers later. The helpers look up screen, room and model afresh on each call, so a poll
// may begin before the chat exists. Later steps count on the messages left by earlier ones, so
// their order matters.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// "tg_" followed by the id of the account's user in world(). The two must agree, or cleanup()
// would name another account than the one signed in.
const QString telegramUser = QStringLiteral("tg_777000961");

// Chats refer to people by id: 101 in "from" and "user_id" has to match the entry under "users",
// and 777000961 in "from" makes a message the account's own.
QJsonObject world()
{
    QJsonArray messages;
    // Multiples of 7 are own messages, so 119 is "My note 119", while 120, the newest (120 % 7 =
    // 1), is "Grace says 120". Dates lie a minute apart, so they sort as the ids do.
    for (int i = 1; i <= 120; ++i) {
        const bool own = i % 7 == 0;
        messages.append(QJsonObject{{"id", i}, {"from", own ? 777000961 : 101}, {"date", 1766000000 + i * 60},
                                    {"text", own ? QStringLiteral("My note %1").arg(i) : QStringLiteral("Grace says %1").arg(i)}});
    }
    // The unread count starts above 0 so that the test can see it fall once the chat is open.
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace Hopper"}, {"unread_count", 4},
                            {"messages", messages}};
    // The cast picks QJsonValue's 64-bit constructor. The id does not fit an int, and a bare
    // literal of type long would be ambiguous between the overloads.
    const QJsonObject news{{"id", qint64(-1001000000501)}, {"kind", "channel"}, {"title", "Harbour news"}, {"read_only", true},
                           {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", 101}, {"date", 1766000000}, {"text", "Ferries run late today"}}}}};
    // Unlike the read-only channel, this one still shows a composer; the refusal comes when a text
    // is sent.
    const QJsonObject staff{{"id", qint64(-1001000000502)}, {"kind", "channel"}, {"title", "Harbour staff"}, {"refuses_texts", true},
                            {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", 101}, {"date", 1766000001}, {"text", "Shift plan is up"}}}}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009611"},
                                                {"user", QJsonObject{{"id", 777000961}, {"first_name", "Ada"}, {"last_name", "Byron"}}},
                                                {"chats", QJsonArray{grace, news, staff}}}}}};
}

// Finds the room by its type among the screen's child objects. It is null while no chat screen is
// shown, which a caller that polls must allow for.
ChatRoom *shownChatRoom(AppDriver &app)
{
    QQuickItem *screen = app.item(QStringLiteral("chatScreen"));
    return screen ? screen->findChild<ChatRoom *>() : nullptr;
}

MessageListModel *shownMessages(AppDriver &app)
{
    ChatRoom *room = shownChatRoom(app);
    return room ? room->messages() : nullptr;
}

// Row 0 is the newest message. A model or row that is not there yet gives an empty string, so a
// poll simply goes on waiting instead of failing.
QString bodyAt(AppDriver &app, int row)
{
    MessageListModel *model = shownMessages(app);
    // The role number is looked up by its name, which keeps the test independent of the model's
    // role numbering.
    return model && row < model->rowCount() ? model->index(row).data(model->roleNames().key("body")).toString() : QString();
}

// Room names share one object name, so the text tells them apart. Hidden items are passed over
// because a click could not reach them.
QQuickItem *visibleRoomName(AppDriver &app, const QString &name)
{
    for (QQuickItem *item : app.items(QStringLiteral("roomName"))) {
        if (item->isVisible() && item->property("text").toString() == name)
            return item;
    }
    return nullptr;
}

// The shown row of the message with that body.
QQuickItem *rowWithBody(AppDriver &app, const QString &body)
{
    for (QQuickItem *row : app.items(QStringLiteral("messageItem"))) {
        // This searches the items on screen, not the model, so a message scrolled out of view can
        // give null although bodyAt() finds it.
        const auto *data = row->property("model").value<QObject *>();
        if (row->isVisible() && data && data->property("body").toString() == body)
            return row;
    }
    return nullptr;
}

void rightClick(AppDriver &app, QQuickItem *item)
{
    // A null item is recorded as a failure and ends the helper here, before its position is asked
    // for.
    QVERIFY(item);
    QTest::mouseClick(app.window(), Qt::RightButton, {}, AppDriver::messageMenuPoint(item));
}

void wheel(AppDriver &app, QQuickItem *over, int steps)
{
    // The centre of the item in scene coordinates, so that the window passes the wheel to what
    // lies under that point.
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    for (int step = 0; step < steps; ++step) {
        // An angle delta of 120 is one notch of an ordinary wheel, and a positive one scrolls up,
        // towards older messages.
        QWheelEvent event(at, app.window()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(app.window(), &event);
        // Lets the event loop run between notches, so the list can move and ask for more before
        // the next one.
        QTest::qWait(20);
    }
}

// Keys are sent to the window, which hands them to the focused item, so the field must have the
// focus first. Characters outside Latin-1 would become 0, so texts have to stay within it.
void typeIntoComposer(AppDriver &app, const QString &text)
{
    QQuickItem *field = app.waitFor(QStringLiteral("composerField"));
    QVERIFY(field);
    field->forceActiveFocus();
    for (const QChar character : text)
        QTest::keyClick(app.window(), character.toLatin1());
}

} // namespace

class TelegramChatWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test calls this after the test function even when a check in it has failed, so the
    // account is forgotten either way.
    void cleanup() { forgetTelegramAccount(telegramUser); }

    void aPersonReadsAndAnswersATelegramChat()
    {
        // State of an earlier run could start the app signed in, and the wait for "/login" below
        // would then fail.
        QDir(supportDirectory()).removeRecursively();
        // The world has to be in place before AppDriver starts the app that loads the library.
        QVERIFY(useWorld(m_dir, world()));
        AppDriver app(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")), useStandInLibrary);
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        QVERIFY(signInToTelegram(app, QStringLiteral("+15550009611"), QStringLiteral("12345")));

        // Opened from the room list by mouse; its unread count falls to 0.
        const auto graceRow = [&]() -> std::optional<OstrelRoomSummary> {
            // The list is read again on each call, and the row is returned as a copy, so no
            // reference into a changing list is kept.
            for (const OstrelRoomSummary &row : app.container().read(roomListProvider)->rooms()) {
                if (row.roomId == QLatin1String("tg_101"))
                    return row;
            }
            return std::nullopt;
        };
        // Text for the failure message, one "id/unread" per room, such as "tg_101/4".
        const auto rowsShown = [&] {
            QStringList rows;
            for (const OstrelRoomSummary &row : app.container().read(roomListProvider)->rooms())
                rows << row.roomId + QLatin1Char('/') + QString::number(row.unreadCount);
            return rows.join(QLatin1String(", "));
        };
        // Seeing 4 first gives the later wait for 0 its meaning: the count fell after the chat was
        // opened and was not 0 from the start.
        QVERIFY2(QTest::qWaitFor([&] { return graceRow() && graceRow()->unreadCount == 4; }, 20000), qPrintable(rowsShown()));
        QVERIFY(QTest::qWaitFor([&] { return visibleRoomName(app, QStringLiteral("Grace Hopper")); }, 10000));
        app.clickItem(visibleRoomName(app, QStringLiteral("Grace Hopper")), QStringLiteral("Grace Hopper"));
        QVERIFY(app.waitFor(QStringLiteral("chatScreen")));
        // The first page holds 50 of the 120 messages. The failure message prints -1 when there is
        // no model at all.
        QVERIFY2(QTest::qWaitFor([&] { return shownMessages(app) && shownMessages(app)->rowCount() == 50; }, 20000),
                 qPrintable(QString::number(shownMessages(app) ? shownMessages(app)->rowCount() : -1)));
        QCOMPARE(bodyAt(app, 0), QStringLiteral("Grace says 120"));
        QVERIFY(QTest::qWaitFor([&] { return graceRow() && graceRow()->unreadCount == 0; }, 10000));
        // Telegram offers no forwarding and no header actions of Matrix rooms.
        QVERIFY(!app.item(QStringLiteral("roomInfoButton")));
        QVERIFY(!app.item(QStringLiteral("searchToggleButton")));

        // Older pages by the wheel, then by the keyboard.
        QQuickItem *list = app.waitFor(QStringLiteral("messageList"));
        wheel(app, list, 60);
        // At least 100 and not exactly 100, since 60 notches may already have brought in the last
        // page as well.
        QVERIFY(QTest::qWaitFor([&] { return shownMessages(app)->rowCount() >= 100; }, 10000));
        // Page Up reaches the list only while it has the focus. The loop ends at 120 messages or
        // after 40 presses, so a list that stops loading cannot hang the test.
        list->forceActiveFocus();
        for (int page = 0; page < 40 && shownMessages(app)->rowCount() < 120; ++page)
            app.press(Qt::Key_PageUp);
        // The last page may still be on its way when the loop ends. The exact count would also
        // show a page added twice.
        QVERIFY(QTest::qWaitFor([&] { return shownMessages(app)->rowCount() == 120; }, 10000));
        // Returns to the newest messages, whose rows must be on screen for rowWithBody() to find
        // them.
        app.press(Qt::Key_End, Qt::ControlModifier);

        // Sent by the button, then by Return.
        typeIntoComposer(app, QStringLiteral("Hello Grace"));
        app.click(QStringLiteral("sendButton"));
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Hello Grace"); }, 10000));
        typeIntoComposer(app, QStringLiteral("Second line"));
        app.press(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Second line"); }, 10000));

        // A reply from the context menu by mouse.
        QVERIFY(QTest::qWaitFor([&] { return rowWithBody(app, QStringLiteral("Grace says 120")); }, 10000));
        rightClick(app, rowWithBody(app, QStringLiteral("Grace says 120")));
        QVERIFY(app.waitForPopup(QStringLiteral("messageMenu")));
        QVERIFY(!app.item(QStringLiteral("messageMenu_forward")));
        app.click(QStringLiteral("messageMenu_reply"));
        typeIntoComposer(app, QStringLiteral("Yes"));
        app.press(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Yes"); }, 10000));

        // A reaction from the picker the menu opens.
        rightClick(app, rowWithBody(app, QStringLiteral("Grace says 120")));
        QVERIFY(app.waitForPopup(QStringLiteral("messageMenu")));
        app.click(QStringLiteral("messageMenu_react"));
        QVERIFY(app.waitForPopup(QStringLiteral("reactionPicker")));
        app.click(QStringLiteral("pickerEmoji_0"));
        QVERIFY(QTest::qWaitFor([&] {
            MessageListModel *model = shownMessages(app);
            // Three texts were sent since: row 0 is "Yes", 1 "Second line", 2 "Hello Grace", and 3
            // "Grace says 120", the one reacted to.
            const int row = 3;
            return !model->index(row).data(model->roleNames().key("reactions")).toMap().isEmpty();
        }, 10000));
        app.screenshot(QStringLiteral("telegram-chat-modern"));

        // An edit of the own newest message, by the keyboard: the list's
        // first message, its menu (Shift+F10), "Edit".
        list->forceActiveFocus();
        app.press(Qt::Key_Up);
        app.press(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(app.waitForPopup(QStringLiteral("messageMenu")));
        // The focus enters the menu some time after it opens, and a Down pressed earlier would go
        // elsewhere.
        QVERIFY(QTest::qWaitFor([&] { return app.focusedName().startsWith(QLatin1String("messageMenu_")); }, 5000));
        // Steps by name, so the position of "Edit" in the menu is not fixed here. The comparison
        // after the loop fails if ten steps did not reach it.
        for (int step = 0; step < 10 && app.focusedName() != QLatin1String("messageMenu_edit"); ++step)
            app.press(Qt::Key_Down);
        QCOMPARE(app.focusedName(), QStringLiteral("messageMenu_edit"));
        app.press(Qt::Key_Return);
        QQuickItem *field = app.waitFor(QStringLiteral("composerField"));
        // Choosing "Edit" puts the old text into the composer. Typing has to wait for it, because
        // ", gladly" is added to that "Yes".
        QVERIFY(QTest::qWaitFor([&] { return field->property("text").toString() == QLatin1String("Yes"); }, 5000));
        field->forceActiveFocus();
        for (const char character : QByteArray(", gladly"))
            QTest::keyClick(app.window(), character);
        app.press(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Yes, gladly"); }, 10000));

        // A deletion by mouse, confirmed.
        QVERIFY(QTest::qWaitFor([&] { return rowWithBody(app, QStringLiteral("Second line")); }, 10000));
        rightClick(app, rowWithBody(app, QStringLiteral("Second line")));
        QVERIFY(app.waitForPopup(QStringLiteral("messageMenu")));
        app.click(QStringLiteral("messageMenu_delete"));
        QVERIFY(app.waitForPopup(QStringLiteral("deleteMessageDialog")));
        app.click(QStringLiteral("dialogConfirm"));
        // "Second line" was row 1, between "Yes, gladly" and "Hello Grace", so its removal moves
        // "Hello Grace" up from row 2.
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 1) == QLatin1String("Hello Grace"); }, 10000));

        // The chat in the other two layouts.
        auto settings = app.container().read(settingsProvider);
        // The change is awaited so that the picture is not taken in the layout before it.
        await(settings->setMessageLayout(MessageLayout::Bubble));
        app.screenshot(QStringLiteral("telegram-chat-bubble"));
        await(settings->setMessageLayout(MessageLayout::Irc));
        app.screenshot(QStringLiteral("telegram-chat-irc"));
        await(settings->setMessageLayout(MessageLayout::Modern));

        // Back to the room list by keyboard.
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));

        // A channel where the account cannot post says so in place of the
        // composer, and its messages offer no reply (the menu by keyboard).
        QVERIFY(QTest::qWaitFor([&] { return visibleRoomName(app, QStringLiteral("Harbour news")); }, 10000));
        app.clickItem(visibleRoomName(app, QStringLiteral("Harbour news")), QStringLiteral("Harbour news"));
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Ferries run late today"); }, 20000));
        QVERIFY(app.waitFor(QStringLiteral("composerWriteRefusal")));
        QCOMPARE(app.item(QStringLiteral("composerWriteRefusal"))->property("text").toString(), QStringLiteral("Only the channel's admins can post here"));
        QVERIFY(!app.item(QStringLiteral("composerField")));
        QVERIFY(!app.item(QStringLiteral("stickerButton")));
        app.screenshot(QStringLiteral("telegram-chat-read-only"));
        // The model can hold the message before its row is shown, and the keyboard needs a row to
        // move to.
        QVERIFY(app.waitForSettled([&] { return rowWithBody(app, QStringLiteral("Ferries run late today")); }));
        app.item(QStringLiteral("messageList"))->forceActiveFocus();
        app.press(Qt::Key_Up);
        app.press(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(app.waitForPopup(QStringLiteral("messageMenu")));
        // Waiting for "Copy" shows that the menu has its entries, so the absence of "Reply" is not
        // just a menu still filling.
        QVERIFY(app.waitFor(QStringLiteral("messageMenu_copy")));
        QVERIFY(!app.item(QStringLiteral("messageMenu_reply")));
        app.press(Qt::Key_Escape);
        // The second Escape is meant for the chat, so the menu has to be gone before it is
        // pressed.
        QVERIFY(QTest::qWaitFor([&] { return !app.popupShown(QStringLiteral("messageMenu")); }, 10000));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));

        // A channel that refuses the account's texts all the same (its rights
        // went after it was read): the text stays, failed, with "Retry"
        // (refused again) and "Delete".
        QVERIFY(QTest::qWaitFor([&] { return visibleRoomName(app, QStringLiteral("Harbour staff")); }, 10000));
        app.clickItem(visibleRoomName(app, QStringLiteral("Harbour staff")), QStringLiteral("Harbour staff"));
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Shift plan is up"); }, 20000));
        typeIntoComposer(app, QStringLiteral("Is the ferry running"));
        app.press(Qt::Key_Return);
        // The text enters the list although it is refused; the failed state is then seen by its
        // actions.
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Is the ferry running"); }, 10000));
        QVERIFY(app.waitFor(QStringLiteral("failedSendActions")));
        app.screenshot(QStringLiteral("telegram-chat-failed"));
        app.click(QStringLiteral("retrySendButton"));
        QVERIFY(QTest::qWaitFor([&] {
            QObject *snack = app.popup(QStringLiteral("chatSnackBar"), true);
            // Only part of the message is compared: the server's error code has to appear
            // somewhere in it.
            return snack && snack->property("message").toString().contains(QLatin1String("CHAT_WRITE_FORBIDDEN"));
        }, 10000));
        // The refused retry leaves the text as the newest message, so it can still be discarded.
        QCOMPARE(bodyAt(app, 0), QStringLiteral("Is the ferry running"));
        app.click(QStringLiteral("discardSendButton"));
        QVERIFY(QTest::qWaitFor([&] { return bodyAt(app, 0) == QLatin1String("Shift plan is up"); }, 10000));
        // Discarding drops the text for good and does not put it back into the composer.
        QCOMPARE(app.item(QStringLiteral("composerField"))->property("text").toString(), QString());
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// at the end.
QTEST_MAIN(TelegramChatWindowTest)
#include "tst_telegram_chat_window.moc"
