#pragma once

#include "core/providers/async_value.h"
#include "features/accounts/domain/account_protocol.h"
#include "features/accounts/domain/account_repository.h"

#include <QAbstractListModel>

#include <memory>

namespace ostrel {

// A list of accounts as rows for views; each account's id as its protocol
// shows it ("shownUserId"), and its name by that id when it has no display
// name.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { UserIdRole = Qt::UserRole + 1, NameRole, DisplayNameRole, AvatarUrlRole, ProtocolRole, IsActiveRole, ShownUserIdRole, DetailRole };

    using QAbstractListModel::QAbstractListModel;

    void setProtocols(std::shared_ptr<const AccountProtocols> protocols) { m_protocols = std::move(protocols); }
    void setAccounts(std::vector<AccountModel> accounts);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::shared_ptr<const AccountProtocols> m_protocols;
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
    // The own id as the account's network writes it, whole.
    Q_PROPERTY(QString shownUserId READ shownUserId NOTIFY changed)

public:
    // Follows the watch; a fixed account (the demo account) when given none.
    explicit ActiveAccountState(std::unique_ptr<AccountsWatch> watch, std::shared_ptr<const AccountProtocols> protocols,
                                QObject *parent = nullptr);
    explicit ActiveAccountState(AccountModel fixed, QObject *parent = nullptr);

    const std::optional<AccountModel> &account() const { return m_account; }
    bool hasAccount() const { return m_account.has_value(); }
    QString userId() const { return m_account ? m_account->userId : QString(); }
    QString name() const { return m_account ? shownNameOf(m_protocols.get(), *m_account) : QString(); }
    QString shownUserId() const { return m_account ? shownUserIdOf(m_protocols.get(), *m_account) : QString(); }
    QString avatarUrl() const { return m_account ? m_account->avatarUrl.value_or(QString()) : QString(); }
    QString protocol() const { return m_account ? m_account->protocol : QString(); }

    // Puts shownUserId on the clipboard.
    Q_INVOKABLE void copyShownUserId() const;

private:
    std::unique_ptr<AccountsWatch> m_watch;
    std::shared_ptr<const AccountProtocols> m_protocols;
    std::optional<AccountModel> m_account;
};

// Every stored account as it changes, in table order, and the first three
// accounts other than the active one (the profile menu offers those).
class AccountListState : public AsyncState
{
    Q_OBJECT
    Q_PROPERTY(ostrel::AccountListModel *accounts READ accountsModel CONSTANT)
    Q_PROPERTY(ostrel::AccountListModel *otherAccounts READ otherAccountsModel CONSTANT)
    // Each account's mark on the room rows (accountMarkOf), by user id.
    Q_PROPERTY(QVariantMap marks READ marks NOTIFY changed)

public:
    static constexpr size_t maximumOtherAccounts = 3;

    explicit AccountListState(std::unique_ptr<AccountsWatch> watch, std::shared_ptr<const AccountProtocols> protocols,
                              QObject *parent = nullptr);

    const std::vector<AccountModel> &accounts() const { return m_accounts; }
    AccountListModel *accountsModel() { return &m_model; }
    AccountListModel *otherAccountsModel() { return &m_others; }
    QVariantMap marks() const { return m_marks; }

private:
    void update(std::vector<AccountModel> accounts);

    std::unique_ptr<AccountsWatch> m_watch;
    std::shared_ptr<const AccountProtocols> m_protocols;
    std::vector<AccountModel> m_accounts;
    QVariantMap m_marks;
    AccountListModel m_model;
    AccountListModel m_others;
};

} // namespace ostrel
