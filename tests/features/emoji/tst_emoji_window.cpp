// Custom emoji in the real window, signed in to the test homeserver while
// another user shares the room: shortcode completion in the composer by
// keyboard and by mouse, custom-emoji reactions drawn from the local emoji
// or the user's own pack, and the detail sheet taking one into Personal
// and publishing it again; an animated sticker plays in its sheet.

#include "database/database_provider.h"
#include "features/chat/chat_window_support.h"
#include "features/chat/lottie_fixture.h"
#include "features/chat/presentation/media/lottie_view.h"
#include "features/emoji/data/emoji_sync_service.h"
#include "features/emoji/presentation/providers/emoji_providers.h"
#include "matrix/sending/message_content.h"
#include "support/png.h"

#include <QtQml>
#include <QtTest>

// Runs a real chat window against a homeserver: one user is signed in to the window while a second
// one writes messages, reactions and stickers into shared rooms. The setup slot signs in, uploads
// two pictures and writes one emoji straight into the window's database; the test slots, which Qt
// Test runs in declaration order, build on that state and each open a room of their own. Anything
// that arrives over the network or loads in the background is polled with a timeout. Clicks are
// aimed at items looked up afresh by event ID and reaction key, because rows move while their
// pictures load.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// The reaction chip of `key` inside `item`.
QQuickItem *chipOf(QQuickItem *item, const QString &key)
{
    // Accepting null lets callers pass a row lookup straight in and poll until the row exists.
    if (!item)
        return nullptr;
    // The key is compared with its colons, so ":blob:" matches and "blob" does not. A hidden chip
    // is not returned, but the search still goes on into its children.
    if (item->objectName() == QLatin1String("reactionChip") && item->property("modelData").toString() == key && item->isVisible())
        return item;
    // Depth first in child order, so the first visible match wins.
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = chipOf(child, key))
            return found;
    }
    return nullptr;
}

// Builds the content of an m.reaction event whose key is the shortcode between colons: "blob"
// becomes ":blob:". With an empty address the picture block is left out and the receiver has
// nothing but the key to find a picture by.
QJsonObject customReaction(const QString &eventId, const QString &shortcode, const QString &url, const QString &mimeType = {})
{
    QJsonObject content{{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", eventId}, {"key", ":" + shortcode + ":"}}}};
    QJsonObject image{{"shortcode", shortcode}, {"url", url}};
    // The type goes inside the picture block, so it is lost too when the address is empty.
    if (!mimeType.isEmpty())
        image.insert(QStringLiteral("info"), QJsonObject{{"mimetype", mimeType}});
    if (!url.isEmpty())
        content.insert(QStringLiteral("im.ponies.reaction"), image);
    return content;
}

} // namespace

// The slots share one signed-in window and one emoji database, so an emoji added by one slot is
// still there for the next. That is why they use different shortcodes for what they add: "wave2"
// in one, "slide" in another.
class EmojiWindowTest : public ChatWindowTest
{
    Q_OBJECT

    QString m_blobMxc;
    // Server address of the dark cyan picture. It serves as the "parrot" of the user's own pack,
    // as the "wave2" reaction and as the still sticker.
    QString m_otherMxc;

    QString fieldText() { return m_app->waitFor(QStringLiteral("composerField"))->property("text").toString(); }
    void clearField() { m_app->waitFor(QStringLiteral("composerField"))->setProperty("text", QString()); }

    void typeMore(const QString &text) { m_app->typeMore(QStringLiteral("composerField"), text); }

    // Returns as soon as the list is up, or false after ten seconds.
    bool completionShown() { return QTest::qWaitFor([&] { return m_app->popupShown(QStringLiteral("shortcodeCompletionList")); }, 10000); }

    // The centre of the item once it rests: rows and reaction chips move
    // while the pictures around them load.
    QPoint settledCentre(const std::function<QQuickItem *()> &find)
    {
        // Takes a finder instead of an item, so the lookup can be repeated while the row is still
        // being built or moved.
        QQuickItem *item = m_app->waitForSettled(find, 20000);
        // Mapped to scene coordinates, which are what mouse events sent to the window use. A null
        // point tells the caller that nothing settled in time.
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }

    // A secondary click on the reaction chip opens its detail sheet.
    bool openChipDetail(const QString &eventId, const QString &key)
    {
        // Without the null check below, a chip that never appeared would turn into a click in the
        // window's top left corner.
        const QPoint centre = settledCentre([&] { return chipOf(shownRow(eventId), key); });
        if (centre.isNull())
            return false;
        QTest::mouseClick(m_app->window(), Qt::RightButton, {}, centre);
        return m_app->waitForPopup(QStringLiteral("emojiDetailSheet"));
    }

    // Gives an empty string while the chip or its picture is not shown yet, so a check on it can
    // be polled and simply stays false until then.
    QString pictureOf(const QString &eventId, const QString &key)
    {
        QQuickItem *picture = visibleItem(chipOf(shownRow(eventId), key), QStringLiteral("customReactionPicture"));
        return picture ? picture->property("source").toString() : QString();
    }

private Q_SLOTS:
    // Prepares what the slots share. The "blob" row gets both a local file and a server address:
    // the file is what its reaction chip is expected to draw, the address is what sent messages
    // and the published pack are checked against.
    void initTestCase()
    {
        // Comes first because signing in and the uploads below already need the server.
        SKIP_WITHOUT_HOMESERVER();
        signIn(QStringLiteral("emojiwin"));
        const QByteArray blob = pngOf(QSize(64, 64));
        m_blobMxc = await(m_writer->media().upload(blob, "blob.png", "image/png"));
        QImage other(64, 64, QImage::Format_ARGB32);
        other.fill(Qt::darkCyan);
        m_otherMxc = await(m_writer->media().upload(pngOf(other), "other.png", "image/png"));
        const QString path = m_dir->filePath(QStringLiteral("blob.png"));
        QFile file(path);
        // Comparing the written length with the whole picture makes a short write fail here and
        // not later as a picture that will not load.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(blob) == blob.size());
        // Flushes the buffered bytes, so the whole file is on disk before the window reads it by
        // path.
        file.close();
        EmojiDao &emoji = m_app->container().read(ostrelDatabaseProvider)->emojiDao();
        // The pack goes in first because the emoji row refers to it by the ID returned here.
        const qint64 pack = await(emoji.insertPack({.name = QStringLiteral("Mine"), .source = QStringLiteral("local")}));
        await(emoji.insertEmoji({.packId = pack, .shortcode = QStringLiteral("blob"), .localPath = path, .mxcUrl = m_blobMxc,
                                 .mimeType = QStringLiteral("image/png"), .width = 64, .height = 64, .usage = QStringLiteral("both")}));
    }

    void cleanupTestCase() { signOut(); }

    // ":bl" completes by Tab, by a click, and Escape closes the list; the
    // sent message carries the emoji as an inline image.
    void completesShortcodesByKeyboardAndMouse()
    {
        const QString roomId = sharedRoom(QStringLiteral("Completion room"));
        open(roomId);
        typeMore(QStringLiteral("hi :bl"));
        QVERIFY(completionShown());
        QVERIFY(m_app->waitFor(QStringLiteral("completion_blob")));
        m_app->screenshot(QStringLiteral("shortcode-completion"));
        m_app->press(Qt::Key_Tab);
        // Completion replaces the typed ":bl" with the full shortcode and a trailing space, and
        // leaves the "hi " before it alone.
        QCOMPARE(fieldText(), QStringLiteral("hi :blob: "));
        // Return is pressed once the list is gone, so that it sends the message.
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("shortcodeCompletionList")));
        m_app->press(Qt::Key_Return);
        // Looks at the message as the other user receives it; the data-mx-emoticon attribute marks
        // an inline image as a custom emoji in Matrix HTML.
        const std::optional<matrix::RoomEvent> sent = writerSees(roomId, [](const matrix::RoomEvent &event) {
            return event.content.value("formatted_body").toString().contains(QLatin1String("data-mx-emoticon"));
        });
        QVERIFY(sent);
        QVERIFY(sent->content.value("formatted_body").toString().contains(m_blobMxc));

        // The field empties after sending. Typing earlier would append to the old text, and the
        // exact comparison with ":blob: " below would fail.
        QTRY_COMPARE(fieldText(), QString());
        typeMore(QStringLiteral(":bl"));
        QVERIFY(completionShown());
        m_app->click(QStringLiteral("completion_blob"));
        QCOMPARE(fieldText(), QStringLiteral(":blob: "));
        clearField();

        typeMore(QStringLiteral("x :bl"));
        QVERIFY(completionShown());
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("shortcodeCompletionList")));
        // Escape completes nothing: the half-typed shortcode stays as it was.
        QCOMPARE(fieldText(), QStringLiteral("x :bl"));
        // The same key press must not also leave the chat.
        QVERIFY(m_app->item(QStringLiteral("chatScreen")));
        clearField();
    }

    // The other user's custom reactions: one drawn from the local emoji, one
    // from the user's own pack; the detail sheet of a third adds it to
    // Personal, and the own pack follows with what was there kept.
    void customReactionsAndTheDetailSheet()
    {
        // "broken" holds a number where an object belongs. Such an entry must not keep "parrot"
        // beside it from being read.
        const QJsonObject ownPack{{"images", QJsonObject{{"parrot", QJsonObject{{"url", m_otherMxc}}}, {"broken", 7}}}};
        await(m_readerElsewhere->setAccountData(userEmotesEventType, ownPack));
        const QString roomId = sharedRoom(QStringLiteral("Reaction room"));
        const QString message = await(sender(roomId).sendText(QStringLiteral("React to me")));
        // One reaction for each source of a picture: "blob" is in the local database, "parrot"
        // carries no address and has to be found in the user's own pack, and "wave2" is known from
        // the reaction alone.
        for (const auto &[shortcode, url] : {std::pair{"blob", m_blobMxc}, {"parrot", QString()}, {"wave2", m_otherMxc}})
            await(sender(roomId).sendEvent(QStringLiteral("m.reaction"), customReaction(message, shortcode, url)));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(chipOf(shownRow(message), ":wave2:"), 30000);
        // The reaction carries a server address as well, so a file URL shows that the local copy
        // was preferred.
        QTRY_VERIFY_WITH_TIMEOUT(pictureOf(message, ":blob:").startsWith(QLatin1String("file://")), 10000);
        const QString otherMedia = m_otherMxc.section(u'/', -1);
        QTRY_VERIFY_WITH_TIMEOUT(pictureOf(message, ":parrot:").contains(otherMedia), 10000);
        m_app->screenshot(QStringLiteral("custom-reactions"));

        QVERIFY(openChipDetail(message, QStringLiteral(":wave2:")));
        // The secondary click belongs to the chip and must not open the message's menu as well.
        QVERIFY(!m_app->popupShown(QStringLiteral("messageMenu")));
        QTRY_COMPARE(m_app->waitFor(QStringLiteral("emojiDetailAdd"))->property("text").toString(), QStringLiteral("Add to my emoji"));
        QTRY_COMPARE(m_app->waitFor(QStringLiteral("emojiDetailPreview"))->property("status").toInt(), 1);
        m_app->screenshot(QStringLiteral("emoji-detail"));
        m_app->click(QStringLiteral("emojiDetailAdd"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("emojiDetailSheet")), 20000);

        EmojiRepository &repository = *m_app->container().read(emojiRepositoryProvider);
        QCOMPARE(await(repository.findByShortcode(QStringLiteral("wave2"))).size(), 1);
        // All three must hold in the same version of the account data: "wave2" was just added,
        // "blob" comes from the local database, and "parrot" was in the pack before and would be
        // missing if publishing overwrote it.
        const bool pushed = QTest::qWaitFor([&] {
            const QHash<QString, QString> urls = userEmoteUrls(m_readerElsewhere->accountData(userEmotesEventType));
            return urls.value("wave2") == m_otherMxc && urls.value("blob") == m_blobMxc && urls.value("parrot") == m_otherMxc;
        }, 30000);
        // On failure this prints the pack as it is on the server at that moment.
        QVERIFY2(pushed, qPrintable(QJsonDocument(m_readerElsewhere->accountData(userEmotesEventType)).toJson()));

        // Opened again, the sheet knows the emoji.
        QVERIFY(openChipDetail(message, QStringLiteral(":wave2:")));
        QTRY_COMPARE(m_app->waitFor(QStringLiteral("emojiDetailAdd"))->property("text").toString(), QStringLiteral("Already in your emoji"));
        QVERIFY(!m_app->waitFor(QStringLiteral("emojiDetailAdd"))->property("enabled").toBool());
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("emojiDetailSheet")));
    }

    // Animated custom reactions play in their chips, from the local emoji
    // and from the reaction's own address; the chip's sheet takes the
    // animation into Personal as an animated sticker.
    void animatedCustomReactionsPlay()
    {
        // A .tgs sticker is a gzipped Lottie animation, hence the compression before the upload.
        const QByteArray lottie = gzip(slidingSquareLottie());
        const QString animatedMxc = await(m_writer->media().upload(lottie, "square.tgs", "application/x-tgsticker"));
        const QString path = m_dir->filePath(QStringLiteral("spin.tgs"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(lottie) == lottie.size());
        file.close();
        EmojiDao &emoji = m_app->container().read(ostrelDatabaseProvider)->emojiDao();
        const qint64 pack = await(emoji.insertPack({.name = QStringLiteral("Moving"), .source = QStringLiteral("local")}));
        // No server address is stored for "spin", so its file is the one source this row offers.
        await(emoji.insertEmoji({.packId = pack, .shortcode = QStringLiteral("spin"), .localPath = path, .mimeType = QStringLiteral("application/x-tgsticker"),
                                 .usage = QStringLiteral("both")}));

        const QString roomId = sharedRoom(QStringLiteral("Animated reaction room"));
        const QString message = await(sender(roomId).sendText(QStringLiteral("Watch this")));
        const QString tgs = QStringLiteral("application/x-tgsticker");
        // Both reactions point at the same upload and differ in shortcode alone: "spin" matches
        // the local row, "slide" matches nothing the user has.
        await(sender(roomId).sendEvent(QStringLiteral("m.reaction"), customReaction(message, QStringLiteral("spin"), animatedMxc, tgs)));
        await(sender(roomId).sendEvent(QStringLiteral("m.reaction"), customReaction(message, QStringLiteral("slide"), animatedMxc, tgs)));
        open(roomId);
        for (const char *key : {":spin:", ":slide:"}) {
            LottieView *view = nullptr;
            // The view is looked up again on each poll and kept for the checks below. Asking for
            // several colours rules out a view that reports ready but has drawn a blank frame.
            QTRY_VERIFY_WITH_TIMEOUT((view = qobject_cast<LottieView *>(visibleItem(chipOf(shownRow(message), key), "customReactionAnimation")))
                                         && view->status() == MediaStatus::Ready && hasSeveralColours(view->currentImage()),
                                     30000);
            // Holds when exactly ":slide:" has no local path: for ":spin:" both sides are false,
            // for ":slide:" both are true.
            QVERIFY2(view->localPath().isEmpty() == (QLatin1String(key) == QLatin1String(":slide:")), key);
            // A later frame number that differs from this one proves that the animation is running
            // and not just showing its first picture.
            const int frame = view->frame();
            QTRY_VERIFY(view->frame() != frame);
        }
        m_app->screenshot(QStringLiteral("animated-custom-reactions"));

        QVERIFY(openChipDetail(message, QStringLiteral(":slide:")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->waitFor(QStringLiteral("emojiDetailAnimation")), 20000);
        QTRY_VERIFY(m_app->waitFor(QStringLiteral("emojiDetailAdd"))->property("enabled").toBool());
        m_app->click(QStringLiteral("emojiDetailAdd"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("emojiDetailSheet")), 20000);
        const QList<CustomEmoji> added = await(m_app->container().read(emojiRepositoryProvider)->findByShortcode(QStringLiteral("slide")));
        QCOMPARE(added.size(), 1);
        // Type and file ending together show that the emoji was stored as an animation and not as
        // a still picture.
        QCOMPARE(added.first().mimeType, tgs);
        QVERIFY2(added.first().localPath.endsWith(QLatin1String(".tgs")), qPrintable(added.first().localPath));
    }

    // A double tap on another user's sticker opens its detail sheet; an
    // animated sticker plays there.
    void stickerDetailByDoubleTap()
    {
        const QString roomId = sharedRoom(QStringLiteral("Sticker detail room"));
        const QString animatedMxc = await(m_writer->media().upload(gzip(slidingSquareLottie()), "square.tgs", "application/x-tgsticker"));
        // Sends a sticker as the other user and returns its event ID, by which the row is found
        // later.
        const auto send = [&](const QString &body, const QString &url, const QString &mimeType) {
            matrix::content::MediaInfo info{.mimetype = mimeType, .width = 64, .height = 64};
            return await(sender(roomId).sendSticker(body, url, info));
        };
        const QString still = send(QStringLiteral(":cactus:"), m_otherMxc, QStringLiteral("image/png"));
        const QString animated = send(QStringLiteral(":square:"), animatedMxc, QStringLiteral("application/x-tgsticker"));
        open(roomId);
        // Counts a sticker as there once its content reports that it is showing, so the double
        // click does not land on a row that is still loading.
        const auto shownSticker = [&](const QString &eventId) -> QQuickItem * {
            QQuickItem *content = rowItem(eventId, QStringLiteral("stickerContent"));
            return content && content->property("showing").toBool() ? content : nullptr;
        };
        for (const auto &[eventId, shortcode] : {std::pair{still, ":cactus:"}, std::pair{animated, ":square:"}}) {
            QTRY_VERIFY_WITH_TIMEOUT(shownSticker(eventId), 30000);
            QTest::mouseDClick(m_app->window(), Qt::LeftButton, {}, settledCentre([&] { return shownSticker(eventId); }));
            QVERIFY(m_app->waitForPopup(QStringLiteral("emojiDetailSheet")));
            QCOMPARE(m_app->waitFor(QStringLiteral("emojiDetailShortcode"))->property("text").toString(), QLatin1String(shortcode));
            QTRY_VERIFY(m_app->waitFor(QStringLiteral("emojiDetailAdd"))->property("enabled").toBool());
            // The sheet has one item for animations and another for still pictures; each branch
            // also checks that the other one is absent.
            if (eventId == animated) {
                auto *view = qobject_cast<LottieView *>(m_app->waitFor(QStringLiteral("emojiDetailAnimation"), 20000));
                QVERIFY(view);
                QTRY_VERIFY_WITH_TIMEOUT(view->status() == MediaStatus::Ready && hasSeveralColours(view->currentImage()), 30000);
                const int frame = view->frame();
                QTRY_VERIFY(view->frame() != frame);
                QVERIFY(!m_app->item(QStringLiteral("emojiDetailPreview")));
                m_app->screenshot(QStringLiteral("emoji-detail-animated"));
            } else {
                QTRY_COMPARE(m_app->waitFor(QStringLiteral("emojiDetailPreview"))->property("status").toInt(), 1);
                QVERIFY(!m_app->item(QStringLiteral("emojiDetailAnimation")));
            }
            m_app->press(Qt::Key_Escape);
            // The next round waits for the same sheet to appear, so this one has to be gone first
            // or that wait would be met by the old sheet.
            QTRY_VERIFY(!m_app->popupShown(QStringLiteral("emojiDetailSheet")));
        }
    }
};

QTEST_MAIN(EmojiWindowTest)
#include "tst_emoji_window.moc"
