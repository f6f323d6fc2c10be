// The update banner in the real window, against the loopback update server:
// the launch check announces the newer build, and the user goes through
// every state with the pointer and the keyboard; nothing shows while there is
// nothing to say or the user hid it.

#include "../accounts/app_driver.h"
#include "update_server.h"
#include "update_test_support.h"

#include <QFile>
#include <QtQml/qqmlextensionplugin.h>

// Runs the whole application window against a loopback update server and works the update banner
// by pointer and by keyboard. One server with one manifest and package serves all tests, while
// init() builds a new folder, notifier and application for each and cleanup() takes them down. The
// test and the application share one notifier, so a test can click in the window and read the
// outcome from update(), or force a check and watch the window. The package download halts partway
// until release() is called, which keeps the downloading state still long enough to examine. The
// macro links in the static QML plugin the window is made of.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString packagePath = QStringLiteral("/releases/ostrel-2.0.0.AppImage");

} // namespace

// The rig and the application live from init() to cleanup(), so app() and update() may be used
// just in between; the server stays up for all tests.
class UpdateBannerWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    UpdateServer m_server;
    std::unique_ptr<UpdateRig> m_rig;
    std::unique_ptr<AppDriver> m_app;

    AppDriver &app() { return *m_app; }
    UpdateNotifier &update() { return *m_rig->notifier; }

    // These three read the item without a null check, so the banner, and the button asked for,
    // must be on screen.
    QString title() { return app().item(QStringLiteral("updateBannerTitle"))->property("text").toString(); }
    QString actionText() { return app().item(QStringLiteral("updateBannerAction"))->property("text").toString(); }
    QString dismissText() { return app().item(QStringLiteral("updateBannerDismiss"))->property("text").toString(); }
    // An item that cannot be found comes back as null, which is what a hidden banner looks like
    // here.
    bool bannerShown() { return app().item(QStringLiteral("updateBanner")) != nullptr; }

    // Moves the keyboard focus with Tab to the item of that name.
    bool tabTo(const QString &objectName)
    {
        // The focus is checked before each Tab, so an item that already has it needs no key press.
        // The limit ends the search when the item cannot be reached; one up to 39 Tabs away is
        // found.
        for (int i = 0; i < 40; ++i) {
            if (app().focusedName() == objectName)
                return true;
            app().press(Qt::Key_Tab);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_server.serveManifest({{QStringLiteral("version"), QStringLiteral("2.0.0")},
                                        {QStringLiteral("build_number"), 6},
                                        {QStringLiteral("changelog"), QStringLiteral("Faster sync of large rooms. Voice messages play at double speed. "
                                                                                     "Fixes a crash when a sticker pack has no name.")},
                                        {QStringLiteral("linux_url"), m_server.url(packagePath)}}));
        QByteArray package(256 * 1024, 'p');
        // The server stops after 96 KiB of the 256 KiB, so the progress stands at 96 / 256 = 0.375
        // until release().
        QVERIFY(m_server.servePackage(packagePath, package, {{QStringLiteral("pause_after"), 96 * 1024}}));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_rig = updateRigOver(m_server.config());
        // Held as a shared pointer and captured by value, so the provider override hands the
        // application this very notifier and not one of its own.
        const std::shared_ptr<UpdateNotifier> notifier = m_rig->notifier;
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")), [notifier](ProviderContainer &container) {
            container.overrideWith(updateProvider, [notifier](Ref &) { return notifier; });
        });
        // Signing in and reaching the room list is the common starting point; the tests then wait
        // for the banner themselves.
        app().signInToDemo();
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms")));
    }

    void cleanup()
    {
        // The application goes first because it uses the rig's notifier. The rig goes last because
        // its downloads object still has to name the folder to delete.
        m_app.reset();
        // The check matters: QDir takes an empty path as the working directory, and
        // removeRecursively() would then delete that.
        if (!m_rig->downloads->folder().isEmpty())
            QDir(m_rig->downloads->folder()).removeRecursively();
        m_rig.reset();
    }

    // From the announcement to Install by pointer, and back after Dismiss
    // with a forced check; each state drawn.
    void throughEveryStateWithThePointer()
    {
        QVERIFY(app().waitFor(QStringLiteral("updateBanner")));
        QCOMPARE(title(), QStringLiteral("Update v2.0.0 available"));
        QVERIFY(app().item(QStringLiteral("updateBannerChangelog")));
        QCOMPARE(app().item(QStringLiteral("updateBannerChangelog"))->property("text").toString(), update().changelog());
        QCOMPARE(dismissText(), QStringLiteral("Dismiss"));
        QCOMPARE(actionText(), QStringLiteral("Download"));
        app().screenshot(QStringLiteral("update-available"));

        app().click(QStringLiteral("updateBannerDismiss"));
        // The window follows the notifier with a lag, so changes on screen are waited for and not
        // compared at once.
        QTRY_VERIFY(!bannerShown());
        // A forced check brings a dismissed banner back, which lets the test go on to the
        // download.
        QVERIFY(forceCheck(update()));
        QTRY_VERIFY(bannerShown());

        app().click(QStringLiteral("updateBannerAction"));
        QTRY_COMPARE(title(), QStringLiteral("Downloading update..."));
        QQuickItem *bar = app().item(QStringLiteral("updateBannerProgress"));
        QVERIFY(bar);
        // The server is holding the package at this point, so the value comes to rest and can be
        // compared exactly.
        QTRY_COMPARE(bar->property("value").toDouble(), 0.375);
        QVERIFY(!bar->property("indeterminate").toBool());
        QCOMPARE(dismissText(), QStringLiteral("Hide"));
        // During the download there is nothing to confirm, so the action button is gone and Hide
        // is the one choice.
        QVERIFY(!app().item(QStringLiteral("updateBannerAction")));
        app().screenshot(QStringLiteral("update-downloading"));

        QVERIFY(m_server.release());
        QTRY_COMPARE(title(), QStringLiteral("Update downloaded — ready to install"));
        QCOMPARE(dismissText(), QStringLiteral("Later"));
        QCOMPARE(actionText(), QStringLiteral("Install"));
        app().screenshot(QStringLiteral("update-downloaded"));
        app().click(QStringLiteral("updateBannerAction"));
        // The rig records the paths it is asked to open, and the list must hold exactly one: the
        // file just downloaded.
        QCOMPARE(m_rig->opened, QStringList{update().downloadedFilePath()});
    }

    // Install from the keyboard; a package changed on disk is refused, and
    // the error offers Retry; Later and Dismiss hide the banner by keyboard.
    void installAndRetryByKeyboard()
    {
        QVERIFY(app().waitFor(QStringLiteral("updateBanner")));
        // Lets the package through before the download is asked for, since this test has no use
        // for the halt.
        QVERIFY(m_server.release());
        QVERIFY(tabTo(QStringLiteral("updateBannerAction")));
        app().press(Qt::Key_Space);
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        // Adds bytes after the download has finished, so the file no longer matches what was
        // fetched and Install has to notice it by itself.
        QFile package(update().downloadedFilePath());
        QVERIFY(package.open(QIODevice::Append));
        QVERIFY(package.write("tampered") > 0);
        package.close();

        QVERIFY(tabTo(QStringLiteral("updateBannerAction")));
        QCOMPARE(actionText(), QStringLiteral("Install"));
        app().press(Qt::Key_Space);
        QTRY_COMPARE(title(), QStringLiteral("The downloaded update failed verification, so it was deleted and not opened"));
        // Checked after the error is on screen, when the attempt is over; any entry here would
        // mean the changed file had been opened.
        QVERIFY(m_rig->opened.isEmpty());
        QCOMPARE(app().item(QStringLiteral("updateBannerIcon"))->property("name").toString(), QStringLiteral("error_outline"));
        QCOMPARE(actionText(), QStringLiteral("Retry"));
        QCOMPARE(dismissText(), QStringLiteral("Dismiss"));
        app().screenshot(QStringLiteral("update-error"));

        QVERIFY(tabTo(QStringLiteral("updateBannerAction")));
        app().press(Qt::Key_Space);
        // The error was seen above, so reaching Downloaded again proves that Retry fetched the
        // package anew.
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        QVERIFY(tabTo(QStringLiteral("updateBannerDismiss")));
        app().press(Qt::Key_Space);
        QTRY_VERIFY(!bannerShown());
    }

    // On a phone-wide window the buttons stand under the text.
    void theButtonsMoveUnderTheTextWhenNarrow()
    {
        QVERIFY(app().waitFor(QStringLiteral("updateBanner")));
        app().window()->resize(400, 800);
        QTRY_COMPARE(app().window()->width(), 400);
        // The banner gets its new width after the window does, and positions read before the next
        // drawn frame could still be those of the wide layout.
        QTRY_VERIFY(app().item(QStringLiteral("updateBanner"))->width() == 400);
        app().waitUntilDrawn();
        QQuickItem *text = app().item(QStringLiteral("updateBannerChangelog"));
        QQuickItem *button = app().item(QStringLiteral("updateBannerAction"));
        // Compared in scene coordinates because the two items may have different parents: the
        // button's top must lie at or below the text's bottom, and its right edge inside the 400
        // pixels.
        QVERIFY(button->mapToScene(QPointF(0, 0)).y() >= text->mapToScene(QPointF(0, text->height())).y());
        QVERIFY(button->mapToScene(QPointF(button->width(), 0)).x() <= 400);
    }
};

// Starts a GUI application object, which a test with a real window needs.
QTEST_MAIN(UpdateBannerWindowTest)
#include "tst_update_banner_window.moc"
