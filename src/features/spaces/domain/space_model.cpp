/*
 * Converts spaces between their database row and the model that the rest of the code works with,
 * and makes changed copies of that model. The filter type is stored as a name and the filter
 * parameters as JSON text. Reading tolerates bad values by falling back to defaults, so a damaged
 * row still yields a space. The parameter accessors check JSON types in the same spirit.
 */
#include "features/spaces/domain/space_model.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>

namespace ostrel {

namespace {

// Indexed by the enum's value, so the order must match SpaceFilterType. These texts are also what
// the rows hold: after renaming one, rows stored under the old name would read as All.
constexpr std::array<const char *, 6> filterTypeNames{"all", "unread", "dms", "groups", "manual", "matrixSpace"};

} // namespace

QString filterTypeName(SpaceFilterType type)
{
    // No range check: `type` must be one of the six enumerators.
    return QLatin1String(filterTypeNames[size_t(type)]);
}

std::optional<SpaceFilterType> filterTypeFromName(const QString &name)
{
    for (size_t index = 0; index < filterTypeNames.size(); ++index) {
        if (name == QLatin1String(filterTypeNames[index]))
            return SpaceFilterType(index);
    }
    return std::nullopt;
}

std::optional<QString> SpaceModel::matrixSpaceRoomId() const
{
    const QJsonValue value = filterParams.value(QLatin1String("matrixSpaceId"));
    // An empty text still counts as an id; only a missing key or another JSON type gives nothing.
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QStringList SpaceModel::manualRoomIds() const
{
    QStringList ids;
    const QJsonValue value = filterParams.value(QLatin1String("roomIds"));
    if (!value.isArray())
        return ids;
    // Entries that aren't texts are skipped one by one, so ["a", 5, "b"] gives "a" and "b".
    // Duplicates stay.
    for (const QJsonValue &entry : value.toArray()) {
        if (entry.isString())
            ids.append(entry.toString());
    }
    return ids;
}

SpaceModel SpaceModel::copyWith(const Changes &changes) const
{
    SpaceModel copy = *this;
    copy.name = changes.name.value_or(name);
    copy.icon = changes.icon.value_or(icon);
    copy.filterParams = changes.filterParams.value_or(filterParams);
    copy.sortOrder = changes.sortOrder.value_or(sortOrder);
    // An empty optional means "unchanged" here, so it can't express removal; that is what the
    // clear flags are for.
    if (changes.avatarPath)
        copy.avatarPath = changes.avatarPath;
    if (changes.emoji)
        copy.emoji = changes.emoji;
    // Clearing comes after setting, so the flag wins when a change carries both a new value and a
    // clear.
    if (changes.clearAvatar)
        copy.avatarPath.reset();
    if (changes.clearEmoji)
        copy.emoji.reset();
    return copy;
}

SpaceModel SpaceModel::withManualRoomIds(const QStringList &roomIds) const
{
    // Starts from the present parameters, since copyWith() replaces the whole object and would
    // otherwise drop the other keys.
    QJsonObject params = filterParams;
    params.insert(QLatin1String("roomIds"), QJsonArray::fromStringList(roomIds));
    return copyWith({.filterParams = params});
}

SpaceModel spaceFromRow(const Space &row)
{
    // Text that doesn't parse gives a null document, for which isObject() is false; a JSON list
    // fails the same test.
    const QJsonDocument params = QJsonDocument::fromJson(row.filterParams.toUtf8());
    return {.id = row.id,
            .name = row.name,
            .icon = row.icon,
            .filterType = filterTypeFromName(row.filterType).value_or(SpaceFilterType::All),
            .filterParams = params.isObject() ? params.object() : QJsonObject(),
            .accountId = row.accountId,
            .sortOrder = row.sortOrder,
            .avatarPath = row.avatarPath,
            .emoji = row.emoji,
            .isDefault = row.isDefault};
}

SpacesCompanion spaceToCompanion(const SpaceModel &space)
{
    SpacesCompanion row{.name = space.name,
                        .icon = space.icon,
                        .filterType = filterTypeName(space.filterType),
                        .filterParams = QString::fromUtf8(QJsonDocument(space.filterParams).toJson(QJsonDocument::Compact)),
                        .accountId = space.accountId,
                        .sortOrder = space.sortOrder,
                        .avatarPath = space.avatarPath,
                        .emoji = space.emoji,
                        .isDefault = space.isDefault};
    // A new space must not carry its 0 into the row, where it would be taken as an actual id.
    if (space.id != 0)
        row.id = space.id;
    return row;
}

} // namespace ostrel
