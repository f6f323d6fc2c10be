/*
 * Decides whether the account may post from two TDLib records, the chat and the group behind its
 * type. The function that builds the group request also tells whether a chat has a group at all,
 * so `refusal`, which fetches, and `refusalOf`, which judges, follow one rule. `refusalOf` sends
 * nothing, so a caller that holds both records can ask it directly, and `concerns` picks out the
 * updates after which an earlier answer may no longer hold.
 */
#include "features/telegram/data/telegram_write_access.h"

#include "features/telegram/data/telegram_room_repository.h"

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");
constexpr qint64 supergroupChatOffset = 1000000000000;

// A missing key reads as false, so an empty permissions object refuses.
bool mayPost(const QJsonObject &permissions)
{
    return permissions.value(QStringLiteral("can_send_basic_messages")).toBool();
}

// Whether the account's status in the group lets it post; members go by
// the chat's own permissions.
bool statusAllows(const QJsonObject &status, const QJsonObject &chatPermissions, bool channel)
{
    const QString kind = status.value(typeKey).toString();
    if (kind == QLatin1String("chatMemberStatusCreator"))
        return true;
    if (kind == QLatin1String("chatMemberStatusAdministrator"))
        return !channel || status.value(QStringLiteral("rights")).toObject().value(QStringLiteral("can_post_messages")).toBool();
    // The creator and administrators are settled above; whoever is left cannot post in a channel,
    // whatever the permissions say.
    if (channel)
        return false;
    if (kind == QLatin1String("chatMemberStatusMember"))
        return mayPost(chatPermissions);
    // All three must hold: with "is_member" and the member's own permission true, the answer is
    // still no while the chat's permission is false.
    if (kind == QLatin1String("chatMemberStatusRestricted"))
        return status.value(QStringLiteral("is_member")).toBool() && mayPost(status.value(QStringLiteral("permissions")).toObject())
               && mayPost(chatPermissions);
    // Any other status lands here, and so does a missing one: an empty group record refuses.
    return false;
}

// The request for the group record of a chat's type; empty for a chat
// without one.
QJsonObject groupRequestOf(const QJsonObject &type)
{
    const QString kind = type.value(typeKey).toString();
    if (kind == QLatin1String("chatTypeSupergroup"))
        return {{typeKey, QStringLiteral("getSupergroup")}, {QStringLiteral("supergroup_id"), type.value(QStringLiteral("supergroup_id"))}};
    if (kind == QLatin1String("chatTypeBasicGroup"))
        return {{typeKey, QStringLiteral("getBasicGroup")}, {QStringLiteral("basic_group_id"), type.value(QStringLiteral("basic_group_id"))}};
    return {};
}

} // namespace

QString TelegramWriteAccess::refusalOf(const QJsonObject &chat, const QJsonObject &group)
{
    const QJsonObject type = chat.value(QStringLiteral("type")).toObject();
    if (groupRequestOf(type).isEmpty())
        return {};
    // A type without "is_channel" reads as false and is judged as a group.
    const bool channel = type.value(QStringLiteral("is_channel")).toBool();
    if (statusAllows(group.value(QStringLiteral("status")).toObject(), chat.value(QStringLiteral("permissions")).toObject(), channel))
        return {};
    return channel ? QObject::tr("Only the channel's admins can post here") : QObject::tr("You can't send messages in this group");
}

QCoro::Task<QString> TelegramWriteAccess::refusal(std::shared_ptr<TdLibClient> client, qint64 chatId)
{
    const QJsonObject getChat{{typeKey, QStringLiteral("getChat")}, {QStringLiteral("chat_id"), chatId}};
    // Nothing is caught here, so an exception from either request reaches the awaiting caller.
    const QJsonObject chat = co_await client->send(getChat);
    const QJsonObject groupRequest = groupRequestOf(chat.value(QStringLiteral("type")).toObject());
    QJsonObject group;
    if (!groupRequest.isEmpty())
        group = co_await client->send(groupRequest);
    co_return refusalOf(chat, group);
}

bool TelegramWriteAccess::concerns(const QJsonObject &update, qint64 chatId)
{
    const QString kind = update.value(typeKey).toString();
    if (kind == QLatin1String("updateChatPermissions"))
        return TelegramRoomRepository::idOf(update.value(QStringLiteral("chat_id"))) == chatId;
    // For chat id -1000000000123 the right side is 1000000000123 - 1000000000000 = 123, the
    // supergroup's id.
    if (kind == QLatin1String("updateSupergroup"))
        return TelegramRoomRepository::idOf(update.value(QStringLiteral("supergroup")).toObject().value(QStringLiteral("id")))
               == -chatId - supergroupChatOffset;
    if (kind == QLatin1String("updateBasicGroup"))
        return TelegramRoomRepository::idOf(update.value(QStringLiteral("basic_group")).toObject().value(QStringLiteral("id"))) == -chatId;
    return false;
}

} // namespace ostrel
