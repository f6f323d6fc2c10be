#pragma once

#include "features/settings/domain/app_settings_model.h"

#include <QCoro/QCoroTask>
#include <QHash>

namespace ostrel {

class SettingsDao;

// Text forms of the settings values, shared by the repository and its tests.
namespace settings_text {
// The shortest decimal text that reads back to the same number, with ".0"
// on whole numbers ("1.0", "0.3", "1.15").
QString fromDouble(double value);
// Any decimal number text; nothing for anything else.
std::optional<double> toDouble(const std::optional<QString> &text);
} // namespace settings_text

// The settings model that the stored texts give, by the read rules: an
// unrecognised or missing text gives the field's default.
AppSettingsModel settingsFromStored(const QHash<QString, QString> &stored);

// Stores the settings and the scoped wallpapers as text, one row per key, in
// the settings table. Reads never fail on unreadable text: it gives the
// field's default. Database failures reach the caller.
class SettingsRepositoryImpl
{
public:
    explicit SettingsRepositoryImpl(SettingsDao &dao) : m_dao(dao) {}

    QCoro::Task<AppSettingsModel> getSettings();

    QCoro::Task<> saveBoolSetting(QString key, bool value);
    QCoro::Task<> saveHideEncryptedNotifications(bool value);
    QCoro::Task<> saveNotificationPreview(NotificationPreview value);
    QCoro::Task<> saveAccountMode(AccountMode value);
    QCoro::Task<> saveMessageDensity(MessageDensity value);
    QCoro::Task<> saveMessageLayout(MessageLayout value);
    QCoro::Task<> saveViewMode(ViewMode value);
    QCoro::Task<> saveAvatarShape(AvatarShape value);
    QCoro::Task<> saveThemeMode(ThemeMode value);
    QCoro::Task<> saveSeedColor(QColor value);
    QCoro::Task<> saveFontScale(double value);

    QCoro::Task<> saveWallpaperConfig(QString scope, WallpaperConfig config);
    QCoro::Task<> deleteWallpaperConfig(QString scope);
    // Nothing when the scope has no stored path.
    QCoro::Task<std::optional<WallpaperConfig>> getWallpaperConfig(QString scope);
    // Every scope that has a stored wallpaper path.
    QCoro::Task<QStringList> wallpaperScopes();

private:
    QCoro::Task<> save(QString key, QString value);

    SettingsDao &m_dao;
};

} // namespace ostrel
