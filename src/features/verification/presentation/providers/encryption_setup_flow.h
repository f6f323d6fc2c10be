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
// confirm first. A set-up that makes no progress for a minute fails.
class EncryptionSetupFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Step step READ step NOTIFY changed)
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

    static constexpr int stallTimeoutMs = 60 * 1000;

    explicit EncryptionSetupFlow(std::shared_ptr<matrix::MatrixClient> client, QObject *parent = nullptr);

    Step step() const { return m_step; }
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
    // recovery key is forgotten.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> check();
    QCoro::Task<void> setUp(bool replaceExisting);
    QCoro::Task<void> open(QString text);
    void setStep(Step step, const QString &error = QString());
    void followAuth();

    std::shared_ptr<matrix::MatrixClient> m_client;
    InteractiveAuthPrompter m_auth;
    QTimer m_stall;
    Step m_step = Step::Idle;
    QString m_error;
    QString m_recoveryKey;
    QString m_summary;
    bool m_busy = false;
    int m_run = 0; // the current start(); work of an earlier one is ignored
    Logger m_log{QStringLiteral("BootstrapDialog")};
};

} // namespace ostrel
