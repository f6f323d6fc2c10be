/*
 * Turns a request's authentication challenge into a step for the view and carries the user's
 * answer back. prompt() hands a request two callbacks tied to an exchange number; the first leads
 * to ask(), which shows a stage and waits for `answered`. submitPassword(), confirmSso() and
 * cancel() all end in answer(), which stores the answer and wakes that wait.
 */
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

namespace {

// Empty on a first ask. Only M_FORBIDDEN in the password step gets its own wording; other refusals
// show the server's message.
QString refusalText(const AuthChallenge &challenge, const QString &stage)
{
    if (!challenge.refusal)
        return QString();
    if (stage == QLatin1String("password") && challenge.refusal->errcode() == QLatin1String("M_FORBIDDEN"))
        return QStringLiteral("Wrong password");
    return challenge.refusal->message();
}

} // namespace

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
    // Counts from 1, so the initial 0 of m_asking matches no exchange.
    const int exchange = ++m_exchanges;
    const auto ask = [self, exchange](AuthChallenge challenge) -> QCoro::Task<std::optional<QJsonObject>> {
        if (!self)
            throw MatrixError::cancelled();
        return self->ask(std::move(challenge), exchange);
    };
    // The end of an earlier request leaves a later one's step alone.
    const auto ended = [self, exchange] {
        if (self && self->m_asking == exchange)
            self->end();
    };
    return {ask, ended};
}

QCoro::Task<std::optional<QJsonObject>> InteractiveAuthPrompter::ask(AuthChallenge challenge, int exchange)
{
    const QPointer<InteractiveAuthPrompter> self(this);
    QString stage;
    if (challenge.offers(matrix::trust::passwordStage)) {
        // Also requires a session for single sign-on, because both the fallback page and the
        // answer of confirmSso() name it.
        stage = QStringLiteral("password");
    } else if (challenge.offers(matrix::trust::ssoStage) && !challenge.session.isEmpty()) {
        if (!m_openBrowser(ssoFallbackUrl(challenge.session)))
            throw MatrixError::protocol(QStringLiteral("Could not open browser for SSO authentication"));
        stage = QStringLiteral("sso");
    } else {
        throw MatrixError::protocol(QStringLiteral("Server requires an unsupported authentication method"));
    }
    m_asking = exchange;
    // Listeners run inside this call, before the wait begins. They must not answer directly, as
    // the reset below would drop the answer; EncryptionSetupFlow queues its cancel for this
    // reason.
    setStage(stage, refusalText(challenge, stage), false);
    m_session = challenge.session;
    m_answer.reset();
    co_await signalEmitted(this, &InteractiveAuthPrompter::answered);
    if (!self)
        throw MatrixError::cancelled();
    // Moves the answer out, so no password stays in m_answer. An empty result means that the user
    // gave none.
    co_return std::exchange(m_answer, std::nullopt);
}

void InteractiveAuthPrompter::submitPassword(const QString &password)
{
    // Ignored while an answer is being sent, so a double submit sends one.
    if (m_stage != QLatin1String("password") || m_sending)
        return;
    if (password.isEmpty())
        answer(std::nullopt);
    else
        answer(matrix::trust::passwordAuth(m_userId, password, m_session));
}

void InteractiveAuthPrompter::confirmSso()
{
    if (m_stage == QLatin1String("sso") && !m_sending)
        answer(matrix::trust::sessionAuth(m_session));
}

void InteractiveAuthPrompter::cancel()
{
    if (isAsking())
        answer(std::nullopt);
}

void InteractiveAuthPrompter::answer(std::optional<QJsonObject> auth)
{
    // Stored before `answered` is emitted, because the waiting ask() reads it from there. With an
    // answer the stage stays as sending; without one it closes.
    m_answer = std::move(auth);
    if (m_answer)
        setStage(m_stage, QString(), true);
    else
        end();
    Q_EMIT answered();
}

void InteractiveAuthPrompter::end()
{
    setStage(QString(), QString(), false);
}

void InteractiveAuthPrompter::setStage(const QString &stage, const QString &error, bool sending)
{
    // Signals only real changes. A refused password goes from sending without an error to not
    // sending with "Wrong password", so the view hears of it, also the second time.
    if (m_stage == stage && m_error == error && m_sending == sending)
        return;
    m_stage = stage;
    m_error = error;
    m_sending = sending;
    Q_EMIT stageChanged();
}

} // namespace ostrel
