#pragma once

#include "core/utils/logger.h"
#include "features/settings/domain/app_settings_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>

#include <memory>

namespace ostrel {

class ProviderContainer;
class WallpaperPrefsNotifier;

// "Global", "Space" or "Chat" by the scope's prefix; any other scope as it
// stands.
QString wallpaperScopeLabel(const QString &scope);

// Why the file cannot be a wallpaper ("Cannot read ...", "... is not an
// image"); none when it is a readable image.
std::optional<QString> wallpaperImageProblem(const QString &path);

// The wallpaper of one scope ("global", "room:<id>", "space:<id>") for the
// picker sheet: whether it has one (a stored configuration whose file
// exists), its picture, opacity and blur, and the edits, which go through
// the wallpaper preferences and come back as changes of these properties.
// A picked file that is not a readable image, or one that cannot be kept,
// is told through `failed`, and the scope stays as it was.
class WallpaperScopeEditor : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    // The sheet's title: the scope's label and " wallpaper".
    Q_PROPERTY(QString title READ title NOTIFY scopeChanged)
    Q_PROPERTY(bool hasWallpaper READ hasWallpaper NOTIFY changed)
    // The picture's address, which changes whenever its file is replaced.
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(double blur READ blur NOTIFY changed)
    // A picked image is being copied.
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    explicit WallpaperScopeEditor(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    explicit WallpaperScopeEditor(ProviderContainer &container, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString scope() const { return m_scope; }
    void setScope(const QString &scope);
    QString title() const;
    bool hasWallpaper() const { return m_config.has_value(); }
    QUrl source() const { return m_source; }
    double opacity() const { return m_config.value_or(WallpaperConfig{}).opacity; }
    double blur() const { return m_config.value_or(WallpaperConfig{}).blur; }
    bool isBusy() const { return m_busy; }

    // The picked image file becomes the scope's wallpaper.
    Q_INVOKABLE void choose(const QUrl &file);
    Q_INVOKABLE void setOpacity(double opacity);
    Q_INVOKABLE void setBlur(double blur);
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void scopeChanged();
    void changed();
    void busyChanged();
    void failed(const QString &message);

private:
    void attach(ProviderContainer *container);
    void reload();
    void setBusy(bool busy);
    QCoro::Task<> keep(QString path);

    ProviderContainer *m_container = nullptr;
    std::shared_ptr<WallpaperPrefsNotifier> m_prefs;
    QString m_scope;
    std::optional<WallpaperConfig> m_config;
    QUrl m_source;
    bool m_busy = false;
    Logger m_log{QStringLiteral("WallpaperPicker")};
};

} // namespace ostrel
