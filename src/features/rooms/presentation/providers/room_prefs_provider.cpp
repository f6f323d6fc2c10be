/*
 * Builds each preference change on a copy of the state and passes it to one publishing step, which
 * signals listeners when the value differs. User actions then push the result to the service,
 * while loads and account switches only publish. The service provider ties both together by
 * switching the notifier to the client's account before the service starts. The sections provider
 * sorts the filtered rooms again after a state change.
 */
#include "features/rooms/presentation/providers/room_prefs_provider.h"

#include "features/spaces/presentation/providers/spaces_providers.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/rooms/presentation/providers/room_search_providers.h"
#include "matrix/client/matrix_client.h"

namespace ostrel {

namespace {

QStringList toggled(QStringList ids, const QString &roomId)
{
    // removeOne() tells whether the id was there: toggling a in [a, b] gives [b], and toggling it
    // again gives [b, a], since an added id goes to the end.
    if (!ids.removeOne(roomId))
        ids.append(roomId);
    return ids;
}

} // namespace

void RoomPrefsNotifier::togglePin(const QString &roomId)
{
    RoomPrefsState next = m_state;
    next.pinnedRoomIds = toggled(next.pinnedRoomIds, roomId);
    publish(std::move(next));
    pushToService();
}

void RoomPrefsNotifier::toggleHide(const QString &roomId)
{
    RoomPrefsState next = m_state;
    next.hiddenRoomIds = toggled(next.hiddenRoomIds, roomId);
    publish(std::move(next));
    pushToService();
}

void RoomPrefsNotifier::setNotifyMode(const QString &roomId, RoomNotifyMode mode)
{
    RoomPrefsState next = m_state;
    // All is stored as no entry, so choosing it removes the room from the map.
    if (mode == RoomNotifyMode::All)
        next.notifyModes.remove(roomId);
    else
        next.notifyModes.insert(roomId, mode);
    publish(std::move(next));
    pushToService();
}

void RoomPrefsNotifier::loadFromAccountData(const QString &accountUserId, const RoomPrefsState &state)
{
    if (accountUserId == m_accountUserId)
        publish(state);
}

void RoomPrefsNotifier::switchAccount(const QString &accountUserId)
{
    if (accountUserId == m_accountUserId)
        return;
    m_accountUserId = accountUserId;
    // Published but not pushed: the empty start must not overwrite what the account has stored.
    publish({});
}

void RoomPrefsNotifier::publish(RoomPrefsState state)
{
    // An equal state emits nothing, so account data that comes back unchanged does not disturb the
    // listeners.
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void RoomPrefsNotifier::pushToService()
{
    // The attached service can be gone or still belong to the former account; the change then
    // stays in memory.
    if (m_service && m_service->accountUserId() == m_accountUserId)
        m_service->push(m_state);
}

ChatsViewSections buildChatsViewSections(const QList<OstrelRoomSummary> &rows, const RoomPrefsState &prefs)
{
    ChatsViewSections sections;
    for (const OstrelRoomSummary &row : rows) {
        if (prefs.hiddenRoomIds.contains(row.roomId))
            sections.hidden.append(row);
        else if (prefs.pins(row))
            sections.pinned.append(row);
        else if (row.unreadCount != 0)
            sections.unread.append(row);
        else
            sections.other.append(row);
    }
    return sections;
}

const Provider<RoomPrefsNotifier> roomPrefsProvider{"roomPrefsProvider", [](Ref &ref) {
    return makeValue<RoomPrefsNotifier>();
}};

const Provider<RoomPrefsService> roomPrefsServiceProvider{"roomPrefsServiceProvider", [](Ref &ref) {
    const AccountManager::ClientPtr client = ref.watch(activeMatrixClientProvider);
    if (!client || !client->isLoggedIn())
        return std::shared_ptr<RoomPrefsService>();
    QPointer<RoomPrefsNotifier> prefs(ref.read(roomPrefsProvider).get());
    // Has to come before the service starts, because loadFromAccountData() drops preferences of an
    // account that is not current.
    prefs->switchAccount(client->userId());
    auto service = makeValue<RoomPrefsService>(client, [prefs](const QString &accountUserId, const RoomPrefsState &state) {
        if (prefs)
            prefs->loadFromAccountData(accountUserId, state);
    });
    prefs->attachService(service.get());
    service->startListening();
    // A weak pointer, so that this callback does not itself keep the service alive.
    ref.onDispose([weak = std::weak_ptr<RoomPrefsService>(service)] {
        if (auto disposed = weak.lock())
            disposed->dispose();
    });
    return service;
}};

const Provider<ChatsViewSections> chatsViewSectionsProvider{"chatsViewSectionsProvider", [](Ref &ref) {
    auto prefs = ref.watch(roomPrefsProvider);
    // The notifier's state changes in place, so its signal is what triggers the rebuild.
    ref.rebuildWhen(prefs.get(), &RoomPrefsNotifier::stateChanged);
    return std::make_shared<ChatsViewSections>(buildChatsViewSections(*ref.watch(spaceFilteredRoomsProvider), prefs->state()));
}};

} // namespace ostrel
