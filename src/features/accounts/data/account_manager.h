#pragma once

#include "core/utils/logger.h"
#include "features/accounts/domain/account_model.h"
#include "matrix/client/matrix_client.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel {

// The Matrix clients of the restored and signed-in Matrix accounts, one per
// user id, and which of them is current. Each client is named "Ostrel-" +
// its user id and keeps its own store file under that name. Telegram and
// Session accounts have managers of their own.
class AccountManager : public QObject
{
    Q_OBJECT

public:
    using ClientPtr = std::shared_ptr<matrix::MatrixClient>;
    // User id and client, in the order the clients were created.
    using Clients = std::vector<std::pair<QString, ClientPtr>>;

    using QObject::QObject;

    static QString clientNameFor(const QString &userId) { return QStringLiteral("Ostrel-") + userId; }

    // A copy: callers may iterate it while clients come and go.
    Clients clients() const { return m_clients; }
    ClientPtr client(const QString &userId) const;
    const std::optional<QString> &activeUserId() const { return m_activeUserId; }
    ClientPtr activeClient() const;
    bool isLoggedIn() const;

    // The held client, else a new one over its store file (not initialised).
    QCoro::Task<ClientPtr> getOrCreateClient(AccountModel account);
    // Brings a client that is not logged in up from its own store.
    QCoro::Task<> restoreClient(AccountModel account);
    // Brings a client that is not logged in up with the account's fresh login.
    QCoro::Task<> initClient(AccountModel account);
    // Ignored unless a client is held for `userId`.
    void setActiveUserId(const QString &userId);
    // The account of the signed-in client that holds the room, when the
    // current client does not (the merged room list shows every account's
    // rooms); empty when the current one does or none does.
    std::optional<QString> otherAccountHolding(const QString &roomId) const;
    // Logs the client out (a failure is logged, not thrown) and disposes it;
    // the current client passes to the first one left. The store file stays.
    QCoro::Task<> removeClient(QString userId);
    // As removeClient(), and deletes the client's store file.
    QCoro::Task<> removeClientAndPurge(QString userId);
    // Ends the account's client without logging it out (a new login took
    // its place, or never became ready) and, with `deleteStore`, deletes its
    // store, which holds the keys of the device it had.
    QCoro::Task<> dropClient(QString userId, bool deleteStore);
    // Disposes every client and forgets them.
    QCoro::Task<> disposeAll();

Q_SIGNALS:
    // A client came or went, or another one became current.
    void clientsChanged();

private:
    QCoro::Task<> endClient(QString userId);
    void deleteStoreFile(const QString &userId);
    void dropActiveIf(const QString &userId);

    Clients m_clients;
    std::optional<QString> m_activeUserId;
    Logger m_log{QStringLiteral("AccountManager")};
};

} // namespace ostrel
