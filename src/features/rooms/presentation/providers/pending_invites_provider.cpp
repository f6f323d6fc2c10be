/*
 * Keeps a copy of the active Matrix client's invitations and signals when a processed sync has
 * changed it. The provider watches the active client, so that a change of client leads to a new
 * notifier.
 */
#include "features/rooms/presentation/providers/pending_invites_provider.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/data/room_repository_impl.h"
#include "matrix/client/matrix_client.h"

namespace ostrel {

PendingInvitesNotifier::PendingInvitesNotifier(std::shared_ptr<matrix::MatrixClient> client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
{
    if (!m_client)
        return;
    // Connected just when there is a client, which is why refresh may use it unchecked.
    connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this, &PendingInvitesNotifier::refresh);
    m_invites = RoomRepositoryImpl(*m_client).getInvites();
}

void PendingInvitesNotifier::refresh()
{
    QList<OstrelRoomSummary> invites = RoomRepositoryImpl(*m_client).getInvites();
    // Most syncs need not touch the invitations; an equal list sends no signal.
    if (invites == m_invites)
        return;
    m_invites = std::move(invites);
    Q_EMIT invitesChanged();
}

const Provider<PendingInvitesNotifier> pendingInvitesProvider{"pendingInvitesProvider", [](Ref &ref) {
    return makeValue<PendingInvitesNotifier>(ref.watch(activeMatrixClientProvider));
}};

} // namespace ostrel
