/*
 * Builds what a Matrix room needs to hold a local pack: the state key it is stored under and the
 * JSON content. The key starts as a slug of the pack's name and is numbered until it lands on a
 * key the user may write. The content takes in just the emoji that pass isPublishable. All four
 * functions work from their arguments alone and keep no state.
 */
#include "features/emoji/domain/image_pack.h"

#include <QJsonArray>

namespace ostrel {

QString imagePackSlug(const QString &packName)
{
    QString slug;
    for (const QChar character : packName.toLower()) {
        const bool kept = (character >= u'a' && character <= u'z') || (character >= u'0' && character <= u'9');
        // "_" itself fails this test and takes the other branch, so "My  Pack!" gives "my_pack_",
        // and a name made only of symbols gives "_".
        if (kept)
            slug.append(character);
        else if (!slug.endsWith(u'_'))
            slug.append(u'_');
    }
    return slug;
}

QString imagePackStateKey(const QString &packName, const QHash<QString, PublishedImagePack> &published, const QString &ownUserId)
{
    QString base = imagePackSlug(packName);
    if (base.isEmpty() || base == QLatin1String("_"))
        base = QStringLiteral("pack");
    const auto ours = [&](const QString &key) {
        const auto it = published.find(key);
        return it == published.end() || (it->sender == ownUserId && it->displayName == packName);
    };
    QString key = base;
    // With "cats" and "cats_2" both set by another member, the key becomes "cats_3". The loop ends
    // because `published` is finite and each suffix gives a new key.
    for (int suffix = 2; !ours(key); ++suffix)
        key = base + QLatin1Char('_') + QString::number(suffix);
    return key;
}

bool isPublishable(const CustomEmoji &emoji)
{
    return emoji.mxcUrl && emoji.mxcUrl->startsWith(QLatin1String("mxc://"));
}

std::optional<QJsonObject> roomImagePack(const QString &packName, const QList<CustomEmoji> &emojis)
{
    QJsonObject images;
    for (const CustomEmoji &emoji : emojis) {
        // This test also guarantees that mxcUrl holds a value when it is dereferenced below.
        if (!isPublishable(emoji))
            continue;
        QJsonObject info{{"mimetype", emoji.mimeType}};
        if (emoji.width)
            info.insert(QStringLiteral("w"), *emoji.width);
        if (emoji.height)
            info.insert(QStringLiteral("h"), *emoji.height);
        images.insert(emoji.shortcode, QJsonObject{{"url", *emoji.mxcUrl}, {"info", info}});
    }
    if (images.isEmpty())
        return std::nullopt;
    const QJsonObject pack{{"display_name", packName}, {"usage", QJsonArray{"emoticon", "sticker"}}};
    return QJsonObject{{"images", images}, {"pack", pack}};
}

} // namespace ostrel
