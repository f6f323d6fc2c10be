#pragma once

// Qt first: moc cannot read the table headers' standard includes before it.
#include <QAbstractListModel>
#include <QList>

#include "features/emoji/domain/custom_emoji.h"

namespace ostrel {

// Custom emoji as the picker's grids show them: each with its shortcode, its
// image file as a path and as a URL (both empty when the file is gone),
// whether it is a Lottie animation, whether it is used as a sticker, and the
// emoji itself to hand back when it is tapped.
class CustomEmojiListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY emojisChanged)
    // Sticker grids take five columns, emoticon grids eight.
    Q_PROPERTY(bool hasStickers READ hasStickers NOTIFY emojisChanged)

public:
    enum Role { ShortcodeRole = Qt::UserRole + 1, PathRole, UrlRole, AnimatedRole, StickerRole, EmojiRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    const QList<CustomEmoji> &emojis() const { return m_emojis; }
    void setEmojis(const QList<CustomEmoji> &emojis);
    bool hasStickers() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void emojisChanged();

private:
    QList<CustomEmoji> m_emojis;
};

} // namespace ostrel
