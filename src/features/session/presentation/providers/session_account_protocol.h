#pragma once

#include "features/accounts/domain/account_protocol.h"

namespace ostrel {

// Session accounts in the account flows, through the Session client
// manager. The recovery phrase is the account's credential and lives in the
// secret store with the other credentials. A sign-out keeps the identity's
// conversations for its next sign-in; only a removal deletes them.
class SessionAccountProtocol : public AccountProtocol
{
public:
    explicit SessionAccountProtocol(ProviderContainer &container) : m_container(container) {}

    QString protocol() const override { return QStringLiteral("session"); }
    bool hasClients(Ref &ref) override;
    void restore(ProviderContainer &container, const AccountModel &account) override;
    QCoro::Task<> endClient(ProviderContainer &container, QString userId) override;
    // The identity's conversations, contacts and read state.
    QCoro::Task<> deleteLocalData(QString userId) override;
    // The Session ID, without the "sess_" of the account's user id.
    QString shownUserId(const QString &userId) const override;

private:
    ProviderContainer &m_container;
};

} // namespace ostrel
