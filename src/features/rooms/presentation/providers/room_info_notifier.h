#pragma once

#include "features/rooms/presentation/models/room_member_list_model.h"
#include "features/rooms/presentation/providers/room_flows.h"
#include "matrix/rooms/room.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

// The room information sheet's view of one Matrix room of the current
// client, and its administration. Its properties follow the room's state
// (`changed`); the member lists are loaded by loadMembers() and after each
// successful membership or power change, the newest load winning. A room
// the client does not know yet is picked up when it arrives. Every change
// reports success or failure through `snackBarRequested` (failures are also
// logged); an answer arriving after the sheet is gone changes nothing.
class RoomInfoNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::RoomFlows *flows READ flows WRITE setFlows NOTIFY flowsChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString topic READ topic NOTIFY changed)
    // A 192 by 192 thumbnail, and the full picture, as web addresses.
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString fullAvatarUrl READ fullAvatarUrl NOTIFY changed)
    Q_PROPERTY(bool encrypted READ encrypted NOTIFY changed)
    Q_PROPERTY(QString algorithmLabel READ algorithmLabel NOTIFY changed)
    Q_PROPERTY(QString rotationLabel READ rotationLabel NOTIFY changed)
    Q_PROPERTY(QString encryptionEnabledBy READ encryptionEnabledBy NOTIFY changed)
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY changed)
    Q_PROPERTY(QString canonicalAlias READ canonicalAlias NOTIFY changed)
    Q_PROPERTY(QStringList altAliases READ altAliases NOTIFY changed)
    Q_PROPERTY(QString aliasPrefill READ aliasPrefill NOTIFY changed)
    Q_PROPERTY(bool canSetName READ canSetName NOTIFY changed)
    Q_PROPERTY(bool canSetTopic READ canSetTopic NOTIFY changed)
    Q_PROPERTY(bool canSetAvatar READ canSetAvatar NOTIFY changed)
    Q_PROPERTY(bool canSetAliases READ canSetAliases NOTIFY changed)
    Q_PROPERTY(bool canPublishEmojiPack READ canPublishEmojiPack NOTIFY changed)
    Q_PROPERTY(bool canKick READ canKick NOTIFY changed)
    Q_PROPERTY(bool canBan READ canBan NOTIFY changed)
    Q_PROPERTY(bool loadingMembers READ loadingMembers NOTIFY loadingMembersChanged)
    Q_PROPERTY(ostrel::RoomMemberListModel *members READ members CONSTANT)
    Q_PROPERTY(ostrel::RoomMemberListModel *bannedMembers READ bannedMembers CONSTANT)

public:
    explicit RoomInfoNotifier(QObject *parent = nullptr);
    ~RoomInfoNotifier() override;

    RoomFlows *flows() const { return m_flows; }
    void setFlows(RoomFlows *flows);
    const QString &roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);

    bool found() const { return m_room != nullptr; }
    QString name() const;
    QString topic() const;
    QString avatarUrl() const;
    QString fullAvatarUrl() const;
    bool encrypted() const;
    QString algorithmLabel() const;
    QString rotationLabel() const;
    QString encryptionEnabledBy() const;
    QString memberCountText() const;
    QString canonicalAlias() const;
    QStringList altAliases() const;
    QString aliasPrefill() const;
    bool canSetName() const { return maySendState(QStringLiteral("m.room.name")); }
    bool canSetTopic() const { return maySendState(QStringLiteral("m.room.topic")); }
    bool canSetAvatar() const { return maySendState(QStringLiteral("m.room.avatar")); }
    bool canSetAliases() const { return maySendState(QStringLiteral("m.room.canonical_alias")); }
    bool canPublishEmojiPack() const { return maySendState(QStringLiteral("im.ponies.room_emotes")); }
    bool canKick() const;
    bool canBan() const;
    bool loadingMembers() const { return m_loadingMembers; }
    RoomMemberListModel *members() { return &m_members; }
    RoomMemberListModel *bannedMembers() { return &m_banned; }

    // The levels offered for the member: a list of {level, label}.
    Q_INVOKABLE QVariantList powerChoices(qint64 memberLevel) const;

    Q_INVOKABLE void loadMembers();
    // Nothing is sent for an empty or unchanged name, or an unchanged topic.
    Q_INVOKABLE void setName(const QString &name, const QString &shown);
    Q_INVOKABLE void setTopic(const QString &topic, const QString &shown);
    Q_INVOKABLE void setAvatar(const QUrl &file);
    // Publishes the alias and lists it among the room's alternative aliases;
    // ignored unless it begins with "#".
    Q_INVOKABLE void addAlias(const QString &alias);
    // Unlists the alias and removes it from the directory.
    Q_INVOKABLE void removeAlias(const QString &alias);
    Q_INVOKABLE void setPowerLevel(const QString &userId, qint64 level, qint64 current);
    Q_INVOKABLE void kick(const QString &userId);
    Q_INVOKABLE void ban(const QString &userId);
    Q_INVOKABLE void unban(const QString &userId);
    // Not awaited; its outcome is not reported.
    Q_INVOKABLE void leave();

Q_SIGNALS:
    void flowsChanged();
    void roomIdChanged();
    void changed();
    void loadingMembersChanged();
    void snackBarRequested(const QString &message);

private:
    using ClientPtr = std::shared_ptr<matrix::MatrixClient>;
    enum class Action { Name, Topic, Avatar, AddAlias, RemoveAlias, PowerLevel, Kick, Ban, Unban };
    // One administration request: what it does and to what.
    struct Change
    {
        Action action;
        QString text;   // the name, topic, alias or user id
        qint64 level = 0;
        QUrl file;
    };
    // What a change says: on success (empty: the fresh layout is the
    // answer), in the log and to the user on failure.
    struct ChangeTexts
    {
        QString success;
        QString warning;
        QString failure;
        bool reloadMembers = false;
    };

    void attach();
    void attachRoom();
    bool isJoined() const;
    qint64 ownLevel() const;
    bool maySendState(const QString &type) const;
    QString memberName(const QString &userId) const;
    void setLoadingMembers(bool loading);
    QCoro::Task<> fetchMembers(quint64 load);
    ChangeTexts textsFor(const Change &change) const;
    QCoro::Task<> run(Change change);
    QCoro::Task<> perform(matrix::Room &room, ClientPtr client, Change change);

    QPointer<RoomFlows> m_flows;
    QString m_roomId;
    ClientPtr m_client;
    QPointer<matrix::Room> m_room;
    QList<QMetaObject::Connection> m_connections;
    RoomMemberListModel m_members;
    RoomMemberListModel m_banned;
    bool m_loadingMembers = false;
    quint64 m_memberLoad = 0;
};

} // namespace ostrel
