// Moving around the signed-in shell (the demo) through the real window: the
// rail and the bottom bar, going back, the keyboard, and the window's size
// and place across runs.

#include "../features/accounts/app_driver.h"
#include "app/window_geometry.h"
#include "database/database_test_support.h"

#include <QDir>
#include <QScreen>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The destinations each layout offers, by the object name of their button.
QMap<QString, QString> destinationsAt(int width)
{
    if (width < 600) {
        return {{QStringLiteral("navigationChats"), QStringLiteral("/rooms")},
                {QStringLiteral("navigationSearch"), QStringLiteral("/search")},
                {QStringLiteral("navigationExplore"), QStringLiteral("/explore")},
                {QStringLiteral("navigationSettings"), QStringLiteral("/settings")}};
    }
    // Choosing a space leads back to the room list.
    return {{QStringLiteral("space_All Chats"), QStringLiteral("/rooms")},
            {QStringLiteral("railExplore"), QStringLiteral("/explore")},
            {QStringLiteral("railSettings"), QStringLiteral("/settings")}};
}

} // namespace

class ShellNavigationTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDriver> m_app;

    AppDriver &app() { return *m_app; }

    // Resizes the window and waits for a frame drawn at the new width, its
    // layout polished.
    void resizeTo(int width)
    {
        QSignalSpy frames(app().window(), &QQuickWindow::frameSwapped);
        app().window()->resize(width, 800);
        QTRY_COMPARE(app().window()->width(), width);
        QTRY_VERIFY(!frames.isEmpty());
    }

    // The selected destination buttons, by object name.
    QStringList selectedDestinations(int width)
    {
        QStringList selected;
        for (const QString &name : destinationsAt(width).keys()) {
            // A space icon marks the space in effect, not the page.
            if (name.startsWith(QLatin1String("space_")))
                continue;
            if (auto *button = app().item(name); button && button->property("selected").toBool())
                selected.append(name);
        }
        return selected;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        app().signInToDemo();
    }

    void cleanup() { m_app.reset(); }

    // From every destination, every other one is a click away, saved
    // messages included, and the highlight follows the page.
    void everyDestinationReachesEveryOther_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("phone") << 400;
        QTest::newRow("tablet") << 800;
        QTest::newRow("desktop") << 1280;
    }

    void everyDestinationReachesEveryOther()
    {
        QFETCH(int, width);
        resizeTo(width);
        const QMap<QString, QString> destinations = destinationsAt(width);
        QStringList starts = destinations.values();
        starts.append(QStringLiteral("/bookmarks"));
        if (width == 400) {
            for (const QString &location : starts) {
                app().container().read(routerProvider)->go(location);
                app().screenshot(QStringLiteral("shell") + QString(location).replace(QLatin1Char('/'), QLatin1Char('-')));
            }
        }
        for (const QString &start : starts) {
            for (auto target = destinations.cbegin(); target != destinations.cend(); ++target) {
                app().container().read(routerProvider)->go(start);
                QVERIFY(app().waitForLocation(start));
                app().click(target.key());
                QVERIFY2(app().waitForLocation(target.value()), qPrintable(start + QStringLiteral(" -> ") + target.key()));
                const bool space = target.key().startsWith(QLatin1String("space_"));
                QCOMPARE(selectedDestinations(width), space ? QStringList() : QStringList{target.key()});
            }
        }
    }

    // The back arrow, Escape and Alt+Left lead from a page of the shell to
    // the room list; an open conversation on a phone has its back arrow.
    void goingBackLeadsToTheRoomList_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("how");

        QTest::newRow("settings, arrow") << 800 << "/settings" << "arrow";
        QTest::newRow("explore, Escape") << 1280 << "/explore" << "Escape";
        QTest::newRow("saved messages, Alt+Left") << 1280 << "/bookmarks" << "Alt+Left";
        QTest::newRow("phone, a room, arrow") << 400 << "/rooms/%21demo_bob" << "arrow";
        QTest::newRow("phone, a room, Escape") << 400 << "/rooms/%21demo_bob" << "Escape";
    }

    void goingBackLeadsToTheRoomList()
    {
        QFETCH(int, width);
        QFETCH(QString, location);
        QFETCH(QString, how);
        resizeTo(width);
        app().container().read(routerProvider)->go(location);
        QVERIFY(app().waitForLocation(location));
        QVERIFY(app().waitFor(QStringLiteral("backButton")));
        if (how == QLatin1String("arrow"))
            app().click(QStringLiteral("backButton"));
        else if (how == QLatin1String("Escape"))
            app().press(Qt::Key_Escape);
        else
            app().press(Qt::Key_Left, Qt::AltModifier);
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms")));
        QVERIFY(!app().item(QStringLiteral("backButton")));
    }

    // Settings opened from the rail over a conversation: Escape and the
    // back arrow lead back to that conversation, not to the bare room list.
    void leavingSettingsReturnsToTheConversation_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("byArrow");
        QTest::addColumn<int>("tabs");
        QTest::newRow("desktop, Escape") << 1280 << false << 0;
        QTest::newRow("desktop, Escape on a control") << 1280 << false << 4;
        QTest::newRow("desktop, arrow") << 1280 << true << 0;
        QTest::newRow("tablet, Escape") << 800 << false << 0;
        QTest::newRow("tablet, arrow") << 800 << true << 0;
    }

    void leavingSettingsReturnsToTheConversation()
    {
        QFETCH(int, width);
        QFETCH(bool, byArrow);
        QFETCH(int, tabs);
        resizeTo(width);
        const QString room = QStringLiteral("/rooms/%21demo_bob");
        app().container().read(routerProvider)->go(room);
        QVERIFY(app().waitFor(QStringLiteral("chatScreen")));
        app().click(QStringLiteral("railSettings"));
        QVERIFY(app().waitForLocation(QStringLiteral("/settings")));
        for (int tab = 0; tab < tabs; ++tab)
            app().press(Qt::Key_Tab);
        if (byArrow)
            app().click(QStringLiteral("backButton"));
        else
            app().press(Qt::Key_Escape);
        QVERIFY(app().waitForLocation(room));
        QVERIFY(app().waitFor(QStringLiteral("chatScreen")));
    }

    // The back arrow's tooltip leaves the title of its bar in sight.
    void backTooltipLeavesTheTitle_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("title");
        QTest::newRow("saved messages") << "/bookmarks" << "Saved Messages";
        QTest::newRow("settings") << "/settings" << "Settings";
        QTest::newRow("a conversation") << "/rooms/%21demo_bob" << "Demo Chat";
    }

    void backTooltipLeavesTheTitle()
    {
        QFETCH(QString, location);
        QFETCH(QString, title);
        resizeTo(400);
        app().container().read(routerProvider)->go(location);
        QVERIFY(app().waitForLocation(location));
        QQuickItem *shownTitle = nullptr;
        const auto findTitle = [&] {
            for (QQuickItem *text : app().items(QStringLiteral("barTitle")) + app().items(QStringLiteral("chatTitleText"))) {
                if (text->isVisible() && text->property("text").toString().startsWith(title))
                    shownTitle = text;
            }
            return shownTitle != nullptr;
        };
        QTRY_VERIFY(findTitle());
        QVERIFY(app().hoverForToolTip(QStringLiteral("backButton")));
        auto *tip = app().popup(QStringLiteral("toolTip"), true)->property("contentItem").value<QQuickItem *>()->parentItem();
        QVERIFY2(!AppDriver::sceneRect(tip).intersects(AppDriver::sceneRect(shownTitle)), qPrintable(location));
        QTest::mouseMove(app().window(), QPoint(app().window()->width() / 2, app().window()->height() - 10));
        QTRY_VERIFY(!app().popupOpen(QStringLiteral("toolTip")));
    }

    // Tab walks the rail's spaces one by one, Return selects one, and Tab
    // from the last leaves the rail for "Create Space"; Shift+Tab walks back.
    void tabWalksEverySpaceOfTheRail()
    {
        resizeTo(1280);
        QQuickItem *list = app().waitFor(QStringLiteral("spaceList"));
        QVERIFY(list);
        const int spaces = list->property("count").toInt();
        QVERIFY(spaces >= 3);
        for (int i = 0; i < 30 && !list->hasActiveFocus(); ++i)
            app().press(Qt::Key_Tab);
        QVERIFY(list->hasActiveFocus());
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        for (int index = 1; index < spaces; ++index) {
            app().press(Qt::Key_Tab);
            QVERIFY(list->hasActiveFocus());
            QCOMPARE(list->property("currentIndex").toInt(), index);
        }
        auto *last = list->property("currentItem").value<QQuickItem *>();
        app().press(Qt::Key_Return);
        QTRY_VERIFY(last->property("selected").toBool());
        app().press(Qt::Key_Tab);
        QCOMPARE(app().focusedName(), QStringLiteral("createSpaceButton"));
        app().press(Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(list->hasActiveFocus());
        app().press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(list->property("currentIndex").toInt(), spaces - 2);
    }

    // Return presses a focused button of the bottom bar, as Space does.
    void bottomBarTakesReturn()
    {
        resizeTo(400);
        QQuickItem *search = app().item(QStringLiteral("navigationSearch"));
        QVERIFY(search);
        search->forceActiveFocus(Qt::TabFocusReason);
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForLocation(QStringLiteral("/search")));
    }

    // At phone width the room list fills the page: nothing of the wide
    // layouts' panes stands beside it.
    void phoneRoomListStandsAlone()
    {
        resizeTo(400);
        QVERIFY(app().waitFor(QStringLiteral("phoneLayout")));
        QVERIFY(!app().item(QStringLiteral("roomListPane")));
        QVERIFY(!app().item(QStringLiteral("railExplore")));
        QVERIFY(!app().item(QStringLiteral("railSettings")));
        app().screenshot(QStringLiteral("shell-rooms"));
    }

    // Tab reaches the room list; the arrow keys mark a row, which shows it,
    // and Return opens it.
    void keyboardOpensARoom()
    {
        resizeTo(1280);
        QQuickItem *list = app().waitFor(QStringLiteral("roomList"));
        QVERIFY(list);
        for (int i = 0; i < 20 && !list->hasActiveFocus(); ++i)
            app().press(Qt::Key_Tab);
        QVERIFY(list->hasActiveFocus());
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        app().press(Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        auto *marked = list->property("currentItem").value<QQuickItem *>();
        QVERIFY(marked && marked->property("keyboardMarked").toBool());
        const QString roomId = marked->property("roomId").toString();
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForLocation(AppRouter::roomLocation(roomId)));
    }

    void tabShowsWhereTheFocusIs()
    {
        resizeTo(1280);
        app().container().read(routerProvider)->go(QStringLiteral("/settings"));
        QVERIFY(app().waitFor(QStringLiteral("backButton")));
        QQuickItem *ring = nullptr;
        for (int i = 0; i < 20 && !ring; ++i) {
            app().press(Qt::Key_Tab);
            ring = app().focused() ? app().focused()->findChild<QQuickItem *>(QStringLiteral("focusRing")) : nullptr;
        }
        QVERIFY2(ring && ring->isVisible(), qPrintable(app().focusedName()));
    }

    void controlQQuits()
    {
        QQmlEngine &engine = app().application().engine();
        // The test's own event loop goes on: only the request is watched.
        QObject::disconnect(&engine, &QQmlEngine::quit, nullptr, nullptr);
        QSignalSpy quit(&engine, &QQmlEngine::quit);
        app().press(Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(quit.count(), 1);
    }

    // The window opens where it was closed, at the size it had.
    void windowKeepsItsSizeAndPlace()
    {
        m_app.reset();
        const QString file = m_dir->filePath(QStringLiteral("window.ini"));
        const QRect chosen(40, 30, 900, 640);
        {
            AppDriver first(m_dir->filePath(QStringLiteral("other.sqlite")), {}, file);
            const QRect available = first.window()->screen()->availableGeometry();
            QVERIFY(available.contains(first.window()->geometry()));
            first.window()->setGeometry(chosen);
            QTRY_COMPARE(first.window()->geometry(), chosen);
        }
        AppDriver second(m_dir->filePath(QStringLiteral("other.sqlite")), {}, file);
        QTRY_COMPARE(second.window()->geometry(), chosen);
    }

    void firstPlacementFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");

        QTest::newRow("first run, large screen") << QRect() << QRect(0, 0, 1920, 1080) << QRect(320, 140, 1280, 800);
        QTest::newRow("first run, screen with a panel") << QRect() << QRect(0, 32, 1280, 768) << QRect(0, 32, 1280, 768);
        QTest::newRow("kept") << QRect(100, 50, 900, 600) << QRect(0, 0, 1920, 1080) << QRect(100, 50, 900, 600);
        QTest::newRow("kept, now off screen") << QRect(1800, 900, 900, 600) << QRect(0, 0, 1920, 1080) << QRect(1020, 480, 900, 600);
        QTest::newRow("kept, screen now smaller") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 800);
    }

    void firstPlacementFitsTheScreen()
    {
        QFETCH(QRect, saved);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        QCOMPARE(initialWindowGeometry(saved.isValid() ? std::optional<QRect>(saved) : std::nullopt, available), placed);
    }
};

QTEST_MAIN(ShellNavigationTest)
#include "tst_shell_navigation.moc"
