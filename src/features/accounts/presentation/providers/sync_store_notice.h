#pragma once

#include "core/providers/provider_container.h"
#include "features/accounts/presentation/providers/account_providers.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <vector>

namespace ostrel {

// What the user is told while a Matrix client cannot store what it synced
// (a full disk): which account, why, and that syncing starts again by
// itself. Empty once every client stores again.
class SyncStoreNotice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit SyncStoreNotice(std::shared_ptr<AccountManager> manager, QObject *parent = nullptr);

    QString message() const { return m_message; }

    // "Retry now": every failing client starts syncing at once.
    Q_INVOKABLE void retryNow();

Q_SIGNALS:
    void changed();

private:
    void watchClients();
    void setMessage(const QString &message);

    std::shared_ptr<AccountManager> m_manager;
    std::vector<QMetaObject::Connection> m_connections;
    QSet<QString> m_failing;
    QString m_message;
};

inline const Provider<SyncStoreNotice> syncStoreNoticeProvider{"syncStoreNoticeProvider", [](Ref &ref) {
    return makeValue<SyncStoreNotice>(ref.read(accountManagerProvider));
}};

} // namespace ostrel
