#pragma once

#include "core/providers/provider_container.h"
#include "features/rooms/domain/room_list_entries.h"

#include <QObject>

namespace ostrel {

// What the room list screen shows, gathered from the spaces, the filtered
// rooms, the invitations, the room preferences and the view mode; a new
// value after every change of any of them.
class RoomListScreenState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool chatsMode READ chatsMode CONSTANT)
    // The full page's title in the spaces mode: the selected space's name,
    // "Chats" without one.
    Q_PROPERTY(QString spaceTitle READ spaceTitle CONSTANT)
    Q_PROPERTY(qint64 selectedSpaceId READ selectedSpaceId CONSTANT)
    Q_PROPERTY(bool manualSpaceSelected READ manualSpaceSelected CONSTANT)
    // The Matrix space whose tree replaces the list in the spaces mode;
    // empty unless such a space is selected.
    Q_PROPERTY(QString matrixSpaceId READ matrixSpaceId CONSTANT)

public:
    RoomListScreenState(RoomListLayout layout, QString spaceTitle, qint64 selectedSpaceId, QString matrixSpaceId = {},
                        QObject *parent = nullptr);

    const RoomListLayout &layout() const { return m_layout; }
    bool chatsMode() const { return m_layout.chatsMode; }
    QString spaceTitle() const { return m_spaceTitle; }
    qint64 selectedSpaceId() const { return m_selectedSpaceId; }
    bool manualSpaceSelected() const { return m_layout.manualSpaceSelected; }
    const QString &matrixSpaceId() const { return m_matrixSpaceId; }

private:
    RoomListLayout m_layout;
    QString m_spaceTitle;
    qint64 m_selectedSpaceId = 0;
    QString m_matrixSpaceId;
};

// Direct chats show their other member's status message in place of the
// last message, when that member has one.
QList<OstrelRoomSummary> withPartnerStatus(ProviderContainer &container, QList<OstrelRoomSummary> rooms);

extern const Provider<RoomListScreenState> roomListScreenProvider;

} // namespace ostrel
