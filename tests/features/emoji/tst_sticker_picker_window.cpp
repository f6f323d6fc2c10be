// The sticker and emoji picker in the real window, signed in to the test
// homeserver while another user watches the room: the composer's sticker
// sheet sends a sticker and types an emoticon in at the caret, and the
// reaction picker's "Stickers" tab reacts with a custom emoji.

#include "database/database_provider.h"
#include "features/chat/chat_window_support.h"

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

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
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
    }

    void cleanupTestCase() { signOut(); }

    // A sticker tapped in the sheet reaches the other user as m.sticker.
    void sendsASticker()
    {
        const QString roomId = sharedRoom(QStringLiteral("Sticker room"));
        open(roomId);
        openStickerSheet();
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

    // The reaction picker's "Stickers" tab reacts with the custom emoji.
    void reactsFromTheStickersTab()
    {
        const QString roomId = sharedRoom(QStringLiteral("Reaction room"));
        const QString target = await(sender(roomId).sendText(QStringLiteral("React with a sticker")));
        open(roomId);
        QQuickItem *row = m_app->waitForSettled([&] { return shownRow(target); }, 30000);
        QVERIFY(row);
        m_app->activate();
        QTest::mouseClick(m_app->window(), Qt::RightButton, {}, row->mapToScene(QPointF(row->width() / 3, row->height() / 2)).toPoint());
        QVERIFY(m_app->waitForPopup(QStringLiteral("messageMenu")));
        m_app->click(QStringLiteral("messageMenu_react"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("reactionPicker")));
        clickInPopup(QStringLiteral("reactionPicker"), QStringLiteral("reactionStickersTab"));
        QTRY_VERIFY_WITH_TIMEOUT(inPopup(QStringLiteral("reactionPicker"), QStringLiteral("stickerTile_grin")), 20000);
        m_app->screenshot(QStringLiteral("reaction-picker-stickers"));
        clickInPopup(QStringLiteral("reactionPicker"), QStringLiteral("stickerTile_grin"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("reactionPicker")), 10000);

        const std::optional<matrix::RoomEvent> reaction = writerSees(roomId, [&](const matrix::RoomEvent &event) {
            const QJsonObject relation = event.content.value(QStringLiteral("m.relates_to")).toObject();
            return event.type == QLatin1String("m.reaction") && relation.value(QStringLiteral("event_id")).toString() == target;
        });
        QVERIFY(reaction);
        QCOMPARE(reaction->content.value(QStringLiteral("m.relates_to")).toObject().value(QStringLiteral("key")).toString(),
                 QStringLiteral(":grin:"));
    }
};

QTEST_MAIN(StickerPickerWindowTest)
#include "tst_sticker_picker_window.moc"
