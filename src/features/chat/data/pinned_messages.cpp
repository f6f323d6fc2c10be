/*
 * Turns a room's pinned event ids into cards with sender name, time and text. loadPinnedMessages
 * fetches the events and passes each through pinnedMessage, which combines pinnedSenderName and
 * pinnedMessageBody; pinnedTimeLabel formats a time on its own, relative to a given now.
 */
#include "features/chat/data/pinned_messages.h"

#include "matrix/rooms/room.h"

#include <QPointer>

namespace ostrel {

namespace {

constexpr qint64 dayMs = 24 * 60 * 60 * 1000;

// "@john_doe:example.org" reads "John Doe".
QString nameFromUserId(const QString &userId)
{
    QString local = userId.startsWith(QLatin1Char('@')) ? userId.mid(1) : userId;
    local = local.section(QLatin1Char(':'), 0, 0).replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words = local.split(QLatin1Char(' '));
    for (QString &word : words) {
        // Doubled or leading underscores give empty words, which have no first letter to change:
        // "a__b" becomes "A  B" with both spaces kept.
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

QString pinnedSenderName(const matrix::RoomState &state, const QString &userId)
{
    if (userId.isEmpty())
        return QObject::tr("Unknown user");
    const std::optional<matrix::RoomMember> member = state.member(userId);
    if (member && !member->displayName.isEmpty())
        return member->displayName;
    return nameFromUserId(userId);
}

QString pinnedMessageBody(const matrix::RoomEvent &event)
{
    if (event.isRedacted())
        return QObject::tr("Redacted");
    const QString body = event.content.value(QLatin1String("body")).toString();
    if (!body.isEmpty())
        return body;
    return QObject::tr("Unknown message format of type \"%1\"").arg(event.type);
}

QString pinnedTimeLabel(const QDateTime &time, const QDateTime &now)
{
    // Counts elapsed time, not calendar days: a message from 23 hours ago shows a clock time even
    // if it was sent yesterday, one from 47 hours ago counts as 1 and shows its weekday.
    const qint64 days = time.msecsTo(now) / dayMs;
    if (days == 0)
        return time.toLocalTime().toString(QStringLiteral("HH:mm"));
    if (days < 7) {
        static const char *const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one.
        return QString::fromLatin1(weekdays[time.toLocalTime().date().dayOfWeek() - 1]);
    }
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

PinnedMessage pinnedMessage(const matrix::RoomEvent &event, const matrix::RoomState &state)
{
    return {event.eventId, pinnedSenderName(state, event.sender), QDateTime::fromMSecsSinceEpoch(event.originServerTs),
            pinnedMessageBody(event)};
}

QCoro::Task<std::vector<PinnedMessage>> loadPinnedMessages(matrix::Room *room, std::function<bool()> wanted)
{
    QPointer<matrix::Room> guard(room);
    // A copy of the list, so pins that change during the fetches do not disturb the loop. Without
    // a room it is empty, and the null guard is never used.
    const QStringList pinned = room ? room->state().pinnedEvents() : QStringList();
    std::vector<PinnedMessage> messages;
    for (const QString &eventId : pinned) {
        std::optional<matrix::RoomEvent> event;
        try {
            auto fetch = guard->fetchEvent(eventId);
            event = co_await std::move(fetch);
        } catch (const std::exception &) {
            // Left out, as one that is not found.
        }
        // The room may have gone during the await, so this check has to come before the guard is
        // used again, after a failed fetch as well.
        if (!guard || !wanted())
            co_return std::vector<PinnedMessage>();
        if (event)
            messages.push_back(pinnedMessage(*event, guard->state()));
    }
    co_return messages;
}

} // namespace ostrel
