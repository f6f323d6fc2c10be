#pragma once

#include "core/providers/async_value.h"
#include "features/accounts/domain/account_repository.h"

#include <QAbstractListModel>

#include <memory>

namespace ostrel {

// A list of accounts as rows for views.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { UserIdRole = Qt::UserRole + 1, NameRole, DisplayNameRole, AvatarUrlRole, ProtocolRole, IsActiveRole };

    using QAbstractListModel::QAbstractListModel;

    void setAccounts(std::vector<AccountModel> accounts);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<AccountModel> m_accounts;
};

// The active account as it changes: loading until the first result, then
// the account or none, or the failure of the watch.
class ActiveAccountState : public AsyncState
{
    Q_OBJECT
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(QString userId READ userId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString protocol READ protocol NOTIFY changed)

public:
    // Follows the watch; a fixed account (the demo account) when given none.
    explicit ActiveAccountState(std::unique_ptr<AccountsWatch> watch, QObject *parent = nullptr);
    explicit ActiveAccountState(AccountModel fixed, QObject *parent = nullptr);

    const std::optional<AccountModel> &account() const { return m_account; }
    bool hasAccount() const { return m_account.has_value(); }
    QString userId() const { return m_account ? m_account->userId : QString(); }
    QString name() const { return m_account ? m_account->nameOrUserId() : QString(); }
    QString avatarUrl() const { return m_account ? m_account->avatarUrl.value_or(QString()) : QString(); }
    QString protocol() const { return m_account ? m_account->protocol : QString(); }

private:
    std::unique_ptr<AccountsWatch> m_watch;
    std::optional<AccountModel> m_account;
};

// Every stored account as it changes, in table order, and the first three
// accounts other than the active one (the profile menu offers those).
class AccountListState : public AsyncState
{
    Q_OBJECT
    Q_PROPERTY(ostrel::AccountListModel *accounts READ accountsModel CONSTANT)
    Q_PROPERTY(ostrel::AccountListModel *otherAccounts READ otherAccountsModel CONSTANT)

public:
    static constexpr size_t maximumOtherAccounts = 3;

    explicit AccountListState(std::unique_ptr<AccountsWatch> watch, QObject *parent = nullptr);

    const std::vector<AccountModel> &accounts() const { return m_accounts; }
    AccountListModel *accountsModel() { return &m_model; }
    AccountListModel *otherAccountsModel() { return &m_others; }

private:
    void update(std::vector<AccountModel> accounts);

    std::unique_ptr<AccountsWatch> m_watch;
    std::vector<AccountModel> m_accounts;
    AccountListModel m_model;
    AccountListModel m_others;
};

} // namespace ostrel
