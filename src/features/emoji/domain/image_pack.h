#pragma once

#include "features/emoji/domain/custom_emoji.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ostrel {

// The state key under which a pack is published to a room: its name in
// lower case, every character other than a-z, 0-9 and "_" made "_", and
// runs of "_" made one.
QString imagePackSlug(const QString &packName);

// A room image pack already in a room: who set it and the name it gives.
struct PublishedImagePack
{
    QString sender;
    QString displayName;
};

// The state key to publish the pack under in a room that holds `published`
// (state key -> pack): the pack's slug ("pack" when the name has no letter
// or digit), with "_2", "_3" ... after it while that key holds a pack that
// another member set or that bears another name, so that publishing never
// replaces someone else's pack; the user's own pack of the same name is
// replaced.
QString imagePackStateKey(const QString &packName, const QHash<QString, PublishedImagePack> &published, const QString &ownUserId);

// Whether the emoji has a Matrix content address, so that it can be
// published.
bool isPublishable(const CustomEmoji &emoji);

// The room image pack ("im.ponies.room_emotes") of the publishable emoji,
// under their shortcodes (a later emoji replacing an earlier one of the same
// shortcode), named `packName`; nothing when no emoji is publishable.
std::optional<QJsonObject> roomImagePack(const QString &packName, const QList<CustomEmoji> &emojis);

} // namespace ostrel
