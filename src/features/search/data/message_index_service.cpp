/*
 * Collects message events into batches and writes them to the database through coroutines.
 * Collecting never suspends: it sorts the events by time, claims message ids and records the
 * newest edits in two members that the syncs, open timelines and backfill share, so that a message
 * is not indexed twice. Writing follows and may suspend, so the service can be gone when a
 * coroutine resumes. The backfill checks its flag, waits for the first sync and then walks the
 * rooms in groups with pauses between them.
 */
#include "features/search/data/message_index_service.h"

#include "core/utils/display_text.h"
#include "core/utils/logger.h"
#include "features/search/domain/searchable_body.h"
#include "matrix/store/store_worker.h"

#include <QCoro/QCoroTimer>

namespace ostrel {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("MessageIndexService"));
    return logger;
}

// Rooms read between two pauses: 12 rooms go as 5, 5 and 2, with two pauses.
constexpr qsizetype kBackfillGroup = 5;
// A sync that brought this many rooms' messages (the first of a large
// account) leaves enough freed memory to give back once they are written.
constexpr std::size_t manyBatches = 100;
// How far back the backfill reads a room's stored history.
constexpr int kBackfillStoredEvents = 1000;
const QString kMessageType = QStringLiteral("m.room.message");

// A missing key, a null or another non-string value gives no text; an empty string still counts as
// text.
std::optional<QString> optionalText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

bool isEdit(const matrix::RoomEvent &event)
{
    const auto relation = event.relation();
    return relation && relation->type == matrix::RelationType::Replace;
}

} // namespace

MessageIndexService::MessageIndexService(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<OstrelDatabase> database,
                                         QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_database(std::move(database))
{
}

MessageIndexService::~MessageIndexService()
{
    dispose();
}

void MessageIndexService::startListening()
{
    // A valid connection means the service already listens; a second one would handle each sync
    // twice.
    if (m_disposed || m_syncConnection)
        return;
    // The batches are collected before the first write can suspend, so the response is needed only
    // during this call.
    m_syncConnection = connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this,
                               [this](const matrix::SyncResponse &response) { writeSyncBatches(collectFromSync(response)); });
}

void MessageIndexService::dispose()
{
    m_disposed = true;
    disconnect(m_syncConnection);
}

// Falls back to the user id when the client does not know the room. The name is the one the room
// holds at the moment of indexing.
QString MessageIndexService::senderName(const matrix::RoomEvent &event, const QString &roomId) const
{
    const matrix::Room *room = m_client->room(roomId);
    return displayText(room ? room->memberDisplayName(event.sender) : event.sender);
}

void MessageIndexService::collectMessage(const matrix::RoomEvent &event, const QString &roomId, MessageIndexBatch &batch)
{
    // An id claimed earlier, by a message or by a redaction, ends here.
    if (m_indexedEventIds.contains(event.eventId) || event.isRedacted())
        return;
    QJsonObject content = event.content;
    auto body = searchableBody(content);
    const auto edit = m_newestEdit.constFind(event.eventId);
    // An edit collected before its message is applied here, but only if both have the same sender.
    if (edit != m_newestEdit.constEnd() && edit->second.senderUserId == event.sender) {
        body = edit->second.body;
        // A null replaces the old formatted text when the edit has none; optionalText() then
        // yields nothing instead of markup that no longer matches the body.
        content.insert(QStringLiteral("formatted_body"), edit->second.formattedBody ? QJsonValue(*edit->second.formattedBody) : QJsonValue());
    }
    // Returns before the id is claimed, so a later copy of the event with a searchable body can
    // still be indexed.
    if (!body)
        return;
    m_indexedEventIds.insert(event.eventId);

    const matrix::Room *room = m_client->room(roomId);
    const QString displayName = senderName(event, roomId);
    // Messages and entries grow together, so one index means the same event in both; collectEdit()
    // and collectRedaction() rely on that.
    batch.messages.push_back({.eventId = event.eventId,
                              .roomId = roomId,
                              .accountUserId = m_client->userId(),
                              .senderUserId = event.sender,
                              .senderDisplayName = std::optional(displayName),
                              .type = kMessageType,
                              .messageType = optionalText(content, QLatin1String("msgtype")),
                              .body = body,
                              .formattedBody = optionalText(content, QLatin1String("formatted_body")),
                              .originServerTs = QDateTime::fromMSecsSinceEpoch(event.originServerTs),
                              .isEncrypted = room && room->isEncrypted()});
    batch.entries.push_back({event.eventId, roomId, m_client->userId(), displayName, *body, event.originServerTs});
}

void MessageIndexService::collectEdit(const matrix::RoomEvent &event, MessageIndexBatch &batch)
{
    const QJsonObject newContent = event.content.value(QLatin1String("m.new_content")).toObject();
    const auto body = searchableBody(newContent);
    // An edit without searchable new text is ignored, and the indexed text stays.
    if (!body)
        return;
    const QString target = event.relation()->eventId;
    const auto known = m_newestEdit.constFind(target);
    // Only an edit strictly older than the known one is dropped: after one sent at 2000, one from
    // 1000 is ignored and another from 2000 takes over.
    if (known != m_newestEdit.constEnd() && known->first > event.originServerTs)
        return;
    MessageIndexBatch::Edit edit{target, event.sender, *body, optionalText(newContent, QLatin1String("formatted_body"))};
    // Kept even when the message has not come yet, since collectMessage() looks here for its text.
    m_newestEdit.insert(target, {event.originServerTs, edit});

    // The edited message in this very batch takes the new text before it is written.
    for (std::size_t i = 0; i < batch.messages.size(); ++i) {
        if (batch.entries[i].eventId == target && batch.messages[i].senderUserId.value() == event.sender) {
            batch.entries[i].body = *body;
            batch.messages[i].body = body;
            batch.messages[i].formattedBody = edit.formattedBody;
            return;
        }
    }
    // No message of this sender with that id is in the batch. It may have been written earlier, so
    // the edit goes along as a change to the stored text.
    batch.edits.push_back(std::move(edit));
}

// Takes the message out in three places: the unwritten batch, the edits waiting in it and, through
// redactedIds, what was stored before.
void MessageIndexService::collectRedaction(const matrix::RoomEvent &event, MessageIndexBatch &batch)
{
    const QString target = event.redactedEventId();
    if (target.isEmpty())
        return;
    // Whatever source brings the message later, it stays out.
    m_indexedEventIds.insert(target);
    m_newestEdit.remove(target);
    for (std::size_t i = 0; i < batch.messages.size(); ++i) {
        if (batch.entries[i].eventId == target) {
            batch.messages.erase(batch.messages.begin() + qsizetype(i));
            batch.entries.erase(batch.entries.begin() + qsizetype(i));
            break;
        }
    }
    std::erase_if(batch.edits, [&](const MessageIndexBatch::Edit &edit) { return edit.targetId == target; });
    batch.redactedIds.append(target);
}

MessageIndexBatch MessageIndexService::collect(const QList<matrix::RoomEvent> &events, const QString &roomId)
{
    // Oldest first, so that edits and redactions meet the messages they change.
    QList<matrix::RoomEvent> ordered = events;
    // A stable sort keeps events with equal times in the order given.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const matrix::RoomEvent &a, const matrix::RoomEvent &b) { return a.originServerTs < b.originServerTs; });
    MessageIndexBatch batch;
    for (const auto &event : std::as_const(ordered)) {
        // Only what the server has: a local echo goes by its transaction id
        // until the server names it, and a failed or dropped one never was.
        if (event.sendState != matrix::SendState::Sent)
            continue;
        if (event.type == QLatin1String("m.room.redaction"))
            collectRedaction(event, batch);
        else if (event.type != kMessageType || event.eventId.isEmpty())
            continue;
        else if (isEdit(event))
            collectEdit(event, batch);
        else
            collectMessage(event, roomId, batch);
    }
    return batch;
}

QCoro::Task<int> MessageIndexService::write(MessageIndexBatch batch)
{
    // The coroutine's own reference keeps the database object alive while the write is pending,
    // even if the service is destroyed.
    auto database = m_database;
    // Counted before the batch is moved away. Edits and redactions are not in the number, so a
    // batch of only those counts as 0 in the backfill's total.
    const int written = int(batch.messages.size());
    auto writing = database->messagesDao().writeBatch(std::move(batch));
    co_await std::move(writing);
    co_return written;
}

std::vector<MessageIndexBatch> MessageIndexService::collectFromSync(const matrix::SyncResponse &response)
{
    std::vector<MessageIndexBatch> batches;
    if (m_disposed || m_client->userId().isEmpty())
        return batches;
    for (const auto &update : response.joined) {
        if (update.timeline.isEmpty())
            continue;
        // The room's own copy where it has one: decrypted, redactions applied.
        QList<matrix::RoomEvent> events;
        const matrix::Room *room = m_client->room(update.roomId);
        for (const auto &event : update.timeline)
            events.append(room ? room->timeline().find(event.eventId).value_or(event) : event);
        if (MessageIndexBatch batch = collect(events, update.roomId); !batch.isEmpty())
            batches.push_back(std::move(batch));
    }
    return batches;
}

QCoro::Task<> MessageIndexService::writeSyncBatches(std::vector<MessageIndexBatch> batches)
{
    if (batches.empty())
        co_return;
    QPointer<MessageIndexService> self(this);
    const bool many = batches.size() >= manyBatches;
    try {
        for (MessageIndexBatch &batch : batches) {
            // Hands the batch over and leaves an empty one behind, so a room's memory need not
            // wait for the end of the whole loop.
            auto writing = write(std::exchange(batch, {}));
            co_await std::move(writing);
            // The service may have been destroyed during the write; then neither the signal nor
            // the remaining batches follow.
            if (!self)
                co_return;
            Q_EMIT batchFinished();
        }
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Failed to index messages from sync: ") + QString::fromUtf8(error.what()));
        if (self)
            Q_EMIT batchFinished();
    }
    // What a large sync's index took is free now: give it back.
    if (many)
        matrix::returnFreedMemoryInBackground();
}

QCoro::Task<> MessageIndexService::indexEvents(QList<matrix::RoomEvent> events, QString roomId)
{
    if (m_disposed || m_client->userId().isEmpty())
        co_return;
    QPointer<MessageIndexService> self(this);
    try {
        MessageIndexBatch batch = collect(events, roomId);
        // Messages passed again are already claimed; with nothing else among the events there is
        // no write and no signal.
        if (batch.isEmpty())
            co_return;
        auto writing = write(std::move(batch));
        co_await std::move(writing);
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Failed to index scrollback events: ") + QString::fromUtf8(error.what()));
    }
    if (self)
        Q_EMIT batchFinished();
}

// Gives the number of messages written, and 0 on a failure, so that one room's error does not end
// the backfill of the others.
QCoro::Task<int> MessageIndexService::backfillRoom(QString roomId)
{
    if (m_client->userId().isEmpty())
        co_return 0;
    try {
        QPointer<MessageIndexService> self(this);
        QPointer<matrix::Room> room = m_client->room(roomId);
        if (!room)
            co_return 0;
        // A room restored from the store holds few of its members until it
        // is opened: without the rest, their messages would be indexed (and
        // those indexed before rewritten) under the bare user id.
        const bool hadDetails = room->hasDetails();
        if (!hadDetails) {
            auto loading = room->loadDetails();
            co_await std::move(loading);
            if (!self || m_disposed || !room)
                co_return 0;
        }
        QList<matrix::RoomEvent> events;
        for (const auto &event : room->timeline().events())
            events.append(room->timeline().displayEvent(event));
        // A closed room keeps only its newest events in memory; the rest of
        // its history is in the client's store.
        if (!events.isEmpty()) {
            // Events are held newest first, so the last one is the oldest in memory and the store
            // goes on from there. With no event in memory there is no id to start from, and the
            // store is not asked.
            auto older = m_client->store().loadEventsBefore(roomId, events.constLast().eventId, kBackfillStoredEvents);
            const QList<matrix::RoomEvent> stored = co_await std::move(older);
            if (!self || m_disposed)
                co_return 0;
            events.append(stored);
        }
        // collect() sorts by time, so the two parts need no common order here, and it skips
        // messages that a sync claimed in the meantime.
        MessageIndexBatch batch = collect(events, roomId);
        // The names are taken: what the room did not hold before goes again.
        if (!hadDetails && room)
            room->dropDetailsIfClosed();
        if (batch.isEmpty())
            co_return 0;
        auto writing = write(std::move(batch));
        co_return co_await std::move(writing);
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Failed to backfill room %1: %2").arg(roomId, QString::fromUtf8(error.what())));
        co_return 0;
    }
}

// True once a sync token exists, false when the service was disposed or destroyed first.
QCoro::Task<bool> MessageIndexService::waitForFirstSync()
{
    QPointer<MessageIndexService> self(this);
    if (!m_client->syncToken().isEmpty())
        co_return true;
    log().info(QStringLiteral("Waiting for initial sync before backfill..."));
    // In short steps, so that a disposed service stops waiting. Not on the
    // sync signal with a time-out: its queued delivery can outlive the wait
    // that a time-out ended, and then runs on a waiter already gone.
    while (self && !m_disposed && m_client->syncToken().isEmpty())
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    co_return self && !m_disposed;
}

// The finishing signal also follows a failure or a backfill with nothing to do, so a listener is
// not left waiting for success. It is not emitted when the service is already disposed or has no
// user id at the start.
QCoro::Task<> MessageIndexService::runBackfillIfNeeded()
{
    const QString userId = m_client->userId();
    if (m_disposed || userId.isEmpty())
        co_return;
    QPointer<MessageIndexService> self(this);
    try {
        auto backfilling = backfill(userId);
        co_await std::move(backfilling);
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Backfill failed: ") + QString::fromUtf8(error.what()));
    }
    if (self)
        Q_EMIT backfillFinished();
}

QCoro::Task<> MessageIndexService::backfill(QString userId)
{
    QPointer<MessageIndexService> self(this);
    auto database = m_database;
    auto readFlag = database->settingsDao().getSetting(searchBackfillFlagKey(userId));
    const auto flag = co_await std::move(readFlag);
    // The service may have gone with its account while the store answered.
    if (!self || m_disposed)
        co_return;
    // Any other value, a missing one included, means that the backfill has not been completed.
    if (flag == QStringLiteral("true")) {
        auto counting = database->messagesDao().getIndexedCount();
        const qint64 count = co_await std::move(counting);
        if (!self)
            co_return;
        log().info(QStringLiteral("Backfill already done for %1 (%2 indexed messages)").arg(userId).arg(count));
        co_return;
    }
    // The room list below is taken only after the first sync; before it a new account may have no
    // rooms.
    auto waiting = waitForFirstSync();
    if (!co_await std::move(waiting))
        co_return;

    // Ids instead of Room pointers: a room can go while the loop is suspended, and backfillRoom()
    // looks it up anew.
    QStringList roomIds;
    for (const matrix::Room *room : m_client->rooms())
        roomIds.append(room->id());
    if (roomIds.isEmpty()) {
        log().warning(QStringLiteral("No rooms to backfill for ") + userId);
        co_return;
    }
    log().info(QStringLiteral("Starting search index backfill for %1 (%2 rooms)").arg(userId).arg(roomIds.size()));
    int total = 0;
    for (qsizetype group = 0; group < roomIds.size(); group += kBackfillGroup) {
        if (group > 0) {
            auto pause = QCoro::sleepFor(m_backfillPause);
            co_await std::move(pause);
        }
        for (const QString &roomId : roomIds.mid(group, kBackfillGroup)) {
            // Leaves without setting the flag, so a stopped backfill starts over at the next run.
            if (!self || m_disposed)
                co_return;
            auto room = backfillRoom(roomId);
            total += co_await std::move(room);
        }
    }
    if (!self || m_disposed)
        co_return;
    if (total < 1) {
        log().warning(QStringLiteral("Backfill produced 0 events for %1 (%2 rooms) — will retry next launch").arg(userId).arg(roomIds.size()));
        co_return;
    }
    // Set last, because from then on a run does no more than count the indexed messages.
    auto setting = database->settingsDao().setSetting(searchBackfillFlagKey(userId), QStringLiteral("true"));
    co_await std::move(setting);
    log().info(QStringLiteral("Backfill complete for %1: %2 events indexed across %3 rooms").arg(userId).arg(total).arg(roomIds.size()));
}

} // namespace ostrel
