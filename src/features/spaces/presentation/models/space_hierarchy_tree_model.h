#pragma once

#include "core/utils/next_pass_call.h"
#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/spaces/domain/hierarchy_node.h"
#include "features/spaces/presentation/providers/space_hierarchy_providers.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>

namespace ostrel {

class RoomListNotifier;

// The rows of a Matrix space's tree: a header per sub-space (its children
// follow while it is expanded under this root), a room row for every room
// the merged room list holds and an unjoined row for the others. Follows the
// space's hierarchy, the merged room list and the expanded sub-spaces.
//
// The explore mode shows a public space as the directory finds it: every
// node is one kind of row ("node"), joined when the hierarchy says so or the
// merged room list holds it, and a sub-space's expansion belongs to this
// model alone (lost when it goes or shows another space).
class SpaceHierarchyTreeModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString matrixSpaceId READ matrixSpaceId WRITE setMatrixSpaceId NOTIFY matrixSpaceIdChanged)
    Q_PROPERTY(bool explore READ explore WRITE setExplore NOTIFY exploreChanged)
    // "loading", "error" or "ready"; `error` is the failure's text.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        RoomIdRole,
        NameRole,
        TopicRole,
        AvatarUrlRole,
        MemberCountRole,
        DepthRole,
        ExpandedRole,
        SubtitleRole,
        TimeLabelRole,
        UnreadCountRole,
        HighlightRole,
        BadgeTextRole,
        IsEncryptedRole,
        ProtocolRole,
        IsSpaceRole,
        IsJoinedRole,
        HasChildrenRole,
    };
    Q_ENUM(Role)

    explicit SpaceHierarchyTreeModel(QObject *parent = nullptr);
    // Outside QML: over `container` at once.
    explicit SpaceHierarchyTreeModel(ProviderContainer &container, QObject *parent = nullptr);

    const QString &matrixSpaceId() const { return m_matrixSpaceId; }
    void setMatrixSpaceId(const QString &matrixSpaceId);
    bool explore() const { return m_explore; }
    void setExplore(bool explore);
    const QString &status() const { return m_status; }
    QString error() const;

    // Expands or collapses a sub-space under this root.
    Q_INVOKABLE void toggle(const QString &subSpaceId);
    // Drops the loaded hierarchy so that it loads again.
    Q_INVOKABLE void retry();

    void classBegin() override {}
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void matrixSpaceIdChanged();
    void exploreChanged();
    void statusChanged();

private:
    struct Row
    {
        HierarchyRow tree;
        std::optional<OstrelRoomSummary> room; // when the room list holds it (not in explore)
        bool held = false;                     // the room list holds it
        bool sameKey(const Row &other) const;
    };

    void attach(ProviderContainer *container);
    void reload();
    bool isExpanded(const QString &subSpaceId) const;
    QString kindOf(const Row &row) const;
    void setRows(QList<Row> rows);
    QString statusOfHierarchy() const;

    ProviderContainer *m_container = nullptr;
    QString m_matrixSpaceId;
    bool m_explore = false;
    QSet<QString> m_openSubSpaces; // explore mode
    std::shared_ptr<SpaceHierarchy> m_hierarchy;
    std::shared_ptr<RoomListNotifier> m_roomList;
    std::shared_ptr<SpaceExpandedStateNotifier> m_expanded;
    QList<Row> m_rows;
    QString m_status = QStringLiteral("ready");
    NextPassCall m_reloadLater{this, [this] { reload(); }};
};

} // namespace ostrel
