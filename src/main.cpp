/*
 * Starts the program: it reads the command line, makes sure only one copy runs, then loads the
 * interface and enters the event loop. Options are parsed once into a plain struct that the later
 * steps read. If another copy holds the guard, the files or text to share are handed to it and
 * this process ends. Otherwise leftovers are removed, the native libraries are prepared and the
 * window is loaded, in that order, with exit code 1 if either of the last two fails.
 */
#include "app/application.h"
#include "core/theme/theme_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/sharing/domain/share_hand_over.h"
#include "core/utils/instance_guard.h"
#include "core/utils/logger.h"
#include "features/media/data/voice_recorder.h"
#include "features/updates/data/update_download_service.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module is not found by itself: this reference makes the linker keep the
// plugin and registers it.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

namespace {

struct Options
{
    std::optional<ostrel::ScreenshotRequest> screenshot;
    std::optional<ostrel::ThemeMode> themeMode;
    ostrel::ShareHandOver share;
};

// The option objects are shared, so the parser that adds an option and the code that reads it
// cannot disagree about its name.
const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Write a PNG of the window to <file> and quit."), QStringLiteral("file"));
const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size for --screenshot."), QStringLiteral("WxH"), QStringLiteral("1280x800"));
const QCommandLineOption theme(QStringLiteral("theme-mode"), QStringLiteral("Start in this theme mode: light, dark or system."), QStringLiteral("mode"));
const QCommandLineOption shareText(QStringLiteral("share-text"), QStringLiteral("Share <text> to a room."), QStringLiteral("text"));

void describeApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veyra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
}

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Matrix, Telegram and Session in one window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({screenshot, size, theme, shareText});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to share to a room."), QStringLiteral("[FILE...]"));
}

// --help and --version need no window: they are answered (and the program
// ends) before the GUI connects to a display.
void answerWithoutDisplay(int argc, char *argv[])
{
    // Qt allows one application object at a time. This one is local, so it is gone before main
    // creates the GUI one.
    QCoreApplication core(argc, argv);
    describeApplication();
    QCommandLineParser parser;
    addOptions(parser);
    // The GUI's own options (-platform, -display...) are unknown here: only
    // help and version are looked at.
    if (!parser.parse(core.arguments()))
        return;
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

Options parseOptions(const QGuiApplication &app)
{
    QCommandLineParser parser;
    addOptions(parser);
    // Unlike parse, process ends the program itself on an unknown option, on help and on version,
    // so the code below sees valid options only.
    parser.process(app);

    Options options;
    if (parser.isSet(screenshot)) {
        // "1280x800" becomes 1280 and 800. A missing or non-numeric part becomes 0, because
        // value() returns an empty string past the end and toInt gives 0 for what it cannot read.
        const QStringList dimensions = parser.value(size).split(QLatin1Char('x'));
        options.screenshot = ostrel::ScreenshotRequest{parser.value(screenshot), QSize(dimensions.value(0).toInt(), dimensions.value(1).toInt())};
    }
    const QString mode = parser.value(theme);
    if (mode == QLatin1String("light"))
        options.themeMode = ostrel::ThemeMode::Light;
    else if (mode == QLatin1String("dark"))
        options.themeMode = ostrel::ThemeMode::Dark;
    if (parser.isSet(shareText))
        options.share.text = parser.value(shareText);
    // Absolute here: a running window resolves nothing against its own folder.
    for (const QString &file : parser.positionalArguments()) {
        // Both forms end as plain paths: a file URL is unwrapped, and "notes.txt" given in
        // /home/me becomes "/home/me/notes.txt".
        const QUrl url(file);
        options.share.paths.append(url.isLocalFile() ? url.toLocalFile() : QDir::current().absoluteFilePath(file));
    }
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    answerWithoutDisplay(argc, argv);
    ostrel::prepareAudioEncoding();
    QGuiApplication app(argc, argv);
    describeApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrel"));
    // Qt Quick Controls takes its style when it is first loaded, so this has to come before any
    // QML.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const Options options = parseOptions(app);

    ostrel::setupLogging();
    // A second run over the same profile would share its encryption store.
    ostrel::InstanceGuard instance(ostrel::InstanceGuard::defaultDirectory());
    if (!instance.acquire()) {
        // An empty message only brings the running window forward. The exit code is 0 if the other
        // copy was reached and 1 if not, so a script can tell whether its files were passed on.
        const bool told = instance.notifyRunningInstance(options.share.isEmpty() ? QByteArray() : options.share.encode());
        ostrel::Logger(QStringLiteral("main")).info(told ? QStringLiteral("Ostrel is already running: its window comes forward")
                                                         : QStringLiteral("Ostrel is already running"));
        return told ? 0 : 1;
    }
    // What a killed run was downloading.
    ostrel::removeAbandonedUpdateFolders(QDir::tempPath());
    try {
        ostrel::prepareNativeLibraries();
    } catch (const std::exception &error) {
        ostrel::Logger(QStringLiteral("main")).severe(QStringLiteral("Start-up failed"), QString::fromUtf8(error.what()));
        return 1;
    }

    ostrel::ProviderContainer container;
    ostrel::Application application(container);
    // A screenshot run has its own size from the options, so it neither uses nor changes the
    // remembered window geometry.
    if (!options.screenshot)
        application.keepWindowGeometryIn(QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("window.ini")));
    if (options.themeMode) {
        // For this run only: applied over the stored choice once that is read.
        const auto settings = container.read(ostrel::settingsProvider);
        const auto apply = [&container, mode = *options.themeMode] { container.read(ostrel::themeModeProvider)->setValue(mode); };
        // Settings may be loaded already or arrive later, so both cases are covered. The lambda
        // refers to container, which lives in main until the event loop has ended.
        if (settings->isLoaded())
            apply();
        QObject::connect(settings.get(), &ostrel::SettingsNotifier::loadedChanged, settings.get(), apply);
    }
    if (!application.load())
        return 1;
    // Follows load, so what was shared on the command line reaches an interface that exists.
    application.takeHandOvers(instance, options.share);
    if (options.screenshot)
        application.takeScreenshot(*options.screenshot);
    return QGuiApplication::exec();
}
