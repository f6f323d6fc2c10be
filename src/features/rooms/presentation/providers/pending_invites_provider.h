#pragma once

#include "core/providers/provider_container.h"
#include "features/rooms/domain/ostrel_room_summary.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace ostrel {

namespace matrix {
class MatrixClient;
} // namespace matrix

// The rooms the current Matrix account is invited to, spaces aside, in the
// client's order; renewed after each of that client's syncs. Empty without
// a current Matrix client.
class PendingInvitesNotifier : public QObject
{
    Q_OBJECT

public:
    explicit PendingInvitesNotifier(std::shared_ptr<matrix::MatrixClient> client = nullptr, QObject *parent = nullptr);

    const QList<OstrelRoomSummary> &invites() const { return m_invites; }

Q_SIGNALS:
    void invitesChanged();

private:
    void refresh();

    std::shared_ptr<matrix::MatrixClient> m_client;
    QList<OstrelRoomSummary> m_invites;
};

extern const Provider<PendingInvitesNotifier> pendingInvitesProvider;

} // namespace ostrel
