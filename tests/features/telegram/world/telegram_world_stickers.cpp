// The stand-in world's sticker sets: the installed sets of an account, a
// set with its stickers, the search of sets, and installing one.

#include "features/telegram/world/telegram_world.h"

namespace ostrel::testing {

namespace {

// Plays TDLib's side of sticker sets from m_stickerSets, which readStickerSets() fills from the
// fixture and which must be filled before requests can find anything. stickerRequest() picks the
// sets a request is about and has stickerSetInfo() and setSticker() build their JSON afresh from
// the kept fixture object. The installed flag is the one part of a set that requests change:
// changeStickerSet writes it, and later lists, set answers and isStickerSetInstalled() show the
// new value. Searches can be held back per query with delayStickerSearch().
const QString typeKey = QStringLiteral("@type");

QJsonObject typed(const QString &type, QJsonObject object = {})
{
    object.insert(typeKey, type);
    return object;
}

// TDLib's JSON writes 64-bit ids as strings, while fixtures may also use plain numbers; both end
// up as the same decimal text.
QString idText(const QJsonValue &id)
{
    return id.isString() ? id.toString() : QString::number(id.toInteger());
}

QJsonObject stickerType(bool customEmoji)
{
    return typed(customEmoji ? QStringLiteral("stickerTypeCustomEmoji") : QStringLiteral("stickerTypeRegular"));
}

} // namespace

// Appends to the sets already held, so reading a second fixture adds to the first. The whole
// fixture object stays with the set, because its name, title and stickers are looked up there when
// an answer is built.
void TelegramWorld::readStickerSets(const QJsonObject &fixture)
{
    for (const QJsonValue value : fixture.value(QStringLiteral("sticker_sets")).toArray()) {
        const QJsonObject set = value.toObject();
        // An id that is not a number or does not fit 64 bits becomes 0. Any type other than
        // "custom_emoji" counts as regular, and a set without "installed" starts out not
        // installed.
        m_stickerSets.push_back(StickerSet{idText(set.value(QStringLiteral("id"))).toLongLong(),
                                           set.value(QStringLiteral("type")).toString() == QLatin1String("custom_emoji"),
                                           set.value(QStringLiteral("installed")).toBool(), set});
    }
}

// The query is matched exactly as typed, case included, and a second call for it replaces the
// first delay. The delay applies to each later search for that query, not just the next one.
void TelegramWorld::delayStickerSearch(const QString &query, int milliseconds)
{
    const std::lock_guard locker(m_lock);
    m_stickerSearchDelays[query] = milliseconds;
}

// Lets a test see the effect of changeStickerSet. An id no set has gives false, the same as a set
// that is not installed.
bool TelegramWorld::isStickerSetInstalled(qint64 setId) const
{
    const std::lock_guard locker(m_lock);
    return std::any_of(m_stickerSets.begin(), m_stickerSets.end(), [&](const StickerSet &set) { return set.id == setId && set.installed; });
}

// stickerRequest() does not test for getStickerSet by name but answers it after the other three,
// so a type added here needs its own branch there.
bool TelegramWorld::isStickerRequest(const QString &type)
{
    return type == QLatin1String("getInstalledStickerSets") || type == QLatin1String("getStickerSet")
           || type == QLatin1String("searchStickerSets") || type == QLatin1String("changeStickerSet");
}

// The pointer leads into m_stickerSets, which keeps ownership, so a write through it changes the
// world's state. With duplicate ids the first set is found; without a match the result is null.
TelegramWorld::StickerSet *TelegramWorld::findStickerSet(const QJsonValue &id)
{
    const qint64 wanted = idText(id).toLongLong();
    const auto found = std::find_if(m_stickerSets.begin(), m_stickerSets.end(), [&](const StickerSet &set) { return set.id == wanted; });
    return found == m_stickerSets.end() ? nullptr : &*found;
}

// Builds the sticker at that index of the set's fixture list. An index past the end reads as an
// empty entry and yields a sticker of default values instead of failing.
QJsonObject TelegramWorld::setSticker(const StickerSet &set, int index) const
{
    const QJsonObject entry = set.fixture.value(QStringLiteral("stickers")).toArray().at(index).toObject();
    // Stickers are reported as not downloaded, with an empty path and zero bytes, whatever lies on
    // disk. An id the fixture has no file for is still handed out, with size 0.
    const auto fileOf = [&](const QString &key) {
        const qint64 id = entry.value(key).toInteger();
        const File *file = findFile(id);
        return file ? fileObject(*file, QString(), 0) : typed(QStringLiteral("file"), {{QStringLiteral("id"), id}, {QStringLiteral("size"), 0}});
    };
    // Raised to a type name further down: "webp" becomes stickerFormatWebp, "tgs" becomes
    // stickerFormatTgs.
    const QString format = entry.value(QStringLiteral("format")).toString(QStringLiteral("webp"));
    // Wraps for the absurd set ids of the bad-input fixtures, as TDLib's own
    // 64-bit ids would.
    const QString stickerId = QString::number(static_cast<qint64>(static_cast<quint64>(set.id) * 1000U + static_cast<quint64>(index)));
    // The id is the set's id times 1000 plus the index, so sticker 3 of set 12 is 12003. Ids stay
    // apart while a set has at most 1000 stickers: index 1000 of set 12 would be 13000, the first
    // sticker of set 13. A custom emoji uses the same number as its custom_emoji_id.
    QJsonObject sticker{{QStringLiteral("id"), stickerId},
                        {QStringLiteral("set_id"), QString::number(set.id)},
                        {QStringLiteral("emoji"), QStringLiteral("\U0001F642")},
                        {QStringLiteral("format"), typed(QStringLiteral("stickerFormat") + format.left(1).toUpper() + format.mid(1))},
                        {QStringLiteral("full_type"), set.customEmoji ? typed(QStringLiteral("stickerFullTypeCustomEmoji"),
                                                                              {{QStringLiteral("custom_emoji_id"), stickerId},
                                                                               {QStringLiteral("needs_repainting"), false}})
                                                                      : typed(QStringLiteral("stickerFullTypeRegular"))},
                        {QStringLiteral("sticker"), fileOf(QStringLiteral("file"))}};
    // Copied just when the fixture has them and without conversion, so a test can send a sticker
    // with no size or with an odd one.
    for (const QString side : {QStringLiteral("width"), QStringLiteral("height")}) {
        if (entry.contains(side))
            sticker.insert(side, entry.value(side));
    }
    // Declared as a WebP of 128 by 128 whatever the file holds.
    if (entry.contains(QStringLiteral("thumbnail"))) {
        sticker.insert(QStringLiteral("thumbnail"), typed(QStringLiteral("thumbnail"), {{QStringLiteral("format"), typed(QStringLiteral("thumbnailFormatWebp"))},
                                                                                       {QStringLiteral("width"), 128},
                                                                                       {QStringLiteral("height"), 128},
                                                                                       {QStringLiteral("file"), fileOf(QStringLiteral("thumbnail"))}}));
    }
    return typed(QStringLiteral("sticker"), sticker);
}

// The set as TDLib lists it: without its stickers, with a few as covers.
QJsonObject TelegramWorld::stickerSetInfo(const StickerSet &set) const
{
    // The size counts all the stickers while the covers stop at five: a set of seven has size 7
    // and covers 0 to 4.
    const int size = int(set.fixture.value(QStringLiteral("stickers")).toArray().size());
    QJsonArray covers;
    for (int i = 0; i < std::min(size, 5); ++i)
        covers.append(setSticker(set, i));
    QJsonObject info{{QStringLiteral("id"), QString::number(set.id)},
                     {QStringLiteral("is_installed"), set.installed},
                     {QStringLiteral("is_archived"), false},
                     {QStringLiteral("is_official"), false},
                     {QStringLiteral("sticker_type"), stickerType(set.customEmoji)},
                     {QStringLiteral("needs_repainting"), false},
                     {QStringLiteral("is_viewed"), true},
                     {QStringLiteral("size"), size},
                     {QStringLiteral("covers"), covers}};
    // Left out of the answer when the fixture has none, so that a set without a name or title can
    // be played.
    for (const QString key : {QStringLiteral("name"), QStringLiteral("title")}) {
        if (set.fixture.contains(key))
            info.insert(key, set.fixture.value(key));
    }
    return typed(QStringLiteral("stickerSetInfo"), info);
}

// Returns the messages to send now, the answer first. The list is empty when the answer has been
// passed to deliverLater().
QList<QByteArray> TelegramWorld::stickerRequest(TdClientHandle client, const QString &type, const QJsonObject &request)
{
    if (type == QLatin1String("getInstalledStickerSets")) {
        // A missing or unknown sticker type is taken as a request for the regular sets.
        const bool customEmoji = request.value(QStringLiteral("sticker_type")).toObject().value(typeKey).toString()
                                 == QLatin1String("stickerTypeCustomEmoji");
        QJsonArray sets;
        for (const StickerSet &set : m_stickerSets) {
            if (set.installed && set.customEmoji == customEmoji)
                sets.append(stickerSetInfo(set));
        }
        return {FakeTdJson::answer(request, typed(QStringLiteral("stickerSets"), {{QStringLiteral("total_count"), sets.size()},
                                                                                 {QStringLiteral("sets"), sets}}))};
    }
    if (type == QLatin1String("searchStickerSets")) {
        const QString query = request.value(QStringLiteral("query")).toString();
        QJsonArray sets;
        for (const StickerSet &set : m_stickerSets) {
            const QString title = set.fixture.value(QStringLiteral("title")).toString();
            const QString name = set.fixture.value(QStringLiteral("name")).toString();
            // Finds regular sets, installed or not, by part of the title or name in any case. An
            // empty query is contained in every text and so finds all regular sets.
            if (!set.customEmoji && (title.contains(query, Qt::CaseInsensitive) || name.contains(query, Qt::CaseInsensitive)))
                sets.append(stickerSetInfo(set));
        }
        // Built before the delay is looked up, so a set installed while the answer waits still
        // shows its earlier state in it.
        const QByteArray answer = FakeTdJson::answer(request, typed(QStringLiteral("stickerSets"), {{QStringLiteral("total_count"), sets.size()},
                                                                                                   {QStringLiteral("sets"), sets}}));
        // Looked up with find(), since operator[] would add an entry for each query. An entry with
        // a delay of 0 still goes through deliverLater().
        if (const auto delay = m_stickerSearchDelays.find(query); delay != m_stickerSearchDelays.end()) {
            deliverLater(client, {answer}, delay->second);
            return {};
        }
        return {answer};
    }
    // The two requests left, changeStickerSet and getStickerSet, both name a set, so an unknown id
    // is refused here for both.
    StickerSet *set = findStickerSet(request.value(QStringLiteral("set_id")));
    if (!set)
        return {FakeTdJson::error(request, 400, QStringLiteral("STICKERSET_INVALID"))};
    if (type == QLatin1String("changeStickerSet")) {
        // A missing "is_installed" reads as false and uninstalls the set.
        set->installed = request.value(QStringLiteral("is_installed")).toBool();
        QJsonArray installed;
        // Runs after the flag is written, so the list includes a set just installed and lacks one
        // just removed. It holds the sets of the same type in fixture order: with 1 and 3
        // installed, installing 2 gives 1, 2, 3.
        for (const StickerSet &each : m_stickerSets) {
            if (each.installed && each.customEmoji == set->customEmoji)
                installed.append(QString::number(each.id));
        }
        // The request is answered first; the update follows as a message of its own that answers
        // no request.
        return {FakeTdJson::ok(request),
                FakeTdJson::json(typed(QStringLiteral("updateInstalledStickerSets"), {{QStringLiteral("sticker_type"), stickerType(set->customEmoji)},
                                                                                      {QStringLiteral("sticker_set_ids"), installed}}))};
    }
    // A full set shares most members with the listed one, so it starts from that and drops the two
    // that belong to the list form. The type set there is replaced below.
    QJsonObject whole = stickerSetInfo(*set);
    whole.remove(QStringLiteral("covers"));
    whole.remove(QStringLiteral("size"));
    QJsonArray stickers;
    // Goes through all the stickers, unlike the covers, which stop at five.
    for (int i = 0; i < set->fixture.value(QStringLiteral("stickers")).toArray().size(); ++i)
        stickers.append(setSticker(*set, i));
    whole.insert(QStringLiteral("stickers"), stickers);
    whole.insert(QStringLiteral("emojis"), QJsonArray());
    whole.insert(typeKey, QStringLiteral("stickerSet"));
    return {FakeTdJson::answer(request, whole)};
}

} // namespace ostrel::testing
