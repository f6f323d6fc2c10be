#pragma once

#include "core/utils/logger.h"
#include "features/chat/data/matrix_message_builder.h"
#include "features/chat/domain/room_messages.h"
#include "matrix/rooms/room.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// Keeps a room's RoomMessages in step with its Matrix timeline. It follows
// the timeline's paired insert and remove signals and its per-event changes
// (edits, reactions, redactions, decryption, send state), so that a change
// costs in proportion to its size, not to the number of loaded events. A
// reply's preview follows its target; the read state of own messages follows
// the receipts.
class MatrixTimelineProjection : public QObject
{
    Q_OBJECT

public:
    // Holds the room open while it lives, so that its loaded history stays
    // in memory and its full state is loaded.
    MatrixTimelineProjection(matrix::Room &room, QString ownUserId, std::shared_ptr<RoomMessages> messages,
                             bool showRedacted, QObject *parent = nullptr);
    ~MatrixTimelineProjection() override;

    matrix::Room *room() const { return m_room; }
    const std::shared_ptr<RoomMessages> &messages() const { return m_messages; }

    void setShowRedacted(bool show);

Q_SIGNALS:
    // After each change of the rows.
    void updated();

private:
    QCoro::Task<> openRoom();
    // Builds every row again (the setting of what is shown changed).
    void rebuild();
    // Builds the shown rows again (the members or the encryption changed).
    void refreshRows();
    void onInserted(int first, int last);
    void onRemoved(int first, int last);
    void onEventChanged(int index);
    void onReceiptsChanged();
    void onPaginationChanged();
    // The row the timeline event at `index` has or would have.
    int rowFor(int index) const;
    std::optional<MessageDisplay> tryBuild(const matrix::RoomEvent &event) const;
    void refreshEvent(int index);
    void refreshRepliesTo(const QString &eventId);
    void noteReply(const matrix::RoomEvent &event);

    QPointer<matrix::Room> m_room;
    MatrixMessageBuilder m_builder;
    std::shared_ptr<RoomMessages> m_messages;
    bool m_showRedacted;
    std::optional<qint64> m_othersReadUpTo;
    // Per timeline event, newest first: whether it has a row.
    QList<bool> m_shown;
    int m_shownCount = 0;
    // The timeline's events when the running page of history was asked for.
    int m_eventsBeforePage = 0;
    // Reply target id -> ids of the loaded replies to it.
    QHash<QString, QSet<QString>> m_replies;
    Logger m_log{QStringLiteral("ChatProviders")};
};

} // namespace ostrel
