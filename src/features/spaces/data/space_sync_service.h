#pragma once

#include "core/utils/logger.h"
#include "features/spaces/data/space_sync_clock.h"
#include "features/spaces/data/spaces_repository_impl.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

namespace matrix {
class MatrixClient;
} // namespace matrix

// The seconds a push waits after its `failures`-th consecutive failure
// (counting from 1): 2, 4, 8, 16, 32, then 60.
int pushBackoffSeconds(int failures);

// Carries the user's own spaces to and from the global account data
// "com.ostrel.spaces" of one Matrix account, and once per start turns the
// joined Matrix spaces into spaces of the rail.
//
// The service keeps to the spaces of its account id (none in the merged
// mode): only those are pushed, and a pull compares, updates and deletes
// only those. A push held back (just after a pull, during a backoff, or
// while another push runs) is retried once the hold ends; every push reads
// the spaces afresh, so none sends an older list over a newer one.
class SpaceSyncService : public QObject
{
    Q_OBJECT

public:
    using ClientPtr = std::shared_ptr<matrix::MatrixClient>;

    SpaceSyncService(ClientPtr client, std::shared_ptr<SpacesRepositoryImpl> repository, QList<ClientPtr> importClients,
                     std::optional<QString> accountId, std::unique_ptr<SpaceSyncClock> clock = std::make_unique<SystemSpaceSyncClock>(),
                     QObject *parent = nullptr);
    ~SpaceSyncService() override;

    // Follows the spaces table and the client's syncs; pulls, then imports.
    void startListening();
    void dispose();

    const std::optional<QString> &accountId() const { return m_accountId; }
    int failures() const { return m_failures; }
    const std::optional<QDateTime> &backoffUntil() const { return m_backoffUntil; }

Q_SIGNALS:
    void pullFinished();
    // After every push that made a request, whether it succeeded or not.
    void pushFinished(bool succeeded);
    void importFinished();

private:
    bool isOwn(const SpaceModel &space) const;
    void schedulePush();
    void pushPending();
    // The end of a hold in effect now, if any.
    std::optional<QDateTime> holdUntil() const;
    QCoro::Task<> push();
    // Sends the spaces as stored when it runs, never an older list.
    QCoro::Task<> pushContent();
    void recordPushFailure(const QString &error);
    QCoro::Task<> pull();
    QCoro::Task<> applyContent(QJsonObject content);
    QCoro::Task<> pullThenImport();
    QCoro::Task<> autoImportMatrixSpaces();

    ClientPtr m_client;
    std::shared_ptr<SpacesRepositoryImpl> m_repository;
    QList<ClientPtr> m_importClients;
    std::optional<QString> m_accountId;
    std::unique_ptr<SpaceSyncClock> m_clock;
    std::unique_ptr<sql::Watch<std::vector<Space>>> m_watch;

    bool m_pushing = false;
    bool m_pulling = false;
    bool m_importing = false;
    bool m_disposed = false;
    // A change of the table seen while pulling: pushed once the pull ends.
    bool m_changedWhilePulling = false;
    // A sync seen while a push runs or waits: pulled once the push ends.
    bool m_syncedWhilePushing = false;
    std::optional<QDateTime> m_lastPullAt;
    QByteArray m_lastPushedJson;
    QByteArray m_lastPulledJson;
    int m_failures = 0;
    std::optional<QDateTime> m_backoffUntil;
    bool m_pushPending = false;
    Logger m_log{QStringLiteral("SpaceSyncService")};
};

} // namespace ostrel
