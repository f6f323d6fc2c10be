/*
 * Runs the wallpaper preferences from the stored settings up to the editor object, against a real
 * database file and real files in a temporary directory. A chosen picture is copied into folder(),
 * the copy's path is stored per scope through the repository, and a notifier built later reads it
 * back from there. The editor tests add a container, so that the editor reaches the same notifier
 * through its provider. init() empties the database and folder() before each run, and loading is
 * asynchronous, so a test waits for isLoaded() or loaded() before it relies on stored wallpapers.
 */
#include "database/database_test_support.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/providers/wallpaper_prefs_provider.h"
#include "features/settings/presentation/providers/wallpaper_scope_editor.h"
#include "support/file_mode.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using ostrel::testing::await;
using ostrel::testing::fileMode;

class WallpapersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;
    // Declared before m_repository, which is built on this database's settings DAO: members are
    // destroyed in reverse order, so the repository goes first.
    std::unique_ptr<OstrelDatabase> m_database;
    std::unique_ptr<SettingsRepositoryImpl> m_repository;

    QString folder() const { return m_directory.filePath(QStringLiteral("wallpapers")); }

    // Builds a notifier over the current repository and waits up to 5 seconds for its stored
    // wallpapers. Gives null on a timeout, so callers check the result before using it. Two calls
    // in one test act as a program start and a restart, because both read the same database.
    std::unique_ptr<WallpaperPrefsNotifier> loadedNotifier()
    {
        // The repository is passed as a function that looks up m_repository when called, so the
        // notifier must not be used after init() has replaced it with that of another test.
        auto notifier = std::make_unique<WallpaperPrefsNotifier>([this]() -> SettingsRepositoryImpl & { return *m_repository; }, folder());
        // A signal that was already emitted would never reach the spy, so the flag is checked
        // first and the wait happens only when loading is still under way.
        if (!notifier->isLoaded()) {
            QSignalSpy loaded(notifier.get(), &WallpaperPrefsNotifier::loaded);
            if (!loaded.wait(5000))
                return nullptr;
        }
        return notifier;
    }

    // A file whose bytes are its own name.
    QString imageNamed(const QString &name)
    {
        // The content lets contentOf() tell which source a copy was made from, even after the copy
        // has been renamed. It is also plain text behind an image suffix, which the tests of
        // refused files depend on.
        const QString path = m_directory.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(name.toUtf8());
        return path;
    }

    // A real picture of `size`.
    QString pictureNamed(const QString &name, QSize size = {32, 24})
    {
        // A new QImage has uninitialised pixels, hence the fill. The size is what later tells two
        // pictures apart once they were stored under the same name.
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = m_directory.filePath(name);
        // The format follows the suffix of the name. A picture that could not be written gives an
        // empty path.
        return picture.save(path) ? path : QString();
    }

    // A container whose wallpaper preferences keep their files in folder().
    std::unique_ptr<ProviderContainer> containerWithPrefs()
    {
        auto container = std::make_unique<ProviderContainer>();
        // Built from the same two arguments as in loadedNotifier(), but nothing waits here: the
        // caller has to wait for isLoaded() after its first read of the provider.
        container->overrideWith(wallpaperPrefsProvider, [this](Ref &) {
            return makeValue<WallpaperPrefsNotifier>([this]() -> SettingsRepositoryImpl & { return *m_repository; }, folder());
        });
        return container;
    }

    // A missing or unreadable file gives an empty array, so a comparison with expected bytes fails
    // instead of stopping the program.
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the wallpapers of another.
    void init()
    {
        // The database is closed before its file is removed, so the one opened below starts
        // without settings.
        m_database.reset();
        QFile::remove(m_directory.filePath(QStringLiteral("ostrel_app.sqlite")));
        // With the folder gone, the first setWallpaper() of a test has to create it, which is what
        // makes the later check of its permissions meaningful.
        QDir(folder()).removeRecursively();
        m_database = std::make_unique<OstrelDatabase>(m_directory.filePath(QStringLiteral("ostrel_app.sqlite")));
        m_repository = std::make_unique<SettingsRepositoryImpl>(m_database->settingsDao());
    }

    // The global scope has a fixed base name. In other scopes each character that is not a letter
    // or digit of ASCII becomes one underscore in these rows, and the suffix of the source is kept
    // as written, including its case.
    void namesFilesSafely_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("file");
        QTest::newRow("global") << "global" << "/p/a.png" << "chat_wallpaper.png";
        QTest::newRow("room") << "room:!abc:matrix.org" << "/p/b.jpeg" << "room__abc_matrix_org.jpeg";
        QTest::newRow("space") << "space:3" << "/p/c.JPG" << "space_3.JPG";
        QTest::newRow("no extension") << "space:3" << "/p/picture" << "space_3";
        // The seven characters ":../../" turn into seven underscores, so no separator or parent
        // folder is left and the file stays directly inside the wallpaper folder.
        QTest::newRow("traversal") << "room:../../x" << "/p/d.png" << "room_______x.png";
        // Here ":", "!", "ü" and ":" give four underscores: a non-ASCII letter is replaced as a
        // single character, not once per encoded byte.
        QTest::newRow("non-ascii") << "room:!ü:x" << "/p/e.gif" << "room____x.gif";
    }

    void namesFilesSafely()
    {
        QFETCH(QString, scope);
        QFETCH(QString, source);
        QFETCH(QString, file);
        QCOMPARE(wallpaperFileFor(QStringLiteral("/w"), scope, source), QStringLiteral("/w/") + file);
    }

    // The order is room, then the selected space, then global. A space's wallpaper counts only
    // while that very space is selected, so with space 4 selected an entry for space 3 is passed
    // over.
    void resolvesTheMostSpecificScope_data()
    {
        QTest::addColumn<QStringList>("scopes");
        // A QVariant, because an invalid one can stand for "no space selected" in a data row; the
        // test turns it into an empty optional.
        QTest::addColumn<QVariant>("selectedSpace");
        QTest::addColumn<QString>("expected");
        QTest::newRow("room wins") << QStringList{"room:!r", "space:3", "global"} << QVariant(3) << "room:!r";
        QTest::newRow("space next") << QStringList{"space:3", "global"} << QVariant(3) << "space:3";
        QTest::newRow("another space selected") << QStringList{"space:3", "global"} << QVariant(4) << "global";
        QTest::newRow("no space selected") << QStringList{"space:3", "global"} << QVariant() << "global";
        // The only entry belongs to another room and there is no global one, so nothing is
        // resolved, which the test compares as an empty string.
        QTest::newRow("none") << QStringList{"room:!other"} << QVariant() << "";
    }

    void resolvesTheMostSpecificScope()
    {
        QFETCH(QStringList, scopes);
        QFETCH(QVariant, selectedSpace);
        QFETCH(QString, expected);
        WallpaperMap map;
        // Each entry uses its own scope as its path, so the resolved path names the entry that
        // won.
        for (const QString &scope : scopes)
            map.insert(scope, WallpaperConfig{scope});
        // The room is passed as its bare id and the space as a number, while the map's keys carry
        // the prefixes "room:" and "space:".
        const auto resolved = resolveWallpaper(map, QStringLiteral("!r"), selectedSpace.isValid() ? std::optional(selectedSpace.toLongLong()) : std::nullopt);
        QCOMPARE(resolved ? resolved->path : QString(), expected);
    }

    void movesTheLegacyWallpaperOnce()
    {
        // The old single-wallpaper settings have to be in place before the notifier is built,
        // because they are moved while it loads.
        await(m_database->settingsDao().setSetting(QStringLiteral("wallpaper_path"), QStringLiteral("/old.png")));
        await(m_database->settingsDao().setSetting(QStringLiteral("wallpaper_blur"), QStringLiteral("2.5")));
        auto notifier = loadedNotifier();
        QVERIFY(notifier);
        QCOMPARE(notifier->wallpapers().value(QStringLiteral("global")).path, QStringLiteral("/old.png"));
        // No opacity was stored under the old settings, so the default of 0.3 applies, while the
        // blur of 2.5 is taken over from its text form.
        QCOMPARE(notifier->wallpapers().value(QStringLiteral("global")).opacity, 0.3);
        // Read from the repository rather than the notifier, to show that the moved values were
        // stored and not just held in memory.
        QCOMPARE(await(m_repository->getWallpaperConfig(QStringLiteral("global")))->blur, 2.5);

        // Clearing leaves the user's own file alone.
        const QString outside = imageNamed(QStringLiteral("mine.png"));
        // Saved past the notifier, since setWallpaper() would have made a copy in folder(). This
        // gives an entry that points at a file outside that folder.
        await(m_repository->saveWallpaperConfig(QStringLiteral("global"), {outside}));
        auto reloaded = loadedNotifier();
        QVERIFY(reloaded);
        await(reloaded->clearWallpaper(QStringLiteral("global")));
        QVERIFY(QFile::exists(outside));
        QVERIFY(!reloaded->wallpapers().contains(QStringLiteral("global")));
    }

    void setsAdjustsAndClearsScopes()
    {
        auto notifier = loadedNotifier();
        QVERIFY(notifier);
        const QString scope = QStringLiteral("room:!abc:example.org");
        // Opacity belongs to an existing wallpaper. Setting it on a scope without one must not
        // create an entry that has no picture.
        await(notifier->setOpacity(scope, 0.9)); // no wallpaper: nothing happens
        QVERIFY(!await(m_repository->getWallpaperConfig(scope)));

        await(notifier->setWallpaper(scope, imageNamed(QStringLiteral("first.png"))));
        await(notifier->setOpacity(scope, 0.7));
        // The new suffix changes the name of the copy from .png to .jpeg, while the opacity of 0.7
        // set for the first picture carries over to the second.
        await(notifier->setWallpaper(scope, imageNamed(QStringLiteral("second.jpeg"))));
        // A copy of the entry, so its path can still be used after the scope has been cleared.
        const WallpaperConfig config = notifier->wallpapers().value(scope);
        QCOMPARE(config.path, folder() + QStringLiteral("/room__abc_example_org.jpeg"));
        QCOMPARE(config.opacity, 0.7);
        // Folder and copy are open to their owner alone, whatever the permissions of the source
        // were.
        QCOMPARE(fileMode(folder()), 0700);
        QCOMPARE(fileMode(config.path), 0600);
        QCOMPARE(contentOf(config.path), QByteArray("second.jpeg"));

        // Restored after a restart.
        const auto restarted = loadedNotifier();
        QVERIFY(restarted);
        QCOMPARE(restarted->wallpapers().value(scope).path, config.path);

        // Unlike a file outside folder(), the copy made by setWallpaper() is deleted together with
        // its entry.
        await(notifier->clearWallpaper(scope));
        QVERIFY(!QFile::exists(config.path));
        QVERIFY(!await(m_repository->getWallpaperConfig(scope)));
    }

    void aFailedCopyKeepsTheEarlierWallpaper()
    {
        auto notifier = loadedNotifier();
        QVERIFY(notifier);
        QVERIFY(await(notifier->setWallpaper(QStringLiteral("global"), imageNamed(QStringLiteral("ok.png")))));
        // Both pictures would be stored as chat_wallpaper.png. Removing the old copy before the
        // new one is complete would therefore lose it when the source is missing.
        QVERIFY(!await(notifier->setWallpaper(QStringLiteral("global"), m_directory.filePath(QStringLiteral("missing.png")))));
        const QString kept = folder() + QStringLiteral("/chat_wallpaper.png");
        QCOMPARE(notifier->wallpapers().value(QStringLiteral("global")).path, kept);
        QCOMPARE(contentOf(kept), QByteArray("ok.png"));
    }

    // The part before the first colon decides the title, so the colon inside a room id does not
    // matter. An unknown scope appears in the title as it is.
    void labelsScopes_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("title");
        QTest::newRow("global") << "global" << "Global wallpaper";
        QTest::newRow("room") << "room:!a:x" << "Chat wallpaper";
        QTest::newRow("space") << "space:7" << "Space wallpaper";
        QTest::newRow("other") << "elsewhere" << "elsewhere wallpaper";
    }

    void labelsScopes()
    {
        QFETCH(QString, scope);
        QFETCH(QString, title);
        // Built without a container: the title depends on the scope alone and needs no loaded
        // preferences.
        WallpaperScopeEditor editor;
        editor.setScope(scope);
        QCOMPARE(editor.title(), title);
    }

    void refusesFilesThatAreNoImages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // An empty name stands for a real picture, which the test creates itself, and an empty
        // problem means the file is accepted.
        QTest::newRow("picture") << "" << "";
        // The suffix claims an image but the bytes are text, so the check has to look at the
        // content. The messages quote the file name without its folder.
        QTest::newRow("text named .png") << "notes.png" << "\"notes.png\" is not an image";
        QTest::newRow("missing") << "gone.png" << "Cannot read \"gone.png\"";
        // The name is that of folder(), which init() has removed, so the test creates it again as
        // an empty directory.
        QTest::newRow("folder") << "wallpapers" << "Cannot read \"wallpapers\"";
    }

    void refusesFilesThatAreNoImages()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QString path;
        if (name.isEmpty())
            path = pictureNamed(QStringLiteral("fine.png"));
        else if (name == QLatin1String("notes.png"))
            path = imageNamed(name);
        else if (name == QLatin1String("wallpapers"))
            path = QDir(m_directory.path()).mkpath(name) ? m_directory.filePath(name) : QString();
        else
            path = m_directory.filePath(name);
        QCOMPARE(wallpaperImageProblem(path).value_or(QString()), problem);
    }

    // The sheet's state: choose, tune within the sliders' ranges, a refused
    // file that leaves the wallpaper as it was, a replaced image under the
    // same name that is a new address, and removal.
    void editsOneScope()
    {
        auto container = containerWithPrefs();
        // Loading needs a running event loop, which qWaitFor() provides while it polls.
        QVERIFY(QTest::qWaitFor([&] { return container->read(wallpaperPrefsProvider)->isLoaded(); }, 5000));
        WallpaperScopeEditor editor(*container);
        editor.setScope(QStringLiteral("space:4"));
        QVERIFY(!editor.hasWallpaper());
        QVERIFY(editor.source().isEmpty());

        // The spies start after the scope is set, so the counts below cover just the edits that
        // follow.
        QSignalSpy changed(&editor, &WallpaperScopeEditor::changed);
        QSignalSpy failed(&editor, &WallpaperScopeEditor::failed);
        editor.choose(QUrl::fromLocalFile(pictureNamed(QStringLiteral("first.png"))));
        QTRY_VERIFY_WITH_TIMEOUT(editor.hasWallpaper(), 10000);
        // Having a wallpaper and being done are waited for separately, because the first may
        // become true while the editor is still busy.
        QTRY_VERIFY_WITH_TIMEOUT(!editor.isBusy(), 10000);
        QCOMPARE(editor.opacity(), 0.3);
        QCOMPARE(editor.blur(), 0.0);
        QCOMPARE(editor.source().toLocalFile(), folder() + QStringLiteral("/space_4.png"));
        const QUrl firstAddress = editor.source();

        // Both values lie outside the allowed range and are moved to its nearest end: an opacity
        // of 0.01 becomes 0.05 and a blur of 25 becomes 20.
        editor.setOpacity(0.01);
        editor.setBlur(25);
        QTRY_COMPARE_WITH_TIMEOUT(editor.opacity(), 0.05, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(editor.blur(), 20.0, 10000);

        editor.choose(QUrl::fromLocalFile(imageNamed(QStringLiteral("letter.png"))));
        // Checked without waiting, so the refusal has to be reported before choose() returns. The
        // stored picture still measures 32 by 24, which shows that it was not overwritten.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("\"letter.png\" is not an image"));
        QVERIFY(editor.hasWallpaper());
        QCOMPARE(QImage(editor.source().toLocalFile()).size(), QSize(32, 24));

        // Replaced under the same name: a new address, so views reload it.
        {
            // The first copy made an hour ago, so that the next is later.
            QFile first(firstAddress.toLocalFile());
            // Setting the time needs an open file, and opening it for writing alone would empty
            // it.
            QVERIFY(first.open(QIODevice::ReadWrite));
            QVERIFY(first.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        editor.choose(QUrl::fromLocalFile(pictureNamed(QStringLiteral("second.png"), {8, 8})));
        // The full addresses differ although their local paths are equal, so what changed lies
        // outside the path. The size of 8 by 8 then confirms that the new picture is the one in
        // place.
        QTRY_VERIFY_WITH_TIMEOUT(editor.source() != firstAddress, 10000);
        QCOMPARE(editor.source().toLocalFile(), firstAddress.toLocalFile());
        QCOMPARE(QImage(editor.source().toLocalFile()).size(), QSize(8, 8));
        QCOMPARE(editor.opacity(), 0.05); // kept across images

        editor.remove();
        QTRY_VERIFY_WITH_TIMEOUT(!editor.hasWallpaper(), 10000);
        QVERIFY(!QFile::exists(firstAddress.toLocalFile()));
        // Five edits were accepted: first picture, opacity, blur, second picture and removal. The
        // count is a lower bound, so additional signals do not fail the test.
        QVERIFY(changed.size() >= 5);
    }

    // A picture deleted outside the program is no wallpaper.
    void aMissingFileIsNoWallpaper()
    {
        auto container = containerWithPrefs();
        auto prefs = container->read(wallpaperPrefsProvider);
        QVERIFY(QTest::qWaitFor([&] { return prefs->isLoaded(); }, 5000));
        QVERIFY(await(prefs->setWallpaper(QStringLiteral("global"), pictureNamed(QStringLiteral("sky.png")))));
        // The entry stays in the notifier's map after its file is gone. The editor and
        // wallpaperAddress() must therefore look at the disk and not trust the stored path.
        QVERIFY(QFile::remove(prefs->wallpapers().value(QStringLiteral("global")).path));
        WallpaperScopeEditor editor(*container);
        editor.setScope(QStringLiteral("global"));
        QVERIFY(!editor.hasWallpaper());
        QVERIFY(wallpaperAddress(prefs->wallpapers().value(QStringLiteral("global")).path).isEmpty());
    }
};

// No display is needed: QImage works without a GUI application, and the core application still
// supplies the event loop for the waits.
QTEST_GUILESS_MAIN(WallpapersTest)
#include "tst_wallpapers.moc"
