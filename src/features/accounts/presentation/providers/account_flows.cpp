/*
 * Runs the account actions as coroutines that the invokable methods start and do not wait for, so
 * failures end here, in the log or in a message to the view. Both sign-outs and deactivation meet
 * in endSession(), which, like remove(), ends the client, deletes stored data, invalidates the
 * providers and moves on to the first account left. Stored state changes before providers are
 * invalidated, so that what is rebuilt reads the new state. Profile changes go to the server first
 * and are then read back into the row.
 */
#include "features/accounts/presentation/providers/account_flows.h"

#include "core/router/router_provider.h"
#include "core/utils/media_disk_cache.h"
#include "features/accounts/data/account_requests.h"
#include "features/accounts/data/profile_picture.h"
#include "features/accounts/data/profile_sync.h"
#include "features/accounts/presentation/providers/account_providers.h"

namespace ostrel {

namespace {

const Logger logger(QStringLiteral("AccountFlows"));

// Call this inside a catch block: elsewhere there is no current exception to describe.
QString failureText()
{
    return describeException(std::current_exception());
}

// Returns a copy, so the result stays valid after the list is gone.
std::optional<AccountModel> findAccount(const std::vector<AccountModel> &accounts, const QString &userId)
{
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const AccountModel &account) { return account.userId == userId; });
    return found != accounts.end() ? std::optional<AccountModel>(*found) : std::nullopt;
}

} // namespace

AccountFlows::AccountFlows(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container)
{
    // The current client can be replaced without any signal from the old one, so the provider's
    // invalidation stands for a possible change of id. Listeners then call matrixUserId(), which
    // reads the container afresh. Having `this` as context ends the connection with this object.
    connect(&container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider) {
        if (provider == &activeMatrixClientProvider)
            Q_EMIT matrixUserIdChanged();
    });
}

QString AccountFlows::matrixUserId() const
{
    const auto client = m_container.read(activeMatrixClientProvider);
    return client && client->isLoggedIn() ? client->userId() : QString();
}

void AccountFlows::switchAccount(QObject *view, const QString &userId)
{
    // The task runs on after its handle is dropped. The coroutine takes the view as a QPointer and
    // the id by value, because the caller's references may be gone after the first wait; the other
    // invokable methods rely on the same.
    switchTo(view, userId);
}

void AccountFlows::removeAccount(QObject *view, const QString &userId)
{
    remove(view, userId);
}

void AccountFlows::signOut(QObject *view, const QString &userId)
{
    signOutFlow(view, userId, Purge::Keep);
}

void AccountFlows::signOutAndPurge(QObject *view, const QString &userId)
{
    signOutFlow(view, userId, Purge::All);
}

void AccountFlows::deactivateAccount(QObject *view, const QString &password)
{
    deactivate(view, password);
}

void AccountFlows::editDisplayName(QObject *view)
{
    fetchDisplayName(view);
}

void AccountFlows::setDisplayName(QObject *view, const QString &name, const QString &current)
{
    // Trimmed before the comparison, so "  Ann " with the current name "Ann" sends nothing.
    changeDisplayName(view, name.trimmed(), current);
}

void AccountFlows::setProfilePicture(QObject *view, const QUrl &file)
{
    changeProfilePicture(view, file);
}

QCoro::Task<> AccountFlows::switchTo(QPointer<QObject> view, QString userId)
{
    try {
        const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
        co_await repository->setActiveAccount(userId);
        const std::vector<AccountModel> accounts = co_await repository->getAllAccounts();
        // The manager is told of Matrix accounts alone; for another network the active mark in the
        // table is what changes.
        if (const auto account = findAccount(accounts, userId); account && account->isMatrix())
            m_container.read(accountManagerProvider)->setActiveUserId(userId);
        // Must follow both updates above: a provider rebuilt earlier could still pick the previous
        // account.
        m_container.invalidate(activeMatrixClientProvider);
        m_container.invalidate(activeAccountProvider);
        // A closed view stops the navigation, not the switch, which is already stored.
        if (view)
            go(QStringLiteral("/rooms"));
    } catch (...) {
        logger.warning(QStringLiteral("Failed to switch to ") + userId + QStringLiteral(": ") + failureText());
    }
}

QCoro::Task<> AccountFlows::remove(QPointer<QObject> view, QString userId)
{
    // Ending the client may drop these flows from the container: nothing of
    // them is touched once they are gone.
    QPointer<AccountFlows> self(this);
    try {
        const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
        const std::vector<AccountModel> accounts = co_await repository->getAllAccounts();
        // m_container is reached through `this`, so this check has to come before its next use.
        // `self` is a local of the coroutine and outlives the object.
        if (!self)
            co_return;
        const std::optional<AccountModel> account = findAccount(accounts, userId);
        // An id without a row counts as Matrix, so a client left under it can still be removed.
        const QString protocol = account ? account->protocol : QStringLiteral("matrix");
        co_await endClient(protocol, userId, Purge::All);
        // Works through the local repository pointer, so the purge goes ahead even if these flows
        // vanished while the client was ending. The client ends first, so that it is not running
        // on data being deleted.
        co_await repository->purgeAccountData(userId);
        if (!self)
            co_return;
        // Runs even when the view is gone, since the stored accounts have changed for the whole
        // program.
        invalidateAccountState();
        if (view)
            co_await continueWithFirstAccount(view);
    } catch (...) {
        logger.warning(QStringLiteral("Failed to remove ") + userId + QStringLiteral(": ") + failureText());
    }
}

QCoro::Task<> AccountFlows::signOutFlow(QPointer<QObject> view, QString userId, Purge purge)
{
    try {
        co_await endSession(view, userId, purge);
    } catch (...) {
        logger.warning(QStringLiteral("Failed to sign out ") + userId + QStringLiteral(": ") + failureText());
    }
}

// Both sign-outs. The client is ended by the manager of the active account's
// protocol; the purge also deletes the client's store file and all local data.
QCoro::Task<> AccountFlows::endSession(QPointer<QObject> view, QString userId, Purge purge)
{
    // Demo mode returns before the repository is touched, which is what leaves the stored accounts
    // alone.
    if (m_container.read(isDemoModeProvider)->isEnabled()) {
        m_container.read(isDemoModeProvider)->disable();
        m_container.invalidate(activeMatrixClientProvider);
        m_container.invalidate(isLoggedInProvider);
        m_container.invalidate(activeAccountProvider);
        go(QStringLiteral("/login"));
        co_return;
    }
    const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
    const std::vector<AccountModel> accounts = co_await repository->getAllAccounts();
    // A copy taken before the row is deleted: the protocol and the homeserver are still needed
    // afterwards.
    const std::optional<AccountModel> account = findAccount(accounts, userId);
    const QString protocol = account ? account->protocol : QStringLiteral("matrix");
    // The sign-in page that may follow offers the homeserver again.
    const QString homeserver = account && account->isMatrix() ? account->homeserverUrl : QString();
    co_await endClient(protocol, userId, purge);
    if (purge == Purge::All) {
        co_await repository->purgeAccountData(userId);
        // The pictures of every account go: the cache does not know whose they are.
        MediaDiskCache(MediaDiskCache::defaultDirectory()).clear();
    } else {
        // Removes the credential and the row; cached messages and media stay on disk.
        co_await repository->removeAccount(userId);
    }
    // Comes after the deletion, so the rebuilt account list no longer holds this account.
    invalidateAccountState();
    co_await continueWithFirstAccount(view, homeserver);
}

QCoro::Task<> AccountFlows::deactivate(QPointer<QObject> view, QString password)
{
    const AccountManager::ClientPtr client = m_container.read(activeMatrixClientProvider);
    if (!client || !client->isLoggedIn() || client->userId().isEmpty() || password.isEmpty())
        co_return;
    // Copied before the wait, so the request and the sign-out after it concern the same account
    // even if another client becomes current meanwhile.
    const QString userId = client->userId();
    const QUrl homeserver = client->homeserver();
    const QString accessToken = client->accessToken();
    try {
        // The ostrel:: prefix is needed: the member function of the same name hides the free one.
        // A refusal throws here, so local data is purged after a final 200 and not before.
        co_await ostrel::deactivateAccount(homeserver, accessToken, userId, password);
        if (view)
            co_await endSession(view, userId, Purge::All);
    } catch (...) {
        if (view)
            Q_EMIT snackBarRequested(view, QStringLiteral("Failed to deactivate account: ") + failureText());
    }
}

QCoro::Task<> AccountFlows::fetchDisplayName(QPointer<QObject> view)
{
    const AccountManager::ClientPtr client = m_container.read(activeMatrixClientProvider);
    if (!client || !client->isLoggedIn())
        co_return;
    QString current;
    try {
        if (!client->userId().isEmpty()) {
            const QString ownUserId = client->userId();
            const matrix::directory_requests::Profile profile = co_await client->profile(ownUserId);
            current = profile.displayName;
        }
    } catch (...) {
        logger.warning(QStringLiteral("Failed to read the display name: ") + failureText());
        // Without a known current name the edit is not offered, so a failed read does not show up
        // as an empty name.
        co_return;
    }
    if (view)
        Q_EMIT displayNameEditRequested(view, current);
}

QCoro::Task<> AccountFlows::changeDisplayName(QPointer<QObject> view, QString name, QString current)
{
    const AccountManager::ClientPtr client = m_container.read(activeMatrixClientProvider);
    if (!client || !client->isLoggedIn() || name.isEmpty() || name == current)
        co_return;
    // Read before the first wait, so that storing the profile later does not go through
    // m_container.
    const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
    const QString field = QStringLiteral("displayname");
    try {
        co_await setOwnProfileField(client, field, name);
        // Reads the profile back instead of storing the typed name, so the row holds what the
        // server now reports. No provider is invalidated, since accounts watches report the
        // changed row.
        co_await storeOwnProfile(client, repository);
    } catch (...) {
        if (view)
            Q_EMIT snackBarRequested(view, QStringLiteral("Failed to update display name: ") + failureText());
    }
}

QCoro::Task<> AccountFlows::changeProfilePicture(QPointer<QObject> view, QUrl file)
{
    const AccountManager::ClientPtr client = m_container.read(activeMatrixClientProvider);
    if (!client || !client->isLoggedIn())
        co_return;
    const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
    const QString field = QStringLiteral("avatar_url");
    try {
        // A URL that is not a local file gives an empty path, which fails as an unreadable picture
        // before anything is sent.
        ProfilePicture picture = profilePictureFrom(file.toLocalFile());
        // The upload comes first because the profile field takes the address it returns. If it
        // fails, the profile keeps its old picture.
        const QString mxc = co_await client->media().upload(std::move(picture.data), picture.fileName, picture.mimeType);
        co_await setOwnProfileField(client, field, mxc);
        co_await storeOwnProfile(client, repository);
    } catch (...) {
        if (view)
            Q_EMIT snackBarRequested(view, QStringLiteral("Failed to update profile picture: ") + failureText());
    }
}

// Other protocols end their own clients; a protocol not registered
// (Session, for now) has none to end.
QCoro::Task<> AccountFlows::endClient(QString protocol, QString userId, Purge purge)
{
    // `purge` makes no difference for these protocols; deleting their stored data is left to the
    // caller's purgeAccountData().
    if (protocol != QLatin1String("matrix")) {
        if (const std::shared_ptr<AccountProtocol> registered = m_container.read(accountProtocolsProvider)->find(protocol))
            co_await registered->endClient(m_container, userId);
        co_return;
    }
    const std::shared_ptr<AccountManager> manager = m_container.read(accountManagerProvider);
    if (purge == Purge::All)
        co_await manager->removeClientAndPurge(userId);
    else
        co_await manager->removeClient(userId);
}

QCoro::Task<> AccountFlows::continueWithFirstAccount(QPointer<QObject> view, QString homeserver)
{
    const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
    const qint64 count = co_await repository->getAccountCount();
    if (!view)
        co_return;
    if (count == 0) {
        // Without a homeserver the sign-in page gets an invalid QVariant, not an empty string.
        go(QStringLiteral("/login"), homeserver.isEmpty() ? QVariant() : QVariant(homeserver));
        co_return;
    }
    const std::vector<AccountModel> accounts = co_await repository->getAllAccounts();
    // The count and the list come from two separate waits, so the list may be empty although the
    // count was not. The front is first in table order: with A and B stored, saving A again makes
    // B the next active account.
    if (!accounts.empty())
        co_await activate(accounts.front());
    // Checked again because the view may have closed during the waits since the last check.
    if (view)
        go(QStringLiteral("/rooms"));
}

QCoro::Task<> AccountFlows::activate(AccountModel account)
{
    const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
    // Same order as in switchTo(): the table, the manager, then the providers that read them.
    co_await repository->setActiveAccount(account.userId);
    if (account.isMatrix())
        m_container.read(accountManagerProvider)->setActiveUserId(account.userId);
    m_container.invalidate(activeMatrixClientProvider);
    m_container.invalidate(activeAccountProvider);
    // The signed-in test may have been read while no account was current.
    m_container.invalidate(isLoggedInProvider);
}

// Call this once the client has ended and the row is deleted. Unlike activate(), it also refreshes
// the account list, since an account has gone and not merely changed its active mark.
void AccountFlows::invalidateAccountState()
{
    publishMediaCredentials(m_container);
    m_container.invalidate(activeMatrixClientProvider);
    m_container.invalidate(isLoggedInProvider);
    m_container.invalidate(allAccountsProvider);
    m_container.invalidate(activeAccountProvider);
}

// Navigates without asking whether a view still exists; that check is up to the callers.
void AccountFlows::go(const QString &location, const QVariant &extra)
{
    m_container.read(routerProvider)->go(location, extra);
}

} // namespace ostrel
