/*
 * Keeps one composer state per room and turns it into calls on that room's chat backend, which is
 * looked up for each action. Typed text, replies and edits pass through one setter that signals
 * changes. Sending takes the state out first, then awaits the backend and puts the state back
 * after failures that did not keep the message elsewhere. Typing notices run beside this with a
 * timer per room. In demo mode a sent message goes straight into the timeline, and neither sending
 * nor typing uses a backend.
 */
#include "features/chat/presentation/providers/message_composer_notifier.h"

#include "core/utils/background_task.h"
#include "features/chat/domain/chat_error.h"
#include "features/chat/presentation/providers/chat_providers.h"

#include <QDateTime>
#include <QPointer>

namespace ostrel {

MessageComposerNotifier::MessageComposerNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

void MessageComposerNotifier::setState(const QString &roomId, const ComposerState &state)
{
    if (getState(roomId) == state)
        return;
    // A default state is stored as no entry, which getState() reads back as the same default, so
    // the hash holds only rooms with something in the composer.
    if (state == ComposerState())
        m_states.remove(roomId);
    else
        m_states.insert(roomId, state);
    Q_EMIT stateChanged(roomId);
}

void MessageComposerNotifier::updateText(const QString &roomId, const QString &text)
{
    setState(roomId, getState(roomId).copyWith(text));
}

void MessageComposerNotifier::startReply(const QString &roomId, const MessageDisplay &message)
{
    // No held draft is set here, which is why cancelMode() leaves the text empty after a reply.
    setState(roomId, {ComposerMode::Reply, getState(roomId).draft(), message});
}

void MessageComposerNotifier::startEdit(const QString &roomId, const MessageDisplay &message)
{
    setState(roomId, {ComposerMode::Edit, message.body, message, getState(roomId).draft()});
}

void MessageComposerNotifier::cancelMode(const QString &roomId)
{
    setState(roomId, {ComposerMode::Normal, getState(roomId).heldDraft});
}

void MessageComposerNotifier::restore(const QString &roomId, const ComposerState &failed, const ComposerState &left)
{
    const ComposerState now = getState(roomId);
    if (now == left)
        setState(roomId, failed);
    else
        setState(roomId, now.copyWith(failed.text + QLatin1Char('\n') + now.text));
}

bool MessageComposerNotifier::isDemo() const
{
    return m_container.read(isDemoModeProvider)->isEnabled();
}

std::shared_ptr<ChatBackend> MessageComposerNotifier::backend(const QString &roomId) const
{
    return m_container.read(chatBackendProvider, roomId);
}

QCoro::Task<> MessageComposerNotifier::sendMessage(QString roomId)
{
    // A copy, since the stored state is replaced before the send ends and restore() needs the old
    // mode, target and held draft. Blank text returns before anything changes, so the composer
    // keeps its mode.
    ComposerState taken = getState(roomId);
    taken.text = taken.text.trimmed();
    if (taken.text.isEmpty())
        co_return;
    // The field is free at once; the text lives on in the send.
    const ComposerState left{ComposerMode::Normal, taken.heldDraft};
    setState(roomId, left);
    if (isDemo()) {
        sendDemoEcho(roomId, taken.text);
        co_return;
    }
    std::shared_ptr<ChatBackend> chat = backend(roomId);
    // Checked after the composer was cleared, so the state has to be put back before throwing.
    if (!chat) {
        restore(roomId, taken, left);
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("Messages cannot be sent to this room"));
    }
    cancelTyping(roomId);
    // The notifier can be destroyed while the send is suspended; the handlers touch it only if it
    // still exists, and rethrow either way.
    QPointer<MessageComposerNotifier> self(this);
    try {
        // An edit or reply without a target, or one the backend does not support, goes out as
        // plain text.
        if (taken.mode == ComposerMode::Edit && taken.target && chat->supports(ChatCapability::EditMessage))
            co_await chat->editMessage(roomId, taken.target->eventId, taken.text);
        else if (taken.mode == ComposerMode::Reply && taken.target && chat->supports(ChatCapability::SendReply))
            co_await chat->sendReply(roomId, taken.text, taken.target->eventId);
        else
            co_await chat->sendText(roomId, taken.text);
    } catch (const ChatError &error) {
        // After SendFailed the text remains as a failed message that can be sent again; restoring
        // it too would leave it in two places.
        if (self && error.kind() != ChatError::Kind::SendFailed)
            self->restore(roomId, taken, left);
        throw;
    } catch (...) {
        if (self)
            self->restore(roomId, taken, left);
        throw;
    }
}

void MessageComposerNotifier::sendDemoEcho(const QString &roomId, const QString &text)
{
    const QDateTime now = QDateTime::currentDateTime();
    MessageDisplay echo{
        .eventId = QStringLiteral("demo_sent_") + QString::number(now.toMSecsSinceEpoch()),
        .senderId = demoUserId(QStringLiteral("demo")),
        .senderDisplayName = QStringLiteral("Demo User"),
        .body = text,
        .eventType = QStringLiteral("m.room.message"),
        .messageType = QStringLiteral("m.text"),
        .timestamp = now,
        .isOwn = true,
        .receiptStatus = MessageReceiptStatus::Sent,
    };
    std::shared_ptr<TimelineNotifier> timelines = m_container.read(timelineNotifierProvider);
    const std::shared_ptr<RoomMessages> current = timelines->messages(roomId);
    // A timeline not loaded yet starts from the room's demo messages, so the echo joins them
    // instead of standing alone. The newest message comes first, hence the prepend.
    QList<MessageDisplay> list = current->isLoaded() ? current->messages() : demoMessagesForRoom(roomId);
    list.prepend(echo);
    timelines->setDemoTimeline(roomId, list);
}

void MessageComposerNotifier::handleTyping(const QString &roomId, const QString &text)
{
    if (isDemo())
        return;
    std::shared_ptr<ChatBackend> chat = backend(roomId);
    if (!chat || !chat->supports(ChatCapability::SetTyping))
        return;
    if (text.isEmpty()) {
        cancelTyping(roomId);
        return;
    }
    Typing &typing = m_typing[roomId];
    if (!typing.sent) {
        typing.sent = true;
        sendTyping(chat, roomId, true);
    }
    // Replacing the timer destroys the previous one and restarts the wait: keys at 0 and 3 seconds
    // send one notice at 0 and its end at 7.
    typing.timer = std::make_unique<QTimer>();
    typing.timer->setSingleShot(true);
    connect(typing.timer.get(), &QTimer::timeout, this, [this, chat, roomId] {
        Typing &expired = m_typing[roomId];
        expired.sent = false;
        // The timer is still emitting the signal that runs this lambda, so it is deleted later
        // from the event loop. The entry stays with `sent` false, and the next key sends a new
        // notice.
        expired.timer.release()->deleteLater();
        sendTyping(chat, roomId, false);
    });
    typing.timer->start(typingTimeoutMs);
}

void MessageComposerNotifier::cancelTyping(const QString &roomId)
{
    const auto found = m_typing.find(roomId);
    if (found == m_typing.end())
        return;
    // Read before the erase, which destroys the entry and its timer, so no timeout can follow. If
    // the timeout already ended the notice, no second end is sent.
    const bool sent = found->second.sent;
    m_typing.erase(found);
    if (!sent)
        return;
    if (std::shared_ptr<ChatBackend> chat = backend(roomId))
        sendTyping(chat, roomId, false);
}

void MessageComposerNotifier::sendTyping(const std::shared_ptr<ChatBackend> &backend, const QString &roomId, bool typing)
{
    runInBackground(backend->setTyping(roomId, typing), m_log, QStringLiteral("Typing notice failed for ") + roomId);
}

void MessageComposerNotifier::recordRecentReaction(const QString &key)
{
    auto database = m_container.read(ostrelDatabaseProvider);
    runInBackground(RecentReactions::record(database->settingsDao(), key), m_log, QStringLiteral("Failed to record a recent reaction"));
}

QCoro::Task<> MessageComposerNotifier::reactToMessage(QString roomId, QString eventId, QString key)
{
    // Recorded in the background before the send, so the key counts as recent even if the reaction
    // fails.
    recordRecentReaction(key);
    if (std::shared_ptr<ChatBackend> chat = backend(roomId))
        co_await chat->sendReaction(roomId, eventId, key);
}

QCoro::Task<> MessageComposerNotifier::reactWithCustomEmoji(QString roomId, QString eventId, CustomEmoji emoji)
{
    // Stored with colons around the shortcode: "party" is recorded as ":party:".
    recordRecentReaction(QLatin1Char(':') + emoji.shortcode + QLatin1Char(':'));
    if (std::shared_ptr<ChatBackend> chat = backend(roomId))
        co_await chat->sendCustomEmojiReaction(roomId, eventId, emoji);
}

QCoro::Task<> MessageComposerNotifier::toggleReaction(QString roomId, QString eventId, QString key, QString ownReactionEventId)
{
    if (ownReactionEventId.isEmpty()) {
        co_await reactToMessage(roomId, eventId, key);
        co_return;
    }
    // Removal names the user's reaction event, not the message it belongs to, and leaves the
    // recent reactions alone.
    if (std::shared_ptr<ChatBackend> chat = backend(roomId))
        co_await chat->removeReaction(roomId, ownReactionEventId);
}

QCoro::Task<> MessageComposerNotifier::redactMessage(QString roomId, QString eventId)
{
    // Without a backend this finishes quietly, unlike sendMessage(), which throws.
    if (std::shared_ptr<ChatBackend> chat = backend(roomId))
        co_await chat->deleteMessage(roomId, eventId);
}

QCoro::Task<> MessageComposerNotifier::retrySend(QString roomId, QString eventId)
{
    if (std::shared_ptr<ChatBackend> chat = backend(roomId))
        co_await chat->retrySend(roomId, eventId);
}

void MessageComposerNotifier::discardFailedSend(const QString &roomId, const QString &eventId)
{
    if (std::shared_ptr<ChatBackend> chat = backend(roomId))
        chat->discardFailedSend(roomId, eventId);
}

} // namespace ostrel
