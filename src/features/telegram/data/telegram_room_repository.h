#pragma once

#include "core/utils/logger.h"
#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/data/telegram_user_names.h"

#include <QJsonObject>
#include <QList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ostrel {

// The account's chat list could not be read at all (as opposed to a list
// that is empty): whoever shows its rows keeps the last good ones.
class TelegramChatsUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The chats of one Telegram account as room rows ("tg_" + chat id), read
// from the account's TDLib client: the main chat list, at most 200 chats in
// TDLib's order, each with a one-line preview of its last message whose
// sender, and whoever a service message names, go by their names. Titles,
// names and previews are shown as every room list shows them (no
// reordering or control characters, well-formed UTF-16, cut to length).
// The repository does not keep the client alive: once it is gone, a fetch
// stops with TelegramChatsUnavailable.
class TelegramRoomRepository
{
public:
    static constexpr int chatLimit = 200;
    static constexpr int emptyListRetries = 3;
    static constexpr std::chrono::milliseconds retryPause{200};
    TelegramRoomRepository(std::shared_ptr<TdLibClient> client, QString accountUserId);

    // The main list's rows. A chat that cannot be read is left out (logged);
    // throws TelegramChatsUnavailable when the list itself cannot be read.
    QCoro::Task<QList<OstrelRoomSummary>> getRoomSummaries();
    // The rows of these chats alone, each read again; a chat that cannot be
    // read is left out (logged).
    QCoro::Task<QList<OstrelRoomSummary>> getRoomSummaries(QList<qint64> chatIds);

    // The row of one TDLib chat object; throws std::invalid_argument when it
    // has no usable "id".
    static OstrelRoomSummary summaryOf(const QJsonObject &chat, const QString &accountUserId);
    // The one-line preview of a TDLib message, by the type of its content.
    static QString previewOf(const QJsonObject &message);
    // Every surrogate that is not half of a pair becomes U+FFFD.
    static QString sanitize(const QString &text);
    // A 64-bit TDLib id, given as a JSON number or as a text of digits.
    static std::optional<qint64> idOf(const QJsonValue &value);
    static QString roomIdOf(qint64 chatId) { return QStringLiteral("tg_") + QString::number(chatId); }
    // The chat id of a "tg_" room id; none for any other.
    static std::optional<qint64> chatIdOf(const QString &roomId);

private:
    QCoro::Task<QJsonObject> request(QJsonObject request);
    QCoro::Task<QList<qint64>> chatIds();
    QCoro::Task<std::optional<OstrelRoomSummary>> summary(qint64 chatId);
    QCoro::Task<OstrelRoomSummary> withNames(OstrelRoomSummary row, QJsonObject message);

    std::weak_ptr<TdLibClient> m_client;
    QString m_accountUserId;
    Logger m_log{QStringLiteral("TelegramRoomRepository")};
    TelegramUserNames m_names{m_client, m_log};
};

} // namespace ostrel
