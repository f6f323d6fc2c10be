// The share screen in the real window (the demo's rooms): `ostrel FILE`
// started while the window runs brings it up there; it previews each kind
// of content, filters the rooms as typed, closes by button and by Escape
// without sending, keeps the content when a send fails, and says why bad
// input handed over was not taken.

#include "../accounts/app_driver.h"
#include "core/utils/instance_guard.h"
#include "features/sharing/presentation/providers/share_provider.h"
#include "share_test_support.h"
#include "support/png.h"

#include <QFile>
#include <QProcess>
#include <QtQml/qqmlextensionplugin.h>

// Links in the QML module as a static plugin; without this the engine could not find its types at
// run time.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

// Content comes in by two ways. startAgain() runs the real program, which passes its arguments to
// this process through the instance guard, while takeHandOver() gives content straight to the
// notifier where the trip between processes is not the point.
class ShareTargetWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;
    std::unique_ptr<InstanceGuard> m_instance;

    AppDriver &app() { return *m_app; }
    // Looked up on each call, since every test has its own AppDriver. The container keeps the
    // notifier alive, so the reference must not be held past cleanup().
    ShareNotifier &share() { return *app().container().read(shareProvider); }
    // Has to be the folder the started program derives from the XDG_DATA_HOME set in startAgain().
    // Otherwise the two would guard different profiles and the second start would not find this
    // window.
    QString profile() const { return m_dir.filePath(QStringLiteral("home/data/Veyra/Ostrel")); }

    QString file(const QString &name, const QByteArray &data = "some bytes") { return testing::writeFileIn(m_dir, name, data); }

    // The program, started again over the profile this window holds.
    int startAgain(const QStringList &arguments)
    {
        // Gives the exit code, or -1 if the program did not start or finish within 30 seconds. The
        // wait does not run this process's event loop, so the window reacts only afterwards and
        // callers have to wait for the result.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/data")));
        // The second program must be able to start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        // Relative arguments such as "report.pdf" are meant relative to this folder.
        program.setWorkingDirectory(m_dir.path());
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel"), arguments);
        return program.waitForFinished(30000) ? program.exitCode() : -1;
    }

    QStringList roomRows()
    {
        QStringList names;
        for (QQuickItem *row : app().items(QString())) {
            // Hidden rows are left out, so the result is what the user sees. The prefix is 13
            // characters long, so "shareRoomRow_General" gives "General".
            if (row->objectName().startsWith(QLatin1String("shareRoomRow_")) && row->isVisible())
                names.append(row->objectName().mid(13));
        }
        return names;
    }

    QString snackBarText()
    {
        // A bar that is not visible counts as no message, so a text left over from an earlier
        // showing is not mistaken for a new one.
        const QObject *bar = app().window()->findChild<QObject *>(QStringLiteral("shareSnackBar"));
        return bar && bar->property("visible").toBool() ? bar->property("message").toString() : QString();
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app().signInToDemo();
        // The guard must hold the profile before any test calls startAgain(), or the second
        // program would find no running instance to hand its files to.
        m_instance = std::make_unique<InstanceGuard>(profile());
        QVERIFY(m_instance->acquire());
        app().application().takeHandOvers(*m_instance, {});
    }

    void cleanup()
    {
        // Undoes init() in reverse: the guard passes hand-overs to the application, so it goes
        // first. This also frees the profile for the next test.
        m_instance.reset();
        m_app.reset();
    }

    void aSecondStartBringsUpTheScreenWithItsFile()
    {
        file(QStringLiteral("report.pdf"), "%PDF-1.4 a small report");
        // The name is given relative to the working directory, yet the notifier below holds the
        // absolute path, so it is resolved on the way.
        QCOMPARE(startAgain({QStringLiteral("report.pdf")}), 0);
        QVERIFY(app().waitFor(QStringLiteral("shareTargetScreen")));
        QVERIFY(app().waitFor(QStringLiteral("shareFilePreview")));
        QCOMPARE(share().files(), QStringList{m_dir.filePath(QStringLiteral("report.pdf"))});
        // Polled, because the rows may appear after the screen does. Their order is part of the
        // check.
        QTRY_COMPARE(roomRows(), (QStringList{"General", "Project Alpha", "Alice Johnson", "Bob Smith"}));
        app().screenshot(QStringLiteral("share-file"));

        // Typed into the search field, the list follows.
        app().type(QStringLiteral("shareSearchField"), QStringLiteral("ALI"));
        // The filter ignores case: "ALI" finds "Alice Johnson".
        QTRY_COMPARE(roomRows(), QStringList{"Alice Johnson"});
        app().type(QStringLiteral("shareSearchField"), QStringLiteral("nothing like it"));
        QTRY_COMPARE(roomRows(), QStringList{});

        app().press(Qt::Key_Escape);
        QTRY_VERIFY(!app().item(QStringLiteral("shareTargetScreen")));
        // Closing drops the content as well as the screen, so it does not come back later.
        QVERIFY(!share().hasContent());
    }

    void previewsEachKind()
    {
        QImage picture(640, 420, QImage::Format_RGB32);
        picture.fill(QColor(0x4a, 0x90, 0xd9));
        share().takeHandOver({{file(QStringLiteral("beach.png"), pngOf(picture))}, {}});
        QVERIFY(app().waitFor(QStringLiteral("shareImagePreview")));
        // The preview may still be loading when it first appears, so its status is polled.
        QTRY_COMPARE(app().item(QStringLiteral("shareImagePreview"))->property("status").toInt(), 1); // Image.Ready
        app().screenshot(QStringLiteral("share-image"));

        // Handed over while the screen is still open: new content replaces the old, and the
        // preview changes with its kind.
        share().takeHandOver({{file(QStringLiteral("a.txt"), "a"), file(QStringLiteral("b.txt"), "b"), file(QStringLiteral("c.txt"), "c")}, {}});
        QVERIFY(app().waitFor(QStringLiteral("shareFilesPreview")));
        QCOMPARE(app().item(QStringLiteral("shareFileCount"))->property("text").toString(), QStringLiteral("3 files"));
        app().screenshot(QStringLiteral("share-files"));

        // Nine lines, more than the preview shows. The item keeps the full text, including its
        // markup characters, and cuts only what it displays, so both the equal text and the
        // truncated flag hold.
        const QString text = QStringLiteral("Meeting notes\n\n1. Ship the release\n2. Review <b>the</b> pull requests\n3. Plan the next sprint\n4. Lunch\n5. Retro\n6. More\n7. Cut");
        share().takeHandOver({{}, text});
        QQuickItem *preview = app().waitFor(QStringLiteral("shareTextPreview"));
        QVERIFY(preview);
        QCOMPARE(preview->property("text").toString(), text);
        QVERIFY(preview->property("truncated").toBool());
        app().screenshot(QStringLiteral("share-text"));

        // Closed by its button: nothing is sent.
        app().click(QStringLiteral("shareCloseButton"));
        QTRY_VERIFY(!app().item(QStringLiteral("shareTargetScreen")));
        QVERIFY(!share().hasContent());
    }

    // The demo has no Matrix client to send with.
    void aFailedSendKeepsTheContent()
    {
        share().takeHandOver({{}, QStringLiteral("keep me")});
        QVERIFY(app().waitFor(QStringLiteral("shareTargetScreen")));
        // Choosing a room sends at once, so this single click leads to the failure.
        app().click(QStringLiteral("shareRoomRow_General"));
        QTRY_COMPARE(snackBarText(), QStringLiteral("Failed to send: Exception: No active client"));
        // The screen, the text and the room rows all stay, so the user can try again without
        // sharing anew.
        QVERIFY(app().item(QStringLiteral("shareTargetScreen")));
        QCOMPARE(share().text(), QStringLiteral("keep me"));
        QVERIFY(app().item(QStringLiteral("shareRoomRow_General")));
    }

    void badInputIsRefusedInWords()
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("album"));
        // The exit code is 0 even for a folder: it tells that the hand-over was delivered, while
        // the refusal is shown by the running window.
        QCOMPARE(startAgain({QStringLiteral("album")}), 0);
        QTRY_COMPARE(snackBarText(), QStringLiteral("\u201C%1\u201D is a folder: only files can be shared").arg(m_dir.filePath(QStringLiteral("album"))));
        QVERIFY(!app().item(QStringLiteral("shareTargetScreen")));
        QCOMPARE(startAgain({QStringLiteral("/dev/null")}), 0);
        // The message about the folder may still be visible at this point, so the check polls
        // until the new one has taken its place.
        QTRY_VERIFY(snackBarText().contains(QStringLiteral("is not a regular file")));
    }
};

// A real window is created, so this needs the GUI application and not just the core one.
QTEST_MAIN(ShareTargetWindowTest)
#include "tst_share_target_window.moc"
