#pragma once

#include "core/providers/provider_container.h"
#include "features/rooms/presentation/models/room_list_model.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QSortFilterProxyModel>

#include <QCoro/QCoroTask>

namespace ostrel {

// The rooms into which a user can be invited: the merged room list
// (following it while open) with its roles, narrowed by the search text and
// without the rooms of the current Matrix client where the user is joined,
// invited or knocking. Rooms this client does not know stay listed; inviting
// into them does nothing.
class RoomInvitePickerModel : public QSortFilterProxyModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    // The merged room list; views bind it to the current one.
    Q_PROPERTY(ostrel::RoomListNotifier *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    explicit RoomInvitePickerModel(QObject *parent = nullptr);
    // Outside QML: over `container` at once.
    explicit RoomInvitePickerModel(ProviderContainer &container, QObject *parent = nullptr);
    ~RoomInvitePickerModel() override;

    const QString &userId() const { return m_userId; }
    void setUserId(const QString &userId);
    RoomListNotifier *source() const { return m_rooms.source(); }
    void setSource(RoomListNotifier *source) { m_rooms.setSource(source); }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // Invites the user into the room through the current Matrix client:
    // `invited` with "Invited <user> to <room>" on success, `failed` with
    // "Failed to invite: <error>" otherwise; nothing for a room the client
    // does not know.
    Q_INVOKABLE void invite(const QString &roomId);
    QCoro::Task<> inviteInto(QString roomId);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void userIdChanged();
    void sourceChanged();
    void searchTextChanged();
    void invited(const QString &message);
    void failed(const QString &message);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool isParticipant(const QString &roomId) const;

    ProviderContainer *m_container = nullptr;
    RoomListModel m_rooms;
    QString m_userId;
    QString m_searchText;
};

} // namespace ostrel
