// The room image pack import against a media stub: naming, usage, the
// per-pack cap, the once-only rule and what hostile packs hold.

#include "core/utils/logger.h"
#include "core/utils/owned_paths.h"
#include "database/database_test_support.h"
#include "features/emoji/data/emoji_files.h"
#include "features/emoji/data/emoji_import_service.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/emoji_test_images.h"
#include "features/rooms/room_test_support.h"
#include "support/http_stub.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::test;

namespace {

// The expected source ids are built from this id, and one expected warning spells it out, so a
// change here has to be made there too.
const QString roomId = QStringLiteral("!room:localhost");

// The address goes in last and replaces any "url" in `extra`; a test that needs a bad address
// builds its object by hand.
QJsonObject image(const QString &mediaId, const QJsonObject &extra = {})
{
    QJsonObject image = extra;
    image.insert(QStringLiteral("url"), QStringLiteral("mxc://srv/") + mediaId);
    return image;
}

// The path under which the stub must serve image(mediaId); the server name "srv" has to be the
// same in both helpers.
QByteArray mediaPath(const QByteArray &mediaId)
{
    return "/_matrix/client/v1/media/download/srv/" + mediaId;
}

} // namespace

// Each test writes pack content into the state of an offline client's room, runs the real import
// service with its downloads pointed at a local HTTP stub, and then judges the outcome by the
// stored rows, the files on disk, the requests the stub counted and the warnings logged.
class EmojiImportServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpStub> m_media;
    std::unique_ptr<TempDatabase> m_database;
    std::shared_ptr<EmojiRepository> m_repository;
    // Filled by the log handler that initTestCase() installs, and emptied before each test so that
    // exact counts can be compared.
    QStringList m_warnings;

    // Imports the packs (state key -> content) of one room named "Lobby".
    void importRoom(const QList<QPair<QString, QJsonObject>> &packs)
    {
        // Every call makes a new client and service over the same repository, so calling
        // importRoom() twice in one test acts like two starts of the program.
        OfflineClient offline;
        offline.client->transport().setHomeserver(m_media->url(""));
        offline.client->transport().setAccessToken(QStringLiteral("token"));
        // The room name is the last resort for naming a pack that has neither a display name nor a
        // state key.
        QJsonArray state{stateEvent(QStringLiteral("m.room.name"), {{"name", "Lobby"}})};
        for (const auto &[key, content] : packs)
            state.append(stateEvent(QStringLiteral("im.ponies.room_emotes"), content, key));
        // The state is fed in as a finished sync answer, so the downloads are the only requests
        // that reach the stub.
        offline.client->processSync(syncAnswer({{roomId, state, {}}}));
        EmojiImportService service(offline.client, m_repository);
        await(service.importAllRoomPacks());
    }

    // There is no "pack" object here, so the pack takes its name from the state key "cats", which
    // the cap warning quotes.
    void importImages(const QJsonObject &images) { importRoom({{QStringLiteral("cats"), QJsonObject{{"images", images}}}}); }

    QList<CustomEmoji> storedEmoji()
    {
        QList<CustomEmoji> all;
        for (const EmojiPackRow &pack : await(m_repository->getAllPacks()))
            all += await(m_repository->getEmojisForPack(pack.id));
        return all;
    }

    QStringList storedShortcodes()
    {
        QStringList codes;
        for (const CustomEmoji &emoji : storedEmoji())
            codes.append(emoji.shortcode);
        return codes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before init(), which deletes the application's data folder: in test mode the
        // standard paths lead to a separate place, away from the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        setupLogging([this](const QString &text) {
            if (text.startsWith(QLatin1String("WARNING")))
                m_warnings.append(text);
        });
    }

    void init()
    {
        // Image files outlive the temporary database, so what an earlier test left on disk is
        // removed here.
        QDir(appSupportDirectory()).removeRecursively();
        // A new stub also starts its hit count at zero and forgets the routes of the test before,
        // such as "late".
        m_media = std::make_unique<HttpStub>();
        m_media->route(mediaPath("good"), {200, pngOf(QSize(32, 32))});
        m_database = std::make_unique<TempDatabase>();
        m_repository = std::make_shared<EmojiRepository>((*m_database)->emojiDao());
        m_warnings.clear();
    }

    void cleanup()
    {
        m_repository.reset();
        m_database.reset();
    }

    void namesPacksAndReadsUsages()
    {
        // The pack's usage is the default for its images: wave has an empty list and becomes a
        // sticker, while grin's own "emoticon" wins. The odd sizes show how numbers are read: 32.9
        // is cut to 32, and "32" as a string counts as no height.
        const QJsonObject named{{"pack", QJsonObject{{"display_name", "Party"}, {"usage", QJsonArray{"sticker"}}}},
                                {"images", QJsonObject{{"wave", image("good", {{"usage", QJsonArray{}},
                                                                               {"info", QJsonObject{{"w", 32.9}, {"h", "32"},
                                                                                                    {"mimetype", "image/gif"}}}})},
                                                       {"grin", image("good", {{"usage", QJsonArray{"emoticon"}}})}}}};
        const QJsonObject byKey{{"images", QJsonObject{{"cat", image("good")}}}};
        // With an empty state key and no display name the room name is used, and an empty usage
        // list on the pack leaves its images at "both".
        const QJsonObject byRoom{{"pack", QJsonObject{{"usage", QJsonArray{}}}}, {"images", QJsonObject{{"room", image("good")}}}};
        importRoom({{QStringLiteral("party"), named}, {QStringLiteral("cats"), byKey}, {QString(), byRoom}});

        QHash<QString, EmojiPackRow> packs;
        for (const EmojiPackRow &pack : await(m_repository->getAllPacks()))
            packs.insert(pack.name, pack);
        QCOMPARE(QStringList(packs.keys()).size(), 3);
        // The source id is room id, colon and state key. The display name plays no part in it, and
        // an empty key leaves the colon at the end.
        QCOMPARE(packs.value("Party").sourceId, roomId + QStringLiteral(":party"));
        QCOMPARE(packs.value("cats").sourceId, roomId + QStringLiteral(":cats"));
        QCOMPARE(packs.value("Lobby").sourceId, roomId + QStringLiteral(":"));

        const QList<CustomEmoji> party = await(m_repository->getEmojisForPack(packs.value("Party").id));
        QCOMPARE(party.size(), 2);
        const CustomEmoji &grin = party[0].shortcode == QLatin1String("grin") ? party[0] : party[1];
        const CustomEmoji &wave = party[0].shortcode == QLatin1String("wave") ? party[0] : party[1];
        QCOMPARE(grin.usage, QStringLiteral("emoticon"));
        QCOMPARE(wave.usage, QStringLiteral("sticker"));
        QCOMPARE(wave.width, std::optional<int>(32));
        QCOMPARE(wave.height, std::nullopt);
        // The announced MIME type picks the extension, although the stub served a PNG for this
        // image.
        QVERIFY(wave.localPath.endsWith(QLatin1String("/wave.gif")));
        QCOMPARE(wave.mxcUrl, std::optional<QString>(QStringLiteral("mxc://srv/good")));
        QCOMPARE(m_media->authorizationOf(mediaPath("good")), QByteArray("Bearer token"));
        QCOMPARE(await(m_repository->getEmojisForPack(packs.value("Lobby").id)).value(0).usage, QStringLiteral("both"));
    }

    // A pack is made with its first stored image: one whose downloads all
    // failed is tried again at the next start; one that was imported is
    // never touched again.
    void importsEachPackOnce()
    {
        m_media->route(mediaPath("late"), {404, {}});
        importImages({{"late", image("late")}});
        // The failed download left no pack row behind, and it is this absence that lets the next
        // run try again.
        QCOMPARE(await(m_repository->getAllPacks()).size(), 0u);
        QCOMPARE(m_warnings, QStringList());

        m_media->route(mediaPath("late"), {200, pngOf(QSize(8, 8))});
        importImages({{"late", image("late")}});
        // The pack exists by now, so "new" is not fetched even though its image could be
        // downloaded.
        importImages({{"late", image("late")}, {"new", image("good")}});
        QCOMPARE(storedShortcodes(), QStringList{"late"});
    }

    void capsAPackAt500Images()
    {
        QJsonObject images;
        // The five padded digits make key order equal number order, and a QJsonObject is walked in
        // key order, so the ten images that cannot be fetched come first.
        for (int i = 0; i < 10000; ++i)
            images.insert(QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')), image(i < 10 ? "missing" : "good"));
        importImages(images);
        QCOMPARE(storedEmoji().size(), EmojiImportService::maxImagesPerPack);
        // Ten failures and 500 stored images: a failed download does not use up a place under the
        // cap, and nothing more is requested once the cap is reached.
        QCOMPARE(m_media->hits(), 510);
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY(m_warnings.front().contains(QLatin1String("Pack \"cats\" capped at 500 emoji")));
    }

    void hostileImagesAreSkippedOrCapped_data()
    {
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<QStringList>("stored");
        // Part of the single warning that is expected; empty means that none may be logged.
        QTest::addColumn<QString>("warning");

        const QJsonObject good = image("good");
        auto images = [](const QJsonObject &images) { return QJsonObject{{"images", images}}; };
        QTest::newRow("images not an object") << QJsonObject{{"images", QJsonArray{good}}} << QStringList{}
                                              << "Failed to import emoji from room !room:localhost: type error";
        QTest::newRow("pack not an object") << QJsonObject{{"pack", 1}, {"images", QJsonObject{{"a", good}}}} << QStringList{}
                                            << "type error";
        // Images are taken in key order, so "a" is already stored when the type error at "b" ends
        // the import, and it stays stored.
        QTest::newRow("image not an object") << images({{"a", good}, {"b", 7}}) << QStringList{"a"} << "type error";
        QTest::newRow("url not a string") << images({{"a", QJsonObject{{"url", 3}}}}) << QStringList{} << "type error";
        QTest::newRow("usage not a list") << images({{"a", image("good", {{"usage", "sticker"}})}}) << QStringList{} << "type error";
        // These three are passed over without a word, unlike values of a wrong type, and the image
        // after them is still imported.
        QTest::newRow("null, no url and no mxc") << images({{"a", QJsonValue()}, {"b", QJsonObject{}}, {"c", QJsonObject{{"url", "https://x/y"}}},
                                                           {"d", good}})
                                                 << QStringList{"d"} << "";
        // The shortcodes are stored exactly as sent; only the file names may differ from them,
        // which the folder checks in the test body confirm.
        QTest::newRow("separators and dots stay in the folder")
            << images({{"a/b", good}, {"a:b", good}, {"..", good}, {"../../up", good}, {"with space", good}})
            << QStringList{"..", "../../up", "a/b", "a:b", "with space"} << "";
        QTest::newRow("control character") << images({{"a\u0001b", good}, {"ok", good}}) << QStringList{"ok"} << "unusable shortcode";
        QTest::newRow("1000 characters") << images({{QString(1000, u'x'), good}}) << QStringList{} << "unusable shortcode";
        QTest::newRow("mxc with a path") << images({{"a", QJsonObject{{"url", "mxc://srv/good/../../etc"}}}}) << QStringList{}
                                         << "Skipping emoji a: its address has a path";
        QTest::newRow("not an image") << images({{"a", image("text")}}) << QStringList{} << "Emoji a is not an image, skipping";
        // 3.6 billion pixels, or 14.4 GB at four bytes each, so the size has to be judged from the
        // header before anything is decoded.
        QTest::newRow("60000 x 60000 header") << images({{"a", image("huge")}}) << QStringList{}
                                              << "Emoji a is too large (60000 x 60000 pixels), skipping";
        // 10,000 frames of 23 bytes make a file of about 230 kB, well below the size limit of the
        // next row, so the frame count alone has to stop it.
        QTest::newRow("10000 frames") << images({{"a", image("frames")}}) << QStringList{}
                                      << "Emoji a has too many frames (10000), skipping";
        QTest::newRow("body over 2 MiB") << images({{"a", image("big")}}) << QStringList{} << "Failed to download emoji a: ";
    }

    void hostileImagesAreSkippedOrCapped()
    {
        QFETCH(QJsonObject, content);
        QFETCH(QStringList, stored);
        QFETCH(QString, warning);
        m_media->route(mediaPath("text"), {200, "<html>not an image</html>"});
        m_media->route(mediaPath("huge"), {200, pngHeaderOnly(60000, 60000)});
        m_media->route(mediaPath("frames"), {200, gifOfFrames(10000)});
        m_media->route(mediaPath("big"), {200, QByteArray(maxEmojiImageBytes + 1, 'x')});

        importRoom({{QStringLiteral("cats"), content}});

        QStringList codes = storedShortcodes();
        // The expected lists are written in this sorted order, for example "a/b" before "a:b".
        codes.sort();
        QCOMPARE(codes, stored);
        if (warning.isEmpty())
            QCOMPARE(m_warnings, QStringList());
        else
            QVERIFY2(m_warnings.size() == 1 && m_warnings.front().contains(warning), qPrintable(m_warnings.join(u'\n')));
        // Collects distinct paths: if "a/b" and "a:b" were given the same file, the set would be
        // smaller than the list of shortcodes.
        QSet<QString> files;
        for (const CustomEmoji &emoji : storedEmoji()) {
            const QFileInfo file(emoji.localPath);
            QVERIFY(file.exists());
            // toLongLong() gives 0 for anything that is not a number, so this holds only if the
            // file lies directly in a folder with a positive number for its name.
            QCOMPARE(file.dir().dirName().toLongLong() > 0, true);
            // That numbered folder must in turn lie directly in the emoji folder, so a shortcode
            // such as "../../up" has not moved the file elsewhere.
            QCOMPARE(file.dir().absolutePath(), QFileInfo(emojiDirectory()).absoluteFilePath() + QLatin1Char('/') + file.dir().dirName());
            files.insert(emoji.localPath);
        }
        QCOMPARE(files.size(), stored.size());
    }
};

QTEST_GUILESS_MAIN(EmojiImportServiceTest)
#include "tst_emoji_import_service.moc"
