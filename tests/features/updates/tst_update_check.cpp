// The update check against the loopback update server: what a newer, an
// equal or an older build shows, every broken or hostile manifest failing the
// check with its reason, and the launch check honouring the stored setting.

#include "../accounts/account_test_support.h"
#include "database/database_test_support.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "update_server.h"
#include "update_test_support.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Checks what an update check makes of the server's answer, without any window. Each case serves a
// manifest or another answer, builds a notifier with updateRigOver() and forces a check, then
// compares status, outcome, error text and log. The data functions hold the cases, and
// expectFailedCheck() states what all failures have in common. Server and log collector are shared
// by the tests; the log is emptied before each case, while the server's hit counts run on, so they
// are compared as differences.
const QString manifestPath = QStringLiteral("/ostrel/manifest.json");
// A newer manifest, where only a redirect off the server leads.
const QString movedManifestPath = QStringLiteral("/moved/manifest.json");

// Just the build number varies, since it alone decides whether an update is announced. The address
// is in the reserved .invalid domain, which does not resolve.
QJsonObject manifest(qint64 build)
{
    return {{QStringLiteral("version"), QStringLiteral("2.0.0")},
            {QStringLiteral("build_number"), build},
            {QStringLiteral("changelog"), QStringLiteral("Faster sync\nFewer crashes")},
            {QStringLiteral("linux_url"), QStringLiteral("https://example.invalid/ostrel.AppImage")}};
}

} // namespace

class UpdateCheckTest : public QObject
{
    Q_OBJECT

    UpdateServer m_server;
    // The lines logged during the current case. Emptied by init(), which Qt Test also runs before
    // each data row, so counting lines in it is exact.
    QStringList m_log;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // A complete, newer manifest waits at the other path, so a redirect that was followed
        // there would end in an announced update and not in some other failure that looks like the
        // expected one.
        QVERIFY(m_server.serveText(movedManifestPath, QString::fromUtf8(QJsonDocument(manifest(6)).toJson())));
    }

    void init()
    {
        m_log.clear();
        setupLogging([this](const QString &line) { m_log << line; });
    }

    // Only a build number above the installed one is announced; the banner
    // then has the manifest's version and changelog.
    void onlyANewerBuildIsAnnounced_data()
    {
        // "logged" needs to be just a part of a log line; the other columns are compared whole.
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QJsonObject>("announced");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("changelog");
        QTest::addColumn<QString>("logged");

        // The installed build is 5 in the first rows, so 6 is announced while 5 and 4 are not: an
        // equal build does not count as newer.
        QTest::newRow("newer") << "5" << manifest(6) << true << "2.0.0" << "Faster sync\nFewer crashes"
                               << "UpdateProvider: Update available: v2.0.0 (build 6)";
        QTest::newRow("equal") << "5" << manifest(5) << false << "" << ""
                               << "UpdateRepository: App is up to date (local=5, remote=5)";
        QTest::newRow("older") << "5" << manifest(4) << false << "" << ""
                               << "UpdateRepository: App is up to date (local=5, remote=4)";
        // The build number is enough for an announcement. A missing version is shown as 0.0.0 and
        // a missing changelog as empty text.
        QTest::newRow("no version, no changelog") << "5" << QJsonObject{{QStringLiteral("build_number"), 6}} << true
                                                  << "0.0.0" << "" << "Update available: v0.0.0 (build 6)";
        // The largest signed 64-bit number must come through digit for digit. Read as a double it
        // would be rounded to 2^63, which ends in 808 and not 807.
        QTest::newRow("largest build number") << "5" << manifest(std::numeric_limits<qint64>::max()) << true << "2.0.0"
                                              << "Faster sync\nFewer crashes" << "(build 9223372036854775807)";
        // An installed build that is not a number counts as 0, so even build 1 is newer.
        QTest::newRow("installed build unreadable: 0") << "nightly" << QJsonObject{{QStringLiteral("build_number"), 1}}
                                                       << true << "0.0.0" << "" << "(build 1)";
    }

    void onlyANewerBuildIsAnnounced()
    {
        QFETCH(QString, installed);
        QFETCH(QJsonObject, announced);
        QFETCH(bool, available);
        QVERIFY(m_server.serveManifest(announced));
        const auto rig = updateRigOver(m_server.config(), installed);
        UpdateNotifier &update = *rig->notifier;

        // True here means that the check ran to its end, not that it found an update; the outcome
        // is read separately below.
        QVERIFY(forceCheck(update));
        QCOMPARE(update.status(), available ? UpdateStatus::Available : UpdateStatus::Idle);
        // The status is Idle both after a failed check and when nothing is newer, so the last
        // outcome is what tells the two apart.
        QCOMPARE(update.lastCheck(), available ? UpdateCheckOutcome::Available : UpdateCheckOutcome::UpToDate);
        QFETCH(QString, version);
        QFETCH(QString, changelog);
        QFETCH(QString, logged);
        QCOMPARE(update.version(), version);
        QCOMPARE(update.changelog(), changelog);
        QCOMPARE(update.lastCheckError(), QString());
        // Prints the whole log on failure, as the missing line alone would not show what was
        // logged instead.
        QVERIFY2(!m_log.filter(logged).isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
    }

    // A broken or hostile manifest, or a server that cannot be trusted,
    // fails the check: no banner, and the check says why instead of passing
    // for "up to date".
    void brokenManifestsFailTheCheck_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("reason");

        // The helpers build the server's instructions for an answer: one a plain body, the other a
        // 302 with a Location header.
        const auto text = [](const QByteArray &body) { return QJsonObject{{QStringLiteral("text"), QString::fromUtf8(body)}}; };
        const auto redirect = [](const QString &to) {
            return QJsonObject{{QStringLiteral("status"), 302},
                               {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Location"), to}}}};
        };
        // The reasons are parts of the error text, so a row can leave out the words around them.
        QTest::newRow("not JSON") << text("<html>maintenance</html>") << "the manifest is not valid JSON";
        QTest::newRow("not an object") << text("[6]") << "the manifest is not a JSON object";
        QTest::newRow("build number as text") << text(R"({"build_number": "6"})")
                                              << "the manifest's \"build_number\" is not a 64-bit integer";
        QTest::newRow("build number with a fraction") << text(R"({"build_number": 6.5})") << "\"build_number\" is not a 64-bit integer";
        // 2^63 is one more than the largest build number accepted above, so the two rows pin the
        // limit from both sides.
        QTest::newRow("build number 2^63") << text(R"({"build_number": 9223372036854775808})")
                                           << "\"build_number\" is not a 64-bit integer";
        // These rows carry build number 6, which alone would be announced, so it is the one member
        // of the wrong type that fails the check. Fields the check could do without are held to
        // their type as well.
        QTest::newRow("version as a number") << text(R"({"build_number": 6, "version": 2})") << "\"version\" is not a string";
        QTest::newRow("linux address as an object") << text(R"({"build_number": 6, "linux_url": {}})") << "\"linux_url\" is not a string";
        QTest::newRow("windows address as a number") << text(R"({"build_number": 6, "windows_url": 1})") << "\"windows_url\" is not a string";
        QTest::newRow("required as text") << text(R"({"build_number": 6, "required": "yes"})") << "\"required\" is not true or false";
        // The pieces join into one valid JSON object whose changelog has 10 × 1024 × 1024 letters.
        // It is refused for its size, and the length the server announces is enough for that.
        QJsonObject huge = text(R"({"build_number": 6, "changelog": ")" + QByteArray(10 * 1024 * 1024, 'a') + R"("})");
        QTest::newRow("changelog of 10 MB") << huge << "the server announced 10.0 MB, more than the 256.0 kB allowed";
        // The same body without an announced length, so the limit has to take effect while the
        // answer is being read. The row above holds its own copy and does not change with this.
        huge.insert(QStringLiteral("chunked"), true);
        QTest::newRow("changelog of 10 MB, unannounced") << huge << "the answer is larger than 256.0 kB";
        // The status alone fails the check, before the body's missing build number could matter.
        QTest::newRow("HTTP 500") << QJsonObject{{QStringLiteral("status"), 500}, {QStringLiteral("text"), QStringLiteral("{}")}} << "HTTP 500";
        // The same address with just the scheme changed: leaving https is refused even when host
        // and port stay the same.
        QTest::newRow("redirect to http") << redirect(m_server.url(manifestPath).replace(QLatin1String("https:"), QLatin1String("http:")))
                                          << "is not an https address on the update server";
        // The path and port are the server's own, so the host name is what makes this redirect
        // unacceptable, even though localhost leads to the same machine.
        QTest::newRow("redirect to another host")
            << redirect(QStringLiteral("https://localhost:%1/ostrel/manifest.json").arg(m_server.port()))
            << "is not an https address on the update server";
        // Another port of the host is another service, not the update server.
        QTest::newRow("redirect to another port") << redirect(m_server.otherPortUrl(movedManifestPath))
                                                  << "is not an https address on the update server";
        // The manifest's path redirects to itself, so each step is allowed and the check ends at
        // its limit on redirects.
        QTest::newRow("redirect chain") << redirect(manifestPath) << "too many redirects";
    }

    void brokenManifestsFailTheCheck()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, reason);
        // Replaces the answer of the row before, and the notifier below is new as well, so no
        // state is carried from one row to the next.
        QVERIFY(m_server.serve(manifestPath, answer));
        const auto rig = updateRigOver(m_server.config());
        expectFailedCheck(*rig->notifier, reason);
    }

    void malformedUtf8FailsTheCheck()
    {
        // The bytes FF and FE cannot occur in UTF-8. They are served from a file because a body
        // given as text passes through a QString, which would have replaced them with valid
        // characters.
        QVERIFY(m_server.serve(manifestPath, {{QStringLiteral("file"), m_server.writeFile("{\"build_number\": 6, \"version\": \"\xff\xfe\"}")}}));
        const auto rig = updateRigOver(m_server.config());
        expectFailedCheck(*rig->notifier, QStringLiteral("the manifest is not valid JSON"));
    }

    void unreachableOrUntrustedServersFailTheCheck_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("otherAuthority");
        QTest::addColumn<QString>("reason");

        QTest::newRow("no server in this build") << "" << false << "no update server is set in this build";
        // The server is up and has a good manifest; what differs is that the client accepts
        // certificates of another authority than the one behind the server's.
        QTest::newRow("certificate of another CA") << m_server.server() << true << "";
        // Port 1 on the loopback address has no server behind it, so the connection itself fails.
        QTest::newRow("nothing listening") << "127.0.0.1:1" << false << "";
    }

    void unreachableOrUntrustedServersFailTheCheck()
    {
        QFETCH(QString, server);
        QFETCH(bool, otherAuthority);
        QFETCH(QString, reason);
        // A newer manifest is on offer in every row, so a connection that went through after all
        // would announce it and fail the test.
        QVERIFY(m_server.serveManifest(manifest(6)));
        UpdateConfig config = m_server.config();
        config.server = server;
        if (otherAuthority)
            config.trustedAuthorities = m_server.otherAuthorities();
        const auto rig = updateRigOver(config);
        expectFailedCheck(*rig->notifier, reason);
    }

    // With update checks switched off in the stored settings, the launch
    // check waits for them, fetches nothing and only says so; "Check now"
    // still checks.
    void theLaunchCheckHonoursTheStoredSetting()
    {
        QTemporaryDir directory;
        const QString database = directory.filePath(QStringLiteral("ostrel_app.sqlite"));
        {
            // The first container writes the setting to the database and is gone at the end of the
            // block. The second one must therefore read it from disk and cannot find it in memory.
            auto container = containerOver(database);
            auto settings = container->read(settingsProvider);
            await(settings->whenLoaded());
            await(settings->setCheckForUpdates(false));
        }
        QVERIFY(m_server.serveManifest(manifest(6)));
        // The server has counted the fetches of earlier tests too, so the number before the check
        // is the base for both comparisons below.
        const int fetchedBefore = m_server.hits(manifestPath);
        auto container = containerOver(database);
        // The rig's callback keeps this plain pointer. The container is declared before the rig
        // and so is destroyed after it, which keeps the pointer valid for as long as the callback
        // can run.
        ProviderContainer *settingsOwner = container.get();
        const auto rig = updateRigOver(m_server.config(), QStringLiteral("5"),
                                       [settingsOwner] { return updateChecksEnabled(*settingsOwner); });
        // Makes sure the settings are still unread when the check starts; otherwise the test would
        // not show that the check waits for them.
        QVERIFY(!container->read(settingsProvider)->isLoaded());

        await(rig->notifier->checkForUpdate());
        QCOMPARE(m_log.filter(QStringLiteral("UpdateProvider: Update check disabled in settings")).size(), 1);
        // No fetch was made, and the state still equals a fresh one: a check that is switched off
        // leaves neither a result nor an error.
        QCOMPARE(m_server.hits(manifestPath), fetchedBefore);
        QCOMPARE(rig->notifier->state(), UpdateState());

        // The forced check goes ahead although the setting is still off, and costs exactly one
        // more fetch.
        QVERIFY(forceCheck(*rig->notifier));
        QCOMPARE(rig->notifier->status(), UpdateStatus::Available);
        QCOMPARE(m_server.hits(manifestPath), fetchedBefore + 1);
    }

    // A forced check shows a dismissed banner again.
    void aForcedCheckUndoesDismiss()
    {
        QVERIFY(m_server.serveManifest(manifest(6)));
        const auto rig = updateRigOver(m_server.config());
        QVERIFY(forceCheck(*rig->notifier));
        // Dismissing sets a flag beside the status, so both are looked at after the second check:
        // the flag is cleared and the update is still available.
        rig->notifier->dismiss();
        QVERIFY(rig->notifier->dismissed());
        QVERIFY(forceCheck(*rig->notifier));
        QVERIFY(!rig->notifier->dismissed());
        QCOMPARE(rig->notifier->status(), UpdateStatus::Available);
    }

private:
    // States what every failed check must look like. A failing QVERIFY leaves just this function
    // and not the test that called it, so the tests call it as their last step.
    void expectFailedCheck(UpdateNotifier &update, const QString &reason)
    {
        QVERIFY(forceCheck(update));
        QCOMPARE(update.status(), UpdateStatus::Idle);
        QCOMPARE(update.lastCheck(), UpdateCheckOutcome::Failed);
        // There must be an error text at all, and it must contain the expected reason; the second
        // half alone would say little for a row that names no reason.
        QVERIFY2(!update.lastCheckError().isEmpty() && update.lastCheckError().contains(reason), qPrintable(update.lastCheckError()));
        QVERIFY(!update.state().info);
        // The full error must stand in exactly one log line, so a failure is neither passed over
        // in silence nor reported twice.
        QCOMPARE(m_log.filter(QStringLiteral("UpdateRepository: Update check failed: ") + update.lastCheckError()).size(), 1);
    }
};

// Runs without a GUI application object, as the notifier is used here with no window.
QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
