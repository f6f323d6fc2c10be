// The wallpaper picker in the real window (demo account): a room's
// wallpaper chosen through its context menu, drawn in its conversation and
// removed; a file that is no image refused in the sheet; a space's
// wallpaper chosen through the space menu, drawn in that space's rooms.

#include "features/accounts/app_driver.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/settings/presentation/providers/wallpaper_prefs_provider.h"
#include "features/spaces/presentation/providers/spaces_providers.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

// Drives the wallpaper sheet from a room's or a space's context menu and checks the stored map and
// what the conversation draws. One program serves all tests, which run in the order written, so a
// test must close its sheet and remove what would disturb the next. The last one leaves its space
// wallpaper in place: a test added after it starts with that.
class WallpaperPickerWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;

    AppDriver &app() { return *m_app; }
    QString folder() const { return m_dir.filePath(QStringLiteral("wallpapers")); }
    // Fetched anew on each call, so the QTRY_ checks on it see changes as they come.
    WallpaperMap wallpapers() { return app().container().read(wallpaperPrefsProvider)->wallpapers(); }

    QString picture(const QString &name, const QColor &colour)
    {
        // A new QImage has undefined pixels until it is filled. The file format follows from the
        // suffix of the name, and an empty path is returned when saving fails.
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? path : QString();
    }

    QObject *sheet() { return app().popup(QStringLiteral("wallpaperPickerSheet"), true); }

    // Right-clicks the item and waits for the popup it opens.
    void openMenu(const QString &itemName, const QString &menuName)
    {
        // The click point is worked out once from the item's rectangle, so the item has to be in
        // place by then; the long limit leaves room for the list to fill.
        QQuickItem *target = app().waitForSettled([&] { return app().item(itemName); }, 20000);
        QVERIFY2(target, qPrintable(itemName));
        app().activate();
        QTest::mouseClick(app().window(), Qt::RightButton, {}, AppDriver::sceneRect(target).center().toPoint());
        QVERIFY(app().waitForPopup(menuName));
    }

    void openSheetFromMenu(const QString &itemName, const QString &menuName, const QString &entry, const QString &title)
    {
        openMenu(itemName, menuName);
        app().click(entry);
        QVERIFY(app().waitForPopup(QStringLiteral("wallpaperPickerSheet")));
        // The title tells for whom the sheet was opened: "Chat wallpaper" for a room, "Space
        // wallpaper" for a space.
        QTRY_COMPARE_WITH_TIMEOUT(app().item(QStringLiteral("wallpaperSheetTitle"))->property("text").toString(), title, 10000);
    }

    // Presses the button that opens the file dialog and picks `path` in it.
    void pick(const QString &button, const QString &path)
    {
        // The file dialog is looked up inside the sheet, so the sheet must be open before pick()
        // is called.
        QObject *dialog = sheet() ? sheet()->findChild<QObject *>(QStringLiteral("wallpaperFileDialog")) : nullptr;
        QVERIFY(dialog);
        // Where the user goes in the dialog: the file's folder, the file.
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        // Set before the button is pressed, so the dialog opens with the file already selected.
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        app().click(button);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), 10000);
        // Accepting hands over the selected file, so the selection must be the wanted one first; a
        // dialog may still be setting itself up when it becomes visible.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(path), 10000);
        // The dialog is known here only as a QObject, so accept is called by name. invokeMethod
        // returns false if there is no such method, which fails the check.
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);
    }

    void closeSheet()
    {
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("wallpaperPickerSheet")), 10000);
    }

    void openRoom(const QString &name)
    {
        // List items carry the display name, "room_General", while the wallpaper scope uses the
        // id, "room:demo_general".
        app().click(QStringLiteral("room_") + name);
        QVERIFY(app().waitFor(QStringLiteral("composerField"), 20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The copies go to this test's own folder.
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")), [this](ProviderContainer &container) {
            container.overrideWith(wallpaperPrefsProvider, [this](Ref &ref) {
                auto *container = &ref.container();
                // The repository is read from the container when the notifier asks for it, not
                // while the notifier is being built. The pointer named container here hides the
                // outer parameter of the same name.
                return makeValue<WallpaperPrefsNotifier>([container]() -> SettingsRepositoryImpl & { return *container->read(settingsRepositoryProvider); },
                                                         folder());
            });
        });
        app().signInToDemo();
        app().window()->resize(1280, 800);
        // The room list is what every test starts from, so nothing begins before its first needed
        // entry is there.
        QVERIFY(app().waitFor(QStringLiteral("room_General"), 20000));
    }

    // Ends the program before m_dir deletes the folder with the database and the copied pictures.
    void cleanupTestCase() { m_app.reset(); }

    void choosesARoomsWallpaperAndRemovesIt()
    {
        const QString scope = QStringLiteral("room:demo_general");
        openSheetFromMenu(QStringLiteral("room_General"), QStringLiteral("roomMenu"), QStringLiteral("roomMenu_set_wallpaper"),
                          QStringLiteral("Chat wallpaper"));
        // With no wallpaper set the sheet offers the choice and has no preview; the opposite is
        // checked after picking.
        QVERIFY(app().item(QStringLiteral("wallpaperChoose")));
        QVERIFY(!app().item(QStringLiteral("wallpaperPreview")));
        app().screenshot(QStringLiteral("wallpaper-sheet-empty"));

        pick(QStringLiteral("wallpaperChoose"), picture(QStringLiteral("dunes.png"), QColor(0xd9, 0x8e, 0x4a)));
        QVERIFY(app().waitFor(QStringLiteral("wallpaperPreview"), 10000));
        QVERIFY(app().item(QStringLiteral("wallpaperOpacitySlider")));
        QVERIFY(app().item(QStringLiteral("wallpaperRemove")));
        // The map names the program's own copy, not the picked file: dunes.png becomes
        // room_demo_general.png, the scope with its colon turned into an underscore.
        QCOMPARE(wallpapers().value(scope).path, folder() + QStringLiteral("/room_demo_general.png"));
        app().screenshot(QStringLiteral("wallpaper-sheet"));
        // From the keyboard each arrow moves a slider by a step a user sees
        // (the blur moved by a tenth, shown rounded as no change at all).
        app().item(QStringLiteral("wallpaperBlurSlider"))->forceActiveFocus(Qt::TabFocusReason);
        app().press(Qt::Key_Right);
        // One step right and one back, 0 to 1 to 0, so the blur is off again for the pictures that
        // follow.
        QTRY_COMPARE(wallpapers().value(scope).blur, 1.0);
        app().press(Qt::Key_Left);
        QTRY_COMPARE(wallpapers().value(scope).blur, 0.0);
        app().item(QStringLiteral("wallpaperOpacitySlider"))->forceActiveFocus(Qt::TabFocusReason);
        app().press(Qt::Key_Left);
        QTRY_COMPARE(wallpapers().value(scope).opacity, 0.25);
        closeSheet();

        openRoom(QStringLiteral("General"));
        QVERIFY(app().waitFor(QStringLiteral("chatWallpaper"), 10000));
        app().screenshot(QStringLiteral("chat-with-wallpaper"));

        // The conversation stays open behind the sheet, so the last check of this test sees the
        // wallpaper vanish from a view already drawn.
        openSheetFromMenu(QStringLiteral("room_General"), QStringLiteral("roomMenu"), QStringLiteral("roomMenu_set_wallpaper"),
                          QStringLiteral("Chat wallpaper"));
        app().click(QStringLiteral("wallpaperRemove"));
        QVERIFY(app().waitFor(QStringLiteral("wallpaperChoose"), 10000));
        // The entry itself must be gone, not just left with an empty path.
        QVERIFY(!wallpapers().contains(scope));
        closeSheet();
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("chatWallpaper")), 10000);
    }

    void refusesAFileThatIsNoImage()
    {
        // The name ends in .png on purpose: a check of the suffix alone would let this text
        // through.
        const QString text = m_dir.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        // Closed before the pick, so that the bytes are in the file when the program reads it.
        file.close();

        openSheetFromMenu(QStringLiteral("room_General"), QStringLiteral("roomMenu"), QStringLiteral("roomMenu_set_wallpaper"),
                          QStringLiteral("Chat wallpaper"));
        pick(QStringLiteral("wallpaperChoose"), text);
        QQuickItem *error = app().waitFor(QStringLiteral("wallpaperError"), 10000);
        QVERIFY(error);
        // The message gives the file name without its folder.
        QCOMPARE(error->property("text").toString(), QStringLiteral("\"notes.png\" is not an image"));
        QVERIFY(app().item(QStringLiteral("wallpaperChoose")));
        QVERIFY(!wallpapers().contains(QStringLiteral("room:demo_general")));

        // The sheet still works: a picture after the refusal is taken.
        pick(QStringLiteral("wallpaperChoose"), picture(QStringLiteral("moss.png"), QColor(0x4a, 0x7a, 0x3a)));
        QVERIFY(app().waitFor(QStringLiteral("wallpaperPreview"), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("wallpaperError")), 10000);
        // Leaves the room without a wallpaper, as this test found it.
        app().click(QStringLiteral("wallpaperRemove"));
        QVERIFY(app().waitFor(QStringLiteral("wallpaperChoose"), 10000));
        closeSheet();
    }

    // A space's wallpaper shows in its rooms while that space is selected.
    void aSpacesWallpaperAppliesToItsRooms()
    {
        const std::optional<SpaceModel> selected = *app().container().read(selectedSpaceProvider);
        QVERIFY(selected);
        // The scope is built from the space's id, for example "space:" and its number, whereas the
        // rail item below is found by the space's name.
        const QString scope = QStringLiteral("space:") + QString::number(selected->id);
        openSheetFromMenu(QStringLiteral("space_") + selected->name, QStringLiteral("spaceMenu"), QStringLiteral("spaceMenu_set_wallpaper"),
                          QStringLiteral("Space wallpaper"));
        pick(QStringLiteral("wallpaperChoose"), picture(QStringLiteral("tide.png"), QColor(0x2a, 0x5d, 0x8f)));
        QVERIFY(app().waitFor(QStringLiteral("wallpaperPreview"), 10000));
        QVERIFY(wallpapers().contains(scope));
        closeSheet();

        openRoom(QStringLiteral("Project Alpha"));
        QQuickItem *drawn = app().waitFor(QStringLiteral("chatWallpaper"), 10000);
        QVERIFY(drawn);
        // The room was given no wallpaper of its own, so the picture drawn must be the copy stored
        // for the space.
        QCOMPARE(drawn->property("source").toUrl().toLocalFile(), wallpapers().value(scope).path);
    }
};

QTEST_MAIN(WallpaperPickerWindowTest)
#include "tst_wallpaper_picker_window.moc"
