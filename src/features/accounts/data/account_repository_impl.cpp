/*
 * Joins two stores into one account model: the accounts table holds everything but the credential,
 * the secret store holds that. Reads and watches pass their rows through toModelWithToken(), which
 * fetches the credential or, for a row that still contains one, moves it first. The two watches
 * share one template that converts each new result asynchronously and publishes only the latest.
 * purgeAccountData() runs several cleanup steps that log their own failures, and then deletes the
 * cached rows, the account row and the credential.
 */
#include "features/accounts/data/account_repository_impl.h"

#include "core/providers/async_value.h"
#include "core/utils/owned_paths.h"
#include "features/emoji/data/emoji_files.h"
#include "database/tables/cached_room_meta_table.h"
#include "matrix/secure_token_store.h"

#include <QPointer>

namespace ostrel {

using matrix::SecureTokenStore;

namespace {

// The credential is a parameter of its own so that the marker in row.accessToken never ends up in
// a model. The values are matched by position and must follow the member order of AccountModel.
AccountModel modelOf(const Account &row, QString credential)
{
    return AccountModel{row.userId,    row.homeserverUrl, std::move(credential), row.deviceId, row.displayName,
                        row.avatarUrl, row.protocol,      row.isActive,          row.createdAt};
}

// The two overloads let StoredAccountsWatch treat a list and a single optional row alike: an empty
// optional becomes an empty list, a present one a list of one.
std::vector<Account> rowsOf(const std::vector<Account> &rows)
{
    return rows;
}

std::vector<Account> rowsOf(const std::optional<Account> &row)
{
    return row ? std::vector<Account>{*row} : std::vector<Account>{};
}

// The table work of the repository, as plain functions: GCC 12 mishandles
// lambdas in the full-expression of a co_await.
QCoro::Task<qint64> markCredentialSecure(OstrelDatabase &database, QString userId, QString credential)
{
    AccountsCompanion marker;
    marker.accessToken = kSecureTokenMarker;
    return database.connection().run([marker, userId, credential](sql::SqlSession &session) {
        // The old credential is part of the condition. If the row was given another one while the
        // secret store was being written, nothing matches, and the newer credential is not
        // replaced by the marker.
        return session.update<Accounts>(marker, {Accounts::userId.eq(userId), Accounts::accessToken.eq(credential)});
    });
}

QCoro::Task<qint64> writeProfile(OstrelDatabase &database, QString userId, AccountsCompanion profile)
{
    return database.connection().run([profile, userId](sql::SqlSession &session) {
        // Only the fields set in the profile are meant to change; an unknown user id matches no
        // row.
        return session.update<Accounts>(profile, {Accounts::userId.eq(userId)});
    });
}

QCoro::Task<> deleteCachedRowsAndSpaces(OstrelDatabase &database, QString userId)
{
    return database.connection().run([userId](sql::SqlSession &session) {
        session.remove<CachedMessages>({CachedMessages::accountUserId.eq(userId)});
        session.remove<CachedRoomMeta>({CachedRoomMeta::accountUserId.eq(userId)});
        // A space without an account has NULL in account_id, which equals no user id in SQL, so it
        // is kept.
        session.remove<Spaces>({Spaces::accountId.eq(userId)});
    });
}

// Moves a credential found in the row into the secret store and leaves the
// marker in its place; the row keeps its credential when the store fails.
QCoro::Task<> moveCredentialToSecretStore(std::shared_ptr<OstrelDatabase> database, QString userId, QString credential)
{
    // If the second step fails, the credential is in both places and the row still lacks the
    // marker, so the next read repeats the move.
    co_await SecureTokenStore::saveToken(userId, credential);
    co_await markCredentialSecure(*database, userId, credential);
    Logger(QStringLiteral("AccountRepository")).info(QStringLiteral("Moved the credential of ") + userId + QStringLiteral(" to the secret store"));
}

// A watch of stored rows that hands on each result as models with their
// credentials, dropping a result that a newer one overtook.
template<typename Rows>
class StoredAccountsWatch : public AccountsWatch
{
public:
    StoredAccountsWatch(std::shared_ptr<OstrelDatabase> database, std::unique_ptr<sql::Watch<Rows>> rows)
        : m_database(std::move(database)), m_rows(std::move(rows))
    {
        // The rows are copied into the coroutine and numbered at the moment they arrive, so a
        // later change of the watched value does not affect a conversion under way.
        connect(m_rows.get(), &sql::WatchBase::valueChanged, this, [this] { convert(rowsOf(*m_rows->value()), ++m_generation); });
        connect(m_rows.get(), &sql::WatchBase::error, this, &AccountsWatch::error);
    }

private:
    // Nobody awaits the returned task, so an exception would reach no caller; it is turned into
    // the error signal instead.
    QCoro::Task<> convert(std::vector<Account> rows, quint64 generation)
    {
        // The watch may be destroyed while the credentials are being fetched. The pointer then
        // turns null, and it has to be tested before m_generation, which is read through this
        // object.
        QPointer<StoredAccountsWatch> self(this);
        try {
            std::vector<AccountModel> models = co_await toModelsWithTokens(m_database, std::move(rows));
            // If result 2 arrives while result 1 still waits for the secret store, m_generation is
            // 2 and result 1 is dropped when it finishes. A failure of an overtaken result is
            // dropped in the same way.
            if (self && generation == m_generation)
                publish(std::move(models));
        } catch (...) {
            if (self && generation == m_generation)
                Q_EMIT error(describeException(std::current_exception()));
        }
    }

    std::shared_ptr<OstrelDatabase> m_database;
    // Declared after m_database and therefore destroyed before it, so the watch does not outlast
    // this object's hold on the database.
    std::unique_ptr<sql::Watch<Rows>> m_rows;
    quint64 m_generation = 0;
};

} // namespace

// A row still holding "abc" has it moved and yields a model with "abc"; the next read finds the
// marker and asks the secret store. When that store has no entry the credential is an empty
// string, which AccountManager::restoreClient() takes as the sign to use the client's own store.
QCoro::Task<AccountModel> toModelWithToken(std::shared_ptr<OstrelDatabase> database, Account row)
{
    if (row.accessToken != kSecureTokenMarker) {
        co_await moveCredentialToSecretStore(database, row.userId, row.accessToken);
        co_return modelOf(row, row.accessToken);
    }
    const std::optional<QString> stored = co_await SecureTokenStore::getToken(row.userId);
    co_return modelOf(row, stored.value_or(QString()));
}

// Works through the rows one at a time and keeps their order. One failing credential fails the
// whole list, with no partial result.
QCoro::Task<std::vector<AccountModel>> toModelsWithTokens(std::shared_ptr<OstrelDatabase> database, std::vector<Account> rows)
{
    std::vector<AccountModel> models;
    models.reserve(rows.size());
    for (Account &row : rows) {
        AccountModel model = co_await toModelWithToken(database, std::move(row));
        models.push_back(std::move(model));
    }
    co_return models;
}

QCoro::Task<> AccountRepositoryImpl::saveAccount(AccountModel account)
{
    // The secret store comes first: if it throws, no row is written for an account whose
    // credential was not saved. The companion below is given neither the credential nor createdAt.
    co_await SecureTokenStore::saveToken(account.userId, account.accessToken);
    AccountsCompanion row = AccountsCompanion::insert(account.userId, account.homeserverUrl, account.deviceId, account.displayName,
                                                      account.avatarUrl, account.protocol, account.isActive);
    co_await m_database->accountsDao().insertAccount(std::move(row));
}

QCoro::Task<std::vector<AccountModel>> AccountRepositoryImpl::getAllAccounts()
{
    std::vector<Account> rows = co_await m_database->accountsDao().getAllAccounts();
    std::vector<AccountModel> models = co_await toModelsWithTokens(m_database, std::move(rows));
    co_return models;
}

QCoro::Task<std::optional<AccountModel>> AccountRepositoryImpl::getActiveAccount()
{
    std::optional<Account> row = co_await m_database->accountsDao().getActiveAccount();
    // Without an active account the secret store is not asked at all.
    if (!row)
        co_return std::nullopt;
    AccountModel model = co_await toModelWithToken(m_database, std::move(*row));
    co_return model;
}

std::unique_ptr<AccountsWatch> AccountRepositoryImpl::watchActiveAccount()
{
    return std::make_unique<StoredAccountsWatch<std::optional<Account>>>(m_database, m_database->accountsDao().watchActiveAccount());
}

std::unique_ptr<AccountsWatch> AccountRepositoryImpl::watchAllAccounts()
{
    return std::make_unique<StoredAccountsWatch<std::vector<Account>>>(m_database, m_database->accountsDao().watchAllAccounts());
}

QCoro::Task<> AccountRepositoryImpl::setActiveAccount(QString userId)
{
    co_await m_database->accountsDao().setActiveAccount(std::move(userId));
}

QCoro::Task<> AccountRepositoryImpl::updateAccountProfile(QString userId, std::optional<QString> displayName,
                                                          std::optional<QString> avatarUrl)
{
    // Both profile fields are assigned whatever the arguments hold; the companion's other fields
    // stay unset.
    AccountsCompanion profile;
    profile.displayName = displayName;
    profile.avatarUrl = avatarUrl;
    co_await writeProfile(*m_database, std::move(userId), std::move(profile));
}

QCoro::Task<qint64> AccountRepositoryImpl::getAccountCount()
{
    const qint64 count = co_await m_database->accountsDao().getAccountCount();
    co_return count;
}

QCoro::Task<> AccountRepositoryImpl::removeAccount(QString userId)
{
    // If deleting the credential throws, the row stays and the removal can be repeated. Cached
    // messages, spaces and emoji packs are left alone here; purgeAccountData() deals with those.
    co_await SecureTokenStore::deleteToken(userId);
    co_await m_database->accountsDao().deleteAccount(userId);
}

// The first three steps catch and log their own failures, so the purge goes on without them. From
// the cached rows onwards an exception reaches the caller and skips what follows, which is why the
// account row and its credential come last.
QCoro::Task<> AccountRepositoryImpl::purgeAccountData(QString userId)
{
    co_await deleteEmojiPacks(userId);
    co_await deleteSearchIndex(userId);
    co_await deleteProtocolData(userId);
    co_await deleteCachedRowsAndSpaces(*m_database, userId);
    co_await m_database->accountsDao().deleteAccount(userId);
    co_await SecureTokenStore::deleteToken(userId);
}

QCoro::Task<> AccountRepositoryImpl::deleteEmojiPacks(QString userId)
{
    try {
        const std::vector<EmojiPackRow> packs = co_await m_database->emojiDao().getPacksForAccount(userId);
        for (const EmojiPackRow &pack : packs) {
            // The files go before the pack, because their paths are read from the pack's emoji
            // rows. A failure among the files is caught in deleteEmojiFiles(), and the pack is
            // still deleted.
            co_await deleteEmojiFiles(pack.id);
            co_await m_database->emojiDao().deletePack(pack.id);
        }
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to delete emoji packs for ") + userId + QStringLiteral(": ")
                      + describeException(std::current_exception()));
    }
}

QCoro::Task<> AccountRepositoryImpl::deleteEmojiFiles(qint64 packId)
{
    try {
        const std::vector<CustomEmojiRow> emojis = co_await m_database->emojiDao().getEmojisForPack(packId);
        for (const CustomEmojiRow &emoji : emojis)
            removeFileInside(emojiDirectory(), emoji.localPath);
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to delete emoji files for pack ") + QString::number(packId) + QStringLiteral(": ")
                      + describeException(std::current_exception()));
    }
}

QCoro::Task<> AccountRepositoryImpl::deleteSearchIndex(QString userId)
{
    try {
        co_await m_database->messagesDao().purgeAccountIndex(userId);
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to delete search index for ") + userId + QStringLiteral(": ")
                      + describeException(std::current_exception()));
    }
}

// Each protocol deletes what it keeps for its own accounts (Telegram's
// TDLib directory) and ignores the others.
QCoro::Task<> AccountRepositoryImpl::deleteProtocolData(QString userId)
{
    // The constructor allows a null m_protocols, in which case there is no protocol data to
    // delete.
    if (!m_protocols)
        co_return;
    for (const std::shared_ptr<AccountProtocol> &protocol : m_protocols->all()) {
        // Caught for each protocol, so that one failure does not keep the others from deleting
        // their data.
        try {
            co_await protocol->deleteLocalData(userId);
        } catch (...) {
            m_log.warning(QStringLiteral("Failed to delete the ") + protocol->protocol() + QStringLiteral(" data of ") + userId
                          + QStringLiteral(": ") + describeException(std::current_exception()));
        }
    }
}

} // namespace ostrel
