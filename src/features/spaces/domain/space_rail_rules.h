#pragma once

#include "features/spaces/domain/space_model.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <vector>

class QPainter;

namespace ostrel {

// The label of a space without emoji: "?" for no name, a name of up to 4
// characters in upper case, else the first 3 characters of a single word or
// the initials of the first 4 words, in upper case.
QString spaceAbbreviation(const QString &name);

// The ids after the space at `from` was dragged to `to`, where `to` counts
// the places before the removal (a drop below the last is `ids.size()`).
std::vector<qint64> reorderedSpaceIds(std::vector<qint64> ids, int from, int to);

// Whether the space takes a dragged room: a manual space that does not hold
// it yet.
bool acceptsRoomDrop(const SpaceModel &space, const QString &roomId);

// The three colours of a space's swirl, the same for one id and brightness.
std::array<QColor, 3> swirlColours(qint64 spaceId, bool dark);

// Paints the swirl of the space over a `width` by `height` canvas.
void paintSwirl(QPainter &painter, qreal width, qreal height, qint64 spaceId, bool dark);

} // namespace ostrel
