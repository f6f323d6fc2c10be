/*
 * Serves emoji rows from a catalog held in memory. A change of category or search goes through
 * refill(), which copies the matching emoji into m_shown between the model's reset calls;
 * rowCount() and data() read that copy. The setters return early when nothing changes, and signal
 * after the rows are rebuilt.
 */
#include "features/spaces/presentation/models/emoji_picker_model.h"

namespace ostrel {

EmojiPickerModel::EmojiPickerModel(QObject *parent) : EmojiPickerModel(installedEmojiCatalog(), parent) {}

EmojiPickerModel::EmojiPickerModel(QList<EmojiCategory> catalog, QObject *parent)
    : QAbstractListModel(parent)
    , m_catalog(std::move(catalog))
{
    refill();
}

QStringList EmojiPickerModel::categories() const
{
    QStringList names;
    for (const EmojiCategory &category : m_catalog)
        names.append(category.name);
    return names;
}

void EmojiPickerModel::setCategory(int category)
{
    // An index outside the catalog is ignored and leaves the current category in place.
    if (m_category == category || category < 0 || category >= m_catalog.size())
        return;
    m_category = category;
    refill();
    Q_EMIT categoryChanged();
}

void EmojiPickerModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    refill();
    Q_EMIT searchChanged();
}

QString EmojiPickerModel::categoryEmoji(int category) const
{
    if (category < 0 || category >= m_catalog.size() || m_catalog[category].emojis.isEmpty())
        return {};
    return m_catalog[category].emojis.first().emoji;
}

void EmojiPickerModel::refill()
{
    beginResetModel();
    m_shown.clear();
    // Surrounding spaces do not count, so a search of nothing but spaces shows the category.
    const QString text = m_search.trimmed();
    if (text.isEmpty()) {
        // m_category starts at 0, which is out of range for an empty catalog; the model then has
        // no rows.
        if (m_category < m_catalog.size())
            m_shown = m_catalog[m_category].emojis;
    } else {
        // A search leaves m_category as it is, so clearing the text brings that category's emoji
        // back.
        for (const EmojiCategory &category : m_catalog) {
            for (const CatalogEmoji &emoji : category.emojis) {
                if (emoji.name.contains(text, Qt::CaseInsensitive))
                    m_shown.append(emoji);
            }
        }
    }
    endResetModel();
}

int EmojiPickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant EmojiPickerModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CatalogEmoji &emoji = m_shown.at(index.row());
    switch (role) {
    case EmojiRole: return emoji.emoji;
    case NameRole: return emoji.name;
    }
    return {};
}

QHash<int, QByteArray> EmojiPickerModel::roleNames() const
{
    return {{EmojiRole, "emoji"}, {NameRole, "name"}};
}

} // namespace ostrel
