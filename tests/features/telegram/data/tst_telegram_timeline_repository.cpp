// Telegram messages as message views: every kind of content, malformed
// messages as TDLib might hand them out, and history pages, names and reply
// previews read from the stand-in world.

#include "database/database_test_support.h"
#include "features/telegram/data/telegram_timeline_repository.h"
#include "features/telegram/world/signed_in_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Stands for an unset optional in expected values, so a table row can tell "no value" from an
// empty string.
const QString none = QStringLiteral("<none>");

// Turns an optional into a plain string that QCOMPARE can compare and print. A value that is set
// but empty stays "" and so does not match a row expecting none.
QString orNone(const std::optional<QString> &text)
{
    return text.value_or(none);
}

QString sizeOf(const MessageDisplay &view)
{
    // Counts as absent only if both sides are unset. If one is set, the other shows as -1, so a
    // width of 640 without a height reads "640x-1" and fails against both none and a full size.
    if (!view.width && !view.height)
        return none;
    return QString::number(view.width.value_or(-1)) + QLatin1Char('x') + QString::number(view.height.value_or(-1));
}

// Malformed JSON yields a null document and hence an empty object, with no error. A typo in a
// literal therefore shows up as missing fields in the test that uses it.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Takes the message by value so that the coroutine owns it across the await; the repository is a
// reference and must outlive the task. Only std::invalid_argument counts as a refusal. Any other
// exception leaves the task and reaches whoever waits for it.
QCoro::Task<bool> refusesAsInvalid(TelegramTimelineRepository &repository, QJsonObject message)
{
    try {
        co_await repository.convertMessage(std::move(message));
    } catch (const std::invalid_argument &) {
        co_return true;
    }
    co_return false;
}

// Counts over the whole list of requests the fake holds, not just those since the last call. A
// count that stays the same after further work therefore shows that no new request of that type
// was sent.
int requestsOf(const QString &type)
{
    const QList<QJsonObject> sent = FakeTdJson::instance().sent();
    return int(std::count_if(sent.begin(), sent.end(), [&](const QJsonObject &r) { return r.value("@type").toString() == type; }));
}

// Files of each kind in TDLib's folder, as their first bytes show them.
void writeMediaFiles(const QString &directory)
{
    // Contents that hold zero bytes need an explicit length, since a QByteArray made from a plain
    // literal ends at the first zero. The mp4 literal is split after \x18 because the f of "ftyp"
    // is a hex digit and would be read as part of the escape: 4 + 8 bytes give the 12. In text.jpg
    // the name and the bytes disagree, which one row below depends on.
    const QList<std::pair<QString, QByteArray>> files{{"photo.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4)}, {"clip.mp4", QByteArray("\0\0\0\x18" "ftypmp42", 12)},
                                                      {"voice.ogg", "OggS"}, {"doc.pdf", "%PDF-1.4"}, {"thumb.webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16)},
                                                      {"sticker.tgs", "\x1F\x8B\x08"}, {"text.jpg", "plain text"}};
    for (const auto &[name, bytes] : files) {
        QFile file(directory + "/" + name);
        // QVERIFY returns from the function it stands in, so this helper has to be void, and after
        // a failure here init() still carries on with its next line.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when QFile goes out of scope at the end of each turn,
        // before any test reads it.
        file.write(bytes + QByteArray(64, 'x'));
    }
}

// Chat 101 with Grace (user 101): a text, a photo whose file TDLib holds, a
// reply to the text, a message of Grace's again, and 120 older texts.
QJsonObject fixture(const QString &directory)
{
    // Ids and dates rise together, so the order by id is also the order by time. Ids 121 to 199
    // stay unused: the message before 200 is 120, and a newest page of 50 holds 203 to 200 and
    // then 120 to 75.
    QJsonArray messages;
    for (int i = 1; i <= 120; ++i)
        messages.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i}, {"text", QString("old %1").arg(i)}});
    // Two sizes, both marked as downloaded. The small one names small.jpg, which writeMediaFiles()
    // does not write, so a view that chose it could not match the 800x600 and photo.jpg that
    // pagesFromTheWorld() expects. $DIR is filled in before parsing because the path sits inside
    // the JSON text.
    const QJsonObject photo = parse(QByteArray(R"({"@type":"messagePhoto","photo":{"sizes":[{"width":90,"height":90,"photo":{"id":7,"local":{"is_downloading_completed":true,"path":"$DIR/small.jpg"}}},{"width":800,"height":600,"photo":{"id":8,"local":{"is_downloading_completed":true,"path":"$DIR/photo.jpg"}}}]}})").replace("$DIR", directory.toUtf8()));
    messages.append(QJsonObject{{"id", 200}, {"from", 101}, {"date", 1766100000}, {"text", "Meet at nine"}});
    messages.append(QJsonObject{{"id", 201}, {"from", 101}, {"date", 1766100001}, {"content", photo}});
    // Sent by 777000123, the account's own user, so its view must be marked as own. It quotes
    // message 200 just as 203 does, which lets a test check that two replies to one message cost
    // one lookup.
    messages.append(QJsonObject{{"id", 202}, {"from", 777000123}, {"date", 1766100002}, {"text", "Fine"}, {"reply_to", 200}});
    messages.append(QJsonObject{{"id", 203}, {"from", 101}, {"date", 1766100003}, {"text", "See you"}, {"reply_to", 200}});
    // The phone has to match the one init() signs in with. Grace is listed under users for name
    // lookups, while Ada comes from the account's own user object.
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550001111"},
                                                {"user", QJsonObject{{"id", 777000123}, {"first_name", "Ada"}, {"last_name", "Lovelace"}}},
                                                {"chats", QJsonArray{QJsonObject{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}, {"messages", messages}}}}}}}};
}

} // namespace

// Each test, and each row of a table, runs between its own init() and cleanup() with a new folder,
// world and signed-in client. The tests build their repositories themselves, because names and
// previews are kept per repository: one that checks what is kept must use a single repository
// throughout, while convert() starts with a new one on each call.
class TelegramTimelineRepositoryTest : public QObject
{
    Q_OBJECT

    TelegramWorld *m_world = nullptr;
    // The folder the media files are written to, and also the one given to the client and the file
    // helper, so paths in it count as TDLib's own. It is not reset in cleanup(): it lasts until
    // the next init() replaces it or the test object goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TdLibClient> m_client;

    std::shared_ptr<TdLibFileHelper> files() { return std::make_shared<TdLibFileHelper>(m_client, m_dir->path()); }

    // Uses a new repository for each call, so nothing looked up for one message can affect the
    // next. waitFor() spins the event loop until the task is done and rethrows what the task
    // throws.
    MessageDisplay convert(const QJsonObject &message)
    {
        TelegramTimelineRepository repository(m_client, files());
        return QCoro::waitFor(repository.convertMessage(message));
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: the folder must exist before files are written into it, and its path
        // goes into the fixture. The world is installed before the client signs in to it.
        m_dir = std::make_unique<QTemporaryDir>();
        writeMediaFiles(m_dir->path());
        m_world = new TelegramWorld(fixture(m_dir->path()));
        m_world->install();
        m_client = signedInClient(*m_world, m_dir->path(), QStringLiteral("+15550001111"));
    }

    void cleanup()
    {
        // Undoes init() in reverse: the client is released while the world still exists.
        // Repositories and file helpers share the client, so tests keep them in locals, which are
        // gone by the time this runs.
        m_client.reset();
        delete m_world;
    }

    // One message content, as TDLib hands it out, and what its view shows.
    void contentOfEveryKind_data()
    {
        // Qt Test builds the rows before it calls init() for any of them, so the folder's path is
        // not known yet. Rows write $DIR instead, and the test function replaces it in both the
        // content and the expected media.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("messageType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("mimetype");
        QTest::addColumn<QString>("size");

        // Gives a bare "local" member without enclosing braces, to be put inside a file object
        // that the row has opened and closes itself. Extra braces in the row's tail belong to that
        // object and its parents.
        const auto done = [](const char *name) { return "\"local\":{\"is_downloading_completed\":true,\"path\":\"$DIR/" + QByteArray(name) + "\"}"; };
        const QByteArray pending = R"("local":{"is_downloading_completed":false,"path":""})";
        QTest::newRow("text") << QByteArray(R"({"@type":"messageText","text":{"text":"hi"}})") << "m.text" << "hi" << none << none << none;
        // A caption that is present but empty gives an empty body; the next row, with no caption
        // at all, gets "Photo". The document row with an empty caption further down behaves
        // differently and falls back to the file name.
        QTest::newRow("photo, empty caption") << QByteArray(R"({"@type":"messagePhoto","caption":{"text":""},"photo":{"sizes":[{"width":3,"height":2,"photo":{)" + done("photo.jpg") + "}}]}}")
                                              << "m.image" << "" << "$DIR/photo.jpg" << "image/jpeg" << "3x2";
        // With no size to choose there is no file object either, so the type and the dimensions
        // stay unset rather than taking defaults.
        QTest::newRow("photo without caption or sizes") << QByteArray(R"({"@type":"messagePhoto","photo":{}})") << "m.image" << "Photo" << none << none << none;
        // A file still to be downloaded leaves the media unset, but the type and size are filled
        // in already. The JSON names no type, so video/mp4 is the default for videos.
        QTest::newRow("video, not downloaded") << QByteArray(R"({"@type":"messageVideo","video":{"width":640,"height":360,"duration":3,"video":{"id":4,)" + pending + "}}}")
                                               << "m.video" << "Video" << none << "video/mp4" << "640x360";
        // Without a length the view falls back to a square of 240x240.
        QTest::newRow("video note without length") << QByteArray(R"({"@type":"messageVideoNote","video_note":{"video":{)" + done("clip.mp4") + "}}}")
                                                   << "m.video" << "Video message" << "$DIR/clip.mp4" << "video/mp4" << "240x240";
        QTest::newRow("voice note") << QByteArray(R"({"@type":"messageVoiceNote","voice_note":{"voice":{)" + done("voice.ogg") + "}}}")
                                    << "m.audio" << "Voice message" << "$DIR/voice.ogg" << "audio/ogg" << none;
        // Performer and title are joined by a dash; the next row, with a title alone, has no dash.
        // The type comes from the JSON here and defaults to audio/mpeg there. Neither row has a
        // file object, yet both have a type.
        QTest::newRow("audio, performer and title") << QByteArray(R"({"@type":"messageAudio","audio":{"performer":"Nina","title":"Sinnerman","mime_type":"audio/flac"}})")
                                                    << "m.audio" << "Nina — Sinnerman" << none << "audio/flac" << none;
        QTest::newRow("audio, title only") << QByteArray(R"({"@type":"messageAudio","audio":{"title":"Sinnerman"}})") << "m.audio" << "Sinnerman" << none << "audio/mpeg" << none;
        QTest::newRow("document by file name") << QByteArray(R"({"@type":"messageDocument","document":{"file_name":"a.pdf","mime_type":"application/pdf","document":{)" + done("doc.pdf") + "}}}")
                                               << "m.file" << "a.pdf" << "$DIR/doc.pdf" << "application/pdf" << none;
        // Without a document object the type is unset. The rows below that have a document object
        // but no mime_type get application/octet-stream instead.
        QTest::newRow("document without anything") << QByteArray(R"({"@type":"messageDocument"})") << "m.file" << "File" << none << none << none;
        // No format is given, and the thumbnail is shown although the sticker's own file is
        // complete too. The type follows the thumbnail, and the size falls back to 512x512.
        QTest::newRow("webp sticker shows its thumbnail") << QByteArray(R"({"@type":"messageSticker","sticker":{"emoji":"👍","thumbnail":{"file":{"local":{"is_downloading_completed":true,"path":"$DIR/thumb.webp"}}},"sticker":{)" + done("sticker.tgs") + "}}}")
                                                          << "m.sticker" << "👍 Sticker" << "$DIR/thumb.webp" << "image/webp" << "512x512";
        // For this format the sticker's own file wins over a thumbnail that is just as ready. With
        // no emoji the body keeps the space in front of "Sticker".
        QTest::newRow("tgs sticker shows its own file") << QByteArray(R"({"@type":"messageSticker","sticker":{"format":{"@type":"stickerFormatTgs"},"width":100,"height":100,"thumbnail":{"file":{"local":{"is_downloading_completed":true,"path":"$DIR/thumb.webp"}}},"sticker":{)" + done("sticker.tgs") + "}}}")
                                                        << "m.sticker" << " Sticker" << "$DIR/sticker.tgs" << "application/x-tgsticker" << "100x100";
        // The thumbnail must not step in while the sticker's own file is missing: the view would
        // then announce application/x-tgsticker for a webp picture.
        QTest::newRow("tgs sticker waits for its own file, its thumbnail here")
            << QByteArray(R"({"@type":"messageSticker","sticker":{"format":{"@type":"stickerFormatTgs"},"thumbnail":{"file":{"local":{"is_downloading_completed":true,"path":"$DIR/thumb.webp"}}},"sticker":{"id":9,)" + pending + "}}}")
            << "m.sticker" << " Sticker" << none << "application/x-tgsticker" << "512x512";
        QTest::newRow("webm sticker without thumbnail") << QByteArray(R"({"@type":"messageSticker","sticker":{"format":{"@type":"stickerFormatWebm"},"sticker":{"id":9,)" + pending + "}}}")
                                                        << "m.sticker" << " Sticker" << none << "video/webm" << "512x512";
        QTest::newRow("document, empty caption") << QByteArray(R"({"@type":"messageDocument","caption":{"@type":"formattedText","text":""},"document":{"file_name":"a.pdf","document":{)" + done("doc.pdf") + "}}}")
                                                 << "m.file" << "a.pdf" << "$DIR/doc.pdf" << "application/octet-stream" << none;
        // Unlike a photo's caption, an animation's is not used for the body, which stays "GIF"
        // even though "lol" is there.
        QTest::newRow("animation ignores its caption") << QByteArray(R"({"@type":"messageAnimation","caption":{"text":"lol"},"animation":{"width":4,"height":3,"animation":{)" + done("clip.mp4") + "}}}")
                                                       << "m.animation" << "GIF" << "$DIR/clip.mp4" << "video/mp4" << "4x3";
        // Files TDLib's JSON names that must not be shown.
        QTest::newRow("photo outside TDLib's folder") << QByteArray(R"({"@type":"messagePhoto","photo":{"sizes":[{"width":3,"height":2,"photo":{"local":{"is_downloading_completed":true,"path":"/etc/hostname"}}}]}})")
                                                      << "m.image" << "Photo" << none << "image/jpeg" << "3x2";
        // This path does begin with the folder's own path, so comparing the start of the text
        // would accept it. It has to be resolved before it is compared. As in the row above, the
        // view keeps its type and size and loses only the media.
        QTest::newRow("photo climbing out of the folder") << QByteArray(R"({"@type":"messagePhoto","photo":{"sizes":[{"width":3,"height":2,"photo":{"local":{"is_downloading_completed":true,"path":"$DIR/../../etc/hostname"}}}]}})")
                                                          << "m.image" << "Photo" << none << "image/jpeg" << "3x2";
        // The file exists, lies in the folder and is named .jpg, so nothing but its first bytes
        // can rule it out.
        QTest::newRow("photo that is text") << QByteArray(R"({"@type":"messagePhoto","photo":{"sizes":[{"width":3,"height":2,"photo":{)" + done("text.jpg") + "}}]}}")
                                            << "m.image" << "Photo" << none << "image/jpeg" << "3x2";
        // The bytes are those of a real picture, but not of the kind the format calls for. Being
        // some known media type is not enough; the content has to fit the type the view announces.
        QTest::newRow("animated sticker that is a picture") << QByteArray(R"({"@type":"messageSticker","sticker":{"format":{"@type":"stickerFormatTgs"},"sticker":{)" + done("photo.jpg") + "}}}")
                                                            << "m.sticker" << " Sticker" << none << "application/x-tgsticker" << "512x512";
        // This row and the two after it each break one link on the way to the file: the path, the
        // object around it and the completion flag. Each must end as "no file", not as an error,
        // with the rest of the view intact.
        QTest::newRow("path of the wrong type") << QByteArray(R"({"@type":"messageVoiceNote","voice_note":{"voice":{"local":{"is_downloading_completed":true,"path":7}}}})")
                                                << "m.audio" << "Voice message" << none << "audio/ogg" << none;
        QTest::newRow("local of the wrong type") << QByteArray(R"({"@type":"messageDocument","document":{"document":{"local":"$DIR/doc.pdf"}}})")
                                                 << "m.file" << "File" << none << "application/octet-stream" << none;
        QTest::newRow("completion of the wrong type") << QByteArray(R"({"@type":"messageDocument","document":{"document":{"local":{"is_downloading_completed":"yes","path":"$DIR/doc.pdf"}}}})")
                                                      << "m.file" << "File" << none << "application/octet-stream" << none;
        QTest::newRow("poll") << QByteArray(R"({"@type":"messagePoll"})") << "m.text" << "Poll" << none << none << none;
        // Kinds without a view of their own become text, with the type's name as body less its
        // "message" prefix. The next row has no such prefix, so its name stays whole.
        QTest::newRow("service message") << QByteArray(R"({"@type":"messagePinMessage","message_id":3})") << "m.text" << "PinMessage" << none << none << none;
        QTest::newRow("unknown kind") << QByteArray(R"({"@type":"somethingNew"})") << "m.text" << "somethingNew" << none << none << none;
        QTest::newRow("no content") << QByteArray("null") << "m.text" << "" << none << none << none;
        // Here the content is a JSON string that happens to spell a known type. It must be treated
        // like no content, not matched by its text.
        QTest::newRow("content of the wrong type") << QByteArray(R"("messageText")") << "m.text" << "" << none << none << none;
        QTest::newRow("text of the wrong type") << QByteArray(R"({"@type":"messageText","text":"hi"})") << "m.text" << "" << none << none << none;
        // A caption that is not an object counts as missing, so the default body is used. There is
        // no video object, hence neither type nor size.
        QTest::newRow("caption of the wrong type") << QByteArray(R"({"@type":"messageVideo","caption":7})") << "m.video" << "Video" << none << none << none;
        // Both a non-number and a negative number become 0. The sides are set, so the size reads
        // 0x0 and not none, unlike a message with no animation object.
        QTest::newRow("width of the wrong type") << QByteArray(R"({"@type":"messageAnimation","animation":{"width":"wide","height":-3}})")
                                                 << "m.animation" << "GIF" << none << "video/mp4" << "0x0";
        // Half a surrogate pair is not valid Unicode; the body must carry the replacement
        // character in its place and keep the letters around it.
        QTest::newRow("lone surrogate in a caption") << QByteArray(R"({"@type":"messagePhoto","caption":{"text":"a\ud800b"}})") << "m.image" << "a\uFFFDb" << none << none << none;
    }

    void contentOfEveryKind()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, media);
        const QByteArray json = content.replace("$DIR", m_dir->path().toUtf8());
        // Wrapped in an array because fromJson() takes only an object or an array at the top
        // level, while some rows are a bare null or string. at(0) then gives the value with its
        // type intact.
        const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().at(0);
        const MessageDisplay view = convert({{"id", 5}, {"chat_id", 101}, {"content", value}});
        QCOMPARE(view.eventId, QStringLiteral("tg_msg_5"));
        QTEST(orNone(view.messageType), "messageType");
        QTEST(view.body, "body");
        // The folder is put into a copy of the expected text; none holds no $DIR and passes
        // through unchanged.
        QCOMPARE(orNone(view.mediaUrl), QString(media).replace("$DIR", m_dir->path()));
        QTEST(orNone(view.mimetype), "mimetype");
        QTEST(sizeOf(view), "size");
        // Stickers alone have an event type of their own. For content that is not an object,
        // toObject() is empty and the comparison falls to m.room.message.
        QCOMPARE(view.eventType, value.toObject().value("@type") == "messageSticker" ? QStringLiteral("m.sticker") : QStringLiteral("m.room.message"));
    }

    // Custom-emoji spans of a text, where TDLib's entities may point anywhere.
    void customEmojiSpans()
    {
        // Offsets count UTF-16 units: the emoji takes two, so the text is 6 long and the span at 2
        // with length 2 covers it exactly. The span at 5 with length 2 would end at 7 and is
        // dropped, as are the empty one, the negative one, the one whose id is no number, the bold
        // one and the junk. The first id is a string because a JSON number held as a double could
        // not carry it exactly.
        const QJsonObject content = parse(R"({"@type":"messageText","text":{"text":"ab😀cd","entities":[
            {"offset":2,"length":2,"type":{"@type":"textEntityTypeCustomEmoji","custom_emoji_id":"5368324170671202286"}},
            {"offset":0,"length":1,"type":{"@type":"textEntityTypeBold"}},
            {"offset":4,"length":0,"type":{"@type":"textEntityTypeCustomEmoji","custom_emoji_id":1}},
            {"offset":5,"length":2,"type":{"@type":"textEntityTypeCustomEmoji","custom_emoji_id":2}},
            {"offset":-1,"length":2,"type":{"@type":"textEntityTypeCustomEmoji","custom_emoji_id":3}},
            {"offset":0,"length":1,"type":{"@type":"textEntityTypeCustomEmoji","custom_emoji_id":"abc"}},
            {"length":1,"type":{"@type":"textEntityTypeCustomEmoji","custom_emoji_id":4}},
            "junk"]}})");
        const MessageDisplay view = convert({{"id", 5}, {"content", content}});
        // The entity without an offset is kept and starts at 0. The spans stay in the order TDLib
        // gave them, not sorted by offset.
        const QList<CustomEmojiEntity> expected{{2, 2, 5368324170671202286}, {0, 1, 4}};
        QCOMPARE(view.customEmojiEntities, expected);
        // A well-formed span in a photo's caption is not reported; spans are taken from message
        // texts.
        QVERIFY(convert({{"id", 6}, {"content", parse(R"({"@type":"messagePhoto","caption":{"text":"x","entities":[{"offset":0,"length":1,"type":{"@type":"textEntityTypeCustomEmoji","custom_emoji_id":1}}]}})")}})
                    .customEmojiEntities.isEmpty());
    }

    void reactionsCountOnlyEmoji()
    {
        // The thumbs-up comes twice, and the later count replaces the earlier: 5, not 2 + 5 = 7. A
        // count of zero leaves no entry, and neither do custom, paid or untyped reactions.
        const QJsonObject info = parse(R"({"reactions":{"reactions":[
            {"type":{"@type":"reactionTypeEmoji","emoji":"👍"},"total_count":2},
            {"type":{"@type":"reactionTypeEmoji","emoji":"🔥"},"total_count":0},
            {"type":{"@type":"reactionTypeCustomEmoji","custom_emoji_id":9},"total_count":4},
            {"type":{"@type":"reactionTypePaid"},"total_count":1},
            {"total_count":3},
            {"type":{"@type":"reactionTypeEmoji","emoji":"👍"},"total_count":5}]}})");
        const QMap<QString, int> expected{{QStringLiteral("👍"), 5}};
        QCOMPARE(convert({{"id", 5}, {"interaction_info", info}}).reactions, expected);
        QVERIFY(convert({{"id", 5}, {"interaction_info", "many"}}).reactions.isEmpty());
    }

    // Fields of the message itself, present, missing or of the wrong type.
    void messageFields()
    {
        // The id may be a string of digits as well as a number. A sender that is a chat gets both
        // its id and its name from the chat id, with the minus sign kept.
        const MessageDisplay full = convert({{"id", "9"}, {"is_outgoing", true}, {"date", 1766000000}, {"edit_date", 1766000100},
                                             {"sender_id", QJsonObject{{"@type", "messageSenderChat"}, {"chat_id", -1001}}}});
        QCOMPARE(full.eventId, QStringLiteral("tg_msg_9"));
        QVERIFY(full.isOwn);
        QVERIFY(full.isEdited);
        QCOMPARE(full.timestamp.toSecsSinceEpoch(), 1766000000);
        QCOMPARE(full.senderId, QStringLiteral("tg_-1001"));
        QCOMPARE(full.senderDisplayName, QStringLiteral("Chat -1001"));

        // Wrong types fall back to defaults instead of failing the message: "yes" is not true, an
        // unreadable date becomes the epoch, and an unknown kind of sender leaves both the id and
        // the name empty.
        const MessageDisplay bare = convert({{"id", 9}, {"is_outgoing", "yes"}, {"date", "late"}, {"sender_id", QJsonObject{{"@type", "messageSenderBot"}}}});
        QVERIFY(!bare.isOwn);
        QVERIFY(!bare.isEdited);
        QCOMPARE(bare.timestamp.toSecsSinceEpoch(), 0);
        QVERIFY(bare.senderId.isEmpty());
        QVERIFY(bare.senderDisplayName.isEmpty());

        TelegramTimelineRepository repository(m_client);
        // The id is treated more strictly than the fields above, since the event id is built from
        // it: null, text, a fraction and an array must each be refused, not turned into 0 or
        // rounded.
        for (const QJsonValue badId : {QJsonValue(), QJsonValue("x"), QJsonValue(1.5), QJsonValue(QJsonArray{1})})
            QVERIFY(QCoro::waitFor(refusesAsInvalid(repository, {{"id", badId}})));
    }

    // TDLib answers with what its database holds first, and alone: a page
    // that comes short is asked on from its oldest message until it is
    // full, while a page from the database alone stays what it holds.
    void shortPagesAreAskedOn()
    {
        TelegramTimelineRepository repository(m_client);
        const QJsonObject firstLook{{"@type", "getChatHistory"}, {"chat_id", 101}, {"from_message_id", 0}, {"offset", 0}, {"limit", 3}, {"only_local", false}};
        // Sent past the repository to put three messages, 203 to 201, into the database;
        // from_message_id 0 means the newest. Without it the repository's first answer would not
        // be a short one.
        QCOMPARE(QCoro::waitFor(m_client->send(firstLook)).value("messages").toArray().size(), 3);
        // Has to come before the server page, which brings more messages into the database and
        // would make this page longer.
        QCOMPARE(QCoro::waitFor(repository.getLocalMessages(101)).size(), 3);
        const QList<MessageDisplay> newest = QCoro::waitFor(repository.getServerMessages(101));
        QCOMPARE(newest.size(), 50);
        QCOMPARE(newest.first().eventId, QStringLiteral("tg_msg_203"));
        // Ids must fall strictly from row to row, so a message repeated where the second answer
        // joins the first would fail here too. Each event id must be one messageIdOf() can read,
        // as its result is dereferenced unchecked.
        for (int row = 1; row < newest.size(); ++row)
            QVERIFY(*TelegramTimelineRepository::messageIdOf(newest.at(row).eventId) < *TelegramTimelineRepository::messageIdOf(newest.at(row - 1).eventId));
        const QList<QJsonObject> sent = FakeTdJson::instance().sent();
        // The database gave 3, so 50 - 3 = 47 are still wanted. This reads the very last request,
        // so no name or preview lookup may follow it; messages 203 to 201, with both senders and
        // the quoted text, already went through this same repository in the local page.
        QCOMPARE(sent.last().value("limit").toInt(), 47);
    }

    // The newest page, older pages behind it, names asked once per sender
    // and reply previews once per replied-to message.
    void pagesFromTheWorld()
    {
        TelegramTimelineRepository repository(m_client, files());
        const QList<MessageDisplay> newest = QCoro::waitFor(repository.getServerMessages(101));
        QCOMPARE(newest.size(), 50);
        QCOMPARE(newest.first().eventId, QStringLiteral("tg_msg_203"));
        QCOMPARE(newest.first().senderId, QStringLiteral("tg_101"));
        QCOMPARE(newest.first().senderDisplayName, QStringLiteral("Grace Hopper"));
        QCOMPARE(orNone(newest.first().replyToSenderName), QStringLiteral("Grace Hopper"));
        QCOMPARE(orNone(newest.first().replyToBody), QStringLiteral("Meet at nine"));
        // Rows follow the fixture backwards: 0 is message 203, 1 is Ada's 202, 2 is the photo 201
        // and 3 is the plain text 200, which quotes nothing.
        QVERIFY(newest.at(1).isOwn);
        QCOMPARE(newest.at(1).senderDisplayName, QStringLiteral("Ada Lovelace"));
        QCOMPARE(orNone(newest.at(2).mediaUrl), m_dir->path() + "/photo.jpg");
        QCOMPARE(sizeOf(newest.at(2)), QStringLiteral("800x600"));
        QVERIFY(!newest.at(3).replyToBody);
        // Fifty messages have two senders, Grace and Ada, and the two replies quote the same
        // message 200.
        QCOMPARE(requestsOf("getUser"), 2);
        QCOMPARE(requestsOf("getMessage"), 1);

        // The given id is itself left out: older than 71 starts at 70, and 50 messages end at 21.
        // The names are still known from the first page, so the getUser count below stays at 2.
        const QList<MessageDisplay> older = QCoro::waitFor(repository.getOlderMessages(101, 71));
        QCOMPARE(older.size(), 50);
        QCOMPARE(older.first().eventId, QStringLiteral("tg_msg_70"));
        QCOMPARE(older.last().eventId, QStringLiteral("tg_msg_21"));
        QCOMPARE(QCoro::waitFor(repository.getOlderMessages(101, 1)).size(), 0);
        QCOMPARE(requestsOf("getUser"), 2);
        // Belongs to the page before message 1, which came back empty. It still asked for a full
        // 50, and asked the server, not just the database.
        const QJsonObject lastHistory = FakeTdJson::instance().sent().last();
        QCOMPARE(lastHistory.value("from_message_id").toInteger(), 1);
        QCOMPARE(lastHistory.value("limit").toInt(), 50);
        QCOMPARE(lastHistory.value("only_local").toBool(), false);
    }

    // Failed lookups: no name or preview is kept, and the next message asks
    // again; a refused page reaches the caller.
    void failedLookups()
    {
        // One repository serves both conversions on purpose; a new one would ask again in any case
        // and could not show that a failure is not remembered.
        TelegramTimelineRepository repository(m_client);
        m_world->failRequests("getUser", 500, "Internal");
        m_world->failRequests("getMessage", 404, "Not Found");
        // Message 300 is not in the world and need not be, as convertMessage() works from the JSON
        // it is given. Its sender and the message it quotes do exist there, so both lookups can
        // succeed once the failures are cleared.
        const QJsonObject reply{{"id", 300}, {"chat_id", 101}, {"sender_id", QJsonObject{{"@type", "messageSenderUser"}, {"user_id", 101}}},
                                {"reply_to", QJsonObject{{"@type", "messageReplyToMessage"}, {"message_id", 200}}}};
        const MessageDisplay first = QCoro::waitFor(repository.convertMessage(reply));
        // A failed name lookup does not fail the message: the name is made from the user id, and
        // the preview is left unset.
        QCOMPARE(first.senderDisplayName, QStringLiteral("User 101"));
        QVERIFY(!first.replyToBody);
        m_world->clearFailures();
        const MessageDisplay second = QCoro::waitFor(repository.convertMessage(reply));
        QCOMPARE(second.senderDisplayName, QStringLiteral("Grace Hopper"));
        QCOMPARE(orNone(second.replyToBody), QStringLiteral("Meet at nine"));

        m_world->failRequests("getChatHistory", 500, "Internal");
        QCOMPARE(failureOf(repository.getLocalMessages(101)), QStringLiteral("TdLibError(500): Internal"));
        m_world->clearFailures();
        // Here 404 is a chat id the fixture lacks, not an error code. The failures are cleared
        // first, so this error is the world's own answer and not a planted one.
        QCOMPARE(failureOf(repository.getServerMessages(404)), QStringLiteral("TdLibError(400): Chat not found"));
    }
};

QTEST_GUILESS_MAIN(TelegramTimelineRepositoryTest)
#include "tst_telegram_timeline_repository.moc"
