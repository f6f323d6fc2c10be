#pragma once

#include "core/providers/provider_container.h"
#include "features/accounts/domain/account_model.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace ostrel {

// The account actions of the account switcher and the profile menu that go
// on after a wait: switching, removal with all local data, the two
// sign-outs, deactivation and the profile changes. Each takes the view it
// runs for (`view`, the switcher screen or the profile button); after every
// wait it goes on only while that view exists, and its navigation and
// messages are that view's. Afterwards the first remaining account (table
// order) is active and the program shows "/rooms", or "/login" when no
// account is left.
class AccountFlows : public QObject
{
    Q_OBJECT
    // The user id of the current Matrix client when it is logged in, else
    // empty: the account that deactivation and the profile changes act on.
    Q_PROPERTY(QString matrixUserId READ matrixUserId NOTIFY matrixUserIdChanged)

public:
    explicit AccountFlows(ProviderContainer &container, QObject *parent = nullptr);

    QString matrixUserId() const;

    Q_INVOKABLE void switchAccount(QObject *view, const QString &userId);
    // The switcher's removal: ends the client by the account's own protocol
    // (deleting a Matrix client's store file) and purges its data.
    Q_INVOKABLE void removeAccount(QObject *view, const QString &userId);
    // Demo mode ends with either sign-out, leaving stored accounts alone.
    Q_INVOKABLE void signOut(QObject *view, const QString &userId);
    // Also deletes the account's local data and the media disk cache.
    Q_INVOKABLE void signOutAndPurge(QObject *view, const QString &userId);
    // Asks the homeserver to deactivate the current Matrix account with
    // erasure, answering its password challenge, then signs out with purge.
    Q_INVOKABLE void deactivateAccount(QObject *view, const QString &password);
    // Fetches the current display name, then asks `view` for the new one
    // (displayNameEditRequested).
    Q_INVOKABLE void editDisplayName(QObject *view);
    // Changes nothing when the trimmed name is empty or equals `current`.
    Q_INVOKABLE void setDisplayName(QObject *view, const QString &name, const QString &current);
    // Uploads the picture as the avatar (see profilePictureFrom).
    Q_INVOKABLE void setProfilePicture(QObject *view, const QUrl &file);

Q_SIGNALS:
    void snackBarRequested(QObject *view, const QString &message);
    void displayNameEditRequested(QObject *view, const QString &current);
    void matrixUserIdChanged();

private:
    enum class Purge { Keep, All };

    QCoro::Task<> switchTo(QPointer<QObject> view, QString userId);
    QCoro::Task<> remove(QPointer<QObject> view, QString userId);
    QCoro::Task<> signOutFlow(QPointer<QObject> view, QString userId, Purge purge);
    QCoro::Task<> endSession(QPointer<QObject> view, QString userId, Purge purge);
    QCoro::Task<> deactivate(QPointer<QObject> view, QString password);
    QCoro::Task<> fetchDisplayName(QPointer<QObject> view);
    QCoro::Task<> changeDisplayName(QPointer<QObject> view, QString name, QString current);
    QCoro::Task<> changeProfilePicture(QPointer<QObject> view, QUrl file);
    QCoro::Task<> endClient(QString protocol, QString userId, Purge purge);
    // The first account left becomes the active one; with none, the
    // sign-in page follows, with `homeserver` filled in when given.
    QCoro::Task<> continueWithFirstAccount(QPointer<QObject> view, QString homeserver = {});
    QCoro::Task<> activate(AccountModel account);
    void invalidateAccountState();
    void go(const QString &location, const QVariant &extra = {});

    ProviderContainer &m_container;
};

inline const Provider<AccountFlows> accountFlowsProvider{"accountFlowsProvider", [](Ref &ref) {
    return makeValue<AccountFlows>(ref.container());
}};

} // namespace ostrel
