#pragma once

#include "database/tables/spaces_table.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// The kinds of room filter; code compares them by this order.
enum class SpaceFilterType { All, Unread, Dms, Groups, Manual, MatrixSpace };

// "all", "unread", "dms", "groups", "manual", "matrixSpace".
QString filterTypeName(SpaceFilterType type);
// The type named `name`, or nothing when no type has that name.
std::optional<SpaceFilterType> filterTypeFromName(const QString &name);

// One space: a saved room filter of the rail and the tabs. Immutable;
// changes make copies.
struct SpaceModel
{
    qint64 id = 0; // 0 until stored
    QString name;
    QString icon;
    SpaceFilterType filterType = SpaceFilterType::All;
    // Manual: "roomIds"; Matrix space: "matrixSpaceId"; other keys are kept.
    QJsonObject filterParams;
    // The owning account in the per-account mode; none in the merged mode.
    std::optional<QString> accountId;
    qint64 sortOrder = 0;
    std::optional<QString> avatarPath; // a local picture, never synchronised
    std::optional<QString> emoji;
    bool isDefault = false;

    bool operator==(const SpaceModel &) const = default;

    // "matrixSpaceId" when it is a text.
    std::optional<QString> matrixSpaceRoomId() const;
    // The texts of "roomIds" when it is a list; empty otherwise.
    QStringList manualRoomIds() const;

    struct Changes
    {
        std::optional<QString> name;
        std::optional<QString> icon;
        std::optional<QJsonObject> filterParams;
        std::optional<qint64> sortOrder;
        std::optional<QString> avatarPath;
        std::optional<QString> emoji;
        bool clearAvatar = false;
        bool clearEmoji = false;
    };
    // Id, type, account and the default flag are always kept.
    SpaceModel copyWith(const Changes &changes) const;
    // A copy with "roomIds" set to `roomIds`, other parameters kept.
    SpaceModel withManualRoomIds(const QStringList &roomIds) const;
};

// A row read as a space: undecodable parameters read as {}, an unknown
// type as All.
SpaceModel spaceFromRow(const Space &row);
// Every column; the id is left to the database when it is 0.
SpacesCompanion spaceToCompanion(const SpaceModel &space);

} // namespace ostrel
