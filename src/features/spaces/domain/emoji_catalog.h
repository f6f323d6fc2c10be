#pragma once

#include <QList>
#include <QString>

namespace ostrel {

struct CatalogEmoji
{
    QString emoji;
    QString name;
};

struct EmojiCategory
{
    QString name;
    QList<CatalogEmoji> emojis;
};

// The fully-qualified emoji of Unicode's emoji-test.txt by group, in the
// file's order; skin-tone and hair components are left out.
QList<EmojiCategory> parseEmojiTest(const QString &text);

// The installed list (the unicode-data package's emoji-test.txt), read
// once; empty when it is missing.
const QList<EmojiCategory> &installedEmojiCatalog();

} // namespace ostrel
