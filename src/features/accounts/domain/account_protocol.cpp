/*
 * Builds the texts by which views name an account, from its row and its protocol's own way of
 * writing ids. A shown id equal to the stored one means that the network has no id of its own to
 * show; the name and the detail line then fall back to the network's name.
 */
#include "features/accounts/domain/account_protocol.h"

namespace ostrel {

QString shownUserIdOf(const AccountProtocols *protocols, const AccountModel &account)
{
    const std::shared_ptr<AccountProtocol> protocol = protocols ? protocols->find(account.protocol) : nullptr;
    return protocol ? protocol->shownUserId(account.userId) : account.userId;
}

// An account of another network whose id reads only as the program's own
// goes by its network.
QString shownNameOf(const AccountProtocols *protocols, const AccountModel &account)
{
    if (account.displayName)
        return *account.displayName;
    const QString shown = shownUserIdOf(protocols, account);
    return shown == account.userId && !account.isMatrix() ? account.networkName() : shown;
}

QString detailOf(const AccountProtocols *protocols, const AccountModel &account)
{
    if (account.isMatrix())
        return account.userId;
    const QString shown = shownUserIdOf(protocols, account);
    return shown == account.userId ? account.networkName() : account.networkName() + QStringLiteral(" \u00B7 ") + shown;
}

QString accountMarkOf(const AccountProtocols *protocols, const AccountModel &account)
{
    // Decided by the leading "@", not by the protocol field.
    if (account.userId.startsWith(u'@'))
        return account.userId.mid(1).section(u':', 0, 0);
    if (account.displayName && !account.displayName->isEmpty())
        return *account.displayName;
    const QString shown = shownUserIdOf(protocols, account);
    // Up to 12 characters, the 8 and 4 that a cut would keep, stay whole.
    return shown.size() < 13 ? shown : shown.left(8) + QStringLiteral("...") + shown.right(4);
}

} // namespace ostrel
