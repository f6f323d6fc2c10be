/*
 * Lists found sticker sets for a view, together with the ids of those being installed. setSets
 * takes both at once and compares the sets by id with those shown: another choice or order of sets
 * resets the model, while the same sets are updated in place. That keeps the view's scroll
 * position when only a cover or a flag differs.
 */
#include "features/emoji/presentation/models/sticker_set_list_model.h"

#include <QUrl>

namespace ostrel {

void StickerSetListModel::setSets(const QList<StickerSetPreview> &sets, const QSet<qint64> &installing)
{
    // With both ends given, std::equal also finds lists of different length unequal, so the loop
    // over rows below can index both lists alike.
    const auto sameSets = [&] {
        return std::equal(sets.begin(), sets.end(), m_sets.begin(), m_sets.end(),
                          [](const StickerSetPreview &a, const StickerSetPreview &b) { return a.id == b.id; });
    };
    if (!sameSets()) {
        // Sets and ids are replaced inside one reset, so no view sees the new sets with the old
        // ids. countChanged follows even when three sets give way to three others.
        beginResetModel();
        m_sets = sets;
        m_installing = installing;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    for (qsizetype row = 0; row < sets.size(); ++row) {
        const qint64 id = sets.at(row).id;
        const bool changed = sets.at(row) != m_sets.at(row) || installing.contains(id) != m_installing.contains(id);
        m_sets[row] = sets.at(row);
        if (changed)
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {ThumbnailRole, InstalledRole, InstallingRole, TitleRole, SizeRole, NameRole});
    }
    m_installing = installing;
}

int StickerSetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sets.size());
}

QVariant StickerSetListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StickerSetPreview &set = m_sets.at(index.row());
    switch (role) {
    // As text: a 64-bit id does not fit a JavaScript number.
    case SetIdRole: return QString::number(set.id);
    case NameRole: return set.name;
    case TitleRole: return set.title;
    case SizeRole: return set.size;
    // The path is not checked on disk. The URL is empty only while the set has no path.
    case ThumbnailRole: return set.thumbnailPath ? QUrl::fromLocalFile(*set.thumbnailPath).toString() : QString();
    case InstalledRole: return set.isInstalled;
    case InstallingRole: return m_installing.contains(set.id);
    }
    return {};
}

QHash<int, QByteArray> StickerSetListModel::roleNames() const
{
    return {{SetIdRole, "setId"},         {NameRole, "name"},           {TitleRole, "title"},        {SizeRole, "size"},
            {ThumbnailRole, "thumbnail"}, {InstalledRole, "installed"}, {InstallingRole, "installing"}};
}

} // namespace ostrel
