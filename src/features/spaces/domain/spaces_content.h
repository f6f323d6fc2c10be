#pragma once

#include "features/spaces/domain/space_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace ostrel {

// The global account data that carries the user's own spaces between devices.
inline constexpr char spacesEventType[] = "com.ostrel.spaces";
inline constexpr int spacesFormatVersion = 1;
// More entries than this are not a list of spaces a person keeps.
inline constexpr int maxSyncedSpaces = 1000;

// One entry of the content's "spaces".
struct RemoteSpaceEntry
{
    QString name;
    QString filterTypeText; // as written, even when it names no type
    QJsonObject filterParams;
    QString icon;
    qint64 sortOrder = 0;
    std::optional<QString> emoji;

    // An unknown type reads as manual.
    SpaceFilterType filterType() const;
    QString key() const;

    bool operator==(const RemoteSpaceEntry &) const = default;
};

// The entry that carries `space`.
RemoteSpaceEntry entryOf(const SpaceModel &space);

struct SpacesContent
{
    QList<RemoteSpaceEntry> spaces; // one per key, the first kept
    QStringList dismissedMatrixSpaces;

    bool operator==(const SpacesContent &) const = default;
};

// Content that is not a sound list of spaces.
class SpacesContentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The identity of a space between devices: name and type, and for a Matrix
// space also its room.
QString spaceSyncKey(const QString &name, const QString &filterTypeText, const QString &matrixSpaceId);
QString spaceSyncKey(const SpaceModel &space);

// The content for `spaces` (the caller passes the non-default ones in order).
QJsonObject spacesContent(const QList<SpaceModel> &spaces, const QStringList &dismissedMatrixSpaces);
// The same content as read back, without the limits a parse applies to
// other clients' content.
SpacesContent sentContent(const QList<SpaceModel> &spaces, const QStringList &dismissedMatrixSpaces);

// Nothing for a version other than 1. Throws SpacesContentError when any
// part has the wrong type or there are too many spaces: such content is
// applied not at all rather than in part.
std::optional<SpacesContent> parseSpacesContent(const QJsonObject &content);

} // namespace ostrel
