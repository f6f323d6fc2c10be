#pragma once

#include "core/providers/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// What the sign-in screens start and what goes on after a wait: connecting
// to a homeserver, the password login and the single-sign-on road. Each
// action takes the screen it runs for (`view`); after every wait it goes on
// only while that screen still exists, and its navigation and messages are
// that screen's. Navigation replaces the location; the picker's keeps
// "?addAccount=true" when the current location has it.
class SignInFlows : public QObject
{
    Q_OBJECT
    // After a check of a typed address without a scheme found no server over
    // https: the same address over plain http, for the picker to offer.
    // Empty otherwise.
    Q_PROPERTY(QString plainHttpAddress READ plainHttpAddress NOTIFY plainHttpAddressChanged)

public:
    explicit SignInFlows(ProviderContainer &container, QObject *parent = nullptr);

    // The picker's "Connect", after its field passed validation: the Session
    // or Telegram sign-in for those networks' addresses (Telegram's only
    // when TDLib could be loaded), else the homeserver check and, when it
    // succeeds, the login screen for that homeserver, its user name field
    // starting with `username`.
    Q_INVOKABLE void connectHomeserver(QObject *view, const QString &typed, const QString &username = {});
    // The picker's "Cancel" while a homeserver check runs.
    Q_INVOKABLE void cancelHomeserverCheck();
    // The login form's "Sign In"; goes to "/rooms" once signed in.
    Q_INVOKABLE void signInWithPassword(QObject *view, const QString &homeserver, const QString &username, const QString &password);
    // Single sign-on through the system browser and the loopback callback
    // server; `providerId` is null for the homeserver's generic redirect.
    Q_INVOKABLE void signInWithSso(QObject *view, const QString &homeserver, const QVariant &providerId);

    QString plainHttpAddress() const { return m_plainHttpAddress; }

Q_SIGNALS:
    // A message for `view`'s snack bar.
    void snackBarRequested(QObject *view, const QString &message);
    void plainHttpAddressChanged();
    // Telegram was asked for but TDLib could not be loaded, for `reason`.
    void telegramUnavailable(QObject *view, const QString &reason);

private:
    QCoro::Task<> checkHomeserver(QPointer<QObject> view, QString typed, QString username);
    QCoro::Task<> passwordLogin(QPointer<QObject> view, QString homeserver, QString username, QString password);
    QCoro::Task<> ssoLogin(QPointer<QObject> view, QString homeserver, std::optional<QString> providerId);
    struct SsoOutcome;
    QCoro::Task<SsoOutcome> ssoRoad(QPointer<QObject> view, QString homeserver, std::optional<QString> providerId);
    // The picker's navigation, which keeps add-account mode.
    void goOn(const QString &location, const QVariant &extra = {});
    void go(const QString &location);
    bool signedIn() const;
    void setPlainHttpAddress(const QString &address);

    ProviderContainer &m_container;
    QString m_plainHttpAddress;
};

inline const Provider<SignInFlows> signInFlowsProvider{"signInFlowsProvider", [](Ref &ref) {
    return makeValue<SignInFlows>(ref.container());
}};

} // namespace ostrel
