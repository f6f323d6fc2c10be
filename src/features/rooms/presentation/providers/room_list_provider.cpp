#include "features/rooms/presentation/providers/room_list_provider.h"

#include "core/demo/demo_data.h"
#include "core/demo/demo_mode.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/data/matrix_room_source.h"
#include "features/rooms/data/room_repository_impl.h"
#include "features/rooms/domain/room_list_protocol.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "matrix/store/store_worker.h"

namespace ostrel {

namespace {

// Changes of at least this many rows in all rebuild enough (rows, previews,
// the list's delegates) to leave freed memory worth giving back.
constexpr qsizetype largeChangeRows = 100;
// Quiet long enough for the views to have redrawn from the changes.
constexpr std::chrono::milliseconds freedMemoryReturnDelay{1500};

} // namespace

RoomListNotifier::RoomListNotifier(QList<OstrelRoomSummary> fixedRows, QObject *parent)
    : QObject(parent)
    , m_rooms(std::move(fixedRows))
    , m_totalUnread(totalUnreadCount(m_rooms))
{
    m_freedMemoryReturn.setSingleShot(true);
    m_freedMemoryReturn.setInterval(freedMemoryReturnDelay);
    connect(&m_freedMemoryReturn, &QTimer::timeout, this, [this] {
        m_rowsChangedSinceReturn = 0;
        matrix::returnFreedMemoryInBackground();
    });
}

void RoomListNotifier::addSource(RoomListSource *source)
{
    source->setParent(this);
    m_sources.push_back(source);
    connect(source, &RoomListSource::changed, this, [this, source](const QSet<QString> &roomIds) { update(*source, roomIds); });
    QSet<QString> all;
    for (const OstrelRoomSummary &row : source->rows())
        all.insert(row.roomId);
    update(*source, all);
}

// One pass over the sorted rows: the changed rows, sorted among
// themselves, are merged in as the others are moved across once.
void RoomListNotifier::update(const RoomListSource &source, const QSet<QString> &roomIds)
{
    QList<OstrelRoomSummary> changed;
    changed.reserve(roomIds.size());
    for (const QString &roomId : roomIds) {
        if (std::optional<OstrelRoomSummary> row = source.row(roomId))
            changed.append(std::move(*row));
    }
    sortByTimestamp(changed);
    QList<OstrelRoomSummary> merged;
    merged.reserve(m_rooms.size() + changed.size());
    auto next = changed.begin();
    for (OstrelRoomSummary &row : m_rooms) {
        if (row.userId == source.accountUserId() && roomIds.contains(row.roomId))
            continue;
        for (; next != changed.end() && isNewer(*next, row); ++next)
            merged.append(std::move(*next));
        merged.append(std::move(row));
    }
    for (; next != changed.end(); ++next)
        merged.append(std::move(*next));
    m_rooms = std::move(merged);
    m_totalUnread = totalUnreadCount(m_rooms);
    m_rowsChangedSinceReturn += roomIds.size();
    if (m_rowsChangedSinceReturn >= largeChangeRows)
        m_freedMemoryReturn.start();
    Q_EMIT roomsChanged();
}

int totalUnreadCount(const QList<OstrelRoomSummary> &rooms)
{
    int total = 0;
    for (const auto &room : rooms) {
        if (room.unreadCount > 0)
            total += room.unreadCount;
        else if (room.unreadCount == -1)
            ++total;
    }
    return total;
}

namespace {

// A change of the account mode alone rebuilds the list: other settings
// leave it as it is.
void rebuildOnAccountModeChange(Ref &ref, SettingsNotifier *settings, RoomListNotifier *list)
{
    ProviderContainer *container = &ref.container();
    QObject::connect(settings, &SettingsNotifier::changed, list, [container, settings](const AppSettingsModel &previous) {
        if (previous.accountMode != settings->value().accountMode)
            container->invalidate(roomListProvider);
    });
}

void addMatrixSource(RoomListNotifier &list, const AccountManager::ClientPtr &client, const QString &accountUserId)
{
    list.addSource(new MatrixRoomSource(client, accountUserId));
}

// Every Matrix client's rooms, then every account of the other protocols.
void addMergedSources(Ref &ref, RoomListNotifier &list, const AccountManager &manager)
{
    for (const auto &[userId, client] : manager.clients())
        addMatrixSource(list, client, userId);
    for (const std::shared_ptr<RoomListProtocol> &protocol : ref.read(roomListProtocolsProvider)->all()) {
        for (RoomListSource *source : protocol->sources(ref))
            list.addSource(source);
    }
}

// The active account's rooms: its protocol's source when that protocol is
// registered; otherwise those of the current Matrix client.
void addActiveAccountSource(Ref &ref, RoomListNotifier &list)
{
    auto active = ref.watch(activeAccountProvider);
    ref.rebuildWhen(active.get(), &AsyncState::changed);
    if (const auto protocol = ref.read(roomListProtocolsProvider)->find(active->protocol())) {
        if (RoomListSource *source = protocol->source(ref, active->userId()))
            list.addSource(source);
        return;
    }
    if (const AccountManager::ClientPtr client = ref.watch(activeMatrixClientProvider))
        addMatrixSource(list, client, client->userId());
}

} // namespace

const Provider<RoomListNotifier> roomListProvider{"roomListProvider", [](Ref &ref) {
    auto demo = ref.watch(isDemoModeProvider);
    ref.rebuildWhen(demo.get(), &DemoModeNotifier::enabledChanged);
    if (demo->isEnabled())
        return makeValue<RoomListNotifier>(demoRooms());
    auto list = makeValue<RoomListNotifier>();
    auto settings = ref.watch(settingsProvider);
    rebuildOnAccountModeChange(ref, settings.get(), list.get());
    auto manager = ref.watch(accountManagerProvider);
    ref.rebuildWhen(manager.get(), &AccountManager::clientsChanged);
    if (settings->value().accountMode == AccountMode::Unified)
        addMergedSources(ref, *list, *manager);
    else
        addActiveAccountSource(ref, *list);
    return list;
}};

} // namespace ostrel
