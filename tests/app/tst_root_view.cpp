#include "app/application.h"
#include "app/ostrel_app_state.h"
#include "core/theme/theme_provider.h"
#include "core/utils/logger.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/updates/presentation/providers/update_provider.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;

namespace {

QCoro::Task<> failInitialization()
{
    throw std::runtime_error("store is locked");
    co_return;
}

std::shared_ptr<AppInitialization> initializationFrom(QCoro::Task<> task)
{
    auto state = makeValue<AppInitialization>();
    completeAsync(QPointer<AppInitialization>(state.get()), std::move(task));
    return state;
}

QObject *findInWindow(Application &application, const char *objectName)
{
    auto *window = qobject_cast<QQuickWindow *>(application.engine().rootObjects().value(0));
    return window ? window->findChild<QObject *>(QLatin1String(objectName)) : nullptr;
}

} // namespace

class RootViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_log.clear();
        setupLogging([this](const QString &text) { m_log << text; });
    }

    void showsTheSpinnerWhileInitializing()
    {
        ProviderContainer container;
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
        QCOMPARE(findInWindow(application, "initializationFailure")->property("text").toString(), QStringLiteral("Initialization failed:\nstore is locked"));
        QVERIFY(!application.state().updateCheckScheduled());
    }

    void showsTheRouterAndChecksForUpdatesOncePerRun()
    {
        ProviderContainer container;
        int checks = 0;
        container.overrideWith(updateProvider, [&checks](Ref &) {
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
        QTest::qWait(300);
        QCOMPARE(checks, 1);
        QCOMPARE(m_log.filter(QStringLiteral("UpdateProvider: Update check disabled in settings")).size(), 1);
    }

private:
    QStringList m_log;
};

QTEST_MAIN(RootViewTest)
#include "tst_root_view.moc"
