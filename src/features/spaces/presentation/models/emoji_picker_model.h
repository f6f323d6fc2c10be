#pragma once

#include "features/spaces/domain/emoji_catalog.h"

#include <QAbstractListModel>
#include <QStringList>

namespace ostrel {

// The emoji picker's grid: the emoji of one category or, while `search`
// holds text, every emoji whose name contains it.
class EmojiPickerModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)

public:
    enum Role { EmojiRole = Qt::UserRole + 1, NameRole };

    explicit EmojiPickerModel(QObject *parent = nullptr);
    EmojiPickerModel(QList<EmojiCategory> catalog, QObject *parent = nullptr);

    QStringList categories() const;
    int category() const { return m_category; }
    void setCategory(int category);
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    // The first emoji of the category, its button's face.
    Q_INVOKABLE QString categoryEmoji(int category) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void categoryChanged();
    void searchChanged();

private:
    void refill();

    QList<EmojiCategory> m_catalog;
    int m_category = 0;
    QString m_search;
    QList<CatalogEmoji> m_shown;
};

} // namespace ostrel
