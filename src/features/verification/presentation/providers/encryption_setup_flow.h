#pragma once

#include "core/utils/logger.h"
#include "features/verification/presentation/providers/interactive_auth_prompter.h"
#include "matrix/client/matrix_client.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The encryption set-up dialog's state for the current Matrix account. It
// first asks the server what exists: on a fresh account it sets up
// cross-signing, secret storage and a key backup at once (the server asks
// for the password or single sign-on) and shows the new recovery key; when
// any of them exists it offers to unlock them with the recovery key or
// passphrase (verifying this session and restoring the backup), and
// replaces them only through reset(), which the view asks the user to
// confirm first. A set-up that makes no progress for a minute shows as
// failed; it may still end, and a set-up that ends after its dialog was
// closed comes back as done with its recovery key: the server then holds
// new keys, which that key alone opens.
class EncryptionSetupFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Step step READ step NOTIFY changed)
    Q_PROPERTY(Progress progress READ progress NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString recoveryKey READ recoveryKey NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(ostrel::InteractiveAuthPrompter *auth READ auth CONSTANT)

public:
    enum class Step {
        Idle,     // not started, or closed
        Checking, // asking the server what exists
        Existing, // keys exist: unlock them, or reset them
        Working,  // setting up
        Done,     // summary (and recoveryKey after a new set-up)
        Failed,   // error
    };
    Q_ENUM(Step)

    // Where a running set-up is.
    enum class Progress {
        Starting,       // reading what exists
        SecurityKey,    // making the secret storage key
        CrossSigning,   // uploading the cross-signing keys, then storing them
        Authenticating, // the server checks the user's answer
        KeyBackup,      // making the key backup
    };
    Q_ENUM(Progress)

    static constexpr int stallTimeoutMs = 60 * 1000;

    explicit EncryptionSetupFlow(std::shared_ptr<matrix::MatrixClient> client, QObject *parent = nullptr);

    Step step() const { return m_step; }
    Progress progress() const { return m_progress; }
    const QString &error() const { return m_error; }
    const QString &recoveryKey() const { return m_recoveryKey; }
    const QString &summary() const { return m_summary; }
    bool isBusy() const { return m_busy; }
    InteractiveAuthPrompter *auth() { return &m_auth; }
    void setStallTimeout(int ms) { m_stall.setInterval(ms); }

    Q_INVOKABLE void start();
    // Opens the existing secret storage with a recovery key or passphrase.
    Q_INVOKABLE void unlock(const QString &text);
    // Replaces whatever exists with new keys (their history is lost).
    Q_INVOKABLE void reset();
    // Ends the flow; a pending authentication is cancelled, and the new
    // recovery key is forgotten. A set-up still running goes on: when it
    // succeeds, the flow is done again with its recovery key; a start()
    // meanwhile shows it again rather than beginning another.
    Q_INVOKABLE void close();
    // Puts the new recovery key on the clipboard for a while.
    Q_INVOKABLE void copyRecoveryKey() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> check();
    QCoro::Task<void> setUp(bool replaceExisting);
    QCoro::Task<void> open(QString text);
    void setStep(Step step, const QString &error = QString());
    void advance(Progress progress);
    // Drops the outcome so far, and what earlier work would still bring.
    void forget();
    void followAuth();

    std::shared_ptr<matrix::MatrixClient> m_client;
    InteractiveAuthPrompter m_auth;
    QTimer m_stall;
    Step m_step = Step::Idle;
    Progress m_progress = Progress::Starting;
    QString m_error;
    QString m_recoveryKey;
    QString m_summary;
    bool m_busy = false;
    bool m_settingUp = false; // setUp() has not returned
    bool m_dismissed = false; // closed while setting up
    int m_run = 0; // the current start(); work of an earlier one is ignored
    Logger m_log{QStringLiteral("BootstrapDialog")};
};

} // namespace ostrel
