#pragma once

#include "features/accounts/domain/account_model.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

// A live list of accounts: emits valueChanged() with the first result and
// again after every change of the accounts table, or error() with the
// failure's message. Deleting it stops it.
class AccountsWatch : public QObject
{
    Q_OBJECT

public:
    // The latest result; empty until the first one arrives.
    const std::optional<std::vector<AccountModel>> &value() const { return m_value; }

Q_SIGNALS:
    void valueChanged();
    void error(const QString &message);

protected:
    void publish(std::vector<AccountModel> accounts)
    {
        m_value = std::move(accounts);
        Q_EMIT valueChanged();
    }

private:
    std::optional<std::vector<AccountModel>> m_value;
};

// The stored accounts of all protocols: one row of the accounts table per
// account, its credential in the secret store. Exactly one account is the
// active one once a sign-in has called setActiveAccount().
class AccountRepository
{
public:
    virtual ~AccountRepository() = default;

    // Writes the credential to the secret store, then the row (insert or
    // replace: a saved user id moves to the end of the table's order).
    virtual QCoro::Task<> saveAccount(AccountModel account) = 0;
    // Every account in table order, with its credential ("" when the secret
    // store holds none).
    virtual QCoro::Task<std::vector<AccountModel>> getAllAccounts() = 0;
    // Fails while more than one account is marked active.
    virtual QCoro::Task<std::optional<AccountModel>> getActiveAccount() = 0;
    // The active account as a list of none or one.
    virtual std::unique_ptr<AccountsWatch> watchActiveAccount() = 0;
    virtual std::unique_ptr<AccountsWatch> watchAllAccounts() = 0;
    // Makes `userId` the only active account; an unknown id leaves none active.
    virtual QCoro::Task<> setActiveAccount(QString userId) = 0;
    // Writes both columns; an absent value clears its column.
    virtual QCoro::Task<> updateAccountProfile(QString userId, std::optional<QString> displayName,
                                               std::optional<QString> avatarUrl) = 0;
    virtual QCoro::Task<qint64> getAccountCount() = 0;
    // Sign-out: the credential, then the row.
    virtual QCoro::Task<> removeAccount(QString userId) = 0;
    // Everything the local store holds for the account: its emoji packs and
    // their files, index rows, TDLib directory, cached messages and room
    // metadata, spaces, row and credential. Saved messages stay.
    virtual QCoro::Task<> purgeAccountData(QString userId) = 0;
};

} // namespace ostrel
