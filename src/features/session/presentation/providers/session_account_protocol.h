#pragma once

#include "features/accounts/domain/account_protocol.h"

namespace ostrel {

// Session accounts in the account flows, through the Session client
// manager. The recovery phrase is the account's credential and lives in the
// secret store with the other credentials.
class SessionAccountProtocol : public AccountProtocol
{
public:
    QString protocol() const override { return QStringLiteral("session"); }
    bool hasClients(Ref &ref) override;
    void restore(ProviderContainer &container, const AccountModel &account) override;
    QCoro::Task<> endClient(ProviderContainer &container, QString userId) override;
    // A Session client keeps nothing on disk.
    QCoro::Task<> deleteLocalData(QString userId) override;
};

} // namespace ostrel
