#pragma once

// An account repository that fails to save while told to, as a full disk or
// a locked secret store would.

#include "database/database_provider.h"
#include "features/accounts/data/account_repository_impl.h"
#include "features/accounts/presentation/providers/account_providers.h"

#include <memory>
#include <stdexcept>

namespace ostrel::testing {

class RefusingRepository : public AccountRepositoryImpl
{
public:
    RefusingRepository(std::shared_ptr<OstrelDatabase> database, std::shared_ptr<bool> refusing)
        : AccountRepositoryImpl(std::move(database)), m_refusing(std::move(refusing))
    {
    }
    QCoro::Task<> saveAccount(AccountModel account) override
    {
        if (*m_refusing)
            throw std::runtime_error("the secret store is locked");
        co_await AccountRepositoryImpl::saveAccount(std::move(account));
    }

private:
    std::shared_ptr<bool> m_refusing;
};

// The container's accounts are saved through a RefusingRepository.
inline void refuseSavingWhile(ProviderContainer &container, std::shared_ptr<bool> refusing)
{
    container.overrideWith(accountRepositoryProvider, [refusing](Ref &ref) {
        return std::static_pointer_cast<AccountRepository>(std::make_shared<RefusingRepository>(ref.watch(ostrelDatabaseProvider), refusing));
    });
}

} // namespace ostrel::testing
