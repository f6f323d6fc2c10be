/*
 * Turns emoji-test.txt into categories of emoji with their names, in one pass over its lines, and
 * keeps the parsed result for the life of the process.
 */
#include "features/spaces/domain/emoji_catalog.h"

#include <QFile>

namespace ostrel {

QList<EmojiCategory> parseEmojiTest(const QString &text)
{
    static const QString groupPrefix = QStringLiteral("# group: ");
    QList<EmojiCategory> categories;
    bool skipping = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Group headings also begin with "#", so they have to be recognised before the test below
        // drops comment lines.
        if (line.startsWith(groupPrefix)) {
            const QString name = line.mid(groupPrefix.size()).trimmed().toString();
            skipping = name == QLatin1String("Component");
            if (!skipping)
                categories.append({name, {}});
            continue;
        }
        // "1F600 ; fully-qualified # 😀 E1.0 grinning face"
        if (skipping || categories.isEmpty() || line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1String("; fully-qualified")))
            continue;
        // The first "#" is the separator, since only code points and the status precede it; the
        // keycap emoji of "#" has further ones after it.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash < 0)
            continue;
        // For the line above, `rest` is "😀 E1.0 grinning face": the text up to the first blank is
        // the emoji, and the text after the next blank is "grinning face".
        const QStringView rest = line.mid(hash + 1).trimmed();
        const qsizetype firstSpace = rest.indexOf(QLatin1Char(' '));
        if (firstSpace < 0)
            continue;
        const QStringView afterEmoji = rest.mid(firstSpace + 1);
        // The version ("E1.0") stands between the emoji and its name.
        const qsizetype nameStart = afterEmoji.indexOf(QLatin1Char(' '));
        categories.last().emojis.append({rest.left(firstSpace).toString(), nameStart < 0 ? QString() : afterEmoji.mid(nameStart + 1).toString()});
    }
    return categories;
}

const QList<EmojiCategory> &installedEmojiCatalog()
{
    // A failed open is kept as well: the list then stays empty until the process restarts.
    static const QList<EmojiCategory> catalog = [] {
        QFile file(QStringLiteral("/usr/share/unicode/emoji/emoji-test.txt"));
        return file.open(QIODevice::ReadOnly) ? parseEmojiTest(QString::fromUtf8(file.readAll())) : QList<EmojiCategory>();
    }();
    return catalog;
}

} // namespace ostrel
