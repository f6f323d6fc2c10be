/*
 * Filters a room list down to the rooms a user can be invited into, and sends the invitation. The
 * inner list model is the proxy's source; changing the user or the search text runs the filter
 * again. Both the filter and the invitation look up the current client through the container at
 * the moment they need it, so no client is held between calls.
 */
#include "features/profile/presentation/models/room_invite_picker_model.h"

#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room_admin.h"

namespace ostrel {

RoomInvitePickerModel::RoomInvitePickerModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSourceModel(&m_rooms);
    connect(&m_rooms, &RoomListModel::sourceChanged, this, &RoomInvitePickerModel::sourceChanged);
}

RoomInvitePickerModel::RoomInvitePickerModel(ProviderContainer &container, QObject *parent) : RoomInvitePickerModel(parent)
{
    m_container = &container;
}

RoomInvitePickerModel::~RoomInvitePickerModel()
{
    // Let go of the room list before it goes.
    setSourceModel(nullptr);
}

void RoomInvitePickerModel::componentComplete()
{
    // Until the container is known no membership can be looked up, so rows filtered earlier are
    // judged again.
    m_container = providerContainerOf(this);
    invalidateFilter();
}

void RoomInvitePickerModel::setUserId(const QString &userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    invalidateFilter();
    Q_EMIT userIdChanged();
}

void RoomInvitePickerModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    invalidateFilter();
    Q_EMIT searchTextChanged();
}

bool RoomInvitePickerModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // The name is compared first, which spares the membership lookup for rows the search already
    // drops. An empty search text matches every name.
    const QModelIndex room = m_rooms.index(sourceRow, 0, sourceParent);
    return room.data(RoomListModel::DisplayNameRole).toString().contains(m_searchText, Qt::CaseInsensitive)
           && !isParticipant(room.data(RoomListModel::RoomIdRole).toString());
}

bool RoomInvitePickerModel::isParticipant(const QString &roomId) const
{
    // A missing container, client, room or member all end in "not a participant", which keeps the
    // row listed.
    const AccountManager::ClientPtr client = m_container ? m_container->read(activeMatrixClientProvider) : nullptr;
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    const std::optional<matrix::RoomMember> member = room ? room->state().member(m_userId) : std::nullopt;
    // Other memberships do not count: someone who left the room can be invited again.
    return member
           && (member->membership == matrix::Membership::Join || member->membership == matrix::Membership::Invite
               || member->membership == matrix::Membership::Knock);
}

void RoomInvitePickerModel::invite(const QString &roomId)
{
    // The returned task is dropped on purpose of the call: a QCoro task starts at once and runs on
    // without its handle.
    inviteInto(roomId);
}

QCoro::Task<> RoomInvitePickerModel::inviteInto(QString roomId)
{
    const AccountManager::ClientPtr client = m_container ? m_container->read(activeMatrixClientProvider) : nullptr;
    matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        co_return;
    // The model may be deleted or given another user while the request runs. The guard is tested
    // before each signal, and the names for the message are copied beforehand, so that it tells of
    // the user actually invited.
    QPointer<RoomInvitePickerModel> self(this);
    const QString userId = m_userId;
    const QString roomName = room->displayName();
    try {
        co_await room->admin().invite(userId);
    } catch (...) {
        if (self)
            Q_EMIT failed(QStringLiteral("Failed to invite: ") + describeException(std::current_exception()));
        co_return;
    }
    if (self)
        Q_EMIT invited(QStringLiteral("Invited ") + userId + QStringLiteral(" to ") + roomName);
}

} // namespace ostrel
