#include "features/verification/presentation/providers/interactive_auth_prompter.h"

#include "core/utils/signal_wait.h"
#include "matrix/errors/matrix_error.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrlQuery>

#include <utility>

namespace ostrel {

using matrix::MatrixError;
using matrix::trust::AuthChallenge;

InteractiveAuthPrompter::InteractiveAuthPrompter(QString userId, QUrl homeserver, QObject *parent)
    : QObject(parent)
    , m_userId(std::move(userId))
    , m_homeserver(std::move(homeserver))
    , m_openBrowser([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
}

QUrl InteractiveAuthPrompter::ssoFallbackUrl(const QString &session) const
{
    QUrl url = m_homeserver.resolved(QUrl(QStringLiteral("/_matrix/client/v3/auth/m.login.sso/fallback/web")));
    QUrlQuery query;
    matrix::addQueryValue(query, QStringLiteral("session"), session);
    url.setQuery(query);
    return url;
}

matrix::trust::AuthPrompt InteractiveAuthPrompter::prompt()
{
    const QPointer<InteractiveAuthPrompter> self(this);
    return [self](AuthChallenge challenge) -> QCoro::Task<std::optional<QJsonObject>> {
        if (!self)
            throw MatrixError::cancelled();
        return self->ask(std::move(challenge));
    };
}

QCoro::Task<std::optional<QJsonObject>> InteractiveAuthPrompter::ask(AuthChallenge challenge)
{
    const QPointer<InteractiveAuthPrompter> self(this);
    if (challenge.offers(matrix::trust::passwordStage)) {
        setStage(QStringLiteral("password"));
    } else if (challenge.offers(matrix::trust::ssoStage) && !challenge.session.isEmpty()) {
        if (!m_openBrowser(ssoFallbackUrl(challenge.session)))
            throw MatrixError::protocol(QStringLiteral("Could not open browser for SSO authentication"));
        setStage(QStringLiteral("sso"));
    } else {
        throw MatrixError::protocol(QStringLiteral("Server requires an unsupported authentication method"));
    }
    m_session = challenge.session;
    m_answer.reset();
    co_await signalEmitted(this, &InteractiveAuthPrompter::answered);
    if (!self)
        throw MatrixError::cancelled();
    co_return std::exchange(m_answer, std::nullopt);
}

void InteractiveAuthPrompter::submitPassword(const QString &password)
{
    if (m_stage != QLatin1String("password"))
        return;
    if (password.isEmpty())
        answer(std::nullopt);
    else
        answer(matrix::trust::passwordAuth(m_userId, password, m_session));
}

void InteractiveAuthPrompter::confirmSso()
{
    if (m_stage == QLatin1String("sso"))
        answer(matrix::trust::sessionAuth(m_session));
}

void InteractiveAuthPrompter::cancel()
{
    if (!m_stage.isEmpty())
        answer(std::nullopt);
}

void InteractiveAuthPrompter::answer(std::optional<QJsonObject> auth)
{
    m_answer = std::move(auth);
    setStage(QString());
    Q_EMIT answered();
}

void InteractiveAuthPrompter::setStage(const QString &stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

} // namespace ostrel
