#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/completion_signal.h"
#include "features/telegram/data/tdlib/td_lib_client.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>

namespace ostrel {

// The state of the Telegram login screen: which step it shows ("phone",
// "code", "password", or "progress" for any other authorisation state),
// whether a request is under way, and the error shown above the step.
//
// A login runs a temporary TDLib client of its own on "tdlib_login_temp",
// with a fresh database key. Once TDLib reports the account authorised, that
// directory becomes the account's own (its key moves to the secret store),
// the account is stored as the active one, the Telegram client manager
// starts its client, and the room list opens. Signing in again to an account
// whose client runs keeps that client and its directory: the new session is
// logged out and its directory discarded.
//
// The screen calls begin() when it is shown and leave() when it goes; work
// still under way for a screen that has gone changes nothing.
class TelegramLoginNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit TelegramLoginNotifier(ProviderContainer &container, QObject *parent = nullptr);
    ~TelegramLoginNotifier() override;

    QString step() const { return m_step; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

    Q_INVOKABLE void begin();
    // Ends the temporary client without waiting for it.
    Q_INVOKABLE void leave();
    // Each does nothing for an empty text (the phone number and code are
    // trimmed, the password is taken as typed) or while busy.
    Q_INVOKABLE void submitPhoneNumber(const QString &typed);
    Q_INVOKABLE void submitCode(const QString &typed);
    Q_INVOKABLE void submitPassword(const QString &typed);

    // The text the screen shows for a failure.
    static QString formatError(std::exception_ptr failure);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> sendPhoneNumber(QString phone);
    QCoro::Task<> prepareDirectory(int attempt);
    QCoro::Task<> check(QJsonObject request);
    QCoro::Task<> finishLogin(int attempt);
    QCoro::Task<bool> adoptDirectory(QString accountUserId);
    void follow(int attempt, TdAuthState state);
    void dropClient();
    bool isCurrent(int attempt) const { return m_shown && attempt == m_attempt; }
    void show(const QString &step, bool busy, const QString &error);

    ProviderContainer &m_container;
    std::shared_ptr<TdLibClient> m_client;
    std::shared_ptr<CompletionSignal> m_phoneAsked;
    std::shared_ptr<CompletionSignal> m_previousGone;
    std::exception_ptr m_setupFailure;
    QByteArray m_databaseKey;
    QString m_step = QStringLiteral("phone");
    bool m_busy = false;
    QString m_error;
    bool m_shown = false;
    int m_attempt = 0;
};

inline const Provider<TelegramLoginNotifier> telegramLoginProvider{"telegramLoginProvider", [](Ref &ref) {
    return makeValue<TelegramLoginNotifier>(ref.container());
}};

} // namespace ostrel
