/*
 * Drives the set-up dialog as a state machine. start() asks the server what exists and leads
 * either straight to setUp() or to Existing, from where unlock() and reset() go on. Three members
 * tie the coroutines to the dialog: m_run tells whether a result still belongs to the current
 * start, m_settingUp that a set-up is running, and m_dismissed that its dialog was closed.
 * Together they let results of an abandoned check or unlock be dropped, while the recovery key of
 * a finished set-up is kept.
 */
#include "features/verification/presentation/providers/encryption_setup_flow.h"

#include "core/providers/async_value.h"
#include "core/utils/secret_clipboard.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/trust/encryption_setup.h"

#include <QPointer>

#include <utility>

namespace ostrel {

using matrix::trust::encryption_setup::EncryptionStatus;
using matrix::trust::encryption_setup::SetupStep;

namespace {

const QString failedText = QStringLiteral("Encryption setup failed. Please try again.");

// Storing the keys shows as the same progress as uploading them, so SecretStorage maps to
// CrossSigning. There is no default case, which lets compilers warn about a step that is not
// handled.
EncryptionSetupFlow::Progress progressOf(SetupStep step)
{
    switch (step) {
    case SetupStep::SecurityKey: return EncryptionSetupFlow::Progress::SecurityKey;
    case SetupStep::CrossSigning:
    case SetupStep::SecretStorage: return EncryptionSetupFlow::Progress::CrossSigning;
    case SetupStep::KeyBackup: return EncryptionSetupFlow::Progress::KeyBackup;
    }
    return EncryptionSetupFlow::Progress::Starting;
}

} // namespace

EncryptionSetupFlow::EncryptionSetupFlow(std::shared_ptr<matrix::MatrixClient> client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_auth(m_client ? m_client->userId() : QString(), m_client ? m_client->homeserver() : QUrl())
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        // Only the display fails here. The set-up itself is not cancelled and m_settingUp stays
        // true, so a later step report or question brings Working back.
        if (m_step != Step::Working)
            return;
        m_log.warning(QStringLiteral("Encryption setup made no progress"));
        setStep(Step::Failed, QStringLiteral("Encryption setup timed out. Please try again."));
    });
    // The user may take their time to authenticate: that is no stall.
    connect(&m_auth, &InteractiveAuthPrompter::stageChanged, this, &EncryptionSetupFlow::followAuth);
}

void EncryptionSetupFlow::followAuth()
{
    // Not asking means that the answer is on its way or the exchange has ended. For a set-up on
    // screen both count as progress and restart the stall timer.
    if (!m_auth.isAsking()) {
        if (m_settingUp && !m_dismissed)
            advance(Progress::Authenticating);
        return;
    }
    // Time spent waiting for the user does not count; advance() later starts a full interval
    // again.
    m_stall.stop();
    if (m_dismissed) {
        // Nobody is there to answer; the set-up then ends before it writes
        // anything. Answered once the request waits for its answer.
        QMetaObject::invokeMethod(&m_auth, &InteractiveAuthPrompter::cancel, Qt::QueuedConnection);
    } else if (m_step == Step::Failed) {
        setStep(Step::Working); // a stalled set-up goes on
    }
}

// The progress is recorded even when dismissed, so a start() that shows the set-up again has the
// current one. Each report restarts the timer, so the limit applies between reports: with 60
// seconds, reports at 0, 50 and 100 seconds cause no timeout.
void EncryptionSetupFlow::advance(Progress progress)
{
    m_progress = progress;
    if (m_dismissed)
        return;
    m_stall.start();
    setStep(Step::Working);
}

void EncryptionSetupFlow::start()
{
    // A running set-up is only shown again. m_run stays as it is, so its result still counts.
    if (m_settingUp) {
        m_dismissed = false;
        m_stall.start();
        setStep(Step::Working);
        return;
    }
    forget();
    m_progress = Progress::Starting;
    if (!m_client || !matrix::e2ee::ClientCrypto::of(*m_client)) {
        setStep(Step::Failed, QStringLiteral("Encryption is not enabled on this client."));
        return;
    }
    setStep(Step::Checking);
    check();
}

QCoro::Task<void> EncryptionSetupFlow::check()
{
    const QPointer<EncryptionSetupFlow> self(this);
    // Remembers which start this check belongs to. If start() made m_run 1 and close() then made
    // it 2, the late answer finds 1 != 2 and is dropped.
    const int run = m_run;
    std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = matrix::e2ee::ClientCrypto::of(*m_client);
    std::optional<EncryptionStatus> status;
    QString failure;
    try {
        status = co_await matrix::trust::encryption_setup::fetchStatus(crypto);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self || run != m_run)
        co_return;
    if (!status) {
        m_log.warning(QStringLiteral("Cannot read the account's encryption: ") + failure);
        setStep(Step::Failed, QStringLiteral("Could not reach the server: ") + failure);
    } else if (status->any()) {
        setStep(Step::Existing);
    } else {
        // Nothing exists, so nothing can be replaced and the user is not asked first.
        setUp(false);
    }
}

void EncryptionSetupFlow::unlock(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (m_step != Step::Existing || m_busy || trimmed.isEmpty())
        return;
    open(trimmed);
}

QCoro::Task<void> EncryptionSetupFlow::open(QString text)
{
    const QPointer<EncryptionSetupFlow> self(this);
    const int run = m_run;
    m_busy = true;
    // The step stays the same, but the call clears the last error and signals the new m_busy.
    setStep(Step::Existing);
    std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = matrix::e2ee::ClientCrypto::of(*m_client);
    std::optional<int> restored;
    QString failure;
    try {
        restored = co_await matrix::trust::encryption_setup::recover(crypto, std::move(text));
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    // An outdated run leaves m_busy alone: forget() has already cleared it, and by now it may
    // belong to a newer unlock.
    if (!self || run != m_run)
        co_return;
    m_busy = false;
    if (!restored) {
        m_log.warning(QStringLiteral("Failed to unlock secret storage: ") + failure);
        // Staying in Existing lets the user try another key at once.
        setStep(Step::Existing, QStringLiteral("Invalid recovery key or passphrase. Please try again."));
        co_return;
    }
    m_summary = QStringLiteral("Your existing keys are unlocked: this session is verified, and %n message keys were "
                               "restored from the backup.")
                    .replace(QStringLiteral("%n"), QString::number(*restored));
    setStep(Step::Done);
}

void EncryptionSetupFlow::reset()
{
    // Not while an unlock runs, as that is using the very keys a reset replaces.
    if (m_step == Step::Existing && !m_busy)
        setUp(true);
}

QCoro::Task<void> EncryptionSetupFlow::setUp(bool replaceExisting)
{
    const QPointer<EncryptionSetupFlow> self(this);
    const int run = m_run;
    // From here until the set-up returns, start() and close() do not touch m_run, so the result
    // outlives the dialog.
    m_settingUp = true;
    m_dismissed = false;
    setStep(Step::Working);
    m_stall.start();
    std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = matrix::e2ee::ClientCrypto::of(*m_client);
    matrix::trust::encryption_setup::SetupOptions options;
    options.replaceExisting = replaceExisting;
    // The callback holds a QPointer because the set-up may still report steps after this object is
    // gone.
    options.onStep = [self](SetupStep step) {
        if (self)
            self->advance(progressOf(step));
    };
    matrix::trust::AuthPrompt prompt = m_auth.prompt();
    std::optional<QString> recoveryKey;
    QString failure;
    try {
        recoveryKey = co_await matrix::trust::encryption_setup::setUp(crypto, prompt, options);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self || run != m_run)
        co_return;
    m_settingUp = false;
    m_stall.stop();
    // Read and cleared in one go: a failure needs to know whether anyone is watching, and after a
    // close it is only logged.
    const bool dismissed = std::exchange(m_dismissed, false);
    if (!recoveryKey) {
        m_log.warning(QStringLiteral("Encryption setup failed: ") + failure);
        if (!dismissed)
            setStep(Step::Failed, failedText);
        co_return;
    }
    // A late success still shows the key, also after its dialog was closed:
    // without it the new keys are lost.
    m_recoveryKey = *recoveryKey;
    m_summary = QStringLiteral("Cross-signing and key backup have been set up.");
    setStep(Step::Done);
}

void EncryptionSetupFlow::close()
{
    m_stall.stop();
    if (m_settingUp) {
        // Set before cancel(), whose stageChanged runs followAuth() at once; without the flag that
        // would restart the timer and return to Working.
        m_dismissed = true;
        m_auth.cancel();
        setStep(Step::Idle);
        return;
    }
    m_auth.cancel();
    forget();
    setStep(Step::Idle);
}

void EncryptionSetupFlow::forget()
{
    // Outdates every check or unlock still waiting. Callers come here only when no set-up is
    // running, since its recovery key would be dropped too.
    ++m_run;
    m_recoveryKey.clear();
    m_summary.clear();
    m_busy = false;
}

void EncryptionSetupFlow::copyRecoveryKey() const
{
    if (!m_recoveryKey.isEmpty())
        copySecretToClipboard(m_recoveryKey);
}

// Leaving out `error` clears the last one. The signal is sent even for an unchanged step and
// serves all properties, so callers update m_busy, m_progress or m_summary first.
void EncryptionSetupFlow::setStep(Step step, const QString &error)
{
    m_step = step;
    m_error = error;
    Q_EMIT changed();
}

} // namespace ostrel
