/*
 * Serves a flat list of custom emoji to views, one role at a time. A new list enters through
 * setEmojis, which resets the whole model and then emits emojisChanged, the signal behind both
 * `count` and `hasStickers`. The image file is checked on disk at each request for its path or
 * URL, so a file that disappears is noticed only when a view asks again.
 */
#include "features/emoji/presentation/models/custom_emoji_list_model.h"

#include <QFileInfo>
#include <QUrl>

namespace ostrel {

void CustomEmojiListModel::setEmojis(const QList<CustomEmoji> &emojis)
{
    // An equal list ends here, because a reset would make views rebuild their tiles for nothing.
    if (m_emojis == emojis)
        return;
    beginResetModel();
    m_emojis = emojis;
    endResetModel();
    Q_EMIT emojisChanged();
}

bool CustomEmojiListModel::hasStickers() const
{
    return std::any_of(m_emojis.begin(), m_emojis.end(), [](const CustomEmoji &emoji) { return emoji.isSticker(); });
}

int CustomEmojiListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent counts 0.
    return parent.isValid() ? 0 : int(m_emojis.size());
}

QVariant CustomEmojiListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CustomEmoji &emoji = m_emojis.at(index.row());
    // Only the roles of the file look at the disk.
    const auto present = [&emoji] { return QFileInfo(emoji.localPath).isFile(); };
    switch (role) {
    case ShortcodeRole: return emoji.shortcode;
    case PathRole: return present() ? emoji.localPath : QString();
    case UrlRole: return present() ? QUrl::fromLocalFile(emoji.localPath).toString() : QString();
    case AnimatedRole: return emoji.isAnimated();
    case StickerRole: return emoji.isSticker();
    case EmojiRole: return QVariant::fromValue(emoji);
    }
    return {};
}

QHash<int, QByteArray> CustomEmojiListModel::roleNames() const
{
    return {{ShortcodeRole, "shortcode"}, {PathRole, "path"}, {UrlRole, "url"}, {AnimatedRole, "animated"}, {StickerRole, "sticker"}, {EmojiRole, "emoji"}};
}

} // namespace ostrel
