#pragma once

#include "matrix/trust/interactive_auth.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ostrel {

// Answers the homeserver's user-interactive authentication for the window:
// with the account password when a flow offers it (even when single sign-on
// is offered too), else by single sign-on on the homeserver's fallback page,
// opened in the system browser, once the user says they completed it. The
// view shows the step named by `stage` and answers with submitPassword(),
// confirmSso() or cancel(); the step stays while the answer is `sending`,
// and is asked again with `error` ("Wrong password") when the server
// refuses the answer, until the request ends. The password is held only
// until it is sent.
class InteractiveAuthPrompter : public QObject
{
    Q_OBJECT
    // "" (nothing asked), "password" or "sso".
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    // Why the server refused the last answer; empty on a first ask.
    Q_PROPERTY(QString error READ error NOTIFY stageChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY stageChanged)

public:
    using BrowserOpener = std::function<bool(const QUrl &url)>;

    InteractiveAuthPrompter(QString userId, QUrl homeserver, QObject *parent = nullptr);

    const QString &stage() const { return m_stage; }
    const QString &error() const { return m_error; }
    bool isSending() const { return m_sending; }
    // Whether a step waits for the user (not for the server).
    bool isAsking() const { return !m_stage.isEmpty() && !m_sending; }
    // How the fallback page is opened; the system browser unless set.
    void setBrowserOpener(BrowserOpener opener) { m_openBrowser = std::move(opener); }
    // The fallback page of single sign-on for `session`.
    QUrl ssoFallbackUrl(const QString &session) const;

    // The prompt to hand to a request; it fails once this object is gone.
    matrix::trust::AuthPrompt prompt();

    // An empty password cancels.
    Q_INVOKABLE void submitPassword(const QString &password);
    Q_INVOKABLE void confirmSso();
    // Gives no answer; nothing once the answer is being sent.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void stageChanged();
    void answered();

private:
    QCoro::Task<std::optional<QJsonObject>> ask(matrix::trust::AuthChallenge challenge, int exchange);
    void answer(std::optional<QJsonObject> auth);
    void end();
    void setStage(const QString &stage, const QString &error, bool sending);

    QString m_userId;
    QUrl m_homeserver;
    BrowserOpener m_openBrowser;
    QString m_stage;
    QString m_error;
    bool m_sending = false;
    QString m_session;
    std::optional<QJsonObject> m_answer;
    int m_exchanges = 0; // prompts handed out
    int m_asking = 0;    // the exchange that asked last
};

} // namespace ostrel
