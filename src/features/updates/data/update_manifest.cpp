/*
 * Parses the update manifest, a JSON object, into an UpdateInfo. Each field goes through a helper
 * for its type, and all of them look the key up through present(), which treats null like an
 * absent key. Such a field takes a default or stays empty, while a value of the wrong type throws
 * UpdateError. One bad field therefore rejects the whole manifest, and no partly filled result is
 * returned.
 */
#include "features/updates/data/update_manifest.h"

#include "features/updates/domain/update_error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace ostrel {

namespace {

QString typeError(const QString &key, const char *type)
{
    return QStringLiteral("the manifest's \"%1\" is not %2").arg(key, QLatin1String(type));
}

// The key's value, or nothing when it is absent or null.
std::optional<QJsonValue> present(const QJsonObject &manifest, const QString &key)
{
    const QJsonValue value = manifest.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QString> optionalString(const QJsonObject &manifest, const QString &key)
{
    const std::optional<QJsonValue> value = present(manifest, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw UpdateError(typeError(key, "a string"));
    return value->toString();
}

// Gives 0 for an absent key.
qint64 integer(const QJsonObject &manifest, const QString &key)
{
    const std::optional<QJsonValue> value = present(manifest, key);
    if (!value)
        return 0;
    // A number without a fraction that fits 64 bits: the two fallbacks
    // differ only when it is not one.
    const qint64 low = value->toInteger(std::numeric_limits<qint64>::min());
    // For 42 both calls return 42; for 1.5 they return the lowest and the highest qint64, so the
    // mismatch shows the fallback was used. The lowest qint64 itself still passes, since both
    // calls return it.
    if (!value->isDouble() || low != value->toInteger(std::numeric_limits<qint64>::max()))
        throw UpdateError(typeError(key, "a 64-bit integer"));
    return low;
}

// Gives false for an absent key. There is no conversion: 1 or "true" throws.
bool boolean(const QJsonObject &manifest, const QString &key)
{
    const std::optional<QJsonValue> value = present(manifest, key);
    if (!value)
        return false;
    if (!value->isBool())
        throw UpdateError(typeError(key, "true or false"));
    return value->toBool();
}

} // namespace

UpdateInfo parseUpdateManifest(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        throw UpdateError(QStringLiteral("the manifest is not valid JSON (") + error.errorString() + QLatin1Char(')'));
    // A document such as [] is valid JSON and gets past the parse check, but has no keys to read.
    if (!json.isObject())
        throw UpdateError(QStringLiteral("the manifest is not a JSON object"));
    const QJsonObject manifest = json.object();
    UpdateInfo info;
    // Without a "version" key the default that UpdateInfo was built with stays.
    info.version = optionalString(manifest, QStringLiteral("version")).value_or(info.version);
    info.buildNumber = integer(manifest, QStringLiteral("build_number"));
    info.androidUrl = optionalString(manifest, QStringLiteral("android_url"));
    info.windowsUrl = optionalString(manifest, QStringLiteral("windows_url"));
    info.linuxUrl = optionalString(manifest, QStringLiteral("linux_url"));
    info.changelog = optionalString(manifest, QStringLiteral("changelog"));
    info.required = boolean(manifest, QStringLiteral("required"));
    return info;
}

} // namespace ostrel
