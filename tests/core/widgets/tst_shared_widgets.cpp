/*
 * Checks avatars, tooltips and toasts by loading a small QML scene into a real window and driving
 * it with synthetic mouse input and a stub HTTP server. init() builds a new Application and window
 * for each test and cleanup() takes them down, while the provider container is shared by the whole
 * run. Tests find items by the objectName given in the scene and read their QML properties by
 * name, so a rename on either side breaks the lookup at run time, not at compile time. Coordinates
 * in the tests are worked out from the positions in the scene.
 */
#include "app/application.h"
#include "core/utils/media_disk_cache.h"

#include "../../support/http_stub.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

// Refers to the statically linked QML plugin; without a reference the linker may drop it, and the
// scene's `import Ostrel` would fail.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Image.Error
constexpr int imageError = 3;

// The tests hard-code points from this layout, for example (220, 220) as the middle of the 40 by
// 40 button at (200, 200). The counting MouseArea comes first so that it lies beneath the rest and
// gets just the clicks that nothing above it takes.
const QByteArray scene = R"(
import QtQuick
import QtQuick.Controls
import Ostrel

ApplicationWindow {
    width: 400
    height: 300
    visible: true
    property int clicks: 0

    MouseArea { anchors.fill: parent; onClicked: clicks++ }
    Loader {
        objectName: "view"
        anchors.fill: parent
        sourceComponent: Item {}
    }
    Row {
        AvatarWidget { objectName: "alice"; name: "Alice Johnson"; size: 40 }
        AvatarWidget { objectName: "aliceAgain"; name: "Alice Johnson"; size: 40; roundedSquare: true }
        AvatarWidget { objectName: "bob"; name: "Bob Smith"; size: 40 }
        AvatarWidget { objectName: "nameless"; size: 40 }
    }
    ToolButton {
        id: tipped
        objectName: "tipped"
        x: 200; y: 200; width: 40; height: 40
        hoverEnabled: true
        TipHold { id: tipHold; objectName: "tipHold"; button: tipped }
    }
    ToolButton {
        objectName: "sideTipped"
        x: 300; y: 200; width: 40; height: 40
        hoverEnabled: true
        SideToolTip { objectName: "sideTip"; text: "Back"; delay: 0 }
    }
    MouseArea {
        id: tippedArea
        objectName: "tippedArea"
        x: 100; y: 200; width: 40; height: 40
        hoverEnabled: true
        TipHold { objectName: "areaTipHold"; button: tippedArea }
    }
}
)";

} // namespace

class SharedWidgetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to precede the removal below: test mode sends QStandardPaths to separate test
        // directories, and the next line deletes a whole tree.
        QStandardPaths::setTestModeEnabled(true);
        QDir(MediaDiskCache::defaultDirectory()).removeRecursively();
    }

    void init()
    {
        m_application = std::make_unique<Application>(m_container);
        QQmlComponent component(&m_application->engine());
        component.setData(scene, QUrl());
        // create() hands ownership to the caller. The cast gives null both when the QML fails to
        // compile and when its root is no window.
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first because its objects and bindings live in the engine that the
        // application owns.
        m_window.reset();
        m_application.reset();
    }

    void avatarShowsInitialsOnTheNamesColour()
    {
        QCOMPARE(initialsOf("alice"), QStringLiteral("AJ"));
        QCOMPARE(initialsOf("nameless"), QStringLiteral("?"));
        QCOMPARE(initialsColour("alice"), initialsColour("aliceAgain"));
        QVERIFY(initialsColour("alice") != initialsColour("bob"));
        // Qt 6's alphaF() returns a float, and QCOMPARE wants one type on both sides, hence the
        // suffix.
        QCOMPARE(initialsColour("alice").alphaF(), 0.8f);
    }

    void avatarShapeSetsTheCorners()
    {
        QCOMPARE(item("alice")->property("cornerRadius").toReal(), 20.0);
        QCOMPARE(item("aliceAgain")->property("cornerRadius").toReal(), 8.0);
    }

    // Through the authenticated image provider; a picture that fails leaves
    // the initials in place.
    void avatarShowsItsPictureOnceLoaded()
    {
        HttpStub server;
        server.route("/avatar.png?size=large", {200, pngOf(QSize(8, 8)), {}});
        QQuickItem *alice = item("alice");
        alice->setProperty("url", server.url("/avatar.png?size=large"));
        QTRY_VERIFY(alice->property("showsPicture").toBool());
        QVERIFY(!child(alice, "avatarInitials")->isVisible());

        QQuickItem *bob = item("bob");
        bob->setProperty("url", server.url("/missing.png"));
        // Waits for the failure itself: showsPicture is also false while the request is still
        // running, so checking it at once would prove nothing.
        QTRY_COMPARE(pictureOf(bob)->property("status").toInt(), imageError);
        QVERIFY(!bob->property("showsPicture").toBool());
        QVERIFY(child(bob, "avatarInitials")->isVisible());
    }

    // A picture no longer shown is not kept in memory: with the disk cache
    // cleared (as signing out with clearing does) it is fetched again.
    void avatarPictureIsNotKeptInMemory()
    {
        HttpStub server;
        server.route("/kept.png", {200, pngOf(QSize(8, 8)), {}});
        QQuickItem *alice = item("alice");
        alice->setProperty("url", server.url("/kept.png"));
        QTRY_VERIFY(alice->property("showsPicture").toBool());
        alice->setProperty("url", QString());
        QVERIFY(!alice->property("showsPicture").toBool());

        MediaDiskCache(MediaDiskCache::defaultDirectory()).clear();
        alice->setProperty("url", server.url("/kept.png"));

        QTRY_VERIFY(alice->property("showsPicture").toBool());
        // One request for each time the URL was set. A copy kept in memory would have answered the
        // second and left the count at 1.
        QCOMPARE(server.hits(), 2);
    }

    void avatarEmitsTapsOnlyWhenTappable()
    {
        QQuickItem *alice = item("alice");
        // tapped is declared in QML, so there is no C++ member to point to and the string form is
        // needed.
        QSignalSpy tapped(alice, SIGNAL(tapped()));
        const QPoint centre = alice->mapToScene(QPointF(20, 20)).toPoint();

        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        QCOMPARE(tapped.size(), 0);
        alice->setProperty("tappable", true);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        QCOMPARE(tapped.size(), 1);
    }

    // A button's tooltip shows while the pointer rests on it, not after a
    // press (the dialog it opened would lie under the tip), until the
    // pointer has left and come back.
    void aTooltipGoesWithAPress()
    {
        QObject *hold = m_window->findChild<QObject *>(QStringLiteral("tipHold"));
        QVERIFY(hold);
        // Reports the window as active without relying on a window manager; the flush has this
        // handled before the first mouse move.
        QWindowSystemInterface::handleWindowActivated(m_window.get(), Qt::ActiveWindowFocusReason);
        QWindowSystemInterface::flushWindowSystemEvents();
        const QPoint centre(220, 220);
        // A first move can go before the window takes the pointer.
        const auto hoverAt = [&](QPoint point, bool over, const char *button = "tipped", const char *hovered = "hovered") {
            for (int attempt = 0; attempt < 10; ++attempt) {
                // Shifts by a pixel on odd attempts, so a retry is a real move and not a repeat of
                // the last position. Ten waits of 500 ms bound it at about five seconds.
                QTest::mouseMove(m_window.get(), point + QPoint(attempt % 2, 0));
                if (QTest::qWaitFor([&] { return item(button)->property(hovered).toBool() == over; }, 500))
                    return true;
            }
            return false;
        };
        QVERIFY(hoverAt(centre, true));
        QVERIFY(hold->property("shown").toBool());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        QVERIFY(!hold->property("shown").toBool());
        // (20, 280) is below the avatars and the hover controls, which span y 200 to 240.
        QVERIFY(hoverAt(QPoint(20, 280), false));
        QVERIFY(hoverAt(centre, true));
        QVERIFY(hold->property("shown").toBool());

        // The tooltip beside a title bar's control keeps to the same rule.
        QObject *side = m_window->findChild<QObject *>(QStringLiteral("sideTip"));
        QVERIFY(side);
        const QPoint sideCentre(320, 220);
        QVERIFY(hoverAt(sideCentre, true, "sideTipped"));
        QTRY_VERIFY(side->property("visible").toBool());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, sideCentre);
        // The pointer is still on the button, so it is the press that hid the tip.
        QVERIFY(item("sideTipped")->property("hovered").toBool());
        QTRY_VERIFY(!side->property("visible").toBool());
        QVERIFY(hoverAt(QPoint(20, 280), false, "sideTipped"));
        QVERIFY(hoverAt(sideCentre, true, "sideTipped"));
        QTRY_VERIFY(side->property("visible").toBool());

        // So does a mouse area that stands for a button.
        QObject *areaHold = m_window->findChild<QObject *>(QStringLiteral("areaTipHold"));
        QVERIFY(areaHold);
        const QPoint areaCentre(120, 220);
        QVERIFY(hoverAt(areaCentre, true, "tippedArea", "containsMouse"));
        QVERIFY(areaHold->property("shown").toBool());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, areaCentre);
        QVERIFY(!areaHold->property("shown").toBool());
        QVERIFY(hoverAt(QPoint(20, 280), false, "tippedArea", "containsMouse"));
        QVERIFY(hoverAt(areaCentre, true, "tippedArea", "containsMouse"));
        QVERIFY(areaHold->property("shown").toBool());
    }

    // Three toasts stack at one place, let clicks through, outlive the view
    // that showed them, and go away.
    void toastsFloatAboveTheBottomAndDisappear()
    {
        QObject *view = m_window->findChild<QObject *>(QStringLiteral("view"));
        QObject *toasts = m_application->engine().singletonInstance<QObject *>(qmlTypeId("Ostrel", 1, 0, "ToastOverlay"));
        for (const char *message : {"Copied to clipboard", "Message bookmarked", "Bookmark removed"}) {
            QMetaObject::invokeMethod(toasts, "showToast", Q_ARG(QQuickItem *, view->property("item").value<QQuickItem *>()),
                                      Q_ARG(QString, QString::fromLatin1(message)), Q_ARG(QString, QStringLiteral("check")));
        }
        // Unloads the item that was passed to showToast, so the toasts cannot depend on it from
        // here on.
        view->setProperty("active", false);

        QList<QQuickItem *> shown = toastItems();
        QCOMPARE(shown.size(), 3);
        QTRY_COMPARE(shown.last()->opacity(), 1.0);
        for (QQuickItem *toast : shown) {
            const QRectF box = toast->mapRectToScene(toast->boundingRect());
            // The window is 300 high and 400 wide: 100 above the bottom edge is 200, and the
            // middle is 200. Half a pixel of slack covers odd widths.
            QCOMPARE(box.bottom(), 200.0);
            QVERIFY(qAbs(box.center().x() - 200.0) <= 0.5);
        }

        const QPoint onToast = shown.last()->mapToScene(shown.last()->boundingRect().center()).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, onToast);
        // The count belongs to the MouseArea at the bottom of the scene, so 1 means the toast did
        // not take the click.
        QCOMPARE(m_window->property("clicks").toInt(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(toastItems().isEmpty(), 5000);
    }

private:
    QQuickItem *item(const char *name) const { return m_window->findChild<QQuickItem *>(QLatin1String(name)); }

    static QQuickItem *child(QQuickItem *parent, const char *name) { return parent->findChild<QQuickItem *>(QLatin1String(name)); }

    static QQuickItem *pictureOf(QQuickItem *avatar)
    {
        const auto items = avatar->findChildren<QQuickItem *>();
        // Matches by class name, which needs no private Qt Quick header. The avatar must already
        // hold an Image, as the result is dereferenced directly.
        return *std::find_if(items.begin(), items.end(), [](QQuickItem *item) { return item->inherits("QQuickImage"); });
    }

    QString initialsOf(const char *name) const
    {
        return child(item(name), "avatarInitials")->childItems().value(0)->property("text").toString();
    }

    QColor initialsColour(const char *name) const { return child(item(name), "avatarInitials")->property("color").value<QColor>(); }

    // The toasts: the items over the window's content that carry a message.
    QList<QQuickItem *> toastItems() const
    {
        QList<QQuickItem *> toasts;
        const auto items = m_window->contentItem()->findChildren<QQuickItem *>();
        for (QQuickItem *candidate : items) {
            // An item without a message property yields an invalid QVariant; an empty message
            // would still be valid and count.
            if (candidate->property("message").isValid())
                toasts << candidate;
        }
        return toasts;
    }

    // Declared first so that it is destroyed last, after the application that was built on it.
    ProviderContainer m_container;
    std::unique_ptr<Application> m_application;
    std::unique_ptr<QQuickWindow> m_window;
};

QTEST_MAIN(SharedWidgetsTest)
#include "tst_shared_widgets.moc"
