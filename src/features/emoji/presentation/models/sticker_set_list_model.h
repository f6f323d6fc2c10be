#pragma once

#include "features/emoji/domain/sticker_set_preview.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace ostrel {

// The sticker sets a search found, as the explore sheet lists them: each
// with its title, size, cover file, and whether it is installed or being
// installed. A new list of sets resets the model; changes to the sets shown
// are reported row by row.
class StickerSetListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { SetIdRole = Qt::UserRole + 1, NameRole, TitleRole, SizeRole, ThumbnailRole, InstalledRole, InstallingRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    void setSets(const QList<StickerSetPreview> &sets, const QSet<qint64> &installing);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<StickerSetPreview> m_sets;
    QSet<qint64> m_installing;
};

} // namespace ostrel
