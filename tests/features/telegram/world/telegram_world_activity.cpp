// What happens in a chat while the user reads and answers it: messages
// viewed, typing, reactions of the account's own; and the other side's
// typing.

#include "features/telegram/world/telegram_world.h"

#include <algorithm>

namespace ostrel::testing {

namespace {

// Answers what a client asks about a chat it has open and keeps the stored chat in step with each
// answer. chatActivity takes the request types handled here, checks the chat once and hands over
// to a handler, which changes the chat or message in place and returns the serialized answer
// followed by the update that reports the change. requestsOf and unreadCountOf let a test look at
// the outcome and take m_lock themselves. otherSideTypes works the other way round: it sends an
// update that no request asked for.
const QString typeKey = QStringLiteral("@type");

// The object is taken by value, so the caller's copy stays as it was, and a "@type" it already
// holds is replaced.
QJsonObject ofType(const QString &type, QJsonObject object = {})
{
    object.insert(typeKey, type);
    return object;
}

QJsonObject userSender(qint64 userId)
{
    return ofType(QStringLiteral("messageSenderUser"), {{QStringLiteral("user_id"), userId}});
}

// The reactions of an interaction info with one more of `type`, chosen by
// the account.
QJsonObject withOneMore(QJsonObject info, const QJsonObject &type)
{
    QJsonObject reactions = info.value(QStringLiteral("reactions")).toObject();
    QJsonArray list = reactions.value(QStringLiteral("reactions")).toArray();
    // Types are compared as whole JSON objects, so each member must match in value and in JSON
    // type: a custom emoji id held as the number 5 would not match the text "5".
    const auto same = std::find_if(list.begin(), list.end(), [&](const QJsonValue &reaction) {
        return reaction.toObject().value(QStringLiteral("type")).toObject() == type;
    });
    if (same == list.end()) {
        list.append(ofType(QStringLiteral("messageReaction"), {{QStringLiteral("type"), type}, {QStringLiteral("total_count"), 1},
                                                               {QStringLiteral("is_chosen"), true},
                                                               {QStringLiteral("recent_sender_ids"), QJsonArray()}}));
    } else {
        // toObject gives a copy, so the entry is edited apart and written back through the
        // iterator. A count of 2 becomes 3 here, while a type not yet listed starts at 1 above.
        QJsonObject reaction = same->toObject();
        reaction.insert(QStringLiteral("total_count"), reaction.value(QStringLiteral("total_count")).toInt() + 1);
        reaction.insert(QStringLiteral("is_chosen"), true);
        *same = reaction;
    }
    // A message without reactions has no such objects yet, and reading them gives empty ones.
    // Setting the type at both levels makes them complete, and members already there are kept.
    reactions = ofType(QStringLiteral("messageReactions"), reactions);
    reactions.insert(QStringLiteral("reactions"), list);
    info = ofType(QStringLiteral("messageInteractionInfo"), info);
    info.insert(QStringLiteral("reactions"), reactions);
    return info;
}

} // namespace

// Gives copies in the order m_requests holds them, each with its account, so the caller can read
// them without the lock.
QList<std::pair<int, QJsonObject>> TelegramWorld::requestsOf(const QString &type) const
{
    const std::lock_guard locker(m_lock);
    QList<std::pair<int, QJsonObject>> found;
    for (const auto &[account, request] : m_requests) {
        if (request.value(typeKey).toString() == type)
            found.append({account, request});
    }
    return found;
}

// -1 stands for a chat the account does not have, which keeps it apart from 0, a chat with nothing
// unread.
int TelegramWorld::unreadCountOf(int account, qint64 chatId) const
{
    const std::lock_guard locker(m_lock);
    const Chat *chat = findChat(m_accounts.at(account), chatId);
    return chat ? chat->unreadCount : -1;
}

void TelegramWorld::otherSideTypes(int account, qint64 chatId, qint64 userId, bool typing)
{
    const QJsonObject action = ofType(typing ? QStringLiteral("chatActionTyping") : QStringLiteral("chatActionCancel"));
    emitUpdate(account, ofType(QStringLiteral("updateChatAction"), {{QStringLiteral("chat_id"), chatId},
                                                                   {QStringLiteral("sender_id"), userSender(userId)},
                                                                   {QStringLiteral("action"), action}}));
}

std::optional<QList<QByteArray>> TelegramWorld::chatActivity(const Session &session, const QString &type, const QJsonObject &request)
{
    const bool known = type == QLatin1String("viewMessages") || type == QLatin1String("sendChatAction")
                       || type == QLatin1String("addMessageReaction") || type == QLatin1String("resendMessages");
    // No value means that the type is not handled here; an error for a handled type is still a
    // value.
    if (!known)
        return std::nullopt;
    // The handlers below fetch the chat without a check of their own, so this has to come before
    // they are called.
    if (!findChat(m_accounts.at(session.account), request.value(QStringLiteral("chat_id")).toInteger()))
        return QList<QByteArray>{FakeTdJson::error(request, 400, QStringLiteral("Chat not found"))};
    if (type == QLatin1String("viewMessages"))
        return viewMessages(session, request);
    if (type == QLatin1String("addMessageReaction"))
        return addMessageReaction(session, request);
    if (type == QLatin1String("resendMessages"))
        return resendMessages(session, request);
    // Only sendChatAction gets this far: it is accepted and changes nothing.
    return QList<QByteArray>{FakeTdJson::ok(request)};
}

// Messages viewed with force_read are read up to the newest of them.
QList<QByteArray> TelegramWorld::viewMessages(const Session &session, const QJsonObject &request)
{
    Chat &chat = chatOf(session.account, request.value(QStringLiteral("chat_id")).toInteger());
    if (!request.value(QStringLiteral("force_read")).toBool())
        return {FakeTdJson::ok(request)};
    // The ids may come in any order, so the largest one decides.
    qint64 readUpTo = 0;
    for (const QJsonValue id : request.value(QStringLiteral("message_ids")).toArray())
        readUpTo = std::max(readUpTo, id.toInteger());
    const qint64 own = m_accounts.at(session.account).user.value(QStringLiteral("id")).toInteger();
    // The count is made afresh from the messages, not lowered by the number viewed. With messages
    // 10, 20 and 30 from others and 20 viewed, 1 is left; the account's own messages are not
    // counted.
    chat.unreadCount = int(std::count_if(chat.messages.begin(), chat.messages.end(),
                                         [&](const Message &m) { return m.id > readUpTo && m.senderUserId != own; }));
    return {FakeTdJson::ok(request),
            FakeTdJson::json(ofType(QStringLiteral("updateChatReadInbox"), {{QStringLiteral("chat_id"), chat.id},
                                                                            {QStringLiteral("last_read_inbox_message_id"), readUpTo},
                                                                            {QStringLiteral("unread_count"), chat.unreadCount}}))};
}

QList<QByteArray> TelegramWorld::addMessageReaction(const Session &session, const QJsonObject &request)
{
    Chat &chat = chatOf(session.account, request.value(QStringLiteral("chat_id")).toInteger());
    const qint64 messageId = request.value(QStringLiteral("message_id")).toInteger();
    const auto message = std::find_if(chat.messages.begin(), chat.messages.end(), [&](const Message &m) { return m.id == messageId; });
    if (message == chat.messages.end())
        return {FakeTdJson::error(request, 400, QStringLiteral("Message not found"))};
    QJsonObject type = request.value(QStringLiteral("reaction_type")).toObject();
    const QString kind = type.value(typeKey).toString();
    const QString emoji = type.value(QStringLiteral("emoji")).toString();
    // A 64-bit id, read from a number or decimal text and written as text.
    const QJsonValue customId = type.value(QStringLiteral("custom_emoji_id"));
    // A missing id or text that is no number becomes 0, which the test for a positive id then
    // refuses.
    const qint64 customEmojiId = customId.isString() ? customId.toString().toLongLong() : customId.toInteger();
    // The leading colon turns away names such as ":smile:", which are not the emoji itself.
    const bool emojiOk = kind == QLatin1String("reactionTypeEmoji") && !emoji.isEmpty() && !emoji.startsWith(QLatin1Char(':'));
    const bool customOk = kind == QLatin1String("reactionTypeCustomEmoji") && customEmojiId > 0;
    if (!emojiOk && !customOk)
        return {FakeTdJson::error(request, 400, QStringLiteral("REACTION_INVALID"))};
    // One written form for the id lets withOneMore find the earlier reaction, whether the request
    // gave 5 or "5".
    if (customOk)
        type.insert(QStringLiteral("custom_emoji_id"), QString::number(customEmojiId));
    // Stored before the update is built, so that the message and the update carry the same counts.
    message->interactionInfo = withOneMore(message->interactionInfo, type);
    return {FakeTdJson::ok(request),
            FakeTdJson::json(ofType(QStringLiteral("updateMessageInteractionInfo"),
                                    {{QStringLiteral("chat_id"), chat.id}, {QStringLiteral("message_id"), messageId},
                                     {QStringLiteral("interaction_info"), message->interactionInfo}}))};
}

} // namespace ostrel::testing
