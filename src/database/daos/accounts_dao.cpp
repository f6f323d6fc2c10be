/*
 * Runs the account queries as closures handed to the database, which executes them with a session.
 * The two reads are plain functions, so that the one-time getter and the watch of the same data
 * run the same query. The watches name the accounts table as the one they depend on.
 */
#include "database/daos/accounts_dao.h"

namespace ostrel {

namespace {

std::vector<Account> allAccounts(sql::SqlSession &session)
{
    return session.selectRows<Accounts>();
}

std::optional<Account> activeAccount(sql::SqlSession &session)
{
    return session.selectSingle<Accounts>({.where = {Accounts::isActive.eq(true)}});
}

} // namespace

QCoro::Task<std::vector<Account>> AccountsDao::getAllAccounts()
{
    return m_database.run(allAccounts);
}

std::unique_ptr<sql::Watch<std::vector<Account>>> AccountsDao::watchAllAccounts()
{
    return sql::watch<std::vector<Account>>(m_database, {Accounts::tableName}, allAccounts);
}

QCoro::Task<std::optional<Account>> AccountsDao::getActiveAccount()
{
    return m_database.run(activeAccount);
}

std::unique_ptr<sql::Watch<std::optional<Account>>> AccountsDao::watchActiveAccount()
{
    return sql::watch<std::optional<Account>>(m_database, {Accounts::tableName}, activeAccount);
}

QCoro::Task<qint64> AccountsDao::insertAccount(AccountsCompanion account)
{
    return m_database.run([account = std::move(account)](sql::SqlSession &session) {
        // Replacing drops the old row first, so a column the companion leaves out does not keep
        // its earlier value.
        return session.insert<Accounts>(account, sql::SqlSession::InsertMode::OrReplace);
    });
}

QCoro::Task<> AccountsDao::setActiveAccount(QString userId)
{
    return m_database.transaction([userId = std::move(userId)](sql::SqlSession &session) {
        // The clearing must come first: after the other update it would clear the row just set.
        // The transaction keeps a failure between the two from leaving every account inactive.
        session.update<Accounts>({.isActive = false}, {Accounts::isActive.eq(true)});
        session.update<Accounts>({.isActive = true}, {Accounts::userId.eq(userId)});
    });
}

QCoro::Task<qint64> AccountsDao::deleteAccount(QString userId)
{
    return m_database.run([userId = std::move(userId)](sql::SqlSession &session) {
        return session.remove<Accounts>({Accounts::userId.eq(userId)});
    });
}

QCoro::Task<qint64> AccountsDao::getAccountCount()
{
    return m_database.run([](sql::SqlSession &session) { return session.count<Accounts>(); });
}

} // namespace ostrel
