// Custom emoji between devices and users on the test homeserver: the user's
// own pack pushed and read back on a second device with what another client
// put there kept, a room's pack imported at the next start from the store,
// and an emoji
// taken from a reaction into the Personal pack.

#include "core/utils/logger.h"
#include "core/utils/owned_paths.h"
#include "database/database_test_support.h"
#include "features/emoji/data/emoji_files.h"
#include "features/emoji/data/emoji_import_service.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/data/emoji_sync_service.h"
#include "features/chat/lottie_fixture.h"
#include "features/emoji/data/personal_emoji.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room_admin.h"
#include "support/png.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::matrix::test;
using ostrel::testing::TempDatabase;

namespace {

// Takes over the client and has it deleted through the event loop. When the last owner lets go
// inside one of the client's own callbacks, the object thus survives until that call has returned.
std::shared_ptr<matrix::MatrixClient> shared(std::unique_ptr<matrix::MatrixClient> client)
{
    return std::shared_ptr<matrix::MatrixClient>(client.release(), [](matrix::MatrixClient *c) { c->deleteLater(); });
}

// Reads what this client holds at the moment and waits for nothing, so a test has to wait with
// require() until a change made on another device has arrived.
QJsonObject ownPack(matrix::MatrixClient &client)
{
    return client.accountData(userEmotesEventType);
}

} // namespace

// Each test registers its own users and logs them in with store files in a temporary folder, so
// the clients act as separate devices. The emoji side has one database and one repository per
// test, and what the services wrote is checked through a second client, the stored rows or the
// files on disk.
class EmojiSyncHomeserverTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TempDatabase> m_database;
    std::shared_ptr<EmojiRepository> m_repository;
    QStringList m_log;

    // The source id is also the name, and the emoji keep the order of the list.
    qint64 addPack(const QString &sourceId, const QList<CustomEmoji> &emoji)
    {
        EmojiPacksCompanion pack{.name = sourceId, .source = QStringLiteral("local"), .sourceId = std::optional<QString>(sourceId)};
        const qint64 id = ostrel::testing::await(m_repository->upsertPack(pack)).id;
        for (const CustomEmoji &one : emoji)
            ostrel::testing::await(m_repository->insertEmoji(id, one));
        return id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Needed before init(), which deletes the data folder that these paths lead to.
        QStandardPaths::setTestModeEnabled(true);
        setupLogging([this](const QString &text) { m_log.append(text); });
    }

    void init()
    {
        QDir(appSupportDirectory()).removeRecursively();
        // A new folder for every test, so store files with the same name never carry a session
        // over from one test to another.
        m_dir = std::make_unique<QTemporaryDir>();
        m_database = std::make_unique<TempDatabase>();
        m_repository = std::make_shared<EmojiRepository>((*m_database)->emojiDao());
        m_log.clear();
    }

    void cleanup()
    {
        m_repository.reset();
        m_database.reset();
    }

    void pushKeepsWhatOtherClientsAdded()
    {
        const TestUser user = registerUser(QStringLiteral("emo"));
        // The same user twice, but with two store files and so two devices: one pushes, and the
        // other plays the foreign client and reads the result.
        auto here = shared(loggedInClient(*m_dir, QStringLiteral("here.sqlite"), user));
        auto elsewhere = shared(loggedInClient(*m_dir, QStringLiteral("elsewhere.sqlite"), user));
        // Holds an image and a "pack" object that the local store knows nothing about; both have
        // to survive the push.
        const QJsonObject theirs{{"images", QJsonObject{{"theirs", QJsonObject{{"url", "mxc://elsewhere/abc"}}}}},
                                 {"pack", QJsonObject{{"display_name", "From another client"}}}};
        ostrel::matrix::test::await(elsewhere->setAccountData(userEmotesEventType, theirs));
        // The push starts from a device that has already received the foreign pack, since keeping
        // foreign entries is what this test is about.
        require([&] { return ownPack(*here).contains(QLatin1String("images")); }, "the other client's pack did not arrive");

        const QString mxc = ostrel::matrix::test::await(here->media().upload(testing::pngOf(QSize(16, 16)), "blob.png", "image/png"));
        // Only "blob" can be published. The others fail on a shortcode of 65 characters, a type
        // that is no image, and a missing content address, which gives the three skipped emoji in
        // the log line below.
        addPack(QStringLiteral("mine"), {{0, "blob", "/blob.png", mxc, "image/png", 16, 16, "both"},
                                         {0, QString(65, u'x'), "/long.png", mxc, "image/png", {}, {}, "both"},
                                         {0, "text", "/text.txt", mxc, "text/plain", {}, {}, "both"},
                                         {0, "unsent", "/unsent.png", {}, "image/png", {}, {}, "both"}});
        EmojiSyncService service(here, m_repository);
        ostrel::matrix::test::await(service.pushToAccountData());

        // Two addresses, "theirs" and "blob", seen from the other device, so the merged pack has
        // gone through the server and back.
        require([&] { return userEmoteUrls(ownPack(*elsewhere)).size() == 2; }, "the pushed pack was not read back");
        const QHash<QString, QString> urls = userEmoteUrls(ownPack(*elsewhere));
        QCOMPARE(urls.value("blob"), mxc);
        QCOMPARE(urls.value("theirs"), QStringLiteral("mxc://elsewhere/abc"));
        // The push replaces the whole account data event, so the name given by the other client
        // would be lost if only "images" were carried over.
        QCOMPARE(ownPack(*elsewhere).value("pack").toObject().value("display_name").toString(), QStringLiteral("From another client"));
        QCOMPARE(ownPack(*elsewhere).value("images").toObject().value("blob").toObject().value("info").toObject(),
                 (QJsonObject{{"mimetype", "image/png"}, {"w", 16}, {"h", 16}}));
        QVERIFY(m_log.filter(QStringLiteral("Skipped 3 emoji during validation")).size() == 1);
    }

    void roomPackIsImportedAtTheNextStart()
    {
        const TestUser publisher = registerUser(QStringLiteral("pub"));
        const TestUser me = registerUser(QStringLiteral("me"));
        auto theirs = shared(loggedInClient(*m_dir, QStringLiteral("theirs.sqlite"), publisher));
        const QByteArray png = testing::pngOf(QSize(24, 24));
        const QString mxc = ostrel::matrix::test::await(theirs->media().upload(png, "cat.png", "image/png"));
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Cats");
        options.invite = {me.userId()};
        const QString roomId = ostrel::matrix::test::await(theirs->createRoom(options));
        // The room object is needed to set the pack, and it is there only once the join has
        // arrived through sync.
        matrix::Room *room = waitForRoom(*theirs, roomId, matrix::Membership::Join);
        QVERIFY(room);
        // The display name differs from the state key "cats", so the last check can tell which of
        // the two named the pack.
        const QJsonObject pack{{"images", QJsonObject{{"cat", QJsonObject{{"url", mxc}, {"info", QJsonObject{{"mimetype", "image/png"}}}}}}},
                               {"pack", QJsonObject{{"display_name", "Their cats"}}}};
        ostrel::matrix::test::await(room->admin().setImagePack(QStringLiteral("cats"), pack));

        {
            auto mine = shared(loggedInClient(*m_dir, QStringLiteral("mine.sqlite"), me));
            ostrel::matrix::test::await(mine->joinRoom(roomId));
            // The pack must have reached this client before it shuts down, because the restarted
            // one finds it only in the store.
            require([&] { return mine->room(roomId) && !mine->room(roomId)->state().eventsOfType("im.ponies.room_emotes").isEmpty(); },
                    "the pack did not reach the member");
            // Awaited before the scope ends, so that the client is done with its store file before
            // the same file is opened again below.
            ostrel::matrix::test::await(mine->dispose());
        }
        // The next start restores the room from the store, its summary alone,
        // and no sync brings the pack again.
        const QString storeFile = QStringLiteral("mine.sqlite");
        // There is no login here: the session, like the room, comes out of the store file that the
        // first client left behind.
        auto restarted = shared(std::make_unique<matrix::MatrixClient>(
            storeFile, ostrel::matrix::test::await(matrix::ClientStore::open(m_dir->filePath(storeFile), storeFile))));
        ostrel::matrix::test::await(restarted->init());
        QVERIFY(restarted->room(roomId));
        // Secures the point of the test: with the details already loaded, the import would not
        // have to fetch the pack from the store by itself.
        QVERIFY(!restarted->room(roomId)->hasDetails());
        EmojiImportService service(restarted, m_repository);
        ostrel::testing::await(service.importAllRoomPacks());
        QCOMPARE(ostrel::testing::await(m_repository->findByShortcode("cat")).size(), 1);
        const CustomEmoji cat = ostrel::testing::await(m_repository->findByShortcode("cat")).front();
        QFile file(cat.localPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the uploaded bytes unchanged; the image is not encoded again on import.
        QCOMPARE(file.readAll(), png);
        QCOMPARE(ostrel::testing::await(m_repository->getAllPacks()).front().name, QStringLiteral("Their cats"));
    }

    // From a reaction's image: into the Personal pack, once per shortcode,
    // and a failed download still leaves the pack for the next try.
    void addsAnEmojiToPersonal()
    {
        auto client = shared(loggedInClient(*m_dir, QStringLiteral("me.sqlite"), registerUser(QStringLiteral("add"))));
        const QByteArray png = testing::pngOf(QSize(20, 20));
        const QString mxc = ostrel::matrix::test::await(client->media().upload(png, "wave.png", "image/png"));

        // Well formed, but never uploaded, so the server answers 404, unlike the web address
        // below, which already fails before any download.
        const QString missing = QStringLiteral("mxc://localhost/nothingHere");
        QString failure = ostrel::testing::failureOf(addEmojiFromMxc(client, m_repository, missing, "gone", "image/png"));
        QCOMPARE(failure, QStringLiteral("Download failed (404)"));
        // The Personal pack was made before the download was tried and stays when it fails.
        QCOMPARE(ostrel::testing::await(m_repository->getAllPacks()).size(), 1u);
        failure = ostrel::testing::failureOf(addEmojiFromMxc(client, m_repository, "https://x/y", "web", "image/png"));
        QCOMPARE(failure, QStringLiteral("Could not resolve MXC URL"));

        // The given type wins over the content: these are PNG bytes, yet the file ends in ".tgs".
        // The slash in the shortcode becomes "_" in the file name, so the file stays in the
        // Personal folder.
        const CustomEmoji added = ostrel::testing::await(addEmojiFromMxc(client, m_repository, mxc, "a/wave", "application/x-tgsticker"));
        QCOMPARE(QFileInfo(added.localPath).absolutePath(), QFileInfo(personalEmojiDirectory()).absoluteFilePath());
        QVERIFY(added.localPath.endsWith(QLatin1String("a_wave.tgs")));
        QFile file(added.localPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), png);

        // The shortcode alone decides; another MIME type does not make it a new emoji.
        failure = ostrel::testing::failureOf(addEmojiFromMxc(client, m_repository, mxc, "a/wave", "image/png"));
        QCOMPARE(failure, QStringLiteral(":a/wave: is already in your emoji"));
        // A different shortcode with the same file name, since ":" becomes "_" as well. The number
        // keeps the new file from overwriting the first.
        const CustomEmoji sameFileName = ostrel::testing::await(addEmojiFromMxc(client, m_repository, mxc, "a:wave", "application/x-tgsticker"));
        QVERIFY(sameFileName.localPath.endsWith(QLatin1String("a_wave-2.tgs")));
        // The refused second try left no extra row, and "a:wave" does not count as "a/wave".
        QCOMPARE(ostrel::testing::await(m_repository->findByShortcode("a/wave")).size(), 1);

        // Without a MIME type, the bytes tell it.
        const QByteArray lottie = ostrel::testing::gzip(ostrel::testing::slidingSquareLottie());
        const QString animated = ostrel::matrix::test::await(client->media().upload(lottie, "spin.tgs", "application/x-tgsticker"));
        // The empty type leaves only the content to go by: gzipped Lottie data is recognised as an
        // animated sticker, and the extension follows from that.
        const CustomEmoji spin = ostrel::testing::await(addEmojiFromMxc(client, m_repository, animated, "spin", QString()));
        QCOMPARE(spin.mimeType, QStringLiteral("application/x-tgsticker"));
        QVERIFY(spin.localPath.endsWith(QLatin1String("spin.tgs")));
        // The same upload that was stored as ".tgs" above becomes ".png" once no type is claimed
        // for it.
        const CustomEmoji still = ostrel::testing::await(addEmojiFromMxc(client, m_repository, mxc, "still", QString()));
        QCOMPARE(still.mimeType, QStringLiteral("image/png"));
        QVERIFY(still.localPath.endsWith(QLatin1String("still.png")));
    }
};

QTEST_GUILESS_MAIN(EmojiSyncHomeserverTest)
#include "tst_emoji_sync_homeserver.moc"
