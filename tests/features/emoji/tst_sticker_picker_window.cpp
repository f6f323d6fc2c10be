// The sticker and emoji picker in the real window, signed in to the test
// homeserver while another user watches the room: the composer's sticker
// sheet sends a sticker and types an emoticon in at the caret, a sticker of
// an imported Telegram set picked by keyboard reaches the other user with
// its image, and the reaction picker's "Stickers" tab reacts with a custom
// emoji, by mouse and by keyboard.

#include "database/database_provider.h"
#include "features/chat/chat_window_support.h"
#include "features/emoji/data/emoji_files.h"

#include <QDir>
#include <QImage>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

class StickerPickerWindowTest : public ChatWindowTest
{
    Q_OBJECT

    // The shown item of that name inside the open popup `popupName`.
    QQuickItem *inPopup(const QString &popupName, const QString &objectName)
    {
        auto *popup = m_app->popup(popupName, true);
        auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
        return visibleItem(content, objectName);
    }

    void clickInPopup(const QString &popupName, const QString &objectName)
    {
        m_app->clickItem(m_app->waitForSettled([&] { return inPopup(popupName, objectName); }, 20000), objectName);
    }

    QQuickItem *field() { return m_app->item(QStringLiteral("composerField")); }

    void openStickerSheet()
    {
        m_app->click(QStringLiteral("stickerButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("stickerSheet")));
    }

    // Whether the keyboard focus lies in the item of that name (a view's
    // current cell holds it for its view).
    bool focusIn(const QString &objectName)
    {
        for (QQuickItem *item = m_app->focused(); item; item = item->parentItem()) {
            if (item->objectName() == objectName)
                return true;
        }
        return false;
    }

    // Whether the tile of that name is the grid's current one, the one
    // Return picks.
    bool keyed(const QString &popupName, const QString &tileName)
    {
        QQuickItem *tile = inPopup(popupName, tileName);
        return tile && tile->property("keyed").toBool();
    }

    QString shownText(const QString &popupName, const QString &objectName)
    {
        QQuickItem *item = inPopup(popupName, objectName);
        return item ? item->property("text").toString() : QString();
    }

    // A set imported from Telegram leaves its stickers as files named by
    // their index in the pack's own folder.
    void addTelegramPack(EmojiDao &emoji)
    {
        const qint64 pack = await(emoji.insertPack({.name = QStringLiteral("Cats from Telegram"), .source = QStringLiteral("telegram"),
                                                    .sourceId = QStringLiteral("cats_by_bot"), .accountId = QStringLiteral("tg_42"),
                                                    .sortOrder = 2}));
        QVERIFY(QDir().mkpath(emojiPackDirectory(pack)));
        m_telegramSticker = emojiPackDirectory(pack) + QStringLiteral("/0.webp");
        // A 1 by 1 lossless WebP picture.
        writeEmojiFile(m_telegramSticker, QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=="));
        await(emoji.insertEmoji({.packId = pack, .shortcode = QStringLiteral("cats_by_bot_0"), .localPath = m_telegramSticker,
                                 .mimeType = QStringLiteral("image/webp"), .width = 512, .height = 512, .usage = QStringLiteral("sticker")}));
        // Packs whose files are gone or still coming, enough of them to make
        // the strip scroll in a narrow window.
        await(emoji.insertEmoji({.packId = pack, .shortcode = QStringLiteral("cats_by_bot_1"), .localPath = emojiPackDirectory(pack) + QStringLiteral("/1.webp"),
                                 .mimeType = QStringLiteral("image/webp"), .usage = QStringLiteral("sticker")}));
        for (int order = 3; order < 12; ++order) {
            const qint64 added = await(emoji.insertPack({.name = order == 3 ? QStringLiteral("Z") : QStringLiteral("Extra %1").arg(order),
                                                         .source = QStringLiteral("local"), .sortOrder = order}));
            if (order == 3)
                m_importingPack = added;
        }
    }

    QString m_telegramSticker;
    qint64 m_importingPack = 0;

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // The pack folders of an earlier run in this home would be in the way.
        QDir(supportDirectory()).removeRecursively();
        signIn(QStringLiteral("stickers"));
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::darkYellow);
        const QString wave = m_dir->filePath(QStringLiteral("wave.png"));
        const QString grin = m_dir->filePath(QStringLiteral("grin.png"));
        QVERIFY(picture.save(wave));
        picture.fill(Qt::magenta);
        QVERIFY(picture.save(grin));
        EmojiDao &emoji = m_app->container().read(ostrelDatabaseProvider)->emojiDao();
        const qint64 pack = await(emoji.insertPack({.name = QStringLiteral("Mine"), .source = QStringLiteral("local")}));
        await(emoji.insertPack({.name = QStringLiteral("Other"), .source = QStringLiteral("local"), .sortOrder = 1}));
        await(emoji.insertEmoji({.packId = pack, .shortcode = QStringLiteral("wave"), .localPath = wave,
                                 .mimeType = QStringLiteral("image/png"), .width = 64, .height = 64, .usage = QStringLiteral("sticker")}));
        await(emoji.insertEmoji({.packId = pack, .shortcode = QStringLiteral("grin"), .localPath = grin,
                                 .mimeType = QStringLiteral("image/png"), .width = 64, .height = 64, .usage = QStringLiteral("emoticon")}));
        addTelegramPack(emoji);
    }

    void cleanupTestCase() { signOut(); }

    // A sticker tapped in the sheet reaches the other user as m.sticker.
    void sendsASticker()
    {
        const QString roomId = sharedRoom(QStringLiteral("Sticker room"));
        open(roomId);
        // The first press of a run: the composer's buttons, which come as
        // the room's capabilities are known, stood over one another before.
        m_app->click(QStringLiteral("stickerButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("stickerSheet")));
        QTRY_VERIFY_WITH_TIMEOUT(inPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerTile_wave")), 20000);
        QCOMPARE(inPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerPackName"))->property("text").toString(), QStringLiteral("Mine"));
        m_app->screenshot(QStringLiteral("sticker-sheet"));
        clickInPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerTile_wave"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("stickerSheet")), 10000);

        const std::optional<matrix::RoomEvent> sticker = writerSees(roomId, [](const matrix::RoomEvent &event) {
            return event.type == QLatin1String("m.sticker");
        });
        QVERIFY(sticker);
        QCOMPARE(sticker->content.value(QStringLiteral("body")).toString(), QStringLiteral(":wave:"));
        QVERIFY(sticker->content.value(QStringLiteral("url")).toString().startsWith(QLatin1String("mxc://")));
    }

    // By keyboard: the sheet opens on the search field, Tab reaches the
    // strip, Right moves between packs, Down enters the grid and Return
    // picks. The Telegram sticker, which has no content address yet, is
    // uploaded and reaches the other user as the same bytes.
    void sendsATelegramStickerByKeyboard()
    {
        const QString roomId = sharedRoom(QStringLiteral("Telegram sticker room"));
        open(roomId);
        openStickerSheet();
        const QString sheet = QStringLiteral("stickerSheet");
        QTRY_VERIFY_WITH_TIMEOUT(inPopup(sheet, QStringLiteral("stickerPickerHandle")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerSearchField")), 10000);
        m_app->press(Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerPackTabs")), 10000);
        m_app->press(Qt::Key_Right);
        m_app->press(Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(sheet, QStringLiteral("stickerPackName")), QStringLiteral("Cats from Telegram"), 10000);
        QVERIFY(inPopup(sheet, QStringLiteral("stickerPackTelegramMark")));
        // The second sticker's file is gone.
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(inPopup(sheet, QStringLiteral("stickerTile_cats_by_bot_1")), QStringLiteral("stickerTileMissing")), 10000);

        // A pack still being imported, with the letter of its name as tab.
        m_app->press(Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(sheet, QStringLiteral("stickerPackName")), QStringLiteral("Z"), 10000);
        QVERIFY(!inPopup(sheet, QStringLiteral("stickerPackTelegramMark")));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(sheet, QStringLiteral("stickerPackEmpty")), QStringLiteral("Importing stickers..."), 10000);
        QCOMPARE(visibleItem(inPopup(sheet, QStringLiteral("stickerPackTab_3")), QStringLiteral("stickerPackTabLetters"))->property("text").toString(),
                 QStringLiteral("Z"));

        // In a narrow window the wheel turns the strip sideways, within its ends.
        m_app->window()->resize(400, 800);
        m_app->waitUntilDrawn();
        auto *strip = qobject_cast<QQuickItem *>(inPopup(sheet, QStringLiteral("stickerPackTabs")));
        QVERIFY(strip);
        const QPoint overStrip = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint();
        const auto wheel = [&](int delta) {
            QWheelEvent event(overStrip, m_app->window()->mapToGlobal(overStrip), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_app->window(), &event);
        };
        const double start = strip->property("contentX").toDouble();
        wheel(-120);
        QTRY_COMPARE_WITH_TIMEOUT(strip->property("contentX").toDouble(), start + 120, 5000);
        for (int turn = 0; turn < 20; ++turn)
            wheel(-120);
        const double largest = strip->property("contentWidth").toDouble() - strip->width();
        QVERIFY(largest > 0);
        QTRY_COMPARE_WITH_TIMEOUT(strip->property("contentX").toDouble(), largest, 5000);
        for (int turn = 0; turn < 20; ++turn)
            wheel(120);
        QTRY_COMPARE_WITH_TIMEOUT(strip->property("contentX").toDouble(), 0.0, 5000);
        m_app->window()->resize(1280, 800);

        m_app->press(Qt::Key_Left);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(sheet, QStringLiteral("stickerPackName")), QStringLiteral("Cats from Telegram"), 10000);
        m_app->press(Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerPackGrid")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(keyed(sheet, QStringLiteral("stickerTile_cats_by_bot_0")), 10000);
        m_app->screenshot(QStringLiteral("sticker-sheet-telegram-keyboard"));
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(sheet), 10000);

        const std::optional<matrix::RoomEvent> sticker = writerSees(roomId, [](const matrix::RoomEvent &event) {
            return event.type == QLatin1String("m.sticker");
        });
        QVERIFY(sticker);
        QCOMPARE(sticker->content.value(QStringLiteral("body")).toString(), QStringLiteral(":cats_by_bot_0:"));
        const QJsonObject info = sticker->content.value(QStringLiteral("info")).toObject();
        QCOMPARE(info.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/webp"));
        QCOMPARE(info.value(QStringLiteral("w")).toInt(), 512);
        const QString url = sticker->content.value(QStringLiteral("url")).toString();
        QVERIFY(url.startsWith(QLatin1String("mxc://")));
        QFile file(m_telegramSticker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(await(m_writer->media().download(url)).data, file.readAll());

        // The address is kept, so the next send uploads nothing.
        EmojiDao &emoji = m_app->container().read(ostrelDatabaseProvider)->emojiDao();
        QTRY_VERIFY_WITH_TIMEOUT(await(emoji.findByShortcode(QStringLiteral("cats_by_bot_0"))).at(0).mxcUrl == url, 10000);
    }

    // An emoticon found by its shortcode is typed in at the caret, and the
    // field takes the focus; nothing is sent.
    void insertsAnEmoticonAtTheCaret()
    {
        const QString roomId = sharedRoom(QStringLiteral("Emoticon room"));
        open(roomId);
        m_app->type(QStringLiteral("composerField"), QStringLiteral("ab"));
        field()->setProperty("cursorPosition", 1);
        openStickerSheet();

        m_app->type(QStringLiteral("stickerSearchField"), QStringLiteral("GRI"));
        QTRY_VERIFY_WITH_TIMEOUT(inPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerSearchResults")), 20000);
        QCOMPARE(inPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerSearchHeader"))->property("text").toString(),
                 QStringLiteral("1 result for \"GRI\""));
        m_app->screenshot(QStringLiteral("sticker-sheet-search"));
        clickInPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerTile_grin"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("stickerSheet")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(field()->property("text").toString(), QStringLiteral("a:grin: b"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(field()->hasActiveFocus(), 10000);

        // A filter that matches a pack name and no shortcode keeps the tabs.
        openStickerSheet();
        m_app->type(QStringLiteral("stickerSearchField"), QStringLiteral("oth"));
        QTRY_COMPARE_WITH_TIMEOUT(inPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerPackName"))->property("text").toString(),
                                  QStringLiteral("Other"), 20000);
        QVERIFY(inPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerPackTab_0")));
        QVERIFY(!inPopup(QStringLiteral("stickerSheet"), QStringLiteral("stickerPackTab_1")));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("stickerSheet")), 10000);
    }

    // The reaction picker's "Stickers" tab reacts with the custom emoji, by
    // mouse and then by keyboard.
    void reactsFromTheStickersTab()
    {
        const QString roomId = sharedRoom(QStringLiteral("Reaction room"));
        const QString target = await(sender(roomId).sendText(QStringLiteral("React with a sticker")));
        open(roomId);
        const QString picker = QStringLiteral("reactionPicker");
        const auto openStickersTab = [&] {
            QQuickItem *row = m_app->waitForSettled([&] { return shownRow(target); }, 30000);
            QVERIFY(row);
            m_app->activate();
            QTest::mouseClick(m_app->window(), Qt::RightButton, {}, AppDriver::messageMenuPoint(row));
            QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
            m_app->click(QStringLiteral("messageMenu_react"));
            QVERIFY(m_app->waitForPopup(picker));
            clickInPopup(picker, QStringLiteral("reactionStickersTab"));
            QTRY_VERIFY_WITH_TIMEOUT(inPopup(picker, QStringLiteral("stickerTile_grin")), 20000);
        };
        const auto reactionArrives = [&](const QString &key) {
            return writerSees(roomId, [&](const matrix::RoomEvent &event) {
                const QJsonObject relation = event.content.value(QStringLiteral("m.relates_to")).toObject();
                return event.type == QLatin1String("m.reaction") && relation.value(QStringLiteral("event_id")).toString() == target
                    && relation.value(QStringLiteral("key")).toString() == key;
            }).has_value();
        };

        openStickersTab();
        QVERIFY(!inPopup(picker, QStringLiteral("stickerPickerHandle")));
        m_app->screenshot(QStringLiteral("reaction-picker-stickers"));
        clickInPopup(picker, QStringLiteral("stickerTile_grin"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(picker), 10000);
        QVERIFY(reactionArrives(QStringLiteral(":grin:")));

        // Tab leads from the sheet's tabs into the search field, the strip
        // and the grid, whose first tile Return picks.
        openStickersTab();
        for (int step = 0; step < 6 && !focusIn(QStringLiteral("stickerSearchField")); ++step)
            m_app->press(Qt::Key_Tab);
        QVERIFY(focusIn(QStringLiteral("stickerSearchField")));
        m_app->press(Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerPackTabs")), 10000);
        m_app->press(Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerPackGrid")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(keyed(picker, QStringLiteral("stickerTile_wave")), 10000);
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(picker), 10000);
        QVERIFY(reactionArrives(QStringLiteral(":wave:")));
    }

    // Return pressed in a pack's grid before its first sticker has come
    // picks that sticker once it does. (Last: the pack is no longer empty.)
    void aReturnBeforeTheTilesPicksOnceTheyCome()
    {
        const QString roomId = sharedRoom(QStringLiteral("Early Return room"));
        open(roomId);
        openStickerSheet();
        const QString sheet = QStringLiteral("stickerSheet");
        QTRY_VERIFY_WITH_TIMEOUT(inPopup(sheet, QStringLiteral("stickerPickerHandle")), 20000);
        QVERIFY(m_app->waitForSettled([&] { return inPopup(sheet, QStringLiteral("stickerSearchField")); }, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerSearchField")), 10000);
        m_app->press(Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerPackTabs")), 10000);
        for (int step = 0; step < 6 && shownText(sheet, QStringLiteral("stickerPackName")) != QLatin1String("Z"); ++step) {
            const QString before = shownText(sheet, QStringLiteral("stickerPackName"));
            m_app->press(Qt::Key_Right);
            QTRY_VERIFY_WITH_TIMEOUT(shownText(sheet, QStringLiteral("stickerPackName")) != before, 10000);
        }
        QCOMPARE(shownText(sheet, QStringLiteral("stickerPackName")), QStringLiteral("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(sheet, QStringLiteral("stickerPackEmpty")), QStringLiteral("Importing stickers..."), 10000);
        m_app->press(Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(focusIn(QStringLiteral("stickerPackGrid")), 10000);
        m_app->press(Qt::Key_Return);
        QVERIFY(m_app->popupShown(sheet));

        EmojiDao &emoji = m_app->container().read(ostrelDatabaseProvider)->emojiDao();
        await(emoji.insertEmoji({.packId = m_importingPack, .shortcode = QStringLiteral("zebra"), .localPath = m_dir->filePath(QStringLiteral("wave.png")),
                                 .mimeType = QStringLiteral("image/png"), .width = 64, .height = 64, .usage = QStringLiteral("sticker")}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(sheet), 10000);
        const std::optional<matrix::RoomEvent> sticker = writerSees(roomId, [](const matrix::RoomEvent &event) {
            return event.type == QLatin1String("m.sticker");
        });
        QVERIFY(sticker);
        QCOMPARE(sticker->content.value(QStringLiteral("body")).toString(), QStringLiteral(":zebra:"));
    }
};

QTEST_MAIN(StickerPickerWindowTest)
#include "tst_sticker_picker_window.moc"
