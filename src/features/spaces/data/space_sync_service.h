#pragma once

#include "core/utils/logger.h"
#include "features/spaces/data/space_sync_clock.h"
#include "features/spaces/data/spaces_repository_impl.h"
#include "features/spaces/domain/spaces_content.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

namespace matrix {
class MatrixClient;
struct SyncResponse;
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
//
// The service remembers the content it last exchanged with the server (last
// pushed or last pulled). A pull weighs the remote content against it, so
// that a space changed, created or deleted here since then keeps its change
// rather than being reverted; and a push is sent only when the local spaces
// differ from it, so that a device never echoes what it has just pulled
// over a newer change of another device. Content of another device that
// arrives before the echo of our own push was written without knowing ours
// (account data has no compare-and-set): it is merged without deleting what
// it lacks, and the merge is pushed.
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
    // A client that has not synced yet knows no rooms: the import runs
    // again once its first sync is processed.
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
    void takeRemoteContent(const matrix::SyncResponse &response);
    QCoro::Task<> pull();
    // Applies version-1 content, weighed against the last exchange; gives
    // the new last exchange, or nothing for content of another version.
    // `concurrent` content was written without knowing our last push: the
    // spaces it lacks are kept.
    QCoro::Task<std::optional<SpacesContent>> applyContent(QJsonObject content, bool concurrent);
    void recordExchange(SpacesContent content, QByteArray json);
    QCoro::Task<> pullThenImport();
    void importAfterFirstSync(const ClientPtr &client);
    QCoro::Task<> importOncePulled();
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
    // A change of the table, or of the spaces by a pull: pushed once the
    // pull ends.
    bool m_changedWhilePulling = false;
    // A sync seen while a push runs: pulled once the push ends.
    bool m_syncedWhilePushing = false;
    std::optional<QDateTime> m_lastPullAt;
    // The newest content the server is known to hold, in the server's order
    // (the client's copy is overwritten by its own writes).
    QJsonObject m_remote;
    // The content last exchanged; none before the first.
    std::optional<SpacesContent> m_exchanged;
    QByteArray m_exchangedJson;
    // The last content pulled, applied or refused: not read again.
    QByteArray m_lastPulledJson;
    // The last content pushed, to tell its echo from another device's write.
    // Content is pulled by what it holds: content equal to an earlier push
    // is still applied when the spaces here have changed since.
    QByteArray m_sentJson;
    bool m_awaitingEcho = false;
    // Other content arrived before the echo of our push.
    bool m_concurrentRemote = false;
    // Such content was merged and the merge is not pushed yet.
    bool m_mergedConcurrent = false;
    int m_failures = 0;
    std::optional<QDateTime> m_backoffUntil;
    bool m_pushPending = false;
    Logger m_log{QStringLiteral("SpaceSyncService")};
};

} // namespace ostrel
