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
    // The account's own id as its network writes it, for its user to read
    // and copy: without what the program adds to tell protocols apart.
    virtual QString shownUserId(const QString &userId) const { return userId; }
};

using AccountProtocols = ProtocolRegistry<AccountProtocol>;

// The account's id as its protocol shows it (the user id itself for Matrix,
// or with no registry), and the name views call it by: the display name,
// else that id (else, for an id that reads only as the program's own, the
// network's name).
QString shownUserIdOf(const AccountProtocols *protocols, const AccountModel &account);
QString shownNameOf(const AccountProtocols *protocols, const AccountModel &account);
// The line under the account's name where accounts are listed: a Matrix
// account's user id; the network of any other, with its shown id where it
// has one ("Session · 05…", "Telegram").
QString detailOf(const AccountProtocols *protocols, const AccountModel &account);
// How a room row marks its account while rows of several accounts are
// listed: a Matrix account by the local part of its id ("alice" for
// "@alice:example.org"), another by its display name, else by its shown id,
// cut to its first 8 and last 4 characters when it is longer.
QString accountMarkOf(const AccountProtocols *protocols, const AccountModel &account);

// Kept for the run; empty until the program registers its protocols.
inline const Provider<AccountProtocols> accountProtocolsProvider{"accountProtocolsProvider", [](Ref &) {
    return std::make_shared<AccountProtocols>();
}};

} // namespace ostrel
