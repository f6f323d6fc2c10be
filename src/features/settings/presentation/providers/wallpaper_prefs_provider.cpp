/*
 * Keeps one wallpaper configuration per scope key, copies chosen images into a single folder and
 * stores each configuration through the settings repository. The constructor starts an
 * asynchronous load that merges the stored scopes into the map in memory. Later edits build a
 * changed copy of that map, hand it to install(), which announces it, and then await the
 * repository. resolvedWallpaperProvider listens for that announcement and works out which entry
 * applies to a room.
 */
#include "features/settings/presentation/providers/wallpaper_prefs_provider.h"

#include "core/utils/private_files.h"
#include "features/spaces/presentation/providers/spaces_providers.h"
#include "features/settings/presentation/providers/settings_provider.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace ostrel {
namespace {

// Turns a scope into a file name without separators or punctuation of its own: "room:!ab:x.org"
// becomes "room__ab_x_org". The colon after the prefix is replaced as well, and a slash in an id
// cannot lead into another directory.
QString fileStemFor(const QString &scope)
{
    if (scope == QLatin1String("global"))
        return QStringLiteral("chat_wallpaper");
    QString stem = scope;
    for (QChar &character : stem) {
        // isLetterOrNumber() also accepts letters outside ASCII, hence the limit of 128: "é" (233)
        // becomes "_".
        const bool safe = (character.isLetterOrNumber() && character.unicode() < 128) || character == QLatin1Char('_') || character == QLatin1Char('-');
        if (!safe)
            character = QLatin1Char('_');
    }
    return stem;
}

} // namespace

QString wallpaperFileFor(const QString &folder, const QString &scope, const QString &sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    // The last dot counts and stays part of the extension: "cat.old.png" gives ".png", while "cat"
    // gives no extension at all.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return folder + QLatin1Char('/') + fileStemFor(scope) + extension;
}

QUrl wallpaperAddress(const QString &path)
{
    const QFileInfo file(path);
    // isFile() is false for a missing path and for a directory, so callers can take an empty
    // address to mean that there is no picture to show.
    if (path.isEmpty() || !file.isFile())
        return {};
    QUrl address = QUrl::fromLocalFile(path);
    address.setQuery(QStringLiteral("v=") + QString::number(file.lastModified().toMSecsSinceEpoch()));
    return address;
}

// The first entry found is returned whole; opacity and blur are not mixed in from a wider scope.
// With entries "space:7" and "global", a room without its own entry gets "space:7" while space 7
// is selected, and "global" when no space is.
std::optional<WallpaperConfig> resolveWallpaper(const WallpaperMap &wallpapers, const QString &roomId, std::optional<qint64> selectedSpaceId)
{
    if (auto room = wallpapers.find(QStringLiteral("room:") + roomId); room != wallpapers.end())
        return *room;
    if (selectedSpaceId) {
        if (auto space = wallpapers.find(QStringLiteral("space:") + QString::number(*selectedSpaceId)); space != wallpapers.end())
            return *space;
    }
    if (auto global = wallpapers.find(QStringLiteral("global")); global != wallpapers.end())
        return *global;
    return std::nullopt;
}

QString defaultWallpaperFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/wallpapers");
}

WallpaperPrefsNotifier::WallpaperPrefsNotifier(RepositoryAccess repository, QString folder, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_folder(std::move(folder))
{
    // A QCoro task starts at once, so load() runs inside the constructor up to its first
    // suspension and needs m_repository set by then. Dropping the returned task does not cancel
    // it.
    load();
}

QCoro::Task<> WallpaperPrefsNotifier::load()
{
    // The notifier may be destroyed while an await is pending. From the first await to the check
    // of self, only locals and the repository are used, no members.
    QPointer<WallpaperPrefsNotifier> self(this);
    try {
        SettingsRepositoryImpl &repository = m_repository();
        const QString globalScope = QStringLiteral("global");
        auto global = co_await repository.getWallpaperConfig(globalScope);
        if (!global) {
            // The unscoped wallpaper of earlier versions becomes the global one;
            // its own keys stay as they are.
            const AppSettingsModel legacy = co_await repository.getSettings();
            // Saving the legacy values under the global scope means that later loads find that
            // entry and skip this branch for as long as it exists.
            if (legacy.wallpaperPath) {
                global = WallpaperConfig{*legacy.wallpaperPath, legacy.wallpaperOpacity, legacy.wallpaperBlur};
                co_await repository.saveWallpaperConfig(globalScope, *global);
            }
        }
        WallpaperMap stored;
        if (global)
            stored.insert(globalScope, *global);
        const QStringList scopes = co_await repository.wallpaperScopes();
        for (const QString &scope : scopes) {
            // The global scope was read above, or taken from the legacy settings, so it is not
            // read again if the repository lists it.
            if (scope == globalScope)
                continue;
            if (auto config = co_await repository.getWallpaperConfig(scope))
                stored.insert(scope, *config);
        }
        if (!self)
            co_return;
        WallpaperMap next = m_wallpapers; // changes made while loading win
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!next.contains(it.key()))
                next.insert(it.key(), it.value());
        }
        install(std::move(next));
    } catch (const std::exception &error) {
        if (self)
            m_log.warning(QStringLiteral("Failed to load wallpapers"), QString::fromUtf8(error.what()));
    }
    // Reached after a failure too: loaded() means that the attempt is over, not that it succeeded.
    // Since the stored entries are merged only at the end, an error while reading them leaves the
    // map as it was. self is tested again because listeners of changed() have run by now.
    if (self) {
        m_loaded = true;
        Q_EMIT loaded();
    }
}

void WallpaperPrefsNotifier::install(WallpaperMap next)
{
    // The map is replaced before the signal goes out, so a directly connected listener that calls
    // wallpapers() sees the new entries. The signal is sent even when the new map equals the old
    // one.
    m_wallpapers = std::move(next);
    Q_EMIT changed();
}

QCoro::Task<bool> WallpaperPrefsNotifier::setWallpaper(QString scope, QString sourcePath)
{
    QPointer<WallpaperPrefsNotifier> self(this);
    try {
        if (!makePrivateFolder(m_folder))
            throw std::runtime_error("Cannot create " + m_folder.toStdString());
        const QString target = wallpaperFileFor(m_folder, scope, sourcePath);
        // The scope's earlier file is replaced only once the copy is whole.
        if (!copyToPrivateFile(sourcePath, target))
            throw std::runtime_error("Cannot copy " + sourcePath.toStdString());
        // A scope that already has an entry keeps its opacity and blur and changes only its path;
        // a new scope starts from the defaults of WallpaperConfig.
        WallpaperConfig config = m_wallpapers.value(scope, WallpaperConfig{});
        config.path = target;
        WallpaperMap next = m_wallpapers;
        next.insert(scope, config);
        // Installed before the write is awaited, so views show the new picture without waiting for
        // the repository.
        install(std::move(next));
        co_await m_repository().saveWallpaperConfig(scope, config);
        co_return true;
    } catch (const std::exception &error) {
        if (self)
            m_log.warning(QStringLiteral("Failed to set wallpaper for ") + scope + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

bool WallpaperPrefsNotifier::isInsideFolder(const QString &path) const
{
    // canonicalFilePath() resolves symbolic links and "..", and is empty for a path that does not
    // exist, which counts as outside. The added slash keeps a sibling apart:
    // "/d/wallpapers2/a.png" does not start with "/d/wallpapers/".
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

QCoro::Task<> WallpaperPrefsNotifier::clearWallpaper(QString scope)
{
    if (auto current = m_wallpapers.find(scope); current != m_wallpapers.end() && isInsideFolder(current->path)) {
        // An image outside the folder (a legacy wallpaper) is the user's own file.
        if (!QFile::remove(current->path))
            m_log.warning(QStringLiteral("Failed to delete wallpaper file for ") + scope + QStringLiteral(": ") + current->path);
    }
    // The entry goes even if its file could not be deleted. Rooms that used it then fall back to
    // the next wider scope in resolveWallpaper().
    WallpaperMap next = m_wallpapers;
    next.remove(scope);
    install(std::move(next));
    co_await m_repository().deleteWallpaperConfig(scope);
}

QCoro::Task<> WallpaperPrefsNotifier::adjust(const QString &scope, const std::function<void(WallpaperConfig &)> &change)
{
    auto current = m_wallpapers.find(scope);
    // Opacity and blur belong to an existing wallpaper, so for a scope without one nothing is
    // created, announced or written.
    if (current == m_wallpapers.end())
        co_return;
    WallpaperConfig config = *current;
    change(config);
    WallpaperMap next = m_wallpapers;
    next.insert(scope, config);
    install(std::move(next));
    co_await m_repository().saveWallpaperConfig(scope, config);
}

// Stores the number as given; WallpaperScopeEditor limits the range before calling, and any other
// caller has to do the same.
QCoro::Task<> WallpaperPrefsNotifier::setOpacity(QString scope, double opacity)
{
    return adjust(scope, [opacity](WallpaperConfig &config) { config.opacity = opacity; });
}

QCoro::Task<> WallpaperPrefsNotifier::setBlur(QString scope, double blur)
{
    return adjust(scope, [blur](WallpaperConfig &config) { config.blur = blur; });
}

const Provider<WallpaperPrefsNotifier> wallpaperPrefsProvider{"wallpaperPrefsProvider", [](Ref &ref) {
    // The notifier calls its accessor long after this builder has returned, so the lambda captures
    // the container, which must outlive the notifier, and not ref. Reading the provider on each
    // call means that the notifier holds no repository of its own.
    auto *container = &ref.container();
    return makeValue<WallpaperPrefsNotifier>([container]() -> SettingsRepositoryImpl & { return *container->read(settingsRepositoryProvider); },
                                             defaultWallpaperFolder());
}};

const FamilyProvider<std::optional<WallpaperConfig>> resolvedWallpaperProvider{"resolvedWallpaperProvider", [](Ref &ref, const QString &roomId) {
    auto prefs = ref.watch(wallpaperPrefsProvider);
    // An edit changes the map inside the same notifier object, so the rebuild is tied to its
    // signal as well. Watching the selected space covers the other input: switching spaces can
    // change the result for a room without its own entry.
    ref.rebuildWhen(prefs.get(), &WallpaperPrefsNotifier::changed);
    const std::optional<SpaceModel> space = *ref.watch(selectedSpaceProvider);
    const std::optional<qint64> spaceId = space ? std::optional<qint64>(space->id) : std::nullopt;
    return std::make_shared<std::optional<WallpaperConfig>>(resolveWallpaper(prefs->wallpapers(), roomId, spaceId));
}};

} // namespace ostrel
