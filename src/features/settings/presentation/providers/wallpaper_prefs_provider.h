#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/settings/domain/app_settings_model.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QUrl>

#include <functional>

namespace ostrel {

class SettingsRepositoryImpl;

using WallpaperMap = QMap<QString, WallpaperConfig>;

// The file a scope's wallpaper is copied to: `folder`, the scope's safe stem
// ("chat_wallpaper" for "global"; otherwise the scope with every character
// but ASCII letters, digits, "_" and "-" written as "_") and the source's
// extension.
QString wallpaperFileFor(const QString &folder, const QString &scope, const QString &sourcePath);

// The address of a wallpaper's picture: its file, marked with the file's
// time of change, so that a new image under the same name is a new address
// (views cache pictures by address). Empty when the file is gone.
QUrl wallpaperAddress(const QString &path);

// The wallpaper that applies to a room: its own, else the selected space's,
// else the global one.
std::optional<WallpaperConfig> resolveWallpaper(const WallpaperMap &wallpapers, const QString &roomId, std::optional<qint64> selectedSpaceId);

// The chat wallpapers of every scope. Empty until the stored scopes are
// read (which also moves a legacy global wallpaper into the global scope);
// every change installs a new map and then writes the scope's keys.
class WallpaperPrefsNotifier : public QObject
{
    Q_OBJECT

public:
    using RepositoryAccess = std::function<SettingsRepositoryImpl &()>;

    // `folder` is where chosen images are copied.
    WallpaperPrefsNotifier(RepositoryAccess repository, QString folder, QObject *parent = nullptr);

    const WallpaperMap &wallpapers() const { return m_wallpapers; }
    bool isLoaded() const { return m_loaded; }

    // Copies the image and makes it the scope's wallpaper; false, with the
    // failure logged and the scope as it was, when that failed.
    QCoro::Task<bool> setWallpaper(QString scope, QString sourcePath);
    QCoro::Task<> clearWallpaper(QString scope);
    QCoro::Task<> setOpacity(QString scope, double opacity);
    QCoro::Task<> setBlur(QString scope, double blur);

Q_SIGNALS:
    void changed();
    void loaded();

private:
    QCoro::Task<> load();
    void install(WallpaperMap next);
    QCoro::Task<> adjust(const QString &scope, const std::function<void(WallpaperConfig &)> &change);
    bool isInsideFolder(const QString &path) const;

    RepositoryAccess m_repository;
    QString m_folder;
    WallpaperMap m_wallpapers;
    bool m_loaded = false;
    Logger m_log{QStringLiteral("WallpaperPrefs")};
};

// The folder "wallpapers" of the user's documents directory.
QString defaultWallpaperFolder();

extern const Provider<WallpaperPrefsNotifier> wallpaperPrefsProvider;

// The wallpaper of one room (a family by room id), rebuilt when the
// wallpapers change.
extern const FamilyProvider<std::optional<WallpaperConfig>> resolvedWallpaperProvider;

} // namespace ostrel
