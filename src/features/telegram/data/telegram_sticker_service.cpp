/*
 * Copies a Telegram account's sticker and custom-emoji sets into the local emoji store, and also
 * searches and installs sets. An import runs from `importInstalled` (the list) through `importSet`
 * (skip or replace) and `importStickers` (pack row and folder) down to `importSticker` (one file
 * and its row). Failures are caught at the loop above them, so a bad sticker costs itself and a
 * bad set costs that set. StickerSetKind carries what differs between the two kinds, and
 * SetImportTurn keeps two imports of one set from overlapping. `importWhenReady` starts both
 * imports once the client has signed in.
 */
#include "features/telegram/data/telegram_sticker_service.h"

#include "core/providers/async_value.h"
#include "core/utils/completion_signal.h"
#include "core/utils/display_text.h"
#include "features/chat/data/lottie_animation.h"
#include "features/emoji/data/emoji_files.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/telegram/data/custom_emoji_resolver.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/data/tdlib_file_helper.h"
#include "features/telegram/data/telegram_message_content.h"
#include "features/telegram/data/telegram_room_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <stdexcept>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");
const QString animatedType = QStringLiteral("application/x-tgsticker");
const QString pictureType = QStringLiteral("image/webp");

std::optional<qint64> idOf(const QJsonValue &value)
{
    return TelegramRoomRepository::idOf(value);
}

// The member as a list; empty when missing. TDLib's answers are outside
// input: anything else is a malformed answer.
QJsonArray listMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing list is an ordinary empty answer, but a value of another type throws, so that the
    // caller logs a failure instead of "no sets found".
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw std::invalid_argument(("\"" + key + "\" is no list").toStdString());
    return value.toArray();
}

// Follows a dotted path of member names: "thumbnail.file" reads `thumbnail`, then `file` inside
// it. A missing or mistyped step gives an empty object, from which later reads find nothing.
QJsonObject objectAt(const QJsonObject &object, const QString &path)
{
    QJsonObject found = object;
    for (const QString &key : path.split(QLatin1Char('.')))
        found = found.value(key).toObject();
    return found;
}

// Imports of one set wait for each other, whichever service started them
// (the start-up import and an installation from the search build services
// of their own): a second import then finds the first one's pack.
QHash<QString, std::shared_ptr<CompletionSignal>> &runningSetImports()
{
    static QHash<QString, std::shared_ptr<CompletionSignal>> running;
    return running;
}

// The right to import one set, held for as long as the object lives. It is released by the
// destructor, so an import that throws or returns early lets the next one in as well.
class SetImportTurn
{
public:
    static QCoro::Task<std::unique_ptr<SetImportTurn>> take(QString key)
    {
        // Checked again after each wait: several imports may wait on one signal, and the first to
        // resume registers a turn of its own. No suspension lies between the last check and the
        // insert below, so no other coroutine on this thread can slip in. `running` also keeps the
        // signal alive while it is awaited.
        while (const std::shared_ptr<CompletionSignal> running = runningSetImports().value(key))
            co_await running->wait();
        auto turn = std::unique_ptr<SetImportTurn>(new SetImportTurn(key));
        runningSetImports().insert(key, turn->m_done);
        co_return turn;
    }

    ~SetImportTurn()
    {
        // Removed before the signal completes, so that a waiter resumed by it does not find the
        // finished turn still registered.
        runningSetImports().remove(m_key);
        m_done->complete();
    }

private:
    explicit SetImportTurn(QString key) : m_key(std::move(key)) {}

    QString m_key;
    std::shared_ptr<CompletionSignal> m_done = std::make_shared<CompletionSignal>();
};

// What came of a copy. It starts as Failed, so a path that sets nothing but `error` reports a
// failure.
struct StoredFile
{
    enum Outcome { Stored, TooLarge, NoAnimation, Failed };
    Outcome outcome = Failed;
    QString error;
};

// Copies the downloaded file into the pack's folder, off the GUI thread:
// an animation is inflated and parsed to prove it is one, which costs a
// hostile file the most.
QFuture<StoredFile> storeStickerFile(QString from, QString to, bool animated)
{
    // Shared because the pool stores its task in a copyable std::function, while a QPromise can
    // only be moved.
    auto promise = std::make_shared<QPromise<StoredFile>>();
    QFuture<StoredFile> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, from = std::move(from), to = std::move(to), animated] {
        StoredFile result;
        // At most one byte beyond the limit is read: that is enough to prove the file too large
        // without loading the rest of it.
        QFile file(from);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = file.errorString();
        } else if (const QByteArray bytes = file.read(maxEmojiImageBytes + 1); bytes.size() > maxEmojiImageBytes) {
            result.outcome = StoredFile::TooLarge;
        } else if (animated && !LottieAnimation::loadCompressed(bytes)) {
            result.outcome = StoredFile::NoAnimation;
        } else {
            try {
                writeEmojiFile(to, bytes);
                result.outcome = StoredFile::Stored;
            } catch (const std::exception &error) {
                result.error = QString::fromUtf8(error.what());
            }
        }
        // The result has to be in place before `finish`, which lets the awaiting coroutine go on
        // and read it.
        promise->addResult(std::move(result));
        promise->finish();
    });
    return future;
}

// A free coroutine that takes the service by value: its frame owns a reference until the import
// ends, whereas a member coroutine holds nothing but a bare `this`.
QCoro::Task<> runImport(std::shared_ptr<TelegramStickerService> service, bool customEmoji)
{
    if (customEmoji)
        co_await service->importInstalledCustomEmojiPacks();
    else
        co_await service->importInstalledPacks();
}

} // namespace

// What tells the two kinds of set apart, their log messages included.
struct StickerSetKind
{
    // The instances below fill these members by position, so a member added or moved here must be
    // moved there too.
    QString stickerType;
    QString source;
    QString usage;
    // Pixels, used for a side the sticker does not give.
    int defaultSide;
    QString name;         // "sticker"
    QString capitalName;  // "Sticker"
    QString typeTag;      // after "getInstalledStickerSets"
    QString existingPack; // "pack" in the skip and re-import messages
    // Brings its own leading space, because the message joins it straight to the number; for
    // custom emoji it is empty and the number stands alone.
    QString capUnit;      // after the capped count
    QString countUnit;    // after the closing count
    // Whether its stickers are custom emoji, whose ids make reactions.
    bool keepsEmojiIds = false;
};

namespace {

const StickerSetKind &regularSets()
{
    // Static, because the import coroutines hold the kind by reference across their suspensions.
    static const StickerSetKind kind{QStringLiteral("stickerTypeRegular"), QStringLiteral("telegram"), QStringLiteral("sticker"), 512,
                                     QStringLiteral("sticker"), QStringLiteral("Sticker"), QString(), QStringLiteral("pack"),
                                     QStringLiteral(" stickers"), QStringLiteral("stickers"), false};
    return kind;
}

const StickerSetKind &customEmojiSets()
{
    // A `source` of its own keeps these packs apart from the regular ones, both in the store
    // lookup and in the key of SetImportTurn.
    static const StickerSetKind kind{QStringLiteral("stickerTypeCustomEmoji"), QStringLiteral("telegram_emoji"), QStringLiteral("emoticon"), 100,
                                     QStringLiteral("custom emoji"), QStringLiteral("Custom emoji"), QStringLiteral(" (custom emoji)"),
                                     QStringLiteral("custom emoji pack"), QString(), QStringLiteral("emoji"), true};
    return kind;
}

// The set's name for the log: its short name, else its id.
QString labelOf(const QJsonValue &set)
{
    const QJsonValue name = set.toObject().value(QStringLiteral("name"));
    if (name.isString())
        return name.toString();
    const std::optional<qint64> id = idOf(set.toObject().value(QStringLiteral("id")));
    return id ? QString::number(*id) : QStringLiteral("(no id)");
}

// A side in pixels as the sticker gives it; none when it is no positive
// integer.
std::optional<int> sideOf(const QJsonValue &value)
{
    const std::optional<qint64> side = idOf(value);
    return side && *side > 0 && *side <= std::numeric_limits<int>::max() ? std::optional<int>(int(*side)) : std::nullopt;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Where the stickers of one set go: the pack's row, its folder, and the two names used for
// shortcodes and log lines. It lives in the frame of `importStickers`, which awaits each
// `importSticker` that refers to it.
struct TelegramStickerService::SetTarget
{
    qint64 packId = 0;
    QString directory;
    QString sourceId;
    QString title;
};

// The file helper is built from the members, as the parameters have been moved from by then.
// Members initialise in the order of their declaration, so `m_files` has to be declared after the
// two it reads.
TelegramStickerService::TelegramStickerService(std::shared_ptr<TdLibClient> client, std::shared_ptr<EmojiRepository> repository,
                                               QString accountUserId)
    : m_client(std::move(client))
    , m_repository(std::move(repository))
    , m_accountUserId(std::move(accountUserId))
    , m_files(std::make_unique<TdLibFileHelper>(m_client, TdLibDirectories::account(m_accountUserId)))
{
}

// Defined here, where TdLibFileHelper is a complete type, as its unique_ptr needs for the
// deletion.
TelegramStickerService::~TelegramStickerService() = default;

QCoro::Task<> TelegramStickerService::importInstalledPacks()
{
    return importInstalled(regularSets());
}

QCoro::Task<> TelegramStickerService::importInstalledCustomEmojiPacks()
{
    return importInstalled(customEmojiSets());
}

QCoro::Task<> TelegramStickerService::importInstalled(const StickerSetKind &kind)
{
    m_log.info(QStringLiteral("Starting Telegram ") + kind.name + QStringLiteral(" import for ") + m_accountUserId);
    QJsonArray sets;
    // A list that cannot be fetched ends this import with a log line and no exception, so the
    // caller cannot tell it from an account without sets.
    try {
        const QJsonObject request{{typeKey, QStringLiteral("getInstalledStickerSets")},
                                  {QStringLiteral("sticker_type"), QJsonObject{{typeKey, kind.stickerType}}}};
        const QJsonObject answer = co_await m_client->send(request);
        m_log.info(QStringLiteral("getInstalledStickerSets") + kind.typeTag + QStringLiteral(" response type: ") + answer.value(typeKey).toString());
        sets = listMember(answer, QStringLiteral("sets"));
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to get installed ") + kind.name + QStringLiteral(" sets: ") + describeException(std::current_exception()));
        co_return;
    }
    if (sets.isEmpty()) {
        m_log.info(QStringLiteral("No installed ") + kind.name + QStringLiteral(" sets found for ") + m_accountUserId);
        co_return;
    }
    m_log.info(QStringLiteral("Found %1 installed %2 sets for %3").arg(sets.size()).arg(kind.name, m_accountUserId));
    if (sets.size() > maxInstalledSets) {
        m_log.warning(QStringLiteral("Capping %1 import at %2 packs (%3 installed)").arg(kind.name).arg(maxInstalledSets).arg(sets.size()));
    }
    // The first sets in TDLib's order are the ones kept.
    const qsizetype count = std::min<qsizetype>(sets.size(), maxInstalledSets);
    for (qsizetype i = 0; i < count; ++i) {
        // An account that signs out meanwhile ends its import.
        if (!m_client->isReceiving()) {
            m_log.warning(QStringLiteral("Telegram ") + kind.name + QStringLiteral(" import stopped: the client of ") + m_accountUserId + QStringLiteral(" has closed"));
            co_return;
        }
        const QJsonValue set = sets.at(i);
        try {
            // Thrown inside the try, so a malformed entry is logged like any other failed set and
            // the loop goes on.
            if (!set.isObject())
                throw std::invalid_argument("the set is no object");
            co_await importSet(kind, set.toObject());
        } catch (...) {
            m_log.warning(QStringLiteral("Failed to import ") + kind.name + QStringLiteral(" set ") + labelOf(set) + QStringLiteral(": ")
                          + describeException(std::current_exception()));
        }
        // Outside the try, so that the pause follows a failed set too.
        co_await QCoro::sleepFor(m_pauseBetweenSets);
    }
    m_log.info(QStringLiteral("Telegram ") + kind.name + QStringLiteral(" import complete for ") + m_accountUserId);
}

QCoro::Task<> TelegramStickerService::importSet(const StickerSetKind &kind, QJsonObject set)
{
    const std::optional<qint64> setId = idOf(set.value(QStringLiteral("id")));
    if (!setId)
        throw std::invalid_argument("the set has no id");
    const QJsonValue name = set.value(QStringLiteral("name"));
    const QJsonValue titleValue = set.value(QStringLiteral("title"));
    // The key under which the pack is found again. A set without a short name, with the id 123,
    // becomes "set_123".
    const QString sourceId = name.isString() ? name.toString() : QStringLiteral("set_") + QString::number(*setId);
    // Shown and logged as every other name is: a set's title is its owner's to choose.
    const QString title = displayText(titleValue.isString() ? titleValue.toString() : sourceId);

    // Source, set and account together, the same three values the lookup below uses: the same set
    // may be imported for two accounts at once.
    const QString key = kind.source + QLatin1Char('\n') + sourceId + QLatin1Char('\n') + m_accountUserId;
    // Taken before the store is asked and held until this coroutine ends. With the two steps
    // swapped, two imports could both find no pack and both go on to import it.
    const std::unique_ptr<SetImportTurn> turn = co_await SetImportTurn::take(key);
    const std::optional<EmojiPackRow> existing = co_await m_repository->getPackBySourceId(kind.source, sourceId, m_accountUserId);
    if (existing) {
        const bool broken = co_await hasBrokenShortcodes(kind, existing->id);
        if (!broken) {
            m_log.fine(QStringLiteral("Skipping already imported ") + kind.existingPack + QStringLiteral(": ") + title);
            co_return;
        }
        m_log.info(QStringLiteral("Re-importing ") + kind.existingPack + QStringLiteral(" with broken shortcodes: ") + title);
        // The old pack goes first: with it still in the store, `upsertPack` would find it and the
        // import would stop there as already done.
        co_await m_repository->deletePack(existing->id);
    }
    m_log.info(QStringLiteral("Importing %1 pack: %2 (id=%3)").arg(kind.name, title).arg(*setId));
    co_await importStickers(kind, *setId, sourceId, title);
}

QCoro::Task<> TelegramStickerService::importStickers(const StickerSetKind &kind, qint64 setId, QString sourceId, QString title)
{
    const QJsonObject request{{typeKey, QStringLiteral("getStickerSet")}, {QStringLiteral("set_id"), setId}};
    const QJsonObject answer = co_await m_client->send(request);
    // The full set is fetched here even when the caller already holds a set object, because
    // `importSet` passes on nothing but its id and names.
    QJsonArray stickers = listMember(answer, QStringLiteral("stickers"));
    if (stickers.isEmpty()) {
        m_log.info(kind.capitalName + QStringLiteral(" set ") + title + QStringLiteral(" has no stickers, skipping"));
        co_return;
    }
    const qsizetype total = stickers.size();
    if (total > maxStickersPerSet) {
        m_log.warning(QStringLiteral("Capping %1 %2 at %3%4 (%5 total)").arg(kind.existingPack, quoted(title)).arg(maxStickersPerSet).arg(kind.capUnit).arg(total));
        // Cuts from the end, so the remaining stickers keep their index, and with it their file
        // name and shortcode.
        while (stickers.size() > maxStickersPerSet)
            stickers.removeLast();
    }

    EmojiPacksCompanion pack{.name = title,
                             .source = kind.source,
                             .sourceId = std::optional<QString>(sourceId),
                             .accountId = std::optional<QString>(m_accountUserId),
                             .sortOrder = 0};
    // The pack row comes before the folder, since the folder's path is derived from the row's id.
    // If nothing can be stored afterwards, the pack stays empty, which `hasBrokenShortcodes`
    // counts as broken, and the next import of the set replaces it.
    const EmojiDao::PackUpsert made = co_await m_repository->upsertPack(std::move(pack));
    if (!made.created) {
        // Made meanwhile by another program on the same store.
        m_log.fine(QStringLiteral("Skipping already imported ") + kind.existingPack + QStringLiteral(": ") + title);
        co_return;
    }
    SetTarget target{made.id, emojiPackDirectory(made.id), sourceId, title};
    if (!QDir().mkpath(target.directory))
        throw std::runtime_error(("cannot create " + target.directory).toStdString());

    int stored = 0;
    for (qsizetype i = 0; i < stickers.size(); ++i) {
        try {
            // False means skipped, with the reason already logged inside; an exception is logged
            // below. In both cases the next sticker follows, so the closing message may read
            // 118/120.
            if (co_await importSticker(kind, target, int(i), stickers.at(i).toObject()))
                ++stored;
        } catch (...) {
            m_log.warning(QStringLiteral("Failed to import %1 %2 from %3: ").arg(kind.name).arg(i).arg(quoted(title))
                          + describeException(std::current_exception()));
        }
    }
    m_log.info(QStringLiteral("Imported Telegram %1 pack %2 (%3/%4 %5)").arg(kind.name, quoted(title)).arg(stored).arg(stickers.size()).arg(kind.countUnit));
}

// Stores one sticker: choose the file, download it, copy it into the pack's folder, then insert
// its row. Returns false when the sticker is unsuitable or cannot be had, and throws when the copy
// or the insert fails.
QCoro::Task<bool> TelegramStickerService::importSticker(const StickerSetKind &kind, const SetTarget &target, int index, QJsonObject sticker)
{
    const QString where = QStringLiteral("%1 %2 in %3: ").arg(kind.capitalName).arg(index).arg(target.title);
    const QString format = sticker.value(QStringLiteral("format")).toObject().value(typeKey).toString();
    const bool animated = format == QLatin1String("stickerFormatTgs");
    std::optional<qint64> fileId = idOf(objectAt(sticker, QStringLiteral("sticker")).value(QStringLiteral("id")));
    // A video sticker is stored as its thumbnail, a still picture.
    if (!animated && format != QLatin1String("stickerFormatWebp")) {
        if (const std::optional<qint64> thumbnail = idOf(objectAt(sticker, QStringLiteral("thumbnail.file")).value(QStringLiteral("id"))))
            fileId = thumbnail;
    }
    if (!fileId) {
        m_log.fine(where + QStringLiteral("no file ID found"));
        co_return false;
    }
    const QString mimeType = animated ? animatedType : pictureType;
    const std::optional<QString> downloaded = co_await m_files->downloadFile(*fileId, mimeType);
    if (!downloaded) {
        m_log.fine(where + QStringLiteral("download returned null"));
        co_return false;
    }
    const QString tooLarge = QStringLiteral("file too large (%1 KB), skipping");
    // A cheap check before a pool thread is used. `storeStickerFile` checks again on the bytes it
    // really read, as the file may have changed in between.
    if (const qint64 size = QFileInfo(*downloaded).size(); size > maxEmojiImageBytes) {
        m_log.warning(where + tooLarge.arg(size / 1024));
        co_return false;
    }
    // The index within the set names the file, for example "3.tgs" or "3.webp", so the name
    // depends on nothing in the sticker's own data.
    const QString path = target.directory + QLatin1Char('/') + QString::number(index) + (animated ? QStringLiteral(".tgs") : QStringLiteral(".webp"));
    const StoredFile copied = co_await storeStickerFile(*downloaded, path, animated);
    switch (copied.outcome) {
    case StoredFile::Stored: break;
    case StoredFile::TooLarge: m_log.warning(where + tooLarge.arg(QFileInfo(*downloaded).size() / 1024)); co_return false;
    case StoredFile::NoAnimation: m_log.warning(where + QStringLiteral("not a usable animation, skipping")); co_return false;
    case StoredFile::Failed: throw std::runtime_error(copied.error.toStdString());
    }
    CustomEmoji emoji;
    // Built from the set's short name and the index, not from the emoji: sticker 3 of "cats" is
    // "cats_3". A skipped sticker leaves a gap in the numbers.
    emoji.shortcode = target.sourceId + QLatin1Char('_') + QString::number(index);
    emoji.localPath = path;
    emoji.mimeType = mimeType;
    // A width that is missing, 0 or no integer becomes 512 for a regular sticker and 100 for a
    // custom emoji.
    emoji.width = sideOf(sticker.value(QStringLiteral("width"))).value_or(kind.defaultSide);
    emoji.height = sideOf(sticker.value(QStringLiteral("height"))).value_or(kind.defaultSide);
    emoji.usage = kind.usage;
    if (kind.keepsEmojiIds)
        emoji.telegramCustomEmojiId = CustomEmojiResolver::emojiIdOf(sticker);
    // Inserted last, so a file that could not be stored gets no row.
    co_await m_repository->insertEmoji(target.packId, std::move(emoji));
    co_return true;
}

// Broken too: custom emoji imported before their ids were kept, which
// could never be reactions.
QCoro::Task<bool> TelegramStickerService::hasBrokenShortcodes(const StickerSetKind &kind, qint64 packId)
{
    const QList<CustomEmoji> emojis = co_await m_repository->getEmojisForPack(packId);
    const auto broken = [&kind](const CustomEmoji &emoji) {
        return emoji.shortcode.isEmpty() || std::any_of(emoji.shortcode.begin(), emoji.shortcode.end(), [](QChar c) { return c.unicode() > 127; })
               || (kind.keepsEmojiIds && !emoji.telegramCustomEmojiId);
    };
    co_return emojis.isEmpty() || std::any_of(emojis.begin(), emojis.end(), broken);
}

// Imports one set as a regular one, whether or not the account has it installed. Unlike the import
// of the whole list, it lets failures of the request and of the set reach the caller.
QCoro::Task<> TelegramStickerService::importStickerSetById(qint64 setId)
{
    const QJsonObject request{{typeKey, QStringLiteral("getStickerSet")}, {QStringLiteral("set_id"), setId}};
    const QJsonObject set = co_await m_client->send(request);
    co_await importSet(regularSets(), set);
}

// Changes the set's state at Telegram and stores nothing locally; the local copy comes from an
// import. A failure is logged and then thrown on, so the caller knows the set was not installed.
QCoro::Task<> TelegramStickerService::installStickerSet(qint64 setId)
{
    const QJsonObject request{{typeKey, QStringLiteral("changeStickerSet")}, {QStringLiteral("set_id"), setId},
                              {QStringLiteral("is_installed"), true}, {QStringLiteral("is_archived"), false}};
    try {
        co_await m_client->send(request);
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to install sticker set %1: ").arg(setId) + describeException(std::current_exception()));
        throw;
    }
    m_log.info(QStringLiteral("Installed sticker set %1").arg(setId));
}

// A missing thumbnail is not worth an error: a failed download is logged at the lowest level used
// here and gives an empty result.
QCoro::Task<std::optional<QString>> TelegramStickerService::downloadStickerSetThumbnail(qint64 fileId)
{
    std::optional<QString> path;
    try {
        path = co_await m_files->downloadFile(fileId);
    } catch (...) {
        m_log.fine(QStringLiteral("Failed to download sticker set thumbnail %1: ").arg(fileId) + describeException(std::current_exception()));
    }
    co_return path;
}

QCoro::Task<QList<StickerSetPreview>> TelegramStickerService::searchStickerSets(QString query)
{
    QList<StickerSetPreview> previews;
    try {
        const QJsonObject request{{typeKey, QStringLiteral("searchStickerSets")}, {QStringLiteral("query"), query}};
        const QJsonObject answer = co_await m_client->send(request);
        const QJsonArray sets = listMember(answer, QStringLiteral("sets"));
        // The limit applies to the sets looked at, so one without an id is dropped and not made up
        // for by a later one.
        for (qsizetype i = 0; i < std::min<qsizetype>(sets.size(), maxSearchResults); ++i) {
            if (std::optional<StickerSetPreview> preview = previewOf(sets.at(i).toObject()))
                previews.append(std::move(*preview));
        }
        // A path TDLib's JSON names outside its own files is not shown.
        const QString anyType;
        for (StickerSetPreview &preview : previews) {
            if (preview.thumbnailPath)
                preview.thumbnailPath = co_await m_files->accepted(*preview.thumbnailPath, anyType);
        }
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to search sticker sets: ") + describeException(std::current_exception()));
        // All or nothing: a failure midway also drops the previews already built, whose paths may
        // not have been checked yet.
        previews.clear();
    }
    co_return previews;
}

// Reads what the answer itself holds and downloads nothing. An id is required, as installing and
// importing go by it; the other fields have fallbacks.
std::optional<StickerSetPreview> TelegramStickerService::previewOf(const QJsonObject &set) const
{
    const std::optional<qint64> id = idOf(set.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    StickerSetPreview preview;
    preview.id = *id;
    const QJsonValue name = set.value(QStringLiteral("name"));
    const QJsonValue title = set.value(QStringLiteral("title"));
    const QJsonValue installed = set.value(QStringLiteral("is_installed"));
    preview.name = name.isString() ? name.toString() : QStringLiteral("set_") + QString::number(*id);
    preview.title = displayText(title.toString());
    preview.isInstalled = installed.isBool() && installed.toBool();
    // Clamped because the preview holds an int: a missing or negative size becomes 0.
    preview.size = int(std::clamp<qint64>(idOf(set.value(QStringLiteral("size"))).value_or(0), 0, std::numeric_limits<int>::max()));
    const QJsonArray covers = set.value(QStringLiteral("covers")).toArray();
    if (covers.isEmpty())
        return preview;
    const QJsonObject cover = covers.first().toObject();
    // The cover's small picture, else the sticker itself.
    for (const QString &where : {QStringLiteral("thumbnail.file"), QStringLiteral("sticker")}) {
        const QJsonObject file = objectAt(cover, where);
        preview.thumbnailFileId = idOf(file.value(QStringLiteral("id")));
        preview.thumbnailPath = TelegramMessageContent::completedPathOf(file);
        // Either value will do: the path can be shown at once, and the id lets
        // `downloadStickerSetThumbnail` fetch the file later. The second place is tried only when
        // the first gave neither.
        if (preview.thumbnailFileId || preview.thumbnailPath)
            break;
    }
    return preview;
}

// Arranges one start-up import for the client, now if it is signed in already, otherwise at the
// moment it is. Nothing is awaited, so the call returns at once.
void TelegramStickerService::importWhenReady(const std::shared_ptr<TdLibClient> &client, std::shared_ptr<EmojiRepository> repository,
                                             QString accountUserId)
{
    // Lives on the client: its connections and its timer end with it.
    auto *arrangement = new QObject(client.get());
    // The callbacks belong to the client, so a strong reference in them would keep it alive
    // through itself.
    const std::weak_ptr<TdLibClient> weak = client;
    const auto later = [arrangement, weak, repository, accountUserId] {
        // Precise: a coarse timer of 5 seconds may fire a quarter of a second early.
        QTimer::singleShot(startUpDelay, Qt::PreciseTimer, arrangement, [arrangement, weak, repository, accountUserId] {
            // Deferred to the event loop, so the rest of this callback can still use what it has
            // captured.
            arrangement->deleteLater();
            const std::shared_ptr<TdLibClient> ready = weak.lock();
            // Asked again, because the account may have signed out during the delay.
            if (!ready || ready->authState() != TdAuthState::ready)
                return;
            const auto service = std::make_shared<TelegramStickerService>(ready, repository, accountUserId);
            // Both tasks are dropped on purpose: a QCoro coroutine starts at once and runs on
            // without its task. The second import therefore starts as soon as the first suspends,
            // and both share the one service.
            runImport(service, false);
            runImport(service, true);
        });
    };
    // Deleting the arrangement also cancels a timer still pending, since it is that timer's
    // context.
    QObject::connect(client.get(), &TdLibClient::closed, arrangement, &QObject::deleteLater);
    // A client that is ready already may not announce that state again, so waiting for the signal
    // could wait forever.
    if (client->authState() == TdAuthState::ready) {
        later();
        return;
    }
    QObject::connect(client.get(), &TdLibClient::authStateChanged, arrangement, [client = client.get(), arrangement, later](TdAuthState state) {
        if (state == TdAuthState::ready) {
            // Disconnected first, so that a later return to the ready state does not schedule a
            // second import.
            QObject::disconnect(client, &TdLibClient::authStateChanged, arrangement, nullptr);
            later();
        } else if (state == TdAuthState::closed) {
            arrangement->deleteLater();
        }
    });
}

} // namespace ostrel
