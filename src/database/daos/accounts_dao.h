#pragma once

#include "database/sql/watch.h"
#include "database/tables/accounts_table.h"

namespace ostrel {

// Queries over "accounts". Every operation runs on the database's worker;
// failures reach the caller as exceptions of the task (or error() of a watch).
class AccountsDao
{
public:
    explicit AccountsDao(sql::SqlDatabase &database) : m_database(database) {}

    // Every row, in row-id order (a replaced row counts as newly inserted).
    QCoro::Task<std::vector<Account>> getAllAccounts();
    std::unique_ptr<sql::Watch<std::vector<Account>>> watchAllAccounts();

    // The row with is_active = 1, if any; fails while more than one is.
    QCoro::Task<std::optional<Account>> getActiveAccount();
    std::unique_ptr<sql::Watch<std::optional<Account>>> watchActiveAccount();

    // Insert-or-replace: a row with the same user id is replaced as a whole.
    // Returns the written row's id.
    QCoro::Task<qint64> insertAccount(AccountsCompanion account);

    // In one transaction: clears is_active everywhere, then sets it on
    // `userId`'s row (if there is one).
    QCoro::Task<> setActiveAccount(QString userId);

    // Returns the number of rows deleted.
    QCoro::Task<qint64> deleteAccount(QString userId);

    QCoro::Task<qint64> getAccountCount();

private:
    sql::SqlDatabase &m_database;
};

} // namespace ostrel
