// The real window with a Telegram chat of every media kind: signed in to the
// test homeserver, a user adds a Telegram account of the stand-in world (loaded as a
// library, the way the program loads TDLib), opens the chat, and sees each
// of its files fill in.

#include "core/router/app_router.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/world/standin_library.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/secure_token_store.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

const QString telegramUser = QStringLiteral("tg_777000971");

QJsonObject file(int id)
{
    return {{"@type", "file"}, {"id", id}, {"size", 67}, {"local", QJsonObject{{"is_downloading_completed", false}, {"path", ""}}}};
}

QJsonObject message(int id, qint64 from, const QJsonObject &content)
{
    return {{"id", id}, {"from", from}, {"date", -3600 + id * 60}, {"content", content}};
}

// A chat with a text, a photo, a sticker, an animation, a file, a voice note
// and a text with a custom emoji; every picture a red pixel.
QJsonObject world()
{
    const QJsonObject photo{{"@type", "messagePhoto"}, {"caption", QJsonObject{{"text", "The harbour this morning"}}},
                            {"photo", QJsonObject{{"sizes", QJsonArray{QJsonObject{{"width", 640}, {"height", 480}, {"photo", file(11)}}}}}}};
    const QJsonObject sticker{{"@type", "messageSticker"}, {"sticker", QJsonObject{{"emoji", "👍"}, {"width", 512}, {"height", 512},
                                                                                   {"thumbnail", QJsonObject{{"file", file(12)}}}, {"sticker", file(13)}}}};
    const QJsonObject animation{{"@type", "messageAnimation"}, {"animation", QJsonObject{{"width", 320}, {"height", 240}, {"mime_type", "video/mp4"},
                                                                                         {"thumbnail", QJsonObject{{"file", file(15)}}}, {"animation", file(14)}}}};
    const QJsonObject document{{"@type", "messageDocument"}, {"document", QJsonObject{{"file_name", "minutes.pdf"}, {"mime_type", "application/pdf"}, {"document", file(16)}}}};
    const QJsonObject voice{{"@type", "messageVoiceNote"}, {"voice_note", QJsonObject{{"duration", 4}, {"mime_type", "audio/ogg"}, {"voice", file(17)}}}};
    const QString text = QStringLiteral("See you there ⭐ and bring the map");
    const QJsonObject emojiText{{"@type", "messageText"}, {"text", QJsonObject{{"text", text}, {"entities", QJsonArray{QJsonObject{
        {"offset", text.indexOf("⭐")}, {"length", 1}, {"type", QJsonObject{{"@type", "textEntityTypeCustomEmoji"}, {"custom_emoji_id", "7000000000000000001"}}}}}}}}};
    const QJsonArray messages{QJsonObject{{"id", 1}, {"from", 101}, {"date", -3600}, {"text", "Here are the pictures from the trip"}},
                              message(2, 101, photo), message(3, 777000971, sticker), message(4, 101, animation),
                              message(5, 101, document), message(6, 777000971, voice), message(7, 101, emojiText)};
    QJsonArray files;
    for (int id : {11, 12, 15, 18})
        files.append(QJsonObject{{"id", id}, {"name", QString("picture%1.png").arg(id)}, {"kind", "png"}});
    for (const auto &[id, name, kind] : {std::tuple{13, "sticker.webp", "webp"}, {14, "animation.mp4", "mp4"}, {16, "minutes.pdf", "text"}, {17, "voice.ogg", "ogg"}})
        files.append(QJsonObject{{"id", id}, {"name", name}, {"kind", kind}});
    const QJsonArray emoji{QJsonObject{{"id", "7000000000000000001"}, {"format", "webp"}, {"file", 18}}};
    return {{"code", "12345"},
            {"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}}}},
            {"files", files},
            {"custom_emoji", emoji},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009711"}, {"user", QJsonObject{{"id", 777000971}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{QJsonObject{{"id", 101}, {"kind", "private"}, {"user_id", 101},
                                                                                 {"title", "Grace Hopper"}, {"messages", messages}}}}}}}};
}

} // namespace

class TelegramMediaWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void cleanup()
    {
        await(TdLibDatabaseKey::remove(telegramUser));
        await(matrix::SecureTokenStore::deleteToken(telegramUser));
    }

    void aChatOfEveryMediaKind()
    {
        SKIP_WITHOUT_HOMESERVER();
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the library cannot be loaded the program's way under AddressSanitizer");
#endif
        QDir(supportDirectory()).removeRecursively();
        const TestUser reader = registerUser(QStringLiteral("tgmediareader"));
        useStandInWorld(m_dir.filePath("world.json"), world());
        AppDriver app(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")), useStandInLibrary);
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        app.signIn(testHomeserver().toString(), reader.localpart, reader.password);

        app.container().read(routerProvider)->go(QStringLiteral("/login?addAccount=true"));
        app.type(QStringLiteral("homeserverField"), QStringLiteral("telegram.org"));
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("phoneStep")));
        app.type(QStringLiteral("phoneField"), QStringLiteral("+15550009711"));
        app.click(QStringLiteral("nextButton"));
        QVERIFY(app.waitFor(QStringLiteral("codeStep")));
        app.type(QStringLiteral("codeField"), QStringLiteral("12345"));
        app.click(QStringLiteral("verifyButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));

        app.container().read(routerProvider)->go(AppRouter::roomLocation(QStringLiteral("tg_101")));
        QVERIFY(app.waitFor(QStringLiteral("chatScreen")));
        const std::shared_ptr<RoomMessages> messages = app.container().read(timelineProvider, QStringLiteral("tg_101"));
        QVERIFY(messages);
        QVERIFY2(QTest::qWaitFor([&] { return messages->count() == 7; }, 20000), qPrintable(QString::number(messages->count())));
        const auto filled = [&](const QString &eventId) {
            const int row = messages->rowOf(eventId);
            return row >= 0 && messages->at(row).mediaUrl.has_value();
        };
        QVERIFY(QTest::qWaitFor([&] { return filled("tg_msg_2") && filled("tg_msg_3") && filled("tg_msg_4") && filled("tg_msg_5") && filled("tg_msg_6"); }, 20000));
        app.waitUntilDrawn();
        app.screenshot(QStringLiteral("telegram-media-chat"));
    }
};

QTEST_MAIN(TelegramMediaWindowTest)
#include "tst_telegram_media_window.moc"
