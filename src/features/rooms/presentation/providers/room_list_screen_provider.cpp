/*
 * Assembles everything the room list screen draws into one RoomListScreenState. The provider reads
 * settings, room preferences, invitations, search query, selected space and filtered rooms, and
 * runs again from the start when one of the signals it connects fires, so a state is replaced
 * rather than updated. On the way into the layout, the rooms pass through withPartnerStatus, which
 * needs the signed-in clients for their presence data.
 */
#include "features/rooms/presentation/providers/room_list_screen_provider.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/profile/presentation/providers/presence_provider.h"
#include "features/rooms/presentation/providers/pending_invites_provider.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/rooms/presentation/providers/room_search_providers.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/spaces/domain/space_filter.h"
#include "features/spaces/presentation/providers/spaces_providers.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room.h"

namespace ostrel {

RoomListScreenState::RoomListScreenState(RoomListLayout layout, QString spaceTitle, qint64 selectedSpaceId, QString matrixSpaceId,
                                         QObject *parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_spaceTitle(std::move(spaceTitle))
    , m_selectedSpaceId(selectedSpaceId)
    , m_matrixSpaceId(std::move(matrixSpaceId))
{
}

// Works on its own copy of the rows, so the replaced previews never reach the list they came from.
// A direct chat last showing "ok" whose partner's status is "On holiday" shows the status line
// instead; with an empty status it keeps "ok".
QList<OstrelRoomSummary> withPartnerStatus(ProviderContainer &container, QList<OstrelRoomSummary> rooms)
{
    const std::shared_ptr<AccountManager> accounts = container.read(accountManagerProvider);
    for (OstrelRoomSummary &room : rooms) {
        // The userId test must stay ahead of the lookup below, which dereferences it.
        if (!room.isDirect || !room.isMatrix() || !room.userId)
            continue;
        // Looked up per row, because a merged list can mix rooms of several accounts.
        const AccountManager::ClientPtr client = accounts->client(*room.userId);
        const matrix::Room *matrixRoom = client ? client->room(room.roomId) : nullptr;
        if (!matrixRoom)
            continue;
        const std::optional<matrix::PresenceEvent> presence = client->presence(matrixRoom->directChatPartner());
        if (presence && !presence->statusMessage.isEmpty())
            room.lastMessagePreview = statusLineOf(presence->statusMessage);
    }
    return rooms;
}

const Provider<RoomListScreenState> roomListScreenProvider{"roomListScreenProvider", [](Ref &ref) {
    auto settings = ref.watch(settingsProvider);
    ref.rebuildWhen(settings.get(), &SettingsNotifier::changed);
    auto prefs = ref.watch(roomPrefsProvider);
    ref.rebuildWhen(prefs.get(), &RoomPrefsNotifier::stateChanged);
    auto invites = ref.watch(pendingInvitesProvider);
    ref.rebuildWhen(invites.get(), &PendingInvitesNotifier::invitesChanged);
    auto accounts = ref.watch(accountManagerProvider);
    ref.rebuildWhen(accounts.get(), &AccountManager::clientsChanged);
    // Connects only the clients present now; one added later is covered because clientsChanged
    // runs this whole function again.
    for (const auto &entry : accounts->clients())
        ref.rebuildWhen(entry.second.get(), &matrix::MatrixClient::presenceChanged);
    auto query = ref.watch(roomSearchQueryProvider);
    ref.rebuildWhen(query.get(), &RoomSearchQueryNotifier::queryChanged);
    const std::optional<SpaceModel> space = *ref.watch(selectedSpaceProvider);

    RoomListLayout layout;
    // The search narrows the invitations as it narrows the rooms.
    layout.invites = filterRooms(invites->invites(), std::nullopt, {}, query->query());
    layout.rooms = withPartnerStatus(ref.container(), *ref.watch(spaceFilteredRoomsProvider));
    layout.prefs = prefs->state();
    layout.manualSpaceSelected = space && space->filterType == SpaceFilterType::Manual;
    layout.chatsMode = settings->value().viewMode == ViewMode::Chats;
    const bool matrixSpace = space && space->filterType == SpaceFilterType::MatrixSpace;
    // Without a space this gives "Chats", 0 and an empty Matrix id; a manual space "Work" with id
    // 3 gives "Work", 3 and an empty Matrix id.
    return makeValue<RoomListScreenState>(std::move(layout), space ? space->name : QStringLiteral("Chats"), space ? space->id : 0,
                                          matrixSpace ? space->matrixSpaceRoomId().value_or(QString()) : QString());
}};

} // namespace ostrel
