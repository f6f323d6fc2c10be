/*
 * Holds the state behind one sticker and emoji picker. A model of all packs feeds a filtering
 * proxy, which keeps the packs whose name holds the query and, with a reaction room set, those its
 * backend can react with. The selection is a position in that proxy, so changes to its rows lead
 * through followFilter to followSelectedPack, which swaps the live watch filling the emoji list.
 * Shortcode search runs beside this on a debounce timer. attach must have supplied a container
 * before packs, searches or GIF support can be read.
 */
#include "features/emoji/presentation/providers/sticker_picker_state.h"

#include "core/widgets/shared_view_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/emoji/domain/gif_source.h"
#include "features/emoji/presentation/providers/emoji_providers.h"

#include <QPointer>

namespace ostrel {

// Replacing the test filters all rows again; an empty test leaves only the name filter in force.
void EmojiPackFilter::setTest(Test test)
{
    m_test = std::move(test);
    invalidateFilter();
}

bool EmojiPackFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_test) {
        const auto *packs = static_cast<const EmojiPackListModel *>(sourceModel());
        // The test needs the whole pack row, so the pack is looked up through the id the source
        // model gives for this row. An id without a pack is rejected.
        const EmojiPackRow *pack = packs->pack(packs->index(sourceRow, 0, sourceParent).data(EmojiPackListModel::PackIdRole).toLongLong());
        if (!pack || !m_test(*pack))
            return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

// The proxy's signals are connected before it has a source, so the reset caused by setSourceModel
// in attach already runs followFilter and selects a first pack.
StickerPickerState::StickerPickerState(QObject *parent)
    : QObject(parent)
{
    m_packs.setFilterRole(EmojiPackListModel::NameRole);
    m_packs.setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(searchDelayMs);
    // The query is read when the timer fires, not when it was started, so the newest text is
    // searched.
    connect(&m_debounce, &QTimer::timeout, this, [this] { searchShortcodes(m_query.toLower()); });
    connect(&m_packs, &QAbstractItemModel::modelReset, this, &StickerPickerState::followFilter);
    connect(&m_packs, &QAbstractItemModel::rowsInserted, this, &StickerPickerState::followFilter);
    connect(&m_packs, &QAbstractItemModel::rowsRemoved, this, &StickerPickerState::followFilter);
}

StickerPickerState::StickerPickerState(ProviderContainer &container, QObject *parent)
    : StickerPickerState(parent)
{
    attach(&container);
}

// Detaching resets the proxy, so followFilter still runs here, while the members are alive, and
// drops the pack watch.
StickerPickerState::~StickerPickerState()
{
    // The filter must not report rows of a source that is going.
    m_packs.setSourceModel(nullptr);
}

void StickerPickerState::componentComplete()
{
    attach(providerContainerOf(this));
}

// Room ids may be set before there is a container; the setters then only store them, and the two
// follow calls here apply them. With a null container the picker stays empty and reports Loading.
void StickerPickerState::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    m_allPacks = std::make_unique<EmojiPackListModel>(m_container->read(emojiRepositoryProvider));
    connect(m_allPacks.get(), &EmojiPackListModel::loaded, this, &StickerPickerState::packsChanged);
    connect(m_allPacks.get(), &EmojiPackListModel::failed, this, &StickerPickerState::packsChanged);
    // m_container has to be set by now: the reset may select a pack, and followSelectedPack uses
    // the container without checking it.
    m_packs.setSourceModel(m_allPacks.get());
    followReactionRoom();
    // A Telegram account signing in or out while the picker is open.
    connect(m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider) {
        // Read again once the container is done dropping values.
        if (provider == &gifSourceProvider || provider == &chatBackendProvider)
            QTimer::singleShot(0, this, &StickerPickerState::followGifSource);
    });
    followGifSource();
}

void StickerPickerState::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    followGifSource();
    // This signal also announces roomId, so it is sent even when followGifSource found the offer
    // unchanged.
    Q_EMIT gifsOfferedChanged();
}

void StickerPickerState::setReactionRoomId(const QString &roomId)
{
    if (m_reactionRoomId == roomId)
        return;
    m_reactionRoomId = roomId;
    // The backend and the test are replaced before the signals go out, because packCount reads the
    // new backend as soon as a listener asks for it.
    followReactionRoom();
    Q_EMIT reactionRoomIdChanged();
    Q_EMIT packsChanged();
}

void StickerPickerState::followReactionRoom()
{
    m_reactionBackend = m_container && !m_reactionRoomId.isEmpty() ? m_container->read(chatBackendProvider, m_reactionRoomId) : nullptr;
    // No reaction room means no restriction, while a room without a backend rejects every pack.
    // The test holds its own shared pointer, so the backend lives as long as the test does.
    if (m_reactionRoomId.isEmpty())
        m_packs.setTest({});
    else
        m_packs.setTest([backend = m_reactionBackend](const EmojiPackRow &pack) { return backend && backend->reactsWithPack(pack); });
}

// Applies to single emoji the rule the pack test applies to packs: unchanged without a reaction
// room, empty when the room has no backend.
QList<CustomEmoji> StickerPickerState::offered(QList<CustomEmoji> emojis) const
{
    if (m_reactionRoomId.isEmpty())
        return emojis;
    emojis.removeIf([this](const CustomEmoji &emoji) { return !m_reactionBackend || !m_reactionBackend->reactsWith(emoji); });
    return emojis;
}

void StickerPickerState::followGifSource()
{
    bool offered = false;
    // The backend is asked for only once a room and a GIF source are there; if either is missing,
    // the offer is false.
    if (m_container && !m_roomId.isEmpty() && m_container->read(gifSourceProvider)) {
        const std::shared_ptr<ChatBackend> backend = m_container->read(chatBackendProvider, m_roomId);
        offered = backend && backend->supports(ChatCapability::SendAnimation);
    }
    if (offered == m_gifsOffered)
        return;
    m_gifsOffered = offered;
    Q_EMIT gifsOfferedChanged();
}

// Loaded packs win over an error, so a failure after a successful load does not hide them. Without
// packs, an error text means Failed and its absence Loading.
StickerPickerStatus StickerPickerState::status() const
{
    if (m_allPacks && m_allPacks->packs())
        return StickerPickerStatus::Ready;
    return error().isEmpty() ? StickerPickerStatus::Loading : StickerPickerStatus::Failed;
}

int StickerPickerState::packCount() const
{
    if (!m_allPacks)
        return 0;
    if (m_reactionRoomId.isEmpty())
        return m_allPacks->rowCount();
    if (!m_reactionBackend)
        return 0;
    // Counts in the unfiltered rows with the same check as the proxy's test, so typing a query
    // does not change the number.
    const std::vector<EmojiPackRow> &packs = m_allPacks->rows();
    return int(std::count_if(packs.begin(), packs.end(), [this](const EmojiPackRow &pack) { return m_reactionBackend->reactsWithPack(pack); }));
}

void StickerPickerState::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    // Each change restarts the wait: typing "c", "ca" and "cat" with less than 150 ms between them
    // starts one search, for "cat". Clearing the text empties the hits at once, and pack names are
    // filtered without delay.
    m_debounce.stop();
    if (m_query.isEmpty())
        m_searchResults.setEmojis({});
    else
        m_debounce.start();
    m_packs.setFilterFixedString(m_query);
    Q_EMIT queryChanged();
}

void StickerPickerState::setSelectedIndex(int index)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With 3 packs left, index 5 becomes 2; with none, the bound is 0 and so is the
    // index.
    const int clamped = std::clamp(index, 0, std::max(0, m_packs.rowCount() - 1));
    if (m_selectedIndex != clamped) {
        m_selectedIndex = clamped;
        Q_EMIT selectionChanged();
    }
    // Runs even for an unchanged index, since filtering can put another pack at the same position.
    followSelectedPack();
}

// The selection stays on its position within the filtered packs, or on the
// last of them when fewer remain.
void StickerPickerState::followFilter()
{
    setSelectedIndex(m_selectedIndex);
    // The name and source of the selected pack can change while the index stays the same, so
    // listeners are told regardless.
    Q_EMIT selectionChanged();
}

const EmojiPackRow *StickerPickerState::selectedPack() const
{
    // The selected index counts filtered rows, so it must not be used on m_allPacks directly; the
    // pack id carries the selection across. An empty list gives an invalid index and so null.
    const QModelIndex index = m_packs.index(m_selectedIndex, 0);
    return index.isValid() && m_allPacks ? m_allPacks->pack(index.data(EmojiPackListModel::PackIdRole).toLongLong()) : nullptr;
}

QString StickerPickerState::selectedPackName() const
{
    const EmojiPackRow *pack = selectedPack();
    return pack ? pack->name : QString();
}

bool StickerPickerState::selectedPackFromTelegram() const
{
    const EmojiPackRow *pack = selectedPack();
    return pack && (pack->source == QLatin1String("telegram") || pack->source == QLatin1String("telegram_emoji"));
}

void StickerPickerState::followSelectedPack()
{
    const EmojiPackRow *pack = selectedPack();
    const std::optional<qint64> packId = pack ? std::optional<qint64>(pack->id) : std::nullopt;
    // Model changes that leave the same pack selected end here, which keeps its watch and its
    // emoji instead of loading them again.
    if (packId == m_shownPackId)
        return;
    m_shownPackId = packId;
    // The old watch goes first, taking its connections with it, so no late value of the previous
    // pack can fill the list cleared below.
    m_packWatch.reset();
    m_packEmojis.setEmojis({});
    m_packStatus = StickerPickerStatus::Loading;
    m_packError.clear();
    if (packId) {
        // A pack id exists only if m_allPacks does, and attach creates that only with a container,
        // so m_container is not null here.
        m_packWatch = m_container->read(emojiRepositoryProvider)->watchEmojisForPack(*packId);
        connect(m_packWatch.get(), &sql::WatchBase::valueChanged, this, [this] {
            m_packEmojis.setEmojis(offered(CustomEmoji::fromRows(*m_packWatch->value())));
            m_packStatus = StickerPickerStatus::Ready;
            Q_EMIT packEmojisChanged();
        });
        connect(m_packWatch.get(), &sql::WatchBase::error, this, [this](const QString &message) {
            m_packStatus = StickerPickerStatus::Failed;
            m_packError = message;
            Q_EMIT packEmojisChanged();
        });
    }
    // Tells views about the cleared list and the Loading status before the watch answers. With no
    // pack selected, the status stays Loading.
    Q_EMIT packEmojisChanged();
}

// The text is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> StickerPickerState::searchShortcodes(QString text)
{
    if (!m_container)
        co_return;
    // The picker may be closed while the search waits, so members are touched afterwards only
    // through this pointer. The shared repository pointer keeps the repository alive for the same
    // time.
    QPointer<StickerPickerState> self(this);
    const std::shared_ptr<EmojiRepository> repository = m_container->read(emojiRepositoryProvider);
    QList<CustomEmoji> found;
    try {
        found = co_await repository->searchAllByShortcode(text);
    } catch (...) {
        // A failed search leaves the previous hits.
        co_return;
    }
    if (self)
        self->m_searchResults.setEmojis(self->offered(found));
}

} // namespace ostrel
