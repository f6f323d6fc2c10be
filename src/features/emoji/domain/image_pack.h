#pragma once

#include "features/emoji/domain/custom_emoji.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ostrel {

// The state key under which a pack is published to a room: its name in
// lower case, every character other than a-z, 0-9 and "_" made "_", and
// runs of "_" made one.
QString imagePackSlug(const QString &packName);

// Whether the emoji has a Matrix content address, so that it can be
// published.
bool isPublishable(const CustomEmoji &emoji);

// The room image pack ("im.ponies.room_emotes") of the publishable emoji,
// under their shortcodes (a later emoji replacing an earlier one of the same
// shortcode), named `packName`; nothing when no emoji is publishable.
std::optional<QJsonObject> roomImagePack(const QString &packName, const QList<CustomEmoji> &emojis);

} // namespace ostrel
