/*
 * Carries out the room list's menu commands and invitation answers by reading the providers anew
 * at each call. Pinning, hiding, notification mode and manual spaces are local lookups and changes
 * answered directly, while reading, leaving and answering an invitation run as coroutines that QML
 * starts and does not wait for. Leaving and invitation answers report their errors by signal.
 * Mark-read and leave look up the client by the row's account, whereas invitations go through the
 * active client.
 */
#include "features/rooms/presentation/providers/room_actions.h"

#include "core/providers/async_value.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/data/chat_repository_impl.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/spaces/presentation/providers/spaces_providers.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room.h"
#include "matrix/rooms/room_admin.h"

#include <QVariantList>

namespace ostrel {
namespace {

// The cycle is All, MentionsOnly, Mute and back to All, so three steps return to the start.
RoomNotifyMode nextMode(RoomNotifyMode mode)
{
    switch (mode) {
    case RoomNotifyMode::All: return RoomNotifyMode::MentionsOnly;
    case RoomNotifyMode::MentionsOnly: return RoomNotifyMode::Mute;
    case RoomNotifyMode::Mute: return RoomNotifyMode::All;
    }
    // Reached only by a value outside the enumeration; the cycle then starts over.
    return RoomNotifyMode::All;
}

QString modeSnackText(RoomNotifyMode mode)
{
    switch (mode) {
    case RoomNotifyMode::All: return QStringLiteral("All");
    case RoomNotifyMode::MentionsOnly: return QStringLiteral("Mentions only");
    case RoomNotifyMode::Mute: return QStringLiteral("Muted");
    }
    return {};
}

// Gives a copy of the space, so that the caller holds no reference into the provider's list while
// it changes that space.
std::optional<SpaceModel> manualSpace(ProviderContainer &container, qint64 spaceId)
{
    for (const SpaceModel &space : *container.read(manualSpacesProvider)) {
        if (space.id == spaceId)
            return space;
    }
    return std::nullopt;
}

} // namespace

RoomActions::RoomActions(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

QVariantMap RoomActions::menuState(const QString &roomId) const
{
    // Read at each call; the returned map is a snapshot and does not follow later changes.
    const RoomPrefsState &prefs = m_container.read(roomPrefsProvider)->state();
    QVariantList spaces;
    for (const SpaceModel &space : *m_container.read(manualSpacesProvider)) {
        spaces.append(QVariantMap{{QStringLiteral("id"), space.id},
                                  {QStringLiteral("name"), space.name},
                                  {QStringLiteral("contains"), space.manualRoomIds().contains(roomId)}});
    }
    return {{QStringLiteral("pinned"), prefs.pinnedRoomIds.contains(roomId)},
            {QStringLiteral("hidden"), prefs.hiddenRoomIds.contains(roomId)},
            {QStringLiteral("notifyMode"), static_cast<int>(prefs.notifyMode(roomId))},
            {QStringLiteral("spaces"), spaces}};
}

bool RoomActions::canReach(const QString &roomId, const QString &accountUserId) const
{
    const AccountManager::ClientPtr client = m_container.read(accountManagerProvider)->client(accountUserId);
    // An unknown account has no client, so the room is not asked for and the answer is false.
    return client && client->room(roomId);
}

void RoomActions::markAsRead(const QString &roomId, const QString &accountUserId)
{
    markRead(roomId, accountUserId);
}

void RoomActions::leave(const QString &roomId, const QString &accountUserId)
{
    leaveRoom(roomId, accountUserId);
}

QString RoomActions::cycleNotifyMode(const QString &roomId)
{
    const auto prefs = m_container.read(roomPrefsProvider);
    // From MentionsOnly this stores Mute and returns "Notifications: Muted"; the text names the
    // new mode, not the former one.
    const RoomNotifyMode mode = nextMode(prefs->state().notifyMode(roomId));
    prefs->setNotifyMode(roomId, mode);
    return QStringLiteral("Notifications: ") + modeSnackText(mode);
}

QString RoomActions::toggleRoomInSpace(qint64 spaceId, const QString &roomId)
{
    const std::optional<SpaceModel> space = manualSpace(m_container, spaceId);
    // The menu may still show a space that has been deleted since it opened.
    if (!space)
        return {};
    const QString quoted = QLatin1Char('"') + space->name + QLatin1Char('"');
    // Membership is looked up now rather than taken from the menu, and decides both the change and
    // the text.
    if (space->manualRoomIds().contains(roomId)) {
        removeRoomFromSpace(m_container, *space, roomId);
        return QStringLiteral("Removed from ") + quoted;
    }
    addRoomToSpace(m_container, *space, roomId);
    return QStringLiteral("Added to ") + quoted;
}

void RoomActions::acceptInvite(const QString &roomId)
{
    answerInvite(roomId, InviteAnswer::Accept);
}

void RoomActions::rejectInvite(const QString &roomId)
{
    answerInvite(roomId, InviteAnswer::Reject);
}

QCoro::Task<> RoomActions::markRead(QString roomId, QString accountUserId)
{
    // The parameters are held by value, because the coroutine can outlive the strings its caller
    // passed by reference.
    const AccountManager::ClientPtr client = m_container.read(accountManagerProvider)->client(accountUserId);
    if (!client)
        co_return;
    ChatRepositoryImpl repository(client);
    co_await repository.markAsRead(roomId);
}

QCoro::Task<> RoomActions::leaveRoom(QString roomId, QString accountUserId)
{
    // This object can be destroyed during the wait; after it, members and signals are used only
    // while this pointer is set.
    QPointer<RoomActions> self(this);
    const AccountManager::ClientPtr client = m_container.read(accountManagerProvider)->client(accountUserId);
    matrix::Room *room = client ? client->room(roomId) : nullptr;
    // Without a client or a known room nothing is sent and no failure is told.
    if (!room)
        co_return;
    try {
        co_await room->admin().leave();
    } catch (...) {
        // The exception is described here because std::current_exception gives it only while it is
        // being handled.
        const QString message = QStringLiteral("Failed to leave room: ") + describeException(std::current_exception());
        if (self) {
            m_log.warning(message);
            Q_EMIT failed(message);
        }
    }
}

QCoro::Task<> RoomActions::answerInvite(QString roomId, InviteAnswer answer)
{
    QPointer<RoomActions> self(this);
    const AccountManager::ClientPtr client = m_container.read(activeMatrixClientProvider);
    matrix::Room *room = client ? client->room(roomId) : nullptr;
    try {
        // Declining an invitation is leaving the room. When the client or the room is unknown,
        // neither request is made and the end is still signalled below.
        if (room && answer == InviteAnswer::Accept)
            co_await client->joinRoom(roomId);
        else if (room)
            co_await room->admin().leave();
    } catch (...) {
        const QString prefix = answer == InviteAnswer::Accept ? QStringLiteral("Failed to accept invite: ") : QStringLiteral("Failed to reject invite: ");
        const QString message = prefix + describeException(std::current_exception());
        if (self) {
            m_log.warning(message);
            Q_EMIT failed(message);
        }
    }
    // Outside the try block, so it follows success, failure and an unknown room alike; on a
    // failure it comes after failed.
    if (self)
        Q_EMIT inviteFinished(roomId);
}

const Provider<RoomActions> roomActionsProvider{"roomActionsProvider", [](Ref &ref) {
    return makeValue<RoomActions>(ref.container());
}};

} // namespace ostrel
