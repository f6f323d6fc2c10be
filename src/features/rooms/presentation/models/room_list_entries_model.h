#pragma once

#include "features/rooms/domain/room_list_entries.h"
#include "features/rooms/presentation/providers/room_list_screen_provider.h"

#include <QAbstractListModel>
#include <QPointer>

namespace ostrel {

// The lines of the room list screen for QML. Each row carries everything
// its delegate shows, so that a delegate only binds values. A new source
// changes only the rows that differ: the list keeps its place while rooms
// move and update.
class RoomListEntriesModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ostrel::RoomListScreenState *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY showHiddenChanged)
    Q_PROPERTY(bool panel READ panel WRITE setPanel NOTIFY panelChanged)
    // Only the invitations section (above a Matrix space's tree).
    Q_PROPERTY(bool invitesOnly READ invitesOnly WRITE setInvitesOnly NOTIFY invitesOnlyChanged)
    // The router's path; a room's location selects that room's row.
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY locationChanged)
    // The room rows (invitations aside), for the keyboard and for tests.
    Q_PROPERTY(int roomCount READ roomCount NOTIFY roomCountChanged)
    // The mark of each account by its user id, as the account list names
    // them; an account not in it is marked as accountMarkOf would without
    // its protocol.
    Q_PROPERTY(QVariantMap accountMarks READ accountMarks WRITE setAccountMarks NOTIFY accountMarksChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        RoomIdRole,
        DisplayNameRole,
        AvatarUrlRole,
        SubtitleRole,
        TimeLabelRole,
        UnreadCountRole,
        HighlightRole,
        BadgeTextRole,
        IsDirectRole,
        IsEncryptedRole,
        ProtocolRole,
        AccountUserIdRole,
        MutedRole,
        DimmedRole,
        HiddenCountRole,
        EmptySpaceRole,
        // While the rows belong to more than one account: the owning
        // account's mark (accountMarks); else empty.
        AccountMarkRole,
        AccountOfflineRole,
        // The room's ConversationKey: what opening it routes by.
        ConversationKeyRole,
    };
    Q_ENUM(Role)

    explicit RoomListEntriesModel(QObject *parent = nullptr);

    RoomListScreenState *source() const { return m_source; }
    void setSource(RoomListScreenState *source);
    bool showHidden() const { return m_showHidden; }
    void setShowHidden(bool showHidden);
    bool panel() const { return m_panel; }
    void setPanel(bool panel);
    bool invitesOnly() const { return m_invitesOnly; }
    void setInvitesOnly(bool invitesOnly);
    int roomCount() const;
    QString location() const { return m_location; }
    void setLocation(const QString &location);
    QString selectedRoomId() const { return m_selectedRoomId; }
    QVariantMap accountMarks() const { return m_accountMarks; }
    void setAccountMarks(const QVariantMap &marks);

    // Replaces the rows with `entries`, keeping the rows that stay.
    void setEntries(QList<RoomListEntry> entries);
    const QList<RoomListEntry> &entries() const { return m_entries; }

    // The row of the room, -1 when it is not listed.
    Q_INVOKABLE int rowOfRoom(const QString &roomId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceChanged();
    void showHiddenChanged();
    void panelChanged();
    void invitesOnlyChanged();
    void locationChanged();
    void roomCountChanged();
    void accountMarksChanged();

private:
    void rebuild();
    QString markOf(const QString &userId) const;

    QPointer<RoomListScreenState> m_source;
    bool m_showHidden = false;
    bool m_panel = false;
    bool m_invitesOnly = false;
    QString m_location;
    QString m_selectedRoomId;
    QList<RoomListEntry> m_entries;
    bool m_severalAccounts = false;
    QVariantMap m_accountMarks;
};

} // namespace ostrel
