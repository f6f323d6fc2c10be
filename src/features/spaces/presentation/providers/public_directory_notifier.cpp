/*
 * Pages through the public rooms of the signed-in client's homeserver and joins rooms from that
 * list. Searching, reloading, starting over and loading more all go through load, which updates
 * the shared state, emits stateChanged and leaves the request to the coroutine fetch. Each load
 * takes a new number from m_load, and fetch drops an answer whose number is no longer the current
 * one. A successful join starts the list over, as a change of the active client does.
 */
#include "features/spaces/presentation/providers/public_directory_notifier.h"

#include "core/providers/async_value.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/client/matrix_client.h"

#include <QTimer>

namespace ostrel {

PublicDirectoryNotifier::PublicDirectoryNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
    connect(&container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider) {
        // Read again once the container has finished dropping values.
        if (provider == &activeMatrixClientProvider)
            QMetaObject::invokeMethod(this, &PublicDirectoryNotifier::startOver, Qt::QueuedConnection);
    });
    // Deferred to the event loop, so that the client is not read while the provider is still
    // building this object.
    QTimer::singleShot(0, this, [this] { load(false); });
}

PublicDirectoryNotifier::ClientPtr PublicDirectoryNotifier::currentClient() const
{
    ClientPtr client = m_container.read(activeMatrixClientProvider);
    return client && client->isLoggedIn() ? client : ClientPtr();
}

void PublicDirectoryNotifier::startOver()
{
    m_searchQuery.clear();
    load(false);
}

void PublicDirectoryNotifier::search(const QString &term)
{
    m_searchQuery = term;
    load(false);
}

void PublicDirectoryNotifier::reload()
{
    load(false);
}

void PublicDirectoryNotifier::loadMore()
{
    if (hasMore() && !m_loading)
        load(true);
}

// Without any Matrix account (demo mode) there is nothing to load the
// directory from: a fresh list ends empty rather than loading for ever. A
// client that is still signing in keeps it loading until the client is
// replaced and the list starts over.
void PublicDirectoryNotifier::load(bool more)
{
    const ClientPtr client = currentClient();
    if (more && !client)
        return;
    // Outdates a request still under way, since fetch compares its own number with m_load after
    // the wait.
    const quint64 load = ++m_load;
    const QString since = more ? m_nextBatch : QString();
    if (!more) {
        // The client's rooms may lag behind a join made here, so both sets are merged before the
        // list is reset.
        QSet<QString> joined = m_joinedHere;
        if (client) {
            for (const matrix::Room *room : client->rooms())
                joined.insert(room->id());
        }
        m_rooms.reset(std::move(joined), client ? client->homeserver() : QUrl());
        followRoomsOf(client);
        // Without a batch token hasMore is false, so loadMore does nothing until the first page
        // has answered.
        m_nextBatch.clear();
        m_seenBatches.clear();
    }
    m_loading = client || m_container.read(activeMatrixClientProvider);
    m_error.clear();
    Q_EMIT stateChanged();
    if (client)
        fetch(client, load, since);
}

void PublicDirectoryNotifier::followRoomsOf(const ClientPtr &client)
{
    if (client.get() == m_listedClient)
        return;
    // Otherwise an earlier client that is still alive would go on marking rows in a list that is
    // no longer its own.
    disconnect(m_newRooms);
    m_listedClient = client.get();
    if (client)
        m_newRooms = connect(client.get(), &matrix::MatrixClient::roomAdded, this, [this](matrix::Room *room) { m_rooms.markJoined(room->id()); });
}

// The arguments are taken by value because they must outlast the call, and the shared pointer
// keeps the client alive during the request. A failure leaves m_nextBatch as it was, so loadMore
// can ask for the same batch again.
QCoro::Task<> PublicDirectoryNotifier::fetch(ClientPtr client, quint64 load, QString since)
{
    QPointer<PublicDirectoryNotifier> self(this);
    matrix::directory_requests::PublicRoomsQuery query;
    query.limit = pageSize;
    query.since = since;
    query.searchTerm = m_searchQuery;
    try {
        const matrix::directory_requests::PublicRoomsPage page = co_await client->publicRooms(query);
        if (!self || load != m_load)
            co_return;
        m_rooms.append(page.rooms);
        if (!since.isEmpty())
            m_seenBatches.insert(since);
        // Guards against a server that pages in circles. After batches "a" and "b" were fetched, a
        // page naming "a" again is found in m_seenBatches, m_nextBatch becomes empty and hasMore
        // turns false. A first page without a next batch ends the same way, as both tokens are
        // empty.
        const bool repeated = page.nextBatch == since || m_seenBatches.contains(page.nextBatch);
        m_nextBatch = repeated ? QString() : page.nextBatch;
        m_loading = false;
        Q_EMIT stateChanged();
    } catch (...) {
        if (!self || load != m_load)
            co_return;
        m_loading = false;
        m_error = describeException(std::current_exception());
        Q_EMIT stateChanged();
    }
}

void PublicDirectoryNotifier::join(const QString &roomId, const QString &name)
{
    if (const ClientPtr client = currentClient())
        joinRoom(client, roomId, name.isEmpty() ? roomId : name);
}

QCoro::Task<> PublicDirectoryNotifier::joinRoom(ClientPtr client, QString roomId, QString name)
{
    QPointer<PublicDirectoryNotifier> self(this);
    try {
        co_await client->joinRoom(roomId);
        if (!self)
            co_return;
        // Must come before startOver, whose load builds the joined set from it.
        m_joinedHere.insert(roomId);
        Q_EMIT snackBarRequested(QStringLiteral("Joined ") + name);
        startOver();
    } catch (...) {
        if (self)
            Q_EMIT snackBarRequested(QStringLiteral("Failed to join: ") + describeException(std::current_exception()));
    }
}

} // namespace ostrel
