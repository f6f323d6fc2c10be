#include "features/spaces/data/space_sync_service.h"

#include "core/providers/async_value.h"
#include "features/spaces/domain/spaces_content.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace ostrel {

namespace {

using namespace std::chrono_literals;

constexpr auto pushDebounce = 500ms;
constexpr qint64 pullQuietMs = 2000;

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

} // namespace

int pushBackoffSeconds(int failures)
{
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
    return !space.isDefault && space.accountId == m_accountId;
}

void SpaceSyncService::startListening()
{
    m_watch = m_repository->watchAllSpaces();
    connect(m_watch.get(), &sql::WatchBase::valueChanged, this, [this] {
        if (m_disposed)
            return;
        if (m_pulling)
            m_changedWhilePulling = true;
        else
            schedulePush();
    });
    connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this, [this] {
        // A local change not yet sent goes first: a pull now would undo it.
        if (m_pushing || m_pushPending)
            m_syncedWhilePushing = true;
        else if (!m_pulling && !m_disposed)
            pull();
    });
    pullThenImport();
}

void SpaceSyncService::dispose()
{
    m_disposed = true;
    m_clock->stop(SpaceSyncClock::Timer::Debounce);
    m_clock->stop(SpaceSyncClock::Timer::HeldPush);
    m_watch.reset();
    disconnect(m_client.get(), nullptr, this, nullptr);
}

void SpaceSyncService::schedulePush()
{
    m_pushPending = true;
    m_clock->start(SpaceSyncClock::Timer::Debounce, pushDebounce, [this] { pushPending(); });
}

void SpaceSyncService::pushPending()
{
    if (std::exchange(m_pushPending, false))
        push();
}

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
    if (m_pushing) {
        // Sent once the running push has ended.
        m_pushPending = true;
        co_return;
    }
    if (const std::optional<QDateTime> until = holdUntil()) {
        m_pushPending = true;
        const auto wait = std::chrono::milliseconds(std::max<qint64>(m_clock->now().msecsTo(*until), 0));
        m_clock->start(SpaceSyncClock::Timer::HeldPush, wait, [this] { pushPending(); });
        co_return;
    }
    QPointer<SpaceSyncService> self(this);
    m_pushing = true;
    co_await pushContent();
    if (!self)
        co_return;
    m_pushing = false;
    if (m_disposed)
        co_return;
    if (std::exchange(m_syncedWhilePushing, false))
        pull();
    if (m_pushPending)
        m_clock->start(SpaceSyncClock::Timer::Debounce, pushDebounce, [this] { pushPending(); });
}

QCoro::Task<> SpaceSyncService::pushContent()
{
    QPointer<SpaceSyncService> self(this);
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
        const QJsonObject content = spacesContent(own, dismissed);
        const QByteArray json = compactJson(content);
        if (json == m_lastPushedJson)
            co_return;
        if (client->userId().isEmpty())
            throw std::runtime_error("The client has no user id");
        const QString type(spacesEventType);
        co_await client->setAccountData(type, content);
        if (!self)
            co_return;
        m_lastPushedJson = json;
        m_failures = 0;
        m_backoffUntil.reset();
        Q_EMIT pushFinished(true);
    } catch (...) {
        if (self) {
            recordPushFailure(describeException(std::current_exception()));
            Q_EMIT pushFinished(false);
        }
    }
}

void SpaceSyncService::recordPushFailure(const QString &error)
{
    m_log.warning(QStringLiteral("Failed to push spaces to account data: ") + error);
    m_failures += 1;
    const int delay = pushBackoffSeconds(m_failures);
    m_backoffUntil = m_clock->now().addSecs(delay);
    m_log.info(QStringLiteral("Push backoff: %1s (failure #%2)").arg(delay).arg(m_failures));
}

QCoro::Task<> SpaceSyncService::pullThenImport()
{
    QPointer<SpaceSyncService> self(this);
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
    const QJsonObject content = m_client->accountData(QString(spacesEventType));
    const QByteArray json = compactJson(content);
    if (json == m_lastPushedJson)
        m_lastPulledJson = json; // our own content coming back
    if (!content.isEmpty() && json != m_lastPulledJson) {
        m_lastPullAt = m_clock->now();
        try {
            co_await applyContent(content);
            // Only content applied in full counts as pulled; a failed write
            // is tried again with the next sync.
            if (self)
                m_lastPulledJson = json;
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
    m_lastPullAt = m_clock->now();
    m_pulling = false;
    if (std::exchange(m_changedWhilePulling, false))
        schedulePush();
    Q_EMIT pullFinished();
}

QCoro::Task<> SpaceSyncService::applyContent(QJsonObject content)
{
    const std::optional<SpacesContent> remote = parseSpacesContent(content);
    if (!remote)
        co_return;
    const std::shared_ptr<SpacesRepositoryImpl> repository = m_repository;
    const std::optional<QString> accountId = m_accountId;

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
    for (const RemoteSpaceEntry &entry : remote->spaces) {
        remoteKeys.insert(entry.key());
        const auto local = localByKey.constFind(entry.key());
        if (local == localByKey.cend()) {
            const SpaceModel created{.name = entry.name, .icon = entry.icon, .filterType = entry.filterType(), .filterParams = entry.filterParams,
                                     .accountId = accountId, .sortOrder = entry.sortOrder, .emoji = entry.emoji};
            co_await repository->insertSpace(created);
            continue;
        }
        const RemoteSpaceEntry copied = entry;
        SpacesRepositoryImpl::Modification change = [copied](const SpaceModel &current) { return updatedFrom(current, copied); };
        co_await repository->modifySpace(local->id, std::move(change));
    }
    for (const SpaceModel &space : stored) {
        if (!space.isDefault && space.accountId == accountId && !remoteKeys.contains(spaceSyncKey(space)))
            co_await repository->deleteSpace(space.id);
    }
}

QCoro::Task<> SpaceSyncService::autoImportMatrixSpaces()
{
    if (m_disposed || m_importing)
        co_return;
    QPointer<SpaceSyncService> self(this);
    m_importing = true;
    const std::shared_ptr<SpacesRepositoryImpl> repository = m_repository;
    QList<SpaceModel> joined;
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
            if (!self || m_disposed)
                break;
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
