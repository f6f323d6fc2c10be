#pragma once

#include "matrix/api/room_requests.h"
#include "matrix/events/room_event.h"
#include "matrix/transport/request_scope.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <optional>

namespace ostrel::matrix {

// Where a timeline's older events come from, and what the room does to each
// event before it enters (the place where decryption will happen).
class TimelineSource
{
public:
    virtual ~TimelineSource() = default;
    virtual QCoro::Task<room_requests::MessagesPage> fetchHistory(QString from, int limit, RequestScope *scope) = 0;
    // Up to `limit` events kept locally before `eventId`, newest first and
    // not yet prepared; none when there are none.
    virtual QCoro::Task<QList<RoomEvent>> fetchStored(QString eventId, int limit);
    // Where the server's history goes on once the stored events run out;
    // empty when nothing is stored.
    virtual QCoro::Task<QString> fetchStoredHistoryToken();
    virtual RoomEvent prepareEvent(RoomEvent event) = 0;
    virtual void applyHistoryState(const QList<RoomEvent> &state) = 0;
};

// The loaded events of one room, newest first: this device's sends that the
// server has not sent back yet (local echoes), then the server's events. It
// aggregates relations (annotations, edits, references) over the loaded events
// and applies redactions in place. Inserts and removals come as paired
// before/after signals with the affected index range, so that a list model
// can forward them as they are.
class Timeline : public QObject
{
    Q_OBJECT

public:
    // How many events one history request asks for.
    static constexpr int pageSize = 30;

    explicit Timeline(TimelineSource &source, QObject *parent = nullptr);

    int count() const { return int(m_pending.size() + m_remote.size()); }
    const RoomEvent &at(int index) const;
    QList<RoomEvent> events() const;
    int indexOf(const QString &eventId) const;
    std::optional<RoomEvent> find(const QString &eventId) const;
    // The newest event from the server (not a local echo).
    std::optional<RoomEvent> latestRemote() const;

    // The loaded events that relate to `eventId` with `type`, oldest first,
    // redacted ones left out.
    QList<RoomEvent> relatedEvents(const QString &eventId, RelationType type) const;
    // The newest "m.replace" by the event's own sender, of type "m.room.message".
    std::optional<RoomEvent> latestEdit(const RoomEvent &event) const;
    // The event as last edited: its content replaced by the edit's "m.new_content".
    RoomEvent displayEvent(const RoomEvent &event) const;

    bool canPaginateBack() const { return !m_historyEnd && !m_historyToken.isEmpty(); }
    bool isPaginating() const { return m_paginating; }
    // Loads one page of older events: from the source's local store while it
    // has them, else from the server (more pages when a page brought only
    // events already loaded); the number of events added. A call while a
    // page is loading returns 0 at once.
    QCoro::Task<int> paginateBack(int limit = pageSize);

    // For the room: server events in the order sent (oldest first). A
    // `limited` batch follows a gap: the loaded events are dropped first.
    // Gives the events added, as prepared.
    QList<RoomEvent> appendSyncBatch(const QList<RoomEvent> &oldestFirst, bool limited, const QString &prevBatch);
    // Events as they were stored, already prepared (oldest first).
    void restore(const QList<RoomEvent> &oldestFirst, const QString &prevBatch);
    // Keeps only the newest `keep` server events in memory; older history is
    // paged back again from the store, then from the server at `historyToken`.
    void trimToNewest(int keep, const QString &historyToken);
    void setHistoryToken(const QString &token);
    // Puts a new form of a loaded server event in its place (an event
    // decrypted after its key arrived); false when it is not loaded.
    bool replaceEvent(const RoomEvent &event);
    // Returns the redacted copy when the target is loaded.
    std::optional<RoomEvent> applyRedaction(const RoomEvent &redaction);
    void addPending(const RoomEvent &echo);
    // The server accepted a send (`eventId` set) or it failed for good.
    void updatePending(const QString &txnId, SendState state, const QString &eventId = QString());
    void setPendingContent(const QString &txnId, const QJsonObject &content);
    void removePending(const QString &txnId);
    std::optional<RoomEvent> pending(const QString &txnId) const;
    // The local echoes, newest first.
    const QList<RoomEvent> &pendingEvents() const { return m_pending; }

Q_SIGNALS:
    void aboutToInsert(int first, int last);
    void inserted(int first, int last);
    void aboutToRemove(int first, int last);
    void removed(int first, int last);
    void eventChanged(int index);
    void paginationChanged();
    // A local echo came, went, or changed its state or content.
    void pendingChanged();

private:
    const RoomEvent *lookup(const QString &eventId) const;
    int pendingIndex(const QString &txnId) const;
    void clearRemote();
    void keepUnshared();
    void indexRelation(const RoomEvent &event);
    // Files the event under the id it relates to; that id, or empty.
    QString addRelation(const RoomEvent &event);
    void notifyChanged(const QString &eventId);
    void appendRemote(const QList<RoomEvent> &fresh);
    int prependHistory(const room_requests::MessagesPage &page);
    int prependEvents(const QList<RoomEvent> &newestFirst);
    QCoro::Task<int> pageBackFromServer(int limit);
    void endPagination();

    TimelineSource &m_source;
    QList<RoomEvent> m_pending;      // newest first
    std::deque<RoomEvent> m_remote;  // oldest first
    qint64 m_frontSeq = 0;           // sequence number of m_remote.front()
    QHash<QString, qint64> m_seqOf;  // event id -> sequence number
    QHash<QString, QStringList> m_related; // target id -> ids of events relating to it
    QString m_historyToken;
    // Whether m_historyToken came from a history page of the server, rather
    // than from a sync (which may point back over events the store holds).
    bool m_tokenFromServer = false;
    bool m_historyEnd = false;
    bool m_paginating = false;
    RequestScope m_scope;
};

} // namespace ostrel::matrix
