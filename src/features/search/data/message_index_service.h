#pragma once

#include "database/database.h"
#include "matrix/client/matrix_client.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace ostrel {

// Keeps the message cache and full-text index of one Matrix account current,
// so that local search finds what only this client can read (end-to-end
// encrypted rooms included). Three sources feed it: each sync of the client,
// the events of open timelines (indexEvents: decrypted and back-paged ones),
// and a backfill from the client's store, once per account.
//
// Every "m.room.message" with a searchable body is written once per
// instance, whichever source brings it first. Edits replace the indexed text
// of the message they edit (only the sender's own), and redactions remove the
// message from cache and index. Failures are logged and never reach callers.
class MessageIndexService : public QObject
{
    Q_OBJECT

public:
    MessageIndexService(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<OstrelDatabase> database, QObject *parent = nullptr);
    ~MessageIndexService() override;

    // Indexes every sync result of the client from now on.
    void startListening();
    // Indexes the timelines of the client's rooms, as its store holds them,
    // unless the account's flag says it was done; sets the flag once it
    // wrote anything. Waits for the first sync when there is none yet.
    QCoro::Task<> runBackfillIfNeeded();
    // The entry point for open timelines: `events` are the timeline's events
    // of `roomId` (any order; newest first as timelines hold them), as shown,
    // so decrypted and edited. Edits and redactions among them are applied.
    QCoro::Task<> indexEvents(QList<matrix::RoomEvent> events, QString roomId);
    // Stops listening; work already under way finishes, the backfill stops
    // at its next step.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The pause after each group of rooms of the backfill (200 ms).
    void setBackfillPause(std::chrono::milliseconds pause) { m_backfillPause = pause; }

Q_SIGNALS:
    // After each batch of writes, successful or not.
    void batchFinished();
    void backfillFinished();

private:
    // Claims and sorts the events into a batch (messages, edits, redactions).
    MessageIndexBatch collect(const QList<matrix::RoomEvent> &events, const QString &roomId);
    void collectMessage(const matrix::RoomEvent &event, const QString &roomId, MessageIndexBatch &batch);
    void collectEdit(const matrix::RoomEvent &event, MessageIndexBatch &batch);
    void collectRedaction(const matrix::RoomEvent &event, MessageIndexBatch &batch);
    QString senderName(const matrix::RoomEvent &event, const QString &roomId) const;
    QCoro::Task<int> write(MessageIndexBatch batch);
    // A sync's rooms, claimed at once: the answer is not held while written.
    std::vector<MessageIndexBatch> collectFromSync(const matrix::SyncResponse &response);
    QCoro::Task<> writeSyncBatches(std::vector<MessageIndexBatch> batches);
    QCoro::Task<> backfill(QString userId);
    QCoro::Task<int> backfillRoom(QString roomId);
    QCoro::Task<bool> waitForFirstSync();

    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<OstrelDatabase> m_database;
    QMetaObject::Connection m_syncConnection;
    bool m_disposed = false;
    // Ids taken for writing by any source; an id never leaves, even when its
    // write fails.
    QSet<QString> m_indexedEventIds;
    // Edit target -> the newest edit seen and its send time: an older edit
    // seen later (the backfill after the sync) cannot bring back old text,
    // and a message indexed after its edit takes the edited text.
    QHash<QString, std::pair<qint64, MessageIndexBatch::Edit>> m_newestEdit;
    std::chrono::milliseconds m_backfillPause{200};
};

} // namespace ostrel
