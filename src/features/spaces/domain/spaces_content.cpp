/*
 * Turns local spaces into the JSON object synced between devices, and such an object back into
 * entries. parseSpacesContent() checks the version, then the list and its size, and passes the
 * values through parseEntry() and addEntry(). sentContent() builds the read-back form straight
 * from the models with the same addEntry(), so both results hold one entry per sync key and can be
 * compared. A wrong type in the list or its entries ends the parse with an exception, so the
 * caller gets no half-read list.
 */
#include "features/spaces/domain/spaces_content.h"

#include <QJsonArray>

#include <cmath>

namespace ostrel {

namespace {

bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number && std::abs(number) < 9.0e15;
}

[[noreturn]] void refuse(const QString &what)
{
    throw SpacesContentError(what.toStdString());
}

// `fallback` when absent; the value when it has the type `accepts`.
template<typename Accept>
QJsonValue member(const QJsonObject &object, const char *key, const QJsonValue &fallback, Accept accepts)
{
    // Presence decides, not the value: an explicit null is present, so it is put to the type check
    // instead of taking the fallback.
    if (!object.contains(QLatin1String(key)))
        return fallback;
    const QJsonValue value = object.value(QLatin1String(key));
    if (!accepts(value))
        refuse(QStringLiteral("\"%1\" has the wrong type").arg(QLatin1String(key)));
    return value;
}

RemoteSpaceEntry parseEntry(const QJsonValue &value)
{
    if (!value.isObject())
        refuse(QStringLiteral("A space is not an object"));
    const QJsonObject entry = value.toObject();
    auto isText = [](const QJsonValue &v) { return v.isString(); };
    RemoteSpaceEntry parsed{
        .name = member(entry, "name", QString(), isText).toString(),
        .filterTypeText = member(entry, "filterType", QStringLiteral("manual"), isText).toString(),
        .filterParams = member(entry, "filterParams", QJsonObject(), [](const QJsonValue &v) { return v.isObject(); }).toObject(),
        .icon = member(entry, "icon", QStringLiteral("folder"), isText).toString(),
        .sortOrder = qint64(member(entry, "sortOrder", 0, isInteger).toDouble()),
    };
    // Read apart from the others because absence has a meaning of its own: the optional stays
    // unset, while a written "" sets it to an empty text.
    if (entry.contains(QLatin1String("emoji")))
        parsed.emoji = member(entry, "emoji", QJsonValue(), isText).toString();
    return parsed;
}

QStringList parseDismissed(const QJsonObject &content)
{
    QStringList ids;
    const QJsonValue value = member(content, "dismissedMatrixSpaces", QJsonArray(), [](const QJsonValue &v) { return v.isArray(); });
    for (const QJsonValue &id : value.toArray()) {
        if (!id.isString())
            refuse(QStringLiteral("A dismissed Matrix space is not a text"));
        if (!ids.contains(id.toString()))
            ids.append(id.toString());
    }
    return ids;
}

// Keeps the first entry of each key.
void addEntry(SpacesContent &content, QSet<QString> &keys, RemoteSpaceEntry entry)
{
    if (keys.contains(entry.key()))
        return;
    // The key has to be read before the move below, which may leave the entry's texts empty.
    keys.insert(entry.key());
    content.spaces.append(std::move(entry));
}

} // namespace

SpaceFilterType RemoteSpaceEntry::filterType() const
{
    return filterTypeFromName(filterTypeText).value_or(SpaceFilterType::Manual);
}

QString RemoteSpaceEntry::key() const
{
    // Uses the type as written, so entries of one name with different unknown types keep separate
    // keys although both read as manual.
    return spaceSyncKey(name, filterTypeText, filterParams.value(QLatin1String("matrixSpaceId")).toString());
}

QString spaceSyncKey(const QString &name, const QString &filterTypeText, const QString &matrixSpaceId)
{
    // Two Matrix spaces may share a name, so the room id tells them apart. A space named Work with
    // the type text manual is just Work|manual.
    if (filterTypeText == filterTypeName(SpaceFilterType::MatrixSpace))
        return name + u'|' + filterTypeText + u'|' + matrixSpaceId;
    return name + u'|' + filterTypeText;
}

QString spaceSyncKey(const SpaceModel &space)
{
    return spaceSyncKey(space.name, filterTypeName(space.filterType), space.matrixSpaceRoomId().value_or(QString()));
}

RemoteSpaceEntry entryOf(const SpaceModel &space)
{
    return {.name = space.name,
            .filterTypeText = filterTypeName(space.filterType),
            .filterParams = space.filterParams,
            .icon = space.icon,
            .sortOrder = space.sortOrder,
            .emoji = space.emoji};
}

QJsonObject spacesContent(const QList<SpaceModel> &spaces, const QStringList &dismissedMatrixSpaces)
{
    QJsonArray entries;
    for (const SpaceModel &space : spaces) {
        QJsonObject entry{{"name", space.name},
                          {"icon", space.icon},
                          {"filterType", filterTypeName(space.filterType)},
                          {"filterParams", space.filterParams},
                          {"sortOrder", space.sortOrder}};
        // Left out when unset, which the parse reads back as no emoji; a null would be refused
        // there.
        if (space.emoji)
            entry.insert(QLatin1String("emoji"), *space.emoji);
        entries.append(entry);
    }
    QJsonObject content{{"version", spacesFormatVersion}, {"spaces", entries}};
    if (!dismissedMatrixSpaces.isEmpty())
        content.insert(QLatin1String("dismissedMatrixSpaces"), QJsonArray::fromStringList(dismissedMatrixSpaces));
    return content;
}

SpacesContent sentContent(const QList<SpaceModel> &spaces, const QStringList &dismissedMatrixSpaces)
{
    SpacesContent sent{.dismissedMatrixSpaces = dismissedMatrixSpaces};
    QSet<QString> keys;
    for (const SpaceModel &space : spaces)
        addEntry(sent, keys, entryOf(space));
    return sent;
}

std::optional<SpacesContent> parseSpacesContent(const QJsonObject &content)
{
    const QJsonValue version = content.value(QLatin1String("version"));
    // Checked before the rest, so content of another format is passed over without an error even
    // if its list looks wrong here. A missing version or 1.5 fails the integer test and is passed
    // over too.
    if (!isInteger(version) || version.toInt() != spacesFormatVersion)
        return std::nullopt;
    // Content without the list is malformed, not an empty list: taken as one,
    // it would delete every space.
    if (!content.contains(QLatin1String("spaces")))
        refuse(QStringLiteral("\"spaces\" is missing"));
    const QJsonArray entries = member(content, "spaces", QJsonArray(), [](const QJsonValue &v) { return v.isArray(); }).toArray();
    // Counts entries before duplicates are dropped: 1000 pass, 1001 are refused even when two
    // share a key.
    if (entries.size() > maxSyncedSpaces)
        refuse(QStringLiteral("%1 spaces are more than %2").arg(entries.size()).arg(maxSyncedSpaces));
    SpacesContent parsed{.dismissedMatrixSpaces = parseDismissed(content)};
    QSet<QString> keys;
    for (const QJsonValue &value : entries)
        addEntry(parsed, keys, parseEntry(value));
    return parsed;
}

} // namespace ostrel
