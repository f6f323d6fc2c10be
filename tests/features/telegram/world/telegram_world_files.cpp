// The stand-in world's files: downloads with their progress and delays,
// custom emoji stickers and the account's own media sends.

#include "features/telegram/world/telegram_world.h"

#include "features/chat/lottie_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <stop_token>
#include <thread>

namespace ostrel::testing {

namespace {

// Serves files to clients from bytes prepared out of the fixture, and turns media the account
// sends into messages. readFiles fills m_files and creates m_later, so it has to run before a
// delayed delivery is asked for. fileRequest then picks the handler for a request that
// isFileRequest has accepted. A download reports half of the file at once and the whole of it
// either in the same reply or from a DelayedDelivery thread, which writes the file first and then
// pushes the results to the client. Stickers and downloads describe their files through the same
// fileObject, which derives the state of a file from its downloaded size.
const QString typeKey = QStringLiteral("@type");

QJsonObject typed(const QString &type, QJsonObject object = {})
{
    object.insert(typeKey, type);
    return object;
}

QByteArray update(const QString &type, QJsonObject object)
{
    return FakeTdJson::json(typed(type, std::move(object)));
}

// The first bytes of a file of each kind, enough for a reader that looks
// at signatures, and some more; "png" is a whole picture of one red pixel,
// "lottie" a whole animated sticker (TGS) that plays.
QByteArray bytesOf(const QString &kind)
{
    // A TGS sticker is gzip-compressed Lottie JSON, hence the compression.
    if (kind == QLatin1String("lottie"))
        return testing::gzip(testing::slidingSquareLottie());
    if (kind == QLatin1String("png"))
        return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082");
    QByteArray head;
    // Lengths are given because several signatures hold zero bytes, at which a plain C string
    // would end. The mp4 literal is split so that the "f" of "ftyp" is not read as one more hex
    // digit of \x18.
    if (kind == QLatin1String("jpeg"))
        head = QByteArray("\xFF\xD8\xFF\xE0", 4);
    else if (kind == QLatin1String("webp"))
        head = QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16);
    else if (kind == QLatin1String("tgs"))
        head = QByteArray("\x1F\x8B\x08\0", 4);
    else if (kind == QLatin1String("mp4"))
        head = QByteArray("\0\0\0\x18" "ftypmp42", 12);
    else if (kind == QLatin1String("ogg"))
        head = QByteArray("OggS\0\x02", 6);
    // A kind without a signature above, such as "text", is 240 filler bytes and nothing else; an
    // mp4 comes to 12 + 240 = 252.
    return head + QByteArray(240, 'x');
}

// A fixture file's bytes: read from "source" (a real clip, say), given as
// "base64", or made up to match its kind.
QByteArray bytesFrom(const QJsonObject &file, const QString &kind)
{
    // A source wins over "base64". One that cannot be opened gives an empty file and does not fall
    // back to made-up bytes.
    if (const QString source = file.value(QStringLiteral("source")).toString(); !source.isEmpty()) {
        QFile content(source);
        return content.open(QIODevice::ReadOnly) ? content.readAll() : QByteArray();
    }
    // Asks whether the key is there, not whether it has text, so an empty "base64" makes a file of
    // no bytes.
    if (file.contains(QStringLiteral("base64")))
        return QByteArray::fromBase64(file.value(QStringLiteral("base64")).toString().toLatin1());
    return bytesOf(kind);
}

// Maps the content types that carry a file to the JSON member that holds it. isFileRequest uses
// the keys to tell media from other messages, and sendMedia uses the values as member names. A
// type added here needs its own branch in sendMedia, where whatever is not a photo, document or
// animation is built as a sticker.
const QHash<QString, QString> &sendKinds()
{
    static const QHash<QString, QString> kinds{{QStringLiteral("inputMessagePhoto"), QStringLiteral("photo")},
                                               {QStringLiteral("inputMessageDocument"), QStringLiteral("document")},
                                               {QStringLiteral("inputMessageAnimation"), QStringLiteral("animation")},
                                               {QStringLiteral("inputMessageSticker"), QStringLiteral("sticker")}};
    return kinds;
}

} // namespace

// Runs one thread for each delayed delivery. When this object is destroyed, each std::jthread asks
// its thread to stop and joins it, so deliveries still waiting end early and push nothing.
struct TelegramWorld::DelayedDelivery
{
    struct Delivery
    {
        // Shared with the thread, because the Delivery that holds it is made and moved into the
        // list only after the thread has started.
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    std::mutex lock;
    std::list<Delivery> deliveries;

    // `before` runs on the thread once the delay has passed. Threads that
    // ended are joined here, so that they do not pile up.
    void add(TdClientHandle client, QList<QByteArray> results, int delayMs, std::function<void()> before = {})
    {
        const std::lock_guard locker(lock);
        // Removing an entry joins its thread. Only threads that have set done are removed, and
        // that is the last thing they do, so the join does not wait for another delivery's delay.
        deliveries.remove_if([](const Delivery &delivery) { return delivery.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread owns copies of all it uses and does not touch this object, so it needs
        // neither the lock nor anything of the caller's.
        std::jthread thread([client, results = std::move(results), delayMs, before = std::move(before), done](std::stop_token stop) {
            // Nobody notifies this condition variable. It and its mutex are local and serve only
            // as a sleep that a stop request can cut short.
            std::mutex waitLock;
            std::condition_variable_any wake;
            std::unique_lock waiting(waitLock);
            // The predicate is always false, so wait_for returns false both when the time is up
            // and when a stop was asked for. The second test tells the two apart and skips the
            // delivery after a stop.
            if (!wake.wait_for(waiting, stop, std::chrono::milliseconds(delayMs), [] { return false; }) && !stop.stop_requested()) {
                if (before)
                    before();
                for (const QByteArray &result : results)
                    FakeTdJson::instance().push(client, result);
            }
            // Set after a stop as well, and only once the last result has been pushed.
            done->store(true);
        });
        deliveries.push_back(Delivery{done, std::move(thread)});
    }
};

void TelegramWorld::readFiles(const QJsonObject &fixture)
{
    // Deliveries and delayed downloads go through this object without testing it for null, so it
    // is made before anything else.
    m_later = std::make_shared<DelayedDelivery>();
    for (const QJsonValue value : fixture.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        // A file without "delay_ms" gets -1, which leaves its delay to m_downloadDelayMs; 0 is a
        // delay of its own and means at once.
        m_files.push_back(File{file.value(QStringLiteral("id")).toInteger(), file.value(QStringLiteral("name")).toString(),
                               file.value(QStringLiteral("kind")).toString(QStringLiteral("text")), file.value(QStringLiteral("path")).toString(),
                               file.value(QStringLiteral("delay_ms")).toInt(-1)});
        File &added = m_files.back();
        added.bytes = bytesFrom(file, added.kind);
        // "size" can only lengthen a file: a made-up jpeg of 244 bytes with size 1000 gets 756
        // bytes more, while a smaller or missing size changes nothing.
        if (const qsizetype size = file.value(QStringLiteral("size")).toInteger(); size > added.bytes.size())
            added.bytes.append(QByteArray(size - added.bytes.size(), 'x'));
    }
    m_customEmoji = fixture.value(QStringLiteral("custom_emoji")).toArray();
    m_gifBot = fixture.value(QStringLiteral("gif_bot")).toObject();
    m_savedAnimations = fixture.value(QStringLiteral("saved_animations")).toArray();
    m_gifSearches = fixture.value(QStringLiteral("gif_searches")).toArray();
}

void TelegramWorld::deliverLater(TdClientHandle client, QList<QByteArray> results, int delayMs)
{
    m_later->add(client, std::move(results), delayMs);
}

// Counts for downloads asked from now on. Those already waiting keep the delay they started with,
// and a file with its own delay of 0 or more does not follow this one.
void TelegramWorld::setDownloadDelay(int milliseconds)
{
    const std::lock_guard locker(m_lock);
    m_downloadDelayMs = milliseconds;
}

void TelegramWorld::failSends(const QString &reason)
{
    const std::lock_guard locker(m_lock);
    m_sendFailure = reason;
}

// Ids in the order asked, with repeats. Ids of no known file are listed too, since downloadFile
// notes the id before it looks for the file.
QList<qint64> TelegramWorld::downloadsAsked() const
{
    const std::lock_guard locker(m_lock);
    return m_downloadsAsked;
}

// Has to agree with the branches of fileRequest, where any type not tested for is answered as
// getFile. A sendMessage counts only if its content is one of sendKinds.
bool TelegramWorld::isFileRequest(const QString &type, const QJsonObject &request)
{
    if (type == QLatin1String("sendMessage"))
        return sendKinds().contains(request.value(QStringLiteral("input_message_content")).toObject().value(typeKey).toString());
    return type == QLatin1String("downloadFile") || type == QLatin1String("getFile") || type == QLatin1String("getCustomEmojiStickers");
}

QList<QByteArray> TelegramWorld::fileRequest(TdClientHandle client, const Session &session, const QString &type, const QJsonObject &request)
{
    if (type == QLatin1String("downloadFile"))
        return downloadFile(client, session, request);
    if (type == QLatin1String("getCustomEmojiStickers"))
        return {getCustomEmojiStickers(request)};
    if (type == QLatin1String("sendMessage"))
        return sendMedia(session, request);
    // What is left is getFile. No record of finished downloads is consulted, so the file is
    // described with 0 bytes downloaded.
    const File *file = findFile(request.value(QStringLiteral("file_id")).toInteger());
    if (!file)
        return {FakeTdJson::error(request, 400, QStringLiteral("Invalid file identifier"))};
    return {FakeTdJson::answer(request, fileObject(*file, QString(), 0))};
}

// Gives null for an unknown id, and the first file in fixture order if two share an id.
const TelegramWorld::File *TelegramWorld::findFile(qint64 id) const
{
    const auto found = std::find_if(m_files.begin(), m_files.end(), [&](const File &file) { return file.id == id; });
    return found == m_files.end() ? nullptr : &*found;
}

// The whole state follows from the downloaded size. For 244 bytes, 0 is a download not begun, 122
// an active one and 244 a completed one. The path is shown only when complete, so callers may pass
// it at any stage. An empty file is complete from the start, as 0 equals its size.
QJsonObject TelegramWorld::fileObject(const File &file, const QString &localPath, qint64 downloaded) const
{
    const qint64 size = file.bytes.size();
    const bool complete = downloaded == size;
    const QJsonObject local = typed(QStringLiteral("localFile"), {{QStringLiteral("path"), complete ? localPath : QString()},
                                                                  {QStringLiteral("can_be_downloaded"), true},
                                                                  {QStringLiteral("is_downloading_active"), downloaded > 0 && !complete},
                                                                  {QStringLiteral("is_downloading_completed"), complete},
                                                                  {QStringLiteral("downloaded_size"), downloaded}});
    const QJsonObject remote = typed(QStringLiteral("remoteFile"), {{QStringLiteral("id"), QStringLiteral("remote_") + QString::number(file.id)},
                                                                    {QStringLiteral("is_uploading_completed"), true},
                                                                    {QStringLiteral("uploaded_size"), size}});
    return typed(QStringLiteral("file"), {{QStringLiteral("id"), file.id}, {QStringLiteral("size"), size}, {QStringLiteral("expected_size"), size},
                                          {QStringLiteral("local"), local}, {QStringLiteral("remote"), remote}});
}

// As TDLib: progress at once, the completed file after the download's time;
// a synchronous download answers then, any other at once.
QList<QByteArray> TelegramWorld::downloadFile(TdClientHandle client, const Session &session, const QJsonObject &request)
{
    const qint64 id = request.value(QStringLiteral("file_id")).toInteger();
    m_downloadsAsked.append(id);
    const File *file = findFile(id);
    if (!file)
        return {FakeTdJson::error(request, 400, QStringLiteral("Invalid file identifier"))};
    QString path = file->path;
    // Does nothing for a file whose fixture gave a path, since that path is reported as it is.
    // Having a function in both cases lets the code below call it without a test.
    std::function<void()> write = [] {};
    if (path.isEmpty()) {
        const QString folder = session.directory + QStringLiteral("/files");
        path = folder + QLatin1Char('/') + file->name;
        // Holds copies of the folder, path and bytes, as it may run on the delivery thread after
        // this call has returned.
        write = [folder, path, bytes = file->bytes] {
            QDir().mkpath(folder);
            QFile written(path);
            if (written.open(QIODevice::WriteOnly))
                written.write(bytes);
        };
    }
    const qint64 size = file->bytes.size();
    const QJsonObject done = fileObject(*file, path, size);
    QList<QByteArray> later{update(QStringLiteral("updateFile"), {{QStringLiteral("file"), done}})};
    // Half is rounded down: 122 of 244 bytes, but 0 of a single byte, which then does not show as
    // active.
    QList<QByteArray> now{update(QStringLiteral("updateFile"), {{QStringLiteral("file"), fileObject(*file, path, size / 2)}})};
    // In whichever list the answer goes, it follows the updateFile that is already there.
    const bool synchronous = request.value(QStringLiteral("synchronous")).toBool();
    (synchronous ? later : now).append(FakeTdJson::answer(request, synchronous ? done : fileObject(*file, path, size / 2)));
    // The file's own delay wins even when it is 0. With a world delay of 500, a file with
    // "delay_ms" 0 completes at once and one without it after 500 ms.
    const int delay = file->delayMs >= 0 ? file->delayMs : m_downloadDelayMs;
    // Without a delay no thread is started. The file is written before the results are returned,
    // and progress still comes ahead of completion.
    if (delay <= 0) {
        write();
        return now + later;
    }
    // The file is there when its download ends, as with TDLib.
    m_later->add(client, later, delay, write);
    return now;
}

QJsonObject TelegramWorld::stickerObject(const QJsonObject &emoji) const
{
    // A raw sticker is passed on exactly as the fixture has it, without a type or any default
    // added.
    if (emoji.contains(QStringLiteral("raw")))
        return emoji.value(QStringLiteral("raw")).toObject();
    // The name is capitalised to form the type: "webp" becomes "stickerFormatWebp".
    const QString format = emoji.value(QStringLiteral("format")).toString(QStringLiteral("webp"));
    // The keys hold file ids, not file objects. The file is shown as not downloaded, so a client
    // has to ask for it by id; an unknown id leaves an empty object.
    const auto fileOf = [&](const QString &key) {
        const File *file = findFile(emoji.value(key).toInteger());
        return file ? fileObject(*file, QString(), 0) : QJsonObject();
    };
    QJsonObject sticker{{QStringLiteral("id"), emoji.value(QStringLiteral("id"))},
                        {QStringLiteral("width"), 100},
                        {QStringLiteral("height"), 100},
                        {QStringLiteral("emoji"), QStringLiteral("\U0001F600")},
                        {QStringLiteral("format"), typed(QStringLiteral("stickerFormat") + format.left(1).toUpper() + format.mid(1))},
                        {QStringLiteral("full_type"), typed(QStringLiteral("stickerFullTypeCustomEmoji"),
                                                            {{QStringLiteral("custom_emoji_id"), emoji.value(QStringLiteral("id"))},
                                                             {QStringLiteral("needs_repainting"), false}})},
                        {QStringLiteral("sticker"), fileOf(QStringLiteral("file"))}};
    // Left out altogether when the fixture names none, so that a client also meets stickers
    // without a thumbnail.
    if (emoji.contains(QStringLiteral("thumbnail")))
        sticker.insert(QStringLiteral("thumbnail"), typed(QStringLiteral("thumbnail"), {{QStringLiteral("file"), fileOf(QStringLiteral("thumbnail"))}}));
    return typed(QStringLiteral("sticker"), sticker);
}

// Only the ids it knows, in the order asked, as TDLib leaves out the rest.
QByteArray TelegramWorld::getCustomEmojiStickers(const QJsonObject &request) const
{
    QJsonArray stickers;
    for (const QJsonValue asked : request.value(QStringLiteral("custom_emoji_ids")).toArray()) {
        // Ids come as numbers or as text, both in requests and in fixtures. Each side is turned
        // into text, so 5 and "5" are the same id. An id asked twice is answered twice.
        const QString id = asked.isString() ? asked.toString() : QString::number(asked.toInteger());
        for (const QJsonValue emoji : m_customEmoji) {
            const QJsonValue own = emoji.toObject().value(QStringLiteral("id"));
            if ((own.isString() ? own.toString() : QString::number(own.toInteger())) == id)
                stickers.append(stickerObject(emoji.toObject()));
        }
    }
    return FakeTdJson::answer(request, typed(QStringLiteral("stickers"), {{QStringLiteral("stickers"), stickers}}));
}

// The sent file becomes a message content of its kind whose file TDLib
// already holds, as it does for a file it uploaded.
QList<QByteArray> TelegramWorld::sendMedia(const Session &session, const QJsonObject &request)
{
    const qint64 chatId = request.value(QStringLiteral("chat_id")).toInteger();
    // Comes before chatOf, which is called for a chat known to exist.
    if (!findChat(m_accounts.at(session.account), chatId))
        return {FakeTdJson::error(request, 400, QStringLiteral("Chat not found"))};
    const Account &account = m_accounts.at(session.account);
    Chat &chat = chatOf(session.account, chatId);
    const QJsonObject input = request.value(QStringLiteral("input_message_content")).toObject();
    const QString kind = sendKinds().value(input.value(typeKey).toString());
    // A sticker's file is the content's own member; a photo's, document's
    // or animation's is inside its input object (inputPhoto, ...).
    const QJsonObject media = kind == QLatin1String("sticker") ? input : input.value(kind).toObject();
    // The member is named after the kind at both levels: a photo's file is at "photo", then
    // "photo" again, while a sticker's is at "sticker" directly.
    const QJsonObject inputFile = media.value(kind).toObject();
    // Refused before a file id is taken and before anything is added to the chat. Whether the path
    // leads to a file is not tested here but at the end.
    if (inputFile.value(typeKey).toString() != QLatin1String("inputFileLocal"))
        return {FakeTdJson::error(request, 400, QStringLiteral("The stand-in sends local files only"))};
    const QString path = inputFile.value(QStringLiteral("path")).toString();
    const qint64 fileId = ++m_nextFileId;
    // QFileInfo gives 0 for a file that does not exist, so a wrong path still passes through the
    // code below.
    const qint64 size = QFileInfo(path).size();
    const QJsonObject local = typed(QStringLiteral("localFile"), {{QStringLiteral("path"), path}, {QStringLiteral("is_downloading_completed"), true},
                                                                  {QStringLiteral("downloaded_size"), size}});
    // The same file at different stages of its upload: of 1000 bytes, 500 is still uploading and
    // 1000 is complete. The local copy is complete throughout, as the file was on disk from the
    // start.
    const auto fileWith = [&](qint64 uploaded) {
        return typed(QStringLiteral("file"), {{QStringLiteral("id"), fileId}, {QStringLiteral("size"), size}, {QStringLiteral("expected_size"), size},
                                              {QStringLiteral("local"), local},
                                              {QStringLiteral("remote"), typed(QStringLiteral("remoteFile"), {{QStringLiteral("uploaded_size"), uploaded},
                                                                                                             {QStringLiteral("is_uploading_completed"), uploaded == size}})}});
    };
    QJsonObject content;
    // The photo's 800 by 600 is fixed and not read from the picture, whereas animations and
    // stickers repeat the width and height of the request.
    if (kind == QLatin1String("photo"))
        content = typed(QStringLiteral("messagePhoto"), {{QStringLiteral("photo"), typed(QStringLiteral("photo"), {{QStringLiteral("sizes"), QJsonArray{typed(QStringLiteral("photoSize"), {{QStringLiteral("type"), QStringLiteral("x")}, {QStringLiteral("width"), 800}, {QStringLiteral("height"), 600}, {QStringLiteral("photo"), fileWith(size)}})}}})}});
    else if (kind == QLatin1String("document"))
        content = typed(QStringLiteral("messageDocument"), {{QStringLiteral("document"), typed(QStringLiteral("document"), {{QStringLiteral("file_name"), QFileInfo(path).fileName()}, {QStringLiteral("mime_type"), QStringLiteral("application/octet-stream")}, {QStringLiteral("document"), fileWith(size)}})}});
    else if (kind == QLatin1String("animation"))
        content = typed(QStringLiteral("messageAnimation"), {{QStringLiteral("animation"), typed(QStringLiteral("animation"), {{QStringLiteral("width"), media.value(QStringLiteral("width"))}, {QStringLiteral("height"), media.value(QStringLiteral("height"))}, {QStringLiteral("mime_type"), QStringLiteral("video/mp4")}, {QStringLiteral("animation"), fileWith(size)}})}});
    else
        content = typed(QStringLiteral("messageSticker"), {{QStringLiteral("sticker"), typed(QStringLiteral("sticker"), {{QStringLiteral("width"), input.value(QStringLiteral("width"))}, {QStringLiteral("height"), input.value(QStringLiteral("height"))}, {QStringLiteral("format"), typed(QStringLiteral("stickerFormatWebp"))}, {QStringLiteral("sticker"), fileWith(size)}})}});

    // The sender is the account's own user, which keeps the message out of the unread count that
    // viewMessages makes.
    const Message sent{0, account.user.value(QStringLiteral("id")).toInteger(), QDateTime::currentSecsSinceEpoch(), content};
    // The updates show the upload half done and then finished. The last argument is empty for an
    // existing regular file; a missing path or a folder gives the failure reason instead.
    return sendOwn(session, chat, sent, request, {update(QStringLiteral("updateFile"), {{QStringLiteral("file"), fileWith(size / 2)}}),
                                                  update(QStringLiteral("updateFile"), {{QStringLiteral("file"), fileWith(size)}})},
                   QFileInfo(path).isFile() ? QString() : QStringLiteral("FILE_NOT_FOUND"));
}

} // namespace ostrel::testing
