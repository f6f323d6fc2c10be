/*
 * Copies the emoji packs in the state of the client's rooms into image files and database rows.
 * importAllRoomPacks first gathers the pack events, from memory and then from the store, and
 * imports them one after another, each image awaited before the next. A PackTarget carries a
 * pack's progress through importImage and saveRows. Errors have a scope: one raised while
 * importing an image is logged and the next image follows, a malformed entry ends its pack and the
 * remaining packs of that room, and the next room still runs.
 */
#include "features/emoji/data/emoji_import_service.h"

#include "features/emoji/data/emoji_files.h"
#include "features/emoji/data/emoji_image_download.h"
#include "features/emoji/data/emoji_repository.h"
#include "matrix/client/matrix_client.h"
#include "matrix/media/mxc.h"
#include "matrix/store/client_store.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QJsonArray>

#include <algorithm>
#include <stdexcept>

namespace ostrel {

namespace {

const QString packEventType = QStringLiteral("im.ponies.room_emotes");

// Raised for content of the wrong JSON type; importAllRoomPacks catches it and logs it with the
// room id.
[[noreturn]] void typeError(const QString &what)
{
    throw std::runtime_error(("type error: " + what).toStdString());
}

// The member as an object; none when missing (or null where `nullAllowed`).
std::optional<QJsonObject> objectMember(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        typeError(where + QStringLiteral(" \"") + key + QStringLiteral("\" is not an object"));
    return value.toObject();
}

// Stricter than objectMember: an explicit null is an error here, and only a missing member gives
// none.
std::optional<QString> stringMember(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        typeError(where + QStringLiteral(" \"") + key + QStringLiteral("\" is not a string"));
    return value.toString();
}

// "emoticon" without "sticker", "sticker" without "emoticon", both words;
// a missing list (or one with neither word) gives `fallback`.
QString usageOf(const QJsonObject &object, const QString &fallback, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String("usage"));
    if (value.isUndefined())
        return fallback;
    if (!value.isArray())
        typeError(where + QStringLiteral(" \"usage\" is not a list"));
    const QJsonArray list = value.toArray();
    const bool emoticon = list.contains(QStringLiteral("emoticon"));
    const bool sticker = list.contains(QStringLiteral("sticker"));
    // When the flags differ, exactly one word is present. An image listing only "sticker" is a
    // sticker even in a pack for both, while an empty list takes the fallback.
    if (emoticon != sticker)
        return emoticon ? QStringLiteral("emoticon") : QStringLiteral("sticker");
    return emoticon ? QStringLiteral("both") : fallback;
}

// An integer as it is, a real number cut toward zero, anything else none.
std::optional<int> pixelsOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return int(std::trunc(value.toDouble()));
}

} // namespace

// The state of one pack's import, held in importPack's frame and passed on by reference. The id
// and the folder are set when the first image has passed its checks, so a pack without a usable
// image leaves neither a row nor a folder.
struct EmojiImportService::PackTarget
{
    QString name;
    QString sourceId;
    std::optional<qint64> packId; // made with the first image stored
    QString directory;
    // Counts files written, not entries seen: skipped images do not use up maxImagesPerPack.
    int written = 0;
    bool takenElsewhere = false; // another import made the pack meanwhile
    // Stored images whose rows are written together, a batch at a time.
    QList<CustomEmoji> unsaved;
};

EmojiImportService::EmojiImportService(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository)
    : m_client(std::move(client))
    , m_repository(std::move(repository))
{
}

QCoro::Task<> EmojiImportService::importAllRoomPacks()
{
    // Rooms may go while the downloads run: what the import needs of them is
    // taken first.
    QList<RoomPacks> rooms;
    QStringList restored;
    for (const matrix::Room *room : m_client->rooms()) {
        RoomPacks packs{room->id(), room->displayName(), {}};
        for (const matrix::RoomEvent &event : room->state().eventsOfType(packEventType))
            packs.packs.append({event.stateKey.value_or(QString()), event.content});
        // Such a room may lack its pack events in memory, so its id is noted for the lookup in the
        // store.
        if (!room->hasDetails())
            restored.append(room->id());
        rooms.append(std::move(packs));
    }
    co_await addStoredPacks(rooms, restored);
    for (RoomPacks &room : rooms) {
        if (room.packs.isEmpty())
            continue;
        // Copied because the room is moved into the call below, and the warning still needs the
        // id.
        const QString roomId = room.roomId;
        try {
            co_await importRoomPacks(std::move(room));
        } catch (const std::exception &error) {
            m_log.warning(QStringLiteral("Failed to import emoji from room ") + roomId + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
}

// A room restored from the store holds its summary alone until it is opened:
// its packs are in the store. What the room holds is newer.
QCoro::Task<> EmojiImportService::addStoredPacks(QList<RoomPacks> &rooms, QStringList restoredRoomIds)
{
    if (restoredRoomIds.isEmpty())
        co_return;
    QHash<QString, QList<matrix::RoomEvent>> stored;
    // An unreadable store is no reason to stop: the import goes on with the packs the rooms hold
    // in memory.
    try {
        auto loading = m_client->store().loadStateOfType(restoredRoomIds, packEventType);
        stored = co_await std::move(loading);
    } catch (const std::exception &error) {
        m_log.warning(QStringLiteral("Failed to read the stored emoji packs: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    for (RoomPacks &room : rooms) {
        for (const matrix::RoomEvent &event : stored.value(room.roomId)) {
            const QString stateKey = event.stateKey.value_or(QString());
            // Packs are matched by state key. If the room holds "a" and the store has "a" and "b",
            // only "b" is added.
            const bool held = std::any_of(room.packs.cbegin(), room.packs.cend(), [&](const auto &pack) { return pack.first == stateKey; });
            if (!held)
                room.packs.append({stateKey, event.content});
        }
    }
}

QCoro::Task<> EmojiImportService::importRoomPacks(RoomPacks room)
{
    for (const auto &[stateKey, content] : std::as_const(room.packs))
        co_await importPack(room, stateKey, content);
}

QCoro::Task<> EmojiImportService::importPack(RoomPacks room, QString stateKey, QJsonObject content)
{
    const std::optional<QJsonObject> images = objectMember(content, QStringLiteral("images"), QStringLiteral("pack"));
    // A pack without images ends before the repository is asked, so no row is made for it.
    if (!images || images->isEmpty())
        co_return;
    const QJsonObject pack = objectMember(content, QStringLiteral("pack"), QStringLiteral("pack")).value_or(QJsonObject());
    const std::optional<QString> displayName = stringMember(pack, QStringLiteral("display_name"), QStringLiteral("pack"));
    PackTarget target;
    // Only a missing "display_name" falls back: first to the state key, then, if that is empty, to
    // the room's name.
    target.name = displayName ? *displayName : !stateKey.isEmpty() ? stateKey : room.displayName;
    // Room id and state key together tell apart several packs of one room: room R with key "cats"
    // gives "R:cats".
    target.sourceId = room.roomId + QLatin1Char(':') + stateKey;
    const QString packUsage = usageOf(pack, QStringLiteral("both"), QStringLiteral("pack"));

    const std::optional<EmojiPackRow> existing =
        co_await m_repository->getPackBySourceId(QStringLiteral("matrix"), target.sourceId, m_client->userId());
    // A pack this account has already imported is left as it is, before anything is downloaded.
    if (existing)
        co_return;

    // A malformed entry ends the pack; what it stored before is kept.
    std::exception_ptr malformed;
    try {
        // takenElsewhere is set by importImage and ends the loop, as the other import is filling
        // that pack.
        for (auto it = images->begin(); it != images->end() && !target.takenElsewhere; ++it) {
            if (target.written >= maxImagesPerPack) {
                m_log.warning(QStringLiteral("Pack \"%1\" capped at %2 emoji").arg(target.name).arg(maxImagesPerPack));
                break;
            }
            const QString where = QStringLiteral("image \"") + it.key() + QLatin1Char('"');
            // Null entries and entries without a "url" are passed over, while a member of the
            // wrong type raises a type error and ends the pack.
            if (it.value().isNull())
                continue;
            if (!it.value().isObject())
                typeError(where + QStringLiteral(" is not an object"));
            const QJsonObject image = it.value().toObject();
            const std::optional<QString> url = stringMember(image, QStringLiteral("url"), where);
            if (!url)
                continue;
            // An image without a usage of its own takes the pack's, which in turn defaults to
            // "both".
            ImageEntry entry{it.key(), *url, QString(), usageOf(image, packUsage, where), QJsonObject()};
            entry.info = objectMember(image, QStringLiteral("info"), where).value_or(QJsonObject());
            entry.mimeType = stringMember(entry.info, QStringLiteral("mimetype"), where).value_or(QStringLiteral("image/png"));
            // Errors from importImage stop here and the loop goes on. Type errors from the parsing
            // above are raised outside this inner block and reach the outer one.
            try {
                co_await importImage(target, std::move(entry));
            } catch (const std::exception &error) {
                m_log.warning(QStringLiteral("Failed to download emoji ") + it.key() + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            }
        }
    } catch (...) {
        // Kept for later because co_await is not allowed in a catch block, and the rows gathered
        // so far must be saved before the error travels on.
        malformed = std::current_exception();
    }
    // Saves the last, partly filled batch: were a batch 50 rows, 120 stored images would leave 20
    // for this call. A failure is logged rather than thrown, so that it cannot take the place of a
    // malformed entry's error.
    try {
        co_await saveRows(target);
    } catch (const std::exception &error) {
        m_log.warning(QStringLiteral("Failed to store the emoji of pack \"%1\": %2").arg(target.name, QString::fromUtf8(error.what())));
    }
    if (malformed)
        std::rethrow_exception(malformed);
    m_log.info(QStringLiteral("Imported emoji pack \"%1\" (%2 emoji) from room %3").arg(target.name).arg(images->size()).arg(room.roomId));
}

QCoro::Task<> EmojiImportService::importImage(PackTarget &target, ImageEntry entry)
{
    // Both checks need only the entry's text, so they come before the download.
    if (!isUsableShortcode(entry.shortcode) || !isPlainContentAddress(entry))
        co_return;
    std::optional<QByteArray> body;
    try {
        // Only an answer with a status other than 200 is passed over silently. Other failures,
        // such as a body above the size cap, go up to importPack and are logged.
        body = co_await downloadEmojiImage(*m_client, entry.url);
    } catch (const EmojiDownloadError &) {
        co_return; // the server has no such image: skipped without a word
    }
    if (!body || !isUsableImage(entry.shortcode, *body))
        co_return;

    // The pack row must come before the first file, because the folder is named by the row's id.
    if (!target.packId) {
        EmojiPacksCompanion pack{.name = target.name,
                                 .source = QStringLiteral("matrix"),
                                 .sourceId = std::optional<QString>(target.sourceId),
                                 .accountId = std::optional<QString>(m_client->userId()),
                                 .sortOrder = 0};
        const EmojiDao::PackUpsert made = co_await m_repository->upsertPack(std::move(pack));
        // importPack found no such pack, so one that exists by now was made during the downloads.
        // Nothing of this import has been written yet, and the flag stops it.
        if (!made.created) {
            target.takenElsewhere = true;
            co_return;
        }
        target.packId = made.id;
        target.directory = emojiPackDirectory(made.id);
        // mkpath also succeeds when the folder is already there.
        if (!QDir().mkpath(target.directory))
            throw std::runtime_error(("cannot create " + target.directory).toStdString());
    }

    // Nothing is awaited between finding the free path and writing to it, so no other coroutine on
    // this thread can take the name in between.
    const QString path = freeEmojiFilePath(target.directory, entry.shortcode, emojiFileExtension(entry.mimeType));
    writeEmojiFile(path, *body);
    // Reached only after a complete write, since writeEmojiFile throws otherwise.
    ++target.written;

    // Type, width and height are those the event declares, not those of the decoded image; a size
    // that is no number stays empty.
    CustomEmoji emoji{0,
                      entry.shortcode,
                      path,
                      entry.url,
                      entry.mimeType,
                      pixelsOf(entry.info.value(QLatin1String("w"))),
                      pixelsOf(entry.info.value(QLatin1String("h"))),
                      entry.usage};
    target.unsaved.append(std::move(emoji));
    if (target.unsaved.size() >= rowsPerBatch)
        co_await saveRows(target);
}

QCoro::Task<> EmojiImportService::saveRows(PackTarget &target)
{
    // importPack calls this even if no image was stored; there is then no pack id to write under.
    if (!target.packId || target.unsaved.isEmpty())
        co_return;
    // The list is emptied before the insert suspends, so the next call sends only rows gathered
    // since. The local copy lives in this frame until the insert is done.
    const QList<CustomEmoji> rows = std::exchange(target.unsaved, {});
    co_await m_repository->insertEmojis(*target.packId, rows);
}

bool EmojiImportService::isUsableShortcode(const QString &shortcode) const
{
    const bool control = std::any_of(shortcode.begin(), shortcode.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (shortcode.isEmpty() || shortcode.size() > maxShortcodeLength || control) {
        // Cut to 40 characters and escaped, since the refused shortcode may be very long or hold
        // markup.
        m_log.warning(QStringLiteral("Skipping emoji with an unusable shortcode \"%1\"").arg(shortcode.left(40).toHtmlEscaped()));
        return false;
    }
    return true;
}

bool EmojiImportService::isPlainContentAddress(const ImageEntry &entry) const
{
    const std::optional<matrix::MxcUri> uri = matrix::MxcUri::parse(entry.url);
    if (!uri)
        return false; // does not resolve: skipped without a word
    if (entry.url != QStringLiteral("mxc://") + uri->serverName + QLatin1Char('/') + uri->mediaId) {
        m_log.warning(QStringLiteral("Skipping emoji ") + entry.shortcode + QStringLiteral(": its address has a path"));
        return false;
    }
    return true;
}

bool EmojiImportService::isUsableImage(const QString &shortcode, const QByteArray &body) const
{
    // The buffer is declared before the reader that uses it and so outlives it.
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QString problem;
    // These tests ask the reader for format, size and frame count without calling read(), so an
    // oversized picture is refused before its pixels are decoded here. One side above the limit is
    // enough. A format that cannot tell its frame count reports 0 and passes the last test.
    if (!reader.canRead() || !reader.size().isValid())
        problem = QStringLiteral("is not an image");
    else if (const QSize size = reader.size(); size.width() > maxImageSide || size.height() > maxImageSide)
        problem = QStringLiteral("is too large (%1 x %2 pixels)").arg(size.width()).arg(size.height());
    else if (reader.imageCount() > maxImageFrames)
        problem = QStringLiteral("has too many frames (%1)").arg(reader.imageCount());
    if (problem.isEmpty())
        return true;
    m_log.warning(QStringLiteral("Emoji ") + shortcode + QLatin1Char(' ') + problem + QStringLiteral(", skipping"));
    return false;
}

} // namespace ostrel
