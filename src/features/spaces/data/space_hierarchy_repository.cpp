/*
 * Asks the server for a space's hierarchy and builds its nodes, given the ids of the client's
 * rooms and a way to turn mxc pictures into HTTP addresses.
 */
#include "features/spaces/data/space_hierarchy_repository.h"

#include "matrix/client/matrix_client.h"
#include "matrix/media/mxc.h"
#include "matrix/rooms/room.h"

namespace ostrel {

QCoro::Task<QList<HierarchyNode>> SpaceHierarchyRepository::getHierarchy(QString spaceId)
{
    // The coroutine's own copy keeps the client alive should the repository go during the request.
    const std::shared_ptr<matrix::MatrixClient> client = m_client;
    const matrix::directory_requests::HierarchyPage page = co_await client->spaceHierarchy(spaceId);
    QSet<QString> joined;
    for (const matrix::Room *room : client->rooms())
        joined.insert(room->id());
    const QUrl homeserver = client->homeserver();
    const std::function<QString(const QString &)> avatar = [homeserver](const QString &mxc) {
        return matrix::mxcToHttpUrl(mxc, homeserver).value_or(QString());
    };
    co_return buildHierarchy(page, spaceId, joined, avatar);
}

} // namespace ostrel
