#include "features/spaces/presentation/providers/spaces_providers.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/rooms/presentation/providers/room_search_providers.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/spaces/domain/space_filter.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room.h"

namespace ostrel {

namespace {

bool isPerAccount(ProviderContainer &container)
{
    return container.read(settingsProvider)->value().accountMode == AccountMode::Separate;
}

QList<AccountManager::ClientPtr> clientsOfMode(ProviderContainer &container)
{
    QList<AccountManager::ClientPtr> clients;
    if (!isPerAccount(container)) {
        for (const auto &entry : container.read(accountManagerProvider)->clients())
            clients.append(entry.second);
    } else if (AccountManager::ClientPtr current = container.read(activeMatrixClientProvider)) {
        clients.append(current);
    }
    return clients;
}

QSet<QString> childIdsFor(ProviderContainer &container, const SpaceModel &space)
{
    if (space.filterType != SpaceFilterType::MatrixSpace || !space.matrixSpaceRoomId())
        return {};
    return matrixSpaceChildIds(container, *space.matrixSpaceRoomId());
}

// Changes the manual room list of the stored space `id`.
QCoro::Task<bool> changeManualRooms(ProviderContainer &container, qint64 id, std::function<std::optional<QStringList>(QStringList)> change)
{
    const std::shared_ptr<SpacesRepositoryImpl> repository = container.read(spacesRepositoryProvider);
    SpacesRepositoryImpl::Modification modification = [change](const SpaceModel &current) -> std::optional<SpaceModel> {
        const std::optional<QStringList> ids = change(current.manualRoomIds());
        return ids ? std::optional<SpaceModel>(current.withManualRoomIds(*ids)) : std::nullopt;
    };
    const bool written = co_await repository->modifySpace(id, std::move(modification));
    co_return written;
}

} // namespace

AllSpacesNotifier::AllSpacesNotifier(std::unique_ptr<sql::Watch<std::vector<Space>>> watch, QObject *parent)
    : QObject(parent), m_watch(std::move(watch))
{
    connect(m_watch.get(), &sql::WatchBase::valueChanged, this, [this] {
        std::vector<SpaceModel> spaces;
        for (const Space &row : *m_watch->value())
            spaces.push_back(spaceFromRow(row));
        if (m_spaces == spaces)
            return;
        m_spaces = std::move(spaces);
        Q_EMIT changed();
    });
}

void SelectedSpaceNotifier::select(qint64 id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    Q_EMIT changed();
}

void SelectedSpaceNotifier::clear()
{
    if (!m_selectedId)
        return;
    m_selectedId.reset();
    Q_EMIT changed();
}

QSet<QString> matrixSpaceChildIds(ProviderContainer &container, const QString &spaceRoomId)
{
    QSet<QString> ids;
    for (const AccountManager::ClientPtr &client : clientsOfMode(container)) {
        const matrix::Room *room = client->room(spaceRoomId);
        if (!room || !room->isSpace())
            continue;
        for (const matrix::SpaceChild &child : room->state().spaceChildren())
            ids.insert(child.roomId);
    }
    return ids;
}

QCoro::Task<bool> addRoomToSpace(ProviderContainer &container, SpaceModel space, QString roomId)
{
    return changeManualRooms(container, space.id, [roomId](QStringList ids) -> std::optional<QStringList> {
        if (ids.contains(roomId))
            return std::nullopt;
        ids.append(roomId);
        return ids;
    });
}

QCoro::Task<bool> removeRoomFromSpace(ProviderContainer &container, SpaceModel space, QString roomId)
{
    return changeManualRooms(container, space.id, [roomId](QStringList ids) -> std::optional<QStringList> {
        ids.removeOne(roomId);
        return ids;
    });
}

const Provider<SpacesRepositoryImpl> spacesRepositoryProvider{"spacesRepositoryProvider", [](Ref &ref) {
    return std::make_shared<SpacesRepositoryImpl>(ref.watch(ostrelDatabaseProvider));
}};

const Provider<AllSpacesNotifier> allSpacesProvider{"allSpacesProvider", [](Ref &ref) {
    return makeValue<AllSpacesNotifier>(ref.watch(spacesRepositoryProvider)->watchAllSpaces());
}};

const Provider<SelectedSpaceNotifier> selectedSpaceIdProvider{"selectedSpaceIdProvider", [](Ref &) {
    return makeValue<SelectedSpaceNotifier>();
}};

const Provider<QList<SpaceModel>> activeSpacesProvider{"activeSpacesProvider", [](Ref &ref) {
    auto all = ref.watch(allSpacesProvider);
    ref.rebuildWhen(all.get(), &AllSpacesNotifier::changed);
    auto settings = ref.watch(settingsProvider);
    ref.rebuildWhen(settings.get(), &SettingsNotifier::changed);
    auto account = ref.watch(activeAccountProvider);
    ref.rebuildWhen(account.get(), &AsyncState::changed);
    if (!all->spaces())
        return std::make_shared<QList<SpaceModel>>();
    const bool perAccount = settings->value().accountMode == AccountMode::Separate;
    const std::optional<QString> activeUserId = account->hasAccount() ? std::optional<QString>(account->userId()) : std::nullopt;
    return std::make_shared<QList<SpaceModel>>(activeSpaces(*all->spaces(), perAccount, activeUserId));
}};

const Provider<std::optional<SpaceModel>> selectedSpaceProvider{"selectedSpaceProvider", [](Ref &ref) {
    auto selected = ref.watch(selectedSpaceIdProvider);
    ref.rebuildWhen(selected.get(), &SelectedSpaceNotifier::changed);
    return std::make_shared<std::optional<SpaceModel>>(selectedSpace(*ref.watch(activeSpacesProvider), selected->selectedId()));
}};

const Provider<QList<OstrelRoomSummary>> spaceFilteredRoomsProvider{"spaceFilteredRoomsProvider", [](Ref &ref) {
    auto rooms = ref.watch(roomListProvider);
    ref.rebuildWhen(rooms.get(), &RoomListNotifier::roomsChanged);
    auto query = ref.watch(roomSearchQueryProvider);
    ref.rebuildWhen(query.get(), &RoomSearchQueryNotifier::queryChanged);
    const std::optional<SpaceModel> space = *ref.watch(selectedSpaceProvider);
    const QSet<QString> childIds = space ? childIdsFor(ref.container(), *space) : QSet<QString>();
    return std::make_shared<QList<OstrelRoomSummary>>(filterRooms(rooms->rooms(), space, childIds, query->query()));
}};

const FamilyProvider<int> spaceUnreadCountProvider{"spaceUnreadCountProvider", [](Ref &ref, const QString &spaceId) {
    auto rooms = ref.watch(roomListProvider);
    ref.rebuildWhen(rooms.get(), &RoomListNotifier::roomsChanged);
    for (const SpaceModel &space : *ref.watch(activeSpacesProvider)) {
        if (QString::number(space.id) == spaceId)
            return std::make_shared<int>(spaceUnreadCount(rooms->rooms(), space, childIdsFor(ref.container(), space)));
    }
    return std::make_shared<int>(0);
}};

const Provider<QList<SpaceModel>> manualSpacesProvider{"manualSpacesProvider", [](Ref &ref) {
    QList<SpaceModel> manual;
    for (const SpaceModel &space : *ref.watch(activeSpacesProvider)) {
        if (space.filterType == SpaceFilterType::Manual)
            manual.append(space);
    }
    return std::make_shared<QList<SpaceModel>>(manual);
}};

const Provider<SpaceSyncService> spaceSyncServiceProvider{"spaceSyncServiceProvider", [](Ref &ref) {
    const AccountManager::ClientPtr client = ref.watch(activeMatrixClientProvider);
    if (!client || !client->isLoggedIn())
        return std::shared_ptr<SpaceSyncService>();
    auto repository = ref.watch(spacesRepositoryProvider);
    // The mode is read once: changing it alone keeps the service.
    const bool perAccount = isPerAccount(ref.container());
    if (!perAccount) {
        auto manager = ref.watch(accountManagerProvider);
        ref.rebuildWhen(manager.get(), &AccountManager::clientsChanged);
    }
    const std::optional<QString> accountId = perAccount ? std::optional<QString>(client->userId()) : std::nullopt;
    auto service = makeValue<SpaceSyncService>(client, repository, clientsOfMode(ref.container()), accountId);
    service->startListening();
    ref.onDispose([weak = std::weak_ptr<SpaceSyncService>(service)] {
        if (auto disposed = weak.lock())
            disposed->dispose();
    });
    return service;
}};

} // namespace ostrel
