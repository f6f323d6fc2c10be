#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <QCoro/QCoroTask>

namespace ostrel {

// The actions of the room list on one room: its context menu and the
// invitations. Mark-read and leave act through the account that owns the
// row, so rows of every signed-in account work alike; their failures, and
// those of the invitations, are told through `failed` for a snack bar.
class RoomActions : public QObject
{
    Q_OBJECT

public:
    explicit RoomActions(ProviderContainer &container, QObject *parent = nullptr);

    // What the context menu shows, read when it opens: "pinned", "hidden",
    // "notifyMode" (RoomNotifyMode) and "spaces", the manual spaces as maps
    // of "id", "name" and "contains" (the room is in it).
    Q_INVOKABLE QVariantMap menuState(const QString &roomId) const;
    // Whether mark-read and leave can reach the room: a Matrix room of a
    // signed-in account that knows it.
    Q_INVOKABLE bool canReach(const QString &roomId, const QString &accountUserId) const;

    Q_INVOKABLE void markAsRead(const QString &roomId, const QString &accountUserId);
    Q_INVOKABLE void leave(const QString &roomId, const QString &accountUserId);
    // Moves to the next notification mode; returns the snack bar's text.
    Q_INVOKABLE QString cycleNotifyMode(const QString &roomId);
    // Adds the room to the manual space or takes it out; returns the snack
    // bar's text, "" when the space is gone.
    Q_INVOKABLE QString toggleRoomInSpace(qint64 spaceId, const QString &roomId);

    // Join or decline an invitation of the current Matrix account;
    // `inviteFinished` follows either way.
    Q_INVOKABLE void acceptInvite(const QString &roomId);
    Q_INVOKABLE void rejectInvite(const QString &roomId);

Q_SIGNALS:
    void failed(const QString &message);
    void inviteFinished(const QString &roomId);

private:
    enum class InviteAnswer { Accept, Reject };

    QCoro::Task<> markRead(QString roomId, QString accountUserId);
    QCoro::Task<> leaveRoom(QString roomId, QString accountUserId);
    QCoro::Task<> answerInvite(QString roomId, InviteAnswer answer);

    ProviderContainer &m_container;
    Logger m_log{QStringLiteral("RoomActions")};
};

extern const Provider<RoomActions> roomActionsProvider;

} // namespace ostrel
