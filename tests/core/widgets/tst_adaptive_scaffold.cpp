/*
 * Drives the real application window in demo mode and checks which parts of the shell are visible
 * for a given width and location. One container and one application are built before the first
 * test and shared by the rest, so window size and route carry over, and tests set what they depend
 * on. Items are found by object name, and checks are retried because layout follows a resize or a
 * route change with a delay. The last test adds an account client, reports storage trouble through
 * its signals, and follows the banner until it disappears.
 */
#include "app/application.h"
#include "core/demo/demo_mode.h"
#include "core/router/router_provider.h"
#include "core/theme/theme_provider.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Registers the QML module's plugin when it is linked statically; without it the engine could not
// find the module's types.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

// Loads the signed-in shell (demo mode) and looks at it at several widths.
// With OSTREL_SCREENSHOT_DIR set, each width is also saved as a picture.
class AdaptiveScaffoldTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProviderContainer> m_container;
    // Built on the container and declared after it, so that it is also destroyed before it.
    std::unique_ptr<Application> m_application;

    QQuickWindow *window() { return m_application->window(); }

    // Several items may share an object name, so the first one actually showing is returned. An
    // item inside a hidden parent counts as hidden, and one of zero width is skipped. Null means
    // that none is showing.
    QQuickItem *visibleItem(const QString &objectName)
    {
        const auto items = window()->findChildren<QQuickItem *>(objectName);
        for (auto *item : items) {
            if (item->isVisible() && item->width() > 0)
                return item;
        }
        return nullptr;
    }

    void resizeTo(int width)
    {
        window()->resize(width, 800);
        // The window system may apply the size later, hence the retry. A failure here returns from
        // this helper alone, and the calling test goes on.
        QTRY_COMPARE(window()->width(), width);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_container = std::make_unique<ProviderContainer>();
        // Startup is replaced by a value that is already done. This has to happen before the
        // application is built, so that it does not meet the real one.
        m_container->overrideWith(appInitializationProvider, [](Ref &) {
            auto done = makeValue<AppInitialization>();
            done->setDone();
            return done;
        });
        m_container->read(isDemoModeProvider)->enable();
        m_application = std::make_unique<Application>(*m_container);
        QVERIFY(m_application->load());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        m_container->read(routerProvider)->go(QStringLiteral("/rooms"));
    }

    void choosesTheLayoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("layout");
        // The rows sit on both sides of each switch: 599 and 600 for phone to tablet, 1023 and
        // 1024 for tablet to desktop.
        QTest::newRow("400") << 400 << "phoneLayout";
        QTest::newRow("599") << 599 << "phoneLayout";
        QTest::newRow("600") << 600 << "tabletLayout";
        QTest::newRow("800") << 800 << "tabletLayout";
        QTest::newRow("1023") << 1023 << "tabletLayout";
        QTest::newRow("1024") << 1024 << "desktopLayout";
        QTest::newRow("1280") << 1280 << "desktopLayout";
    }

    void choosesTheLayoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(QString, layout);
        resizeTo(width);
        QTRY_VERIFY(visibleItem(layout));
        if (const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR"); !directory.isEmpty())
            QVERIFY(window()->grabWindow().save(directory + QStringLiteral("/shell-%1.png").arg(width)));
    }

    void placesTheRailAndThePaneByLocation_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<bool>("pane");
        QTest::addColumn<bool>("placeholder");

        QTest::newRow("phone, rooms") << 400 << "/rooms" << true << false << false;
        // "%21a%3Ax" is the percent-encoded form of the room "!a:x". With a room open, the phone
        // width gives up the rail; the placeholder is expected only beside the bare room list.
        QTest::newRow("phone, a room") << 400 << "/rooms/%21a%3Ax" << false << false << false;
        QTest::newRow("phone, search") << 400 << "/search" << false << false << false;
        QTest::newRow("tablet, rooms") << 800 << "/rooms" << true << true << true;
        QTest::newRow("tablet, gallery") << 800 << "/rooms/%21a%3Ax/gallery" << true << true << false;
        QTest::newRow("desktop, settings") << 1280 << "/settings" << true << false << false;
    }

    void placesTheRailAndThePaneByLocation()
    {
        QFETCH(int, width);
        QFETCH(QString, location);
        QFETCH(bool, rail);
        QFETCH(bool, pane);
        QFETCH(bool, placeholder);
        resizeTo(width);
        m_container->read(routerProvider)->go(location);
        // All three at once: the page has been laid out for this location.
        const auto shown = [this](const char *name) { return visibleItem(QString::fromLatin1(name)) != nullptr; };
        QTRY_VERIFY(shown("spaceRail") == rail && shown("roomListPane") == pane && shown("emptyChatPlaceholder") == placeholder);
    }

    // While a client cannot store what it synced, the banner on top says so
    // at every width; "Retry now" starts syncing; it goes once the client
    // stores again.
    void aSyncThatCannotBeStoredShowsItsBanner()
    {
        const auto manager = m_container->read(accountManagerProvider);
        QCoro::waitFor(manager->initClient(storedMatrixAccount(QStringLiteral("@full:disk"), QStringLiteral("http://127.0.0.1:1"),
                                                               QStringLiteral("token"))));
        const auto client = manager->client(QStringLiteral("@full:disk"));
        // Syncing is stopped first, so that the isSyncing check further down can be met only by
        // the click on the retry button.
        client->stopSync();
        m_container->read(routerProvider)->go(QStringLiteral("/rooms"));
        // The signal is raised by hand, which shows the banner without a disk that is really full.
        Q_EMIT client->storeFailed(matrix::MatrixError::storage(QStringLiteral("database or disk is full")), 4000);
        QTRY_VERIFY(visibleItem(QStringLiteral("syncStoreBanner")));
        const auto *text = visibleItem(QStringLiteral("syncStoreBannerText"));
        QVERIFY(text && text->property("text").toString().contains(QStringLiteral("@full:disk")));

        const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        // The sizes and themes are run through even when no pictures are saved. The short wait
        // lets the window redraw before it is grabbed.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            m_container->read(themeModeProvider)->setValue(mode);
            for (const int width : {400, 800, 1280}) {
                resizeTo(width);
                QTest::qWait(100);
                if (!directory.isEmpty())
                    QVERIFY(window()->grabWindow().save(
                        directory + QStringLiteral("/sync-store-%1-%2.png").arg(width).arg(mode == ThemeMode::Dark ? "dark" : "light")));
            }
        }

        // Looked up after the loop, since the click must hit the button as it stands in the final
        // layout, 1280 wide.
        QQuickItem *retry = visibleItem(QStringLiteral("syncStoreBannerAction"));
        QVERIFY(retry);
        // The click takes window coordinates, so the button's centre is mapped from its own.
        QTest::mouseClick(window(), Qt::LeftButton, {}, retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
        QTRY_VERIFY(client->isSyncing());

        Q_EMIT client->storeRecovered();
        QTRY_VERIFY(!visibleItem(QStringLiteral("syncStoreBanner")));
        // The click started a real sync, so the clients are shut down here, while the container
        // still exists.
        QCoro::waitFor(manager->disposeAll());
    }

    void cleanupTestCase()
    {
        // The application goes first because it was built on the container.
        m_application.reset();
        m_container.reset();
    }
};

// Unlike a guiless test, this one opens a window and needs the full GUI application object.
QTEST_MAIN(AdaptiveScaffoldTest)
#include "tst_adaptive_scaffold.moc"
