// The Telegram client manager: restore on the account's own directory with
// its database key from the secret store, the 15-second wait, sign-out and
// the safe removal of directories. Telegram's side is the stand-in; one test
// runs the real TDLib offline.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/data/tdlib_parameters.h"
#include "features/telegram/data/telegram_client_manager.h"
#include "features/telegram/world/telegram_world.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// The model is filled by position, so a field added or moved in AccountModel must be matched here.
AccountModel telegramAccount(const QString &userId)
{
    return AccountModel{userId, QStringLiteral("https://telegram.org"), QStringLiteral("tdlib_session"), std::nullopt, std::nullopt,
                        std::nullopt, QStringLiteral("telegram"), true, QDateTime::currentDateTime()};
}

// Keeps the order of sending. Callers take value(0), the first match, which is an empty object
// when nothing was sent, so their comparisons fail instead of reading past the end.
QList<QJsonObject> sentOfType(const QString &type)
{
    QList<QJsonObject> found;
    for (const QJsonObject &sent : FakeTdJson::instance().sent()) {
        if (sent.value(QStringLiteral("@type")).toString() == type)
            found.append(sent);
    }
    return found;
}

// A directory that a past sign-in left signed in, with its key stored.
void signedInBefore(const QString &userId, const QByteArray &key)
{
    const QString directory = TdLibDirectories::account(userId);
    // A failed QVERIFY leaves only this helper; the calling test goes on.
    QVERIFY(QDir().mkpath(directory));
    // The marker holds the key in base64 and the same key goes to the secret store. Tests break
    // this pair on purpose, by removing the stored key or by saving another.
    QFile marker(TelegramWorld::marker(directory));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write(key.toBase64());
    await(TdLibDatabaseKey::save(userId, key));
}

} // namespace

class TelegramClientManagerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TelegramWorld> m_telegram;
    // Declared after the world, so it is destroyed before it.
    std::unique_ptr<TelegramClientManager> m_manager;

    // Removes directory and key together, since a database left without its key makes the next
    // restore fail. Some tests also call it first, because a failed check in an earlier run would
    // have skipped the call at the end.
    void forget(const QString &userId)
    {
        QDir(TdLibDirectories::account(userId)).removeRecursively();
        await(TdLibDatabaseKey::remove(userId));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the removal: an empty path makes QDir mean the current directory, which
        // would then be wiped.
        QVERIFY(!supportDirectory().isEmpty());
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(supportDirectory()));
    }

    void init()
    {
        // The assignment builds the new world before it destroys the last test's, and install()
        // follows once the old one is gone.
        m_telegram = std::make_unique<TelegramWorld>();
        m_telegram->install();
        m_manager = std::make_unique<TelegramClientManager>(FakeTdJson::instance().binding(), QStringLiteral("2.5.0"));
        // Half a second in place of the full wait, so that a test which runs into the time-out
        // stays short.
        m_manager->setRestoreWait(500ms);
    }

    void cleanup()
    {
        // The clients are closed while the world can still answer them. This also runs after a
        // failed test.
        await(m_manager->disposeAll());
        m_manager.reset();
    }

    // Directory and stored key belong together here, so the client becomes ready with no step left
    // to the user.
    void aStoredLoginIsReadyWithoutWaitingAndSendsItsParameters()
    {
        WarningLog warnings;
        const QString userId = QStringLiteral("tg_1001");
        const QByteArray key = TdLibDatabaseKey::generate();
        signedInBefore(userId, key);
        // Taken before the restore and checked after it: a list handed out earlier doesn't gain
        // the new client.
        const auto before = m_manager->clients();

        await(m_manager->restoreClient(telegramAccount(userId)));
        QVERIFY(m_manager->getClient(userId));
        QCOMPARE(m_manager->getClient(userId)->authState(), TdAuthState::ready);
        QVERIFY(m_manager->hasClients());
        QVERIFY(before.empty());
        // Without this the test would also pass if the restore had sat out its wait.
        QVERIFY(!warnings.contains(QStringLiteral("timed out")));

        const QJsonObject parameters = sentOfType(QStringLiteral("setTdlibParameters")).value(0);
        // The directory's name is "tdlib_" and the user id, so tg_1001 gives tdlib_tg_1001.
        QCOMPARE(parameters.value(QStringLiteral("database_directory")).toString(), supportDirectory() + QStringLiteral("/tdlib_tg_1001"));
        // JSON can't carry raw bytes, so the key travels as base64.
        QCOMPARE(parameters.value(QStringLiteral("database_encryption_key")).toString(), QString::fromLatin1(key.toBase64()));
        QCOMPARE(parameters.value(QStringLiteral("api_id")).toInt(), 40617359);
        QCOMPARE(parameters.value(QStringLiteral("api_hash")).toString(), QStringLiteral("5e1c3b9f20a4d8e6c7f1b3a5e9d2c4f0"));
        QCOMPARE(parameters.value(QStringLiteral("device_model")).toString(), QStringLiteral("Ostrel Desktop"));
        QCOMPARE(parameters.value(QStringLiteral("application_version")).toString(), QStringLiteral("2.5.0"));
        QCOMPARE(parameters.value(QStringLiteral("use_message_database")).toBool(), true);
        QCOMPARE(parameters.value(QStringLiteral("use_secret_chats")).toBool(), false);

        // A second restore of a registered account does nothing.
        warnings.clear();
        await(m_manager->restoreClient(telegramAccount(userId)));
        // Still one client created, though restoreClient() has now run twice.
        QCOMPARE(FakeTdJson::instance().created(), 1);
        forget(userId);
    }

    // A login TDLib no longer accepts waits for a phone number until the
    // wait ends; the client stays registered. A new directory gets a new
    // key, kept in the secret store.
    void aRestoreThatNeedsAPhoneNumberTimesOutAndStaysRegistered()
    {
        WarningLog warnings;
        const QString userId = QStringLiteral("tg_1002");
        // A directory left from an earlier run would be signed in or lack its key, and neither
        // would reach the phone-number step.
        forget(userId);
        // Running out of time is a warning, not a failure: the call returns normally after the 500
        // ms.
        await(m_manager->restoreClient(telegramAccount(userId)));
        QVERIFY(warnings.contains(QStringLiteral("TDLib restore timed out for tg_1002 (state: TdAuthState.waitPhoneNumber)")));
        QVERIFY(m_manager->getClient(userId));
        QVERIFY(QDir(TdLibDirectories::account(userId)).exists());
        const std::optional<QByteArray> stored = await(TdLibDatabaseKey::load(userId));
        QVERIFY(stored && stored->size() == 32);
        // The key sent must be the key stored, or the next start couldn't open the database made
        // now.
        QCOMPARE(sentOfType(QStringLiteral("setTdlibParameters")).value(0).value(QStringLiteral("database_encryption_key")).toString(),
                 QString::fromLatin1(stored->toBase64()));
        forget(userId);
    }

    // Never a new key over an existing database: the account must sign in
    // again, and nothing of its data changes.
    void aDatabaseWithoutItsKeyIsAnError()
    {
        const QString userId = QStringLiteral("tg_1003");
        signedInBefore(userId, TdLibDatabaseKey::generate());
        // Leaves the database in place with no key for it, as when the secret store has been
        // emptied.
        await(TdLibDatabaseKey::remove(userId));
        QVERIFY(failureOf(m_manager->restoreClient(telegramAccount(userId))).contains(QLatin1String("please sign in again")));
        // Unlike a restore that times out, this one registers no client.
        QVERIFY(!m_manager->getClient(userId));
        // No fresh key may have been stored, since it would hide that the right one is missing.
        QVERIFY(!await(TdLibDatabaseKey::load(userId)));
        QVERIFY(QFile::exists(TelegramWorld::marker(TdLibDirectories::account(userId))));
        forget(userId);
    }

    void refusedParametersAndAClosedSessionEndTheWaitAtOnce()
    {
        WarningLog warnings;
        const QString refused = QStringLiteral("tg_1004");
        signedInBefore(refused, TdLibDatabaseKey::generate());
        // The directory was made with the first key and the store now holds a second, so the
        // parameters are refused with error 401.
        await(TdLibDatabaseKey::save(refused, TdLibDatabaseKey::generate()));
        // Long enough that a restore which ignored the refusal would be noticed: it would take ten
        // seconds and log the time-out ruled out below.
        m_manager->setRestoreWait(10s);
        await(m_manager->restoreClient(telegramAccount(refused)));
        QVERIFY(warnings.contains(QStringLiteral("Failed to set TDLib params for tg_1004: TdLibError(401): Wrong database encryption key")));
        QVERIFY(m_manager->getClient(refused));
        QVERIFY(!warnings.contains(QStringLiteral("timed out")));
        forget(refused);
    }

    // Signing out has two parts, the logOut request and the end of the client itself, and each
    // must happen exactly once.
    void removeClientLogsOutAndDestroys()
    {
        const QString userId = QStringLiteral("tg_1005");
        signedInBefore(userId, TdLibDatabaseKey::generate());
        await(m_manager->restoreClient(telegramAccount(userId)));
        await(m_manager->removeClient(userId));
        QVERIFY(!m_manager->getClient(userId));
        QCOMPARE(sentOfType(QStringLiteral("logOut")).size(), 1);
        QCOMPARE(FakeTdJson::instance().destroyed(), 1);

        // Nothing to remove: nothing is sent.
        const auto sentBefore = FakeTdJson::instance().sent().size();
        // An id that was never restored must not fail and must not reach TDLib.
        await(m_manager->removeClient(QStringLiteral("tg_404")));
        QCOMPARE(FakeTdJson::instance().sent().size(), sentBefore);
        forget(userId);
    }

    void aFailedLogOutStillDestroysTheClient()
    {
        WarningLog warnings;
        // Replaces the world's answers with three rules. An empty request gets the state that
        // waits for parameters, logOut gets error 500, and anything else gets ok followed by the
        // ready state. The parameters therefore lead straight to ready, and only the sign-out
        // fails.
        FakeTdJson::instance().reset([](TdClientHandle, const QJsonObject &request) {
            if (request.isEmpty())
                return QList<QByteArray>{FakeTdJson::authState(QStringLiteral("authorizationStateWaitTdlibParameters"))};
            if (request.value(QStringLiteral("@type")).toString() == QLatin1String("logOut"))
                return QList<QByteArray>{FakeTdJson::error(request, 500, QStringLiteral("Request aborted"))};
            return QList<QByteArray>{FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateReady"))};
        });
        const QString userId = QStringLiteral("tg_1006");
        forget(userId);
        await(m_manager->restoreClient(telegramAccount(userId)));
        await(m_manager->removeClient(userId));
        // The error ends as a warning and doesn't leave removeClient(), so the client is destroyed
        // all the same.
        QVERIFY(warnings.contains(QStringLiteral("Error logging out Telegram tg_1006: TdLibError(500): Request aborted")));
        QCOMPARE(FakeTdJson::instance().destroyed(), 1);
        forget(userId);
    }

    void aRunningAccountsDirectoryIsNeverDeleted()
    {
        WarningLog log;
        const QString userId = QStringLiteral("tg_1007");
        signedInBefore(userId, TdLibDatabaseKey::generate());
        await(m_manager->restoreClient(telegramAccount(userId)));
        // The call is static and is given no manager, so the knowledge of which directories are in
        // use can't rest in m_manager alone.
        QVERIFY(failureOf(TelegramClientManager::deleteSessionDirectory(userId)).contains(QLatin1String("in use by a running Telegram client")));
        QVERIFY(QFile::exists(TelegramWorld::marker(TdLibDirectories::account(userId))));

        // Once the client is gone the same call succeeds, and it takes the stored key along with
        // the directory.
        await(m_manager->removeClient(userId));
        await(TelegramClientManager::deleteSessionDirectory(userId));
        QVERIFY(!QDir(TdLibDirectories::account(userId)).exists());
        QVERIFY(!await(TdLibDatabaseKey::load(userId)));
        // Deleting what is already gone is no failure, so a removal may be repeated.
        QCOMPARE(failureOf(TelegramClientManager::deleteSessionDirectory(userId)), QString());
    }

    void onlyTheProgramsOwnDirectoriesAreDeleted()
    {
        QTemporaryDir elsewhere;
        QFile precious(elsewhere.filePath(QStringLiteral("precious")));
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.close();
        const QString planted = TdLibDirectories::account(QStringLiteral("tg_1008"));
        // A link stands where the account's directory would be. Following it would delete the
        // contents of a folder that isn't the program's.
        QVERIFY(QFile::link(elsewhere.path(), planted));
        QVERIFY(!failureOf(TelegramClientManager::deleteSessionDirectory(QStringLiteral("tg_1008"))).isEmpty());
        QVERIFY(QFile::exists(precious.fileName()));
        // Removes the link itself, not the folder it points to.
        QFile::remove(planted);

        // An id that climbs out of the support directory, one of another network, and the prefix
        // with nothing after it. All three are refused for the id itself.
        for (const QString &userId : {QStringLiteral("tg_../../x"), QStringLiteral("@alice:example.org"), QStringLiteral("tg_")})
            QVERIFY(failureOf(TelegramClientManager::deleteSessionDirectory(userId)).contains(QLatin1String("is not a Telegram account")));
    }

    void withoutTdLibThereIsNoManager()
    {
        ProviderContainer container;
        // A null binding stands for a TDLib that couldn't be loaded; the manager's provider then
        // gives null instead of failing.
        container.overrideWith(tdLibFfiProvider, [](Ref &) { return std::shared_ptr<TdLibFfi>(); });
        QVERIFY(!container.read(telegramClientManagerProvider));
        // A container of its own, so nothing already read from the first one is used again.
        ProviderContainer withFake;
        withFake.overrideWith(tdLibFfiProvider, [](Ref &) { return FakeTdJson::instance().binding(); });
        QVERIFY(withFake.read(telegramClientManagerProvider));
    }

    // The real TDLib, offline: a fresh account reaches the phone-number step
    // on a database encrypted with its stored key, which no other key opens.
    void theRealLibraryEncryptsTheDatabaseWithTheStoredKey()
    {
#ifdef __SANITIZE_ADDRESS__
        // It must be opened with RTLD_DEEPBIND, which AddressSanitizer does
        // not allow: it is refused before anything of it runs, and said so.
        QVERIFY(!loadTdLibBinding(TdLibFfi::locate()));
        // A failed load gives a null binding, and the reason is read separately through
        // tdLibLoadError().
        QCOMPARE(tdLibLoadError().value_or(QString()), QStringLiteral("TDLib load failed: TDLib cannot be opened in a build with AddressSanitizer"));
        QSKIP("TDLib must be opened with RTLD_DEEPBIND, which AddressSanitizer does not allow");
#endif
        WarningLog warnings;
        const std::shared_ptr<TdLibFfi> real = loadTdLibBinding(TdLibFfi::locate());
        QVERIFY(real);
        const QString userId = QStringLiteral("tg_2001");
        forget(userId);
        // A manager of its own, since m_manager talks to the fake. cleanup() doesn't know this
        // one, so the test must dispose of it itself.
        TelegramClientManager manager(real, QStringLiteral("2.5.0"));
        manager.setRestoreWait(5s);
        await(manager.restoreClient(telegramAccount(userId)));
        // The state in the warning is the proof: TDLib asks for a phone number only after it has
        // accepted the parameters and opened the database.
        QVERIFY(warnings.contains(QStringLiteral("TDLib restore timed out for tg_2001 (state: TdAuthState.waitPhoneNumber)")));
        QVERIFY(await(TdLibDatabaseKey::load(userId)));
        // Closed without logging out, which would wipe the database.
        await(manager.disposeAll());

        // A bare client without a manager, aimed at the same directory with a new key. It starts
        // only after disposeAll(), so that two clients never share the database.
        TdLibClient intruder(real);
        intruder.create();
        // TDLib takes its parameters only in this state, which it reaches on its own time.
        QTRY_COMPARE_WITH_TIMEOUT(intruder.authState(), TdAuthState::waitTdlibParameters, 10000);
        const QJsonObject wrongKey = tdlibParametersRequest(TdLibDirectories::account(userId), TdLibDatabaseKey::generate(), QStringLiteral("1"));
        try {
            await(intruder.send(wrongKey));
            // QFAIL returns from the test and doesn't throw, so the catch below can't swallow it.
            QFAIL("TDLib opened the database with another key");
        } catch (const TdLibError &error) {
            QCOMPARE(error.code(), 401);
        }
        // The client is closed before its directory is removed.
        await(intruder.destroy());
        forget(userId);
    }
};

QTEST_GUILESS_MAIN(TelegramClientManagerTest)
#include "tst_telegram_client_manager.moc"
