/*
 * Turns TDLib's chat objects into room rows. `getRoomSummaries` asks TDLib to load the main list,
 * reads its chat ids through `chatIds`, then fetches the chats one after another through
 * `summary`. There the static `summaryOf` builds a row from the JSON alone, and `withNames`
 * afterwards replaces the numeric sender and the service preview with names it has to await.
 * Errors travel on two levels: TelegramChatsUnavailable ends the whole fetch, while any other
 * failure on a single chat is logged and costs that row alone.
 */
#include "features/telegram/data/telegram_room_repository.h"

#include "core/providers/async_value.h"
#include "core/utils/display_text.h"
#include "features/telegram/data/telegram_message_content.h"

#include <QHash>
#include <QJsonArray>

#include <QCoro/QCoroTimer>

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");

// Safe on any value: one that is no object converts to an empty object, so its type reads as an
// empty string and matches no comparison.
QString typeOf(const QJsonValue &object)
{
    return object.toObject().value(typeKey).toString();
}

// A caption's text when the content has a caption with a text; otherwise,
// and when it is empty (TDLib gives every photo, video and document a
// caption, empty when none was written), the kind's own name.
QString captionOr(const QJsonObject &content, const QString &kind)
{
    const QString caption = content.value(QStringLiteral("caption")).toObject().value(QStringLiteral("text")).toString();
    return caption.isEmpty() ? kind : caption;
}

// Picks the preview by content type, from the specific to the general: text, sticker, kinds with a
// fixed label, kinds whose caption wins over their label, and last the type name itself. A content
// without a type gives an empty preview.
QString previewOfContent(const QJsonObject &content)
{
    static const QHash<QString, QString> fixed{
        {QStringLiteral("messageAudio"), QStringLiteral("Audio")},
        {QStringLiteral("messageVoiceNote"), QStringLiteral("Voice message")},
        {QStringLiteral("messageVideoNote"), QStringLiteral("Video message")},
        {QStringLiteral("messageAnimation"), QStringLiteral("GIF")},
        {QStringLiteral("messageContact"), QStringLiteral("Contact")},
        {QStringLiteral("messageLocation"), QStringLiteral("Location")},
        {QStringLiteral("messagePoll"), QStringLiteral("Poll")},
        {QStringLiteral("messageCall"), QStringLiteral("Call")},
        {QStringLiteral("messagePinMessage"), QStringLiteral("Pinned a message")},
    };
    static const QHash<QString, QString> captioned{
        {QStringLiteral("messagePhoto"), QStringLiteral("Photo")},
        {QStringLiteral("messageVideo"), QStringLiteral("Video")},
        {QStringLiteral("messageDocument"), QStringLiteral("Document")},
    };
    const QString type = content.value(typeKey).toString();
    if (type.isEmpty())
        return {};
    if (type == QLatin1String("messageText"))
        return content.value(QStringLiteral("text")).toObject().value(QStringLiteral("text")).toString();
    // A sticker with the emoji "🐱" reads "🐱 Sticker".
    if (type == QLatin1String("messageSticker"))
        return content.value(QStringLiteral("sticker")).toObject().value(QStringLiteral("emoji")).toString() + QStringLiteral(" Sticker");
    if (const auto found = fixed.constFind(type); found != fixed.constEnd())
        return *found;
    if (const auto found = captioned.constFind(type); found != captioned.constEnd())
        return captionOr(content, *found);
    // TDLib's other kinds by name: messageChatAddMembers reads ChatAddMembers.
    QString name = type;
    // 7 is the length of "message". Just the first occurrence goes, and a type without it is shown
    // unchanged.
    if (const qsizetype at = name.indexOf(QLatin1String("message")); at >= 0)
        name.remove(at, 7);
    return name;
}

// The user who sent the message; none for a message sent on behalf of a
// chat.
std::optional<qint64> userSenderOf(const QJsonObject &message)
{
    const QJsonObject sender = message.value(QStringLiteral("sender_id")).toObject();
    if (sender.value(typeKey).toString() != QLatin1String("messageSenderUser"))
        return std::nullopt;
    return TelegramRoomRepository::idOf(sender.value(QStringLiteral("user_id")));
}

// A provisional sender such as "User 42", since this code cannot await a name. Its presence also
// tells `withNames` that the row wants a sender at all: private chats and messages sent on behalf
// of a chat get none here and stay without one.
std::optional<QString> senderOf(const QJsonObject &message, bool isPrivate)
{
    const std::optional<qint64> userId = userSenderOf(message);
    if (isPrivate || !userId)
        return std::nullopt;
    return QStringLiteral("User ") + QString::number(*userId);
}

// Pinned in the main chat list.
bool isPinned(const QJsonObject &chat)
{
    for (const QJsonValue value : chat.value(QStringLiteral("positions")).toArray()) {
        // A chat can have a position in several lists, so the main list's entry is searched for
        // and the others are passed over. A chat with no position there counts as not pinned.
        const QJsonObject position = value.toObject();
        if (typeOf(position.value(QStringLiteral("list"))) == QLatin1String("chatListMain"))
            return position.value(QStringLiteral("is_pinned")).toBool();
    }
    return false;
}

// Muted by the chat's own notification setting; one that follows the
// account's defaults is not.
bool isMuted(const QJsonObject &chat)
{
    const QJsonObject settings = chat.value(QStringLiteral("notification_settings")).toObject();
    // A missing flag reads as true, so a chat without settings follows the defaults and is not
    // muted. With the flag false, a `mute_for` of 3600 mutes and one of 0 does not.
    return !settings.value(QStringLiteral("use_default_mute_for")).toBool(true)
           && TelegramRoomRepository::idOf(settings.value(QStringLiteral("mute_for"))).value_or(0) > 0;
}

// A count that fits an int: missing, malformed or negative values become 0, and 3000000000 becomes
// 2147483647 where a plain cast would wrap.
int countOf(const QJsonValue &value)
{
    const qint64 count = TelegramRoomRepository::idOf(value).value_or(0);
    return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

} // namespace

// Keeps just a weak reference to the client. `m_names` is built from `m_client` and `m_log`, so it
// has to stay declared after both.
TelegramRoomRepository::TelegramRoomRepository(std::shared_ptr<TdLibClient> client, QString accountUserId)
    : m_client(std::move(client))
    , m_accountUserId(std::move(accountUserId))
{
}

// Accepts both forms in which TDLib's JSON carries integers: the text "-1001234567890" and the
// number 42 each give their value. The text 12a, the number 1.5 and any bool, null or object give
// none, so callers can tell a bad id from the id 0.
std::optional<qint64> TelegramRoomRepository::idOf(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    if (!value.isDouble())
        return std::nullopt;
    // Exact integers only: beyond 2^53 a JSON number has lost digits.
    const double number = value.toDouble();
    // Checked before the cast below, because converting a double outside the range of qint64 is
    // undefined behaviour.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

std::optional<qint64> TelegramRoomRepository::chatIdOf(const QString &roomId)
{
    if (!roomId.startsWith(QLatin1String("tg_")))
        return std::nullopt;
    // 3 is the length of the prefix. Wrapping the rest as a JSON text reuses the strict parse of
    // `idOf`: "tg_-100123" gives -100123, while "tg_" and "tg_abc" give none.
    return idOf(QJsonValue(roomId.mid(3)));
}

QString TelegramRoomRepository::sanitize(const QString &text)
{
    QString clean = text;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar unit = clean.at(i);
        // A valid pair is stepped over as a whole; otherwise the next round would see its low half
        // alone and replace it. A high surrogate followed by "a" becomes U+FFFD and "a", so the
        // length in units never changes.
        if (unit.isHighSurrogate() && i + 1 < clean.size() && clean.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            clean[i] = QChar::ReplacementCharacter;
    }
    return clean;
}

// The text is raw: `summaryOf` passes it through `previewLine` before it reaches a row. A content
// that is missing or no object gives an empty string.
QString TelegramRoomRepository::previewOf(const QJsonObject &message)
{
    const QJsonValue content = message.value(QStringLiteral("content"));
    return content.isObject() ? previewOfContent(content.toObject()) : QString();
}

OstrelRoomSummary TelegramRoomRepository::summaryOf(const QJsonObject &chat, const QString &accountUserId)
{
    // The id is the one field a row cannot do without; the other fields read below fall back to a
    // default when missing or malformed.
    const std::optional<qint64> id = idOf(chat.value(QStringLiteral("id")));
    if (!id)
        throw std::invalid_argument("the chat has no integer id");
    OstrelRoomSummary row;
    row.roomId = roomIdOf(*id);
    const QString title = displayText(chat.value(QStringLiteral("title")).toString());
    row.displayName = title.isEmpty() ? QStringLiteral("Chat") : title;
    row.pinnedByNetwork = isPinned(chat);
    row.mutedByNetwork = isMuted(chat);
    row.unreadCount = countOf(chat.value(QStringLiteral("unread_count")));
    // Has to be set before the last message is read, as `senderOf` depends on it.
    row.isDirect = typeOf(chat.value(QStringLiteral("type"))) == QLatin1String("chatTypePrivate");
    row.userId = accountUserId;
    row.protocol = QStringLiteral("telegram");
    // Without a last message, the preview, sender and timestamp keep the defaults of the row type.
    const QJsonValue last = chat.value(QStringLiteral("last_message"));
    if (last.isObject()) {
        const QJsonObject message = last.toObject();
        row.lastMessagePreview = previewLine(previewOf(message));
        row.lastMessageSender = senderOf(message, row.isDirect);
        // TDLib gives seconds and Qt wants milliseconds: 1700000000 becomes 1700000000000. A
        // message without a usable date lands on the epoch.
        row.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(idOf(message.value(QStringLiteral("date"))).value_or(0) * 1000);
    }
    return row;
}

QCoro::Task<QList<OstrelRoomSummary>> TelegramRoomRepository::getRoomSummaries()
{
    const QJsonObject mainList{{typeKey, QStringLiteral("chatListMain")}};
    const QJsonObject load{{typeKey, QStringLiteral("loadChats")}, {QStringLiteral("chat_list"), mainList}, {QStringLiteral("limit"), chatLimit}};
    try {
        // `getChats` answers from the chats TDLib has already loaded, so the load comes first. Its
        // failure is not fatal: if the client itself is gone, `chatIds` below reports it.
        co_await request(load);
    } catch (...) {
        // TDLib answers with an error once the whole list is loaded.
    }
    QList<qint64> ids = co_await chatIds();
    // The list may still be empty just after the load, so it is read up to four times in all, with
    // at most 3 × 200 ms of pauses. A list still empty then is returned as such, not thrown.
    for (int retry = 0; ids.isEmpty() && retry < emptyListRetries; ++retry) {
        co_await QCoro::sleepFor(retryPause);
        ids = co_await chatIds();
    }
    if (ids.isEmpty())
        m_log.warning(QStringLiteral("TDLib returned 0 chats after retries"));
    QList<OstrelRoomSummary> rows = co_await getRoomSummaries(std::move(ids));
    co_return rows;
}

// Rows keep the order of the ids, and the chats are read one at a time. A chat that gave no row
// leaves no gap, so the result may be shorter than the input.
QCoro::Task<QList<OstrelRoomSummary>> TelegramRoomRepository::getRoomSummaries(QList<qint64> chatIds)
{
    QList<OstrelRoomSummary> rows;
    rows.reserve(chatIds.size());
    for (const qint64 id : chatIds) {
        std::optional<OstrelRoomSummary> row = co_await summary(id);
        if (row)
            rows.append(std::move(*row));
    }
    co_return rows;
}

// The client is held only while the request is sent: one destroyed while
// the answer is awaited fails the request.
QCoro::Task<QJsonObject> TelegramRoomRepository::request(QJsonObject request)
{
    TdLibClient *client = m_client.lock().get();
    if (!client)
        throw TelegramChatsUnavailable("the account's client has gone");
    QJsonObject answer = co_await client->send(std::move(request));
    co_return answer;
}

QCoro::Task<QList<qint64>> TelegramRoomRepository::chatIds()
{
    const QJsonObject mainList{{typeKey, QStringLiteral("chatListMain")}};
    const QJsonObject getChats{{typeKey, QStringLiteral("getChats")}, {QStringLiteral("chat_list"), mainList}, {QStringLiteral("limit"), chatLimit}};
    QJsonObject answer;
    // Whatever went wrong, a TDLib error or a lost client, leaves here as the one exception type
    // callers use to tell an unreadable list from an empty one.
    try {
        answer = co_await request(getChats);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        m_log.warning(QStringLiteral("Failed to get Telegram chats: ") + error);
        throw TelegramChatsUnavailable(error.toStdString());
    }
    QList<qint64> ids;
    for (const QJsonValue value : answer.value(QStringLiteral("chat_ids")).toArray()) {
        // Counts the ids accepted so far, so a malformed one does not use up a place. It also
        // holds the limit should the answer be longer than was asked for.
        if (ids.size() == chatLimit)
            break;
        if (const std::optional<qint64> id = idOf(value))
            ids.append(*id);
        else
            m_log.warning(QStringLiteral("Skipping a chat id that is no integer in the chat list of ") + m_accountUserId);
    }
    co_return ids;
}

QCoro::Task<std::optional<OstrelRoomSummary>> TelegramRoomRepository::summary(qint64 chatId)
{
    const QJsonObject getChat{{typeKey, QStringLiteral("getChat")}, {QStringLiteral("chat_id"), chatId}};
    std::optional<OstrelRoomSummary> row;
    try {
        const QJsonObject chat = co_await request(getChat);
        OstrelRoomSummary read = summaryOf(chat, m_accountUserId);
        const QJsonValue last = chat.value(QStringLiteral("last_message"));
        if (last.isObject())
            read = co_await withNames(std::move(read), last.toObject());
        // Assigned last, so a failure while names are looked up leaves the row empty instead of
        // half named.
        row = std::move(read);
    } catch (const TelegramChatsUnavailable &) {
        // This handler must stay ahead of the general one, which would log a lost client as a
        // broken chat and let the loop go on to the next.
        throw;
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to load chat ") + QString::number(chatId) + QStringLiteral(": ")
                      + describeException(std::current_exception()));
    }
    co_return row;
}

// The sender by name (the own account's too), and a service message in
// words that name who did it and to whom.
QCoro::Task<OstrelRoomSummary> TelegramRoomRepository::withNames(OstrelRoomSummary row, QJsonObject message)
{
    const QJsonObject content = message.value(QStringLiteral("content")).toObject();
    const std::optional<qint64> senderId = userSenderOf(message);
    // A message sent on behalf of a chat has no user to name, so the chat's title stands in as the
    // actor.
    QString actor = row.displayName;
    if (senderId)
        actor = co_await m_names.nameOf(*senderId);
    // `members` is filled in the order of `memberIds`, one name for each id, since `serviceTextOf`
    // takes the two lists side by side.
    const QList<qint64> memberIds = TelegramMessageContent::membersOf(content);
    QStringList members;
    for (const qint64 memberId : memberIds) {
        const QString name = co_await m_names.nameOf(memberId);
        members.append(name);
    }
    if (const std::optional<QString> service = TelegramMessageContent::serviceTextOf(content, actor, senderId, memberIds, members)) {
        row.lastMessagePreview = previewLine(*service);
        // The service text already names who acted, so a sender in front of it would repeat the
        // name.
        row.lastMessageSender.reset();
    } else if (row.lastMessageSender) {
        row.lastMessageSender = displayText(actor);
    }
    co_return row;
}

} // namespace ostrel
