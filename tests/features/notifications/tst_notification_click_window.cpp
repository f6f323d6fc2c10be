// A click on a notification, in the real window (the demo): the room opens
// and the window comes forward, from whatever page was shown.

#include "../accounts/app_driver.h"
#include "features/notifications/presentation/providers/notification_provider.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

class NotificationClickWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aClickOpensTheRoomInTheWindowBroughtForward()
    {
        QTemporaryDir dir;
        AppDriver app(dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app.signInToDemo();
        app.container().read(routerProvider)->go(QStringLiteral("/settings"));
        QVERIFY(app.waitForLocation(QStringLiteral("/settings")));
        app.window()->hide();

        // As the service reports a click on the room's notification.
        Q_EMIT app.container().read(notificationServiceProvider)->roomOpened(QStringLiteral("demo_general"));
        QVERIFY(app.waitForLocation(AppRouter::roomLocation(QStringLiteral("demo_general"))));
        QTRY_VERIFY(app.window()->isVisible());
        QTRY_VERIFY(app.window()->isActive());
    }
};

QTEST_MAIN(NotificationClickWindowTest)
#include "tst_notification_click_window.moc"
