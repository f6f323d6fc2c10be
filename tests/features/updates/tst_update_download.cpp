// Downloading the announced Linux package from the loopback update server:
// progress, then "ready" only with the publisher's signature; every bad
// address, answer or signature ending in the error state with nothing opened
// and nothing left on disk; one download at a time; and a package changed
// after its download never handed to the system.

#include "support/file_mode.h"
#include "update_server.h"
#include "update_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Serves both as the path on the server and as the source of the saved file's name, so changing
// its last segment means changing the name expected in aSignedPackageIsDownloadedAndOpened.
const QString packagePath = QStringLiteral("/releases/ostrel-2.0.0.AppImage");

// Repeatable content, so a test can rebuild the same bytes for comparison. The values vary along
// the file, which lets a shifted, shortened or altered copy show up in a comparison or a signature
// check. A size of 0 gives an empty array.
QByteArray packageBytes(int size = 300 * 1024)
{
    QByteArray bytes(size, '\0');
    // The product is taken in quint32 because it passes the range of int within the default size,
    // and unsigned wrap-around is well defined for the 3 MiB body. Index 1 gives 7919 >> 3 = 989,
    // kept as the low byte 221; index 2 gives 1979, kept as 187.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((quint32(i) * 7919u) >> 3);
    return bytes;
}

QJsonObject redirectTo(const QString &location)
{
    // `location` goes into the header unchanged, so a caller may pass a full address or a bare
    // path that stays on the same server.
    return {{QStringLiteral("status"), 302}, {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Location"), location}}}};
}

} // namespace

// One server process serves all the tests, so its answers and hit counts carry over from one test
// to the next: a test sets the answers it relies on and compares counts with ones taken
// beforehand, unless it expects zero for the whole run. The log and the rig belong to a single
// data row. A test serves the package, calls announce() to build the rig, then drives the notifier
// through update() and reads the outcome from its status, the rig's folder and list of opened
// files, and the server's counts.
class UpdateDownloadTest : public QObject
{
    Q_OBJECT

    UpdateServer m_server;
    // Filled by the handler that init() installs; tests search it for exact messages.
    QStringList m_log;
    // Null until announce() has run, and again after cleanup().
    std::unique_ptr<UpdateRig> m_rig;

    // Dereferences the rig, so announce() has to come first.
    UpdateNotifier &update() { return *m_rig->notifier; }

    // A rig whose forced check found build 6 with `linuxUrl` (none when empty).
    void announce(const QString &linuxUrl, UpdateConfig config)
    {
        // The Windows address is present in every manifest, so tests can show through its hit
        // count that the Linux download does not fall back to it.
        QJsonObject manifest{{QStringLiteral("version"), QStringLiteral("2.0.0")},
                             {QStringLiteral("build_number"), 6},
                             {QStringLiteral("windows_url"), m_server.url(QStringLiteral("/releases/setup.exe"))}};
        if (!linuxUrl.isEmpty())
            manifest.insert(QStringLiteral("linux_url"), linuxUrl);
        // The manifest has to be in place before the forced check below asks for it.
        QVERIFY(m_server.serveManifest(manifest));
        m_rig = updateRigOver(config);
        QVERIFY(forceCheck(update()));
        QCOMPARE(update().status(), UpdateStatus::Available);
    }

    // For tests that need neither their own limits nor a changed key.
    void announce(const QString &linuxUrl) { announce(linuxUrl, m_server.config()); }

    // Measures progress from the disk, for downloads whose length is unknown and whose reported
    // progress therefore stays at 0. It adds up whatever files are there, so it does not depend on
    // the name used while the transfer is running.
    qint64 bytesInDownloads() const
    {
        const QString folder = m_rig->downloads->folder();
        qint64 bytes = 0;
        for (const QString &name : filesIn(folder))
            bytes += QFileInfo(folder + QLatin1Char('/') + name).size();
        return bytes;
    }

private Q_SLOTS:
    // Qt Test runs this before the data functions, which need the running server for its ports and
    // addresses.
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        // Emptied for every data row, so a count of matching lines covers that row alone.
        m_log.clear();
        setupLogging([this](const QString &line) { m_log << line; });
    }

    void cleanup()
    {
        // A test may fail before it has a rig, or end without a download folder. The empty check
        // matters because QDir treats an empty path as the working directory, which
        // removeRecursively() would then delete. The folder's path has to be read before the rig
        // is reset.
        if (m_rig && !m_rig->downloads->folder().isEmpty())
            QDir(m_rig->downloads->folder()).removeRecursively();
        m_rig.reset();
    }

    // The bar follows the announced length (and stays indeterminate without
    // one); the package lands in a private folder and is "ready" once its
    // signature verified; Install hands that file, and only it, to the
    // system. Hiding the banner during the download keeps it hidden after.
    void aSignedPackageIsDownloadedAndOpened_data()
    {
        QTest::addColumn<bool>("announcesLength");
        QTest::newRow("with its length") << true;
        QTest::newRow("without a length") << false;
    }

    void aSignedPackageIsDownloadedAndOpened()
    {
        QFETCH(bool, announcesLength);
        const QByteArray bytes = packageBytes();
        // The server stops after 100 KiB of 300 KiB until release(), which gives the checks a
        // steady state to look at. A chunked answer carries no total length.
        QVERIFY(m_server.servePackage(packagePath, bytes,
                                      {{QStringLiteral("pause_after"), 100 * 1024}, {QStringLiteral("chunked"), !announcesLength}}));
        announce(m_server.url(packagePath));

        update().downloadAndInstall();
        QCOMPARE(update().status(), UpdateStatus::Downloading);
        if (announcesLength) {
            // 100 of 300 KiB is about 0.33, inside this window.
            QTRY_VERIFY(update().downloadProgress() > 0.3 && update().downloadProgress() < 0.4);
        } else {
            // Most of what the server sends before its pause is on disk.
            QTRY_VERIFY(bytesInDownloads() > 64 * 1024);
        }
        // The server is still paused here, so the package cannot be complete yet.
        QCOMPARE(update().status(), UpdateStatus::Downloading);
        if (!announcesLength)
            QCOMPARE(update().downloadProgress(), 0.0);
        // Dismissed before the release, so that completion happens while the banner is hidden and
        // would reveal it if finishing reset the flag.
        update().dismiss();
        QVERIFY(m_server.release());
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        QVERIFY(update().dismissed());

        const QString path = update().downloadedFilePath();
        QCOMPARE(path, m_rig->downloads->folder() + QStringLiteral("/ostrel-2.0.0.AppImage"));
        // Octal modes: the folder is open to its owner alone, and the file can be read and written
        // by its owner alone.
        QCOMPARE(fileMode(m_rig->downloads->folder()), 0700);
        QCOMPARE(fileMode(path), 0600);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(update().downloadProgress(), 1.0);
        // Finishing the download must not open the package by itself; that takes the separate call
        // below.
        QVERIFY(m_rig->opened.isEmpty());
        QVERIFY(!m_log.filter(QStringLiteral("UpdateDownloadService: Downloaded update to %1 (%2 bytes)").arg(path).arg(bytes.size())).isEmpty());

        update().openDownloadedFile();
        // Comparing the whole list also rules out a second opening or another file.
        QCOMPARE(m_rig->opened, QStringList{path});
        QCOMPARE(update().status(), UpdateStatus::Downloaded);
        QCOMPARE(m_server.hits(QStringLiteral("/releases/setup.exe")), 0);
    }

    // Every address, answer or signature that is not the publisher's package
    // from the update server ends in the error state with its reason: nothing
    // opened, nothing left on disk.
    void badDownloadsEndInTheErrorState_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QJsonObject>("package");   // how the package is served
        QTest::addColumn<QJsonObject>("signature"); // how its ".sig" is served; {}: signed
        QTest::addColumn<QString>("error");

        const QString url = m_server.url(packagePath);
        // Empty in either column means the normal answer: servePackage() fills in the package's
        // body, and the test leaves the genuine signature in place.
        const QJsonObject asIs;
        const QString offServer = QStringLiteral(" is not an https address on the update server");
        QString http = url;
        // Only the scheme changes; host, port and path still match the server.
        http.replace(QLatin1String("https:"), QLatin1String("http:"));
        const QString otherHost = QStringLiteral("https://localhost:%1%2").arg(m_server.port()).arg(packagePath);
        // It answers as the server does: only the port tells them apart.
        const QString otherPort = m_server.otherPortUrl(packagePath);

        // The one row whose error lacks the "Download failed: " prefix, so the test skips its log
        // check.
        QTest::newRow("no Linux address") << "" << asIs << asIs << "No download URL for this platform";
        QTest::newRow("http address") << http << asIs << asIs << "Download failed: " + http + offServer;
        QTest::newRow("file address") << "file:///etc/passwd" << asIs << asIs << "Download failed: file:///etc/passwd" + offServer;
        QTest::newRow("another host") << otherHost << asIs << asIs << "Download failed: " + otherHost + offServer;
        QTest::newRow("another port of the host") << otherPort << asIs << asIs << "Download failed: " + otherPort + offServer;
        QTest::newRow("redirect to http") << url << redirectTo(http) << asIs << "Download failed: " + http + offServer;
        QTest::newRow("redirect to another host") << url << redirectTo(otherHost) << asIs << "Download failed: " + otherHost + offServer;
        QTest::newRow("redirect to another port") << url << redirectTo(otherPort) << asIs << "Download failed: " + otherPort + offServer;
        // The path redirects to itself. Each hop is a permitted address, so what ends the loop is
        // the limit on redirects.
        QTest::newRow("redirect chain") << url << redirectTo(packagePath) << asIs << "Download failed: too many redirects";
        QTest::newRow("package missing") << url << QJsonObject{{QStringLiteral("status"), 404}} << asIs << "Download failed: HTTP 404";
        // The answer's length says 1000 while the body holds 307200 bytes. The client takes the
        // first 1000 as the whole package, and the signature made over the full body does not
        // match them.
        QTest::newRow("larger than announced") << url << QJsonObject{{QStringLiteral("length"), 1000}} << asIs
                                               << "Download failed: the package does not carry the publisher's signature, so it was deleted";
        // The reverse case: 400 KiB are promised and the body ends after 300 KiB. The message
        // counts 1024 bytes to the kB.
        QTest::newRow("truncated") << url << QJsonObject{{QStringLiteral("length"), 400 * 1024}} << asIs
                                   << "Download failed: the transfer ended early (300.0 kB of 400.0 kB)";
        // Nothing calls release() in this test, so the pause outlasts the 1 s limit set there.
        QTest::newRow("stalled") << url << QJsonObject{{QStringLiteral("pause_after"), 1000}} << asIs
                                 << "Download failed: the update server sent nothing for 1 s";
        // The real body is 300 KiB, within the limit, so this error can come only from the
        // announced 2 MiB.
        QTest::newRow("announced larger than allowed") << url << QJsonObject{{QStringLiteral("length"), 2 * 1024 * 1024}} << asIs
                                                       << "Download failed: the server announced 2.0 MB, more than the 1.0 MB allowed";
        // With no length to refuse up front, the limit has to be applied to the bytes as they
        // arrive. The row names its own 3 MiB file, which servePackage() keeps instead of writing
        // the default body.
        QTest::newRow("larger than allowed, unannounced")
            << url << QJsonObject{{QStringLiteral("file"), m_server.writeFile(packageBytes(3 * 1024 * 1024))}, {QStringLiteral("chunked"), true}}
            << asIs << "Download failed: the answer is larger than 1.0 MB";
        // Made with the publisher's key but over different content, so a valid key alone is not
        // enough.
        QTest::newRow("signature of other bytes") << url << asIs << QJsonObject{{QStringLiteral("file"), m_server.writeFile(m_server.sign("other"))}}
                                                  << "Download failed: the package does not carry the publisher's signature, so it was deleted";
        // Has the right length of 64 bytes, so it gets past the length check and fails in the
        // verification itself.
        QTest::newRow("signature of another key") << url << asIs << QJsonObject{{QStringLiteral("text"), QString(64, QLatin1Char('s'))}}
                                                  << "Download failed: the package does not carry the publisher's signature, so it was deleted";
        // One byte short, which is reported as a malformed signature file rather than as a failed
        // verification.
        QTest::newRow("signature of the wrong length") << url << asIs << QJsonObject{{QStringLiteral("text"), QString(63, QLatin1Char('s'))}}
                                                       << "Download failed: the signature file holds 63 bytes, not the 64 of an Ed25519 signature";
        QTest::newRow("no signature") << url << asIs << QJsonObject{{QStringLiteral("status"), 404}} << "Download failed: HTTP 404";
    }

    void badDownloadsEndInTheErrorState()
    {
        QFETCH(QString, address);
        QFETCH(QJsonObject, package);
        QFETCH(QJsonObject, signature);
        QFETCH(QString, error);
        QVERIFY(m_server.servePackage(packagePath, packageBytes(), package));
        // Has to follow servePackage(), which has just put a genuine signature at this path; the
        // later answer replaces it.
        if (!signature.isEmpty())
            QVERIFY(m_server.serve(packagePath + QStringLiteral(".sig"), signature));
        UpdateConfig config = m_server.config();
        // 1 MiB leaves room for the normal 300 KiB package, so the size errors appear only in the
        // rows that ask for them.
        config.maxPackageBytes = 1024 * 1024;
        config.downloadTimeout = std::chrono::seconds(1);
        announce(address, config);

        update().downloadAndInstall();
        QVERIFY(waitForStatus(update(), UpdateStatus::Error));
        QCOMPARE(update().error(), error);
        QVERIFY(update().downloadedFilePath().isEmpty());
        QCOMPARE(filesIn(m_rig->downloads->folder()), QStringList());
        // Asking to open after a failure must do nothing, since there is no verified file.
        update().openDownloadedFile();
        QVERIFY(m_rig->opened.isEmpty());
        // The reason is logged exactly once, with the same wording the user sees.
        if (error.startsWith(QLatin1String("Download failed: ")))
            QCOMPARE(m_log.filter(QStringLiteral("UpdateProvider: ") + error).size(), 1);
        QCOMPARE(m_server.hits(QStringLiteral("/releases/setup.exe")), 0);
        // Counts requests on the other port: a refused address or redirect target must be rejected
        // before it is contacted, not after its answer arrives.
        QCOMPARE(m_server.hits(packagePath, true), 0);
    }

    // Retry after a failure starts again from the beginning.
    void retryDownloadsAgain()
    {
        QVERIFY(m_server.servePackage(packagePath, packageBytes(), {{QStringLiteral("status"), 503}}));
        announce(m_server.url(packagePath));
        update().downloadAndInstall();
        QVERIFY(waitForStatus(update(), UpdateStatus::Error));
        // Replaces the 503 answer, so the same address now succeeds without a new check or a new
        // rig.
        QVERIFY(m_server.servePackage(packagePath, packageBytes()));
        update().downloadAndInstall();
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        // The first attempt's message must not outlive the successful one.
        QCOMPARE(update().error(), QString());
    }

    // While a download runs, neither Download nor a forced check starts
    // another one into the same file.
    void oneDownloadAtATime()
    {
        // Pausing after 1 KiB of 300 keeps the first download running, with progress near 0.003,
        // until release().
        QVERIFY(m_server.servePackage(packagePath, packageBytes(), {{QStringLiteral("pause_after"), 1024}}));
        // Earlier tests fetched these same paths, so the checks at the end compare with these
        // starting counts.
        const int packageFetches = m_server.hits(packagePath);
        const int signatureFetches = m_server.hits(packagePath + QStringLiteral(".sig"));
        announce(m_server.url(packagePath));
        update().downloadAndInstall();
        QTRY_VERIFY(update().downloadProgress() > 0);
        // Taken after announce(), whose own check fetches the manifest, so that a later rise could
        // come only from the check made during the download.
        const int manifestFetches = m_server.hits(QStringLiteral("/ostrel/manifest.json"));

        QVERIFY(forceCheck(update()));
        QCOMPARE(update().lastCheck(), UpdateCheckOutcome::Available);
        update().downloadAndInstall();
        // Another download would have started over at once, from nothing.
        QCOMPARE(update().status(), UpdateStatus::Downloading);
        QVERIFY(update().downloadProgress() > 0);
        // The forced check reported its earlier outcome without contacting the server.
        QCOMPARE(m_server.hits(QStringLiteral("/ostrel/manifest.json")), manifestFetches);

        QVERIFY(m_server.release());
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        // One fetch of the package and one of its signature show that the second request was
        // neither run nor queued for later.
        QCOMPARE(m_server.hits(packagePath), packageFetches + 1);
        QCOMPARE(m_server.hits(packagePath + QStringLiteral(".sig")), signatureFetches + 1);
    }

    // A package changed on disk after its download is deleted rather than
    // handed to the system.
    void aChangedPackageIsNeverOpened()
    {
        QVERIFY(m_server.servePackage(packagePath, packageBytes()));
        announce(m_server.url(packagePath));
        update().downloadAndInstall();
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        // Kept now, because the notifier's path need not survive the failed opening below.
        const QString path = update().downloadedFilePath();
        {
            // The inner block closes the file, so the change is on disk before the package is
            // opened.
            QFile file(path);
            // ReadWrite keeps the existing content, whereas WriteOnly alone would truncate it. The
            // size stays the same, so the change can be noticed only from the bytes.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The byte at offset 1000 is 179 in packageBytes(), so writing "x" (120) really alters
            // it.
            QVERIFY(file.seek(1000));
            QVERIFY(file.write("x") == 1);
        }
        update().openDownloadedFile();
        QCOMPARE(update().status(), UpdateStatus::Error);
        QCOMPARE(update().error(), QStringLiteral("The downloaded update failed verification, so it was deleted and not opened"));
        QVERIFY(m_rig->opened.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // The saved file's name comes from the address's last segment but never
    // leaves the download folder.
    void theFileNameStaysInsideTheFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("served"); // the path the request reaches
        QTest::addColumn<QString>("name");
        // There is no last segment to take a name from, so the fallback name is used.
        QTest::newRow("bare server address") << "" << "/" << "ostrel-update";
        // Percent-decoding turns the last segment into "../../escape.bin", which would climb out
        // of the folder if used whole. Only the part after the final slash is kept, while the
        // request itself keeps the encoded form.
        QTest::newRow("encoded slashes") << "/releases/..%2F..%2Fescape.bin" << "/releases/..%2F..%2Fescape.bin" << "escape.bin";
        QTest::newRow("encoded backslashes") << "/releases/..%5C..%5Cescape.bin" << "/releases/..%5C..%5Cescape.bin" << "escape.bin";
        // The address is normalised to the root before it is requested, which is why the served
        // path is "/" and no name remains.
        QTest::newRow("dot dot") << "/releases/.." << "/" << "ostrel-update";
    }

    void theFileNameStaysInsideTheFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, served);
        QFETCH(QString, name);
        const QByteArray bytes = packageBytes(4096);
        QVERIFY(m_server.servePackage(served, bytes));
        // servePackage() put the signature beside the served path. This adds one beside the
        // address as announced, which differs in two rows: "/releases/.." gives "/releases/...sig"
        // here and "/.sig" there.
        QVERIFY(m_server.serve(path + QStringLiteral(".sig"), {{QStringLiteral("file"), m_server.writeFile(m_server.sign(bytes))}}));
        announce(m_server.url(path));
        update().downloadAndInstall();
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        QCOMPARE(update().downloadedFilePath(), m_rig->downloads->folder() + QLatin1Char('/') + name);
    }

    // Without the publisher's key nothing can be verified, so nothing is
    // fetched.
    void aBuildWithoutAPublisherKeyDownloadsNothing()
    {
        UpdateConfig config = m_server.config();
        config.publisherKey.clear();
        // Package and signature are both good, so the missing key is the only reason left for the
        // failure.
        QVERIFY(m_server.servePackage(packagePath, packageBytes()));
        announce(m_server.url(packagePath), config);
        const int fetched = m_server.hits(packagePath);
        update().downloadAndInstall();
        QVERIFY(waitForStatus(update(), UpdateStatus::Error));
        QCOMPARE(update().error(), QStringLiteral("Download failed: this build has no publisher key to check updates with"));
        QCOMPARE(m_server.hits(packagePath), fetched);
    }

    // A killed run leaves its folder: the next start clears it, and nothing
    // else: no link (nor what a link inside points to), no folder of another
    // user's mode or name, none a live run holds.
    void foldersOfKilledRunsAreClearedAtTheNextStart()
    {
        QTemporaryDir temporary;
        QTemporaryDir outside;
        const QDir tmp(temporary.path());
        // Creates a folder with one small file in it, so that clearing has to remove content too.
        // The mode is set explicitly because mkdir() is subject to the umask. A folder that could
        // not be made shows up as a failure to open the file.
        const auto privateFolder = [&tmp](const QString &name, QFile::Permissions mode) {
            tmp.mkdir(name);
            QFile::setPermissions(tmp.filePath(name), mode);
            QFile file(tmp.filePath(name + QStringLiteral("/package")));
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        };
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Six characters after the prefix and owner-only access: the form that counts as a
        // leftover.
        QVERIFY(privateFolder(QStringLiteral("ostrel-update-Ab12Cd"), owner));
        // Clearing the folder must remove this link itself and not follow it to the file created
        // next.
        QVERIFY(QFile::link(outside.path(), tmp.filePath(QStringLiteral("ostrel-update-Ab12Cd/into"))));
        QVERIFY(QFile(outside.filePath(QStringLiteral("kept"))).open(QIODevice::WriteOnly));
        QVERIFY(privateFolder(QStringLiteral("ostrel-update-Ef34Gh"), owner));
        // "shared" also has six characters, so only the mode, 0705, keeps this folder from being
        // cleared.
        QVERIFY(privateFolder(QStringLiteral("ostrel-update-shared"), owner | QFile::ReadOther | QFile::ExeOther));
        // Right mode, wrong name: the suffix is longer than six characters.
        QVERIFY(privateFolder(QStringLiteral("ostrel-update-long-name"), owner));
        // The name fits, but the entry is a link rather than a folder, so it has to stay.
        QVERIFY(QFile::link(outside.path(), tmp.filePath(QStringLiteral("ostrel-update-Li9kNk"))));

        const QByteArray previous = qgetenv("TMPDIR");
        // Makes the real download create its folder beside the prepared ones, so that the clean-up
        // meets a live folder too. The variable is put back once the download has finished.
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        const QByteArray bytes = packageBytes();
        QVERIFY(m_server.servePackage(packagePath, bytes));
        announce(m_server.url(packagePath));
        update().downloadAndInstall();
        QVERIFY(waitForStatus(update(), UpdateStatus::Downloaded));
        qputenv("TMPDIR", previous);
        const QString live = QFileInfo(m_rig->downloads->folder()).fileName();

        removeAbandonedUpdateFolders(temporary.path());
        // Hidden and System widen the listing to dot files and broken links, so no leftover goes
        // unnoticed.
        QStringList left = tmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // Fails if the live folder was cleared; taking it out leaves a list with fixed names,
        // which entryList() returns sorted.
        QVERIFY(left.removeOne(live));
        QCOMPARE(left, (QStringList{QStringLiteral("ostrel-update-Li9kNk"), QStringLiteral("ostrel-update-long-name"),
                                    QStringLiteral("ostrel-update-shared")}));
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("kept"))));
        QVERIFY(QFileInfo::exists(update().downloadedFilePath()));

        // A weak pointer, so that watching the service does not keep it alive and its folder held.
        const std::weak_ptr<UpdateDownloadService> service = m_rig->downloads;
        m_rig.reset();
        // Retried through the event loop, because other holders may let go of the service a little
        // after the rig is gone.
        QTRY_VERIFY(service.expired());
        // The same call that spared this folder above now has to remove it, which shows that being
        // held by a live service was what protected it.
        removeAbandonedUpdateFolders(temporary.path());
        QVERIFY(!tmp.exists(live));
    }
};

// Gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(UpdateDownloadTest)
#include "tst_update_download.moc"
