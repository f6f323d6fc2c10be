// The space rail in the real window (demo account: spaces are local):
// creating a space through its dialog, renaming it, giving it an emoji,
// moving it with the keyboard and deleting it, each checked in the store;
// a creation that the store refuses keeps the dialog open with the reason.

#include "features/accounts/app_driver.h"
#include "features/spaces/stored_spaces.h"

#include <QtTest>

#include <sqlite3.h>

using namespace ostrel;
using namespace ostrel::testing;

class SpaceRailWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;

    AppDriver &app() { return *m_app; }

    QStringList storedNames() { return storedSpaceNames(app().container()); }

    std::optional<SpaceModel> stored(const QString &name)
    {
        for (const SpaceModel &space : storedSpaces(app().container())) {
            if (space.name == name)
                return space;
        }
        return std::nullopt;
    }

    void openMenuOf(const QString &spaceName)
    {
        QQuickItem *icon = app().waitForSettled([&] { return app().item(QStringLiteral("space_") + spaceName); }, 20000);
        QVERIFY2(icon, qPrintable(spaceName));
        app().activate();
        QTest::mouseClick(app().window(), Qt::RightButton, {}, AppDriver::sceneRect(icon).center().toPoint());
        QVERIFY(app().waitForPopup(QStringLiteral("spaceMenu")));
    }

    // Through a connection of the test's own to the program's database
    // file: every insert into (or deletion from) the spaces table fails, or
    // works again.
    void refuseSpaceChanges(const char *change, bool refuse)
    {
        sqlite3 *database = nullptr;
        QCOMPARE(sqlite3_open(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")).toUtf8().constData(), &database), SQLITE_OK);
        sqlite3_busy_timeout(database, 20000);
        const QByteArray statement = refuse ? QByteArray("CREATE TRIGGER refuse_spaces BEFORE ") + change
                                                  + " ON spaces BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"
                                            : QByteArray("DROP TRIGGER refuse_spaces;");
        char *error = nullptr;
        const int result = sqlite3_exec(database, statement.constData(), nullptr, nullptr, &error);
        const QString message = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        sqlite3_close(database);
        QVERIFY2(result == SQLITE_OK, qPrintable(message));
    }

    void confirm(const QString &dialog)
    {
        QVERIFY(app().waitForPopup(dialog));
        app().click(QStringLiteral("dialogConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(dialog), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app().signInToDemo();
        app().window()->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(storedNames(), (QStringList{"All Chats", "Unread", "DMs"}), 20000);
        QVERIFY(app().waitFor(QStringLiteral("space_DMs"), 20000));
    }

    void cleanupTestCase() { m_app.reset(); }

    void createsASpaceThroughItsDialog()
    {
        app().click(QStringLiteral("createSpaceButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("createSpaceDialog")));
        app().type(QStringLiteral("spaceNameField"), QStringLiteral("Work"));
        app().screenshot(QStringLiteral("space-create-dialog"));
        confirm(QStringLiteral("createSpaceDialog"));
        QTRY_COMPARE_WITH_TIMEOUT(storedNames(), (QStringList{"All Chats", "Unread", "DMs", "Work"}), 20000);
        QCOMPARE(stored(QStringLiteral("Work"))->filterType, SpaceFilterType::Manual);
        QVERIFY(app().waitFor(QStringLiteral("space_Work"), 20000));
    }

    void renamesAndGivesAnEmoji()
    {
        openMenuOf(QStringLiteral("Work"));
        app().screenshot(QStringLiteral("space-menu"));
        // The menu opened at the pointer is walked with the keyboard: its
        // first entry has the focus, Down moves on, Return chooses.
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("spaceMenu_add_rooms"), 5000);
        for (int step = 0; step < 4; ++step)
            app().press(Qt::Key_Down);
        QCOMPARE(app().focusedName(), QStringLiteral("spaceMenu_rename"));
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForPopup(QStringLiteral("renameSpaceDialog")));
        app().type(QStringLiteral("spaceNameField"), QStringLiteral("Home"));
        confirm(QStringLiteral("renameSpaceDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("Home")), 20000);
        QVERIFY(app().waitFor(QStringLiteral("space_Home"), 20000));

        openMenuOf(QStringLiteral("Home"));
        app().click(QStringLiteral("spaceMenu_set_emoji"));
        QVERIFY(app().waitForPopup(QStringLiteral("emojiPickerDialog")));
        app().click(QStringLiteral("emoji_grinning face"));
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("Home"))->emoji, std::optional<QString>(QString::fromUtf8("😀")), 20000);

        // The keyboard alone: the search narrows the grid, Up enters it,
        // Right moves on, Return picks.
        openMenuOf(QStringLiteral("Home"));
        app().click(QStringLiteral("spaceMenu_set_emoji"));
        QVERIFY(app().waitForPopup(QStringLiteral("emojiPickerDialog")));
        app().type(QStringLiteral("emojiSearchField"), QStringLiteral("grinning"));
        QQuickItem *grid = app().waitFor(QStringLiteral("emojiGrid"));
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->property("count").toInt() >= 2, 5000);
        app().press(Qt::Key_Up);
        QTRY_VERIFY_WITH_TIMEOUT(grid->isAncestorOf(app().focused()) || app().focused() == grid, 5000);
        app().press(Qt::Key_Right);
        QCOMPARE(grid->property("currentIndex").toInt(), 1);
        const QString second = grid->property("currentItem").value<QQuickItem *>()->property("emoji").toString();
        app().press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("Home"))->emoji, std::optional<QString>(second), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("emojiPickerDialog")), 10000);
    }

    // Without a Matrix account there is no directory to load: Explore says
    // so rather than loading for ever.
    void exploreEndsWithoutAnAccount()
    {
        app().container().read(routerProvider)->go(QStringLiteral("/explore"));
        QVERIFY(app().waitForLocation(QStringLiteral("/explore")));
        QQuickItem *empty = app().waitFor(QStringLiteral("exploreEmpty"));
        QVERIFY(empty);
        QTRY_VERIFY_WITH_TIMEOUT(empty->isVisible(), 5000);
        QCOMPARE(empty->property("text").toString(), QStringLiteral("No public rooms found."));
        app().container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms")));
    }

    // Return presses the rail's buttons and the create dialog's emoji box
    // as Space does.
    void railButtonsTakeReturn()
    {
        const auto pressWithReturn = [&](const QString &button) {
            QQuickItem *item = app().waitFor(button);
            QVERIFY2(item, qPrintable(button));
            item->forceActiveFocus(Qt::TabFocusReason);
            QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), button, 5000);
            app().press(Qt::Key_Return);
        };
        pressWithReturn(QStringLiteral("createSpaceButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("createSpaceDialog")));
        pressWithReturn(QStringLiteral("spaceEmojiButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("emojiPickerDialog")));
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("emojiPickerDialog")), 10000);
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("createSpaceDialog")), 10000);

        pressWithReturn(QStringLiteral("railExplore"));
        QVERIFY(app().waitForLocation(QStringLiteral("/explore")));
        app().container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms")));
        QCOMPARE(storedNames(), (QStringList{"All Chats", "Unread", "DMs", "Home"}));
    }

    void movesWithTheKeyboard()
    {
        QQuickItem *list = app().waitFor(QStringLiteral("spaceList"));
        QVERIFY(list);
        list->forceActiveFocus();
        list->setProperty("currentIndex", 3);
        app().press(Qt::Key_Up, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(storedNames(), (QStringList{"All Chats", "Unread", "Home", "DMs"}), 20000);
    }

    void deletesAfterConfirmation()
    {
        openMenuOf(QStringLiteral("Home"));
        app().click(QStringLiteral("spaceMenu_delete"));
        confirm(QStringLiteral("deleteSpaceDialog"));
        QTRY_COMPARE_WITH_TIMEOUT(storedNames(), (QStringList{"All Chats", "Unread", "DMs"}), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("space_Home")), 20000);
    }

    // The dialog waits for the store: a refused insert leaves it open with
    // the reason, and it closes once an insert has worked.
    void aRefusedCreationStaysInTheDialog()
    {
        refuseSpaceChanges("INSERT", true);
        app().click(QStringLiteral("createSpaceButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("createSpaceDialog")));
        app().type(QStringLiteral("spaceNameField"), QStringLiteral("Garden"));
        app().click(QStringLiteral("dialogConfirm"));
        QQuickItem *error = app().waitFor(QStringLiteral("createSpaceError"), 20000);
        QVERIFY(error);
        // The store's reason, not the statement it refused.
        QCOMPARE(error->property("text").toString(), QStringLiteral("Could not create the space: disk is full"));
        QVERIFY(app().popupOpen(QStringLiteral("createSpaceDialog")));
        QCOMPARE(storedNames(), (QStringList{"All Chats", "Unread", "DMs"}));

        refuseSpaceChanges("INSERT", false);
        confirm(QStringLiteral("createSpaceDialog"));
        QCOMPARE(storedNames(), (QStringList{"All Chats", "Unread", "DMs", "Garden"}));
    }

    // A deletion the store refuses leaves the dialog open with the reason
    // and the space in place; confirmed again once it can work, it closes.
    void aRefusedDeletionStaysInTheDialog()
    {
        refuseSpaceChanges("DELETE", true);
        openMenuOf(QStringLiteral("Garden"));
        app().click(QStringLiteral("spaceMenu_delete"));
        QVERIFY(app().waitForPopup(QStringLiteral("deleteSpaceDialog")));
        app().click(QStringLiteral("dialogConfirm"));
        QQuickItem *error = app().waitFor(QStringLiteral("spaceRemovalError"), 20000);
        QVERIFY(error);
        // The store's reason, not the statement it refused.
        QCOMPARE(error->property("text").toString(), QStringLiteral("Could not delete the space: disk is full"));
        QVERIFY(app().popupOpen(QStringLiteral("deleteSpaceDialog")));
        // The reason reads after the question it answers, not above it,
        // once the dialog has laid out the reason just shown.
        QQuickItem *question = app().waitFor(QStringLiteral("spaceRemovalQuestion"), 1000);
        QVERIFY(question);
        QVERIFY(question->height() > 0);
        QTRY_VERIFY2(error->mapToScene({0, 0}).y() >= question->mapToScene({0, question->height()}).y(),
                 "the error stands above the question");
        app().screenshot(QStringLiteral("space-delete-failed"));
        QCOMPARE(storedNames(), (QStringList{"All Chats", "Unread", "DMs", "Garden"}));

        refuseSpaceChanges("DELETE", false);
        confirm(QStringLiteral("deleteSpaceDialog"));
        QCOMPARE(storedNames(), (QStringList{"All Chats", "Unread", "DMs"}));
    }
};

QTEST_MAIN(SpaceRailWindowTest)
#include "tst_space_rail_window.moc"
