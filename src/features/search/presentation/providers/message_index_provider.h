#pragma once

#include "core/providers/provider_container.h"
#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/search/data/message_index_service.h"

namespace ostrel {

// The message index of the active Matrix account while its client is logged
// in; none without one (demo mode included: it has no client). A new client
// or a login change disposes the old service and starts a new one, with its
// own check of the account's backfill. Open timelines hand their events to
// the current value's indexEvents.
inline const Provider<MessageIndexService> messageIndexServiceProvider{"messageIndexServiceProvider", [](Ref &ref) {
    auto client = ref.watch(activeMatrixClientProvider);
    if (!client)
        return std::shared_ptr<MessageIndexService>();
    ref.rebuildWhen(client.get(), &matrix::MatrixClient::loginStateChanged);
    if (!client->isLoggedIn())
        return std::shared_ptr<MessageIndexService>();
    auto service = makeValue<MessageIndexService>(client, ref.watch(ostrelDatabaseProvider));
    ref.onDispose([service = service.get()] { service->dispose(); });
    service->startListening();
    service->runBackfillIfNeeded();
    return service;
}};

} // namespace ostrel
