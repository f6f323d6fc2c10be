#pragma once

#include "features/telegram/data/tdlib/td_lib_client.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace ostrel {

// How TDLib's send of an own message ended. TDLib answers a send at once
// with the message under a temporary id, still pending; the server's verdict
// comes later as updateMessageSendSucceeded or updateMessageSendFailed,
// which the chat's timeline owns and hands on through `settle`. Made before
// the request goes out, so that no verdict is missed; the upload of the
// message's file is followed meanwhile.
class TelegramSendOutcome : public QObject
{
    Q_OBJECT

public:
    // An upload may take long; a verdict that never comes fails the send.
    static constexpr std::chrono::milliseconds verdictTimeout{300000};

    explicit TelegramSendOutcome(const std::shared_ptr<TdLibClient> &client, QObject *parent = nullptr);

    // The sent message once the server took it. `answer` is TDLib's answer
    // to the send; one that is not pending is its own verdict. Throws
    // ChatError (SendFailed) with TDLib's reason when the send failed or no
    // verdict came in time.
    QCoro::Task<QJsonObject> confirmed(QJsonObject answer, std::chrono::milliseconds timeout = verdictTimeout);
    // The verdict on the message sent under `temporaryId`: the sent message,
    // or TDLib's reason it failed (`failure` not empty).
    void settle(qint64 temporaryId, const QJsonObject &message, const QString &failure);
    // The reason in TDLib's error object of a failed send, in words.
    static QString reasonOf(const QJsonObject &error);

Q_SIGNALS:
    // Bytes of the message's file that reached the server.
    void uploadProgress(qint64 uploadedBytes, qint64 totalBytes);
    void settled();

private:
    struct Verdict
    {
        QJsonObject message;
        QString failure;
    };

    void followUpload(const QJsonObject &update);

    void reportUpload(qint64 fileId);

    QHash<qint64, Verdict> m_verdicts;
    QSet<qint64> m_files;
    // Uploaded and total bytes by file id, from before the message's files
    // are known too.
    QHash<qint64, std::pair<qint64, qint64>> m_uploads;
};

} // namespace ostrel
