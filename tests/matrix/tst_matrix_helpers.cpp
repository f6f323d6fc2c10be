/*
 * Tests the small services around the client: turning mxc addresses into http ones, naming and
 * opening the store file, and keeping access tokens. The address tests are pure string work. The
 * store tests create real files in the application data folder, which initTestCase() first
 * redirects to Qt's test location, and the token test talks to a real secret service. Calls that
 * finish later are wrapped in await(), so each step sees the result of the one before.
 */
#include "matrix/media/mxc.h"
#include "matrix/secure_token_store.h"
#include "matrix/store/matrix_database.h"

#include "matrix_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using namespace ostrel::matrix;
using ostrel::matrix::test::await;

using OptionalText = std::optional<QString>;
using OptionalUrl = std::optional<QUrl>;
// QTest stores table cells as QVariant, so the optional types have to be known as metatypes. The
// declarations stand outside any namespace, as the macro demands.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalUrl)

class MatrixHelpersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before the other slots. Without it the store tests would write into the
    // user's own application data folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A row gives both inputs and both expected addresses. The inputs are optional because either
    // may be missing, and then there is no address at all.
    void buildsMediaAddresses_data()
    {
        QTest::addColumn<OptionalText>("mxc");
        QTest::addColumn<OptionalUrl>("homeserver");
        QTest::addColumn<OptionalText>("download");
        QTest::addColumn<OptionalText>("thumbnail");

        const OptionalUrl hs = QUrl(QStringLiteral("https://matrix.example.org"));
        // Gives the download and thumbnail address for one homeserver base. The thumbnail query
        // also fixes the default size of 96 by 96, since the test passes no size.
        const auto both = [](const QString &base, const QString &serverAndId) {
            return std::pair{OptionalText(base + "/_matrix/client/v1/media/download/" + serverAndId),
                             OptionalText(base + "/_matrix/client/v1/media/thumbnail/" + serverAndId
                                          + "?width=96&height=96&method=scale")};
        };
        // The typed parameters convert strings and urls to the optional types, so that what is
        // streamed matches the column types exactly.
        const auto row = [](const char *name, OptionalText mxc, OptionalUrl homeserver,
                            std::pair<OptionalText, OptionalText> expected) {
            QTest::newRow(name) << mxc << homeserver << expected.first << expected.second;
        };
        const std::pair<OptionalText, OptionalText> nothing{std::nullopt, std::nullopt};

        row("plain", QStringLiteral("mxc://example.org/abc123"), hs,
            both("https://matrix.example.org", "example.org/abc123"));
        row("server name with port", QStringLiteral("mxc://example.org:8448/abc"), hs,
            both("https://matrix.example.org", "example.org:8448/abc"));
        row("homeserver path is replaced", QStringLiteral("mxc://example.org/abc"),
            QUrl(QStringLiteral("https://host.example/matrix/base/?q=1")), both("https://host.example", "example.org/abc"));
        row("homeserver port is kept", QStringLiteral("mxc://localhost/m"), QUrl(QStringLiteral("http://127.0.0.1:8008")),
            both("http://127.0.0.1:8008", "localhost/m"));
        row("only the first segment is the media id", QStringLiteral("mxc://example.org/abc/def/ghi"), hs,
            both("https://matrix.example.org", "example.org/abc"));
        // Unencoded, the ? would start a query and the # a fragment, cutting the media id short.
        // The percent sign is encoded as well, so "a?b#c%d" becomes "a%3Fb%23c%25d".
        row("media id is percent-encoded", QStringLiteral("mxc://example.org/a?b#c%d"), hs,
            both("https://matrix.example.org", "example.org/a%3Fb%23c%25d"));
        // From here on the input is refused and both results are empty. The scheme is matched by
        // case, and server name and media id must both be present.
        row("upper-case scheme", QStringLiteral("MXC://example.org/abc"), hs, nothing);
        row("other scheme", QStringLiteral("https://example.org/abc"), hs, nothing);
        row("no media id", QStringLiteral("mxc://example.org"), hs, nothing);
        row("no media id, trailing slash", QStringLiteral("mxc://example.org/"), hs, nothing);
        row("no server name", QStringLiteral("mxc:///abc"), hs, nothing);
        // A ".." segment could climb out of the media path once the address is normalized, so it
        // is not accepted as an id.
        row("dot-dot media id", QStringLiteral("mxc://example.org/.."), hs, nothing);
        row("missing homeserver", QStringLiteral("mxc://example.org/abc"), std::nullopt, nothing);
        row("missing content address", std::nullopt, hs, nothing);
    }

    void buildsMediaAddresses()
    {
        QFETCH(OptionalText, mxc);
        QFETCH(OptionalUrl, homeserver);
        QFETCH(OptionalText, download);
        QFETCH(OptionalText, thumbnail);
        QCOMPARE(mxcToHttpUrl(mxc, homeserver), download);
        QCOMPARE(mxcToThumbnailUrl(mxc, homeserver), thumbnail);
    }

    // A size passed by the caller replaces the default in the query, width before height.
    void thumbnailTakesItsSize()
    {
        QCOMPARE(mxcToThumbnailUrl(QStringLiteral("mxc://s/m"), QUrl(QStringLiteral("https://h")), 320, 240),
                 OptionalText(QStringLiteral("https://h/_matrix/client/v1/media/thumbnail/s/m?width=320&height=240&method=scale")));
    }

    // A store is named by a hash of its client, so that no user id is too
    // long for a file name; a store an earlier version named after the
    // client itself is still the one opened.
    void namesStoreFilesAfterTheirClient_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("former");
        QTest::newRow("user id") << "Ostrel-@alice:example.org" << "matrix_Ostrel-@alice:example.org.sqlite";
        QTest::newRow("slashes and backslashes") << "Ostrel-@a/b\\c:x" << "matrix_Ostrel-@a_b_c:x.sqlite";
        // The id has 251 characters: @, 248 letters and ":x". With the prefix and suffix of the
        // former scheme the file name would come to 272 characters, more than the 255 bytes common
        // file systems allow, so there is no former name to try.
        QTest::newRow("a 251-character user id") << QStringLiteral("Ostrel-@%1:x").arg(QString(248, u'u')) << QString();
    }

    void namesStoreFilesAfterTheirClient()
    {
        QFETCH(QString, name);
        QFETCH(QString, former);
        const QDir directory(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        // QStandardPaths only names the folder; it may not exist yet on a fresh machine.
        QVERIFY(directory.mkpath(QStringLiteral(".")));
        const QString file = matrixDatabaseFileName(name);
        QVERIFY(QRegularExpression(QStringLiteral("^matrix_[0-9a-f]{64}\\.sqlite$")).match(file).hasMatch());
        QVERIFY(file != matrixDatabaseFileName(name + QLatin1Char('x')));
        // With no file under the former name, the hashed name is chosen.
        QCOMPARE(matrixDatabasePath(name), directory.filePath(file));
        // Creating the file proves that the file system accepts the name, which matters for the
        // longest id. It is removed again so that only the former file exists in the next step.
        QFile made(matrixDatabasePath(name));
        QVERIFY2(made.open(QIODevice::WriteOnly), qPrintable(made.errorString()));
        made.remove();
        if (former.isEmpty())
            return;
        // Once a file with the former name exists, the same call has to return that one. It is
        // removed at the end, or the check for the hashed path would fail on the next run.
        QFile earlier(directory.filePath(former));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        QCOMPARE(matrixDatabasePath(name), directory.filePath(former));
        earlier.remove();
    }

    // The slash in the first name must not turn into a subfolder, so the file has to lie directly
    // in the data folder. Opening the same name again leads to the same file, even while the first
    // handle is still held.
    void opensOneStoreFilePerClientName()
    {
        const auto first = await(createMatrixDatabase(QStringLiteral("Ostrel-@one/x:example.org")));
        const auto second = await(createMatrixDatabase(QStringLiteral("Ostrel-@two:example.org")));
        QVERIFY(first->path() != second->path());
        QVERIFY(QFileInfo::exists(first->path()));
        QCOMPARE(QFileInfo(first->path()).dir().path(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        // The file holds the access token: only its owner may read it.
        QCOMPARE(QFileInfo(first->path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        const auto again = await(createMatrixDatabase(QStringLiteral("Ostrel-@one/x:example.org")));
        QCOMPARE(again->path(), first->path());
    }

    // Runs against the Secret Service that scripts/headless provides.
    void keepsTokensInTheSecretStore()
    {
        // A random id keeps the test apart from tokens that an earlier or parallel run left in the
        // secret store.
        const QString userId = QStringLiteral("@token-test-%1:example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
        QCOMPARE(await(SecureTokenStore::getToken(userId)), std::nullopt);
        await(SecureTokenStore::saveToken(userId, QStringLiteral("first")));
        // Saving again for the same user replaces the token, so the later value is the one read
        // back.
        await(SecureTokenStore::saveToken(userId, QStringLiteral("second")));
        QCOMPARE(await(SecureTokenStore::getToken(userId)), OptionalText(QStringLiteral("second")));
        await(SecureTokenStore::deleteToken(userId));
        QCOMPARE(await(SecureTokenStore::getToken(userId)), std::nullopt);
        // The token is already gone at this point, which covers deletion for a user without one.
        await(SecureTokenStore::deleteToken(userId));
    }
};

QTEST_GUILESS_MAIN(MatrixHelpersTest)
#include "tst_matrix_helpers.moc"
