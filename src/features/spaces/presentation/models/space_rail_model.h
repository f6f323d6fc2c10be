#pragma once

#include "features/spaces/presentation/providers/space_rail_provider.h"

#include <QAbstractListModel>
#include <QPointer>

namespace ostrel {

// The spaces of the rail and the tab bar for QML, one row per active space
// with everything its icon or chip shows.
class SpaceRailModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ostrel::SpaceRailState *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    enum Role {
        SpaceIdRole = Qt::UserRole + 1,
        NameRole,
        LabelRole,
        EmojiRole,
        PictureRole,
        HasPictureRole,
        IsManualRole,
        IsMatrixSpaceRole,
        SelectedRole,
        UnreadCountRole,
        BadgeTextRole,
    };
    Q_ENUM(Role)

    explicit SpaceRailModel(QObject *parent = nullptr);

    SpaceRailState *source() const { return m_source; }
    void setSource(SpaceRailState *source);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceChanged();

private:
    QPointer<SpaceRailState> m_source;
    QList<SpaceModel> m_spaces;
    qint64 m_selectedId = 0;
    QHash<qint64, int> m_unread;
};

} // namespace ostrel
