#pragma once

#include "features/telegram/data/tdlib/td_lib_client.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// Whether the account may post in a Telegram chat, as TDLib tells it: in a
// channel only its creator and the admins allowed to post may; in a group
// the creator and admins may, members as the chat's permissions (or their
// own restrictions) allow, and nobody who left or was banned. Private chats
// are always open to the account.
class TelegramWriteAccess
{
public:
    // Why the account cannot post in the chat (a TDLib "chat"), given its
    // group (the "supergroup" or "basicGroup" of its type; empty for other
    // chats), in words for the user; empty where it can.
    static QString refusalOf(const QJsonObject &chat, const QJsonObject &group);
    // The same, read from the client: the chat, then its group.
    static QCoro::Task<QString> refusal(std::shared_ptr<TdLibClient> client, qint64 chatId);
    // Whether the update can change the answer for the chat of that id: its
    // permissions, or its group's record with the account's status there
    // (a group's chat id is TDLib's: minus the basic group's id, or minus
    // 10^12 minus the supergroup's).
    static bool concerns(const QJsonObject &update, qint64 chatId);
};

} // namespace ostrel
