/*
 * Gathers the storage failures of all Matrix clients into one message. A failure adds the client's
 * user id to a set and words the message anew; a recovery, or a client leaving the manager, takes
 * the id out, and the message is cleared when the set is empty. The connections are made afresh
 * whenever the manager's clients change.
 */
#include "features/accounts/presentation/providers/sync_store_notice.h"

#include <cmath>

namespace ostrel {

SyncStoreNotice::SyncStoreNotice(std::shared_ptr<AccountManager> manager, QObject *parent)
    : QObject(parent), m_manager(std::move(manager))
{
    connect(m_manager.get(), &AccountManager::clientsChanged, this, &SyncStoreNotice::watchClients);
    watchClients();
}

void SyncStoreNotice::watchClients()
{
    for (const QMetaObject::Connection &connection : std::exchange(m_connections, {}))
        disconnect(connection);
    QSet<QString> held;
    for (const auto &[userId, client] : m_manager->clients()) {
        held.insert(userId);
        const QString id = userId;
        m_connections.push_back(connect(client.get(), &matrix::MatrixClient::storeFailed, this,
                                        [this, id](const matrix::MatrixError &error, qint64 retryInMs) {
                                            m_failing.insert(id);
                                            // Rounded up, so 1500 ms reads as 2 s and a wait under
                                            // a second does not read as 0.
                                            const qint64 seconds = qint64(std::ceil(double(retryInMs) / 1000.0));
                                            setMessage(QStringLiteral("New messages of %1 could not be saved (%2). Free some disk space: "
                                                                      "Ostrel tries again in %3 s.")
                                                           .arg(id, error.message(), QString::number(seconds)));
                                        }));
        m_connections.push_back(connect(client.get(), &matrix::MatrixClient::storeRecovered, this, [this, id] {
            m_failing.remove(id);
            // While another client still fails, the message last set stays.
            if (m_failing.isEmpty())
                setMessage({});
        }));
    }
    // A client no longer held cannot report its recovery, so its id is dropped here: failing {a,
    // b} with held {b, c} leaves {b}.
    m_failing.intersect(held);
    if (m_failing.isEmpty())
        setMessage({});
}

void SyncStoreNotice::retryNow()
{
    // The ids stay in the set; only storeRecovered or the client's removal takes them out.
    for (const QString &userId : m_failing) {
        if (const AccountManager::ClientPtr client = m_manager->client(userId))
            client->startSync();
    }
}

void SyncStoreNotice::setMessage(const QString &message)
{
    // Lets callers clear an already empty message without a signal.
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT changed();
}

} // namespace ostrel
