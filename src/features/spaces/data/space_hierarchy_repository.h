#pragma once

#include "features/spaces/domain/hierarchy_node.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

namespace matrix {
class MatrixClient;
} // namespace matrix

// The hierarchies of Matrix spaces through one client's /hierarchy.
class SpaceHierarchyRepository
{
public:
    explicit SpaceHierarchyRepository(std::shared_ptr<matrix::MatrixClient> client) : m_client(std::move(client)) {}

    // The top-level nodes of the space, from the first page only.
    QCoro::Task<QList<HierarchyNode>> getHierarchy(QString spaceId);

private:
    std::shared_ptr<matrix::MatrixClient> m_client;
};

} // namespace ostrel
