/*
 * Gives the chat operations default bodies that do nothing, so a backend without one of them still
 * offers a call that can be awaited and completes at once without an error. sendVoice is the
 * exception, as it passes its file on to sendFile.
 */
#include "features/chat/domain/chat_backend.h"

namespace ostrel {

QCoro::Task<> ChatBackend::sendReply(const QString &, const QString &, const QString &)
{
    // Makes the body a coroutine, which is what produces the finished task.
    co_return;
}

QCoro::Task<> ChatBackend::editMessage(const QString &, const QString &, const QString &)
{
    co_return;
}

QCoro::Task<> ChatBackend::deleteMessage(const QString &, const QString &)
{
    co_return;
}

QCoro::Task<> ChatBackend::sendReaction(const QString &, const QString &, const QString &)
{
    co_return;
}

QCoro::Task<> ChatBackend::sendCustomEmojiReaction(const QString &, const QString &, const CustomEmoji &)
{
    co_return;
}

QCoro::Task<> ChatBackend::removeReaction(const QString &, const QString &)
{
    co_return;
}

QCoro::Task<> ChatBackend::sendSticker(const QString &, const CustomEmoji &)
{
    co_return;
}

QCoro::Task<> ChatBackend::sendImage(const QString &, const QString &)
{
    co_return;
}

QCoro::Task<> ChatBackend::sendFile(const QString &, const QString &)
{
    co_return;
}

// Not a coroutine itself: it hands back sendFile's task, so the outcome and any exception are
// those of sendFile. The last argument is dropped.
QCoro::Task<> ChatBackend::sendVoice(const QString &roomId, const QString &filePath, qint64)
{
    return sendFile(roomId, filePath);
}

QCoro::Task<> ChatBackend::sendAnimation(const QString &, const QString &, int, int)
{
    co_return;
}

QCoro::Task<> ChatBackend::setTyping(const QString &, bool)
{
    co_return;
}

QCoro::Task<> ChatBackend::retrySend(const QString &, const QString &)
{
    co_return;
}

// Returns no task, so there is nothing for a caller to await.
void ChatBackend::discardFailedSend(const QString &, const QString &) {}

void ChatBackend::setRoomOnScreen(const QString &, bool) {}

} // namespace ostrel
