#pragma once

#include "core/providers/provider_container.h"
#include "features/spaces/presentation/models/public_room_list_model.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

// The public room directory of the current Matrix account's homeserver, 50
// rooms a page, kept for the whole run. Only the newest load's answer is
// applied; switching accounts starts again from the first unfiltered page.
// A page whose "next_batch" is missing or was seen already ends the paging.
class PublicDirectoryNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::PublicRoomListModel *rooms READ rooms CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)

public:
    static constexpr int pageSize = 50;

    explicit PublicDirectoryNotifier(ProviderContainer &container, QObject *parent = nullptr);

    PublicRoomListModel *rooms() { return &m_rooms; }
    bool loading() const { return m_loading; }
    const QString &error() const { return m_error; }
    const QString &searchQuery() const { return m_searchQuery; }
    bool hasMore() const { return !m_nextBatch.isEmpty(); }

    // The first page for the term (all rooms when empty).
    Q_INVOKABLE void search(const QString &term);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadMore();
    // Joins the room by id; "Joined <name>" and the first unfiltered page
    // again on success, "Failed to join: <error>" otherwise.
    Q_INVOKABLE void join(const QString &roomId, const QString &name);

Q_SIGNALS:
    void stateChanged();
    void snackBarRequested(const QString &message);

private:
    using ClientPtr = std::shared_ptr<matrix::MatrixClient>;

    ClientPtr currentClient() const;
    void startOver();
    void load(bool more);
    void followRoomsOf(const ClientPtr &client);
    QCoro::Task<> fetch(ClientPtr client, quint64 load, QString since);
    QCoro::Task<> joinRoom(ClientPtr client, QString roomId, QString name);

    ProviderContainer &m_container;
    PublicRoomListModel m_rooms;
    bool m_loading = true;
    QString m_error;
    QString m_searchQuery;
    QString m_nextBatch;
    QSet<QString> m_seenBatches;
    // Rooms joined from here: joined before the client's sync brings them.
    QSet<QString> m_joinedHere;
    // The listed client's new rooms mark their rows joined, wherever they
    // were joined (a space's hierarchy, the join form) while the list stays.
    QMetaObject::Connection m_newRooms;
    QPointer<matrix::MatrixClient> m_listedClient;
    quint64 m_load = 0;
};

inline const Provider<PublicDirectoryNotifier> publicDirectoryProvider{"publicDirectoryProvider", [](Ref &ref) {
    return makeValue<PublicDirectoryNotifier>(ref.container());
}};

} // namespace ostrel
