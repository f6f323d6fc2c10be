// The settings screen in the real window (demo account): every row changes
// its setting and the program follows at once, each value is there again
// after a restart, the whole screen works from the keyboard, and values
// typed into the database by hand open the screen on the defaults.

#include "database/database_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "core/theme/theme_state.h"

#include <QQuickStyle>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The values the rows leave behind, as they must read after a restart.
void compareChangedSettings(const AppSettingsModel &settings)
{
    // The expected values are the end state of the steps in
    // everyRowChangesItsSettingAndTheProgramFollows, so a step changed there has to be changed
    // here too. A failing QCOMPARE returns from this function alone: the test is marked failed,
    // but the caller runs on.
    QCOMPARE(settings.themeMode, ThemeMode::Dark);
    QCOMPARE(settings.seedColor.rgba(), 0xFFC2185Bu);
    // One key press on the slider: 1.0 plus a step of 0.05.
    QCOMPARE(settings.fontScale, 1.05);
    QCOMPARE(settings.avatarShape, AvatarShape::RoundedSquare);
    QCOMPARE(settings.viewMode, ViewMode::Chats);
    QCOMPARE(settings.messageLayout, MessageLayout::Irc);
    QCOMPARE(settings.messageDensity, MessageDensity::Compact);
    QCOMPARE(settings.accountMode, AccountMode::Separate);
    QCOMPARE(settings.notificationPreview, NotificationPreview::SenderOnly);
    // Switched off and on again along the way, so it ends as it began, while the hidden encrypted
    // notifications below were switched once and stay on.
    QVERIFY(settings.enableNotifications);
    QVERIFY(settings.hideEncryptedNotifications);
    QVERIFY(settings.showRoomEvents);
    QVERIFY(!settings.showRedactedMessages);
    QVERIFY(!settings.showUnreadBadges);
    QVERIFY(!settings.checkForUpdates);
}

} // namespace

// Drives the settings screen through one AppDriver per test, each on a fresh database file.
// Helpers open the screen, click rows and read back what they show; the tests then compare that
// with the settings provider and with the parts of the program that depend on it. A restart is
// played by destroying the driver and building another on the same file. The QVERIFY in a helper
// ends that helper, not the test that called it.
class SettingsScreenTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the program is gone before its folder is
    // deleted.
    std::unique_ptr<AppDriver> m_app;

    // Dereferences without a check: valid from start() until m_app is reset, so nothing between a
    // reset and the next driver may call it.
    AppDriver &app() { return *m_app; }
    QString databasePath() const { return m_dir.filePath(QStringLiteral("ostrel_app.sqlite")); }
    // Goes to the provider on each call. The QTRY_ macros evaluate their expression again and
    // again, and so see a change as soon as it arrives; a value copied beforehand would stay the
    // old one.
    const AppSettingsModel &settings() { return app().container().read(settingsProvider)->value(); }

    QString subtitle(const QString &row)
    {
        // A row that does not turn up gives a text such as "<no settingsThemeRow>", so the
        // comparison in the caller fails with the row's name instead of following a null pointer.
        QQuickItem *item = app().waitFor(row);
        return item ? item->property("subtitle").toString() : QStringLiteral("<no %1>").arg(row);
    }

    // Builds the program on whatever the database file holds at that moment. A test that wants
    // other stored values must write them before this call, as handTypedValuesOpenOnTheDefaults
    // does.
    void start()
    {
        m_app = std::make_unique<AppDriver>(databasePath());
        app().window()->resize(1280, 800);
        app().signInToDemo();
        openSettings();
    }

    void openSettings()
    {
        app().container().read(routerProvider)->go(QStringLiteral("/settings"));
        QVERIFY(app().waitFor(QStringLiteral("settingsScreen")));
        // The screen can be there before the stored values are. Without this wait a test could
        // read the settings as they stood before loading.
        QTRY_VERIFY(app().container().read(settingsProvider)->isLoaded());
    }

    // Scrolls to the row and clicks it.
    void clickRow(const QString &row)
    {
        // Rows further down the list lie outside the window until scrolled to, and a click needs a
        // point inside it. The row's name is the failure message, since many calls share this
        // line.
        QVERIFY2(app().scrollIntoView(row), qPrintable(row));
        app().click(row);
    }

    // Picks an entry by its position from 0: "themeDialog" and 2 click the item "themeDialog_2".
    // It waits for the dialog to close, not for the setting, so the caller checks the result
    // itself.
    void choose(const QString &row, const QString &dialog, int index)
    {
        clickRow(row);
        QVERIFY(app().waitForPopup(dialog));
        app().click(dialog + QStringLiteral("_") + QString::number(index));
        QTRY_VERIFY(!app().popupShown(dialog));
    }

    // Leaves the settings screen for the demo room. Returns null when the chat screen does not
    // appear, which the caller must check. The ChatRoom is a child in that screen's object tree
    // and must not be used once the screen is gone.
    ChatRoom *openChat()
    {
        app().container().read(routerProvider)->go(QStringLiteral("/rooms/demo_general"));
        if (!app().waitFor(QStringLiteral("chatScreen")))
            return nullptr;
        return app().item(QStringLiteral("chatScreen"))->findChild<ChatRoom *>();
    }

private Q_SLOTS:
    // The program's own style, for the screenshots too.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void init()
    {
        // Qt Test calls init() before each test function and before each data row, so every run
        // starts without values left by the one before. On the first run there is no file yet, and
        // the failed removal does no harm.
        QFile::remove(databasePath());
        start();
    }
    // Runs after a failed test as well. The driver has to go here, before the next init() deletes
    // the database file it works on.
    void cleanup() { m_app.reset(); }
    void cleanupTestCase() { QFile::remove(databasePath()); }

    // Each row sets its value; what depends on it changes with it. The
    // values come back after a restart.
    void everyRowChangesItsSettingAndTheProgramFollows()
    {
        app().screenshot(QStringLiteral("settings-screen"));

        // The dialog lists System, Light, Dark from 0, so 2 is Dark.
        choose(QStringLiteral("settingsThemeRow"), QStringLiteral("themeDialog"), 2);
        QVERIFY(app().container().read(themeStateProvider)->isDark());
        QCOMPARE(subtitle(QStringLiteral("settingsThemeRow")), QStringLiteral("Dark"));

        // Taken after the switch to dark, so that a different primary colour below can come from
        // the new accent colour alone and not from the change of theme.
        const QColor primaryBefore = app().container().read(themeStateProvider)->colors()->value(QStringLiteral("primary")).value<QColor>();
        app().click(QStringLiteral("colorSwatch_9"));
        QTRY_COMPARE(settings().seedColor.rgba(), 0xFFC2185Bu);
        QTRY_VERIFY(app().container().read(themeStateProvider)->colors()->value(QStringLiteral("primary")).value<QColor>() != primaryBefore);
        // Every swatch has its check mark item, chosen or not, and opacity tells them apart. The
        // new mark is waited for; by the time it is fully shown, the old one at 0 must be fully
        // gone.
        QTRY_COMPARE(app().items(QStringLiteral("swatchCheck")).at(9)->opacity(), 1.0);
        QCOMPARE(app().items(QStringLiteral("swatchCheck")).at(0)->opacity(), 0.0);

        // The slider from the keyboard: one step up, the whole window's
        // text with it.
        QVERIFY(app().scrollIntoView(QStringLiteral("fontScaleSliderControl")));
        app().item(QStringLiteral("fontScaleSliderControl"))->forceActiveFocus(Qt::TabFocusReason);
        // The key goes to whatever has the focus, hence the forced focus just before.
        app().press(Qt::Key_Right);
        QTRY_COMPARE(settings().fontScale, 1.05);
        QCOMPARE(app().container().read(fontScaleProvider)->value(), 1.05);
        // QFont holds its pixel size as a whole number, so this sees the scaled size after
        // rounding, not the exact product.
        QCOMPARE(app().window()->property("font").value<QFont>().pixelSize(), 15);
        QCOMPARE(app().item(QStringLiteral("fontScalePreview"))->property("text").toString(), QStringLiteral("Preview text at 105%"));

        clickRow(QStringLiteral("settingsAvatarShapeRow"));
        QTRY_COMPARE(subtitle(QStringLiteral("settingsAvatarShapeRow")), QStringLiteral("Rounded square"));
        // first() needs a list that is not empty, so at least one account picture must be on
        // screen here.
        QVERIFY(app().items(QStringLiteral("accountAvatarPicture")).first()->property("roundedSquare").toBool());

        // The rail has to be seen before the click; otherwise its absence afterwards would prove
        // nothing.
        QVERIFY(app().item(QStringLiteral("spaceRail")));
        clickRow(QStringLiteral("settingsViewModeRow"));
        QTRY_COMPARE(subtitle(QStringLiteral("settingsViewModeRow")), QStringLiteral("Chats — tab navigation"));
        QTRY_VERIFY(!app().item(QStringLiteral("spaceRail")));

        choose(QStringLiteral("settingsMessageLayoutRow"), QStringLiteral("messageLayoutDialog"), 2);
        QCOMPARE(subtitle(QStringLiteral("settingsMessageLayoutRow")), QStringLiteral("IRC"));
        clickRow(QStringLiteral("settingsDensityRow"));
        QTRY_COMPARE(subtitle(QStringLiteral("settingsDensityRow")), QStringLiteral("Compact"));

        clickRow(QStringLiteral("settingsAccountModeRow"));
        QTRY_COMPARE(subtitle(QStringLiteral("settingsAccountModeRow")), QStringLiteral("Separate — per-account spaces"));
        QCOMPARE(settings().accountMode, AccountMode::Separate);

        // The two notification rows follow the switch, keeping their values.
        choose(QStringLiteral("settingsNotificationPreviewRow"), QStringLiteral("notificationPreviewDialog"), 1);
        QCOMPARE(subtitle(QStringLiteral("settingsNotificationPreviewRow")), QStringLiteral("Sender only"));
        // Both values are moved off their defaults before the main switch goes off. If they were
        // still at the defaults, a reset while the rows are hidden would go unnoticed.
        clickRow(QStringLiteral("settingsHideEncryptedSwitch"));
        QTRY_VERIFY(settings().hideEncryptedNotifications);
        clickRow(QStringLiteral("settingsNotificationsSwitch"));
        QTRY_VERIFY(!settings().enableNotifications);
        // The rows are expected to leave the item tree altogether, not just to be disabled.
        QTRY_VERIFY(!app().item(QStringLiteral("settingsNotificationPreviewRow")));
        QVERIFY(!app().item(QStringLiteral("settingsHideEncryptedSwitch")));
        // Second click, back on: the rows return and must show "Sender only" and a checked switch,
        // the values set before they went.
        clickRow(QStringLiteral("settingsNotificationsSwitch"));
        QTRY_VERIFY(app().item(QStringLiteral("settingsNotificationPreviewRow")));
        QCOMPARE(subtitle(QStringLiteral("settingsNotificationPreviewRow")), QStringLiteral("Sender only"));
        QVERIFY(app().item(QStringLiteral("settingsHideEncryptedSwitchControl"))->property("checked").toBool());

        for (const char *row : {"settingsRoomEventsSwitch", "settingsDeletedMessagesSwitch", "settingsUnreadBadgesSwitch", "settingsUpdatesSwitch"}) {
            const QString control = QLatin1String(row) + QStringLiteral("Control");
            // The state before the click is read from the control, not assumed, because the
            // defaults differ: room events start off, the other three on. A control that is not
            // found counts as off.
            const bool before = app().item(control) && app().item(control)->property("checked").toBool();
            clickRow(QLatin1String(row));
            QTRY_VERIFY2(app().item(control)->property("checked").toBool() != before, row);
        }

        // Checks even though launch checks are off now. This build names no
        // update server, so the check fails at once: its reason replaces
        // "Checking for updates..." rather than being hidden under it.
        QObject *snackBar = app().popup(QStringLiteral("settingsSnackBar"));
        // Comes after the loop on purpose, since the loop's last row has just switched the launch
        // checks off.
        clickRow(QStringLiteral("settingsCheckNowRow"));
        QTRY_VERIFY(snackBar->property("opened").toBool());
        QCOMPARE(snackBar->property("message").toString(), QStringLiteral("Update check failed: no update server is set in this build"));
        QCOMPARE(snackBar->property("duration").toInt(), 4000);

        app().screenshot(QStringLiteral("settings-screen-changed"));
        // An application without a version gives an empty string here, and the row must then read
        // "Version unknown".
        const QString version = QCoreApplication::applicationVersion();
        QCOMPARE(subtitle(QStringLiteral("settingsVersionRow")),
                 QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("unknown") : version));

        QCOMPARE(settings().viewMode, ViewMode::Chats);
        // The same comparison runs again after the restart. If it passes here and fails there, the
        // rows work and the storing or loading does not.
        compareChangedSettings(settings());

        // The conversation view follows layout and density.
        ChatRoom *room = openChat();
        QVERIFY(room);
        // Both values must arrive together: the configuration is worked out from IRC and Compact,
        // so a view that followed just one of them would not compare equal.
        QCOMPARE(room->layoutConfig(), MessageLayoutConfig::from(MessageLayout::Irc, MessageDensity::Compact));
        app().screenshot(QStringLiteral("settings-followed-chat"));

        // The reset must come first. Assigning the new driver directly would build it while the
        // old one still had the same database in use, as make_unique runs before the old object is
        // released.
        m_app.reset();
        m_app = std::make_unique<AppDriver>(databasePath());
        QTRY_VERIFY(app().container().read(settingsProvider)->isLoaded());
        // Checked before signing in: the settings, the theme and the font scale have to come back
        // without an account. Only the rows below need the demo account and the open screen.
        compareChangedSettings(settings());
        QVERIFY(app().container().read(themeStateProvider)->isDark());
        QCOMPARE(app().container().read(fontScaleProvider)->value(), 1.05);
        app().signInToDemo();
        openSettings();
        QCOMPARE(subtitle(QStringLiteral("settingsMessageLayoutRow")), QStringLiteral("IRC"));
        QCOMPARE(subtitle(QStringLiteral("settingsAccountModeRow")), QStringLiteral("Separate — per-account spaces"));
    }

    // The rows that lead elsewhere: the account switcher, verification,
    // the wallpaper picker and the shortcut list.
    void rowsOpenWhatTheyName()
    {
        clickRow(QStringLiteral("settingsAccountRow"));
        QVERIFY(app().waitForLocation(QStringLiteral("/settings/accounts")));
        // Each visit to another page ends by going back to the settings, because the next row can
        // be clicked only from there.
        openSettings();
        clickRow(QStringLiteral("settingsVerificationRow"));
        QVERIFY(app().waitForLocation(QStringLiteral("/settings/verification")));
        openSettings();

        clickRow(QStringLiteral("wallpaperSettingsRow"));
        QVERIFY(app().waitForPopup(QStringLiteral("wallpaperPickerSheet")));
        QCOMPARE(app().item(QStringLiteral("wallpaperSheetTitle"))->property("text").toString(), QStringLiteral("Global wallpaper"));
        app().press(Qt::Key_Escape);
        QTRY_VERIFY(!app().popupShown(QStringLiteral("wallpaperPickerSheet")));
        // Escape closed the sheet without a choice, so the row must still say that there is none.
        QCOMPARE(subtitle(QStringLiteral("wallpaperSettingsRow")), QStringLiteral("No wallpaper"));

        clickRow(QStringLiteral("settingsShortcutsRow"));
        QVERIFY(app().waitForPopup(QStringLiteral("keyboardShortcutsPanel")));
        // Enter; Shift, Enter; Escape; Ctrl, V.
        QCOMPARE(app().items(QStringLiteral("keyCap")).size(), 6);
        app().screenshot(QStringLiteral("settings-shortcuts"));
        app().click(QStringLiteral("shortcutsCloseButton"));
        QTRY_VERIFY(!app().popupShown(QStringLiteral("keyboardShortcutsPanel")));

        // The three dialogs are opened for a picture and closed with Escape. Theme and layout are
        // compared with their defaults afterwards, which shows that opening and closing chose
        // nothing.
        for (const auto &[row, dialog] : {std::pair{"settingsThemeRow", "themeDialog"}, std::pair{"settingsMessageLayoutRow", "messageLayoutDialog"},
                                          std::pair{"settingsNotificationPreviewRow", "notificationPreviewDialog"}}) {
            clickRow(QLatin1String(row));
            QVERIFY(app().waitForPopup(QLatin1String(dialog)));
            app().screenshot(QLatin1String(dialog));
            app().press(Qt::Key_Escape);
            QTRY_VERIFY(!app().popupShown(QLatin1String(dialog)));
        }
        QCOMPARE(settings().themeMode, ThemeMode::System);
        QCOMPARE(settings().messageLayout, MessageLayout::Modern);
    }

    // Tab reaches every row, Return opens a dialog, the arrows choose in it,
    // Escape closes one unchanged, Space flips a switch.
    void theWholeScreenWorksFromTheKeyboard()
    {
        app().window()->resize(400, 800);
        QStringList reached;
        // Stops at the last row wanted or after 60 presses, so a focus that gets stuck or goes
        // round elsewhere ends in a failed check below and not in an endless loop.
        for (int press = 0; press < 60 && !reached.contains(QStringLiteral("settingsCheckNowRow")); ++press) {
            app().press(Qt::Key_Tab);
            reached << app().focusedName();
        }
        // Checks that each name was reached, not in which order. The failure message lists all the
        // stops, which shows where the focus went instead.
        for (const char *row : {"settingsAccountRow", "settingsVerificationRow", "settingsThemeRow", "colorSwatch_0",
                                "wallpaperSettingsRow", "fontScaleSliderControl", "settingsAvatarShapeRow", "settingsViewModeRow",
                                "settingsMessageLayoutRow", "settingsDensityRow", "settingsAccountModeRow", "settingsNotificationsSwitch",
                                "settingsNotificationPreviewRow", "settingsHideEncryptedSwitch", "settingsRoomEventsSwitch",
                                "settingsDeletedMessagesSwitch", "settingsUnreadBadgesSwitch", "settingsShortcutsRow",
                                "settingsUpdatesSwitch", "settingsCheckNowRow"})
            QVERIFY2(reached.contains(QLatin1String(row)), qPrintable(QLatin1String(row) + QStringLiteral(" not in ") + reached.join(QLatin1Char(' '))));

        // The accent colours are one Tab stop, the chosen one.
        QCOMPARE(reached.filter(QStringLiteral("colorSwatch_")), QStringList{QStringLiteral("colorSwatch_0")});

        // The focused row is scrolled into view.
        QQuickItem *checkNow = app().item(QStringLiteral("settingsCheckNowRow"));
        QQuickItem *list = app().item(QStringLiteral("settingsList"));
        // Both rectangles must be in scene coordinates to be compared. QRectF::contains wants the
        // whole row inside the list, so a row cut off at the edge fails.
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        QVERIFY(shown.contains(AppDriver::sceneRect(checkNow)));

        // Up goes back to the updates switch; Space flips it.
        app().press(Qt::Key_Up);
        // Relies on the Tab loop having stopped on the check-now row; a focus change added in
        // between would break this step.
        QCOMPARE(app().focusedName(), QStringLiteral("settingsUpdatesSwitch"));
        app().press(Qt::Key_Space);
        QTRY_VERIFY(!settings().checkForUpdates);

        app().item(QStringLiteral("settingsThemeRow"))->forceActiveFocus(Qt::TabFocusReason);
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForPopup(QStringLiteral("themeDialog")));
        // The focus starts on entry 0, System, which is also the value in force, so Escape must
        // leave System behind.
        QCOMPARE(app().focusedName(), QStringLiteral("themeDialog_0"));
        app().press(Qt::Key_Escape);
        QTRY_VERIFY(!app().popupShown(QStringLiteral("themeDialog")));
        QCOMPARE(settings().themeMode, ThemeMode::System);

        app().item(QStringLiteral("settingsThemeRow"))->forceActiveFocus(Qt::TabFocusReason);
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForPopup(QStringLiteral("themeDialog")));
        // From entry 0 one step down is entry 1, Light, and Return takes it.
        app().press(Qt::Key_Down);
        app().press(Qt::Key_Return);
        QTRY_COMPARE(settings().themeMode, ThemeMode::Light);

        // Left and Right move the choice and the focus with it, round the
        // ends; the next Tab stop is then the new choice.
        app().item(QStringLiteral("colorSwatch_0"))->forceActiveFocus(Qt::TabFocusReason);
        // Left from swatch 0 goes round to swatch 13, the last one. The three presses to the right
        // that follow then go 13, 0, 1, 2, crossing the end in the other direction as well.
        app().press(Qt::Key_Left);
        QTRY_COMPARE(settings().seedColor.rgba(), 0xFF212121u);
        QCOMPARE(app().focusedName(), QStringLiteral("colorSwatch_13"));
        for (int press = 0; press < 3; ++press)
            app().press(Qt::Key_Right);
        QTRY_COMPARE(settings().seedColor.rgba(), 0xFF0097A7u);
        QCOMPARE(app().focusedName(), QStringLiteral("colorSwatch_2"));
        // Down goes on down the screen, the choice kept.
        app().press(Qt::Key_Down);
        QCOMPARE(app().focusedName(), QStringLiteral("wallpaperSettingsRow"));
        QCOMPARE(settings().seedColor.rgba(), 0xFF0097A7u);
        app().item(QStringLiteral("settingsThemeRow"))->forceActiveFocus(Qt::TabFocusReason);
        // The first Tab from the theme row lands on swatch 2 rather than 0, and the second leaves
        // the colours: one stop for the group, placed on the choice.
        app().press(Qt::Key_Tab);
        QCOMPARE(app().focusedName(), QStringLiteral("colorSwatch_2"));
        app().press(Qt::Key_Tab);
        QCOMPARE(app().focusedName(), QStringLiteral("wallpaperSettingsRow"));
    }

    // A page opened from the keyboard takes it at its first control: the
    // focus stayed on the page itself, from which Tab starts again at the
    // window's first control.
    void aPageOpenedFromTheKeyboardTakesIt()
    {
        const auto insideTheOpenedPage = [this] {
            // Walks from the focused item up through its parents. It is true only for an item
            // below the verification screen: focus on the screen itself, elsewhere or nowhere
            // gives false.
            for (QQuickItem *item = app().focused(); item; item = item->parentItem()) {
                if (item->objectName() == QLatin1String("verificationScreen"))
                    return item != app().focused();
            }
            return false;
        };
        app().item(QStringLiteral("settingsVerificationRow"))->forceActiveFocus(Qt::TabFocusReason);
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForLocation(QStringLiteral("/settings/verification")));
        // Polled, because the location can change before the focus has moved into the new page.
        QTRY_VERIFY2(insideTheOpenedPage(), qPrintable(app().focusedName()));
        QCOMPARE(app().focusedName(), QStringLiteral("backButton"));
        app().press(Qt::Key_Escape);
        QVERIFY(app().waitForLocation(QStringLiteral("/settings")));
    }

    // A write that fails is told; the screen shows the value in force.
    void aSettingThatCannotBeStoredIsTold()
    {
        // The table goes while the program is running with its settings already loaded, so reading
        // goes on from memory and the next write is what fails.
        runSql(databasePath(), QStringLiteral("DROP TABLE app_settings"));
        clickRow(QStringLiteral("settingsDensityRow"));
        QObject *snackBar = app().popup(QStringLiteral("settingsSnackBar"));
        QTRY_VERIFY(snackBar->property("opened").toBool());
        QVERIFY2(snackBar->property("message").toString().startsWith(QStringLiteral("Could not save the setting: ")),
                 qPrintable(snackBar->property("message").toString()));
        // The click did take effect in the running program, so the row says Compact although
        // nothing was stored.
        QCOMPARE(subtitle(QStringLiteral("settingsDensityRow")), QStringLiteral("Compact"));
    }

    // Values typed into the database by hand: the screen opens on the
    // defaults, and a scale out of range sits at the slider's end as the
    // theme applies it.
    void handTypedValuesOpenOnTheDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("appliedScale");

        // The scale is held between 0.8 and 1.4: 99.0 becomes 1.4 and -3 becomes 0.8. "nan" has no
        // nearer end and falls back to 1.0.
        QTest::newRow("scale far above") << "font_scale" << "99.0" << "fontScalePreview" << "Preview text at 140%" << 1.4;
        QTest::newRow("scale below") << "font_scale" << "-3" << "fontScalePreview" << "Preview text at 80%" << 0.8;
        QTest::newRow("scale no number") << "font_scale" << "nan" << "fontScalePreview" << "Preview text at 100%" << 1.0;
        // Names are matched exactly, so "DARK" is unknown and gives System. The rows from here on
        // do not touch the scale and expect 1.0.
        QTest::newRow("theme, wrong case") << "theme_mode" << "DARK" << "settingsThemeRow" << "System" << 1.0;
        QTest::newRow("layout, unknown name") << "message_layout" << "carrier pigeon" << "settingsMessageLayoutRow" << "Modern" << 1.0;
        QTest::newRow("preview, number") << "notification_preview" << "2" << "settingsNotificationPreviewRow" << "Message preview" << 1.0;
        QTest::newRow("unknown key") << "colour_of_the_sky" << "0xZZ" << "settingsThemeRow" << "System" << 1.0;
    }

    void handTypedValuesOpenOnTheDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, row);
        QFETCH(QString, shown);
        QFETCH(double, appliedScale);
        // init() has already run the program once, which is why the table exists. It is closed
        // again so that the rows are written with no program running on the file.
        m_app.reset();
        runSql(databasePath(), QStringLiteral("DELETE FROM app_settings"));
        // Each data row also stores an unreadable accent colour, so one bad value beside another
        // is covered every time. The texts go into the SQL as they are: a data row must not
        // contain a single quote.
        runSql(databasePath(), QStringLiteral("INSERT INTO app_settings (key, value) VALUES ('%1', '%2'), ('seed_color', '0xZZ')").arg(key, stored));
        start();
        QVERIFY(app().scrollIntoView(row));
        // The preview is a text item and has no subtitle, so the property to read depends on the
        // row.
        QTRY_COMPARE(app().item(row)->property(row == QLatin1String("fontScalePreview") ? "text" : "subtitle").toString(), shown);
        QCOMPARE(app().container().read(fontScaleProvider)->value(), appliedScale);
        QCOMPARE(settings().seedColor.rgba(), 0xFF6750A4u);
        QCOMPARE(app().items(QStringLiteral("swatchCheck")).at(0)->opacity(), 1.0);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it;
// without that the program does not link.
QTEST_MAIN(SettingsScreenTest)
#include "tst_settings_screen.moc"
