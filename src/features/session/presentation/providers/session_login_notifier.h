#pragma once

#include "core/providers/provider_container.h"
#include "features/session/data/session_keypair.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace ostrel {

// The state of the Session login screen. It shows one of four views:
// "choice" (create or restore), "phrase" (a new identity's Session ID and
// recovery phrase, until the user confirms it is saved), "restore" (the
// phrase field) and "final" (the Session ID and an optional display name).
// "Continue" signs the identity in (signInSessionIdentity: the phrase goes to
// the secret store, never to the database or the log) and opens the room
// list; a failure keeps the view, says why, and leaves "Continue" to retry.
//
// The screen calls begin() when it is shown and leave() when it goes: the
// identity is forgotten, and a sign-in still under way no longer navigates.
class SessionLoginNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY changed)
    Q_PROPERTY(QString mnemonic READ mnemonic NOTIFY changed)

public:
    explicit SessionLoginNotifier(ProviderContainer &container, QObject *parent = nullptr);

    QString view() const;
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString sessionId() const { return m_keypair ? m_keypair->sessionId() : QString(); }
    QString mnemonic() const { return m_mnemonic; }

    Q_INVOKABLE void begin();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void createNew();
    Q_INVOKABLE void chooseRestore();
    // Restores the identity of a typed phrase; an empty, miscounted or
    // misspelt one is refused with a message that says what is wrong.
    Q_INVOKABLE void restore(const QString &typed);
    Q_INVOKABLE void confirmSaved();
    // Back from the shown view to the one before it; nothing while busy.
    Q_INVOKABLE void back();
    Q_INVOKABLE void completeLogin(const QString &displayName);
    Q_INVOKABLE void copyPhrase();
    Q_INVOKABLE void copySessionId();

    // What is wrong with a typed phrase, in words for its user, or nothing
    // when it names an identity.
    static std::optional<QString> phraseProblem(const QString &typed);

Q_SIGNALS:
    void changed();
    // A short confirmation for a snack bar.
    void message(const QString &text);

private:
    QCoro::Task<> signIn(std::optional<QString> displayName);
    void reset();
    void setError(const QString &error);

    ProviderContainer &m_container;
    std::optional<session::SessionKeypair> m_keypair;
    QString m_mnemonic;
    QString m_error;
    bool m_created = false;
    bool m_restoreMode = false;
    bool m_confirmed = false;
    bool m_busy = false;
    bool m_shown = false;
    int m_attempt = 0;
};

inline const Provider<SessionLoginNotifier> sessionLoginProvider{"sessionLoginProvider", [](Ref &ref) {
    return makeValue<SessionLoginNotifier>(ref.container());
}};

} // namespace ostrel
