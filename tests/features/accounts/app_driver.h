#pragma once

// Drives the whole program's window as a user would: finds items by object
// name, types into fields and clicks. The program's database is the file the
// test names, and `prepare` may override providers before the window loads;
// with OSTREL_SCREENSHOT_DIR set, screenshot() saves the window at phone and
// desktop widths there.

#include "account_test_support.h"
#include "app/application.h"
#include "core/router/router_provider.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>

namespace ostrel::testing {

class AppDriver
{
public:
    explicit AppDriver(const QString &databasePath, const std::function<void(ProviderContainer &)> &prepare = {})
        : m_container(containerOver(databasePath))
    {
        if (prepare)
            prepare(*m_container);
        m_application = std::make_unique<Application>(*m_container);
        if (!m_application->load())
            qFatal("the root view did not load");
        if (!QTest::qWaitForWindowExposed(window()))
            qFatal("the window was not shown");
    }

    ~AppDriver()
    {
        m_application.reset();
        m_container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ProviderContainer &container() { return *m_container; }
    QQuickWindow *window() { return m_application->window(); }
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

    // Whether the popup is fully open (its opening transition over).
    bool popupOpen(const QString &objectName) { return popupHas(objectName, "opened"); }

    // Whether any of the popup shows, a closing transition included.
    bool popupShown(const QString &objectName) { return popupHas(objectName, "visible"); }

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
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }

    void screenshot(const QString &name)
    {
        const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return;
        const QSize original = window()->size();
        for (const QSize size : {QSize(400, 800), QSize(1280, 800)}) {
            window()->resize(size);
            waitUntilDrawn();
            window()->grabWindow().save(QStringLiteral("%1/%2-%3.png").arg(directory, name).arg(size.width()));
        }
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

    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<Application> m_application;
};

} // namespace ostrel::testing
