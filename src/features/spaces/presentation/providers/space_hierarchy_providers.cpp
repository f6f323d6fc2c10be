#include "features/spaces/presentation/providers/space_hierarchy_providers.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/spaces/data/space_hierarchy_repository.h"

namespace ostrel {

bool SpaceExpandedStateNotifier::isExpanded(const QString &rootSpaceId, const QString &subSpaceId) const
{
    return m_expanded.value(rootSpaceId).contains(subSpaceId);
}

void SpaceExpandedStateNotifier::toggle(const QString &rootSpaceId, const QString &subSpaceId)
{
    QSet<QString> &expanded = m_expanded[rootSpaceId];
    if (!expanded.remove(subSpaceId))
        expanded.insert(subSpaceId);
    Q_EMIT changed();
}

const Provider<SpaceExpandedStateNotifier> spaceExpandedStateProvider{"spaceExpandedStateProvider", [](Ref &) {
    return makeValue<SpaceExpandedStateNotifier>();
}};

const FamilyProvider<SpaceHierarchy> spaceHierarchyProvider{"spaceHierarchyProvider", [](Ref &ref, const QString &spaceId) {
    auto state = makeValue<SpaceHierarchy>();
    const AccountManager::ClientPtr client = ref.watch(activeMatrixClientProvider);
    if (!client) {
        state->setValue({});
        return state;
    }
    auto repository = std::make_shared<SpaceHierarchyRepository>(client);
    completeAsync(QPointer<SpaceHierarchy>(state.get()), repository->getHierarchy(spaceId));
    return state;
}};

} // namespace ostrel
