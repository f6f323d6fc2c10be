#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace ostrel {

// Where one account's rows of the room list come from: a Matrix client's
// rooms, a Telegram account's chats, a Session identity's conversations.
// A source keeps its last good rows when a refresh fails.
class RoomListSource : public QObject
{
    Q_OBJECT

public:
    explicit RoomListSource(QString accountUserId, QObject *parent = nullptr)
        : QObject(parent)
        , m_accountUserId(std::move(accountUserId))
    {
    }

    // The account every row of this source names as its own.
    const QString &accountUserId() const { return m_accountUserId; }
    // The rows in no particular order.
    virtual QList<OstrelRoomSummary> rows() const = 0;
    // One room's row; none when the room is not listed (any more).
    virtual std::optional<OstrelRoomSummary> row(const QString &roomId) const = 0;

Q_SIGNALS:
    // These rooms' rows changed, came or went.
    void changed(const QSet<QString> &roomIds);

private:
    QString m_accountUserId;
};

} // namespace ostrel
