/*
 * Mirrors a room's timeline into the rows of a RoomMessages, where an event may have a row or
 * none. m_shown holds one flag per timeline event and m_shownCount the number of set flags; rowFor
 * turns a timeline index into a row by counting flags. The handlers therefore work out the row
 * first and change flags, count and m_messages afterwards. rebuild starts over from all loaded
 * events, while the timeline's signals lead to changes of the affected rows only. Built rows
 * depend on m_othersReadUpTo and the builder's sender cache, so both are renewed before a full
 * pass.
 */
#include "features/chat/data/matrix_timeline_projection.h"

#include "core/providers/async_value.h"

#include <limits>

namespace ostrel {

MatrixTimelineProjection::MatrixTimelineProjection(matrix::Room &room, QString ownUserId, std::shared_ptr<RoomMessages> messages,
                                                   bool showRedacted, QObject *parent)
    : QObject(parent)
    , m_room(&room)
    , m_builder(room, std::move(ownUserId))
    , m_messages(std::move(messages))
    , m_showRedacted(showRedacted)
{
    matrix::Timeline *timeline = &room.timeline();
    connect(timeline, &matrix::Timeline::inserted, this, &MatrixTimelineProjection::onInserted);
    connect(timeline, &matrix::Timeline::removed, this, &MatrixTimelineProjection::onRemoved);
    connect(timeline, &matrix::Timeline::eventChanged, this, &MatrixTimelineProjection::onEventChanged);
    connect(timeline, &matrix::Timeline::paginationChanged, this, &MatrixTimelineProjection::onPaginationChanged);
    connect(&room, &matrix::Room::receiptsChanged, this, &MatrixTimelineProjection::onReceiptsChanged);
    connect(&room, &matrix::Room::stateChanged, this, [this](const QString &type) {
        // Names, avatars and encryption show on every row.
        if (type == QLatin1String("m.room.member") || type == QLatin1String("m.room.encryption"))
            refreshRows();
    });
    // Takes in the events that are loaded already; later ones arrive through the signals connected
    // above.
    rebuild();
    openRoom();
}

MatrixTimelineProjection::~MatrixTimelineProjection()
{
    if (m_room)
        m_room->close();
}

// The constructor drops the returned task, so an exception would reach no caller and is logged
// here instead. This object may be destroyed while open() is running, which is why nothing after
// the await touches a member: the room is held in a local QPointer and the logger is a local one.
QCoro::Task<> MatrixTimelineProjection::openRoom()
{
    QPointer<matrix::Room> room = m_room;
    try {
        co_await room->open();
    } catch (...) {
        Logger(QStringLiteral("MatrixTimelineProjection"))
            .warning(QStringLiteral("Failed to load the details of ") + (room ? room->id() : QString()) + QStringLiteral(": ")
                     + describeException(std::current_exception()));
    }
}

void MatrixTimelineProjection::setShowRedacted(bool show)
{
    if (m_showRedacted == show)
        return;
    m_showRedacted = show;
    rebuild();
}

void MatrixTimelineProjection::rebuild()
{
    if (!m_room)
        return;
    const matrix::Timeline &timeline = m_room->timeline();
    m_builder.forgetSenders();
    // Must come before the loop, because tryBuild passes this value into every row.
    m_othersReadUpTo = m_builder.othersReadUpTo();
    m_replies.clear();
    m_shown.fill(false, timeline.count());
    QList<MessageDisplay> rows;
    rows.reserve(timeline.count());
    for (int index = 0; index < timeline.count(); ++index) {
        const matrix::RoomEvent &event = timeline.at(index);
        // Noted for events without a row too; refreshRepliesTo checks m_shown itself before it
        // touches a reply.
        noteReply(event);
        if (std::optional<MessageDisplay> message = tryBuild(event)) {
            rows.append(std::move(*message));
            m_shown[index] = true;
        }
    }
    m_shownCount = int(rows.size());
    m_messages->reset(std::move(rows));
    m_messages->setAtStart(!timeline.canPaginateBack());
    Q_EMIT updated();
}

// In place: the same events keep their rows, so that a list that shows them
// keeps its place (member events that a page of history brings come while
// the user reads at the oldest messages).
void MatrixTimelineProjection::refreshRows()
{
    if (!m_room)
        return;
    const matrix::Timeline &timeline = m_room->timeline();
    m_builder.forgetSenders();
    m_othersReadUpTo = m_builder.othersReadUpTo();
    int row = 0;
    for (int index = 0; index < timeline.count(); ++index) {
        if (!m_shown.at(index))
            continue;
        // When the build fails, the old row stays. The row number still advances, since m_shown
        // goes on counting that event.
        if (std::optional<MessageDisplay> message = tryBuild(timeline.at(index)))
            m_messages->replace(row, *message);
        ++row;
    }
    Q_EMIT updated();
}

// Both branches give the number of shown events before `index`. With flags 1,0,1,1, index 1 counts
// one flag from the front and gives row 1; index 3 takes the count of 3 less the one flag from
// there on and gives row 2. This holds only while m_shownCount matches m_shown.
int MatrixTimelineProjection::rowFor(int index) const
{
    // Count from the nearer end: changes come mostly at the newest end (sync)
    // or the oldest (history).
    if (index <= m_shown.size() / 2)
        return int(std::count(m_shown.cbegin(), m_shown.cbegin() + index, true));
    return m_shownCount - int(std::count(m_shown.cbegin() + index, m_shown.cend(), true));
}

std::optional<MessageDisplay> MatrixTimelineProjection::tryBuild(const matrix::RoomEvent &event) const
{
    if (!MatrixMessageBuilder::isDisplayed(event, m_showRedacted))
        return std::nullopt;
    // An event that cannot be built costs only its own row: it is treated like one that is not
    // displayed, and the caller's loop goes on.
    try {
        return m_builder.build(event, m_othersReadUpTo);
    } catch (const std::exception &error) {
        m_log.warning(QStringLiteral("Skipping event %1 in %2: %3").arg(event.eventId, m_room->id(), QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

void MatrixTimelineProjection::noteReply(const matrix::RoomEvent &event)
{
    const std::optional<matrix::Relation> relation = event.relation();
    if (relation && !relation->inReplyTo.isEmpty())
        m_replies[relation->inReplyTo].insert(event.eventId);
}

void MatrixTimelineProjection::onInserted(int first, int last)
{
    const matrix::Timeline &timeline = m_room->timeline();
    // Taken while m_shown still describes the timeline without the new events; after the insert
    // below, the count from the far end would include them.
    const int row = rowFor(first);
    QList<MessageDisplay> rows;
    QList<bool> shown;
    for (int index = first; index <= last; ++index) {
        const matrix::RoomEvent &event = timeline.at(index);
        noteReply(event);
        std::optional<MessageDisplay> message = tryBuild(event);
        shown.append(message.has_value());
        if (message)
            rows.append(std::move(*message));
    }
    m_shown.insert(first, shown.size(), false);
    std::copy(shown.cbegin(), shown.cend(), m_shown.begin() + first);
    m_shownCount += int(rows.size());
    m_messages->insert(row, rows);
    m_messages->markLoaded();
    // Replies loaded before their target now find it.
    for (int index = first; index <= last; ++index)
        refreshRepliesTo(timeline.at(index).eventId);
    Q_EMIT updated();
}

void MatrixTimelineProjection::onRemoved(int first, int last)
{
    // Row and count are both read before the flags go. With flags 1,1,0,1 and events 1 to 2
    // removed, row is 1 and removed is 1, so rows 1 to 1 go. When none of the events had a row,
    // the range ends before it starts.
    const int row = rowFor(first);
    const int removed = int(std::count(m_shown.cbegin() + first, m_shown.cbegin() + last + 1, true));
    m_shown.remove(first, last - first + 1);
    m_shownCount -= removed;
    m_messages->remove(row, row + removed - 1);
    Q_EMIT updated();
}

void MatrixTimelineProjection::onEventChanged(int index)
{
    refreshEvent(index);
    refreshRepliesTo(m_room->timeline().at(index).eventId);
    Q_EMIT updated();
}

// An edit keeps the row, a redaction can take it away, and a change can also give a row to an
// event that had none. The row is computed before the flag flips; an event with neither an old nor
// a new row changes nothing.
void MatrixTimelineProjection::refreshEvent(int index)
{
    const int row = rowFor(index);
    const std::optional<MessageDisplay> message = tryBuild(m_room->timeline().at(index));
    if (m_shown.at(index) && message) {
        m_messages->replace(row, *message);
    } else if (m_shown.at(index)) {
        m_shown[index] = false;
        --m_shownCount;
        m_messages->remove(row, row);
    } else if (message) {
        m_shown[index] = true;
        ++m_shownCount;
        m_messages->insert(row, {*message});
    }
}

void MatrixTimelineProjection::refreshRepliesTo(const QString &eventId)
{
    const auto replies = m_replies.constFind(eventId);
    if (replies == m_replies.cend())
        return;
    for (const QString &replyId : *replies) {
        const int index = m_room->timeline().indexOf(replyId);
        // A removed reply stays in m_replies until the next rebuild, so its id may no longer be in
        // the timeline.
        if (index >= 0 && m_shown.at(index))
            refreshEvent(index);
    }
}

void MatrixTimelineProjection::onPaginationChanged()
{
    const matrix::Timeline &timeline = m_room->timeline();
    // While a page is running, the event count is recorded; once it has ended, a larger count
    // means that events came. From 50 to 70 the page is noted, still at 50 it is not.
    m_messages->setAtStart(!timeline.canPaginateBack());
    // Only a page that came: a failed one is not asked for again at once.
    if (timeline.isPaginating())
        m_eventsBeforePage = timeline.count();
    else if (timeline.count() > m_eventsBeforePage)
        m_messages->notePageLoaded();
    Q_EMIT updated();
}

void MatrixTimelineProjection::onReceiptsChanged()
{
    const std::optional<qint64> before = m_othersReadUpTo;
    m_othersReadUpTo = m_builder.othersReadUpTo();
    if (before == m_othersReadUpTo)
        return;
    // Only own messages newer than the older of the two read times change.
    const qint64 since = before && m_othersReadUpTo ? std::min(*before, *m_othersReadUpTo) : std::numeric_limits<qint64>::min();
    for (int row = 0; row < m_messages->count(); ++row) {
        MessageDisplay message = m_messages->at(row);
        const qint64 sent = message.timestamp.toMSecsSinceEpoch();
        // Rows run newest first, so the first one that is too old ends the pass. When the read
        // time moves from 1000 to 5000, a message sent at 900 was read before and still is. If
        // either time is unset, `since` is the smallest value and every row is visited.
        if (sent < since)
            break;
        if (message.verificationState)
            continue;
        message.receiptStatus = MatrixMessageBuilder::receiptFor(message.isOwn, sent, m_othersReadUpTo);
        m_messages->replace(row, message);
    }
    Q_EMIT updated();
}

} // namespace ostrel
