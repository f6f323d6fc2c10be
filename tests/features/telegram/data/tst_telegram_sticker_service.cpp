// Telegram sticker sets into local packs over the stand-in world: the
// installed sets of both kinds with every sticker format and the gaps that
// skipped stickers leave, packs whose shortcodes broke imported again, the
// cap on installed sets, hostile sets and files, two imports of one set at
// once, the search and installation of sets, and the import that waits for
// a client to be ready.

#include "database/database_test_support.h"
#include "core/utils/display_text.h"
#include "features/accounts/account_test_support.h"
#include "features/chat/lottie_fixture.h"
#include "features/emoji/data/emoji_files.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/data/telegram_sticker_service.h"
#include "features/telegram/world/signed_in_client.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Packs are stored and looked up under this id. Its number is the user id that world() gives the
// one account of every fixture, so the two have to change together.
const QString account = QStringLiteral("tg_777000961");
const QString phone = QStringLiteral("+15550009611");
// Far above 2^53, where a double no longer holds every integer: this one would round to
// 9000000000000000000. It is written as a string and has to reach the import whole for the set to
// be found.
const QString bigSetId = QStringLiteral("9000000000000000001");

// Describes one file of the world. The name comes from the id and kind, so file(12, "png") is
// "file12.png", which the cover test relies on. Keys in extra are inserted last and replace any of
// the same name; the tests use them for contents, size, path and delay.
QJsonObject file(int id, const QString &kind, const QJsonObject &extra = {})
{
    QJsonObject object{{"id", id}, {"name", QString("file%1.%2").arg(id).arg(kind)}, {"kind", kind}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A sticker that points to its files by id. A thumbnailId or side of 0 leaves those keys out
// altogether, which is how a test asks for a sticker without a thumbnail or without a stated size;
// side fills both width and height.
QJsonObject sticker(const QString &format, int fileId, int thumbnailId = 0, int side = 0)
{
    QJsonObject object{{"format", format}, {"file", fileId}};
    if (thumbnailId)
        object.insert("thumbnail", thumbnailId);
    if (side) {
        object.insert("width", side);
        object.insert("height", side);
    }
    return object;
}

// Builds a sticker set on top of names, which holds "name" and "title" or lacks either, to test
// the fallbacks for missing ones. The id is a QJsonValue so that it can be a number or, for a
// large id, a string.
QJsonObject set(const QJsonValue &id, const QJsonObject &names, const QJsonArray &stickers, bool installed = true, bool customEmoji = false)
{
    QJsonObject object = names;
    object.insert("id", id);
    object.insert("installed", installed);
    object.insert("type", customEmoji ? "custom_emoji" : "regular");
    object.insert("stickers", stickers);
    return object;
}

// A valid animation: Lottie JSON under gzip. A test compares the stored file with a second call of
// this, so it has to give the same bytes each time.
QByteArray animatedSticker()
{
    return gzip(slidingSquareLottie());
}

// The whole fixture: the files, the sets that refer to them by id, and a single account whose
// phone number and user id match the constants above.
QJsonObject world(const QJsonArray &files, const QJsonArray &sets)
{
    return {{"files", files}, {"sticker_sets", sets},
            {"accounts", QJsonArray{QJsonObject{{"phone", phone}, {"user", QJsonObject{{"id", 777000961}, {"first_name", "Ada"}}}}}}};
}

// A file that cannot be opened reads as empty bytes instead of failing the test here.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test starts from the empty support directory, database and repository that init() makes,
// then calls start() with its own fixture. service() and the helpers that read packs work on that
// shared state, so start() has to come before service(). Results are judged by the stored packs,
// the files on disk, the requests the world received and the log.
class TelegramStickerServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The repository works through this database's DAO, so it is let go before the database is
    // closed.
    std::unique_ptr<OstrelDatabase> m_database;
    std::shared_ptr<EmojiRepository> m_repository;
    // Answers the requests of the clients and keeps a record of them, which the tests read through
    // requestsOf().
    std::unique_ptr<TelegramWorld> m_world;
    // Set only when start() signs in; a test that passes false there makes its own clients.
    std::shared_ptr<TdLibClient> m_client;
    // Emptied at the end of start(), so a test sees the lines logged by the import and not those
    // of signing in.
    LogLines m_log;

    QString filesFolder() const { return TdLibDirectories::account(account) + "/files/"; }

    // Puts the fixture in place and, unless told otherwise, signs a client in to it. The world is
    // installed first because the client talks to it from the start. A failed QVERIFY returns from
    // this function only, not from the test that called it.
    void start(const QJsonObject &fixture, bool signIn = true)
    {
        m_world = std::make_unique<TelegramWorld>(fixture);
        m_world->install();
        QVERIFY(QDir().mkpath(TdLibDirectories::account(account)));
        if (signIn)
            m_client = signedInClient(*m_world, TdLibDirectories::account(account), phone);
        m_log.clear();
    }

    // Each call makes a new service over the same client and repository, so whatever a second one
    // knows of an earlier import comes from outside the instance. The pause between sets is set to
    // zero to keep imports of many sets fast.
    std::unique_ptr<TelegramStickerService> service()
    {
        auto made = std::make_unique<TelegramStickerService>(m_client, m_repository, account);
        made->setPauseBetweenSets(std::chrono::milliseconds(0));
        return made;
    }

    // Finds a pack by its source, the set's name and the test account together: regular sets have
    // the source "telegram", custom emoji sets "telegram_emoji". A set without a name is found as
    // "set_" and its id.
    std::optional<EmojiPackRow> pack(const QString &source, const QString &sourceId)
    {
        return await(m_repository->getPackBySourceId(source, sourceId, account));
    }

    // A missing pack and a pack without emoji both give an empty list; a test that has to tell
    // them apart asks pack() first.
    QList<CustomEmoji> emojisOf(const QString &source, const QString &sourceId)
    {
        const std::optional<EmojiPackRow> found = pack(source, sourceId);
        return found ? await(m_repository->getEmojisForPack(found->id)) : QList<CustomEmoji>();
    }

    static QStringList shortcodesOf(const QList<CustomEmoji> &emojis)
    {
        QStringList shortcodes;
        for (const CustomEmoji &emoji : emojis)
            shortcodes << emoji.shortcode;
        return shortcodes;
    }

    // Stores a pack as if an earlier import had left it, with a row and a file for each shortcode,
    // and returns its id so that a test can tell whether the pack was replaced. Files are numbered
    // by position whatever the shortcode says, and no Telegram emoji id is set. An empty list
    // still makes the pack's row and folder.
    qint64 addPack(const QString &source, const QString &sourceId, const QStringList &shortcodes)
    {
        const qint64 id = await(m_repository->upsertPack({.name = sourceId, .source = source, .sourceId = std::optional<QString>(sourceId),
                                                          .accountId = std::optional<QString>(account)}))
                              .id;
        QDir().mkpath(emojiPackDirectory(id));
        for (int i = 0; i < shortcodes.size(); ++i) {
            const QString path = emojiPackDirectory(id) + QString("/%1.webp").arg(i);
            writeEmojiFile(path, "old");
            CustomEmoji emoji;
            emoji.shortcode = shortcodes.at(i);
            emoji.localPath = path;
            emoji.mimeType = "image/webp";
            emoji.usage = "sticker";
            await(m_repository->insertEmoji(id, emoji));
        }
        return id;
    }

    // Every file under the support directory outside the emoji folder and
    // the account's TDLib directory.
    static QStringList strayFiles()
    {
        QStringList stray;
        // Hidden files count too. Directories are not reported, so an empty folder left behind
        // does not show up.
        QDirIterator it(supportDirectory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The slash at the end of each prefix keeps a neighbour whose name merely begins the
            // same way, such as the account's folder name with a digit added, from being passed
            // over.
            if (!path.startsWith(emojiDirectory() + '/') && !path.startsWith(TdLibDirectories::account(account) + '/'))
                stray << path;
        }
        return stray;
    }

private Q_SLOTS:
    // The support directory is the same for every test, so it is wiped to keep packs and TDLib
    // files of the last one out. The database lives in a temporary directory of its own; inside
    // the support directory it would be listed by strayFiles().
    void init()
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(supportDirectory()));
        m_dir = std::make_unique<QTemporaryDir>();
        m_database = std::make_unique<OstrelDatabase>(m_dir->filePath("ostrel_app.sqlite"));
        m_repository = std::make_shared<EmojiRepository>(m_database->emojiDao());
    }

    // Takes things down in the reverse of their dependence: the client before the world that
    // answers it, and the repository before the database it reads from.
    void cleanup()
    {
        m_client.reset();
        m_world.reset();
        m_repository.reset();
        m_database->close();
        m_database.reset();
    }

    // Both kinds become packs of their own source, usage and default size;
    // each format is stored as its own kind of file, a video sticker as its
    // thumbnail, and a sticker that cannot be had leaves a gap in the
    // shortcodes. A set that is not installed, or imported already, is left.
    void importsTheInstalledSetsOfEachKind()
    {
        // File 99, which the second sticker of "cats" names, is left out of this list on purpose:
        // that sticker cannot be had.
        const QJsonArray files{file(11, "webp"), file(12, "tgs", {{"base64", QString::fromLatin1(animatedSticker().toBase64())}}),
                               file(13, "text"), file(14, "webp"), file(15, "png")};
        // The four stickers of the first set cover a picture, a missing file, an animation and a
        // video with thumbnail 14. The other sets have no name or title, are not installed, or
        // hold custom emoji.
        const QJsonArray sets{
            set(bigSetId, {{"name", "cats"}, {"title", "Cats"}},
                {sticker("webp", 11, 0, 256), sticker("webp", 99), sticker("tgs", 12), sticker("webm", 13, 14, 200)}),
            set(42, {}, {sticker("webp", 11)}),
            set(43, {{"name", "dogs"}, {"title", "Dogs"}}, {sticker("webp", 11)}, false),
            set(44, {{"name", "blobs"}, {"title", "Blobs"}}, {sticker("webp", 15)}, true, true)};
        start(world(files, sets));
        const auto imports = service();
        await(imports->importInstalledPacks());
        await(imports->importInstalledCustomEmojiPacks());

        const std::optional<EmojiPackRow> cats = pack("telegram", "cats");
        QVERIFY(cats);
        QCOMPARE(cats->name, QStringLiteral("Cats"));
        const QList<CustomEmoji> stickers = emojisOf("telegram", "cats");
        // The number in a shortcode is the sticker's place in the set, not a count of those
        // stored: the missing file at place 1 leaves no "cats_1", and the animation keeps 2.
        QCOMPARE(shortcodesOf(stickers), QStringList({"cats_0", "cats_2", "cats_3"}));
        const QString folder = emojiPackDirectory(cats->id) + '/';
        QCOMPARE(stickers.at(0).localPath, folder + "0.webp");
        QCOMPARE(stickers.at(1).localPath, folder + "2.tgs");
        // The video sticker ends up as a picture, since what is stored is file 14, its thumbnail.
        QCOMPARE(stickers.at(2).localPath, folder + "3.webp");
        QCOMPARE(stickers.at(1).mimeType, QStringLiteral("application/x-tgsticker"));
        QCOMPARE(stickers.at(2).mimeType, QStringLiteral("image/webp"));
        QCOMPARE(contentsOf(stickers.at(1).localPath), animatedSticker());
        // The store's own copies: TDLib's cache may go.
        QDir(filesFolder()).removeRecursively();
        // Files 11 and 14 are both plain "webp" files of the world, so the thumbnail stored for
        // the video has the same bytes as the first sticker.
        QCOMPARE(contentsOf(stickers.at(2).localPath), contentsOf(folder + "0.webp"));
        QCOMPARE(stickers.at(0).width, 256);
        // The fixture states no size for the animation, so the default of 512 applies; for the
        // custom emoji further down it is 100.
        QCOMPARE(stickers.at(1).width, 512);
        QCOMPARE(stickers.at(2).height, 200);
        QVERIFY(std::all_of(stickers.begin(), stickers.end(), [](const CustomEmoji &e) { return e.usage == "sticker" && !e.mxcUrl; }));
        QVERIFY(m_log.contains("Imported Telegram sticker pack \"Cats\" (3/4 stickers)"));

        // With neither name nor title, "set_" and the id serve as source id, as shown name and as
        // the start of each shortcode.
        QCOMPARE(pack("telegram", "set_42")->name, QStringLiteral("set_42"));
        QCOMPARE(shortcodesOf(emojisOf("telegram", "set_42")), QStringList({"set_42_0"}));
        QVERIFY(!pack("telegram", "dogs"));
        const QList<CustomEmoji> blobs = emojisOf("telegram_emoji", "blobs");
        QCOMPARE(shortcodesOf(blobs), QStringList({"blobs_0"}));
        QCOMPARE(blobs.first().usage, QStringLiteral("emoticon"));
        QCOMPARE(blobs.first().width, 100);
        QCOMPARE(blobs.first().height, 100);
        // Telegram's id of each custom emoji is kept: it makes the reaction.
        QCOMPARE(blobs.first().telegramCustomEmojiId, std::optional<qint64>(44000));
        QVERIFY(std::none_of(stickers.begin(), stickers.end(), [](const CustomEmoji &e) { return e.telegramCustomEmojiId.has_value(); }));
        QVERIFY(m_log.contains("Imported Telegram custom emoji pack \"Blobs\" (1/1 emoji)"));

        // Three packs by now: cats, set_42 and blobs. The next import runs in a new service, so it
        // can know them only from what is stored.
        const int packs = int(await(m_repository->getAllPacks()).size());
        await(service()->importInstalledPacks());
        QCOMPARE(int(await(m_repository->getAllPacks()).size()), packs);
        QVERIFY(m_log.contains("Skipping already imported pack: Cats"));
    }

    // A stored pack with a shortcode outside ASCII, or with no emoji, or
    // custom emoji stored without Telegram's ids, is deleted with its files
    // and imported again; a whole one stays.
    void importsPacksWithBrokenShortcodesAgain()
    {
        start(world({file(11, "webp")}, {set(1, {{"name", "cats"}, {"title", "Cats"}}, {sticker("webp", 11)}),
                                         set(2, {{"name", "owls"}, {"title", "Owls"}}, {sticker("webp", 11)}),
                                         set(3, {{"name", "bees"}, {"title", "Bees"}}, {sticker("webp", 11)}),
                                         set(4, {{"name", "blobs"}, {"title", "Blobs"}}, {sticker("webp", 11)}, true, true)}));
        // One bad shortcode of two is enough to make the whole pack count as broken.
        const qint64 broken = addPack("telegram", "cats", {"cats_0", QString::fromUtf8("кот")});
        const qint64 empty = addPack("telegram", "owls", {});
        // A fresh import of this one-sticker set would give "bees_0". The 7 is there so that
        // finding it afterwards proves the pack was left alone.
        const qint64 whole = addPack("telegram", "bees", {"bees_7"});
        const qint64 withoutIds = addPack("telegram_emoji", "blobs", {"blobs_0"});
        await(service()->importInstalledPacks());
        await(service()->importInstalledCustomEmojiPacks());

        // A new id shows that the old pack was deleted and another made, not that the old row was
        // updated.
        QVERIFY(pack("telegram_emoji", "blobs")->id != withoutIds);
        // In this world the first sticker of a set has the set's id times 1000 as its custom emoji
        // id: 4 gives 4000 here, as 44 gives 44000 in the test before.
        QCOMPARE(emojisOf("telegram_emoji", "blobs").first().telegramCustomEmojiId, std::optional<qint64>(4000));

        // The old pack had two files, 0.webp and 1.webp. The set has one sticker, so nothing in
        // the new import could write the second again.
        QVERIFY(!QFileInfo::exists(emojiPackDirectory(broken) + "/1.webp"));
        QVERIFY(pack("telegram", "cats")->id != broken);
        QCOMPARE(shortcodesOf(emojisOf("telegram", "cats")), QStringList({"cats_0"}));
        QVERIFY(pack("telegram", "owls")->id != empty);
        QCOMPARE(shortcodesOf(emojisOf("telegram", "owls")), QStringList({"owls_0"}));
        QCOMPARE(pack("telegram", "bees")->id, whole);
        QCOMPARE(shortcodesOf(emojisOf("telegram", "bees")), QStringList({"bees_7"}));
        QVERIFY(m_log.contains("Re-importing pack with broken shortcodes: Cats"));
    }

    // Only the first 200 installed sets are imported, with one warning.
    void capsTheInstalledSets()
    {
        // The sets have no stickers, so the test needs no files and each set costs just the
        // request that asks for its contents.
        QJsonArray sets;
        for (int i = 1; i <= 205; ++i)
            sets.append(set(i, {{"name", QString("set%1").arg(i)}}, {}));
        start(world({}, sets));
        await(service()->importInstalledPacks());
        QCOMPARE(m_world->requestsOf("getStickerSet").size(), 200);
        // Set 200 being the last one asked for shows that the cap keeps the sets in the order they
        // are listed and drops 201 to 205.
        QCOMPARE(m_world->requestsOf("getStickerSet").last().second.value("set_id").toInteger(), 200);
        QCOMPARE(m_log.count("Capping sticker import at 200 packs (205 installed)"), 1);
        // These sets have a name but no title, so the log line falls back to the name. A set
        // without stickers leaves no pack behind.
        QVERIFY(m_log.contains("Sticker set set200 has no stickers, skipping"));
        QVERIFY(await(m_repository->getAllPacks()).empty());
    }

    // What TDLib hands over is outside input: each bad sticker is skipped
    // (or a huge set capped) with a log line, the good one beside it is
    // stored, and every file lands in the pack's own folder.
    void skipsOrCapsBadInput_data()
    {
        // Each row gives the files of the world and the stickers and name of one set, then how
        // many stickers must be stored and a line the log must hold. In the rows with a bad file
        // the bad sticker comes first, so the good one is stored only if the import carries on
        // after it.
        QTest::addColumn<QJsonArray>("files");
        QTest::addColumn<QJsonArray>("stickers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("logged");

        const QJsonObject good = file(20, "webp");
        // All of them share file 20, so the set is huge while the world holds a single file.
        QJsonArray many;
        for (int i = 0; i < 10000; ++i)
            many.append(sticker("webp", 20));
        // Zero bytes shrink to almost nothing under gzip, so the size of the file says little
        // about how much it unpacks to.
        const QByteArray bomb = gzip(QByteArray(64 * 1024, '\0'), 4096);

        QTest::newRow("a set of 10,000 stickers") << QJsonArray{good} << many << "odd" << 500
                                                  << "Capping pack \"Odd\" at 500 stickers (10000 total)";
        QTest::newRow("a file that is not its format") << QJsonArray{good, file(21, "text")} << QJsonArray{sticker("webp", 21), sticker("webp", 20)}
                                                       << "odd" << 1 << "Refused a file that is not image/webp";
        QTest::newRow("a picture called an animation") << QJsonArray{good, file(21, "png")} << QJsonArray{sticker("tgs", 21), sticker("webp", 20)}
                                                       << "odd" << 1 << "Refused a file that is not application/x-tgsticker";
        // The first 60 bytes still begin like a gzip file, so this is not refused as the wrong
        // format, as the row above is; it fails when the animation itself is read.
        QTest::newRow("a truncated animation")
            << QJsonArray{good, file(21, "tgs", {{"base64", QString::fromLatin1(animatedSticker().left(60).toBase64())}})}
            << QJsonArray{sticker("tgs", 21), sticker("webp", 20)} << "odd" << 1 << "Sticker 0 in Odd: not a usable animation, skipping";
        // The size is simply stated in the fixture: 100 * 1024 * 1024 bytes are the 102400 KB of
        // the log line.
        QTest::newRow("a 100 MB animation") << QJsonArray{good, file(21, "tgs", {{"size", 100 * 1024 * 1024}})}
                                            << QJsonArray{sticker("tgs", 21), sticker("webp", 20)} << "odd" << 1
                                            << "Sticker 0 in Odd: file too large (102400 KB), skipping";
        QTest::newRow("a gzip bomb") << QJsonArray{good, file(21, "tgs", {{"base64", QString::fromLatin1(bomb.toBase64())}})}
                                     << QJsonArray{sticker("tgs", 21), sticker("webp", 20)} << "odd" << 1
                                     << "Sticker 0 in Odd: not a usable animation, skipping";
        QTest::newRow("a file outside TDLib's folder") << QJsonArray{good, file(21, "webp", {{"path", "/etc/hostname"}})}
                                                       << QJsonArray{sticker("webp", 21), sticker("webp", 20)} << "odd" << 1
                                                       << "Refused a file outside TDLib's files directory: /etc/hostname";
        // The name is kept as it is in the source id, where the test looks it up. The folder is
        // made from the pack's own id, so the dots and slashes never become part of a path.
        QTest::newRow("a set named as a path") << QJsonArray{good} << QJsonArray{sticker("webp", 20)} << "../../escape" << 1
                                               << "Imported Telegram sticker pack \"Odd\" (1/1 stickers)";
    }

    void skipsOrCapsBadInput()
    {
        QFETCH(QJsonArray, files);
        QFETCH(QJsonArray, stickers);
        QFETCH(QString, name);
        QFETCH(int, stored);
        QFETCH(QString, logged);
        start(world(files, {set(7, {{"name", name}, {"title", "Odd"}}, stickers)}));
        await(service()->importInstalledPacks());

        // On failure the end of the log is printed, 2000 characters at most.
        QVERIFY2(m_log.contains(logged), qPrintable(m_log.all().right(2000)));
        const std::optional<EmojiPackRow> odd = pack("telegram", name);
        QVERIFY(odd);
        const QList<CustomEmoji> emojis = await(m_repository->getEmojisForPack(odd->id));
        QCOMPARE(emojis.size(), stored);
        for (const CustomEmoji &emoji : emojis) {
            // Compares the folder itself and not a prefix, so a file in a subfolder of the pack
            // would fail as well.
            QCOMPARE(QFileInfo(emoji.localPath).absolutePath(), emojiPackDirectory(odd->id));
            QVERIFY(QFileInfo(emoji.localPath).isFile());
        }
        QCOMPARE(strayFiles(), QStringList());
    }

    // A set's title is its owner's to choose: stored, shown and logged as
    // long as other names and without what would reorder it.
    void capsTheTitlesOfSets()
    {
        const QString title = QString(10000, u'T');
        // U+202E makes the text after it run from right to left, so this title would be shown as
        // "evilexe.txt" and hide its real ending.
        const QString disguised = QStringLiteral("evil\u202Etxt.exe");
        start(world({file(11, "webp")}, {set(1, {{"name", "long"}, {"title", title}}, {sticker("webp", 11)}),
                                         set(2, {{"name", "disguised"}, {"title", disguised}}, {sticker("webp", 11)})}));
        await(service()->importInstalledPacks());

        QCOMPARE(pack("telegram", "long")->name, QString(maxShownNameLength, u'T'));
        QCOMPARE(pack("telegram", "disguised")->name, QStringLiteral("eviltxt.exe"));
        // A run one letter over the limit is enough to look for, since any longer one contains it.
        QVERIFY(!m_log.all().contains(QString(maxShownNameLength + 1, u'T')));
        QVERIFY(!m_log.all().contains(disguised));
        // The search builds its previews straight from TDLib's answer, not from stored packs, so
        // the title has to be shortened on that path too.
        const QList<StickerSetPreview> found = await(service()->searchStickerSets("long"));
        QCOMPARE(found.value(0).title, QString(maxShownNameLength, u'T'));
    }

    // A set imported again while its first import still runs waits for it
    // and then finds its pack: one pack, each sticker once, no rows left
    // without their pack.
    void importsASetOnceAtATime()
    {
        // The delay on the file keeps the first import busy long enough for the second to begin in
        // the middle of it.
        start(world({file(11, "webp", {{"delay_ms", 150}})}, {set(5, {{"name", "cats"}, {"title", "Cats"}},
                                                                  {sticker("webp", 11), sticker("webp", 11), sticker("webp", 11)})}));
        // Two services over one repository: the second has to wait for an import that another
        // instance is running.
        const auto first = service();
        const auto second = service();
        // A QCoro task starts running when it is called, so the first import is under way from
        // here although it is awaited only at the end.
        QCoro::Task<> running = first->importStickerSetById(5);
        // Waits for the pack's row, which is the delicate moment: a second import that did not
        // wait could find a pack with no stickers yet, take it for a broken one and delete it
        // under the first.
        QTRY_VERIFY(pack("telegram", "cats"));
        await(second->importStickerSetById(5));
        await(std::move(running));

        const std::vector<EmojiPackRow> packs = await(m_repository->getAllPacks());
        QCOMPARE(packs.size(), size_t(1));
        QCOMPARE(shortcodesOf(await(m_repository->getEmojisForPack(packs.front().id))), QStringList({"cats_0", "cats_1", "cats_2"}));
        // Searches across packs, so stickers that had lost their pack would raise the count above
        // three.
        QCOMPARE(await(m_repository->searchAllByShortcode("cats")).size(), 3);
    }

    // The search gives at most 30 sets with their covers' file ids (a path
    // TDLib names outside its files is not taken); a failing search gives
    // none. An install reaches Telegram; a failing one reaches the caller.
    void searchesAndInstallsSets()
    {
        QJsonArray sets;
        // All 35 sets match the search, and only set 2 is installed. Each has thumbnail 12 beside
        // sticker file 11, so the cover can be told from the sticker.
        for (int i = 1; i <= 35; ++i)
            sets.append(set(i, {{"name", QString("cats%1").arg(i)}, {"title", QString("Cats %1").arg(i)}}, {sticker("webp", 11, 12)}, i == 2));
        sets.append(set(36, {{"name", "dogs"}}, {sticker("webp", 13)}, false));
        start(world({file(11, "webp"), file(12, "png"), file(13, "webp", {{"path", "/etc/hostname"}})}, sets));
        const auto search = service();

        const QList<StickerSetPreview> cats = await(search->searchStickerSets("CAT"));
        QCOMPARE(cats.size(), 30);
        // The cover is thumbnail 12 and not sticker file 11. It has no path yet, since nothing has
        // been downloaded; the id is what downloadStickerSetThumbnail() takes below.
        QCOMPARE(cats.at(0), (StickerSetPreview{1, "cats1", "Cats 1", false, std::nullopt, 12, 1}));
        QVERIFY(cats.at(1).isInstalled);
        const std::optional<QString> cover = await(search->downloadStickerSetThumbnail(12));
        QCOMPARE(cover.value_or(QString()), filesFolder() + "file12.png");
        // Without a thumbnail the sticker's own file 13 is the cover. Its path lies outside
        // TDLib's files, so only the id is handed on. The missing title stays empty here, where an
        // import would fall back to the name.
        QCOMPARE(await(search->searchStickerSets("dogs")), (QList<StickerSetPreview>{{36, "dogs", "", false, std::nullopt, 13, 1}}));

        m_world->failRequests("searchStickerSets", 500, "Internal");
        QVERIFY(await(search->searchStickerSets("cats")).isEmpty());
        QVERIFY(m_log.contains("Failed to search sticker sets: "));

        await(search->installStickerSet(36));
        QVERIFY(m_world->isStickerSetInstalled(36));
        const QJsonObject install = m_world->requestsOf("changeStickerSet").last().second;
        QCOMPARE(install.value("set_id").toInteger(), 36);
        // The default of true makes a request without "is_archived" fail the check: the field has
        // to be sent, and sent as false.
        QVERIFY(install.value("is_installed").toBool() && !install.value("is_archived").toBool(true));
        // No set 99 exists in the world. The error is logged and also passed on, whereas a failed
        // search just gives an empty list.
        QVERIFY(!failureOf(search->installStickerSet(99)).isEmpty());
        QVERIFY(m_log.contains("Failed to install sticker set 99: "));
    }

    // The start-up import waits for the client to be ready, then 5 seconds;
    // a client that closes first never imports.
    void importsOnlyOnceTheClientIsReady()
    {
        // The false keeps start() from signing in, because this test has to watch the clients on
        // their way to being ready.
        start(world({file(11, "webp")}, {set(1, {{"name", "cats"}, {"title", "Cats"}}, {sticker("webp", 11)}),
                                         set(2, {{"name", "blobs"}, {"title", "Blobs"}}, {sticker("webp", 11)}, true, true)}),
              false);
        // An account id of its own for the client that closes, so that anything imported for it
        // could be told from the packs of the other.
        const QString closing = QStringLiteral("tg_777000962");
        auto first = std::make_shared<TdLibClient>(FakeTdJson::instance().binding());
        auto later = std::make_shared<TdLibClient>(FakeTdJson::instance().binding());
        first->create();
        later->create();
        // Both imports are asked for before either client is ready, so neither may do anything
        // yet.
        TelegramStickerService::importWhenReady(first, m_repository, closing);
        TelegramStickerService::importWhenReady(later, m_repository, account);
        QTRY_COMPARE(first->authState(), TdAuthState::waitTdlibParameters);
        await(first->send({{"@type", "close"}}));
        // The answer to "close" can come before the state updates after it.
        QTRY_COMPARE(first->authState(), TdAuthState::closed);

        // Signs in step by step, each answer awaited before the next request, and leaves out the
        // code until the clock below is connected.
        await(later->send({{"@type", "setTdlibParameters"}, {"database_directory", TdLibDirectories::account(account)}, {"database_encryption_key", "k"}}));
        await(later->send({{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", phone}}));
        // Stays invalid until the client reports that it is ready, so isValid() also tells whether
        // that has happened.
        QElapsedTimer sinceReady;
        connect(later.get(), &TdLibClient::authStateChanged, this, [&](TdAuthState state) {
            if (state == TdAuthState::ready)
                sinceReady.start();
        });
        await(later->send({{"@type", "checkAuthenticationCode"}, {"code", m_world->code}}));
        QTRY_VERIFY(sinceReady.isValid());
        // The start-up delay alone takes up the 5 seconds that QTRY_VERIFY allows by default,
        // hence the longer limit. Both kinds of set have to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(pack("telegram", "cats") && pack("telegram_emoji", "blobs"), 15000);
        // The clock here starts a moment after the import's timer.
        QVERIFY2(sinceReady.elapsed() >= TelegramStickerService::startUpDelay.count() - 20, qPrintable(QString::number(sinceReady.elapsed())));
        const QList<std::pair<int, QJsonObject>> asked = m_world->requestsOf("getInstalledStickerSets");
        // One request for each kind of set, regular and custom emoji. An import by the closed
        // client would have added to them.
        QCOMPARE(asked.size(), 2);
        QVERIFY(std::all_of(asked.begin(), asked.end(), [](const auto &request) { return request.first == 0; }));
        QVERIFY(!await(m_repository->getPackBySourceId("telegram", "cats", closing)));
    }
};

// Runs the private slots as tests, with init() and cleanup() around each and skipsOrCapsBadInput()
// once for every row of its data function. It also sets up the application object that timers and
// the event loop need.
QTEST_MAIN(TelegramStickerServiceTest)
#include "tst_telegram_sticker_service.moc"
