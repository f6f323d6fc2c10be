// The message menu and media content in the real window, signed in to the
// test homeserver, while another user watches the room: reactions, copy,
// bookmark, delete, saving an encrypted picture, animated stickers.

#include "features/bookmarks/presentation/providers/bookmarks_providers.h"
#include "features/chat/chat_window_support.h"
#include "features/chat/lottie_fixture.h"
#include "features/chat/presentation/media/lottie_view.h"
#include "database/database_provider.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/message_media_providers.h"
#include "features/emoji/data/emoji_sync_service.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/media/media_repository.h"
#include "matrix/sending/message_content.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QtQml>
#include <QtTest>

// Links the statically built QML plugin into the test program; without it the engine could not
// find the types of the app's module.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// A dark cyan picture with yellow lines one pixel high at y = 0, 8, up to 56, eight in all. The
// encoded bytes are returned, not the image, because the save test compares files byte for byte.
QByteArray stripedPng()
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(250, 200, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each test sets up a shared room, sends into it from a client outside the window, opens it and
// drives the menu with mouse or keys. Results are then checked in the window, in the download
// directory or through what the writer receives. One sign-in made in initTestCase serves the whole
// run, so state such as the recent reactions carries over from test to test: the reaction test
// that expects a single recent key has to run before others that react.
class MessageMenuHomeserverTest : public ChatWindowTest
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_downloads;

    // A point on the row's bubble.
    QPoint pointOn(const QString &eventId)
    {
        // Gives a null point when the row does not settle within 30 seconds, and the callers check
        // for that before they click.
        QQuickItem *row = m_app->waitForSettled([&] { return shownRow(eventId); }, 30000);
        return row ? AppDriver::messageMenuPoint(row) : QPoint();
    }

    // QVERIFY returns from this helper only, so the calling test goes on after a failure here. A
    // caller that must stop has to ask QTest::currentTestFailed(), as openReactionPicker does.
    void openPopupMenu(const QString &eventId)
    {
        const QPoint at = pointOn(eventId);
        QVERIFY(!at.isNull());
        m_app->activate();
        QTest::mouseClick(m_app->window(), Qt::RightButton, {}, at);
        QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
    }

    // The reaction picker of the message, from its popup menu.
    bool openReactionPicker(const QString &eventId)
    {
        openPopupMenu(eventId);
        if (QTest::currentTestFailed())
            return false;
        // Entries of the menu are named "messageMenu_" and the entry, such as "messageMenu_react",
        // and the tests find them by that name.
        m_app->click(QStringLiteral("messageMenu_react"));
        return m_app->waitForPopup(QStringLiteral("reactionPicker"));
    }

    // A long press: held until the sheet opens, then let go.
    void openSheetMenu(const QString &eventId)
    {
        // The point is taken once and used for both press and release, so the pointer stays still
        // for the whole press.
        const QPoint at = pointOn(eventId);
        QVERIFY(!at.isNull());
        m_app->activate();
        QTest::mousePress(m_app->window(), Qt::LeftButton, {}, at);
        // The outcome is only stored here and checked after the release: a QVERIFY at this point
        // would return on failure with the button still held down, which would disturb the tests
        // that follow.
        const bool opened = m_app->waitForPopup(QStringLiteral("messageMenuSheet"), 20000);
        QTest::mouseRelease(m_app->window(), Qt::LeftButton, {}, at);
        QVERIFY(opened);
    }

    // A match needs the type, the target message and the key together. The whole event is returned
    // because its own id is what a later withdrawal redacts.
    std::optional<matrix::RoomEvent> writerSeesReaction(const QString &roomId, const QString &target, const QString &key)
    {
        return writerSees(roomId, [&](const matrix::RoomEvent &event) {
            const QJsonObject relation = event.content.value(QStringLiteral("m.relates_to")).toObject();
            return event.type == QLatin1String("m.reaction") && relation.value(QStringLiteral("event_id")).toString() == target
                && relation.value(QStringLiteral("key")).toString() == key;
        });
    }

    // Takes the id of the event that was redacted, not that of the redaction: the reaction's id
    // for a withdrawal, the message's id for a deletion.
    bool writerSeesRedactionOf(const QString &roomId, const QString &eventId)
    {
        return writerSees(roomId, [&](const matrix::RoomEvent &event) {
                   return event.type == QLatin1String("m.room.redaction") && event.redactedEventId() == eventId;
               }).has_value();
    }

    // Clicks the row's chip of `key` once the window knows it as the own
    // reaction `reactionEventId`, which the click withdraws.
    void withdrawOwnReaction(const QString &eventId, const QString &key, const QString &reactionEventId)
    {
        // The lambda is called in place because the macro evaluates its expression again on each
        // try, and so the row is looked up afresh and may be missing at first. Comparing the id,
        // and not just asking for the key, tells a new reaction from an earlier one with the same
        // emoji.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QQuickItem *row = shownRow(eventId);
                const auto *data = row ? row->property("model").value<QObject *>() : nullptr;
                return data && data->property("myReactionEventIds").toMap().value(key).toString() == reactionEventId;
            }(),
            30000);
        // Looked up only after the wait above, so that the click meets the chip in its settled
        // place.
        QQuickItem *chip = m_app->waitForSettled([&] { return rowItem(eventId, QStringLiteral("reactionChip")); }, 30000);
        m_app->clickItem(chip, QStringLiteral("reactionChip"));
    }

    // Returns a copy of the state at the time of the call, so a condition that is retried must
    // call this again to see a change.
    ComposerState composerState(const QString &roomId) { return *m_app->container().read(composerStateProvider, roomId); }

    // Gives an empty string while no snack bar is found, which lets a retried comparison simply go
    // on waiting.
    QString snackText()
    {
        QObject *snack = m_app->popup(QStringLiteral("chatSnackBar"), true);
        return snack ? snack->property("message").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the sign-in, which needs the server.
        SKIP_WITHOUT_HOMESERVER();
        // Kept in a member because saved files are written there long after this function has
        // returned.
        m_downloads = std::make_unique<QTemporaryDir>();
        const QString downloads = m_downloads->path();
        // Replaces the download directory with the temporary one, so that saving leaves the user's
        // own folder alone. The path is captured by value in both lambdas, since the provider may
        // be read after the local string is gone.
        signIn(QStringLiteral("menu"), [downloads](ProviderContainer &container) {
            container.overrideWith(downloadsDirectoryProvider, [downloads](Ref &) { return std::make_shared<QString>(downloads); });
        });
        // The writer sends into an encrypted room too.
        const auto crypto = matrix::test::await(matrix::e2ee::ClientCrypto::enable(*m_writer));
        matrix::test::await(crypto->maintain());
    }

    void cleanupTestCase()
    {
        signOut();
        // The writer's pickle key is filed under the name of its database, and it is removed once
        // the sign-out is done.
        matrix::test::await(matrix::e2ee::PickleKeyStore::remove(QStringLiteral("writer.sqlite")));
    }

    // From the popup's picker, then from the sheet's quick row; each
    // reaction reaches the other user, and so does its withdrawal.
    void reactsAndWithdraws()
    {
        const QString roomId = sharedRoom(QStringLiteral("Reactions"));
        const QString target = await(sender(roomId).sendText(QStringLiteral("React to me")));
        open(roomId);

        QVERIFY(openReactionPicker(target));
        m_app->screenshot(QStringLiteral("message-reaction-picker"));
        // The entries are numbered from 0, so this is the second emoji of the picker. The
        // comparison below pins which emoji that is, so a change in the picker's order shows up
        // here and not as a reaction that never arrives.
        QQuickItem *thumbsDown = m_app->waitFor(QStringLiteral("pickerEmoji_1"));
        QVERIFY(thumbsDown);
        const QString picked = thumbsDown->property("modelData").toString();
        QCOMPARE(picked, QStringLiteral("👎"));
        m_app->click(QStringLiteral("pickerEmoji_1"));
        // The picker has to be gone before the chip behind it is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("reactionPicker")), 10000);
        const std::optional<matrix::RoomEvent> reaction = writerSeesReaction(roomId, target, picked);
        QVERIFY(reaction);
        withdrawOwnReaction(target, picked, reaction->eventId);
        // The redaction must name the reaction's event; the message itself stays and is used again
        // below.
        QVERIFY(writerSeesRedactionOf(roomId, reaction->eventId));

        openSheetMenu(target);
        m_app->screenshot(QStringLiteral("message-menu-sheet"));
        // The quick row holds the one key used so far.
        QQuickItem *quick = m_app->waitFor(QStringLiteral("quickReaction_0"));
        QVERIFY(quick);
        // Withdrawing the reaction has not taken its key from the recent ones.
        QCOMPARE(quick->property("modelData").toString(), picked);
        // Holds only while no other reaction has been recorded in this run, so a test that reacts
        // must not be put before this one.
        QVERIFY(!m_app->item(QStringLiteral("quickReaction_1")));
        m_app->click(QStringLiteral("quickReaction_0"));
        // Until the sheet has gone, its shade takes the clicks.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("messageMenuSheet")), 10000);
        const std::optional<matrix::RoomEvent> quickReaction = writerSeesReaction(roomId, target, picked);
        QVERIFY(quickReaction);
        // The second reaction is an event of its own with a new id, so the chip must first be tied
        // to that id and not to the withdrawn one.
        withdrawOwnReaction(target, picked, quickReaction->eventId);
        QVERIFY(writerSeesRedactionOf(roomId, quickReaction->eventId));
    }

    // The picker's emoji are reached with Tab and chosen with Return.
    void reactsFromTheKeyboard()
    {
        const QString roomId = sharedRoom(QStringLiteral("Reactions"));
        const QString target = await(sender(roomId).sendText(QStringLiteral("React to me by keys")));
        open(roomId);
        QVERIFY(openReactionPicker(target));
        // Presses Tab at most four times and stops as soon as an emoji has the focus, so the
        // number of controls before the grid may vary a little. If four are not enough, the
        // comparison below fails with the name of the item that has the focus.
        for (int step = 0; step < 4 && !m_app->focusedName().startsWith(QLatin1String("pickerEmoji_")); ++step)
            m_app->press(Qt::Key_Tab);
        QCOMPARE(m_app->focusedName(), QStringLiteral("pickerEmoji_0"));
        m_app->press(Qt::Key_Tab);
        // Read before Return is pressed, because the choice closes the picker and its items may go
        // with it.
        const QString picked = m_app->item(QStringLiteral("pickerEmoji_1"))->property("modelData").toString();
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("reactionPicker")), 10000);
        QVERIFY(writerSeesReaction(roomId, target, picked));
    }

    // Copy puts the body on the clipboard; Bookmark saves the message.
    void copiesAndBookmarks()
    {
        const QString roomId = sharedRoom(QStringLiteral("Copy and keep"));
        const QString body = QStringLiteral("The door code is 4711");
        // Sent by the writer, so for the window's user this is someone else's message; that is why
        // edit and delete must be missing from its menu below.
        const QString target = await(sender(roomId).sendText(body));
        open(roomId);

        openPopupMenu(target);
        m_app->screenshot(QStringLiteral("message-menu-popup"));
        QVERIFY(!m_app->item(QStringLiteral("messageMenu_edit")));
        QVERIFY(!m_app->item(QStringLiteral("messageMenu_delete")));
        m_app->click(QStringLiteral("messageMenu_copy"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), body, 10000);

        // Reply hands the message to the composer.
        openPopupMenu(target);
        m_app->click(QStringLiteral("messageMenu_reply"));
        QTRY_VERIFY_WITH_TIMEOUT(composerState(roomId).mode == ComposerMode::Reply, 10000);
        QCOMPARE(composerState(roomId).target->eventId, target);
        // Leaves reply mode again, so that the rest of the test does not run with a pending reply.
        m_app->container().read(messageComposerProvider)->cancelMode(roomId);

        openPopupMenu(target);
        m_app->click(QStringLiteral("messageMenu_bookmark"));
        auto bookmarks = m_app->container().read(bookmarksProvider);
        // Searches the bookmark model for the message's id. The role number is looked up by its
        // name, so the test does not depend on how the model numbers its roles. It serves both
        // waits below, once for the entry to appear and once for it to go.
        const auto listed = [&] {
            for (int row = 0; row < bookmarks->rowCount(); ++row) {
                if (bookmarks->index(row, 0).data(bookmarks->roleNames().key("eventId")).toString() == target)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);

        // Now offered as removal, which takes it out again.
        openPopupMenu(target);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("messageMenu_bookmark")), 10000);
        // The same entry as before, under the same name: on a message already bookmarked it
        // removes the bookmark, so the two clicks cancel out.
        m_app->click(QStringLiteral("messageMenu_bookmark"));
        QTRY_VERIFY_WITH_TIMEOUT(!listed(), 20000);
    }

    // An own message goes after the confirmation; Cancel keeps it.
    void deletesAfterConfirmation()
    {
        const QString roomId = sharedRoom(QStringLiteral("Regrets"));
        // Sent from the reader's other client, that is by the same user as the window's, so the
        // message counts as own there and its menu has edit and delete.
        const QString own = await(m_readerElsewhere->room(roomId)->sender().sendText(QStringLiteral("I take it back")));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(own), 30000);

        // Edit starts from the message's text.
        openPopupMenu(own);
        m_app->click(QStringLiteral("messageMenu_edit"));
        QTRY_VERIFY_WITH_TIMEOUT(composerState(roomId).mode == ComposerMode::Edit, 10000);
        // The composer is filled with the text of the message and holds the message as its target;
        // both are checked, since an edit needs to know what it replaces.
        QCOMPARE(composerState(roomId).text, QStringLiteral("I take it back"));
        QCOMPARE(composerState(roomId).target->eventId, own);
        // Nothing is sent: cancelling the mode keeps the original message for the deletion below.
        m_app->container().read(messageComposerProvider)->cancelMode(roomId);

        openPopupMenu(own);
        m_app->click(QStringLiteral("messageMenu_delete"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("deleteMessageDialog")));
        m_app->click(QStringLiteral("dialogCancel"));
        // Waits for the dialog to close, since the next step clicks on the message again.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("deleteMessageDialog")), 10000);

        openPopupMenu(own);
        m_app->click(QStringLiteral("messageMenu_delete"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("deleteMessageDialog")));
        m_app->click(QStringLiteral("dialogConfirm"));
        // Checked from both sides: the writer must receive the redaction, and then the window's
        // own row must change to its redacted text.
        QVERIFY(writerSeesRedactionOf(roomId, own));
        QTRY_VERIFY_WITH_TIMEOUT(rowItem(own, QStringLiteral("redactedText")), 30000);
    }

    // An encrypted picture shows decrypted, and Save writes the plaintext;
    // a second save of the same name keeps the first file.
    void savesAnEncryptedPictureDecrypted()
    {
        // The second argument asks for an encrypted room.
        const QString roomId = sharedRoom(QStringLiteral("Sealed pictures"), true);
        // Waits until the window's client has the room and knows it as encrypted. The client and
        // the room can both still be null at first, so each is tested before it is used.
        QVERIFY(QTest::qWaitFor([&] {
            auto client = m_app->container().read(activeMatrixClientProvider);
            return client && client->room(roomId) && client->room(roomId)->isEncrypted();
        }, 60000));
        open(roomId);
        const QByteArray original = stripedPng();
        matrix::FileToSend image{.data = original, .fileName = QStringLiteral("stripes.png"), .mimeType = QStringLiteral("image/png"),
                                 .isImage = true, .width = 96, .height = 64};
        // Sent by the writer, whose encryption was enabled in initTestCase; without that it could
        // not send into this room.
        const QString picture = await(sender(roomId).sendFile(image));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QQuickItem *shown = rowItem(picture, QStringLiteral("messagePicture"));
                return shown && shown->property("status").toInt() == int(MediaStatus::Ready);
            }(),
            60000);
        // 96 x 64 fills the wide box's width.
        QCOMPARE(rowItem(picture, QStringLiteral("messagePicture"))->width(), 350.0);

        // The order of the names matters: the first pass writes stripes.png, and the second finds
        // that name taken and must get "stripes (1).png".
        for (const QString &name : {QStringLiteral("stripes.png"), QStringLiteral("stripes (1).png")}) {
            openPopupMenu(picture);
            // A picture has no text to copy, so its menu offers save instead.
            QVERIFY(!m_app->item(QStringLiteral("messageMenu_copy")));
            m_app->click(QStringLiteral("messageMenu_save"));
            const QString path = QDir(m_downloads->path()).filePath(name);
            // The notice holds the full path, which differs between the passes, so a notice left
            // from the first save cannot satisfy the second wait.
            QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Saved to ") + path, 60000);
            QFile saved(path);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            // Equal byte for byte to what was sent, so the file is neither the encrypted upload
            // nor a picture encoded anew.
            QCOMPARE(saved.readAll(), original);
        }
    }

    // Animated stickers are drawn from the homeserver; a damaged one, a
    // picture that is no picture and a file chip show what they should.
    void showsStickersFilesAndBadMedia()
    {
        const QString roomId = sharedRoom(QStringLiteral("Stickers"));
        // Opened before anything is sent, so the rows come in while the room is on show.
        open(roomId);
        // A sticker takes two steps: the data is uploaded first, and the event then carries the
        // URL that the upload gave back. The content is not examined here, which is how the
        // damaged one gets through.
        const auto sendSticker = [&](const QByteArray &data, const QString &body) {
            const QString url = await(m_writer->media().upload(data, body, QStringLiteral("application/x-tgsticker")));
            matrix::content::MediaInfo info{.mimetype = QStringLiteral("application/x-tgsticker"), .width = 512, .height = 512};
            return await(sender(roomId).sendSticker(body, url, info));
        };
        const QString animated = sendSticker(gzip(slidingSquareLottie()), QStringLiteral("square"));
        const QByteArray cut = gzip(slidingSquareLottie());
        // Half of the gzip data: it starts like a proper sticker but ends too early, so the
        // failure comes only when it is unpacked.
        const QString damaged = sendSticker(cut.left(cut.size() / 2), QStringLiteral("cut"));
        // 2048 times the letter x under a PNG name and type, with a claimed size of 30000 x 30000.
        // Nothing in it can be decoded, so the row must fall back to its placeholder whatever the
        // event claims.
        matrix::FileToSend notAPicture{.data = QByteArray(2048, 'x'), .fileName = QStringLiteral("broken.png"),
                                       .mimeType = QStringLiteral("image/png"), .isImage = true, .width = 30000, .height = 30000};
        const QString broken = await(sender(roomId).sendFile(notAPicture));
        // 1536 bytes are 1.5 x 1024, which gives the "1.5 KB" expected below.
        matrix::FileToSend report{.data = QByteArray(1536, 'r'), .fileName = QStringLiteral("report.pdf"), .mimeType = QStringLiteral("application/pdf")};
        const QString document = await(sender(roomId).sendFile(report));

        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The cast gives null while the row or its view is missing, so the condition just
                // stays false. Asking for several colours in the current frame rules out a view
                // that reports Ready but has drawn nothing or a plain area.
                auto *view = qobject_cast<LottieView *>(rowItem(animated, QStringLiteral("stickerLottie")));
                return view && view->status() == MediaStatus::Ready && hasSeveralColours(view->currentImage());
            }(),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(rowItem(damaged, QStringLiteral("stickerPlaceholder")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rowItem(broken, QStringLiteral("imagePlaceholder")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rowItem(document, QStringLiteral("fileChip")), 30000);
        QCOMPARE(rowItem(document, QStringLiteral("fileSize"))->property("text").toString(), QStringLiteral("1.5 KB"));
        // The data is only a run of the letter r, so this icon can come only from the declared
        // type or the file name, not from the content.
        QCOMPARE(rowItem(document, QStringLiteral("fileIcon"))->property("name").toString(), QStringLiteral("picture_as_pdf"));
        m_app->screenshot(QStringLiteral("message-media-rows"));
    }

    // Recent custom emoji keys in the quick row: one drawn from its local
    // picture, one from the user's own pack, which alone knows it.
    void showsRecentCustomEmoji()
    {
        // First picture: it goes to the homeserver as part of the user's own pack and is never
        // written to the window's database by this test.
        QImage packed(32, 32, QImage::Format_ARGB32);
        packed.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && packed.save(&buffer, "PNG"));
        const QString packedMxc = await(m_readerElsewhere->media().upload(png, "packed.png", "image/png"));
        // The pack is stored as account data that maps the shortcode "packed" to the uploaded URL.
        // It is set from the reader's other client, so the window has to learn of it from the
        // server.
        await(m_readerElsewhere->setAccountData(userEmotesEventType, QJsonObject{{"images", QJsonObject{{"packed", QJsonObject{{"url", packedMxc}}}}}}));

        // Second picture: a local file with an entry in the window's own database, and no upload.
        QImage party(32, 32, QImage::Format_ARGB32);
        party.fill(Qt::magenta);
        const QString path = m_dir->filePath(QStringLiteral("party.png"));
        QVERIFY(party.save(path));
        auto database = m_app->container().read(ostrelDatabaseProvider);
        // The pack comes first because the emoji's row needs its id.
        const qint64 pack = await(database->emojiDao().insertPack({.name = QStringLiteral("Mine"), .source = QStringLiteral("local")}));
        await(database->emojiDao().insertEmoji({.packId = pack, .shortcode = QStringLiteral("party"), .localPath = path,
                                                .mimeType = QStringLiteral("image/png"), .usage = QStringLiteral("both")}));
        // Keys are recorded with their colons, as a custom emoji is written. The order counts:
        // ":party:" is recorded first and ":packed:" last, so the quick row must show packed at 0
        // and party at 1, ahead of keys used by earlier tests.
        await(RecentReactions::record(database->settingsDao(), QStringLiteral(":party:")));
        await(RecentReactions::record(database->settingsDao(), QStringLiteral(":packed:")));

        const QString roomId = sharedRoom(QStringLiteral("Custom"));
        const QString target = await(sender(roomId).sendText(QStringLiteral("Party time")));
        open(roomId);
        // Opened only after both keys are recorded, so the sheet finds them when it builds its
        // quick row.
        openSheetMenu(target);
        // The newest first.
        for (const auto &[entry, source] : {std::pair{"quickReaction_0", packedMxc.section(u'/', -1)}, std::pair{"quickReaction_1", QStringLiteral("file://")}}) {
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    QQuickItem *picture = visibleItem(m_app->item(QLatin1String(entry)), QStringLiteral("customReactionPicture"));
                    return picture && picture->property("status").toInt() == 1 // Image.Ready
                        && picture->property("source").toString().contains(source);
                }(),
                20000);
        }
        m_app->screenshot(QStringLiteral("recent-custom-reactions"));
        // Closes the sheet without choosing, so no reaction is sent.
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("messageMenuSheet")), 10000);
    }
};

// Runs with a full GUI application, which the window, the clipboard and the pictures need.
QTEST_MAIN(MessageMenuHomeserverTest)
#include "tst_message_menu_homeserver.moc"
