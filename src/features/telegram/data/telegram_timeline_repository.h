#pragma once

#include "core/utils/logger.h"
#include "features/chat/domain/message_display.h"
#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/data/tdlib_file_helper.h"
#include "features/telegram/data/telegram_user_names.h"

#include <QHash>
#include <QJsonObject>
#include <QList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// The messages of Telegram chats as message views, read through one
// account's TDLib client: history pages of 50, newest first, and single
// messages as they arrive live. Senders' names and the previews of replied-to
// messages are asked for once each and kept for as long as the repository
// lives. Media show the files TDLib already holds that the file helper
// accepts (without a helper, none); a message never waits for a download:
// the files still to fetch are kept for `takeDownloads`. Every text taken
// from TDLib is made well-formed UTF-16.
class TelegramTimelineRepository
{
public:
    static constexpr int pageSize = 50;

    // A file a message view shows once it is downloaded: its media, or its
    // thumbnail.
    struct MediaDownload
    {
        qint64 fileId = 0;
        QString mimetype;
        bool thumbnail = false;

        bool operator==(const MediaDownload &) const = default;
    };

    explicit TelegramTimelineRepository(std::shared_ptr<TdLibClient> client, std::shared_ptr<TdLibFileHelper> files = {});

    // The newest page from TDLib's local database only.
    QCoro::Task<QList<MessageDisplay>> getLocalMessages(qint64 chatId);
    // The newest page, which TDLib may fetch from the server.
    QCoro::Task<QList<MessageDisplay>> getServerMessages(qint64 chatId);
    // The page of messages older than `messageId`.
    QCoro::Task<QList<MessageDisplay>> getOlderMessages(qint64 chatId, qint64 messageId);
    // Throws std::invalid_argument for a message without a usable "id".
    QCoro::Task<MessageDisplay> convertMessage(QJsonObject message);

    static QString eventIdOf(qint64 messageId) { return QStringLiteral("tg_msg_") + QString::number(messageId); }
    // The message id of a "tg_msg_" event id; none for any other.
    static std::optional<qint64> messageIdOf(const QString &eventId);
    // The files the last conversion of the message left to download; each
    // is handed out once.
    QList<MediaDownload> takeDownloads(const QString &eventId) { return m_downloads.take(eventId); }
    std::shared_ptr<TdLibFileHelper> files() const { return m_files; }

private:
    struct ReplyPreview
    {
        QString senderName;
        QString body;
    };
    struct Sender
    {
        QString id;
        QString name;
    };

    // Throws when TDLib refuses the page's first request; a later refusal
    // ends the page with what came before it (logged). A message that
    // cannot be converted is left out (logged).
    QCoro::Task<QList<MessageDisplay>> history(qint64 chatId, qint64 fromMessageId, bool onlyLocal);
    QCoro::Task<Sender> senderOf(QJsonObject senderId);
    QCoro::Task<std::optional<ReplyPreview>> replyPreviewOf(QJsonObject message);
    QCoro::Task<QJsonObject> request(QJsonObject request);
    MessageDisplay viewOf(qint64 id, const QJsonObject &message, const QJsonObject &content);
    // The path when the helper accepts it as a file of `mimetype`.
    QCoro::Task<std::optional<QString>> shown(std::optional<QString> path, QString mimetype) const;

    std::weak_ptr<TdLibClient> m_client;
    std::shared_ptr<TdLibFileHelper> m_files;
    QHash<QString, QList<MediaDownload>> m_downloads;
    QHash<qint64, ReplyPreview> m_replies;
    Logger m_log{QStringLiteral("TelegramTimelineRepository")};
    TelegramUserNames m_userNames{m_client, m_log};
};

} // namespace ostrel
