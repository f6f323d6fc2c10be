// The conversation in the real window, signed in to the test homeserver,
// while another user writes into the room.

#include "core/theme/theme_state.h"
#include "features/chat/chat_window_support.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/settings/presentation/providers/wallpaper_prefs_provider.h"
#include "features/link_preview/presentation/providers/link_preview_provider.h"
#include "matrix/api/room_requests.h"
#include "support/http_stub.h"
#include "support/png.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

QByteArray smallPng()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class ChatScreenHomeserverTest : public ChatWindowTest
{
    Q_OBJECT

    QAbstractItemModel *model() { return list()->property("model").value<QAbstractItemModel *>(); }
    QVariant newest(const QByteArray &role) { return model()->index(0, 0).data(model()->roleNames().key(role)); }
    bool listHolds(const QString &eventId)
    {
        const int role = model()->roleNames().key("eventId");
        for (int row = 0; row < model()->rowCount(); ++row) {
            if (model()->index(row, 0).data(role).toString() == eventId)
                return true;
        }
        return false;
    }
    QList<QQuickItem *> chipsOf(const QString &eventId)
    {
        QList<QQuickItem *> found;
        QQuickItem *row = shownRow(eventId);
        for (QQuickItem *chip : m_app->items(QStringLiteral("reactionChip"))) {
            if (row && row->isAncestorOf(chip))
                found << chip;
        }
        return found;
    }
    // How far the list is from its newest message, in pixels.
    qreal fromNewest() { return list()->property("fromNewest").toReal(); }
    QString snackText()
    {
        QObject *snack = m_app->popup(QStringLiteral("chatSnackBar"), true);
        return snack ? snack->property("message").toString() : QString();
    }
    // Who may send messages in the writer's room: members from `level` up.
    void setSendLevel(const QString &roomId, int level)
    {
        const QJsonObject levels{{QStringLiteral("events_default"), level}, {QStringLiteral("users"), QJsonObject{{m_writer->userId(), 100}}}};
        await(matrix::room_requests::sendState(m_writer->transport(), roomId, QStringLiteral("m.room.power_levels"), QString(), levels));
    }
    // The message menu's area in the window (the popup lies on the
    // window's overlay, at the window's origin), once its entries are laid
    // out (at least three of 48 px).
    QRectF shownMenuArea()
    {
        QObject *menu = m_app->popup(QStringLiteral("messageMenu"), true);
        if (!menu || menu->property("height").toReal() <= 3 * 48)
            return {};
        return QRectF(menu->property("x").toReal(), menu->property("y").toReal(), menu->property("width").toReal(),
                      menu->property("height").toReal());
    }
    // The menu opened from the keyboard covers nothing of the row it acts
    // on and begins at the row's own side of the list.
    bool menuLeavesInSight(QQuickItem *row)
    {
        const QRectF rowArea = AppDriver::sceneRect(row);
        const bool beside = QTest::qWaitFor([&] {
            const QRectF menu = shownMenuArea();
            return !menu.isEmpty() && !menu.intersects(rowArea) && menu.left() < rowArea.left() + rowArea.width() / 4;
        }, 5000);
        if (!beside) {
            const QRectF menu = shownMenuArea();
            qWarning("menu %g,%g to %g, row %g,%g to %g", menu.left(), menu.top(), menu.bottom(), rowArea.left(), rowArea.top(),
                     rowArea.bottom());
        }
        return beside;
    }
    // `count` messages of the other user, `pattern` numbered from 0; their
    // event ids, the oldest first.
    QStringList sendLines(const QString &roomId, int count, const QString &pattern)
    {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << await(sender(roomId).sendText(pattern.arg(i)));
        return lines;
    }
    void send(const QString &text)
    {
        m_app->type(QStringLiteral("composerField"), text);
        m_app->press(Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Link previews may fetch from this machine's stand-in site.
        signIn(QStringLiteral("chat"), [](ProviderContainer &container) {
            container.overrideWith(linkPreviewRepositoryProvider, [](Ref &) {
                SafePageFetcher::Options options;
                options.loopbackTestHost = QStringLiteral("localhost");
                return std::make_shared<LinkPreviewRepository>(SafePageFetcher(options));
            });
        });
    }

    void cleanupTestCase() { signOut(); }

    // Each kind the other user sends appears as it arrives.
    void showsEveryKindAsItArrives()
    {
        const QString roomId = sharedRoom(QStringLiteral("Every kind"));
        const QString first = await(sender(roomId).sendText(QStringLiteral("Before the screen opened")));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(first), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("chatTitleText"))->property("text").toString() == QStringLiteral("Every kind"), 20000);

        const QString html = await(sender(roomId).sendHtml(QStringLiteral("Bold news"), QStringLiteral("<b>Bold</b> news")));
        const QString reply = await(sender(roomId).sendReply(QStringLiteral("Answering"), first));
        const QString edited = await(sender(roomId).sendText(QStringLiteral("Draft")));
        await(sender(roomId).sendEdit(QStringLiteral("Final"), edited));
        await(sender(roomId).sendReaction(first, QStringLiteral("👍")));
        await(sender(roomId).sendReaction(first, QStringLiteral("❤️")));
        // Side by side in one row, the emoji in colour.
        QTRY_COMPARE_WITH_TIMEOUT(chipsOf(first).size(), 2, 30000);
        m_app->waitUntilDrawn();
        const QList<QQuickItem *> chips = chipsOf(first);
        QCOMPARE(AppDriver::sceneRect(chips[0]).top(), AppDriver::sceneRect(chips[1]).top());
        QVERIFY(!AppDriver::sceneRect(chips[0]).intersects(AppDriver::sceneRect(chips[1])));
        QList<QQuickItem *> labels = chips[0]->findChildren<QQuickItem *>();
        labels += chips[1]->findChildren<QQuickItem *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](QQuickItem *label) {
            return label->property("text").toString() == QStringLiteral("👍")
                && label->property("font").value<QFont>().family() == QStringLiteral("Noto Color Emoji");
        }));
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(edited, QStringLiteral("editedMark")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(reply, QStringLiteral("replyQuote")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(html, QStringLiteral("messageText")), 30000);
        const QString deleted = await(sender(roomId).sendText(QStringLiteral("Oops")));
        await(sender(roomId).redact(deleted));
        matrix::FileToSend image{.data = smallPng(), .fileName = QStringLiteral("cyan.png"), .mimeType = QStringLiteral("image/png"),
                                 .isImage = true, .width = 64, .height = 48};
        const QString picture = await(sender(roomId).sendFile(image));
        matrix::FileToSend file{.data = QByteArray("minutes"), .fileName = QStringLiteral("minutes.txt"), .mimeType = QStringLiteral("text/plain")};
        const QString document = await(sender(roomId).sendFile(file));

        QTRY_VERIFY_WITH_TIMEOUT(rowShows(document, QStringLiteral("fileChip")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(picture, QStringLiteral("messageImage")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(deleted, QStringLiteral("redactedText")), 30000);
        // The picture comes from the homeserver with the account's token.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QQuickItem *shown = visibleItem(shownRow(picture), QStringLiteral("messageImage"));
                return shown && shown->property("status").toInt() == 1; // Image.Ready
            }(),
            30000);
        m_app->screenshot(QStringLiteral("chat-every-kind"));
    }

    // Enter sends what the user typed; the other user's typing shows under
    // the list; a tap on a text opens it whole; the rows follow the layout.
    void writesReadsAndFollowsTheLayout()
    {
        const QString roomId = sharedRoom(QStringLiteral("Talk"));
        await(sender(roomId).sendText(QStringLiteral("Shall we meet at noon? The garden is lovely this time of year.")));
        open(roomId);
        m_app->type(QStringLiteral("composerField"), QStringLiteral("Noon works"));
        m_app->press(Qt::Key_Return);
        const auto newest = [&](const QByteArray &role) { return model()->index(0, 0).data(model()->roleNames().key(role)); };
        QTRY_COMPARE_WITH_TIMEOUT(newest("body").toString(), QStringLiteral("Noon works"), 30000);
        QVERIFY(newest("isOwn").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(newest("status").value<MessageStatus>(), MessageStatus::Sent, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(newest("eventId").toString().startsWith(QLatin1Char('$')), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->item(QStringLiteral("composerField"))->property("text").toString(), QString(), 10000);

        await(sender(roomId).setTyping(true));
        QQuickItem *typing = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((typing = m_app->item(QStringLiteral("typingIndicator"))), 30000);
        QVERIFY(typing->property("text").toString().endsWith(QStringLiteral(" is typing...")));
        await(sender(roomId).setTyping(false));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("typingIndicator")), 30000);

        m_app->click(QStringLiteral("messageText"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("expandedMessageView")));
        m_app->click(QStringLiteral("copyTextButton"));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Copied to clipboard"), 10000);
        QCOMPARE(m_app->popup(QStringLiteral("chatSnackBar"), true)->property("duration").toInt(), 2000);
        m_app->click(QStringLiteral("closeExpandedButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("expandedMessageView")), 10000);

        QTemporaryDir pictures;
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(pictures.filePath(QStringLiteral("leaves.png"))));
        await(m_app->container().read(wallpaperPrefsProvider)->setWallpaper(QStringLiteral("room:") + roomId, pictures.filePath(QStringLiteral("leaves.png"))));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("chatWallpaper")), 10000);

        auto settings = m_app->container().read(settingsProvider);
        for (const auto &[layout, name] : {std::pair{MessageLayout::Bubble, QStringLiteral("bubble")}, std::pair{MessageLayout::Irc, QStringLiteral("irc")}}) {
            await(settings->setMessageLayout(layout));
            QTRY_VERIFY_WITH_TIMEOUT(m_app->item(layout == MessageLayout::Irc ? QStringLiteral("ircRow") : QStringLiteral("bubbleRow")), 10000);
            m_app->screenshot(QStringLiteral("chat-layout-") + name);
        }
        await(settings->setMessageLayout(MessageLayout::Modern));
        await(m_app->container().read(wallpaperPrefsProvider)->clearWallpaper(QStringLiteral("room:") + roomId));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("chatWallpaper")), 10000);
    }

    // Scrolling up near the oldest loaded message pages older history in.
    void scrollingUpLoadsHistory()
    {
        const QString roomId = sharedRoom(QStringLiteral("Long history"));
        QString oldest;
        for (int i = 0; i < 90; ++i) {
            const QString id = await(sender(roomId).sendText(QStringLiteral("Message %1").arg(i)));
            oldest = i == 0 ? id : oldest;
        }
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(model()->rowCount() > 0, 30000);
        const auto contains = [&](const QString &eventId) {
            const int role = model()->roleNames().key("eventId");
            for (int row = 0; row < model()->rowCount(); ++row) {
                if (model()->index(row, 0).data(role).toString() == eventId)
                    return true;
            }
            return false;
        };
        // Page Up in the list, as a user paging back through the room.
        list()->forceActiveFocus();
        QVERIFY(QTest::qWaitFor([&] {
            m_app->press(Qt::Key_PageUp);
            return contains(oldest) && shownRow(oldest);
        }, 90000));
        QVERIFY(m_app->item(QStringLiteral("jumpToBottomButton")));
        m_app->click(QStringLiteral("jumpToBottomButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("jumpToBottomButton")), 20000);
    }

    // Jumping to today (picked by keyboard) in a long room brings the day's first message (as
    // far as this device knows the room) into view, far above the newest.
    void aDroppedFileIsSentToTheRoom()
    {
        const QString roomId = sharedRoom(QStringLiteral("Dropped files"));
        open(roomId);
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("agenda.txt"));
        QFile agenda(path);
        QVERIFY(agenda.open(QIODevice::WriteOnly));
        agenda.write("1. minutes\n2. budget\n");
        agenda.close();

        chatRoom()->dropFiles({QUrl::fromLocalFile(path)});

        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto last = m_writer->room(roomId)->lastEvent();
                return last && last->content.value(QStringLiteral("msgtype")).toString() == QStringLiteral("m.file")
                    && last->content.value(QStringLiteral("body")).toString() == QStringLiteral("agenda.txt");
            }(),
            60000);
    }

    // A send the server refuses stays in the list, marked failed with its
    // text, and offers "Retry" (sent once the server takes it) and "Delete"
    // (dropped unsent); a text over the size limit stays in the composer.
    void aFailedSendOffersRetryAndDelete()
    {
        const QString roomId = sharedRoom(QStringLiteral("Moderated"));
        setSendLevel(roomId, 50);
        open(roomId);
        send(QStringLiteral("Can anyone hear me?"));
        QTRY_COMPARE_WITH_TIMEOUT(newest("status").value<MessageStatus>(), MessageStatus::Failed, 30000);
        const QString failed = newest("eventId").toString();
        QCOMPARE(newest("body").toString(), QStringLiteral("Can anyone hear me?"));
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(failed, QStringLiteral("failedMark")), 10000);
        QVERIFY(!rowShows(failed, QStringLiteral("receiptMark")));
        m_app->screenshot(QStringLiteral("chat-failed-send"));

        setSendLevel(roomId, 0);
        m_app->clickItem(rowItem(failed, QStringLiteral("retrySendButton")), QStringLiteral("retrySendButton"));
        QVERIFY(writerSees(roomId, [](const matrix::RoomEvent &event) { return event.body() == QLatin1String("Can anyone hear me?"); }));
        QTRY_VERIFY_WITH_TIMEOUT(newest("status").value<MessageStatus>() == MessageStatus::Sent, 30000);

        setSendLevel(roomId, 50);
        send(QStringLiteral("Never mind"));
        QTRY_COMPARE_WITH_TIMEOUT(newest("status").value<MessageStatus>(), MessageStatus::Failed, 30000);
        const QString dropped = newest("eventId").toString();
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(dropped, QStringLiteral("discardSendButton")), 10000);
        m_app->clickItem(rowItem(dropped, QStringLiteral("discardSendButton")), QStringLiteral("discardSendButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!listHolds(dropped), 10000);

        QQuickItem *field = m_app->item(QStringLiteral("composerField"));
        const QString book(100000, QLatin1Char('a'));
        field->setProperty("text", book);
        field->forceActiveFocus();
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(snackText().startsWith(QStringLiteral("This message is too long to send")), 10000);
        QCOMPARE(field->property("text").toString().size(), book.size());
        field->setProperty("text", QString());
    }

    // A message the server refused is still there after the program ends
    // and starts again, failed, with its text, "Retry" and "Delete"; the
    // retry sends it.
    void aFailedSendSurvivesARestart()
    {
        const QString roomId = sharedRoom(QStringLiteral("Read only for now"));
        setSendLevel(roomId, 50);
        open(roomId);
        send(QStringLiteral("Written before the restart"));
        QTRY_COMPARE_WITH_TIMEOUT(newest("status").value<MessageStatus>(), MessageStatus::Failed, 30000);
        const QString failed = newest("eventId").toString();

        restart();
        open(roomId);
        QTRY_COMPARE_WITH_TIMEOUT(newest("eventId").toString(), failed, 10000);
        QCOMPARE(newest("status").value<MessageStatus>(), MessageStatus::Failed);
        QCOMPARE(newest("body").toString(), QStringLiteral("Written before the restart"));
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(failed, QStringLiteral("failedMark")), 10000);
        QVERIFY(rowShows(failed, QStringLiteral("discardSendButton")));
        m_app->screenshot(QStringLiteral("chat-failed-send-after-restart"));

        setSendLevel(roomId, 0);
        m_app->clickItem(rowItem(failed, QStringLiteral("retrySendButton")), QStringLiteral("retrySendButton"));
        QVERIFY(writerSees(roomId, [](const matrix::RoomEvent &event) { return event.body() == QLatin1String("Written before the restart"); }));
        QTRY_VERIFY_WITH_TIMEOUT(newest("status").value<MessageStatus>() == MessageStatus::Sent, 30000);
    }

    // A message that names the reader has a bubble of its own colour.
    void aMessageNamingTheUserStandsOut()
    {
        const QString roomId = sharedRoom(QStringLiteral("Mentions"));
        const QString plain = await(sender(roomId).sendText(QStringLiteral("Lunch at one?")));
        const QString naming = await(sender(roomId).sendText(QStringLiteral("Are you coming, %1?").arg(m_reader.userId())));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(naming) && shownRow(plain), 30000);
        const QColor tint = m_app->container().read(themeStateProvider)->colors()->value(QStringLiteral("tertiaryContainer")).value<QColor>();
        QCOMPARE(rowItem(naming, QStringLiteral("messageBubble"))->property("color").value<QColor>(), tint);
        QVERIFY(rowItem(plain, QStringLiteral("messageBubble"))->property("color").value<QColor>() != tint);
        m_app->screenshot(QStringLiteral("chat-mention"));
    }

    // The list opens at the newest message and stays there while the
    // composer grows and new messages come, and shows the user's own message
    // after a send even when scrolled away.
    void staysAtTheNewestMessage()
    {
        const QString roomId = sharedRoom(QStringLiteral("Busy"));
        const QStringList lines = sendLines(roomId, 40, QStringLiteral("Line %1 of a long day in a busy room"));
        open(roomId);
        m_app->waitUntilDrawn();
        QTRY_VERIFY_WITH_TIMEOUT(fromNewest() <= 2, 10000);

        // Lines typed make the composer taller.
        QQuickItem *composer = m_app->item(QStringLiteral("messageComposer"));
        const qreal composerHeight = composer->height();
        m_app->type(QStringLiteral("composerField"), QStringLiteral("one"));
        for (int line = 0; line < 4; ++line) {
            m_app->press(Qt::Key_Return, Qt::ShiftModifier);
            for (const char character : {'m', 'o', 'r', 'e'})
                QTest::keyClick(m_app->window(), character);
        }
        QTRY_VERIFY_WITH_TIMEOUT(composer->height() > composerHeight + 20, 10000);
        m_app->waitUntilDrawn();
        QCOMPARE(fromNewest(), 0.0);

        // A long message from the other user arrives.
        const QString longText = QStringList(12, QStringLiteral("A line of a long message.")).join(QLatin1Char('\n'));
        const QString arrived = await(sender(roomId).sendText(longText));
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(arrived), 30000);
        m_app->waitUntilDrawn();
        QCOMPARE(fromNewest(), 0.0);

        // Scrolled away by keyboard, the user sends: their message comes
        // into view.
        list()->forceActiveFocus(Qt::TabFocusReason);
        for (int page = 0; page < 3; ++page)
            m_app->press(Qt::Key_PageUp);
        m_app->waitUntilDrawn();
        QVERIFY2(fromNewest() > 300, qPrintable(QString::number(fromNewest())));
        m_app->item(QStringLiteral("composerField"))->forceActiveFocus();
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(newest("isOwn").toBool(), 30000);
        const QString mine = newest("eventId").toString();
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(mine), 10000);
        m_app->waitUntilDrawn();
        QCOMPARE(fromNewest(), 0.0);

        // A highlighted message comes into view, and the user can scroll
        // away from it before its highlight ends.
        list()->forceActiveFocus(Qt::TabFocusReason);
        chatRoom()->highlight(lines[20]);
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(lines[20]), 1000);
        for (int page = 0; page < 3; ++page)
            m_app->press(Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(!shownRow(lines[20]), 500);
        QVERIFY(!chatRoom()->highlightedEventId().isEmpty());
    }

    // A message with a web address gets the page's card under its text,
    // picture included.
    void aLinkGetsItsPreviewCard()
    {
        HttpStub site;
        site.route("/garden", {200, QByteArrayLiteral("<html><head><meta property=\"og:title\" content=\"The community garden\">"
                                                      "<meta property=\"og:site_name\" content=\"Gardens\">"
                                                      "<meta property=\"og:image\" content=\"/garden.png\"></head></html>"),
                               {}, "text/html; charset=utf-8"});
        site.route("/garden.png", {200, pngOf(QSize(320, 160)), {}, "image/png"});
        const QString roomId = sharedRoom(QStringLiteral("Links"));
        const QString eventId = await(sender(roomId).sendText(QStringLiteral("Have a look: ") + site.url("/garden", QStringLiteral("localhost")).toString()));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(eventId, QStringLiteral("linkPreviewPicture")), 30000);
        QCOMPARE(rowItem(eventId, QStringLiteral("linkPreviewTitle"))->property("text").toString(), QStringLiteral("The community garden"));
        m_app->screenshot(QStringLiteral("chat-link-preview"));
    }

    // Without a mouse: Shift+Tab from the composer reaches the messages,
    // which show the focus around them, Up and Down walk them, Shift+F10 and the menu key open the current
    // message's menu, whose entries take the keys.
    void walksTheMessagesByKeyboard()
    {
        const QString roomId = sharedRoom(QStringLiteral("Keys"));
        const QString older = await(sender(roomId).sendText(QStringLiteral("First of two")));
        const QString newer = await(sender(roomId).sendText(QStringLiteral("Second of two")));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(older) && shownRow(newer), 30000);
        m_app->activate();
        QTRY_COMPARE(m_app->focusedName(), QStringLiteral("composerField"));
        QVERIFY(!m_app->item(QStringLiteral("messageListFocusRing")));
        // Back past the composer's buttons, each ringed in turn (the list
        // hands the focus on to its current row, if any).
        for (int step = 0; step < 5 && !list()->hasActiveFocus(); ++step) {
            m_app->press(Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(list()->hasActiveFocus() || visibleItem(m_app->focused(), QStringLiteral("focusRing")), qPrintable(m_app->focusedName()));
        }
        QVERIFY(list()->hasActiveFocus());
        QVERIFY(m_app->item(QStringLiteral("messageListFocusRing")));
        m_app->screenshot(QStringLiteral("chat-keyboard-list-focus"));
        m_app->press(Qt::Key_Up);
        QTRY_VERIFY(rowShows(newer, QStringLiteral("keyboardCurrentMark")));
        QVERIFY(!m_app->item(QStringLiteral("messageListFocusRing")));
        m_app->press(Qt::Key_Up);
        QTRY_VERIFY(rowShows(older, QStringLiteral("keyboardCurrentMark")));
        QVERIFY(!rowShows(newer, QStringLiteral("keyboardCurrentMark")));
        m_app->press(Qt::Key_Down);
        QTRY_VERIFY(rowShows(newer, QStringLiteral("keyboardCurrentMark")));

        for (const auto &[key, modifiers] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                             std::pair{Qt::Key_Menu, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
            m_app->press(key, modifiers);
            QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
            QTRY_VERIFY(m_app->focusedName().startsWith(QLatin1String("messageMenu_")));
            // Next to the marked message, at its sender's side: the newest
            // lies at the bottom, so the menu opens above it.
            QVERIFY(menuLeavesInSight(shownRow(newer)));
            m_app->press(Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupOpen(QStringLiteral("messageMenu")), 10000);
            list()->forceActiveFocus(Qt::TabFocusReason);
        }
        // Its entries work from the keyboard: Copy puts the text on the clipboard.
        m_app->press(Qt::Key_Menu);
        QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
        QTRY_VERIFY(m_app->focusedName().startsWith(QLatin1String("messageMenu_")));
        // The first Down marks the first entry; none is passed over unseen.
        m_app->press(Qt::Key_Down);
        QCOMPARE(m_app->focusedName(), QStringLiteral("messageMenu_reply"));
        QVERIFY(m_app->focused()->property("visualFocus").toBool());
        for (int step = 0; step < 6 && m_app->focusedName() != QLatin1String("messageMenu_copy"); ++step)
            m_app->press(Qt::Key_Down);
        QCOMPARE(m_app->focusedName(), QStringLiteral("messageMenu_copy"));
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Second of two"));
    }

    // The menu from the keyboard opens below a message near the top of the
    // list and above one near the bottom, and hides neither; the menu from
    // a secondary click still opens at the pointer, above it where it does
    // not fit below.
    void theMenuLeavesItsMessageInSight()
    {
        const QString roomId = sharedRoom(QStringLiteral("Menus in sight"));
        const QStringList lines = sendLines(roomId, 16, QStringLiteral("Line %1 of a room longer than the window"));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(lines.last()), 30000);
        m_app->activate();
        list()->forceActiveFocus(Qt::TabFocusReason);
        const qreal listTop = AppDriver::sceneRect(list()).top();
        const auto marked = [&] { return list()->property("currentItem").value<QQuickItem *>(); };
        m_app->press(Qt::Key_Up);
        for (int step = 0; step < lines.size() && AppDriver::sceneRect(marked()).top() > listTop + 40; ++step) {
            m_app->press(Qt::Key_Up);
            m_app->waitUntilDrawn();
        }
        QQuickItem *nearTop = marked();
        QVERIFY(AppDriver::sceneRect(nearTop).top() <= listTop + 40);
        m_app->press(Qt::Key_Menu);
        QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
        QVERIFY(menuLeavesInSight(nearTop));
        m_app->screenshot(QStringLiteral("chat-keyboard-menu-near-top"));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupOpen(QStringLiteral("messageMenu")), 10000);

        const auto pointerMenu = [&](QQuickItem *row) {
            const QPoint at = AppDriver::messageMenuPoint(row);
            QTest::mouseClick(m_app->window(), Qt::RightButton, {}, at);
            return at;
        };
        QPoint at = pointerMenu(nearTop);
        QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
        QTRY_COMPARE(shownMenuArea().topLeft(), QPointF(at));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupOpen(QStringLiteral("messageMenu")), 10000);

        list()->forceActiveFocus(Qt::TabFocusReason);
        m_app->press(Qt::Key_End, Qt::ControlModifier);
        m_app->press(Qt::Key_Up);
        QTRY_VERIFY(rowShows(lines.last(), QStringLiteral("keyboardCurrentMark")));
        m_app->waitUntilDrawn();
        m_app->press(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
        QVERIFY(menuLeavesInSight(shownRow(lines.last())));
        m_app->screenshot(QStringLiteral("chat-keyboard-menu-near-bottom"));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupOpen(QStringLiteral("messageMenu")), 10000);

        at = pointerMenu(shownRow(lines.last()));
        QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
        QTRY_COMPARE(shownMenuArea().bottomLeft(), QPointF(at));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupOpen(QStringLiteral("messageMenu")), 10000);
    }

    // Tab from the composer stays in the conversation, on through its title
    // bar and its messages back to the composer; Shift+Tab from the
    // composer reaches the messages.
    void tabStaysInTheConversation()
    {
        const QString roomId = sharedRoom(QStringLiteral("Tabs"));
        await(sender(roomId).sendText(QStringLiteral("Something to walk")));
        open(roomId);
        QQuickItem *screen = m_app->waitFor(QStringLiteral("chatScreen"));
        QQuickItem *field = m_app->waitFor(QStringLiteral("composerField"));
        m_app->activate();
        field->forceActiveFocus(Qt::TabFocusReason);
        // The list hands the focus on to its current row, if any.
        const auto inList = [&] { return list()->hasActiveFocus(); };
        QStringList visited;
        for (int step = 0; step < 20 && (visited.isEmpty() || m_app->focused() != field); ++step) {
            m_app->press(Qt::Key_Tab);
            QQuickItem *focused = m_app->focused();
            QVERIFY2(focused && screen->isAncestorOf(focused), qPrintable(visited.join(u' ') + QStringLiteral(" then left")));
            visited << (inList() ? QStringLiteral("messageList") : focused->objectName());
        }
        QVERIFY2(visited.contains(QStringLiteral("backButton")) && visited.contains(QStringLiteral("messageList")),
                 qPrintable(visited.join(u' ')));
        QCOMPARE(m_app->focused(), field);
        for (int step = 0; step < 5 && !inList(); ++step)
            m_app->press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(inList());
    }

    // Return on a focused button of the title bar or the composer works as
    // a click does.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("popup");
        QTest::newRow("jump to date") << "jumpToDateButton" << "jumpToDateDialog";
        QTest::newRow("room info") << "roomInfoButton" << "roomInfoSheet";
        QTest::newRow("attach") << "attachButton" << "attachMenu";
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(QString, popup);
        const QString roomId = sharedRoom(QStringLiteral("Buttons"));
        open(roomId);
        QQuickItem *target = m_app->waitFor(button);
        QVERIFY(target);
        m_app->activate();
        target->forceActiveFocus(Qt::TabFocusReason);
        m_app->press(Qt::Key_Return);
        QVERIFY(m_app->waitForPopup(popup));
        QMetaObject::invokeMethod(m_app->popup(popup, true), "close");
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupOpen(popup), 10000);
    }

    // A tap on another user's picture or name opens their profile.
    void tappingASenderOpensTheirProfile()
    {
        const QString roomId = sharedRoom(QStringLiteral("Faces"));
        const QString eventId = await(sender(roomId).sendText(QStringLiteral("Who am I?")));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(rowShows(eventId, QStringLiteral("senderName")), 30000);
        for (const QString &part : {QStringLiteral("senderName"), QStringLiteral("senderAvatar")}) {
            m_app->clickItem(rowItem(eventId, part), part);
            QVERIFY2(m_app->waitForPopup(QStringLiteral("userProfileSheet")), qPrintable(part));
            QObject *sheet = m_app->popup(QStringLiteral("userProfileSheet"), true);
            QCOMPARE(sheet->property("userId").toString(), m_writer->userId());
            QMetaObject::invokeMethod(sheet, "close");
            QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupOpen(QStringLiteral("userProfileSheet")), 10000);
        }
    }

    void jumpToDateBringsTheDaysFirstMessageIntoView()
    {
        const QString roomId = sharedRoom(QStringLiteral("Jump"));
        for (int i = 0; i < 70; ++i)
            await(sender(roomId).sendText(QStringLiteral("Line %1").arg(i)));
        open(roomId);
        QString highlighted;
        QObject context;
        connect(chatRoom(), &ChatRoom::highlightedEventIdChanged, &context, [&] {
            if (highlighted.isEmpty())
                highlighted = chatRoom()->highlightedEventId();
        });
        m_app->waitUntilDrawn();
        QStringList shownBefore;
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QString eventId = model()->index(row, 0).data(model()->roleNames().key("eventId")).toString();
            if (shownRow(eventId))
                shownBefore << eventId;
        }
        QVERIFY(!shownBefore.isEmpty());
        m_app->click(QStringLiteral("jumpToDateButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("jumpToDateDialog")));
        m_app->screenshot(QStringLiteral("chat-jump-to-date"));
        // By keyboard: a day back and forth again, then Return picks today.
        m_app->press(Qt::Key_Left);
        m_app->press(Qt::Key_Right);
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!highlighted.isEmpty(), 60000);
        QVERIFY2(!shownBefore.contains(highlighted), "the day's first message was in view already");
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(highlighted), 30000);
    }
};

QTEST_MAIN(ChatScreenHomeserverTest)
#include "tst_chat_screen_homeserver.moc"
