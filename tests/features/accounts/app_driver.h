#pragma once

// Drives the whole program's window as a user would: finds items by object
// name, types into fields, presses keys, points and clicks. The program's
// database is the file the test names, `prepare` may override providers
// before the window loads, and the window's geometry is kept in
// `geometryFile` when one is given; with OSTREL_SCREENSHOT_DIR set,
// screenshot() saves the window at three widths in both themes there.

#include "account_test_support.h"
#include "app/application.h"
#include "core/router/router_provider.h"
#include "core/theme/theme_provider.h"
#include "features/auth/domain/demo_sign_in.h"
#include "features/settings/presentation/providers/settings_provider.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <memory>

namespace ostrel::testing {

class AppDriver
{
public:
    explicit AppDriver(const QString &databasePath, const std::function<void(ProviderContainer &)> &prepare = {},
                       const QString &geometryFile = {})
        : m_container(containerOver(databasePath))
    {
        if (prepare)
            prepare(*m_container);
        m_application = std::make_unique<Application>(*m_container);
        if (!geometryFile.isEmpty())
            m_application->keepWindowGeometryIn(geometryFile);
        if (!m_application->load())
            qFatal("the root view did not load");
        if (!QTest::qWaitForWindowExposed(window()))
            qFatal("the window was not shown");
        activate();
        window()->installEventFilter(&m_crossings);
    }

    ~AppDriver()
    {
        // The settings' first read would otherwise finish after its
        // repository is gone.
        (void)QTest::qWaitFor([this] { return m_container->read(settingsProvider)->isLoaded(); }, 5000);
        m_application.reset();
        m_container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ProviderContainer &container() { return *m_container; }
    Application &application() { return *m_application; }
    QQuickWindow *window() { return qobject_cast<QQuickWindow *>(m_application->engine().rootObjects().value(0)); }
    QString location() { return m_container->read(routerProvider)->location(); }

    // Every item of that name in the scene, popups and list delegates
    // included, in tree order.
    QList<QQuickItem *> items(const QString &objectName)
    {
        QList<QQuickItem *> found;
        collect(window()->contentItem(), objectName, found);
        return found;
    }

    // The visible item of that name, if any.
    QQuickItem *item(const QString &objectName)
    {
        for (auto *candidate : items(objectName)) {
            if (candidate->isVisible() && candidate->width() > 0)
                return candidate;
        }
        return nullptr;
    }

    QQuickItem *waitFor(const QString &objectName, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return item(objectName) != nullptr; }, timeoutMs) ? item(objectName) : nullptr;
    }

    // Waits until the item `find` gives is enabled and the scene around it
    // stands still, as a user sees it before clicking (pages slide in, popups
    // open, lists rebuild their rows): the same item at the same place while
    // nothing was drawn for a pause, or over many frames of a scene that
    // never stops drawing (a busy indicator). Null when it never does.
    QQuickItem *waitForSettled(const std::function<QQuickItem *()> &find, int timeoutMs = 10000)
    {
        int frames = 0;
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        // Frames drawn on the render thread reach this thread through the
        // context object, whose end discards the calls still queued.
        QObject context;
        QObject::connect(window(), &QQuickWindow::frameSwapped, &context, [&] {
            ++frames;
            sinceFrame.restart();
        });
        QQuickItem *seen = nullptr;
        QRectF seenAt;
        int framesAtRest = 0;
        QElapsedTimer atRest;
        atRest.start();
        const bool settled = QTest::qWaitFor([&] {
            QQuickItem *current = find();
            const QRectF at = current ? current->mapRectToScene(current->boundingRect()) : QRectF();
            if (!current || !current->isEnabled() || current != seen || at != seenAt) {
                seen = current;
                seenAt = at;
                framesAtRest = frames;
                atRest.restart();
                return false;
            }
            return atRest.elapsed() >= kPauseMs && (sinceFrame.elapsed() >= kPauseMs || frames - framesAtRest >= kBusyFrames);
        }, timeoutMs);
        return settled ? seen : nullptr;
    }

    // Waits until nothing has been drawn for a moment: animations are over.
    void waitUntilDrawn(int timeoutMs = 5000)
    {
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        QObject context; // as in waitForSettled
        QObject::connect(window(), &QQuickWindow::frameSwapped, &context, [&] { sinceFrame.restart(); });
        window()->requestUpdate();
        // Bounded: a running busy indicator never stops drawing.
        (void)QTest::qWaitFor([&] { return sinceFrame.elapsed() >= kPauseMs; }, timeoutMs);
    }

    // Waits until the popup (menu, sheet or dialog) of that name is open.
    bool waitForPopup(const QString &objectName, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return popupOpen(objectName); }, timeoutMs);
    }

    bool popupOpen(const QString &objectName)
    {
        const auto *found = popup(objectName, true);
        return found && found->property("opened").toBool();
    }

    // Whether any of the popup shows, a closing transition included.
    bool popupShown(const QString &objectName) { return popupHas(objectName, "visible"); }

    // The popup of that name (the first, or the first open one).
    QObject *popup(const QString &objectName, bool open = false)
    {
        QList<QQuickItem *> all;
        collect(window()->contentItem(), {}, all);
        for (auto *item : all) {
            auto *popup = item->findChild<QObject *>(objectName, Qt::FindDirectChildrenOnly);
            if (popup && (!open || popup->property("opened").toBool()))
                return popup;
        }
        return nullptr;
    }

    // The item that has the keyboard focus; its object name, or its
    // parent's when it has none (the input inside a sign-in field).
    QQuickItem *focused() { return window()->activeFocusItem(); }
    QString focusedName()
    {
        for (QQuickItem *item = focused(); item; item = item->parentItem()) {
            if (!item->objectName().isEmpty())
                return item->objectName();
        }
        return {};
    }

    // A key press in the active window, where the window's shortcuts work
    // (another window of this program may have taken the focus).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        activate();
        QTest::keyClick(window(), key, modifiers);
    }

    // Makes the window the active one of this process, as a desktop does
    // for the window the user turns to. Each window program has a display of
    // its own (scripts/own-display), without a window manager: there the
    // display's own focus, given to the window, swallows now and then the
    // first click after the profile menu switched accounts, so the
    // activation stays this process's own.
    void activate()
    {
        if (window()->isActive())
            return;
        QWindowSystemInterface::handleWindowActivated(window(), Qt::ActiveWindowFocusReason);
        QWindowSystemInterface::flushWindowSystemEvents();
        if (!QTest::qWaitFor([this] { return window()->isActive(); }, 2000))
            qWarning("the window could not be activated");
    }

    // Rests the pointer on the item until its tooltip shows; the pointer
    // is moved again when the hover was lost. False when no tooltip showed.
    bool hoverForToolTip(const QString &objectName)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Found again each time: lists and panes rebuild their items.
            QQuickItem *target = waitFor(objectName);
            if (!target)
                return false;
            activate();
            QTest::mouseMove(window(), sceneRect(target).center().toPoint() + QPoint(attempt % 2, 0));
            if (QTest::qWaitFor([this] { return popupOpen(QStringLiteral("toolTip")); }, 2000))
                return true;
        }
        return false;
    }

    static QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

    // Where a secondary click or a long press on a message row opens its
    // menu: inside its bubble's edge, clear of the text (a tap there opens
    // the whole text, and the test's release follows the press at once), or
    // in the middle of the IRC row; below the day's separator either way.
    static QPoint messageMenuPoint(QQuickItem *row)
    {
        QList<QQuickItem *> found;
        collect(row, QStringLiteral("messageBubble"), found);
        if (!found.isEmpty())
            return sceneRect(found.constFirst()).topLeft().toPoint() + QPoint(3, 3);
        collect(row, QStringLiteral("ircRow"), found);
        return sceneRect(found.isEmpty() ? row : found.constFirst()).center().toPoint();
    }

    // Signs in to the demo from the homeserver picker.
    void signInToDemo() { signIn(QStringLiteral("demo"), demoUsername(), demoPassword()); }

    // Signs in with a password from the homeserver picker; a homeserver
    // serving other tests too may take its time to sync the room list.
    void signIn(const QString &homeserver, const QString &username, const QString &password)
    {
        type(QStringLiteral("homeserverField"), homeserver);
        click(QStringLiteral("connectButton"));
        QVERIFY(waitFor(QStringLiteral("loginScreen")));
        type(QStringLiteral("usernameField"), username);
        type(QStringLiteral("passwordField"), password);
        click(QStringLiteral("signInButton"));
        QVERIFY(waitForLocation(QStringLiteral("/rooms"), 60000));
    }

    bool waitForLocation(const QString &expected, int timeoutMs = 20000)
    {
        if (QTest::qWaitFor([&] { return location() == expected; }, timeoutMs))
            return true;
        qWarning("still at %s instead of %s", qPrintable(location()), qPrintable(expected));
        return false;
    }

    // Replaces the text of a sign-in field (or of a plain text field).
    void type(const QString &fieldName, const QString &text)
    {
        QQuickItem *field = waitFor(fieldName);
        QVERIFY2(field, qPrintable(fieldName));
        auto *input = field->property("input").value<QQuickItem *>();
        input = input ? input : field;
        input->forceActiveFocus();
        QMetaObject::invokeMethod(input, "selectAll");
        QTest::keyClick(window(), Qt::Key_Delete);
        for (const QChar character : text)
            QTest::keyClick(window(), character.toLatin1());
    }

    // Types `text` into the named field after what it holds, as a user who
    // turns back to the window does.
    void typeMore(const QString &fieldName, const QString &text)
    {
        QQuickItem *field = waitFor(fieldName);
        QVERIFY2(field, qPrintable(fieldName));
        field->forceActiveFocus();
        activate();
        for (const QChar character : text)
            QTest::keyClick(window(), character.toLatin1());
    }

    // Clicks the centre of the named item, found again after the page or
    // window has settled (lists rebuild their rows when their data changes).
    void click(const QString &objectName)
    {
        clickItem(waitForSettled([&] { return item(objectName); }), objectName);
    }

    void clickItem(QQuickItem *target, const QString &what = {})
    {
        QVERIFY2(target, qPrintable(what));
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // The tooltip of the item the pointer leaves fades out where it
        // stood, which may be over the target (a header button's tooltip
        // over the bar below the header): a user's click waits for it too.
        if (coveredByPopup(target, centre)) {
            QTest::mouseMove(window(), centre.toPoint());
            const QPointer<QQuickItem> guarded(target);
            (void)QTest::qWaitFor([&] { return !guarded || !coveredByPopup(guarded, centre); }, 10000);
            QVERIFY2(guarded, qPrintable(what));
        }
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Whether a popup that does not hold the item lies over the point.
    bool coveredByPopup(QQuickItem *target, const QPointF &point)
    {
        for (QQuickItem *layer : window()->contentItem()->childItems()) {
            if (!layer->inherits("QQuickOverlay"))
                continue;
            for (QQuickItem *popup : layer->childItems()) {
                if (popup->isVisible() && popup->inherits("QQuickPopupItem") && !popup->isAncestorOf(target)
                    && sceneRect(popup).contains(point))
                    return true;
            }
        }
        return false;
    }

    // Scrolls the scrolling view around the named item, as a user does with
    // the wheel, until the item shows at its top; false without the item.
    bool scrollIntoView(const QString &objectName)
    {
        QQuickItem *target = waitFor(objectName);
        for (QQuickItem *view = target ? target->parentItem() : nullptr; view; view = view->parentItem()) {
            if (!view->inherits("QQuickFlickable") || !view->property("interactive").toBool())
                continue;
            auto *content = view->property("contentItem").value<QQuickItem *>();
            const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
            // A list's content may begin above 0 (its originY) once rows of
            // other heights were laid out.
            const qreal start = view->property("originY").toReal();
            const qreal end = start + view->property("contentHeight").toReal() - view->height();
            view->setProperty("contentY", std::clamp(top - 16, start, std::max(start, end)));
            break;
        }
        return target != nullptr;
    }

    // With OSTREL_SCREENSHOT_DIR set: the window at phone, tablet and
    // desktop widths, in the light and the dark theme, as
    // NAME-THEME-WIDTH.png; the size and theme are put back afterwards.
    void screenshot(const QString &name)
    {
        const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return;
        const QSize original = window()->size();
        const auto mode = m_container->read(themeModeProvider);
        const ThemeMode originalMode = mode->value();
        for (const ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
            mode->setValue(theme);
            for (const int width : {400, 800, 1280}) {
                window()->resize(width, 800);
                waitUntilDrawn();
                window()->grabWindow().save(QStringLiteral("%1/%2-%3-%4.png")
                                                .arg(directory, name, theme == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                .arg(width));
            }
        }
        mode->setValue(originalMode);
        window()->resize(original);
        waitUntilDrawn();
    }

private:
    bool popupHas(const QString &objectName, const char *property)
    {
        QList<QQuickItem *> all;
        collect(window()->contentItem(), {}, all);
        return std::any_of(all.begin(), all.end(), [&](QQuickItem *item) {
            const auto *popup = item->findChild<QObject *>(objectName, Qt::FindDirectChildrenOnly);
            return popup && popup->property(property).toBool();
        });
    }

    // A pause in drawing this long means nothing moves: longer than the
    // time between two frames of an animation on a busy machine.
    static constexpr int kPauseMs = 150;
    // Frames of a scene that keeps drawing over which an item must not move.
    static constexpr int kBusyFrames = 10;

    // Every item named `objectName` below `item`; every item when it is null.
    static void collect(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
    {
        if (objectName.isNull() || item->objectName() == objectName)
            found.append(item);
        for (auto *child : item->childItems())
            collect(child, objectName, found);
    }

    // The test points with QTest alone: the display's own pointer leaving
    // the window (as a resize moves the window's edge past it) would take
    // the hover away.
    class CrossingFilter : public QObject
    {
    protected:
        bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Leave; }
    };

    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<Application> m_application;
    CrossingFilter m_crossings;
};

} // namespace ostrel::testing
