#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/chat/domain/chat_backend.h"
#include "features/chat/domain/composer_state.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The composer of every room (typed text, reply or edit mode) and the
// message actions that go through the room's backend: sending by mode and
// capability, typing notices, reactions and deleting. States live for the
// run and survive leaving a chat; they are not stored.
//
// Each room has its own typing notice: a notice goes out at the first
// keystroke, and its end 4 seconds after the last one, when the field is
// emptied, or when the message is sent.
class MessageComposerNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr int typingTimeoutMs = 4000;

    explicit MessageComposerNotifier(ProviderContainer &container, QObject *parent = nullptr);

    ComposerState getState(const QString &roomId) const { return m_states.value(roomId); }

    void updateText(const QString &roomId, const QString &text);
    // Reply mode; what was typed (not an edit's text) becomes the reply.
    void startReply(const QString &roomId, const MessageDisplay &message);
    // Edit mode, starting from the message's body (not from what was typed);
    // what was typed is held until the edit ends.
    void startEdit(const QString &roomId, const MessageDisplay &message);
    // Normal mode: after an edit with the draft held during it, after a
    // reply with empty text.
    void cancelMode(const QString &roomId);

    // Sends the trimmed text by the mode and clears the composer at once (an
    // edit gives back the held draft). A failed send is reported by
    // throwing; its text is not lost: it stays as a failed message to send
    // again (ChatError SendFailed) or comes back into the composer.
    QCoro::Task<> sendMessage(QString roomId);
    void handleTyping(const QString &roomId, const QString &text);

    QCoro::Task<> reactToMessage(QString roomId, QString eventId, QString key);
    QCoro::Task<> reactWithCustomEmoji(QString roomId, QString eventId, CustomEmoji emoji);
    // With the account's own reaction event id the reaction is withdrawn,
    // without one it is sent.
    QCoro::Task<> toggleReaction(QString roomId, QString eventId, QString key, QString ownReactionEventId = QString());
    QCoro::Task<> redactMessage(QString roomId, QString eventId);
    // A message whose send failed: sent again, or dropped unsent.
    QCoro::Task<> retrySend(QString roomId, QString eventId);
    void discardFailedSend(const QString &roomId, const QString &eventId);

Q_SIGNALS:
    void stateChanged(const QString &roomId);

private:
    struct Typing
    {
        std::unique_ptr<QTimer> timer;
        bool sent = false;
    };

    void setState(const QString &roomId, const ComposerState &state);
    // Puts the state of a send that failed back when the composer is still
    // as the send left it (`left`), else its text in front of anything typed
    // since.
    void restore(const QString &roomId, const ComposerState &failed, const ComposerState &left);
    bool isDemo() const;
    std::shared_ptr<ChatBackend> backend(const QString &roomId) const;
    void sendDemoEcho(const QString &roomId, const QString &text);
    void cancelTyping(const QString &roomId);
    void sendTyping(const std::shared_ptr<ChatBackend> &backend, const QString &roomId, bool typing);
    void recordRecentReaction(const QString &key);

    ProviderContainer &m_container;
    QHash<QString, ComposerState> m_states;
    std::map<QString, Typing> m_typing;
    Logger m_log{QStringLiteral("ChatProviders")};
};

} // namespace ostrel
