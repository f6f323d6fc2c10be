/*
 * Waits for the verdict on a message that TDLib holds as pending, and reports the upload of its
 * files meanwhile. `confirmed` decides at once when the answer is failed or not pending; otherwise
 * it notes the content's file ids and sleeps on `settled` until `settle` has stored a verdict
 * under the temporary id or the deadline passes. Verdicts and upload figures are kept in maps, so
 * either may arrive before `confirmed` runs.
 */
#include "features/telegram/data/telegram_send_outcome.h"

#include "core/utils/signal_wait.h"
#include "features/chat/domain/chat_error.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QPointer>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");

QString failureOf(const QJsonObject &state)
{
    return TelegramSendOutcome::reasonOf(state.value(QStringLiteral("error")).toObject());
}

// The file ids of a message content's files, wherever they sit.
void collectFileIds(const QJsonValue &value, QSet<qint64> &ids)
{
    if (value.isArray()) {
        for (const QJsonValue item : value.toArray())
            collectFileIds(item, ids);
        return;
    }
    // A scalar converts to an empty object, which has no type and no members, so the recursion
    // ends on it.
    const QJsonObject object = value.toObject();
    if (object.value(typeKey).toString() == QLatin1String("file")) {
        if (const std::optional<qint64> id = tdLibInteger(object.value(QStringLiteral("id"))))
            ids.insert(*id);
        return;
    }
    for (const QJsonValue member : object)
        collectFileIds(member, ids);
}

} // namespace

TelegramSendOutcome::TelegramSendOutcome(const std::shared_ptr<TdLibClient> &client, QObject *parent)
    : QObject(parent)
{
    connect(client.get(), &TdLibClient::update, this, &TelegramSendOutcome::followUpload);
}

QString TelegramSendOutcome::reasonOf(const QJsonObject &error)
{
    const QString message = error.value(QStringLiteral("message")).toString();
    return message.isEmpty() ? QStringLiteral("Telegram did not take the message") : message;
}

void TelegramSendOutcome::followUpload(const QJsonObject &update)
{
    if (update.value(typeKey).toString() != QLatin1String("updateFile"))
        return;
    const QJsonObject file = update.value(QStringLiteral("file")).toObject();
    const std::optional<qint64> id = tdLibInteger(file.value(QStringLiteral("id")));
    if (!id)
        return;
    const qint64 uploaded = tdLibInteger(file.value(QStringLiteral("remote")).toObject().value(QStringLiteral("uploaded_size"))).value_or(0);
    // Kept for every file TDLib reports, since it is not yet known which belong to the message. A
    // missing size counts as 0, so listeners must expect a total of 0.
    m_uploads.insert(*id, {uploaded, tdLibInteger(file.value(QStringLiteral("expected_size"))).value_or(0)});
    reportUpload(*id);
}

void TelegramSendOutcome::settle(qint64 temporaryId, const QJsonObject &message, const QString &failure)
{
    // Stored before the signal goes out: `settled` carries no id, and a woken waiter looks for its
    // own in the map.
    m_verdicts.insert(temporaryId, Verdict{message, failure});
    Q_EMIT settled();
}

// Speaks only once the file is known as the message's and has figures. `followUpload` calls it for
// new figures and `confirmed` for new file ids, so the order of the two does not matter.
void TelegramSendOutcome::reportUpload(qint64 fileId)
{
    const auto upload = m_uploads.constFind(fileId);
    if (m_files.contains(fileId) && upload != m_uploads.constEnd())
        Q_EMIT uploadProgress(upload->first, upload->second);
}

QCoro::Task<QJsonObject> TelegramSendOutcome::confirmed(QJsonObject answer, std::chrono::milliseconds timeout)
{
    const QJsonObject state = answer.value(QStringLiteral("sending_state")).toObject();
    if (state.value(typeKey).toString() == QLatin1String("messageSendingStateFailed"))
        throw ChatError(ChatError::Kind::SendFailed, failureOf(state));
    if (state.value(typeKey).toString() != QLatin1String("messageSendingStatePending"))
        co_return answer;
    const std::optional<qint64> id = tdLibInteger(answer.value(QStringLiteral("id")));
    if (!id)
        throw ChatError(ChatError::Kind::SendFailed, QStringLiteral("Telegram gave the message no id"));
    collectFileIds(answer.value(QStringLiteral("content")), m_files);
    for (const qint64 fileId : std::as_const(m_files))
        reportUpload(fileId);
    // This object may be destroyed while the coroutine sleeps; the guard is tested before the loop
    // condition touches a member again.
    const QPointer<TelegramSendOutcome> self(this);
    const QDeadlineTimer deadline(timeout);
    while (!m_verdicts.contains(*id)) {
        if (deadline.hasExpired())
            throw ChatError(ChatError::Kind::SendFailed, QStringLiteral("Telegram did not confirm the message in time"));
        // Wakes for the verdict on any message, so the loop checks again. The wait shrinks with
        // the deadline: of 300 s, a wake after 100 s leaves at most 200 s.
        co_await signalEmitted(this, &TelegramSendOutcome::settled, std::chrono::milliseconds(deadline.remainingTime()));
        if (!self)
            throw ChatError(ChatError::Kind::SendFailed, QStringLiteral("The send was abandoned"));
    }
    const Verdict verdict = m_verdicts.take(*id);
    if (!verdict.failure.isEmpty())
        throw ChatError(ChatError::Kind::SendFailed, verdict.failure);
    co_return verdict.message;
}

} // namespace ostrel
