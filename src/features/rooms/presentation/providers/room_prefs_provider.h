#pragma once

#include "core/providers/provider_container.h"
#include "features/rooms/data/room_prefs_service.h"
#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/rooms/domain/room_prefs.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace ostrel {

// The room preferences of the current account, kept for the whole run.
// Every change is pushed to the current Matrix account's account data when
// a service for it runs; without one (demo mode) changes stay in memory.
// Preferences belong to their account: when another account becomes
// current, its own preferences replace these, and these are never written
// into it.
class RoomPrefsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList pinnedRoomIds READ pinnedRoomIds NOTIFY stateChanged)
    Q_PROPERTY(QStringList hiddenRoomIds READ hiddenRoomIds NOTIFY stateChanged)

public:
    using QObject::QObject;

    const RoomPrefsState &state() const { return m_state; }
    QStringList pinnedRoomIds() const { return m_state.pinnedRoomIds; }
    QStringList hiddenRoomIds() const { return m_state.hiddenRoomIds; }
    Q_INVOKABLE ostrel::RoomNotifyMode notifyMode(const QString &roomId) const { return m_state.notifyMode(roomId); }

    Q_INVOKABLE void togglePin(const QString &roomId);
    Q_INVOKABLE void toggleHide(const QString &roomId);
    Q_INVOKABLE void setNotifyMode(const QString &roomId, ostrel::RoomNotifyMode mode);

    // The preferences of `accountUserId` as read from its account data;
    // ignored unless that account is the current one.
    void loadFromAccountData(const QString &accountUserId, const RoomPrefsState &state);
    // Another account became current: start from its own (empty until read).
    void switchAccount(const QString &accountUserId);
    // Where changes go from now on: the current account's synchronisation.
    void attachService(RoomPrefsService *service) { m_service = service; }

Q_SIGNALS:
    void stateChanged();

private:
    void publish(RoomPrefsState state);
    void pushToService();

    QPointer<RoomPrefsService> m_service;
    QString m_accountUserId;
    RoomPrefsState m_state;
};

// The four sections of the chats view; every room is in exactly one.
struct ChatsViewSections
{
    QList<OstrelRoomSummary> pinned;
    QList<OstrelRoomSummary> unread;
    QList<OstrelRoomSummary> other;
    QList<OstrelRoomSummary> hidden;
};

// Hidden wins over pinned, pinned over unread; each section keeps the
// rows' order.
ChatsViewSections buildChatsViewSections(const QList<OstrelRoomSummary> &rows, const RoomPrefsState &prefs);

extern const Provider<RoomPrefsNotifier> roomPrefsProvider;
// The synchronisation of the current Matrix account's preferences; none
// without a logged-in current Matrix client.
extern const Provider<RoomPrefsService> roomPrefsServiceProvider;
// The sections of the room list as the search text filters it.
extern const Provider<ChatsViewSections> chatsViewSectionsProvider;

} // namespace ostrel
