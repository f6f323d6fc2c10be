// AccountRepositoryImpl over a real database file and the session's secret
// store (run under scripts/headless).

#include "core/utils/logger.h"
#include "core/utils/owned_paths.h"
#include "database/database_test_support.h"
#include "features/accounts/data/account_repository_impl.h"
#include "features/telegram/presentation/providers/telegram_account_protocol.h"
#include "features/emoji/data/emoji_files.h"
#include "matrix/secure_token_store.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using matrix::SecureTokenStore;

namespace {

// Checks how accounts, their credentials and their cached data are saved, read back and purged.
// init() builds a repository over a new database file; a test acts through it and then often looks
// past it, with plain SQL on the same file or straight into SecureTokenStore. Rows put in by hand
// need the tables to exist, so some repository call has to come before runSql(). Every account
// made by matrixAccount() is marked active, so after saving two of them setActiveAccount() must
// run before the active one is asked for.
AccountModel matrixAccount(const QString &userId, const QString &token = QStringLiteral("syt_secret"))
{
    AccountModel account;
    account.userId = userId;
    account.homeserverUrl = QStringLiteral("https://example.org");
    account.accessToken = token;
    account.deviceId = QStringLiteral("DEVICE");
    account.displayName = QStringLiteral("Name of ") + userId;
    account.protocol = QStringLiteral("matrix");
    account.isActive = true;
    return account;
}

// Keeps the order of the list, since one test checks where a replaced row ends up.
QStringList userIds(const std::vector<AccountModel> &accounts)
{
    QStringList ids;
    for (const auto &account : accounts)
        ids.append(account.userId);
    return ids;
}

} // namespace

class TestAccountRepository : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept besides m_database so that helpers can reach the file without going through the
    // repository.
    QString m_path;
    std::shared_ptr<OstrelDatabase> m_database;
    std::unique_ptr<AccountRepositoryImpl> m_repository;
    // Filled by the log callback. Purges report files they cannot delete here instead of failing,
    // so the purge tests count these entries.
    QStringList m_warnings;

    // Shows the raw column as it stands in the file, for example the marker _secure_ where the
    // repository's models carry the real token.
    QStringList column(const QString &sql) const { return queryColumn(m_path, sql); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before any path is used: init() deletes the whole support directory, so the
        // standard paths must first lead away from the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        setupLogging([this](const QString &text) {
            // The callback receives each log text; only warnings are kept, so other messages do
            // not disturb the counts.
            if (text.startsWith(QLatin1String("WARNING")))
                m_warnings.append(text);
        });
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("ostrel_app.sqlite"));
        m_database = std::make_shared<OstrelDatabase>(m_path);
        auto protocols = std::make_shared<AccountProtocols>();
        // Purging an account with a Telegram id removes its TDLib folder, which is why the
        // repository is given this protocol.
        protocols->add(std::make_shared<TelegramAccountProtocol>());
        m_repository = std::make_unique<AccountRepositoryImpl>(m_database, protocols);
        m_warnings.clear();
        QDir(appSupportDirectory()).removeRecursively();
        // The tests create files and links directly in the emoji folder, so it must exist after
        // the support directory has been wiped.
        QVERIFY(QDir().mkpath(emojiDirectory()));
    }

    // Runs after each test, also after a failed one. The repository goes before the database it
    // works on, and the file is closed before the next init() deletes its folder.
    void cleanup()
    {
        m_repository.reset();
        m_database->close();
        m_database.reset();
    }

    void savedAccountKeepsItsTokenInTheSecretStore()
    {
        const AccountModel account = matrixAccount(QStringLiteral("@saved:example.org"));
        // Cut to whole seconds because the row's time is: a row saved at 12:00:05.7 reads
        // 12:00:05, which would lie before an uncut start time of 12:00:05.6.
        const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        await(m_repository->saveAccount(account));
        const QDateTime after = QDateTime::currentDateTime();

        // The row holds just the marker; the token itself is found only in the secret store, as
        // the next check shows.
        QCOMPARE(column(QStringLiteral("SELECT access_token FROM accounts")), QStringList{"_secure_"});
        QCOMPARE(await(SecureTokenStore::getToken(account.userId)), std::optional<QString>(QStringLiteral("syt_secret")));
        const auto stored = await(m_repository->getAllAccounts());
        QCOMPARE(stored.size(), size_t(1));
        // The row's own creation time, in whole seconds.
        QVERIFY2(stored.front().createdAt >= before && stored.front().createdAt <= after,
                 qPrintable(stored.front().createdAt.toString(Qt::ISODate)));
        // Taking over the creation time lets one comparison cover all the other fields of the
        // model.
        AccountModel expected = account;
        expected.createdAt = stored.front().createdAt; // checked above
        QCOMPARE(stored.front(), expected);
    }

    void credentialOfARow_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        // The marker alone must never be handed out as a token: with no entry behind it, the
        // credential reads as empty.
        QTest::newRow("marker without a secret-store entry") << "_secure_" << "";
        QTest::newRow("credential left in the row") << "syt_plain" << "syt_plain";
    }

    // A credential found in the row is read and moved to the secret store,
    // leaving the marker in the row.
    void credentialOfARow()
    {
        QFETCH(QString, column);
        QFETCH(QString, expected);
        // The data row's name becomes part of the id, without its spaces. The secret store is not
        // emptied by init(), so each row needs an id of its own to avoid finding the other's
        // entry.
        const QString userId = QStringLiteral("@row%1:example.org").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
        await(m_repository->getAccountCount()); // creates the file
        runSql(m_path, QStringLiteral("INSERT INTO accounts (user_id, homeserver_url, access_token, is_active) VALUES ('%1', 'https://x', '%2', 1)")
                           .arg(userId, column));

        const auto active = await(m_repository->getActiveAccount());
        QVERIFY(active);
        QCOMPARE(active->accessToken, expected);
        // The fetched value named column hides the member function, hence this->.
        QCOMPARE(this->column(QStringLiteral("SELECT access_token FROM accounts")), QStringList{"_secure_"});
        // A missing entry counts as empty, so the marker row passes without a credential having
        // been stored for it.
        QCOMPARE(await(SecureTokenStore::getToken(userId)).value_or(QString()), expected);
    }

    // Saving @a again does not update its row in place: the order @a, @b becomes @b, @a. This
    // matters because accounts are restored and listed in table order.
    void savingAnExistingUserIdReplacesItsRowAtTheEnd()
    {
        await(m_repository->saveAccount(matrixAccount(QStringLiteral("@a:x"))));
        await(m_repository->saveAccount(matrixAccount(QStringLiteral("@b:x"))));
        AccountModel again = matrixAccount(QStringLiteral("@a:x"));
        again.displayName = QStringLiteral("Renamed");
        again.avatarUrl = QStringLiteral("https://x/avatar");
        await(m_repository->saveAccount(again));

        const auto all = await(m_repository->getAllAccounts());
        QCOMPARE(userIds(all), (QStringList{"@b:x", "@a:x"}));
        QCOMPARE(all.back().displayName, again.displayName);
        QCOMPARE(all.back().avatarUrl, again.avatarUrl);
    }

    // An absent value clears its column and does not mean "leave unchanged": the old avatar is
    // gone after an update that passes none. The token is untouched, and updating an unknown id
    // adds no row.
    void profileUpdateWritesBothColumns()
    {
        AccountModel account = matrixAccount(QStringLiteral("@p:x"));
        account.avatarUrl = QStringLiteral("https://x/old");
        await(m_repository->saveAccount(account));

        await(m_repository->updateAccountProfile(account.userId, QStringLiteral("New"), std::nullopt));
        await(m_repository->updateAccountProfile(QStringLiteral("@nobody:x"), QStringLiteral("Ghost"), std::nullopt));

        const auto all = await(m_repository->getAllAccounts());
        QCOMPARE(all.size(), size_t(1));
        QCOMPARE(all.front().displayName, std::optional<QString>(QStringLiteral("New")));
        QCOMPARE(all.front().avatarUrl, std::optional<QString>());
        QCOMPARE(all.front().accessToken, account.accessToken);
    }

    void activeAccountFollowsSetActiveAccount()
    {
        await(m_repository->saveAccount(matrixAccount(QStringLiteral("@one:x"))));
        await(m_repository->setActiveAccount(QStringLiteral("@one:x")));
        await(m_repository->saveAccount(matrixAccount(QStringLiteral("@two:x"))));
        // Saving does not clear the flag on other rows, so @one and @two are both active here, and
        // asking for the single active account fails instead of picking one.
        QVERIFY(!failureOf(m_repository->getActiveAccount()).isEmpty()); // two marked active until the switch
        await(m_repository->setActiveAccount(QStringLiteral("@two:x")));
        QCOMPARE(await(m_repository->getActiveAccount())->userId, QStringLiteral("@two:x"));

        // An id without a row still clears the flag everywhere, which leaves no active account
        // while both rows stay.
        await(m_repository->setActiveAccount(QStringLiteral("@unknown:x")));
        QVERIFY(!await(m_repository->getActiveAccount()));
        QCOMPARE(await(m_repository->getAccountCount()), qint64(2));
    }

    void watchesEmitModelsWithCredentials()
    {
        auto all = m_repository->watchAllAccounts();
        auto active = m_repository->watchActiveAccount();
        // A watch has no value until its first query has run. Waiting for both first makes sure
        // that the later values come from the changes below and not from a late first read.
        QVERIFY(QTest::qWaitFor([&] { return all->value() && active->value(); }));
        QVERIFY(all->value()->empty());

        await(m_repository->saveAccount(matrixAccount(QStringLiteral("@w:x"), QStringLiteral("syt_watched"))));
        await(m_repository->setActiveAccount(QStringLiteral("@w:x")));
        // The active watch also yields a list, with one entry once an account is active; the two
        // watches may catch up at different moments, so both are awaited together.
        QVERIFY(QTest::qWaitFor([&] { return all->value()->size() == 1 && active->value()->size() == 1; }));
        QCOMPARE(all->value()->front().accessToken, QStringLiteral("syt_watched"));
        QCOMPARE(active->value()->front().userId, QStringLiteral("@w:x"));
    }

    // Row and credential are stored in different places, so each is checked separately; a
    // forgotten credential would outlive the account.
    void removeAccountForgetsRowAndCredential()
    {
        await(m_repository->saveAccount(matrixAccount(QStringLiteral("@gone:x"))));
        await(m_repository->removeAccount(QStringLiteral("@gone:x")));
        QCOMPARE(await(m_repository->getAccountCount()), qint64(0));
        QVERIFY(!await(SecureTokenStore::getToken(QStringLiteral("@gone:x"))));
    }

    // The first pack's file cannot be deleted (it is a directory with
    // content): the warning names that pack, both packs still go, and so does
    // everything else of the account, while its saved messages and other
    // accounts' rows stay.
    void purgeRemovesEverythingStoredForTheAccount()
    {
        const QString me = QStringLiteral("@me:x");
        await(m_repository->saveAccount(matrixAccount(me)));
        await(m_repository->saveAccount(matrixAccount(QStringLiteral("@other:x"))));
        // A folder given as a pack's local_path: deleting it as a file fails because it is not
        // empty.
        const QString stuck = emojiDirectory() + QStringLiteral("/1/stuck");
        QVERIFY(QDir().mkpath(stuck + QStringLiteral("/inside")));
        const QString file = emojiDirectory() + QStringLiteral("/e2.png");
        QFile(file).open(QIODevice::WriteOnly);
        // Nearly every table gets a row of @me:x beside one that has to survive, owned by @other:x
        // or by nobody (NULL). The row ids are copied from the search index, so that statement
        // must follow the index's own insert. %1 and %2 take the two file paths, while $1 and $2
        // are plain event ids that arg() leaves alone.
        runSql(m_path, QStringLiteral(
            "INSERT INTO emoji_packs (id, name, account_id) VALUES (1, 'one', '@me:x'), (2, 'two', '@me:x'), (3, 'shared', NULL);"
            "INSERT INTO custom_emojis (pack_id, shortcode, local_path) VALUES (1, 'a', '%1'), (2, 'b', '%2'), (3, 'c', 'x');"
            "INSERT INTO message_search_index (event_id, room_id, account_user_id, sender_display_name, body) VALUES "
            "  ('$1', '!r', '@me:x', 'A', 'hi'), ('$2', '!r', '@other:x', 'A', 'hi');"
            "INSERT INTO message_search_rowids SELECT event_id, rowid FROM message_search_index;"
            "INSERT INTO app_settings (key, value) VALUES ('search_backfill_v2_@me:x', 'true'), ('search_backfill_v2_@other:x', 'true');"
            "INSERT INTO cached_messages (event_id, room_id, account_user_id, sender_user_id, type, origin_server_ts) VALUES "
            "  ('$1', '!r', '@me:x', '@a:x', 'm.room.message', 1), ('$2', '!r', '@other:x', '@a:x', 'm.room.message', 1);"
            "INSERT INTO cached_room_meta (account_user_id, room_id) VALUES ('@me:x', '!r'), ('@other:x', '!r');"
            "INSERT INTO spaces (name, filter_type, account_id) VALUES ('mine', 'all', '@me:x'), ('global', 'all', NULL);"
            "INSERT INTO saved_messages (event_id, room_id, account_user_id, sender_user_id, origin_server_ts) VALUES ('$1', '!r', '@me:x', '@a:x', 1);")
                           .arg(stuck, file));

        await(m_repository->purgeAccountData(me));

        QCOMPARE(m_warnings.size(), 1);
        QVERIFY2(m_warnings.front().contains(QLatin1String("Failed to delete emoji files for pack 1: ")), qPrintable(m_warnings.front()));
        // The second pack's file is gone although the first pack's could not be deleted, so one
        // failure does not stop the rest.
        QVERIFY(!QFile::exists(file));
        QCOMPARE(column(QStringLiteral("SELECT name FROM emoji_packs")), QStringList{"shared"});
        QCOMPARE(column(QStringLiteral("SELECT shortcode FROM custom_emojis")), QStringList{"c"});
        QCOMPARE(column(QStringLiteral("SELECT account_user_id FROM message_search_index")), QStringList{"@other:x"});
        // The row id table has to shrink together with the index; an entry left for $1 would point
        // at a row that no longer exists.
        QCOMPARE(column(QStringLiteral("SELECT event_id FROM message_search_rowids")), QStringList{"$2"});
        // Signed in again, the account's history is indexed anew.
        QCOMPARE(column(QStringLiteral("SELECT key FROM app_settings")), QStringList{"search_backfill_v2_@other:x"});
        QCOMPARE(column(QStringLiteral("SELECT account_user_id FROM cached_messages")), QStringList{"@other:x"});
        QCOMPARE(column(QStringLiteral("SELECT account_user_id FROM cached_room_meta")), QStringList{"@other:x"});
        QCOMPARE(column(QStringLiteral("SELECT name FROM spaces")), QStringList{"global"});
        QCOMPARE(column(QStringLiteral("SELECT account_user_id FROM saved_messages")), QStringList{"@me:x"});
        QCOMPARE(column(QStringLiteral("SELECT user_id FROM accounts")), QStringList{"@other:x"});
        QVERIFY(!await(SecureTokenStore::getToken(me)));
        // The secret store is shared by all accounts, so the purge may take only the one entry.
        QVERIFY(await(SecureTokenStore::getToken(QStringLiteral("@other:x"))));
    }

    // Stored paths are resolved first: a file outside the emoji folder stays,
    // and a link inside it goes without what it points to.
    void emojiFilesOutsideTheEmojiFolderStay()
    {
        // Lies beside the support directory, one level above what init() wipes, so the test has to
        // remove it itself at the end.
        const QString outside = appSupportDirectory() + QStringLiteral("/../outside.png");
        QVERIFY(QFile(outside).open(QIODevice::WriteOnly));
        const QString link = emojiDirectory() + QStringLiteral("/link.png");
        QVERIFY(QFile::link(QFileInfo(outside).absoluteFilePath(), link));
        // As text this path begins with the emoji folder and only the two ".." steps lead out of
        // it, so comparing the beginning of the unresolved path would let it through.
        const QString climbing = emojiDirectory() + QStringLiteral("/../../outside.png");
        await(m_repository->getAccountCount()); // creates the file
        runSql(m_path, QStringLiteral("INSERT INTO emoji_packs (id, name, account_id) VALUES (1, 'one', '@me:x');"
                                      "INSERT INTO custom_emojis (pack_id, shortcode, local_path) VALUES (1, 'a', '%1'), (1, 'b', '%2');")
                           .arg(link, climbing));

        await(m_repository->purgeAccountData(QStringLiteral("@me:x")));

        // Asks about the link itself; its target must still be there, as the next check shows.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists(outside));
        // The link is deleted without a warning, so the single one comes from the climbing path,
        // which is refused.
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY2(m_warnings.front().contains(QLatin1String("Failed to delete emoji files for pack 1: ")), qPrintable(m_warnings.front()));
        QFile::remove(outside);
    }

    // The TDLib folder's name is made from the user id: an id cannot make
    // the purge reach a folder outside the support directory.
    void telegramFolderOfTheAccountOnly_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("ownFolderRemoved");
        QTest::newRow("Telegram id") << "tg_42" << true;
        // With the prefix the folder would be tdlib_tg_/../../victim: the first ".." leads back to
        // the support directory, the second to its parent, and so exactly to the victim folder
        // made by the test.
        QTest::newRow("id climbing out") << "tg_/../../victim" << false;
    }

    void telegramFolderOfTheAccountOnly()
    {
        QFETCH(QString, userId);
        QFETCH(bool, ownFolderRemoved);
        const QString victim = appSupportDirectory() + QStringLiteral("/../victim");
        QVERIFY(QDir().mkpath(victim));
        // Exists so that the climbing path can be resolved through it; without this folder the
        // path would lead nowhere and the test would pass for the wrong reason.
        QVERIFY(QDir().mkpath(appSupportDirectory() + QStringLiteral("/tdlib_tg_")));
        QVERIFY(QDir().mkpath(appSupportDirectory() + QStringLiteral("/tdlib_tg_42/db")));

        await(m_repository->purgeAccountData(userId));

        QVERIFY(QDir(victim).exists());
        // For tg_42 the folder must be gone, for the climbing id it must remain, since it belongs
        // to a different account.
        QCOMPARE(!QDir(appSupportDirectory() + QStringLiteral("/tdlib_tg_42")).exists(), ownFolderRemoved);
        // Neither case logs anything: an id that leads outside is passed over without a warning.
        QVERIFY(m_warnings.isEmpty());
        QDir(victim).removeRecursively();
    }

    void purgeOfAnAccountWithNothingStoredWarnsOfNothing()
    {
        // The first call on this database, so the purge also has to manage before anything else
        // has created the file. Missing rows, files and credentials count as already removed.
        await(m_repository->purgeAccountData(QStringLiteral("@empty:x")));
        QVERIFY(m_warnings.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAccountRepository)
#include "tst_account_repository.moc"
