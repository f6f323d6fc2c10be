#pragma once

#include "core/providers/provider_container.h"
#include "features/accounts/presentation/providers/account_providers.h"

#include <QObject>

#include <memory>
#include <vector>

namespace ostrel {

// What the user is told once a Matrix homeserver no longer accepts an
// account's access token (signed out from another device, or the server
// forgot the device): which account, by name, and the way to sign in to it
// again, which keeps its local data. An account leaves the notice once a
// new login replaced its client or the account is gone; while several have
// ended, the first in the clients' order is named.
class SessionEndedNotice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString userId READ userId NOTIFY changed)

public:
    explicit SessionEndedNotice(ProviderContainer &container, QObject *parent = nullptr);

    QString message() const;
    QString userId() const { return m_ended.empty() ? QString() : m_ended.front().userId; }

    // "Sign in again": the sign-in to the named account's homeserver, its
    // user id filled in.
    Q_INVOKABLE void signInAgain();

Q_SIGNALS:
    void changed();

private:
    struct Ended
    {
        QString userId;
        QString homeserver;
        const matrix::MatrixClient *client = nullptr;
    };

    void watchClients();
    void markEnded(const AccountManager::ClientPtr &client);
    std::optional<AccountModel> accountOf(const QString &userId) const;
    QString nameOf(const QString &userId) const;

    ProviderContainer &m_container;
    std::shared_ptr<AccountManager> m_manager;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<Ended> m_ended;
};

inline const Provider<SessionEndedNotice> sessionEndedNoticeProvider{"sessionEndedNoticeProvider", [](Ref &ref) {
    return makeValue<SessionEndedNotice>(ref.container());
}};

} // namespace ostrel
