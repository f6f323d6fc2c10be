/*
 * Loads the real application window over a ProviderContainer whose overrides put it into one
 * chosen state, then looks up items by object name to see what is on screen. Overrides are set
 * before Application is built from the container, and load() has to succeed before any item can be
 * found. Items and animations arrive through the event loop, so expected changes are polled for,
 * while plain checks cover what must already hold at that moment.
 */
#include "app/application.h"
#include "app/ostrel_app_state.h"
#include "core/theme/theme_provider.h"
#include "core/utils/logger.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/sharing/presentation/providers/share_provider.h"
#include "features/updates/presentation/providers/update_provider.h"
#include "features/verification/presentation/providers/verification_provider.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;

namespace {

// The co_return is never reached, but it makes this function a coroutine: the exception is kept in
// the task and comes out where the task is awaited, not at the call.
QCoro::Task<> failInitialization()
{
    throw std::runtime_error("store is locked");
    co_return;
}

// The task gets only a QPointer to the state, so the returned shared_ptr is what keeps the state
// alive.
std::shared_ptr<AppInitialization> initializationFrom(QCoro::Task<> task)
{
    auto state = makeValue<AppInitialization>();
    completeAsync(QPointer<AppInitialization>(state.get()), std::move(task));
    return state;
}

// Gives null when no root object is loaded, since value(0) of an empty list is null, and also when
// the root is no window or has no such descendant.
QObject *findInWindow(Application &application, const char *objectName)
{
    auto *window = qobject_cast<QQuickWindow *>(application.engine().rootObjects().value(0));
    return window ? window->findChild<QObject *>(QLatin1String(objectName)) : nullptr;
}

QQuickItem *itemInWindow(Application &application, const char *objectName)
{
    return qobject_cast<QQuickItem *>(findInWindow(application, objectName));
}

// The pixel sizes of the texts under `root`, in the order of the item tree.
QList<int> textSizesUnder(const QQuickItem *root)
{
    QList<int> sizes;
    for (const QQuickItem *child : root->childItems()) {
        // Matching by class name also takes in QML types derived from these two, without needing
        // Qt's private headers.
        if (child->inherits("QQuickText") || child->inherits("QQuickTextInput"))
            sizes.append(child->property("font").value<QFont>().pixelSize());
        // A child's own size comes before those beneath it, so two lists are equal only if the
        // same sizes stand in the same order. The size of `root` itself is not included, and
        // `root` must not be null.
        sizes.append(textSizesUnder(child));
    }
    return sizes;
}

// The root view, shown, over a device of a signed-in account without other
// devices: its verification asks for the recovery key at once, which shows
// the verification layer.
struct RootWithLoneDevice
{
    ProviderContainer container;
    // The callbacks that return a value find nothing and the other two drop what they are given,
    // so no state carries over from one test to the next.
    matrix::verification::Verifications verifications{
        matrix::verification::VerificationContext{
            QStringLiteral("@me:example.org"), QStringLiteral("OURS"), QStringLiteral("key"),
            [](const QString &, const QString &) { return std::optional<QString>(); }, [](const QString &, const QString &) {},
            [](const QString &) { return std::optional<QString>(); }, [](const QString &, const QString &) {}},
        matrix::verification::VerificationSender{}};
    // Declared last and therefore destroyed first, while the container it was built from still
    // exists.
    std::unique_ptr<Application> application;

    RootWithLoneDevice()
    {
        // The factory captures `this` and hands out a pointer to a member, so the fixture must
        // stay at one address for as long as the container may use it.
        container.overrideWith(verificationProvider, [this](Ref &) {
            VerifyingDevice device;
            device.verifications = &verifications;
            device.userId = QStringLiteral("@me:example.org");
            device.otherDevices = [] { return QList<OwnDevice>(); };
            return makeValue<VerificationNotifier>(device);
        });
        application = std::make_unique<Application>(container);
    }

    // False if loading fails, without waiting, or if the router view does not turn up before
    // qWaitFor's timeout.
    bool shown() { return application->load() && QTest::qWaitFor([this] { return item("routerView"); }); }
    QQuickItem *item(const char *objectName) { return itemInWindow(*application, objectName); }
    VerificationNotifier *verification() { return container.read(verificationProvider).get(); }
};

} // namespace

class RootViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so a test that counts log lines sees only its
    // own.
    void init()
    {
        m_log.clear();
        setupLogging([this](const QString &text) { m_log << text; });
    }

    void showsTheSpinnerWhileInitializing()
    {
        ProviderContainer container;
        // Nothing ever completes this state, so the router cannot replace the spinner while the
        // test is looking.
        container.overrideWith(appInitializationProvider, [](Ref &) { return makeValue<AppInitialization>(); });
        Application application(container);
        QVERIFY(application.load());
        QTRY_VERIFY(findInWindow(application, "loadingIndicator"));
        QVERIFY(!findInWindow(application, "routerView"));
    }

    void showsTheFailureText()
    {
        ProviderContainer container;
        container.overrideWith(appInitializationProvider, [](Ref &) { return initializationFrom(failInitialization()); });
        Application application(container);
        QVERIFY(application.load());
        QTRY_VERIFY(findInWindow(application, "initializationFailure"));
        // The second line is the what() text of the exception thrown in failInitialization().
        QCOMPARE(findInWindow(application, "initializationFailure")->property("text").toString(), QStringLiteral("Initialization failed:\nstore is locked"));
        QVERIFY(!application.state().updateCheckScheduled());
    }

    void showsTheRouterAndChecksForUpdatesOncePerRun()
    {
        ProviderContainer container;
        int checks = 0;
        container.overrideWith(updateProvider, [&checks](Ref &) {
            // Counts how often the setting is asked for. Answering false is expected to end the
            // check there, with the log line counted at the end of the test; the remaining
            // arguments are null.
            auto checksEnabled = [&checks]() -> QCoro::Task<bool> {
                ++checks;
                co_return false;
            };
            return makeValue<UpdateNotifier>(checksEnabled, nullptr, nullptr, nullptr);
        });
        Application application(container);
        QVERIFY(application.load());
        QTRY_VERIFY(findInWindow(application, "routerView"));
        QTRY_COMPARE(checks, 1);

        // Rebuilding what the root view watches schedules no second check.
        container.read(themeModeProvider)->setValue(ThemeMode::Dark);
        container.read(fontScaleProvider)->setFontScale(1.4);
        container.invalidate(themeModeProvider);
        // That something does not happen cannot be polled for, so a second check gets a fixed time
        // in which to show up.
        QTest::qWait(300);
        QCOMPARE(checks, 1);
        QCOMPARE(m_log.filter(QStringLiteral("UpdateProvider: Update check disabled in settings")).size(), 1);
    }

    // The verification and share overlays keep their text sizes at any font
    // scale; the routed screens beneath follow it.
    void theOverlaysKeepTheirTextSizes()
    {
        RootWithLoneDevice root;
        QVERIFY(root.shown());
        root.verification()->startOutgoingVerification();
        root.container.read(shareProvider)->share({SharedContentKind::Text, QStringLiteral("a shared line"), {}});
        QTRY_VERIFY(root.item("ssssKeyField"));
        QTRY_VERIFY(root.item("shareTargetScreen"));
        const auto overlaySizes = [&] {
            return textSizesUnder(root.item("verificationOverlay")) + textSizesUnder(root.item("shareOverlay"));
        };
        const QList<int> overlays = overlaySizes();
        const QList<int> routed = textSizesUnder(root.item("routerView"));
        // Guards the comparisons below: two empty lists would be equal and prove nothing.
        QVERIFY(overlays.size() > 5 && !routed.isEmpty());

        root.container.read(fontScaleProvider)->setFontScale(1.4);
        // Waiting for the routed texts to change first shows that the new scale has reached the
        // window. Compared any earlier, the overlays could match merely because nothing had been
        // updated yet.
        QTRY_VERIFY(textSizesUnder(root.item("routerView")) != routed);
        QCOMPARE(overlaySizes(), overlays);
    }

    // The verification layer's colour fades in as it comes and out as it
    // goes, and it stays until it has faded.
    void theVerificationLayerFades()
    {
        RootWithLoneDevice root;
        QVERIFY(root.shown());
        QQuickItem *layer = root.item("verificationOverlay");
        // A whole percentage avoids comparing floating-point alpha values: 0.54 becomes 54.
        const auto opacityPercent = [layer] { return qRound(layer->property("color").value<QColor>().alphaF() * 100); };
        QVERIFY(!layer->isVisible());

        root.verification()->startOutgoingVerification();
        // No event loop runs between the start and these two checks, so the layer has to be
        // visible at once with its colour still short of the final 54 percent.
        QVERIFY(layer->isVisible());
        QVERIFY(opacityPercent() < 54);
        QTRY_COMPARE(opacityPercent(), 54);

        root.verification()->dismiss();
        // Dismissing must not hide the layer directly. It is hidden only later, and by then the
        // colour must have reached zero.
        QVERIFY(layer->isVisible());
        QTRY_VERIFY(!layer->isVisible());
        QCOMPARE(opacityPercent(), 0);
    }

private:
    QStringList m_log;
};

QTEST_MAIN(RootViewTest)
#include "tst_root_view.moc"
