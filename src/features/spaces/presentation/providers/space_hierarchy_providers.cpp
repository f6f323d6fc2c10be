/*
 * Holds the state behind browsing a Matrix space's hierarchy: which subspaces are expanded, which
 * rooms are being joined, and the hierarchy loaded for each space id. Expansion is kept in memory
 * per root space, and joins run as coroutines that report through signals. The hierarchy provider
 * follows the active client, so a change of client loads the hierarchy anew.
 */
#include "features/spaces/presentation/providers/space_hierarchy_providers.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/spaces/data/space_hierarchy_repository.h"
#include "matrix/client/matrix_client.h"

#include <QPointer>

namespace ostrel {

bool SpaceExpandedStateNotifier::isExpanded(const QString &rootSpaceId, const QString &subSpaceId) const
{
    // value() gives an empty set for an unknown root without adding an entry. The same subspace
    // can be open under one root and closed under another.
    return m_expanded.value(rootSpaceId).contains(subSpaceId);
}

void SpaceExpandedStateNotifier::toggle(const QString &rootSpaceId, const QString &subSpaceId)
{
    QSet<QString> &expanded = m_expanded[rootSpaceId];
    // remove() is false when the subspace was not expanded, and just then it is inserted.
    if (!expanded.remove(subSpaceId))
        expanded.insert(subSpaceId);
    Q_EMIT changed();
}

HierarchyJoinNotifier::HierarchyJoinNotifier(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

void HierarchyJoinNotifier::join(const QString &roomId, const QString &name)
{
    joinRoom(roomId, name);
}

QCoro::Task<> HierarchyJoinNotifier::joinRoom(QString roomId, QString name)
{
    const AccountManager::ClientPtr client = m_container.read(activeMatrixClientProvider);
    // A second request for a room already being joined is ignored, so a double click sends one
    // join.
    if (!client || m_joining.contains(roomId))
        co_return;
    QPointer<HierarchyJoinNotifier> self(this);
    m_joining.insert(roomId);
    Q_EMIT joiningChanged();
    QString message;
    bool succeeded = false;
    try {
        co_await client->joinRoom(roomId);
        message = QStringLiteral("Joined ") + name;
        succeeded = true;
    } catch (...) {
        message = QStringLiteral("Failed to join: ") + describeException(std::current_exception());
    }
    if (!self)
        co_return;
    // Runs after success and failure alike, so a failed join can be tried again, and before
    // finished, so listeners already see the room as no longer joining.
    m_joining.remove(roomId);
    Q_EMIT joiningChanged();
    Q_EMIT finished(message, succeeded);
}

const Provider<HierarchyJoinNotifier> hierarchyJoinProvider{"hierarchyJoinProvider", [](Ref &ref) {
    return makeValue<HierarchyJoinNotifier>(ref.container());
}};

const Provider<SpaceExpandedStateNotifier> spaceExpandedStateProvider{"spaceExpandedStateProvider", [](Ref &) {
    return makeValue<SpaceExpandedStateNotifier>();
}};

const FamilyProvider<SpaceHierarchy> spaceHierarchyProvider{"spaceHierarchyProvider", [](Ref &ref, const QString &spaceId) {
    auto state = makeValue<SpaceHierarchy>();
    const AccountManager::ClientPtr client = ref.watch(activeMatrixClientProvider);
    if (!client) {
        // Without a client an empty value is set at once, so the state does not wait for an
        // answer.
        state->setValue({});
        return state;
    }
    auto repository = std::make_shared<SpaceHierarchyRepository>(client);
    // The QPointer does not keep the state alive and reads null once the state is destroyed.
    completeAsync(QPointer<SpaceHierarchy>(state.get()), repository->getHierarchy(spaceId));
    return state;
}};

} // namespace ostrel
