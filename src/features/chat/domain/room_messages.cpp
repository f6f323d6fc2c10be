/*
 * Keeps a room's messages and announces each change around the moment it happens: one signal
 * before the list is touched, one after, then the count. Load state and write refusal are
 * announced only when they differ from before.
 */
#include "features/chat/domain/room_messages.h"

namespace ostrel {

int RoomMessages::rowOf(const QString &eventId) const
{
    for (int row = 0; row < m_messages.size(); ++row) {
        if (m_messages.at(row).eventId == eventId)
            return row;
    }
    return -1;
}

void RoomMessages::reset(QList<MessageDisplay> messages)
{
    const int before = count();
    Q_EMIT aboutToReset();
    m_messages = std::move(messages);
    Q_EMIT wasReset();
    // Comes after the new list is in place, so whoever hears loadedChanged already sees the
    // messages.
    markLoaded();
    if (count() != before)
        Q_EMIT countChanged();
}

void RoomMessages::insert(int row, const QList<MessageDisplay> &messages)
{
    if (messages.isEmpty())
        return;
    const int last = row + int(messages.size()) - 1;
    Q_EMIT aboutToInsert(row, last);
    // Opens the gap with blank messages, then fills it: three messages at row 2 take rows 2 to 4.
    m_messages.insert(row, messages.size(), MessageDisplay());
    std::copy(messages.cbegin(), messages.cend(), m_messages.begin() + row);
    Q_EMIT inserted(row, last);
    Q_EMIT countChanged();
}

void RoomMessages::remove(int first, int last)
{
    if (last < first)
        return;
    Q_EMIT aboutToRemove(first, last);
    m_messages.remove(first, last - first + 1);
    Q_EMIT removed(first, last);
    Q_EMIT countChanged();
}

void RoomMessages::replace(int row, const MessageDisplay &message)
{
    if (m_messages.at(row) == message)
        return;
    m_messages[row] = message;
    Q_EMIT changed(row);
}

void RoomMessages::markFailed(const QString &reason)
{
    if (m_loaded || m_loadFailure == reason)
        return;
    m_loadFailure = reason;
    Q_EMIT loadFailureChanged();
}

void RoomMessages::setWriteRefusal(const QString &refusal)
{
    if (m_writeRefusal == refusal)
        return;
    m_writeRefusal = refusal;
    Q_EMIT writeRefusalChanged();
}

void RoomMessages::markLoaded()
{
    if (m_loaded)
        return;
    // Must run before m_loaded is set, since markFailed ignores calls on a loaded list and an old
    // reason would stay.
    markFailed(QString());
    m_loaded = true;
    Q_EMIT loadedChanged();
}

} // namespace ostrel
