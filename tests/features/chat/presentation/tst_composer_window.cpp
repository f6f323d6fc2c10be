// The composer and the forward picker in the real window, signed in to the
// test homeserver, with another user in the rooms who receives what is sent.

#include "core/utils/private_files.h"
#include "features/chat/chat_window_support.h"
#include "features/chat/presentation/providers/message_forwarder.h"
#include "features/media/presentation/providers/media_providers.h"
#include "features/rooms/domain/conversation_key.h"
#include "support/png.h"
#include "support/private_pulse_audio.h"

#include <QClipboard>
#include <QImage>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

QImage picture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    return image;
}

} // namespace

class ComposerWindowTest : public ChatWindowTest
{
    Q_OBJECT

    PrivatePulseAudio m_pulse;

    QQuickItem *screen() { return m_app->item(QStringLiteral("chatScreen")); }
    QString fieldText()
    {
        QQuickItem *field = m_app->waitFor(QStringLiteral("composerField"));
        return field ? field->property("text").toString() : QStringLiteral("(no field)");
    }

    // Calls one of the chat screen's message actions, as the message menu does.
    void act(const char *action, const QString &eventId)
    {
        QVERIFY(QMetaObject::invokeMethod(screen(), action, Q_ARG(QVariant, eventId)));
    }

    // Waits until the room's timeline in the program holds `eventId`.
    void waitForLoaded(const QString &eventId)
    {
        QTRY_VERIFY_WITH_TIMEOUT(chatRoom()->messages() && [&] {
            QAbstractItemModel *model = chatRoom()->messages();
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row, 0).data(model->roleNames().key("eventId")).toString() == eventId)
                    return true;
            }
            return false;
        }(), 30000);
    }

    // The newest event the writer received in the room from the reader,
    // once `match` holds for it.
    std::optional<matrix::RoomEvent> received(const QString &roomId, const std::function<bool(const matrix::RoomEvent &)> &match,
                                              int timeoutMs = 60000)
    {
        return writerSees(roomId, [&](const matrix::RoomEvent &event) { return event.sender == m_reader.userId() && match(event); }, timeoutMs);
    }

    void typeMore(const QString &text) { m_app->typeMore(QStringLiteral("composerField"), text); }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_pulse.start());
        signIn(QStringLiteral("composer"));
    }

    void cleanupTestCase() { signOut(); }

    // Enter and Ctrl+Enter send, Shift+Enter starts a line; a reply and an edit started from
    // a message; Escape leaves them; what was typed before an edit comes back.
    void writesRepliesAndEdits()
    {
        const QString roomId = sharedRoom(QStringLiteral("Composer talk"));
        const QString question = await(sender(roomId).sendText(QStringLiteral("Tea or coffee?")));
        open(roomId);
        waitForLoaded(question);
        m_app->screenshot(QStringLiteral("composer-plain"));

        // An empty field sends nothing and gains no line.
        QQuickItem *field = m_app->waitFor(QStringLiteral("composerField"));
        QVERIFY(field);
        field->forceActiveFocus();
        m_app->press(Qt::Key_Return);
        QCOMPARE(fieldText(), QString());

        m_app->type(QStringLiteral("composerField"), QStringLiteral("Tea"));
        m_app->press(Qt::Key_Return, Qt::ShiftModifier);
        typeMore(QStringLiteral("with milk"));
        QCOMPARE(fieldText(), QStringLiteral("Tea\nwith milk"));
        m_app->press(Qt::Key_Return);
        const auto sent = received(roomId, [](const matrix::RoomEvent &event) {
            return event.content.value(QStringLiteral("body")).toString() == QStringLiteral("Tea\nwith milk");
        });
        QVERIFY(sent);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QString(), 10000);

        act("startReply", question);
        QVERIFY(m_app->waitFor(QStringLiteral("composerPreviewBar")));
        QVERIFY(m_app->item(QStringLiteral("composerPreviewTitle"))->property("text").toString().startsWith(QStringLiteral("Replying to ")));
        m_app->screenshot(QStringLiteral("composer-reply"));
        typeMore(QStringLiteral("Both"));
        m_app->press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(received(roomId, [&](const matrix::RoomEvent &event) {
            return event.content.value(QStringLiteral("m.relates_to")).toObject().value(QStringLiteral("m.in_reply_to")).toObject()
                       .value(QStringLiteral("event_id")).toString() == question;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("composerPreviewBar")), 10000);

        // Escape leaves a reply and empties the field.
        act("startReply", question);
        QVERIFY(m_app->waitFor(QStringLiteral("composerPreviewBar")));
        typeMore(QStringLiteral("never mind"));
        // A held Enter sends on its first press only; its repeats are lines.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(m_app->window(), &repeat);
        QCOMPARE(fieldText(), QStringLiteral("never mind\n"));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("composerPreviewBar")), 10000);
        QCOMPARE(fieldText(), QString());

        // An edit takes the message's text into the field, whatever was typed.
        waitForLoaded(sent->eventId);
        m_app->type(QStringLiteral("composerField"), QStringLiteral("half a thought"));
        act("startEdit", sent->eventId);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QStringLiteral("Tea\nwith milk"), 10000);
        QCOMPARE(m_app->item(QStringLiteral("composerPreviewTitle"))->property("text").toString(), QStringLiteral("Editing message"));
        QCOMPARE(m_app->item(QStringLiteral("sendButton"))->property("toolTip").toString(), QStringLiteral("Save edit"));
        m_app->screenshot(QStringLiteral("composer-edit"));
        m_app->press(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QStringLiteral("half a thought"), 10000);

        act("startEdit", sent->eventId);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QStringLiteral("Tea\nwith milk"), 10000);
        typeMore(QStringLiteral(" and honey"));
        m_app->press(Qt::Key_Return);
        const auto edit = received(roomId, [](const matrix::RoomEvent &event) {
            return event.content.value(QStringLiteral("m.relates_to")).toObject().value(QStringLiteral("rel_type")).toString()
                == QStringLiteral("m.replace");
        });
        QVERIFY(edit);
        QCOMPARE(edit->content.value(QStringLiteral("m.new_content")).toObject().value(QStringLiteral("body")).toString(),
                 QStringLiteral("Tea\nwith milk and honey"));
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QStringLiteral("half a thought"), 10000);
    }

    // A pasted clipboard image and a picked file reach the other user.
    void pastedImagesAndAttachedFilesAreSent()
    {
        const QString roomId = sharedRoom(QStringLiteral("Composer media"));
        open(roomId);
        // The display's clipboard is shared with the windows of other tests,
        // which may take it between setting and pasting: then again.
        std::optional<matrix::RoomEvent> image;
        for (int attempt = 0; attempt < 5 && !image; ++attempt) {
            m_app->type(QStringLiteral("composerField"), QString());
            QGuiApplication::clipboard()->setImage(picture());
            m_app->press(Qt::Key_V, Qt::ControlModifier);
            image = received(roomId, [](const matrix::RoomEvent &event) {
                return event.content.value(QStringLiteral("msgtype")).toString() == QStringLiteral("m.image");
            }, 20000);
        }
        QVERIFY(image);
        QVERIFY(QRegularExpression(QStringLiteral("^paste_\\d+\\.png$")).match(image->content.value(QStringLiteral("body")).toString()).hasMatch());
        // Written to this run's private folder, and gone once sent.
        QTRY_VERIFY(!QFile::exists(QDir(privateTemporaryFolder()).filePath(image->content.value(QStringLiteral("body")).toString())));

        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("minutes.txt"));
        QFile minutes(path);
        QVERIFY(minutes.open(QIODevice::WriteOnly));
        minutes.write("1. tea\n2. biscuits\n");
        minutes.close();
        // The attach menu offers both kinds in a Matrix room; the file
        // dialog hands its choice to the same entry as this.
        m_app->click(QStringLiteral("attachButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("attachMenu")));
        QVERIFY(m_app->item(QStringLiteral("attachPhoto")) && m_app->item(QStringLiteral("attachFile")));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("attachMenu")), 10000);
        QObject *composer = m_app->item(QStringLiteral("messageComposer"))->property("roomComposer").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(composer, "attachFile", Q_ARG(QUrl, QUrl::fromLocalFile(path))));
        QVERIFY(m_app->waitFor(QStringLiteral("uploadProgressBar")));
        m_app->screenshot(QStringLiteral("composer-upload"));
        QVERIFY(received(roomId, [](const matrix::RoomEvent &event) {
            return event.content.value(QStringLiteral("msgtype")).toString() == QStringLiteral("m.file")
                && event.content.value(QStringLiteral("body")).toString() == QStringLiteral("minutes.txt");
        }));

        // A file that cannot be read fails in the strip, which offers
        // "Retry" and a close button that puts it away.
        QVERIFY(QMetaObject::invokeMethod(composer, "attachFile", Q_ARG(QUrl, QUrl::fromLocalFile(files.filePath(QStringLiteral("gone.txt"))))));
        QVERIFY(m_app->waitFor(QStringLiteral("uploadDismissButton"), 20000));
        QVERIFY(m_app->item(QStringLiteral("uploadRetryButton")));
        QVERIFY(!m_app->item(QStringLiteral("uploadError"))->property("text").toString().isEmpty());
        m_app->screenshot(QStringLiteral("composer-upload-failed"));
        m_app->click(QStringLiteral("uploadDismissButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("uploadProgressBar")), 10000);

        // The pickers open in the user's folders, not where the program started.
        QObject *fileDialog = m_app->window()->findChild<QObject *>(QStringLiteral("attachFileDialog"));
        QVERIFY(fileDialog);
        QCOMPARE(fileDialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
    }

    // The record button gives way to the recording bar, whose cancel
    // brings the field back.
    void recordsAndDiscardsAVoiceMessage()
    {
        const QString roomId = sharedRoom(QStringLiteral("Composer voice"));
        open(roomId);
        m_app->type(QStringLiteral("composerField"), QString());
        m_app->click(QStringLiteral("recordButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("recordingBar"), 30000));
        QVERIFY(!m_app->item(QStringLiteral("composerField")));
        const auto recordingTime = [&] {
            QQuickItem *time = m_app->item(QStringLiteral("recordingTime"));
            return time ? time->property("text").toString() : QStringLiteral("(no time shown)");
        };
        QTRY_VERIFY_WITH_TIMEOUT(recordingTime() != QStringLiteral("00:00") && recordingTime() != QStringLiteral("(no time shown)"), 30000);
        QVERIFY2(QRegularExpression(QStringLiteral("^00:0\\d$")).match(recordingTime()).hasMatch(), qPrintable(recordingTime()));
        m_app->screenshot(QStringLiteral("composer-recording"));
        m_app->click(QStringLiteral("recordingCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("recordingBar")), 30000);
        QVERIFY(m_app->waitFor(QStringLiteral("composerField")));
    }

    // A recording sent the moment it runs holds next to nothing: the bar
    // says so and offers only to dismiss it, and nothing reaches the room.
    void aRecordingTooShortIsRefusedInTheBar()
    {
        const QString roomId = sharedRoom(QStringLiteral("Composer short voice"));
        open(roomId);
        m_app->type(QStringLiteral("composerField"), QString());
        await(m_app->container().read(voiceRecordNotifierProvider)->startRecording(roomId));
        QVERIFY(m_app->waitFor(QStringLiteral("recordingSend"), 30000));
        m_app->click(QStringLiteral("recordingSend"));
        const auto recordingTime = [&] {
            QQuickItem *time = m_app->item(QStringLiteral("recordingTime"));
            return time ? time->property("text").toString() : QStringLiteral("(no text shown)");
        };
        QTRY_COMPARE_WITH_TIMEOUT(recordingTime(), QStringLiteral("The recording is too short to send"), 30000);
        QVERIFY(!m_app->item(QStringLiteral("recordingSend")));
        m_app->screenshot(QStringLiteral("composer-recording-refused"));
        m_app->click(QStringLiteral("recordingCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("recordingBar")), 30000);
        QVERIFY(m_app->waitFor(QStringLiteral("recordButton")));
    }

    // Where a conversation's backend cannot send media (a Session
    // conversation), the attach and record buttons are not shown at all.
    void mediaControlsAreHiddenWhereNothingCanSendThem()
    {
        const QString roomId = sharedRoom(QStringLiteral("Composer controls"));
        open(roomId);
        QVERIFY(m_app->waitFor(QStringLiteral("attachButton")));
        QVERIFY(m_app->item(QStringLiteral("recordButton")));

        const QString session = ConversationKey::of(QStringLiteral("session"), QStringLiteral("sess_05") + QString(64, u'b'),
                                                    QStringLiteral("sess_05") + QString(64, u'a'));
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(session));
        QTRY_VERIFY_WITH_TIMEOUT(chatRoom() && chatRoom()->roomId() == session, 20000);
        QVERIFY(m_app->waitFor(QStringLiteral("composerField")));
        QVERIFY(m_app->waitFor(QStringLiteral("sendButton")));
        QVERIFY(!m_app->item(QStringLiteral("attachButton")));
        QVERIFY(!m_app->item(QStringLiteral("recordButton")));
    }

    // The field grows with its text from one line to five, then scrolls.
    void theFieldGrowsToFiveLines()
    {
        const QString roomId = sharedRoom(QStringLiteral("Composer lines"));
        open(roomId);
        QQuickItem *field = m_app->waitFor(QStringLiteral("composerField"));
        QVERIFY(field);
        const auto heightWith = [&](int lines) {
            QStringList text;
            for (int line = 1; line <= lines; ++line)
                text << QString::number(line);
            field->setProperty("text", text.join(u'\n'));
            m_app->waitUntilDrawn();
            return m_app->item(QStringLiteral("messageComposer"))->height();
        };
        const qreal one = heightWith(1), two = heightWith(2), five = heightWith(5), nine = heightWith(9);
        QVERIFY2(one < two && two < five, qPrintable(QStringLiteral("%1 %2 %3").arg(one).arg(two).arg(five)));
        QCOMPARE(nine, five);
        field->setProperty("text", QString());
    }

    // What was typed in a room is there again when the user comes back to it.
    void theDraftSurvivesSwitchingRooms()
    {
        const QString first = sharedRoom(QStringLiteral("Draft one"));
        const QString second = sharedRoom(QStringLiteral("Draft two"));
        open(first);
        m_app->type(QStringLiteral("composerField"), QStringLiteral("to be continued"));
        open(second);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QString(), 10000);
        open(first);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), QStringLiteral("to be continued"), 10000);
        m_app->type(QStringLiteral("composerField"), QString());
    }

    // The field has the focus as soon as a room opens; Tab there moves on
    // to the next control and leaves the typed text as it was.
    void tabLeavesTheFieldAndTheText()
    {
        open(sharedRoom(QStringLiteral("Composer tab")));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->focusedName(), QStringLiteral("composerField"), 10000);
        m_app->type(QStringLiteral("composerField"), QStringLiteral("half a thought"));
        m_app->press(Qt::Key_Tab);
        QCOMPARE(fieldText(), QStringLiteral("half a thought"));
        QVERIFY(m_app->focusedName() != QLatin1String("composerField"));
        m_app->press(Qt::Key_Backtab);
        QCOMPARE(m_app->focusedName(), QStringLiteral("composerField"));
        QCOMPARE(fieldText(), QStringLiteral("half a thought"));
        m_app->type(QStringLiteral("composerField"), QString());
    }

    // A text, an image and a sticker forwarded through the picker arrive in
    // the other room as the same kind; a room this account lacks fails aloud.
    void forwardsEachKindThroughThePicker()
    {
        const QString source = sharedRoom(QStringLiteral("Forward source"));
        const QString target = sharedRoom(QStringLiteral("Forward target"));
        const QString text = await(sender(source).sendText(QStringLiteral("Pass this on")));
        matrix::FileToSend file{.data = pngOf(picture()), .fileName = QStringLiteral("magenta.png"), .mimeType = QStringLiteral("image/png"),
                                .isImage = true, .width = 64, .height = 48};
        const QString image = await(sender(source).sendFile(file));
        waitUntil([&] { return m_writer->room(source)->timeline().find(image).has_value(); });
        const QString imageUrl = m_writer->room(source)->timeline().find(image)->content.value(QStringLiteral("url")).toString();
        matrix::content::MediaInfo info;
        info.mimetype = QStringLiteral("image/png");
        info.width = 64;
        info.height = 48;
        const QString sticker = await(sender(source).sendSticker(QStringLiteral(":magenta:"), imageUrl, info));
        open(source);
        waitForLoaded(sticker);

        const auto forward = [&](const QString &eventId) {
            act("showForwardPicker", eventId);
            QVERIFY(m_app->waitForPopup(QStringLiteral("forwardRoomPicker")));
            m_app->type(QStringLiteral("forwardPickerSearch"), QStringLiteral("TARGET"));
            m_app->click(QStringLiteral("forwardPickerRow_Forward target"));
            QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("forwardRoomPicker")), 10000);
        };
        const auto sameUrl = [&](const matrix::RoomEvent &event) { return event.content.value(QStringLiteral("url")).toString() == imageUrl; };

        act("showForwardPicker", text);
        QVERIFY(m_app->waitForPopup(QStringLiteral("forwardRoomPicker")));
        QVERIFY(m_app->item(QStringLiteral("forwardPickerRow_Forward source")));
        m_app->screenshot(QStringLiteral("forward-picker"));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("forwardRoomPicker")), 10000);

        forward(text);
        QVERIFY(received(target, [](const matrix::RoomEvent &event) {
            return event.type == QStringLiteral("m.room.message") && event.content.value(QStringLiteral("body")).toString() == QStringLiteral("Pass this on");
        }));
        forward(image);
        QVERIFY(received(target, [&](const matrix::RoomEvent &event) {
            return event.content.value(QStringLiteral("msgtype")).toString() == QStringLiteral("m.image") && sameUrl(event);
        }));
        forward(sticker);
        QVERIFY(received(target, [&](const matrix::RoomEvent &event) { return event.type == QStringLiteral("m.sticker") && sameUrl(event); }));

        auto *forwarder = screen()->findChild<MessageForwarder *>();
        QVERIFY(forwarder);
        QSignalSpy forwarded(forwarder, &MessageForwarder::forwarded);
        QSignalSpy failed(forwarder, &MessageForwarder::failed);
        forwarder->forward(source, text, QStringLiteral("!elsewhere:not.this.server"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Forward failed: Unknown room !elsewhere:not.this.server"));
        QCOMPARE(forwarded.count(), 0);
        forwarder->forward(source, text, target);
        QTRY_COMPARE_WITH_TIMEOUT(forwarded.count(), 1, 30000);
        QCOMPARE(forwarded.first().first().toString(), QStringLiteral("Forwarded to Forward target"));
    }
};

QTEST_MAIN(ComposerWindowTest)
#include "tst_composer_window.moc"
