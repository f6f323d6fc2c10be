#pragma once

#include "features/accounts/domain/account_model.h"
#include "features/session/data/session_client.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <utility>
#include <vector>

namespace ostrel::session {

// One SessionClient per signed-in Session account, keyed by the account's
// user id ("sess_" + the Session ID), in order of registration. A new
// identity's client is registered only after its account is stored; a stored
// account's client at once, while it looks up its swarm.
class SessionClientManager : public QObject
{
    Q_OBJECT

public:
    using ClientPtr = std::shared_ptr<SessionClient>;
    using ClientList = std::vector<std::pair<QString, ClientPtr>>;

    // Without a database the clients keep nothing between runs.
    explicit SessionClientManager(SessionNetworkConfig config, std::shared_ptr<OstrelDatabase> database = nullptr)
        : m_config(std::move(config)), m_database(std::move(database))
    {
    }
    ~SessionClientManager() override;

    // Registers a stored account's client, made from its recovery phrase (the
    // account's credential), and brings it up. Does nothing for an account
    // already held; a phrase that is not valid, or is another identity's, is
    // logged, never thrown.
    QCoro::Task<> restoreClient(AccountModel account);
    // A new client of the identity, initialised and polling, not registered.
    QCoro::Task<ClientPtr> startClient(SessionKeypair keypair);
    // Registers a polling client whose account is stored; one held under the
    // same id is destroyed.
    void adoptClient(const QString &accountUserId, ClientPtr client);
    // Destroys and forgets the account's client (sign-out or removal); what
    // the database holds of it stays for deleteStored. Nothing for an id not
    // held.
    void removeClient(const QString &accountUserId);
    // Deletes the identity's conversations, contacts and read state from the
    // database (the account is removed); nothing without a database.
    QCoro::Task<> deleteStored(QString accountUserId);
    void disposeAll();

    ClientPtr client(const QString &accountUserId) const;
    ClientList clients() const { return m_clients; }
    bool hasClients() const { return !m_clients.empty(); }

    static QString accountUserIdOf(const QString &sessionId) { return QStringLiteral("sess_") + sessionId; }

Q_SIGNALS:
    // A client was registered or taken out.
    void clientsChanged();

private:
    ClientPtr take(const QString &accountUserId);
    ClientPtr makeClient(SessionKeypair keypair) const;

    const SessionNetworkConfig m_config;
    const std::shared_ptr<OstrelDatabase> m_database;
    ClientList m_clients;
};

} // namespace ostrel::session
