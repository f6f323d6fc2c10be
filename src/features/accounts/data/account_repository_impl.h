#pragma once

#include "core/utils/logger.h"
#include "database/database.h"
#include "features/accounts/domain/account_protocol.h"
#include "features/accounts/domain/account_repository.h"

#include <memory>

namespace ostrel {

// The accounts over the local database's accounts table and the secret
// store. A row whose access_token column still holds a credential (written
// before credentials moved to the secret store) has it moved there on its
// first read: the secret store gets the credential, the row the marker. A
// failing secret store fails the read rather than leave the credential in
// the clear any longer.
class AccountRepositoryImpl : public AccountRepository
{
public:
    // `protocols` delete their own local data when an account is purged.
    explicit AccountRepositoryImpl(std::shared_ptr<OstrelDatabase> database, std::shared_ptr<AccountProtocols> protocols = nullptr)
        : m_database(std::move(database)), m_protocols(std::move(protocols))
    {
    }

    QCoro::Task<> saveAccount(AccountModel account) override;
    QCoro::Task<std::vector<AccountModel>> getAllAccounts() override;
    QCoro::Task<std::optional<AccountModel>> getActiveAccount() override;
    std::unique_ptr<AccountsWatch> watchActiveAccount() override;
    std::unique_ptr<AccountsWatch> watchAllAccounts() override;
    QCoro::Task<> setActiveAccount(QString userId) override;
    QCoro::Task<> updateAccountProfile(QString userId, std::optional<QString> displayName,
                                       std::optional<QString> avatarUrl) override;
    QCoro::Task<qint64> getAccountCount() override;
    QCoro::Task<> removeAccount(QString userId) override;
    QCoro::Task<> purgeAccountData(QString userId) override;

private:
    QCoro::Task<> deleteEmojiPacks(QString userId);
    QCoro::Task<> deleteEmojiFiles(qint64 packId);
    QCoro::Task<> deleteSearchIndex(QString userId);
    QCoro::Task<> deleteProtocolData(QString userId);

    std::shared_ptr<OstrelDatabase> m_database;
    std::shared_ptr<AccountProtocols> m_protocols;
    Logger m_log{QStringLiteral("AccountRepository")};
};

// The model of a row with its credential (see AccountRepositoryImpl).
QCoro::Task<AccountModel> toModelWithToken(std::shared_ptr<OstrelDatabase> database, Account row);
QCoro::Task<std::vector<AccountModel>> toModelsWithTokens(std::shared_ptr<OstrelDatabase> database, std::vector<Account> rows);

} // namespace ostrel
