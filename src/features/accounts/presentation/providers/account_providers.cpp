#include "features/accounts/presentation/providers/account_providers.h"

namespace ostrel {

QCoro::Task<> initializeApp(ProviderContainer &)
{
    // No account kinds can be restored yet: initialisation completes at once.
    co_return;
}

} // namespace ostrel
