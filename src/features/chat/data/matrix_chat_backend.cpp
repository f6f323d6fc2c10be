/*
 * Carries out the chat operations of one Matrix account by handing them to the chat repository, a
 * media repository or the timeline notifier. Texts and replies meet in sendWithEmoji, which asks
 * buildEmojiMessage whether an HTML form is needed; stickers and custom reactions first get a
 * content address from ensureMxcUrl. The overrides that lead there take references and pass them
 * on to private coroutines taking values: a coroutine copies only value parameters into its frame,
 * so a reference could dangle after the first suspension.
 */
#include "features/chat/data/matrix_chat_backend.h"

#include "core/utils/background_task.h"
#include "features/chat/domain/chat_error.h"
#include "features/chat/presentation/providers/timeline_notifier.h"
#include "features/emoji/data/emoji_sync_service.h"
#include "features/media/data/media_repository_impl.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QFile>
#include <QRegularExpression>

namespace ostrel {

namespace {

// ASCII letters, digits and underscores between two colons.
const QRegularExpression &shortcodePattern()
{
    // Compiled on the first call and shared afterwards. Two matches never share a colon: in
    // ":a:b:" only "a" is found, because the search goes on behind the second colon.
    static const QRegularExpression pattern(QStringLiteral(":(\\w+):"));
    return pattern;
}

QString inlineImage(const QString &shortcode, const QString &mxcUrl)
{
    // Both values go into one arg call, so a "%2" inside the address is not taken for a place
    // marker, as it would be with two chained calls.
    return QStringLiteral("<img data-mx-emoticon src=\"%1\" alt=\":%2:\" title=\"%2\" height=\"32\" />")
        .arg(mxcUrl.toHtmlEscaped(), shortcode);
}

} // namespace

// The repository is built from the member m_client, since the parameter has been moved from by
// then. This relies on m_client being declared before m_repository in the class.
MatrixChatBackend::MatrixChatBackend(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> emoji,
                                     TimelineNotifier *timelines)
    : ChatBackend(matrixCapabilities)
    , m_client(std::move(client))
    , m_repository(m_client)
    , m_emoji(std::move(emoji))
    , m_timelines(timelines)
{
}

void MatrixChatBackend::ensureTimeline(const QString &roomId)
{
    // A QPointer turns null when the notifier is destroyed, so a late call does nothing.
    if (m_timelines)
        m_timelines->ensureTimeline(roomId);
}

QCoro::Task<> MatrixChatBackend::requestHistory(const QString &roomId)
{
    // Without a notifier the caller still gets a task it can await, one that finishes at once. The
    // lambda captures nothing, so the coroutine does not depend on the lambda object, which is
    // gone after this statement.
    if (!m_timelines)
        return []() -> QCoro::Task<> { co_return; }();
    return m_timelines->requestHistory(roomId);
}

QCoro::Task<> MatrixChatBackend::sendText(const QString &roomId, const QString &text)
{
    // An empty event id tells sendWithEmoji that this is not a reply.
    return sendWithEmoji(roomId, text, QString());
}

QCoro::Task<> MatrixChatBackend::sendReply(const QString &roomId, const QString &text, const QString &replyToEventId)
{
    return sendWithEmoji(roomId, text, replyToEventId);
}

QCoro::Task<> MatrixChatBackend::sendWithEmoji(QString roomId, QString text, QString replyToEventId)
{
    // Copied before the first suspension, so that the sends below do not go through this object.
    // The typed text is sent in all four cases; the HTML only accompanies it.
    ChatRepositoryImpl repository = m_repository;
    const std::optional<QString> html = co_await buildEmojiMessage(text);
    if (!html && replyToEventId.isEmpty())
        co_await repository.sendTextMessage(roomId, text);
    else if (!html)
        co_await repository.sendReply(roomId, text, replyToEventId);
    else if (replyToEventId.isEmpty())
        co_await repository.sendHtmlMessage(roomId, text, *html);
    else
        co_await repository.sendHtmlReply(roomId, text, *html, replyToEventId);
}

// Collects the distinct shortcodes, looks each up, then puts images into the escaped text. For "hi
// :cat: :cat: :dog:" it makes two lookups, and if only "cat" is known, ":dog:" stays as typed.
QCoro::Task<std::optional<QString>> MatrixChatBackend::buildEmojiMessage(QString text)
{
    // This copy keeps the emoji repository alive across the lookups awaited below.
    std::shared_ptr<EmojiRepository> emojiRepository = m_emoji;
    QStringList shortcodes;
    for (auto it = shortcodePattern().globalMatch(text); it.hasNext();) {
        const QString shortcode = it.next().captured(1);
        if (!shortcodes.contains(shortcode))
            shortcodes.append(shortcode);
    }
    if (shortcodes.isEmpty() || !emojiRepository)
        co_return std::nullopt;
    QList<CustomEmoji> found;
    for (const QString &shortcode : std::as_const(shortcodes)) {
        const QList<CustomEmoji> matches = co_await emojiRepository->findByShortcode(shortcode);
        // When several emoji share a shortcode, the first one returned is used.
        if (!matches.isEmpty())
            found.append(matches.first());
    }
    if (found.isEmpty())
        co_return std::nullopt;
    // The typed text is text, not markup: only the emoji become elements.
    QString html = text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // Escaping leaves colons and shortcode characters alone, so the codes can still be found here.
    // The inserted image repeats its code in the alternative text; replace does not search what it
    // has just inserted, and the removal of duplicates above keeps a later round from looking for
    // the same code. An emoji without a content address remains text.
    for (const CustomEmoji &emoji : std::as_const(found)) {
        if (emoji.mxcUrl)
            html.replace(QLatin1Char(':') + emoji.shortcode + QLatin1Char(':'), inlineImage(emoji.shortcode, *emoji.mxcUrl));
    }
    co_return html;
}

QCoro::Task<> MatrixChatBackend::editMessage(const QString &roomId, const QString &eventId, const QString &newText)
{
    return m_repository.editMessage(roomId, eventId, newText);
}

QCoro::Task<> MatrixChatBackend::deleteMessage(const QString &roomId, const QString &eventId)
{
    return m_repository.redactMessage(roomId, eventId);
}

QCoro::Task<> MatrixChatBackend::removeReaction(const QString &roomId, const QString &reactionEventId)
{
    // A reaction is an event of its own, so taking it back is a redaction too. The id must be that
    // of the reaction, not of the message it belongs to.
    return m_repository.redactMessage(roomId, reactionEventId);
}

QCoro::Task<> MatrixChatBackend::sendReaction(const QString &roomId, const QString &eventId, const QString &key)
{
    return m_repository.sendReaction(roomId, eventId, key);
}

QCoro::Task<> MatrixChatBackend::sendCustomEmojiReaction(const QString &roomId, const QString &eventId, const CustomEmoji &emoji)
{
    return sendCustomReaction(roomId, eventId, emoji);
}

QCoro::Task<> MatrixChatBackend::sendCustomReaction(QString roomId, QString eventId, CustomEmoji emoji)
{
    ChatRepositoryImpl repository = m_repository;
    const std::optional<QString> url = co_await ensureMxcUrl(emoji, QStringLiteral("Failed to upload custom emoji for reaction: "));
    // ensureMxcUrl has already logged the failure; the reaction is dropped without an error to the
    // caller, unlike a sticker.
    if (!url)
        co_return;
    std::shared_ptr<matrix::MatrixClient> client = m_client;
    std::shared_ptr<EmojiRepository> emojiRepository = m_emoji;
    co_await repository.sendCustomReaction(roomId, eventId, emoji.shortcode, *url, emoji.mimeType, emoji.width, emoji.height);
    // Reached only when the reaction was sent without an exception.
    startEmojiPush(std::move(client), std::move(emojiRepository));
}

QCoro::Task<> MatrixChatBackend::sendSticker(const QString &roomId, const CustomEmoji &emoji)
{
    return sendStickerOf(roomId, emoji);
}

QCoro::Task<> MatrixChatBackend::sendStickerOf(QString roomId, CustomEmoji emoji)
{
    ChatRepositoryImpl repository = m_repository;
    const std::optional<QString> url = co_await ensureMxcUrl(emoji, QStringLiteral("Failed to upload sticker to Matrix: "));
    // The caller learns of this failure through the exception, as otherwise the sticker would just
    // not appear.
    if (!url)
        throw ChatError(ChatError::Kind::SendFailed, QStringLiteral("The sticker was not sent: its picture could not be uploaded."));
    const QString body = QLatin1Char(':') + emoji.shortcode + QLatin1Char(':');
    co_await repository.sendSticker(roomId, body, *url, emoji.mimeType, emoji.width, emoji.height);
}

QCoro::Task<std::optional<QString>> MatrixChatBackend::ensureMxcUrl(CustomEmoji emoji, QString failureMessage)
{
    // An emoji that has an address is never uploaded again.
    if (emoji.mxcUrl)
        co_return emoji.mxcUrl;
    // The logger, and further down the client and the emoji repository, are copied before the
    // upload suspends, so nothing after it reads a member.
    const Logger log = m_log;
    QFile file(emoji.localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        log.warning(failureMessage + emoji.localPath + QStringLiteral(": ") + file.errorString());
        co_return std::nullopt;
    }
    std::shared_ptr<matrix::MatrixClient> client = m_client;
    std::shared_ptr<EmojiRepository> emojiRepository = m_emoji;
    QString url;
    try {
        url = co_await client->media().upload(file.readAll(), emoji.shortcode + QStringLiteral(".webp"), emoji.mimeType);
    } catch (const std::exception &error) {
        // Turning the exception into an empty result leaves it to each caller whether a failed
        // upload is an error.
        log.warning(failureMessage + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    // Storing the address is not awaited: the sticker or reaction need not wait for it, and a
    // failure there does not undo the upload.
    if (emojiRepository)
        runInBackground(emojiRepository->updateEmojiMxcUrl(emoji.id, url), log, QStringLiteral("Failed to store the emoji's content address"));
    co_return url;
}

QCoro::Task<> MatrixChatBackend::sendImage(const QString &roomId, const QString &filePath)
{
    // The media repository here, as in the two methods below, is a temporary that lives only until
    // the return statement ends, while the task may still be running.
    return MediaRepositoryImpl(m_client).sendImage(roomId, filePath);
}

QCoro::Task<> MatrixChatBackend::sendFile(const QString &roomId, const QString &filePath)
{
    return MediaRepositoryImpl(m_client).sendFile(roomId, filePath);
}

QCoro::Task<> MatrixChatBackend::sendVoice(const QString &roomId, const QString &filePath, qint64 durationMs)
{
    return MediaRepositoryImpl(m_client).sendVoice(roomId, filePath, durationMs);
}

QCoro::Task<> MatrixChatBackend::setTyping(const QString &roomId, bool typing)
{
    return m_repository.setTyping(roomId, typing);
}

QCoro::Task<> MatrixChatBackend::retrySend(const QString &roomId, const QString &messageId)
{
    return m_repository.retrySend(roomId, messageId);
}

void MatrixChatBackend::discardFailedSend(const QString &roomId, const QString &messageId)
{
    m_repository.discardFailedSend(roomId, messageId);
}

} // namespace ostrel
