#pragma once

#include "features/accounts/domain/account_protocol.h"

namespace ostrel {

// Telegram accounts in the account flows, through the Telegram client
// manager: without TDLib there is no manager, nothing is restored or ended,
// and no Telegram client counts as signed in.
class TelegramAccountProtocol : public AccountProtocol
{
public:
    QString protocol() const override { return QStringLiteral("telegram"); }
    bool hasClients(Ref &ref) override;
    void restore(ProviderContainer &container, const AccountModel &account) override;
    QCoro::Task<> endClient(ProviderContainer &container, QString userId) override;
    // The account's TDLib directory and database key; nothing for an id
    // that is not a Telegram account's.
    QCoro::Task<> deleteLocalData(QString userId) override;
};

} // namespace ostrel
