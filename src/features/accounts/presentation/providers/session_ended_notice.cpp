/*
 * Keeps a list of the accounts whose Matrix session has ended and words a notice about the first
 * of them. Entries come from each client's sessionInvalid signal or from its endedSession flag,
 * and go when the manager reports a change of clients and the recorded client is no longer the one
 * held. The display name and the stored address are looked up in the account list at the moment
 * they are needed.
 */
#include "features/accounts/presentation/providers/session_ended_notice.h"

#include "core/router/router_provider.h"
#include "features/accounts/presentation/providers/account_states.h"

#include <QVariantMap>

namespace ostrel {

SessionEndedNotice::SessionEndedNotice(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_manager(container.read(accountManagerProvider))
{
    connect(m_manager.get(), &AccountManager::clientsChanged, this, &SessionEndedNotice::watchClients);
    watchClients();
}

// Follows the clients held now; a client that ended before this notice
// existed (at start-up) counts as well.
void SessionEndedNotice::watchClients()
{
    // The old connections go first; otherwise a client that stays would be connected once more at
    // each change.
    for (const QMetaObject::Connection &connection : std::exchange(m_connections, {}))
        disconnect(connection);
    const AccountManager::Clients clients = m_manager->clients();
    std::vector<Ended> stillEnded;
    for (const Ended &ended : m_ended) {
        const AccountManager::ClientPtr held = m_manager->client(ended.userId);
        // An entry stays only while the manager holds the very same client object and its session
        // is still ended. The stored pointer is compared, not followed; as it came from a live
        // client it is not null, so a missing client fails the comparison before endedSession is
        // called.
        if (held.get() == ended.client && held->endedSession())
            stillEnded.push_back(ended);
    }
    const bool shrank = stillEnded.size() != m_ended.size();
    m_ended = std::move(stillEnded);
    for (const auto &[userId, client] : clients) {
        // A weak pointer, because a shared one inside the client's own connection would keep the
        // client alive until disconnected.
        const std::weak_ptr<matrix::MatrixClient> watched = client;
        m_connections.push_back(connect(client.get(), &matrix::MatrixClient::sessionInvalid, this, [this, watched] {
            if (const AccountManager::ClientPtr ended = watched.lock())
                markEnded(ended);
        }));
        if (client->endedSession())
            markEnded(client);
    }
    // Additions are signalled by markEnded, so only removals are left to report: two entries cut
    // to one give a signal here.
    if (shrank)
        Q_EMIT changed();
}

void SessionEndedNotice::markEnded(const AccountManager::ClientPtr &client)
{
    const QString userId = client->userId();
    // One entry per user id: the signal and the flag can both report the same end.
    if (std::any_of(m_ended.begin(), m_ended.end(), [&](const Ended &ended) { return ended.userId == userId; }))
        return;
    m_ended.push_back({userId, client->homeserver().toString(), client.get()});
    Q_EMIT changed();
}

std::optional<AccountModel> SessionEndedNotice::accountOf(const QString &userId) const
{
    // Until the list has its first result it is empty, and callers get none.
    for (const AccountModel &account : m_container.read(allAccountsProvider)->accounts()) {
        if (account.userId == userId)
            return account;
    }
    return std::nullopt;
}

QString SessionEndedNotice::nameOf(const QString &userId) const
{
    const std::optional<AccountModel> account = accountOf(userId);
    const QString name = account ? account->nameOrUserId() : userId;
    // "Ana" with the id "@ana:example.org" becomes "Ana (@ana:example.org)"; an empty name, or one
    // equal to the id, gives the id alone.
    return name.isEmpty() || name == userId ? userId : QStringLiteral("%1 (%2)").arg(name, userId);
}

QString SessionEndedNotice::message() const
{
    if (m_ended.empty())
        return {};
    return QStringLiteral("The session of %1 has ended: its server signed it out. Sign in again to receive and send its "
                          "messages; what this device holds of it stays.")
        .arg(nameOf(m_ended.front().userId));
}

void SessionEndedNotice::signInAgain()
{
    if (m_ended.empty())
        return;
    const Ended &ended = m_ended.front();
    // The stored address: the one a new login must name to take the
    // account's place.
    const std::optional<AccountModel> account = accountOf(ended.userId);
    // Without a stored account, the address noted by markEnded serves instead.
    const QString homeserver = account ? account->homeserverUrl : ended.homeserver;
    m_container.read(routerProvider)
        ->go(QStringLiteral("/login?addAccount=true"),
             QVariantMap{{QStringLiteral("homeserver"), homeserver}, {QStringLiteral("username"), ended.userId}});
}

} // namespace ostrel
