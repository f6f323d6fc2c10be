/*
 * Keeps the stored spaces and the account data in step through two coroutines, push and pull,
 * which run one at a time by way of m_pushing and m_pulling. A table change passes the debounce
 * timer to push, which may put itself off by holdUntil; a processed sync first updates m_remote
 * and then starts a pull. What arrives while the other direction runs leaves a flag and is taken
 * up when that one ends. A successful exchange ends in recordExchange, and the next push and the
 * next merge are judged against what it stored.
 */
#include "features/spaces/data/space_sync_service.h"

#include "core/providers/async_value.h"
#include "core/utils/signal_wait.h"
#include "features/spaces/domain/spaces_content.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace ostrel {

namespace {

using namespace std::chrono_literals;

// Each further table change restarts this wait, so a burst of edits ends in one push.
constexpr auto pushDebounce = 500ms;
constexpr qint64 pullQuietMs = 2000;

// Serves as a fingerprint of content: QJsonObject keeps its keys sorted, so equal objects give
// equal bytes whatever order the keys arrived in.
QByteArray compactJson(const QJsonObject &content)
{
    return QJsonDocument(content).toJson(QJsonDocument::Compact);
}

// The local space changed as a remote entry says; nothing when it already
// agrees. Name, type, account, picture and the default flag stay.
std::optional<SpaceModel> updatedFrom(const SpaceModel &local, const RemoteSpaceEntry &entry)
{
    SpaceModel updated = local;
    updated.icon = entry.icon;
    updated.filterParams = entry.filterParams;
    updated.sortOrder = entry.sortOrder;
    updated.emoji = entry.emoji;
    return updated == local ? std::nullopt : std::optional<SpaceModel>(updated);
}

// The local space after a pull of `entry`, judged on the row as it is when
// written: a change made here since the last exchange (`before`) stays when
// the server's copy did not change.
std::optional<SpaceModel> mergedFrom(const SpaceModel &current, const RemoteSpaceEntry &entry, const std::optional<RemoteSpaceEntry> &before)
{
    // An absent `before` never equals an entry, so it is dereferenced only when set. If the last
    // exchange and the server both hold sort order 3 and the row says 5, the 5 stays; if the
    // server now says 4, the 4 wins even over the 5.
    if (before == entry && entryOf(current) != *before)
        return std::nullopt;
    return updatedFrom(current, entry);
}

} // namespace

int pushBackoffSeconds(int failures)
{
    // Capping the shift keeps a long run of failures from shifting past the width of an int:
    // failure 6 and failure 600 both give 2 << 5 = 64, which is cut to 60. A count of 0 is treated
    // like the first failure.
    const int shift = std::clamp(failures - 1, 0, 5);
    return std::clamp(2 << shift, 2, 60);
}

SpaceSyncService::SpaceSyncService(ClientPtr client, std::shared_ptr<SpacesRepositoryImpl> repository, QList<ClientPtr> importClients,
                                   std::optional<QString> accountId, std::unique_ptr<SpaceSyncClock> clock, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_repository(std::move(repository))
    , m_importClients(std::move(importClients))
    , m_accountId(std::move(accountId))
    , m_clock(std::move(clock))
{
}

SpaceSyncService::~SpaceSyncService()
{
    dispose();
}

bool SpaceSyncService::isOwn(const SpaceModel &space) const
{
    // Default spaces are never exchanged. Without an account id only spaces that have none match,
    // since two empty optionals are equal.
    return !space.isDefault && space.accountId == m_accountId;
}

void SpaceSyncService::startListening()
{
    m_remote = m_client->accountData(QString(spacesEventType));
    m_watch = m_repository->watchAllSpaces();
    connect(m_watch.get(), &sql::WatchBase::valueChanged, this, [this] {
        if (m_disposed)
            return;
        // The writes of the pull itself count here too; a push between them would send a
        // half-merged list.
        if (m_pulling)
            m_changedWhilePulling = true; // pushed once the pull ends
        else
            schedulePush();
    });
    connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this, [this](const matrix::SyncResponse &response) {
        // Comes before the pull, which reads m_remote, and also runs during a push or pull so that
        // an echo is recognised at once. A sync during a pull needs no flag: the pull compares
        // m_remote again when it ends.
        takeRemoteContent(response);
        if (m_pushing)
            m_syncedWhilePushing = true;
        else if (!m_pulling && !m_disposed)
            pull();
    });
    for (const ClientPtr &client : m_importClients)
        importAfterFirstSync(client);
    pullThenImport();
}

void SpaceSyncService::importAfterFirstSync(const ClientPtr &client)
{
    // A client with a sync token has synced before, so the import after the first pull covers its
    // rooms.
    if (!client || !client->syncToken().isEmpty())
        return;
    // Shared, because the lambda needs the connection that connect returns only after the lambda
    // was handed over. Cutting it on the first sync makes this a one-time call.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(client.get(), &matrix::MatrixClient::syncProcessed, this, [this, connection] {
        disconnect(*connection);
        // Queued: the sync's own pull starts first.
        QMetaObject::invokeMethod(this, [this] { importOncePulled(); }, Qt::QueuedConnection);
    });
}

QCoro::Task<> SpaceSyncService::importOncePulled()
{
    // The service may be destroyed while this coroutine is suspended; `self` is then null and must
    // be tested before any member, m_disposed included.
    QPointer<SpaceSyncService> self(this);
    // A pull under way may still be storing dismissed ids; importing ahead of it could bring back
    // a space dismissed on another device.
    if (m_pulling)
        co_await signalEmitted(this, &SpaceSyncService::pullFinished, std::chrono::seconds(60));
    if (self && !m_disposed)
        co_await autoImportMatrixSpaces();
}

void SpaceSyncService::takeRemoteContent(const matrix::SyncResponse &response)
{
    for (const matrix::AccountDataEvent &event : response.accountData) {
        if (event.type != QLatin1String(spacesEventType))
            continue;
        // When a response carries several such events the last one stands, but the first after a
        // push settles whether another device wrote at the same time.
        m_remote = event.content;
        // Our own push comes back first unless another device wrote at
        // about the same time, not knowing our content; either way the echo
        // is awaited no longer.
        if (std::exchange(m_awaitingEcho, false) && compactJson(event.content) != m_sentJson)
            m_concurrentRemote = true;
    }
}

void SpaceSyncService::dispose()
{
    // Suspended coroutines look at this flag when they resume. The destructor calls dispose again,
    // which then changes nothing more.
    m_disposed = true;
    m_clock->stop(SpaceSyncClock::Timer::Debounce);
    m_clock->stop(SpaceSyncClock::Timer::HeldPush);
    m_watch.reset();
    // Connections to other import clients last until this object dies; m_disposed stops the import
    // they would start.
    disconnect(m_client.get(), nullptr, this, nullptr);
}

void SpaceSyncService::schedulePush()
{
    // This flag, not a running timer, says that a push is due. If both timers are running, the
    // second to fire finds it cleared and does nothing, unless it was set again.
    m_pushPending = true;
    m_clock->start(SpaceSyncClock::Timer::Debounce, pushDebounce, [this] { pushPending(); });
}

void SpaceSyncService::pushPending()
{
    if (std::exchange(m_pushPending, false))
        push();
}

// The later of the two holds counts: with a pull at 10.0 s and a backoff until 11.5 s, a call at
// 11.0 s gives 12.0 s. The comparisons are strict, so a call exactly at the end of a hold is let
// through.
std::optional<QDateTime> SpaceSyncService::holdUntil() const
{
    const QDateTime now = m_clock->now();
    std::optional<QDateTime> until;
    if (m_lastPullAt && m_lastPullAt->msecsTo(now) < pullQuietMs)
        until = m_lastPullAt->addMSecs(pullQuietMs);
    if (m_backoffUntil && now < *m_backoffUntil && (!until || *until < *m_backoffUntil))
        until = m_backoffUntil;
    return until;
}

QCoro::Task<> SpaceSyncService::push()
{
    if (m_disposed)
        co_return;
    if (m_pushing || m_pulling) {
        // Sent once the running push or pull has ended.
        m_pushPending = true;
        co_return;
    }
    if (const std::optional<QDateTime> until = holdUntil()) {
        m_pushPending = true;
        // The clock is read again and may have passed `until` by now; the lower bound keeps the
        // wait from going negative.
        const auto wait = std::chrono::milliseconds(std::max<qint64>(m_clock->now().msecsTo(*until), 0));
        // A timer of its own, so that a new edit restarting the debounce leaves it alone. When it
        // fires, push checks the holds afresh, as a further pull may have extended them.
        m_clock->start(SpaceSyncClock::Timer::HeldPush, wait, [this] { pushPending(); });
        co_return;
    }
    QPointer<SpaceSyncService> self(this);
    // Raised before the first suspension: from here on syncs only leave a note, and another push
    // only marks itself as pending.
    m_pushing = true;
    co_await pushContent();
    if (!self)
        co_return;
    // pushContent catches its own exceptions, so this is reached after a failed request too.
    m_pushing = false;
    if (m_disposed)
        co_return;
    // The pull goes first, so that content seen meanwhile is merged before the next push; if it
    // still runs when the debounce ends, push waits for it.
    if (std::exchange(m_syncedWhilePushing, false))
        pull();
    if (m_pushPending)
        m_clock->start(SpaceSyncClock::Timer::Debounce, pushDebounce, [this] { pushPending(); });
}

QCoro::Task<> SpaceSyncService::pushContent()
{
    QPointer<SpaceSyncService> self(this);
    // Local copies keep the repository and the client alive through the awaits even if the service
    // goes.
    const std::shared_ptr<SpacesRepositoryImpl> repository = m_repository;
    const ClientPtr client = m_client;
    try {
        const std::vector<SpaceModel> spaces = co_await repository->getAllSpaces();
        if (!self)
            co_return;
        QList<SpaceModel> own;
        for (const SpaceModel &space : spaces) {
            if (isOwn(space))
                own.append(space);
        }
        const QStringList dismissed = co_await repository->getDismissedMatrixSpaces();
        if (!self || m_disposed)
            co_return;
        SpacesContent sent = sentContent(own, dismissed);
        // This ends the circle of pull and push: an applied pull schedules a push, which finds
        // nothing that differs and makes no request.
        if (sent == m_exchanged && !m_mergedConcurrent)
            co_return; // the server holds these spaces already
        const QJsonObject content = spacesContent(own, dismissed);
        const QByteArray json = compactJson(content);
        // Thrown inside the try, so that it counts as a failed push and starts the backoff like a
        // refused request.
        if (client->userId().isEmpty())
            throw std::runtime_error("The client has no user id");
        const QString type(spacesEventType);
        // Before the request: its echo may come through a sync before the
        // request's answer does.
        m_sentJson = json;
        m_awaitingEcho = true;
        co_await client->setAccountData(type, content);
        if (!self)
            co_return;
        // Records the list read above rather than the table as it is now, so that an edit made
        // during the request still differs and is sent by the next push.
        recordExchange(std::move(sent), json);
        m_mergedConcurrent = false;
        m_failures = 0;
        m_backoffUntil.reset();
        Q_EMIT pushFinished(true);
    } catch (...) {
        if (self) {
            // A failed write expects no echo; left set, this would make the next content of
            // another device count as concurrent.
            m_awaitingEcho = false;
            recordPushFailure(describeException(std::current_exception()));
            Q_EMIT pushFinished(false);
        }
    }
}

void SpaceSyncService::recordPushFailure(const QString &error)
{
    m_log.warning(QStringLiteral("Failed to push spaces to account data: ") + error);
    // Counts failures in a row, since a successful push sets it back to 0. Raised before the delay
    // is worked out, so the first failure waits 2 seconds.
    m_failures += 1;
    const int delay = pushBackoffSeconds(m_failures);
    m_backoffUntil = m_clock->now().addSecs(delay);
    m_log.info(QStringLiteral("Push backoff: %1s (failure #%2)").arg(delay).arg(m_failures));
}

QCoro::Task<> SpaceSyncService::pullThenImport()
{
    QPointer<SpaceSyncService> self(this);
    // The import comes second, so that it sees the spaces and dismissed ids the pull has stored.
    co_await pull();
    if (self)
        co_await autoImportMatrixSpaces();
}

QCoro::Task<> SpaceSyncService::pull()
{
    if (m_disposed || m_pulling)
        co_return;
    QPointer<SpaceSyncService> self(this);
    m_pulling = true;
    m_changedWhilePulling = false;
    // Taken together with the snapshot of m_remote below. Concurrent content that arrives during
    // this pull sets the flag again, for the follow-up pull.
    const bool concurrent = std::exchange(m_concurrentRemote, false);
    const QJsonObject content = m_remote;
    const QByteArray json = compactJson(content);
    // The empty exchange also matters to later pulls: with m_exchanged set, a space found only
    // here counts as created here and is kept, whereas without it applyContent would delete the
    // space.
    if (content.isEmpty() && !m_exchanged) {
        // Nothing stored yet: the same as an empty list.
        recordExchange({}, compactJson(spacesContent({}, {})));
    } else if (!content.isEmpty() && json != m_exchangedJson && json != m_lastPulledJson) {
        // Reached only for content that is neither the last exchange, such as the echo of our
        // push, nor the last content pulled.
        m_lastPullAt = m_clock->now();
        try {
            std::optional<SpacesContent> applied = co_await applyContent(content, concurrent);
            // Only content applied in full counts as pulled; a failed write
            // is tried again with the next sync.
            if (self) {
                // Covers content of another version too, for which `applied` is empty: it is not
                // parsed again, and m_exchanged stays as it was.
                m_lastPulledJson = json;
                if (applied) {
                    // Which of the two writes the server kept is unknown:
                    // the merge goes out whatever it holds.
                    m_mergedConcurrent = m_mergedConcurrent || concurrent;
                    recordExchange(std::move(*applied), json);
                    m_changedWhilePulling = true; // what the pull kept of local changes goes out
                }
            }
        } catch (const SpacesContentError &error) {
            // Content of the wrong shape is left alone until it changes.
            if (self) {
                m_lastPulledJson = json;
                m_log.warning(QStringLiteral("Failed to pull spaces from account data: ") + QString::fromStdString(error.what()));
            }
        } catch (...) {
            if (self)
                m_log.warning(QStringLiteral("Failed to pull spaces from account data: ") + describeException(std::current_exception()));
        }
    }
    if (!self)
        co_return;
    // The quiet time starts afresh even if nothing was applied. A push scheduled here fires after
    // 500 ms, finds 1500 ms of the 2000 left and waits those out on the held timer.
    m_lastPullAt = m_clock->now();
    m_pulling = false;
    // A push finds nothing to send when the spaces match the content.
    if (std::exchange(m_changedWhilePulling, false) || m_pushPending)
        schedulePush();
    Q_EMIT pullFinished();
    // Compared by content, so several syncs during the pull lead to one more run on the newest.
    // After a failed pull with unchanged content this does not loop; the next sync tries again.
    if (compactJson(m_remote) != json)
        pull(); // newer content arrived meanwhile
}

void SpaceSyncService::recordExchange(SpacesContent content, QByteArray json)
{
    // Both forms must change together: push compares the parsed content with the local spaces,
    // pull compares the bytes with what the server holds.
    m_exchanged = std::move(content);
    m_exchangedJson = std::move(json);
}

// The writes are separate jobs, so a failure part way leaves the earlier ones in place. The
// exception reaches pull, which records nothing; on the next try spaces already inserted are found
// by key and updated.
QCoro::Task<std::optional<SpacesContent>> SpaceSyncService::applyContent(QJsonObject content, bool concurrent)
{
    std::optional<SpacesContent> remote = parseSpacesContent(content);
    if (!remote)
        co_return std::nullopt;
    const std::shared_ptr<SpacesRepositoryImpl> repository = m_repository;
    const std::optional<QString> accountId = m_accountId;
    // Without an earlier exchange the remote content wins outright.
    const bool weighLocalChanges = m_exchanged.has_value();
    // Copied before the first co_await, since no member may be read after it: the service may be
    // gone by then.
    QHash<QString, RemoteSpaceEntry> exchanged;
    for (const RemoteSpaceEntry &entry : m_exchanged ? m_exchanged->spaces : QList<RemoteSpaceEntry>())
        exchanged.insert(entry.key(), entry);

    // Dismissals are only added. An id the remote content lacks stays dismissed here and is part
    // of the next push.
    if (!remote->dismissedMatrixSpaces.isEmpty()) {
        const QStringList local = co_await repository->getDismissedMatrixSpaces();
        for (const QString &id : remote->dismissedMatrixSpaces) {
            if (!local.contains(id))
                co_await repository->addDismissedMatrixSpace(id);
        }
    }

    const std::vector<SpaceModel> stored = co_await repository->getAllSpaces();
    QHash<QString, SpaceModel> localByKey; // the later of equal keys wins
    for (const SpaceModel &space : stored) {
        if (!space.isDefault && space.accountId == accountId)
            localByKey.insert(spaceSyncKey(space), space);
    }
    QSet<QString> remoteKeys;
    QHash<qint64, qsizetype> inserted; // row id -> its entry
    for (qsizetype index = 0; index < remote->spaces.size(); ++index) {
        const RemoteSpaceEntry &entry = remote->spaces.at(index);
        remoteKeys.insert(entry.key());
        const std::optional<RemoteSpaceEntry> before = exchanged.contains(entry.key()) ? std::optional(exchanged.value(entry.key())) : std::nullopt;
        const bool unchangedThere = before == entry;
        const auto local = localByKey.constFind(entry.key());
        // A space missing here whose entry is unchanged on the server was deleted here, and the
        // next push drops it there. If the entry is new or changed there, it is inserted, even if
        // the space had been deleted here.
        if (local == localByKey.cend()) {
            if (unchangedThere)
                continue; // deleted here since the last exchange
            const SpaceModel created{.name = entry.name, .icon = entry.icon, .filterType = entry.filterType(), .filterParams = entry.filterParams,
                                     .accountId = accountId, .sortOrder = entry.sortOrder, .emoji = entry.emoji};
            const qint64 id = co_await repository->insertSpace(created);
            inserted.insert(id, index);
            continue;
        }
        const RemoteSpaceEntry copied = entry;
        SpacesRepositoryImpl::Modification change = [copied, before](const SpaceModel &current) { return mergedFrom(current, copied, before); };
        co_await repository->modifySpace(local->id, std::move(change));
    }
    // These are the spaces the content lacks. One exchanged before and untouched since was deleted
    // on another device, so it goes here too. One that was never exchanged is compared with an
    // empty entry, differs from it and is kept.
    for (const SpaceModel &space : stored) {
        if (space.isDefault || space.accountId != accountId || remoteKeys.contains(spaceSyncKey(space)))
            continue;
        // Content written without knowing ours lacks our spaces by chance.
        const bool changedHere = concurrent || (weighLocalChanges && exchanged.value(spaceSyncKey(space)) != entryOf(space));
        if (!changedHere)
            co_await repository->deleteSpace(space.id);
    }
    // An inserted space may have taken another sort order than its entry's;
    // that is no change made here.
    if (!inserted.isEmpty()) {
        // An entry with sort order 0, inserted while the highest stored order is 4, is stored with
        // 5. Recording the 0 would make the row look edited here at the next push or pull.
        const std::vector<SpaceModel> after = co_await repository->getAllSpaces();
        for (const SpaceModel &space : after) {
            if (inserted.contains(space.id))
                remote->spaces[inserted.value(space.id)] = entryOf(space);
        }
    }
    co_return remote;
}

QCoro::Task<> SpaceSyncService::autoImportMatrixSpaces()
{
    // A call during a running import returns at once, without importFinished of its own.
    if (m_disposed || m_importing)
        co_return;
    QPointer<SpaceSyncService> self(this);
    m_importing = true;
    const std::shared_ptr<SpacesRepositoryImpl> repository = m_repository;
    QList<SpaceModel> joined;
    // Collected before the first co_await, so that no Room pointer is held across a suspension.
    for (const ClientPtr &client : std::as_const(m_importClients)) {
        for (matrix::Room *room : client->rooms()) {
            if (room->isSpace() && room->membership() == matrix::Membership::Join)
                joined.append({.name = room->displayName(), .icon = QStringLiteral("workspaces"), .filterType = SpaceFilterType::MatrixSpace,
                               .filterParams = QJsonObject{{"matrixSpaceId", room->id()}}, .accountId = m_accountId});
        }
    }
    try {
        const QStringList dismissed = co_await repository->getDismissedMatrixSpaces();
        for (const SpaceModel &space : std::as_const(joined)) {
            // Leaves the loop rather than the coroutine, so that a disposed service that still
            // lives gets m_importing lowered below.
            if (!self || m_disposed)
                break;
            // Repeated imports add nothing twice, as importMatrixSpace turns down a room that
            // already has a space.
            if (!dismissed.contains(*space.matrixSpaceRoomId()))
                co_await repository->importMatrixSpace(space);
        }
    } catch (...) {
        if (self)
            m_log.warning(QStringLiteral("Failed to auto-import Matrix spaces: ") + describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    m_importing = false;
    Q_EMIT importFinished();
}

} // namespace ostrel
