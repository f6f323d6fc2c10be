/*
 * Shows the wallpaper of one scope as QML properties and turns the user's edits into calls on
 * WallpaperPrefsNotifier. attach() binds the editor to a provider container, and reload() copies
 * the scope's state from the notifier after a scope change, an invalidation or a change signal.
 * Edits do not touch the wallpaper properties directly; they come back through that signal. Before
 * a container is attached there is no notifier, and edits do nothing.
 */
#include "features/settings/presentation/providers/wallpaper_scope_editor.h"

#include "core/utils/background_task.h"
#include "core/widgets/shared_view_support.h"
#include "features/settings/presentation/providers/wallpaper_prefs_provider.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <algorithm>

namespace ostrel {

QString wallpaperScopeLabel(const QString &scope)
{
    if (scope == QLatin1String("global"))
        return QStringLiteral("Global");
    if (scope.startsWith(QLatin1String("space:")))
        return QStringLiteral("Space");
    if (scope.startsWith(QLatin1String("room:")))
        return QStringLiteral("Chat");
    return scope;
}

std::optional<QString> wallpaperImageProblem(const QString &path)
{
    const QFileInfo file(path);
    const QString name = QLatin1Char('"') + file.fileName() + QLatin1Char('"');
    if (!file.isFile() || !file.isReadable())
        return QStringLiteral("Cannot read ") + name;
    QImageReader reader(path);
    // canRead() and size() look at the format and dimensions without decoding the whole picture,
    // so a file damaged further on can still pass. A format that cannot tell its size beforehand
    // is refused.
    if (!reader.canRead() || !reader.size().isValid())
        return name + QStringLiteral(" is not an image");
    return std::nullopt;
}

WallpaperScopeEditor::WallpaperScopeEditor(QObject *parent) : QObject(parent) {}

WallpaperScopeEditor::WallpaperScopeEditor(ProviderContainer &container, QObject *parent) : QObject(parent)
{
    attach(&container);
}

void WallpaperScopeEditor::componentComplete()
{
    // QML calls this once the initial properties are set. A scope assigned before then found no
    // container in reload(), so attaching performs the first real load.
    attach(providerContainerOf(this));
}

void WallpaperScopeEditor::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    // If the provider is invalidated, the old notifier's signals say nothing about its successor;
    // reload() has to fetch the current instance.
    connect(m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &wallpaperPrefsProvider)
            reload();
    });
    reload();
}

void WallpaperScopeEditor::setScope(const QString &scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    Q_EMIT scopeChanged();
    reload();
}

QString WallpaperScopeEditor::title() const
{
    return wallpaperScopeLabel(m_scope) + QStringLiteral(" wallpaper");
}

void WallpaperScopeEditor::reload()
{
    if (!m_container)
        return;
    std::shared_ptr<WallpaperPrefsNotifier> prefs = m_container->read(wallpaperPrefsProvider);
    // Connecting only when the instance differs avoids piling up connections, which would run
    // reload() several times for one change.
    if (prefs != m_prefs) {
        if (m_prefs)
            disconnect(m_prefs.get(), nullptr, this, nullptr);
        m_prefs = prefs;
        connect(prefs.get(), &WallpaperPrefsNotifier::changed, this, &WallpaperScopeEditor::reload);
    }
    std::optional<WallpaperConfig> config;
    QUrl source;
    // A file removed outside the program is no wallpaper.
    if (auto stored = prefs->wallpapers().find(m_scope); stored != prefs->wallpapers().end()) {
        source = wallpaperAddress(stored->path);
        if (!source.isEmpty())
            config = *stored;
    }
    // Both are compared because a new image copied under the same name leaves the configuration
    // equal and changes only the time in the address.
    if (config == m_config && source == m_source)
        return;
    m_config = config;
    m_source = source;
    Q_EMIT changed();
}

void WallpaperScopeEditor::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void WallpaperScopeEditor::choose(const QUrl &file)
{
    if (!m_prefs || m_busy || m_scope.isEmpty())
        return;
    const QString path = file.toLocalFile();
    if (path.isEmpty())
        return; // nothing picked
    if (const std::optional<QString> problem = wallpaperImageProblem(path)) {
        Q_EMIT failed(*problem);
        return;
    }
    keep(path);
}

QCoro::Task<> WallpaperScopeEditor::keep(QString path)
{
    QPointer<WallpaperScopeEditor> self(this);
    setBusy(true);
    // The local pointer keeps the notifier alive during the copy, even if reload() switches to
    // another one or the editor is destroyed. The scope is handed over at the start, so changing
    // it meanwhile does not redirect the image.
    std::shared_ptr<WallpaperPrefsNotifier> prefs = m_prefs;
    QCoro::Task<bool> saving = prefs->setWallpaper(m_scope, path);
    const bool kept = co_await std::move(saving);
    if (!self)
        co_return;
    setBusy(false);
    if (!kept)
        Q_EMIT failed(QStringLiteral("Could not keep a copy of \"") + QFileInfo(path).fileName() + QLatin1Char('"'));
}

void WallpaperScopeEditor::setOpacity(double opacity)
{
    // An opacity of 0 becomes 0.05, so the picture never vanishes entirely; 1.7 becomes 1.0.
    if (m_prefs)
        runInBackground(m_prefs->setOpacity(m_scope, std::clamp(opacity, 0.05, 1.0)), m_log, QStringLiteral("Failed to save the opacity"));
}

void WallpaperScopeEditor::setBlur(double blur)
{
    // Limited to 0 through 20: 25 is stored as 20 and -3 as 0.
    if (m_prefs)
        runInBackground(m_prefs->setBlur(m_scope, std::clamp(blur, 0.0, 20.0)), m_log, QStringLiteral("Failed to save the blur"));
}

void WallpaperScopeEditor::remove()
{
    if (m_prefs)
        runInBackground(m_prefs->clearWallpaper(m_scope), m_log, QStringLiteral("Failed to remove the wallpaper"));
}

} // namespace ostrel
