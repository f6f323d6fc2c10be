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
// confirmSso() or cancel(). The password is held only until it is sent.
class InteractiveAuthPrompter : public QObject
{
    Q_OBJECT
    // "" (nothing asked), "password" or "sso".
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)

public:
    using BrowserOpener = std::function<bool(const QUrl &url)>;

    InteractiveAuthPrompter(QString userId, QUrl homeserver, QObject *parent = nullptr);

    const QString &stage() const { return m_stage; }
    // How the fallback page is opened; the system browser unless set.
    void setBrowserOpener(BrowserOpener opener) { m_openBrowser = std::move(opener); }
    // The fallback page of single sign-on for `session`.
    QUrl ssoFallbackUrl(const QString &session) const;

    // The prompt to hand to a request; it fails once this object is gone.
    matrix::trust::AuthPrompt prompt();

    // An empty password cancels.
    Q_INVOKABLE void submitPassword(const QString &password);
    Q_INVOKABLE void confirmSso();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void stageChanged();
    void answered();

private:
    QCoro::Task<std::optional<QJsonObject>> ask(matrix::trust::AuthChallenge challenge);
    void answer(std::optional<QJsonObject> auth);
    void setStage(const QString &stage);

    QString m_userId;
    QUrl m_homeserver;
    BrowserOpener m_openBrowser;
    QString m_stage;
    QString m_session;
    std::optional<QJsonObject> m_answer;
};

} // namespace ostrel
