// Dragging with the pointer in the real window (demo account): a room of
// the list held and dropped onto a manual space joins it, and a space icon
// held and moved below the others goes last. Each is the first gesture on
// its row or icon, after a plain click on it.

#include "features/accounts/app_driver.h"
#include "features/spaces/presentation/providers/space_actions.h"
#include "features/spaces/stored_spaces.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

class SpaceRailDragWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;

    AppDriver &app() { return *m_app; }

    std::vector<SpaceModel> stored() { return storedSpaces(app().container()); }
    QStringList storedNames() { return storedSpaceNames(app().container()); }

    QPoint centreOf(const QString &objectName)
    {
        QQuickItem *item = app().waitForSettled([&] { return app().item(objectName); }, 20000);
        return item ? AppDriver::sceneRect(item).center().toPoint() : QPoint();
    }

    // The pointer area inside the named item, which tells whether its hold
    // was taken ("held") and whether it drags ("dragging").
    QQuickItem *pointerIn(const QString &objectName)
    {
        QQuickItem *item = app().item(objectName);
        const QList<QQuickItem *> parts = item ? item->findChildren<QQuickItem *>() : QList<QQuickItem *>{};
        for (QQuickItem *part : parts) {
            if (part->property("held").isValid() && part->property("dragging").isValid())
                return part;
        }
        return nullptr;
    }

    bool pointerSays(const QString &objectName, const char *state)
    {
        QQuickItem *pointer = pointerIn(objectName);
        return pointer && pointer->property(state).toBool();
    }

    // Presses at `from` until the hold of `objectName` is taken, moves to
    // `to` in small steps and releases there once `ready` holds. False when
    // the gesture did not run whole (a window of another test took the
    // press away), and the caller tries again.
    bool holdAndDrag(const QString &objectName, QPoint from, QPoint to, const std::function<bool()> &ready)
    {
        app().activate();
        QTest::mousePress(app().window(), Qt::LeftButton, {}, from);
        if (!QTest::qWaitFor([&] { return pointerSays(objectName, "held"); }, 10000)) {
            QTest::mouseRelease(app().window(), Qt::LeftButton, {}, from);
            return false;
        }
        constexpr int kSteps = 20;
        for (int step = 1; step <= kSteps; ++step)
            QTest::mouseMove(app().window(), from + (to - from) * step / kSteps);
        const bool done = QTest::qWaitFor(ready, 10000);
        QTest::mouseRelease(app().window(), Qt::LeftButton, {}, to);
        return done;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app().signInToDemo();
        app().window()->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(storedNames(), (QStringList{"All Chats", "Unread", "DMs"}), 20000);
        QVERIFY(app().container().read(spaceActionsProvider)->createSpace(QStringLiteral("Work"), int(SpaceFilterType::Manual), {}, {}));
        QVERIFY(app().waitFor(QStringLiteral("space_Work"), 20000));
        QVERIFY(app().waitFor(QStringLiteral("room_General"), 20000));
    }

    void cleanupTestCase() { m_app.reset(); }

    void dropsARoomOntoAManualSpace()
    {
        app().click(QStringLiteral("room_General"));
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms/demo_general")));
        auto highlighted = [&] {
            QQuickItem *icon = app().item(QStringLiteral("space_Work"));
            const QList<QQuickItem *> parts = icon ? icon->findChildren<QQuickItem *>() : QList<QQuickItem *>{};
            return std::any_of(parts.begin(), parts.end(), [](QQuickItem *part) { return part->property("dropTarget").toBool(); });
        };
        auto joined = [&] { return stored().back().manualRoomIds().contains(QStringLiteral("demo_general")); };
        for (int attempt = 0; attempt < 5 && !joined(); ++attempt) {
            const QPoint row = centreOf(QStringLiteral("room_General"));
            const QPoint space = centreOf(QStringLiteral("space_Work"));
            QVERIFY(!row.isNull() && !space.isNull());
            if (holdAndDrag(QStringLiteral("room_General"), row, space, highlighted))
                QTest::qWaitFor(joined, 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(joined(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("roomDragCard")), 10000);
    }

    void reordersTheRailByDrag()
    {
        app().click(QStringLiteral("space_All Chats"));
        const QStringList reordered{"Unread", "DMs", "Work", "All Chats"};
        for (int attempt = 0; attempt < 5 && storedNames() != reordered; ++attempt) {
            const QPoint first = centreOf(QStringLiteral("space_All Chats"));
            const QPoint last = centreOf(QStringLiteral("space_Work"));
            QVERIFY(!first.isNull() && !last.isNull());
            // Half a row below the last icon's centre.
            const QPoint below = last + QPoint(0, (last.y() - first.y()) / 6);
            if (holdAndDrag(QStringLiteral("space_All Chats"), first, below,
                            [&] { return pointerSays(QStringLiteral("space_All Chats"), "dragging"); }))
                QTest::qWaitFor([&] { return storedNames() == reordered; }, 20000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(storedNames(), reordered, 20000);
    }
};

QTEST_MAIN(SpaceRailDragWindowTest)
#include "tst_space_rail_drag_window.moc"
