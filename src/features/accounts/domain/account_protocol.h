#pragma once

#include "core/providers/protocol_registry.h"
#include "core/providers/provider_container.h"
#include "features/accounts/domain/account_model.h"

#include <QCoro/QCoroTask>

namespace ostrel {

// A protocol besides Matrix as the account flows see it: its accounts'
// clients and local data. Registered where the program is put together.
class AccountProtocol
{
public:
    virtual ~AccountProtocol() = default;

    // The `protocol` of its accounts ("telegram", "session").
    virtual QString protocol() const = 0;
    // Whether a client of the protocol is running; what it watches through
    // `ref` rebuilds the signed-in test.
    virtual bool hasClients(Ref &ref) = 0;
    // Brings a stored account's client up at start-up without waiting for
    // it; a failure is logged.
    virtual void restore(ProviderContainer &container, const AccountModel &account) = 0;
    // Ends the account's client on sign-out or removal.
    virtual QCoro::Task<> endClient(ProviderContainer &container, QString userId) = 0;
    // Deletes what the protocol keeps on disk for the account (a purge);
    // failures reach the caller.
    virtual QCoro::Task<> deleteLocalData(QString userId) = 0;
};

using AccountProtocols = ProtocolRegistry<AccountProtocol>;

// Kept for the run; empty until the program registers its protocols.
inline const Provider<AccountProtocols> accountProtocolsProvider{"accountProtocolsProvider", [](Ref &) {
    return std::make_shared<AccountProtocols>();
}};

} // namespace ostrel
