/*
 * Converts the typed settings and the wallpapers of each scope to text rows and back. Saving
 * formats a value and hands it to save; reading gathers the rows into a hash that
 * settingsFromStored turns into a model, so the read rules work without a database. Both
 * directions must agree on keys and words, because an enumeration or switch text the reader does
 * not know ends as a default, not an error. Coroutine parameters are taken by value, so they stay
 * valid while a database call is pending.
 */
#include "features/settings/data/settings_repository_impl.h"

#include "core/theme/seed_colors.h"
#include "database/daos/settings_dao.h"

#include <cmath>

namespace ostrel {
namespace {

// The two words a switch is stored as. They are compared exactly, so "True" or "1" counts as
// unrecognised.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Reads an enumeration by its stored names; anything else gives `fallback`.
template<typename Enum>
Enum readEnum(const std::optional<QString> &text, std::initializer_list<Enum> values, Enum fallback)
{
    // The callers list the values other than the fallback, whose own name needs no entry: "system"
    // matches neither "light" nor "dark" and so ends as ThemeMode::System, as does a missing row.
    // Case matters.
    for (Enum value : values) {
        if (text && *text == storedName(value))
            return value;
    }
    return fallback;
}

bool isExactly(const std::optional<QString> &text, const QString &expected)
{
    return text && *text == expected;
}

} // namespace

QString settings_text::fromDouble(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The shortest form drops the point from whole numbers, so 1.0 arrives as "1" and leaves as
    // "1.0". A text with an exponent, such as "1e+21", is left alone because a suffix would spoil
    // it; the test for "n" does the same for "nan" and "inf".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<double> settings_text::toDouble(const std::optional<QString> &text)
{
    bool ok = false;
    const double value = text ? text->trimmed().toDouble(&ok) : 0.0;
    // "nan" and "inf" read as numbers here, but are no decimal numbers.
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

namespace {

// The keys of the model, in the order they are read.
const QStringList &settingsKeys()
{
    // Every key that settingsFromStored looks up must be listed here, since getSettings fetches no
    // others; a key left out would keep its field at the default however often it was saved.
    static const QStringList keys{
        QStringLiteral("theme_mode"), QStringLiteral("show_room_events"), QStringLiteral("show_redacted_messages"),
        QStringLiteral("show_unread_badges"), QStringLiteral("account_mode"), QStringLiteral("view_mode"),
        QStringLiteral("seed_color"), QStringLiteral("wallpaper_path"), QStringLiteral("wallpaper_opacity"),
        QStringLiteral("wallpaper_blur"), QStringLiteral("font_scale"), QStringLiteral("avatar_shape"),
        QStringLiteral("message_layout"), QStringLiteral("message_density"), QStringLiteral("enable_notifications"),
        QStringLiteral("notification_preview"), QStringLiteral("hide_encrypted_notifications"), QStringLiteral("check_for_updates")};
    return keys;
}

} // namespace

AppSettingsModel settingsFromStored(const QHash<QString, QString> &stored)
{
    const auto text = [&stored](const char *key) -> std::optional<QString> {
        const auto found = stored.find(QLatin1String(key));
        return found == stored.end() ? std::nullopt : std::optional(*found);
    };
    AppSettingsModel model;
    model.themeMode = readEnum(text("theme_mode"), {ThemeMode::Light, ThemeMode::Dark}, ThemeMode::System);
    // Switches that default to off are read as exactly "true", those that default to on as
    // anything but "false". An odd text therefore gives the default either way: "0" makes
    // showRoomEvents false and showRedactedMessages true.
    model.showRoomEvents = isExactly(text("show_room_events"), kTrue);
    model.showRedactedMessages = !isExactly(text("show_redacted_messages"), kFalse);
    model.showUnreadBadges = !isExactly(text("show_unread_badges"), kFalse);
    model.accountMode = readEnum(text("account_mode"), {AccountMode::Separate}, AccountMode::Unified);
    model.viewMode = readEnum(text("view_mode"), {ViewMode::Chats}, ViewMode::Spaces);
    if (const auto seed = text("seed_color"))
        model.seedColor = SeedColors::fromHex(*seed);
    model.wallpaperPath = text("wallpaper_path");
    // These fallbacks repeat the initial values in AppSettingsModel and have to change together
    // with them, or an empty database would give other settings than a notifier that has not
    // loaded yet.
    model.wallpaperOpacity = settings_text::toDouble(text("wallpaper_opacity")).value_or(0.3);
    model.wallpaperBlur = settings_text::toDouble(text("wallpaper_blur")).value_or(0.0);
    model.fontScale = settings_text::toDouble(text("font_scale")).value_or(1.0);
    model.avatarShape = readEnum(text("avatar_shape"), {AvatarShape::RoundedSquare}, AvatarShape::Circle);
    model.messageLayout = readEnum(text("message_layout"), {MessageLayout::Bubble, MessageLayout::Irc}, MessageLayout::Modern);
    model.messageDensity = readEnum(text("message_density"), {MessageDensity::Compact}, MessageDensity::Comfortable);
    model.enableNotifications = !isExactly(text("enable_notifications"), kFalse);
    model.notificationPreview = readEnum(text("notification_preview"), {NotificationPreview::SenderOnly, NotificationPreview::None}, NotificationPreview::Full);
    model.hideEncryptedNotifications = isExactly(text("hide_encrypted_notifications"), kTrue);
    model.checkForUpdates = !isExactly(text("check_for_updates"), kFalse);
    return model;
}

QCoro::Task<AppSettingsModel> SettingsRepositoryImpl::getSettings()
{
    QHash<QString, QString> stored;
    // A missing key is simply not inserted. An exception from the database ends the loop and
    // reaches the caller, so no partly filled model is returned.
    for (const QString &key : settingsKeys()) {
        if (auto value = co_await m_dao.getSetting(key))
            stored.insert(key, *value);
    }
    co_return settingsFromStored(stored);
}

QCoro::Task<> SettingsRepositoryImpl::save(QString key, QString value)
{
    co_await m_dao.setSetting(std::move(key), std::move(value));
}

// This and the savers below it up to the font scale are plain functions that hand back the task of
// save, so awaiting one awaits the write itself and its failure.
QCoro::Task<> SettingsRepositoryImpl::saveBoolSetting(QString key, bool value) { return save(std::move(key), value ? kTrue : kFalse); }
QCoro::Task<> SettingsRepositoryImpl::saveHideEncryptedNotifications(bool value) { return saveBoolSetting(QStringLiteral("hide_encrypted_notifications"), value); }
QCoro::Task<> SettingsRepositoryImpl::saveNotificationPreview(NotificationPreview value) { return save(QStringLiteral("notification_preview"), storedName(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveAccountMode(AccountMode value) { return save(QStringLiteral("account_mode"), storedName(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveMessageDensity(MessageDensity value) { return save(QStringLiteral("message_density"), storedName(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveMessageLayout(MessageLayout value) { return save(QStringLiteral("message_layout"), storedName(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveViewMode(ViewMode value) { return save(QStringLiteral("view_mode"), storedName(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveAvatarShape(AvatarShape value) { return save(QStringLiteral("avatar_shape"), storedName(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveThemeMode(ThemeMode value) { return save(QStringLiteral("theme_mode"), storedName(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveSeedColor(QColor value) { return save(QStringLiteral("seed_color"), SeedColors::toHex(value)); }
QCoro::Task<> SettingsRepositoryImpl::saveFontScale(double value) { return save(QStringLiteral("font_scale"), settings_text::fromDouble(value)); }

QCoro::Task<> SettingsRepositoryImpl::saveWallpaperConfig(QString scope, WallpaperConfig config)
{
    // Keys and texts are named first: GCC 12 mishandles temporaries inside
    // co_await expressions.
    QString pathKey = QLatin1String("wallpaper_path:") + scope;
    QString opacityKey = QLatin1String("wallpaper_opacity:") + scope;
    QString blurKey = QLatin1String("wallpaper_blur:") + scope;
    QString opacity = settings_text::fromDouble(config.opacity);
    QString blur = settings_text::fromDouble(config.blur);
    // The path row is what makes the scope exist for getWallpaperConfig and wallpaperScopes; the
    // other two rows only refine it.
    co_await save(std::move(pathKey), config.path);
    co_await save(std::move(opacityKey), std::move(opacity));
    co_await save(std::move(blurKey), std::move(blur));
}

QCoro::Task<> SettingsRepositoryImpl::deleteWallpaperConfig(QString scope)
{
    // The same three prefixes as in saveWallpaperConfig; a row added there needs its prefix here
    // too. The path goes first, so the scope already counts as gone while the other rows are being
    // removed.
    for (const char *prefix : {"wallpaper_path:", "wallpaper_opacity:", "wallpaper_blur:"})
    {
        QString key = QLatin1String(prefix) + scope;
        co_await m_dao.deleteSetting(std::move(key));
    }
}

QCoro::Task<std::optional<WallpaperConfig>> SettingsRepositoryImpl::getWallpaperConfig(QString scope)
{
    QString pathKey = QLatin1String("wallpaper_path:") + scope;
    QString opacityKey = QLatin1String("wallpaper_opacity:") + scope;
    QString blurKey = QLatin1String("wallpaper_blur:") + scope;
    const auto path = co_await m_dao.getSetting(std::move(pathKey));
    if (!path)
        co_return std::nullopt;
    const auto opacity = co_await m_dao.getSetting(std::move(opacityKey));
    const auto blur = co_await m_dao.getSetting(std::move(blurKey));
    WallpaperConfig config;
    config.path = *path;
    // A scope with a path but a missing or unreadable opacity or blur still gets a config, with
    // the defaults of WallpaperConfig.
    config.opacity = settings_text::toDouble(opacity).value_or(0.3);
    config.blur = settings_text::toDouble(blur).value_or(0.0);
    co_return config;
}

QCoro::Task<QStringList> SettingsRepositoryImpl::wallpaperScopes()
{
    // The colon keeps the unscoped "wallpaper_path" row out. Cutting the prefix off
    // "wallpaper_path:room:abc" leaves "room:abc", the form of scope that getWallpaperConfig
    // takes.
    const QString prefix = QStringLiteral("wallpaper_path:");
    QStringList scopes = co_await m_dao.keysWithPrefix(prefix);
    for (QString &scope : scopes)
        scope.remove(0, prefix.size());
    co_return scopes;
}

} // namespace ostrel
