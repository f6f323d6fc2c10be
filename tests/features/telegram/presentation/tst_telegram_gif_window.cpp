// The GIF tab of the sticker sheet in the real window over the stand-in
// world, loaded as the program loads TDLib: a person signed in to Telegram
// opens a chat, finds the GIF tab first among the tabs, searches and sends
// a GIF by mouse and by keyboard, and sees a GIF that could not be had
// fail in words while the sheet stays open; their saved GIFs play as
// looping previews.

#include "database/database_provider.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/rooms/domain/conversation_key.h"
#include "core/router/app_router.h"
#include "matrix/secure_token_store.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString telegramUser = QStringLiteral("tg_777000931");
const QString chat = ConversationKey::of(QStringLiteral("telegram"), telegramUser, QStringLiteral("tg_101"));
// A tiny JPEG in Base64, as TDLib's minithumbnails are.
QString minithumbnail()
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(QColor(0xE0, 0x80, 0x30));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return QString::fromLatin1(jpeg.toBase64());
}

QJsonObject gif(int animation, int thumbnail = 0)
{
    QJsonObject object{{"animation", animation}, {"width", 320}, {"height", 240}, {"minithumbnail", minithumbnail()}};
    if (thumbnail)
        object.insert("thumbnail", thumbnail);
    return object;
}

// Saved: two looping clips, a still picture and one with only its tiny
// preview; "cat" finds two stills; "lost" one whose file TDLib cannot give.
QJsonObject world(const QString &clip)
{
    QJsonArray files;
    for (int id = 1; id <= 6; ++id)
        files.append(QJsonObject{{"id", id}, {"name", QString("animation%1.mp4").arg(id)}, {"kind", "mp4"}});
    for (int id : {11, 12})
        files.append(QJsonObject{{"id", id}, {"name", QString("thumb%1.mp4").arg(id)}, {"kind", "mp4"}, {"source", clip}});
    for (int id : {13, 14, 15})
        files.append(QJsonObject{{"id", id}, {"name", QString("thumb%1.png").arg(id)}, {"kind", "png"}});
    const QJsonArray searches{QJsonObject{{"query", "cat"}, {"results", QJsonArray{gif(4, 14), gif(5, 15)}}},
                              QJsonObject{{"query", "lost"}, {"results", QJsonArray{gif(7)}}}};
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace Hopper"},
                            {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", 101}, {"date", -600}, {"text", "Send me a cat"}}}}};
    return {{"code", "12345"},
            {"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}}}},
            {"files", files},
            {"gif_bot", QJsonObject{{"username", "gif"}, {"user_id", 5000}}},
            {"saved_animations", QJsonArray{gif(1, 11), gif(2, 12), gif(3, 13), gif(6)}},
            {"gif_searches", searches},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009311"}, {"user", QJsonObject{{"id", 777000931}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{grace}}}}}};
}

bool makeClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=120x90:rate=10", "-t", "2",
                                            "-pix_fmt", "yuv420p", "-c:v", "mpeg4", path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

} // namespace

class TelegramGifWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;

    QQuickItem *inSheet(const QString &objectName)
    {
        auto *popup = m_app->popup(QStringLiteral("stickerSheet"), true);
        auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
        QList<QQuickItem *> pending{content};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (!item)
                continue;
            if (item->objectName() == objectName && item->isVisible() && item->width() > 0)
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }

    void clickInSheet(const QString &objectName)
    {
        m_app->clickItem(m_app->waitForSettled([&] { return inSheet(objectName); }, 20000), objectName);
    }

    // The text of the tooltip shown over the window; empty while none is.
    QString shownToolTip()
    {
        for (QQuickItem *layer : m_app->window()->contentItem()->childItems()) {
            if (!layer->inherits("QQuickOverlay"))
                continue;
            for (QQuickItem *popup : layer->childItems()) {
                if (popup->isVisible() && popup->parent() && popup->parent()->inherits("QQuickToolTip"))
                    return popup->parent()->property("text").toString();
            }
        }
        return {};
    }

    std::shared_ptr<RoomMessages> messages() { return m_app->container().read(timelineProvider, chat); }

    // The newest message is an own animation, one more than before.
    bool animationSent(int before)
    {
        const std::shared_ptr<RoomMessages> shown = messages();
        return shown && shown->count() == before + 1 && shown->at(0).isOwn && shown->at(0).messageType.value_or("") == QLatin1String("m.animation");
    }

    void openGifTab()
    {
        m_app->click(QStringLiteral("stickerButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("stickerSheet")));
        clickInSheet(QStringLiteral("gifTab"));
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifPicker")); }, 10000));
        // One search field: the GIF picker's, in place of the packs' own.
        QVERIFY(inSheet(QStringLiteral("gifSearchField")));
        QVERIFY(!inSheet(QStringLiteral("stickerSearchField")));
    }

    void typeInSheet(const QString &objectName, const QString &text)
    {
        QQuickItem *field = m_app->waitForSettled([&] { return inSheet(objectName); });
        QVERIFY(field);
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(m_app->window(), Qt::Key_Delete);
        for (const QChar character : text)
            QTest::keyClick(m_app->window(), character.toLatin1());
    }

    // Tab presses, one at a time, until the focus is on the named item.
    bool tabTo(const QString &objectName)
    {
        for (int step = 0; step < 30 && m_app->focusedName() != objectName; ++step) {
            const QString before = m_app->focusedName();
            m_app->press(Qt::Key_Tab);
            (void)QTest::qWaitFor([&] { return m_app->focusedName() != before; }, 2000);
        }
        return m_app->focusedName() == objectName;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(), "ffmpeg is needed to make the test media");
        QDir(supportDirectory()).removeRecursively();
        const QString clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(makeClip(clip));
        QFile fixture(m_dir.filePath(QStringLiteral("world.json")));
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write(QJsonDocument(world(clip)).toJson());
        fixture.close();
        qputenv("OSTREL_TELEGRAM_WORLD", QFile::encodeName(fixture.fileName()));
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")), [](ProviderContainer &container) {
            container.overrideWith(tdLibFfiProvider, [](Ref &) { return loadTdLibBinding(QStringLiteral(OSTREL_TDJSON_STANDIN)); });
        });
        // A pack of the user's own: without one the sheet shows only its
        // empty state.
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        const QString wave = m_dir.filePath(QStringLiteral("wave.png"));
        QVERIFY(picture.save(wave));
        EmojiDao &emoji = m_app->container().read(ostrelDatabaseProvider)->emojiDao();
        const qint64 pack = await(emoji.insertPack({.name = QStringLiteral("Mine"), .source = QStringLiteral("local")}));
        await(emoji.insertEmoji({.packId = pack, .shortcode = QStringLiteral("wave"), .localPath = wave, .mimeType = QStringLiteral("image/png"),
                                 .width = 64, .height = 64, .usage = QStringLiteral("sticker")}));

        QVERIFY(m_app->waitForLocation(QStringLiteral("/login")));
        m_app->type(QStringLiteral("homeserverField"), QStringLiteral("telegram.org"));
        m_app->click(QStringLiteral("connectButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("phoneStep")));
        m_app->type(QStringLiteral("phoneField"), QStringLiteral("+15550009311"));
        m_app->click(QStringLiteral("nextButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("codeStep")));
        m_app->type(QStringLiteral("codeField"), QStringLiteral("12345"));
        m_app->click(QStringLiteral("verifyButton"));
        QVERIFY(m_app->waitForLocation(QStringLiteral("/rooms"), 30000));
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(chat));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen")));
        QVERIFY(QTest::qWaitFor([&] { return messages() && messages()->count() == 1; }, 20000));
    }

    // A case that failed with the sheet open leaves the next one a closed
    // sheet.
    void cleanup()
    {
        if (m_app && m_app->popupShown(QStringLiteral("stickerSheet"))) {
            m_app->press(Qt::Key_Escape);
            QVERIFY(QTest::qWaitFor([&] { return !m_app->popupShown(QStringLiteral("stickerSheet")); }, 10000));
        }
    }

    void cleanupTestCase()
    {
        m_app.reset();
        await(TdLibDatabaseKey::remove(telegramUser));
        await(matrix::SecureTokenStore::deleteToken(telegramUser));
    }

    // By mouse: the GIF tab leads the tabs; the saved GIFs play, a search
    // finds GIFs, and a tap sends one and closes the sheet.
    void sendsAGifByMouse()
    {
        openGifTab();
        QQuickItem *gifTab = inSheet(QStringLiteral("gifTab"));
        QQuickItem *packTab = inSheet(QStringLiteral("stickerPackTab_0"));
        QVERIFY(gifTab && packTab);
        QVERIFY(gifTab->mapToScene(QPointF(0, 0)).x() < packTab->mapToScene(QPointF(0, 0)).x());
        QTest::mouseMove(m_app->window(), AppDriver::sceneRect(gifTab).center().toPoint());
        QVERIFY(QTest::qWaitFor([&] { return shownToolTip() == QLatin1String("GIFs"); }, 5000));
        QVERIFY(!inSheet(QStringLiteral("stickerPackGrid")));

        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifTile_3")); }, 20000));
        // The clips play; the still and the tiny preview are drawn.
        QVERIFY(QTest::qWaitFor([&] {
            QQuickItem *video = inSheet(QStringLiteral("gifVideo"));
            return video && video->property("framesDrawn").toInt() > 2;
        }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifStill")); }, 10000));
        QVERIFY(inSheet(QStringLiteral("gifMinithumbnail")));
        m_app->screenshot(QStringLiteral("gif-picker-saved"));

        typeInSheet(QStringLiteral("gifSearchField"), QStringLiteral("cat"));
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifTile_1")) && !inSheet(QStringLiteral("gifTile_2")); }, 20000));
        m_app->screenshot(QStringLiteral("gif-picker-search"));
        const int before = messages()->count();
        clickInSheet(QStringLiteral("gifTile_0"));
        QVERIFY(QTest::qWaitFor([&] { return !m_app->popupShown(QStringLiteral("stickerSheet")); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return animationSent(before); }, 20000));
    }

    // A GIF whose file cannot be had: the sheet stays open and says so,
    // under the search text as typed; a search without hits says that.
    void aFailedGifKeepsTheSheet()
    {
        openGifTab();
        typeInSheet(QStringLiteral("gifSearchField"), QStringLiteral("lost"));
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifTile_0")) && !inSheet(QStringLiteral("gifTile_1")); }, 20000));
        clickInSheet(QStringLiteral("gifTile_0"));
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifSendError")); }, 20000));
        QCOMPARE(inSheet(QStringLiteral("gifSendError"))->property("text").toString(),
                 QStringLiteral("The GIF could not be downloaded. Tap it to try again."));
        QVERIFY(m_app->popupShown(QStringLiteral("stickerSheet")));
        m_app->screenshot(QStringLiteral("gif-picker-failed"));

        typeInSheet(QStringLiteral("gifSearchField"), QStringLiteral("nothing"));
        QVERIFY(QTest::qWaitFor([&] {
            QQuickItem *empty = inSheet(QStringLiteral("gifEmptyText"));
            return empty && empty->property("text").toString() == QLatin1String("No GIFs found");
        }, 20000));
        m_app->press(Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !m_app->popupShown(QStringLiteral("stickerSheet")); }, 10000));
    }

    // By keyboard: Tab to the GIF tab, Space, Tab to the search, type, Tab
    // to the grid, an arrow to the next GIF, Return; Escape leaves a sheet
    // opened again.
    void sendsAGifByKeyboard()
    {
        m_app->click(QStringLiteral("stickerButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("stickerSheet")));
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifTab")); }, 10000));
        QVERIFY(tabTo(QStringLiteral("gifTab")));
        m_app->press(Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifPicker")); }, 10000));
        QVERIFY(tabTo(QStringLiteral("gifSearchField")));
        for (const char character : QByteArray("cat"))
            QTest::keyClick(m_app->window(), character);
        QVERIFY(QTest::qWaitFor([&] { return inSheet(QStringLiteral("gifTile_1")) && !inSheet(QStringLiteral("gifTile_2")); }, 20000));
        // The grid's current GIF takes the focus.
        QVERIFY(tabTo(QStringLiteral("gifTile_0")));
        m_app->press(Qt::Key_Right);
        QCOMPARE(m_app->focusedName(), QStringLiteral("gifTile_1"));
        const int before = messages()->count();
        m_app->press(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !m_app->popupShown(QStringLiteral("stickerSheet")); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return animationSent(before); }, 20000));

        m_app->click(QStringLiteral("stickerButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("stickerSheet")));
        m_app->press(Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !m_app->popupShown(QStringLiteral("stickerSheet")); }, 10000));
    }
};

QTEST_MAIN(TelegramGifWindowTest)
#include "tst_telegram_gif_window.moc"
