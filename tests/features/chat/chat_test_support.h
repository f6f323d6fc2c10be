/*
 * Stands in for a real chat backend and turns each call into one line of text, such as "sendText
 * !r hi" for room !r and text hi. The overrides that return a task pass their line to record(),
 * which stores it and can then fail on request. useRecordingBackend() puts one such object behind
 * the provider and returns it, so a test sets `failure` before acting and reads `calls`
 * afterwards.
 */
#pragma once

// A chat backend that records the calls it gets, for the tests of what is
// protocol-neutral above the backends (the composer, the backend choice).

#include "features/chat/domain/chat_backend.h"
#include "features/chat/domain/chat_error.h"
#include "features/chat/presentation/providers/chat_providers.h"

#include <QStringList>

#include <optional>

namespace ostrel::testing {

class RecordingBackend : public ChatBackend
{
public:
    explicit RecordingBackend(ChatCapabilities capabilities) : ChatBackend(capabilities) {}

    // In the order of the calls, for all rooms together; nothing here clears it.
    QStringList calls;
    // The next sends fail with this error.
    std::optional<ChatError> failure;

    // Returns no task and bypasses record(), so `failure` has no effect on it.
    void ensureTimeline(const QString &roomId) override { calls.append(QStringLiteral("ensureTimeline ") + roomId); }
    QCoro::Task<> requestHistory(const QString &roomId) override { return record(QStringLiteral("requestHistory ") + roomId); }
    QCoro::Task<> sendText(const QString &roomId, const QString &text) override
    {
        // Both arguments go into one arg() call, which fills the places in a single pass; a "%1"
        // typed in the text stays as it is.
        return record(QStringLiteral("sendText %1 %2").arg(roomId, text));
    }
    QCoro::Task<> sendReply(const QString &roomId, const QString &text, const QString &target) override
    {
        return record(QStringLiteral("sendReply %1 %2 %3").arg(roomId, text, target));
    }
    QCoro::Task<> editMessage(const QString &roomId, const QString &eventId, const QString &text) override
    {
        return record(QStringLiteral("editMessage %1 %2 %3").arg(roomId, eventId, text));
    }
    QCoro::Task<> deleteMessage(const QString &roomId, const QString &eventId) override
    {
        return record(QStringLiteral("deleteMessage %1 %2").arg(roomId, eventId));
    }
    QCoro::Task<> sendReaction(const QString &roomId, const QString &eventId, const QString &key) override
    {
        return record(QStringLiteral("sendReaction %1 %2 %3").arg(roomId, eventId, key));
    }
    QCoro::Task<> sendCustomEmojiReaction(const QString &roomId, const QString &eventId, const CustomEmoji &emoji) override
    {
        return record(QStringLiteral("sendCustomEmojiReaction %1 %2 %3").arg(roomId, eventId, emoji.shortcode));
    }
    QCoro::Task<> sendSticker(const QString &roomId, const CustomEmoji &emoji) override
    {
        return record(QStringLiteral("sendSticker %1 %2").arg(roomId, emoji.shortcode));
    }
    QCoro::Task<> removeReaction(const QString &roomId, const QString &reactionId) override
    {
        return record(QStringLiteral("removeReaction %1 %2").arg(roomId, reactionId));
    }
    QCoro::Task<> setTyping(const QString &roomId, bool typing) override
    {
        return record(QStringLiteral("setTyping %1 %2").arg(roomId, typing ? QStringLiteral("on") : QStringLiteral("off")));
    }

private:
    // Takes the string by value so that the coroutine keeps its own copy.
    QCoro::Task<> record(QString call)
    {
        // Stored before the failure check, so a call that fails is listed as well.
        calls.append(call);
        // Typing notices are exempt, so they succeed while sends fail. `failure` is not reset here
        // and applies until the test clears it.
        if (failure && !call.startsWith(QLatin1String("setTyping")))
            throw *failure;
        co_return;
    }
};

// Gives every room in `container` one new recording backend with
// `capabilities`, in place of any backend already built.
inline std::shared_ptr<RecordingBackend> useRecordingBackend(ProviderContainer &container, ChatCapabilities capabilities)
{
    auto backend = std::make_shared<RecordingBackend>(capabilities);
    // The room id is ignored and the same object is returned for each room. The lambda's copy of
    // the pointer keeps the backend alive for as long as the override exists.
    container.overrideWith(chatBackendProvider, [backend](Ref &, const QString &) { return std::static_pointer_cast<ChatBackend>(backend); });
    container.invalidate(chatBackendProvider);
    return backend;
}

} // namespace ostrel::testing
