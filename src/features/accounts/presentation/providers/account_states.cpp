/*
 * Turns what the account watches deliver into state and rows that views bind to. Each result
 * replaces the stored value whole: the single-account state keeps the first entry of its list, the
 * list state fills one model with every account and a second, short one without active accounts.
 * Names and shown ids are worked out through the shared protocols when read, marks once per
 * result. A failing watch is passed to setError and leaves the accounts stored here as they were.
 */
#include "features/accounts/presentation/providers/account_states.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ostrel {

void AccountListModel::setAccounts(std::vector<AccountModel> accounts)
{
    // An equal list ends here, because a reset makes attached views rebuild their rows and lose
    // selection.
    if (accounts == m_accounts)
        return;
    beginResetModel();
    m_accounts = std::move(accounts);
    endResetModel();
}

int AccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_accounts.size());
}

QVariant AccountListModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows out of range, indexes of another model and child indexes; without it the cast
    // below would turn row -1 into a huge subscript.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AccountModel &account = m_accounts[size_t(index.row())];
    switch (role) {
    case UserIdRole: return account.userId;
    case NameRole: return shownNameOf(m_protocols.get(), account);
    case DetailRole: return detailOf(m_protocols.get(), account);
    case DisplayNameRole: return account.displayName.value_or(QString());
    case AvatarUrlRole: return account.avatarUrl.value_or(QString());
    case ProtocolRole: return account.protocol;
    case IsActiveRole: return account.isActive;
    case ShownUserIdRole: return shownUserIdOf(m_protocols.get(), account);
    default: return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {NameRole, "name"},         {DisplayNameRole, "displayName"},
            {AvatarUrlRole, "avatarUrl"}, {ProtocolRole, "protocol"}, {IsActiveRole, "isActive"},
            {ShownUserIdRole, "shownUserId"}, {DetailRole, "detail"}};
}

ActiveAccountState::ActiveAccountState(std::unique_ptr<AccountsWatch> watch, std::shared_ptr<const AccountProtocols> protocols,
                                       QObject *parent)
    : AsyncState(parent), m_watch(std::move(watch)), m_protocols(std::move(protocols))
{
    connect(m_watch.get(), &AccountsWatch::valueChanged, this, [this] {
        // An empty list means that no account is active, which still counts as data.
        const auto &accounts = *m_watch->value();
        m_account = accounts.empty() ? std::nullopt : std::optional<AccountModel>(accounts.front());
        markData();
    });
    connect(m_watch.get(), &AccountsWatch::error, this, &AsyncState::setError);
}

ActiveAccountState::ActiveAccountState(AccountModel fixed, QObject *parent) : AsyncState(parent), m_account(std::move(fixed))
{
    // No watch will deliver a result here, so the state has to leave loading by itself.
    // m_protocols stays null, and the name helpers receive that null.
    markData();
}

void ActiveAccountState::copyShownUserId() const
{
    QGuiApplication::clipboard()->setText(shownUserId());
}

AccountListState::AccountListState(std::unique_ptr<AccountsWatch> watch, std::shared_ptr<const AccountProtocols> protocols,
                                   QObject *parent)
    : AsyncState(parent), m_watch(std::move(watch)), m_protocols(protocols)
{
    m_model.setProtocols(protocols);
    m_others.setProtocols(std::move(protocols));
    connect(m_watch.get(), &AccountsWatch::valueChanged, this, [this] { update(*m_watch->value()); });
    connect(m_watch.get(), &AccountsWatch::error, this, &AsyncState::setError);
}

void AccountListState::update(std::vector<AccountModel> accounts)
{
    // Picked before the list is moved away below. With A active and B, C, D, E inactive this gives
    // B, C, D.
    std::vector<AccountModel> others;
    for (const AccountModel &account : accounts) {
        if (!account.isActive && others.size() < maximumOtherAccounts)
            others.push_back(account);
    }
    m_accounts = std::move(accounts);
    // Rebuilt from nothing so that removed accounts leave no mark, and before the models reset, so
    // that a view reacting to a reset already reads the new marks.
    m_marks.clear();
    for (const AccountModel &account : m_accounts)
        m_marks.insert(account.userId, accountMarkOf(m_protocols.get(), account));
    m_model.setAccounts(m_accounts);
    m_others.setAccounts(std::move(others));
    markData();
}

} // namespace ostrel
