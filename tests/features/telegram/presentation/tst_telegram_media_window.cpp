// The real window with a Telegram chat of every media kind: signed in to the
// test homeserver, a user adds a Telegram account of the stand-in world (loaded as a
// library, the way the program loads TDLib), opens the chat, and sees each
// of its files fill in.

#include "core/router/app_router.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/telegram/world/telegram_window_sign_in.h"
#include "features/telegram/world/world_fixture.h"
#include "features/rooms/domain/conversation_key.h"
#include "matrix/homeserver_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

// Builds a made-up Telegram world as JSON, hands it to the running program and checks what the
// window makes of it. Ids tie the JSON together: a message names a file by number, the file list
// says what is stored under that number, and a custom emoji points to a file in the same way. The
// test then goes in a fixed order, since later steps use what earlier ones left: world in place,
// program started, both sign-ins, chat opened, rows and files awaited, emoji checked, and last the
// switch of layout.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// Must agree with the user id of the account in world(): it names the account in the conversation
// key and is what cleanup forgets.
const QString telegramUser = QStringLiteral("tg_777000971");

// A file as a message first mentions it: not downloaded and without a path. The id has to be among
// the stored files of world() for the content to come.
QJsonObject file(int id)
{
    return {{"@type", "file"}, {"id", id}, {"size", 67}, {"local", QJsonObject{{"is_downloading_completed", false}, {"path", ""}}}};
}

QJsonObject message(int id, qint64 from, const QJsonObject &content)
{
    // The date rises with the id, a minute for each step: id 2 gives -3480 and id 8 gives -3120.
    // That keeps message 8 the newest and places them all after message 1, which is written out by
    // hand at -3600.
    return {{"id", id}, {"from", from}, {"date", -3600 + id * 60}, {"content", content}};
}

// A chat with a text, a photo, a sticker, an animation, a file, a voice note,
// a text with a picture custom emoji and one with an animated custom emoji;
// every picture a red pixel.
QJsonObject world()
{
    const QJsonObject photo{{"@type", "messagePhoto"}, {"caption", QJsonObject{{"text", "The harbour this morning"}}},
                            {"photo", QJsonObject{{"sizes", QJsonArray{QJsonObject{{"width", 640}, {"height", 480}, {"photo", file(11)}}}}}}};
    // Thumbnail and sticker are separate files, 12 and 13, so each needs its own entry in the file
    // list; the animation does the same with 15 and 14.
    const QJsonObject sticker{{"@type", "messageSticker"}, {"sticker", QJsonObject{{"emoji", "👍"}, {"width", 512}, {"height", 512},
                                                                                   {"thumbnail", QJsonObject{{"file", file(12)}}}, {"sticker", file(13)}}}};
    const QJsonObject animation{{"@type", "messageAnimation"}, {"animation", QJsonObject{{"width", 320}, {"height", 240}, {"mime_type", "video/mp4"},
                                                                                         {"thumbnail", QJsonObject{{"file", file(15)}}}, {"animation", file(14)}}}};
    const QJsonObject document{{"@type", "messageDocument"}, {"document", QJsonObject{{"file_name", "minutes.pdf"}, {"mime_type", "application/pdf"}, {"document", file(16)}}}};
    const QJsonObject voice{{"@type", "messageVoiceNote"}, {"voice_note", QJsonObject{{"duration", 4}, {"mime_type", "audio/ogg"}, {"voice", file(17)}}}};
    // The compass names no emoji: its own characters stay.
    const QString text = QStringLiteral("See you there ⭐ and bring the map 🧭");
    // Offset and length count UTF-16 units, as both QString and Telegram's text entities do. The
    // star is one unit at offset 14; the compass is a surrogate pair, so it has length 2 at offset
    // 34.
    const auto emojiAt = [&](const QString &characters, const QString &id) {
        return QJsonObject{{"offset", text.indexOf(characters)}, {"length", characters.size()},
                           {"type", QJsonObject{{"@type", "textEntityTypeCustomEmoji"}, {"custom_emoji_id", id}}}};
    };
    const QJsonObject emojiText{{"@type", "messageText"}, {"text", QJsonObject{{"text", text}, {"entities", QJsonArray{
        emojiAt("⭐", "7000000000000000001"), emojiAt("🧭", "7000000000000000099")}}}}};
    // The same animated emoji twice: both play the one animation.
    const QString cheer = QStringLiteral("Well done 🎉 and 🎉 again, all at https://harbour.example/photos");
    // The offset is passed in because searching for the characters alone would find the first of
    // the two again. The length is 2 as 🎉 is a surrogate pair; the offsets come out as 10 and 17.
    const auto animatedAt = [&](qsizetype offset) {
        return QJsonObject{{"offset", offset}, {"length", 2},
                           {"type", QJsonObject{{"@type", "textEntityTypeCustomEmoji"}, {"custom_emoji_id", "7000000000000000002"}}}};
    };
    const QJsonObject animatedText{{"@type", "messageText"}, {"text", QJsonObject{{"text", cheer}, {"entities", QJsonArray{
        animatedAt(cheer.indexOf("🎉")), animatedAt(cheer.lastIndexOf("🎉"))}}}}};
    const QJsonArray messages{QJsonObject{{"id", 1}, {"from", 101}, {"date", -3600}, {"text", "Here are the pictures from the trip"}},
                              message(2, 101, photo), message(3, 777000971, sticker), message(4, 101, animation),
                              message(5, 101, document), message(6, 777000971, voice), message(7, 101, emojiText),
                              message(8, 777000971, animatedText)};
    QJsonArray files;
    for (int id : {11, 12, 15, 18})
        files.append(storedFile(id, QString("picture%1.png").arg(id), "png"));
    // Only the first element spells out std::tuple: it fixes the type of the list, and the bare
    // braces after it convert to that type.
    for (const auto &[id, name, kind] : {std::tuple{13, "sticker.webp", "webp"}, {14, "animation.mp4", "mp4"}, {16, "minutes.pdf", "text"},
                                         {17, "voice.ogg", "ogg"}, {19, "party.tgs", "lottie"}})
        files.append(storedFile(id, name, kind));
    // The id ending in 99, which the compass carries, is left out on purpose of this list; adding
    // it would change the number of emoji views the test expects.
    const QJsonArray emoji{QJsonObject{{"id", "7000000000000000001"}, {"format", "webp"}, {"file", 18}},
                           QJsonObject{{"id", "7000000000000000002"}, {"format", "tgs"}, {"file", 19}}};
    return {{"code", "12345"},
            {"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}}}},
            {"files", files},
            {"custom_emoji", emoji},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009711"}, {"user", QJsonObject{{"id", 777000971}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{QJsonObject{{"id", 101}, {"kind", "private"}, {"user_id", 101},
                                                                                 {"title", "Grace Hopper"}, {"messages", messages}}}}}}}};
}

} // namespace

// The directory belongs to the test object and so outlives the program started inside the test,
// whose database lies in it.
class TelegramMediaWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test calls this after each test function, also when a check failed and returned early, so
    // the account is forgotten either way.
    void cleanup() { forgetTelegramAccount(telegramUser); }

    void aChatOfEveryMediaKind()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Cleared before the program starts, as the test expects to begin at the login page.
        QDir(supportDirectory()).removeRecursively();
        const TestUser reader = registerUser(QStringLiteral("tgmediareader"));
        QVERIFY(useWorld(m_dir, world()));
        AppDriver app(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")), useStandInLibrary);
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        app.signIn(testHomeserver().toString(), reader.localpart, reader.password);

        app.container().read(routerProvider)->go(QStringLiteral("/login?addAccount=true"));
        QVERIFY(signInToTelegram(app, QStringLiteral("+15550009711"), QStringLiteral("12345")));

        app.container().read(routerProvider)->go(AppRouter::roomLocation(ConversationKey::of(QStringLiteral("telegram"), telegramUser, QStringLiteral("tg_101"))));
        QVERIFY(app.waitFor(QStringLiteral("chatScreen")));
        const std::shared_ptr<RoomMessages> messages = app.container().read(timelineProvider, ConversationKey::of(QStringLiteral("telegram"), telegramUser, QStringLiteral("tg_101")));
        QVERIFY(messages);
        // Eight is the full number of messages in world(); a message added there has to be counted
        // here too.
        QVERIFY2(QTest::qWaitFor([&] { return messages->count() == 8; }, 20000), qPrintable(QString::number(messages->count())));
        // The row is looked up anew at each poll, and a negative one means the message is not in
        // the timeline, so at() is not reached with it.
        const auto filled = [&](const QString &eventId) {
            const int row = messages->rowOf(eventId);
            return row >= 0 && messages->at(row).mediaUrl.has_value();
        };
        // Messages 2 to 6 are the ones with a file of their own; 1, 7 and 8 are texts and are not
        // waited for.
        QVERIFY(QTest::qWaitFor([&] { return filled("tg_msg_2") && filled("tg_msg_3") && filled("tg_msg_4") && filled("tg_msg_5") && filled("tg_msg_6"); }, 20000));
        // The animated emoji of the newest text play where the text leaves
        // their places clear; the picture emoji is the text's own.
        const auto animatedViews = [&] {
            QList<QQuickItem *> views;
            for (QQuickItem *view : app.items(QStringLiteral("customEmojiView"))) {
                if (view->isVisible() && view->property("animated").toBool())
                    views.append(view);
            }
            return views;
        };
        QVERIFY(QTest::qWaitFor([&] { return animatedViews().size() == 2; }, 20000));
        // Two views for the party emoji and one for the star. The compass adds none, having no
        // picture in the world.
        QTRY_COMPARE_WITH_TIMEOUT(app.items(QStringLiteral("customEmojiView")).size(), 3, 20000);
        const QList<QQuickItem *> texts = app.items(QStringLiteral("emojiText"));
        const auto compass = std::find_if(texts.cbegin(), texts.cend(), [](QQuickItem *text) {
            return text->property("text").toString().contains(QStringLiteral("See you there"));
        });
        // Has to come before the iterator is dereferenced below.
        QVERIFY(compass != texts.cend());
        QVERIFY((*compass)->property("text").toString().contains(QStringLiteral("🧭")));
        const QList<QQuickItem *> views = animatedViews();
        // Either comparison will do because the text may wrap: on one line the second emoji lies
        // further right, after a wrap it lies lower and perhaps further left.
        QVERIFY(views.first()->x() < views.last()->x() || views.first()->y() < views.last()->y());
        QCOMPARE(views.first()->width(), 20.0);
        const int shown = views.first()->property("framesShown").toInt();
        // Counting from a first reading shows that the animation keeps running, not just that it
        // drew once: from 3 frames it must reach at least 9.
        QVERIFY(QTest::qWaitFor([&] { return views.first()->property("framesShown").toInt() > shown + 5; }, 10000));
        // No events are handled between the two reads, so neither count can move on while they are
        // compared.
        QCOMPARE(views.last()->property("framesShown"), views.first()->property("framesShown"));
        app.waitUntilDrawn();
        app.screenshot(QStringLiteral("telegram-media-chat"));

        // In the IRC layout the pictures and the file keep their own size at
        // the start of the content column, as in the other layouts, rather
        // than stretching across the window.
        await(app.container().read(settingsProvider)->setMessageLayout(MessageLayout::Irc));
        QQuickItem *ircRow = app.waitFor(QStringLiteral("ircRow"));
        QVERIFY(ircRow);
        app.waitUntilDrawn();
        for (const QString &name : {QStringLiteral("stickerContent"), QStringLiteral("fileChip"), QStringLiteral("animationContent")}) {
            // Looked up only after the layout has changed and been drawn, so that the sizes
            // measured are those of the new layout.
            QQuickItem *shown = app.item(name);
            QVERIFY2(shown, qPrintable(name));
            // The check for a width above zero is needed since qFuzzyCompare finds 0 equal to 0,
            // and an item collapsed to nothing would pass.
            QVERIFY2(shown->width() > 0 && qFuzzyCompare(shown->width(), shown->implicitWidth()),
                     qPrintable(QStringLiteral("%1: %2 px of %3, its own %4").arg(name).arg(shown->width()).arg(ircRow->width()).arg(shown->implicitWidth())));
            // Both edges are in scene coordinates, so nesting does not matter: with the row's left
            // edge at 300, each item must start at 448.
            QCOMPARE(AppDriver::sceneRect(shown).left(), AppDriver::sceneRect(ircRow).left() + 148);
        }
        app.screenshot(QStringLiteral("telegram-media-chat-irc"));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included below it.
QTEST_MAIN(TelegramMediaWindowTest)
#include "tst_telegram_media_window.moc"
