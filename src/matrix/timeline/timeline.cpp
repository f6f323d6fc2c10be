/*
 * Keeps a room's loaded events as two lists, local echoes and server events, joined into one index
 * space that runs from newest to oldest. Sync batches enter at the newest server end, history
 * pages at the oldest, where trimming also cuts. Server events carry sequence numbers counted from
 * a moving front, so growth at either end leaves the stored numbers valid. Each insert and removal
 * sits between its before and after signals; relation updates that emit index signals of their own
 * follow once the indices are settled. Paging asks the source's store first, then the server.
 */
#include "matrix/timeline/timeline.h"

#include "matrix/errors/matrix_error.h"

#include <QPointer>

namespace ostrel::matrix {

namespace {

// Several pages in a row can hold only events already loaded (after a restart
// the history token points just before the newest batch).
constexpr int maxPagesPerRequest = 5;

} // namespace

// A source without a local store can keep this default: the empty list makes paginateBack() go on
// to the server.
QCoro::Task<QList<RoomEvent>> TimelineSource::fetchStored(QString, int)
{
    co_return QList<RoomEvent>();
}

// An empty token leaves the timeline's own history token in place.
QCoro::Task<QString> TimelineSource::fetchStoredHistoryToken()
{
    co_return QString();
}

Timeline::Timeline(TimelineSource &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
}

const RoomEvent &Timeline::at(int index) const
{
    if (index < m_pending.size())
        return m_pending.at(index);
    // m_remote is stored oldest first, so the index is mirrored: with 2 echoes and 5 server
    // events, index 2 is m_remote[4] and index 6 is m_remote[0].
    return m_remote[m_remote.size() - 1 - (index - m_pending.size())];
}

QList<RoomEvent> Timeline::events() const
{
    QList<RoomEvent> all = m_pending;
    all.reserve(count());
    for (auto it = m_remote.rbegin(); it != m_remote.rend(); ++it)
        all.append(*it);
    return all;
}

int Timeline::indexOf(const QString &eventId) const
{
    const auto seq = m_seqOf.constFind(eventId);
    // The sequence number minus m_frontSeq is the position in m_remote, which is then mirrored as
    // in at(). With 2 echoes, 5 server events, a front of -3 and a number of -1, the position is 2
    // and the index 2 + 5 - 1 - 2 = 4.
    if (seq != m_seqOf.cend())
        return int(m_pending.size() + m_remote.size() - 1 - (*seq - m_frontSeq));
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).eventId == eventId)
            return i;
    }
    return -1;
}

// The pointer goes into m_pending or m_remote, so use it before either list changes.
const RoomEvent *Timeline::lookup(const QString &eventId) const
{
    const int index = indexOf(eventId);
    return index < 0 ? nullptr : &at(index);
}

std::optional<RoomEvent> Timeline::find(const QString &eventId) const
{
    const RoomEvent *event = lookup(eventId);
    return event ? std::optional<RoomEvent>(*event) : std::nullopt;
}

std::optional<RoomEvent> Timeline::latestRemote() const
{
    return m_remote.empty() ? std::nullopt : std::optional<RoomEvent>(m_remote.back());
}

QList<RoomEvent> Timeline::relatedEvents(const QString &eventId, RelationType type) const
{
    QList<RoomEvent> related;
    for (const QString &id : m_related.value(eventId)) {
        // The ids filed in m_related can outlast their events: an echo may be gone, an event
        // redacted or replaced by a form with another relation. So each one is looked up and its
        // present relation checked again.
        const RoomEvent *event = lookup(id);
        if (!event || event->isRedacted())
            continue;
        const std::optional<Relation> relation = event->relation();
        if (relation && relation->type == type && relation->eventId == eventId)
            related.append(*event);
    }
    // Events with equal timestamps keep the order in which they were filed.
    std::stable_sort(related.begin(), related.end(), [](const RoomEvent &a, const RoomEvent &b) {
        return a.originServerTs < b.originServerTs;
    });
    return related;
}

std::optional<RoomEvent> Timeline::latestEdit(const RoomEvent &event) const
{
    std::optional<RoomEvent> latest;
    for (const RoomEvent &edit : relatedEvents(event.eventId, RelationType::Replace)) {
        // An edit by another sender, or one without an object as its new content, is passed over,
        // so an earlier valid edit still counts.
        if (edit.sender == event.sender && edit.type == QLatin1String("m.room.message")
            && edit.content.value(QLatin1String("m.new_content")).isObject())
            latest = edit; // oldest first: the last one wins
    }
    return latest;
}

RoomEvent Timeline::displayEvent(const RoomEvent &event) const
{
    // A redacted event is shown as it is; an edit that is still loaded must not bring content
    // back.
    if (event.isRedacted())
        return event;
    const std::optional<RoomEvent> edit = latestEdit(event);
    if (!edit)
        return event;
    RoomEvent shown = event;
    shown.content = edit->content.value(QLatin1String("m.new_content")).toObject();
    return shown;
}

void Timeline::indexRelation(const RoomEvent &event)
{
    // The target gets the change signal, not the event itself, because it is the target's
    // aggregation that differs now. A target that is not loaded is filed all the same and finds
    // its relations when it is paged in.
    const QString targetId = addRelation(event);
    if (!targetId.isEmpty())
        notifyChanged(targetId);
}

QString Timeline::addRelation(const RoomEvent &event)
{
    const std::optional<Relation> relation = event.relation();
    if (!relation || relation->eventId.isEmpty() || relation->type == RelationType::Unknown)
        return QString();
    QStringList &ids = m_related[relation->eventId];
    // The same event can be filed more than once, for example after replaceEvent(), and must not
    // count twice.
    if (!ids.contains(event.eventId))
        ids.append(event.eventId);
    return relation->eventId;
}

void Timeline::notifyChanged(const QString &eventId)
{
    const int index = indexOf(eventId);
    if (index >= 0)
        Q_EMIT eventChanged(index);
}

void Timeline::clearRemote()
{
    if (m_remote.empty())
        return;
    // The range is worked out while the events are still there: 2 echoes and 5 server events give
    // 2 to 6.
    const int first = int(m_pending.size());
    const int last = count() - 1;
    Q_EMIT aboutToRemove(first, last);
    m_remote.clear();
    m_seqOf.clear();
    m_related.clear();
    m_frontSeq = 0;
    Q_EMIT removed(first, last);
    // Clearing m_related also dropped what the echoes relate to, so they are filed again. This
    // waits for removed() because it can emit eventChanged() with the new indices.
    for (const RoomEvent &echo : std::as_const(m_pending))
        indexRelation(echo);
}

QList<RoomEvent> Timeline::appendSyncBatch(const QList<RoomEvent> &oldestFirst, bool limited, const QString &prevBatch)
{
    if (limited) {
        clearRemote();
        m_historyEnd = false;
    }
    // The token marks the point before this batch, so it is taken only when the batch will be the
    // oldest thing loaded. With older events present, paging has to go on from those instead.
    if (m_remote.empty() && !prevBatch.isEmpty()) {
        m_historyToken = prevBatch;
        m_tokenFromServer = false;
    }
    QList<RoomEvent> fresh;
    for (const RoomEvent &incoming : oldestFirst) {
        if (m_seqOf.contains(incoming.eventId))
            continue;
        const QString txnId = incoming.transactionId();
        // The server's copy of a send replaces its echo. It is matched by transaction id first,
        // then by event id, which the echo has once updatePending() has set it.
        for (const QString &id : {txnId, incoming.eventId}) {
            const int echo = id.isEmpty() ? -1 : pendingIndex(id);
            if (echo >= 0) {
                // The match may have been by event id, while removePending() is given the echo's
                // transaction id.
                removePending(m_pending.at(echo).transactionId());
                break;
            }
        }
        fresh.append(m_source.prepareEvent(incoming));
    }
    appendRemote(fresh);
    return fresh;
}

// Unlike appendSyncBatch(), this neither prepares the events nor looks for echoes to replace.
void Timeline::restore(const QList<RoomEvent> &oldestFirst, const QString &prevBatch)
{
    if (m_remote.empty() && !prevBatch.isEmpty()) {
        m_historyToken = prevBatch;
        m_tokenFromServer = false;
    }
    QList<RoomEvent> fresh;
    for (const RoomEvent &event : oldestFirst) {
        if (!m_seqOf.contains(event.eventId))
            fresh.append(event);
    }
    appendRemote(fresh);
}

void Timeline::appendRemote(const QList<RoomEvent> &fresh)
{
    if (fresh.isEmpty())
        return;
    // The newest server event sits right behind the echoes: with 2 echoes, 3 fresh events take the
    // indices 2 to 4 and older ones move up by 3.
    const int first = int(m_pending.size());
    Q_EMIT aboutToInsert(first, first + int(fresh.size()) - 1);
    for (const RoomEvent &event : fresh) {
        // Read before the push, the size is the new event's position, so front -2 with 5 events
        // gives the number 3.
        m_seqOf.insert(event.eventId, m_frontSeq + qint64(m_remote.size()));
        m_remote.push_back(event);
        // The sync's write to the store has its own copy of the text.
        m_remote.back().sourceJson.clear();
    }
    Q_EMIT inserted(first, first + int(fresh.size()) - 1);
    // Relations wait until the whole batch is in, since an event may relate to another one of the
    // same batch and the signals need final indices.
    for (const RoomEvent &event : fresh)
        indexRelation(event);
}

void Timeline::trimToNewest(int keep, const QString &historyToken)
{
    const int excess = int(m_remote.size()) - keep;
    // A page being loaded continues from the present oldest event, so trimming now would leave a
    // gap between that page and the events kept.
    if (excess <= 0 || m_paginating)
        return;
    // The oldest events have the highest indices: 1 echo, 10 server events and a keep of 4 make an
    // excess of 6 and remove the indices 5 to 10.
    const int last = count() - 1;
    Q_EMIT aboutToRemove(last - excess + 1, last);
    for (int i = 0; i < excess; ++i) {
        m_seqOf.remove(m_remote.front().eventId);
        m_remote.pop_front();
        // The front number moves along with each event dropped, so the remaining events keep their
        // numbers.
        ++m_frontSeq;
    }
    // Both indices are rebuilt before removed() goes out, so its receivers can already look events
    // up.
    keepUnshared();
    Q_EMIT removed(last - excess + 1, last);
    m_historyToken = historyToken;
    m_tokenFromServer = false;
    // Even if the start of the room had been reached, the events just dropped are history to page
    // back again.
    m_historyEnd = false;
    Q_EMIT paginationChanged();
}

// The few events a trimmed timeline keeps stay for long: they and their
// indices get memory of their own rather than that of the sync's parse.
// The relations are those of the events kept, also where the target was
// let go of: a reaction or an edit kept applies again to its target when
// that is paged back.
void Timeline::keepUnshared()
{
    m_seqOf.clear();
    m_related.clear();
    for (std::size_t i = 0; i < m_remote.size(); ++i) {
        m_remote[i] = m_remote[i].unsharedCopy();
        m_seqOf.insert(m_remote[i].eventId, m_frontSeq + qint64(i));
        // Files without emitting anything, because the caller is still between aboutToRemove() and
        // removed().
        addRelation(m_remote[i]);
    }
    for (const RoomEvent &echo : std::as_const(m_pending))
        addRelation(echo);
}

void Timeline::setHistoryToken(const QString &token)
{
    m_historyToken = token;
    m_tokenFromServer = true;
    // An empty token means that the server has nothing older.
    m_historyEnd = token.isEmpty();
    Q_EMIT paginationChanged();
}

int Timeline::prependHistory(const room_requests::MessagesPage &page)
{
    // The token moves on even if the whole page is already loaded; otherwise the next request
    // would fetch the same page again.
    m_historyToken = page.end;
    m_tokenFromServer = true;
    m_historyEnd = page.end.isEmpty();
    return prependEvents(page.chunk);
}

int Timeline::prependEvents(const QList<RoomEvent> &newestFirst)
{
    QList<RoomEvent> older;
    for (const RoomEvent &event : newestFirst) {
        if (!m_seqOf.contains(event.eventId) && !event.eventId.isEmpty())
            older.append(m_source.prepareEvent(event));
    }
    if (older.isEmpty())
        return 0;
    // Older events go behind everything loaded, so no existing index shifts.
    const int first = count();
    Q_EMIT aboutToInsert(first, first + int(older.size()) - 1);
    for (const RoomEvent &event : std::as_const(older)) {
        m_remote.push_front(event);
        // Numbers run downwards and may be negative: with a front of 0, two events get -1 and -2,
        // the second being the older.
        m_seqOf.insert(event.eventId, --m_frontSeq);
    }
    Q_EMIT inserted(first, first + int(older.size()) - 1);
    for (const RoomEvent &event : std::as_const(older))
        indexRelation(event);
    return int(older.size());
}

QCoro::Task<int> Timeline::paginateBack(int limit)
{
    // With server events loaded, the store is asked even when there is no token to go on with, as
    // it may hold events older than the front.
    if (m_paginating || (!canPaginateBack() && m_remote.empty()))
        co_return 0;
    m_paginating = true;
    Q_EMIT paginationChanged();
    // The timeline can be destroyed while the coroutine is suspended, so self is tested after each
    // wait, before any member is touched.
    QPointer<Timeline> self(this);
    int added = 0;
    if (!m_remote.empty()) {
        QCoro::Task<QList<RoomEvent>> reading = m_source.fetchStored(m_remote.front().eventId, limit);
        const QList<RoomEvent> stored = co_await std::move(reading);
        if (!self)
            co_return 0;
        added = prependEvents(stored);
    }
    if (added == 0 && !m_tokenFromServer && !m_historyEnd) {
        // Past the stored events, a sync's token can point back over events
        // the store holds; the store knows where its own history ends.
        QCoro::Task<QString> reading = m_source.fetchStoredHistoryToken();
        const QString token = co_await std::move(reading);
        if (!self)
            co_return 0;
        if (!token.isEmpty())
            m_historyToken = token;
    }
    // The server is asked only when the store added nothing, so one call never mixes the two.
    if (added == 0 && canPaginateBack()) {
        QCoro::Task<int> paging = pageBackFromServer(limit);
        added = co_await std::move(paging);
        if (!self)
            co_return 0;
    }
    endPagination();
    co_return added;
}

QCoro::Task<int> Timeline::pageBackFromServer(int limit)
{
    QPointer<Timeline> self(this);
    int added = 0;
    try {
        // Stops at the first page that adds something: if two pages hold only loaded events and
        // the third adds 12, the result is 12. It can also end at 0 with history left, after the
        // last page allowed.
        for (int page = 0; page < maxPagesPerRequest && added == 0 && canPaginateBack(); ++page) {
            const room_requests::MessagesPage result = co_await m_source.fetchHistory(m_historyToken, limit, &m_scope);
            if (!self)
                co_return 0;
            // The page's state is handed over before its events go through prepareEvent().
            m_source.applyHistoryState(result.state);
            added = prependHistory(result);
        }
    } catch (const MatrixError &error) {
        // A cancelled request means this timeline is being destroyed.
        if (error.isCancelled() || !self)
            throw;
        // The exception skips the end of paginateBack(), so the loading flag is cleared here; left
        // set, it would block all later paging.
        endPagination();
        throw;
    }
    co_return added;
}

void Timeline::endPagination()
{
    m_paginating = false;
    Q_EMIT paginationChanged();
}

bool Timeline::replaceEvent(const RoomEvent &event)
{
    const auto seq = m_seqOf.constFind(event.eventId);
    if (seq == m_seqOf.cend())
        return false;
    // The event keeps its position and sequence number, so no insert or removal is signalled.
    m_remote[*seq - m_frontSeq] = event;
    notifyChanged(event.eventId);
    // The new form may show a relation that the old one did not.
    indexRelation(event);
    return true;
}

std::optional<RoomEvent> Timeline::applyRedaction(const RoomEvent &redaction)
{
    const QString targetId = redaction.redactedEventId();
    const auto seq = m_seqOf.constFind(targetId);
    if (seq == m_seqOf.cend())
        return std::nullopt;
    RoomEvent &target = m_remote[*seq - m_frontSeq];
    if (target.isRedacted())
        return std::nullopt;
    // Read before the event is overwritten: the redacted copy need not carry the relation, yet the
    // event it pointed to must be told that its aggregation changed.
    const std::optional<Relation> relation = target.relation();
    target = redactedCopy(target, redaction);
    notifyChanged(targetId);
    if (relation && !relation->eventId.isEmpty())
        notifyChanged(relation->eventId);
    return target;
}

int Timeline::pendingIndex(const QString &id) const
{
    for (int i = 0; i < m_pending.size(); ++i) {
        const RoomEvent &echo = m_pending.at(i);
        // Either id will do, because an echo keeps its transaction id after the server has given
        // it an event id.
        if (echo.transactionId() == id || echo.eventId == id)
            return i;
    }
    return -1;
}

void Timeline::addPending(const RoomEvent &echo)
{
    Q_EMIT aboutToInsert(0, 0);
    // Every index moves up by one, but the sequence numbers stay right, since indexOf() adds the
    // number of echoes afresh.
    m_pending.prepend(echo);
    Q_EMIT inserted(0, 0);
    indexRelation(echo);
    Q_EMIT pendingChanged();
}

void Timeline::updatePending(const QString &txnId, SendState state, const QString &eventId)
{
    const int index = pendingIndex(txnId);
    if (index < 0)
        return;
    RoomEvent &echo = m_pending[index];
    echo.sendState = state;
    // An empty id, as on a failed send, leaves the echo's id alone.
    if (!eventId.isEmpty())
        echo.eventId = eventId;
    Q_EMIT eventChanged(index);
    Q_EMIT pendingChanged();
}

void Timeline::setPendingContent(const QString &txnId, const QJsonObject &content)
{
    const int index = pendingIndex(txnId);
    if (index < 0)
        return;
    m_pending[index].content = content;
    Q_EMIT eventChanged(index);
    Q_EMIT pendingChanged();
}

void Timeline::removePending(const QString &txnId)
{
    const int index = pendingIndex(txnId);
    if (index < 0)
        return;
    Q_EMIT aboutToRemove(index, index);
    // A copy is kept so that its relation can still be read after the removal. The target is then
    // told to aggregate without this echo.
    const RoomEvent echo = m_pending.takeAt(index);
    Q_EMIT removed(index, index);
    if (const std::optional<Relation> relation = echo.relation())
        notifyChanged(relation->eventId);
    Q_EMIT pendingChanged();
}

std::optional<RoomEvent> Timeline::pending(const QString &txnId) const
{
    const int index = pendingIndex(txnId);
    return index < 0 ? std::nullopt : std::optional<RoomEvent>(m_pending.at(index));
}

} // namespace ostrel::matrix
