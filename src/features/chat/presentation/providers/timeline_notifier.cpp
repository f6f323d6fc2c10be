/*
 * Keeps one projection for each opened room and reacts when it updates. ensureTimeline opens a
 * room at once or, while the client does not know it, leaves the id in m_awaited until roomAdded
 * brings the room. open then wires the timeline to the event sink and the projection to
 * afterUpdate, which pages back while nothing can be displayed and marks the active room read. The
 * history coroutines look rooms up among the same projections, so they load nothing for a room
 * that was not opened.
 */
#include "features/chat/presentation/providers/timeline_notifier.h"

#include "core/utils/background_task.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

#include <chrono>

namespace ostrel {

namespace {

// Bounds requestHistoryUntilDate: a full run of 20 passes spends 20 x 100 ms = 2 s in pauses
// alone, on top of the requests.
constexpr int maxHistoryPassesUntilDate = 20;
constexpr std::chrono::milliseconds pauseBetweenPasses{100};

} // namespace

// m_repository is built from the member m_client, which must stay declared before it: members are
// initialised in declaration order, and the parameter has been moved from by then.
TimelineNotifier::TimelineNotifier(std::shared_ptr<matrix::MatrixClient> client, bool showRedacted, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_repository(m_client)
    , m_showRedacted(showRedacted)
{
    if (!m_client)
        return;
    connect(m_client.get(), &matrix::MatrixClient::roomAdded, this, [this](matrix::Room *room) {
        // remove() is true only for an id that was waiting, so rooms nobody asked for stay closed.
        if (m_awaited.remove(room->id()))
            open(*room);
    });
}

TimelineNotifier::~TimelineNotifier()
{
    // The projections follow rooms of the client: end them while it lives.
    qDeleteAll(m_projections);
}

std::shared_ptr<RoomMessages> TimelineNotifier::messages(const QString &roomId)
{
    // A reference into the hash: operator[] adds an empty pointer for a new id, and the assignment
    // below fills that same slot.
    std::shared_ptr<RoomMessages> &messages = m_messages[roomId];
    if (!messages)
        messages = std::make_shared<RoomMessages>();
    return messages;
}

void TimelineNotifier::ensureTimeline(const QString &roomId)
{
    // The contains() test is what keeps a room to one projection; open does not check again.
    if (!m_client || m_projections.contains(roomId))
        return;
    matrix::Room *room = m_client->room(roomId);
    if (!room) {
        m_awaited.insert(roomId);
        return;
    }
    open(*room);
}

void TimelineNotifier::open(matrix::Room &room)
{
    auto *projection = new MatrixTimelineProjection(room, m_client->userId(), messages(room.id()), m_showRedacted);
    m_projections.insert(room.id(), projection);
    connect(projection, &MatrixTimelineProjection::updated, this, [this, projection] { afterUpdate(*projection); });
    const matrix::Timeline *timeline = &room.timeline();
    // The projection is the context object, so deleting it also ends these two connections.
    connect(timeline, &matrix::Timeline::inserted, projection, [this, room = &room](int first, int last) { passOnEvents(*room, first, last); });
    connect(timeline, &matrix::Timeline::eventChanged, projection, [this, room = &room](int index) { passOnEvents(*room, index, index); });
    // Events loaded before the connections were made are handed on here. An empty timeline gives
    // the range 0 to -1, which passOnEvents drops.
    passOnEvents(room, 0, timeline->count() - 1);
    // An update signalled before the connection above would go unheard, so the first check is made
    // by hand.
    afterUpdate(*projection);
    // Opening marks the room read whether or not it is the active one; later updates do so for the
    // active room alone.
    markRead(room.id());
}

void TimelineNotifier::passOnEvents(const matrix::Room &room, int first, int last)
{
    // Both ends are included: 3 to 5 passes on three events, and a changed event comes as a range
    // of one.
    if (!m_eventSink || first > last)
        return;
    QList<matrix::RoomEvent> events;
    events.reserve(last - first + 1);
    for (int index = first; index <= last; ++index)
        events.append(room.timeline().at(index));
    m_eventSink(std::move(events), room.id());
}

void TimelineNotifier::afterUpdate(MatrixTimelineProjection &projection)
{
    matrix::Room *room = projection.room();
    if (!room)
        return;
    const matrix::Timeline &timeline = room->timeline();
    // A page may bring nothing displayable; the next update then lands here and asks for another.
    // The isPaginating() test keeps updates during a request from starting a second one.
    if (projection.messages()->count() == 0 && timeline.canPaginateBack() && !timeline.isPaginating()) {
        m_log.info(room->id() + QStringLiteral(": no displayable messages, auto-paginating"));
        runInBackground(requestHistory(room->id()), m_log, QStringLiteral("History request failed for ") + room->id());
    }
    if (room->id() != m_activeRoomId)
        return;
    const std::optional<matrix::RoomEvent> newest = room->lastEvent();
    // Skips the user's own messages, and repeated updates whose newest event has been marked
    // before.
    if (newest && newest->sender != m_client->userId() && m_markedRead.value(room->id()) != newest->eventId)
        markRead(room->id());
}

void TimelineNotifier::markRead(const QString &roomId)
{
    matrix::Room *room = m_client->room(roomId);
    const std::optional<matrix::RoomEvent> newest = room ? room->lastEvent() : std::nullopt;
    if (!newest)
        return;
    // Noted before the request starts, so updates arriving while it runs do not send it again.
    m_markedRead.insert(roomId, newest->eventId);
    runInBackground(m_repository.markAsRead(roomId), m_log, QStringLiteral("Failed to mark ") + roomId + QStringLiteral(" read"));
}

// The id is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<> TimelineNotifier::requestHistory(QString roomId)
{
    if (roomId.startsWith(QLatin1String("demo_")))
        co_return;
    MatrixTimelineProjection *projection = m_projections.value(roomId);
    if (!projection || !projection->room())
        co_return;
    co_await projection->room()->timeline().paginateBack();
}

QCoro::Task<bool> TimelineNotifier::requestHistoryUntilDate(QString roomId, QDateTime date)
{
    // The notifier may be deleted while the coroutine is suspended, so each pass checks self and
    // looks the projection up anew.
    QPointer<TimelineNotifier> self(this);
    for (int pass = 0; pass < maxHistoryPassesUntilDate; ++pass) {
        MatrixTimelineProjection *projection = self ? self->m_projections.value(roomId) : nullptr;
        if (!projection || !projection->room())
            co_return false;
        const RoomMessages &messages = *projection->messages();
        // The last index holds the oldest message. The comparison is strict: a message exactly at
        // `date` does not end the search.
        if (messages.count() > 0 && messages.at(messages.count() - 1).timestamp < date)
            co_return true;
        QPointer<matrix::Timeline> timeline(&projection->room()->timeline());
        if (!timeline->canPaginateBack())
            co_return false;
        co_await timeline->paginateBack();
        co_await QCoro::sleepFor(pauseBetweenPasses);
    }
    co_return false;
}

void TimelineNotifier::setDemoTimeline(const QString &roomId, QList<MessageDisplay> list)
{
    // The list is reset in place, so whoever already holds it sees the new messages.
    messages(roomId)->reset(std::move(list));
}

void TimelineNotifier::setShowRedacted(bool show)
{
    // Kept for projections opened later; those already open are told one by one.
    m_showRedacted = show;
    for (MatrixTimelineProjection *projection : std::as_const(m_projections))
        projection->setShowRedacted(show);
}

void TimelineNotifier::setActiveRoomId(const QString &roomId)
{
    if (m_activeRoomId == roomId)
        return;
    m_activeRoomId = roomId;
    Q_EMIT activeRoomIdChanged();
}

} // namespace ostrel
