#pragma once

#include "core/utils/completion_signal.h"
#include "features/accounts/domain/account_model.h"
#include "features/telegram/data/tdlib/td_lib_client.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace ostrel {

// One TdLibClient per signed-in Telegram account, keyed by the account user
// id ("tg_" + the Telegram user id), each on the account's own TDLib
// directory with its database key from the secret store. It answers TDLib's
// wait for parameters, takes a client down when its account signs out, and
// deletes an account's directory when the account's data is purged.
class TelegramClientManager : public QObject
{
    Q_OBJECT

public:
    using ClientPtr = std::shared_ptr<TdLibClient>;
    using ClientList = std::vector<std::pair<QString, ClientPtr>>;

    static constexpr std::chrono::milliseconds defaultRestoreWait{15000};

    TelegramClientManager(std::shared_ptr<TdLibFfi> binding, QString applicationVersion);
    ~TelegramClientManager() override;

    // Registers the account's client at once, brings it up, and waits until
    // it is ready, closed, has failed to take its parameters, or the restore
    // wait (15 seconds unless set otherwise) has passed. Does nothing for a
    // registered account. Throws when the directory cannot be
    // made or the database key is missing or unreadable.
    QCoro::Task<> restoreClient(AccountModel account);
    ClientPtr getClient(const QString &accountUserId) const;
    // A copy, in order of registration.
    ClientList clients() const { return m_clients; }
    bool hasClients() const { return !m_clients.empty(); }
    // Logs the account's client out (a failure is logged) and destroys it.
    QCoro::Task<> removeClient(QString accountUserId);
    // Deletes the account's TDLib directory and its database key. Refuses a
    // directory that a running client uses; failures reach the caller.
    static QCoro::Task<> deleteSessionDirectory(QString accountUserId);
    QCoro::Task<> disposeAll();

    void setRestoreWait(std::chrono::milliseconds wait) { m_restoreWait = wait; }

Q_SIGNALS:
    // A client was registered or taken out.
    void clientsChanged();

private:
    void add(const QString &accountUserId, const ClientPtr &client);
    ClientPtr take(const QString &accountUserId);
    void follow(const QString &accountUserId, TdAuthState state, const std::weak_ptr<TdLibClient> &client,
                const QJsonObject &parameters, CompletionSignal *done);
    void dropClosed(const QString &accountUserId, const std::weak_ptr<TdLibClient> &client);

    const std::shared_ptr<TdLibFfi> m_binding;
    const QString m_applicationVersion;
    ClientList m_clients;
    std::chrono::milliseconds m_restoreWait = defaultRestoreWait;
};

} // namespace ostrel
