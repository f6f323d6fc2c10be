/*
 * Derives the shown view from a few flags and the optional keypair instead of storing it; the
 * actions that move between views check view() first, then change those fields and emit changed().
 * Generating and restoring must both leave a keypair and its phrase behind before completeLogin()
 * accepts a call. Signing in is the one asynchronous step: m_busy blocks a second one meanwhile,
 * and m_attempt tells the resumed coroutine whether the screen was left in between.
 */
#include "features/session/presentation/providers/session_login_notifier.h"

#include "core/providers/async_value.h"
#include "core/router/router_provider.h"
#include "core/utils/display_text.h"
#include "core/utils/logger.h"
#include "core/utils/secret_clipboard.h"
#include "features/session/data/session_error.h"
#include "features/session/presentation/providers/session_sign_in.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace ostrel {

namespace {

constexpr qsizetype dataWords = 24;
constexpr qsizetype shownWordLength = 32;

const Logger &log()
{
    static const Logger logger(QStringLiteral("SessionLoginScreen"));
    return logger;
}

QString invalidPhrase(const QString &reason)
{
    return QStringLiteral("Invalid recovery phrase. Please check and try again.\n") + reason;
}

} // namespace

SessionLoginNotifier::SessionLoginNotifier(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

// The order of the tests matters: an unconfirmed new identity shows its phrase although a keypair
// exists, and restore mode turns into "final" as soon as restore() has set the keypair. For
// example, m_created with m_confirmed gives "final", and all flags false give "choice".
QString SessionLoginNotifier::view() const
{
    if (m_created && !m_confirmed)
        return QStringLiteral("phrase");
    if (m_restoreMode && !m_keypair)
        return QStringLiteral("restore");
    if (m_created || m_restoreMode)
        return QStringLiteral("final");
    return QStringLiteral("choice");
}

void SessionLoginNotifier::begin()
{
    leave();
    m_shown = true;
}

void SessionLoginNotifier::leave()
{
    m_shown = false;
    // Raised so that a signIn() resuming later sees a different number and leaves the state of the
    // next visit alone. The sign-in itself is not cancelled and may still store the account.
    ++m_attempt;
    reset();
}

void SessionLoginNotifier::reset()
{
    m_keypair.reset();
    m_mnemonic.clear();
    m_error.clear();
    m_created = m_restoreMode = m_confirmed = m_busy = false;
    Q_EMIT changed();
}

void SessionLoginNotifier::setError(const QString &error)
{
    m_error = error;
    Q_EMIT changed();
}

void SessionLoginNotifier::createNew()
{
    if (m_busy || view() != QLatin1String("choice"))
        return;
    m_error.clear();
    try {
        session::SessionKeypair generated = session::SessionKeypair::generate();
        m_mnemonic = generated.mnemonic();
        m_keypair = std::move(generated);
        // Set last: if generating the keypair or its phrase throws, the view stays at "choice"
        // with the error.
        m_created = true;
    } catch (...) {
        m_error = QStringLiteral("Failed to generate keypair: ") + describeException(std::current_exception());
    }
    Q_EMIT changed();
}

void SessionLoginNotifier::chooseRestore()
{
    if (m_busy || view() != QLatin1String("choice"))
        return;
    m_restoreMode = true;
    m_error.clear();
    Q_EMIT changed();
}

std::optional<QString> SessionLoginNotifier::phraseProblem(const QString &typed)
{
    if (typed.trimmed().isEmpty())
        return QStringLiteral("Please enter your recovery phrase");
    const QStringList words = session::SessionKeypair::phraseWords(typed);
    // Just the first 24 words are looked up; a 25th is left to fromMnemonic(). Spelling comes
    // before the count, so 30 words with a wrong third one are answered with "Word 3".
    for (qsizetype i = 0; i < std::min(words.size(), dataWords); ++i) {
        if (!session::SessionKeypair::isPhraseWord(words[i]))
            return invalidPhrase(QStringLiteral("Word %1, \u201C%2\u201D, is not a recovery phrase word.")
                                     .arg(i + 1)
                                     .arg(displayText(words[i], shownWordLength)));
    }
    // 24 words, without the checksum word, pass as well as 25; 23 valid ones get "this one has
    // 23".
    if (words.size() != dataWords && words.size() != dataWords + 1)
        return invalidPhrase(QStringLiteral("A recovery phrase has 25 words; this one has %1.").arg(words.size()));
    return std::nullopt;
}

void SessionLoginNotifier::restore(const QString &typed)
{
    if (m_busy || view() != QLatin1String("restore"))
        return;
    if (const std::optional<QString> problem = phraseProblem(typed))
        return setError(*problem);
    try {
        session::SessionKeypair restored = session::SessionKeypair::fromMnemonic(typed);
        // The keypair's own phrase is kept, not the typed text, and it is read before `restored`
        // is moved from.
        m_mnemonic = restored.mnemonic();
        m_keypair = std::move(restored);
        m_confirmed = true;
        m_error.clear();
        Q_EMIT changed();
    } catch (const session::SessionError &error) {
        // The words and their number are checked above: what is left is a
        // checksum word that does not match the others.
        setError(error.message());
    } catch (...) {
        setError(QStringLiteral("Invalid recovery phrase. Please check and try again."));
    }
}

void SessionLoginNotifier::confirmSaved()
{
    if (view() != QLatin1String("phrase"))
        return;
    m_confirmed = true;
    Q_EMIT changed();
}

void SessionLoginNotifier::back()
{
    if (m_busy)
        return;
    if (view() == QLatin1String("restore")) {
        m_restoreMode = false;
        m_error.clear();
        Q_EMIT changed();
        return;
    }
    // From the phrase view the generated identity is dropped; from the final
    // view everything goes back to the choice.
    reset();
}

void SessionLoginNotifier::completeLogin(const QString &displayName)
{
    if (m_busy || !m_keypair || m_mnemonic.isEmpty() || view() != QLatin1String("final"))
        return;
    const QString trimmed = displayName.trimmed();
    // A blank name becomes nullopt and " Ann " becomes "Ann". The task is dropped while QCoro runs
    // it on, so signIn() has to catch its own failures.
    signIn(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

QCoro::Task<> SessionLoginNotifier::signIn(std::optional<QString> displayName)
{
    // The notifier may be destroyed during the wait; the QPointer then turns null, and no member
    // may be touched after that.
    const QPointer<SessionLoginNotifier> self(this);
    const int attempt = m_attempt;
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    try {
        // The keypair is copied, so it is still here for a retry, and a leave() meanwhile cannot
        // take it from the running sign-in.
        co_await signInSessionIdentity(m_container, *m_keypair, std::move(displayName));
        if (!self || attempt != m_attempt)
            co_return;
        m_busy = false;
        Q_EMIT changed();
        if (m_shown)
            m_container.read(routerProvider)->go(QStringLiteral("/rooms"));
    } catch (...) {
        const QString reason = describeException(std::current_exception());
        // Logged before the check below, so a failure leaves a trace even when the screen is gone;
        // log() needs no member.
        log().warning(QStringLiteral("Session login failed: ") + reason);
        if (!self || attempt != m_attempt)
            co_return;
        m_busy = false;
        setError(QStringLiteral("Failed to create account: ") + reason);
    }
}

void SessionLoginNotifier::copyPhrase()
{
    if (m_mnemonic.isEmpty())
        return;
    copySecretToClipboard(m_mnemonic);
    Q_EMIT message(QStringLiteral("Recovery phrase copied"));
}

void SessionLoginNotifier::copySessionId()
{
    if (!m_keypair)
        return;
    // The ID is the public address others write to: it stays on the clipboard.
    QGuiApplication::clipboard()->setText(m_keypair->sessionId());
    Q_EMIT message(QStringLiteral("Session ID copied"));
}

} // namespace ostrel
