// The local emoji store above the tables: usages read back, completion's
// shortcode search kept in step with the store, a pack deleted
// with every file that can go, the collection that is published, and the
// user's own pack read from account data that any client may write.

#include "core/utils/logger.h"
#include "core/utils/owned_paths.h"
#include "database/database_test_support.h"
#include "features/emoji/data/emoji_files.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/data/emoji_sync_service.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

// Runs the repository and the publishing code over a temporary database and a data folder emptied
// before each test. Packs are mostly made through addPack(), then changed or read through the
// repository, and the results are compared with the tables, the files on disk or the collected log
// lines. No test here needs a server: the sync service gets no client, and the account data is
// handed in as plain JSON.
class EmojiRepositoryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_database;
    std::shared_ptr<EmojiRepository> m_repository;
    // Holds log lines of every level, so the tests filter it by text before they count.
    QStringList m_log;

    // `key` serves as both name and source id, so each key gives a pack of its own. The emoji are
    // inserted in the order of `i`, which the tests on order rely on. With a count of 0 `make` is
    // never called and may be empty.
    qint64 addPack(const QString &key, int count, const std::function<CustomEmoji(int)> &make)
    {
        EmojiPacksCompanion pack{.name = key, .source = QStringLiteral("local"), .sourceId = std::optional<QString>(key)};
        const qint64 id = await(m_repository->upsertPack(pack)).id;
        for (int i = 0; i < count; ++i)
            await(m_repository->insertEmoji(id, make(i)));
        return id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must be set before init() deletes the data folder, so that the folder removed is the one
        // for tests.
        QStandardPaths::setTestModeEnabled(true);
        setupLogging([this](const QString &text) { m_log.append(text); });
    }

    void init()
    {
        QDir(appSupportDirectory()).removeRecursively();
        m_database = std::make_unique<TempDatabase>();
        m_repository = std::make_shared<EmojiRepository>((*m_database)->emojiDao());
        m_log.clear();
    }

    void cleanup()
    {
        m_repository.reset();
        m_database.reset();
    }

    void unknownUsagesReadAsBoth()
    {
        const qint64 pack = addPack("p", 0, {});
        // Written through the DAO so that the raw values reach the table. "Sticker" then reads as
        // "both", which shows that the known usages are matched with their case.
        for (const QString &usage : {"Sticker", "", "sticker", "emoticon"})
            await((*m_database)->emojiDao().insertEmoji({.packId = pack, .shortcode = usage, .localPath = "/x", .usage = usage}));
        QStringList usages;
        for (const CustomEmoji &emoji : await(m_repository->getEmojisForPack(pack)))
            usages.append(emoji.usage);
        QCOMPARE(usages, (QStringList{"both", "both", "sticker", "emoticon"}));
    }

    // Completion answers from memory as the database does (ASCII case
    // folded, stickers left out, the first ten stored, "_" a wildcard), and
    // the first answer after any write already holds it.
    void shortcodeSearchAgreesWithTheStoreAfterEveryWrite()
    {
        EmojiDao &dao = (*m_database)->emojiDao();
        // Eight shortcodes that differ in case, accent or usage, followed by blob_8 to blob_19, so
        // that "bl" has far more than ten matches and the limit comes into play.
        const QStringList shortcodes{"Blob", "blob2", "blue", "BLAZE", "bl_x", "sticky", "blób", "cat"};
        const qint64 pack = addPack("p", int(shortcodes.size()) + 12, [&](int i) {
            const QString shortcode = i < shortcodes.size() ? shortcodes[i] : QStringLiteral("blob_%1").arg(i);
            return CustomEmoji{0, shortcode, "/x", {}, "image/png", {}, {}, shortcode == "sticky" ? "sticker" : "both"};
        });
        // Takes the database's answer as the truth and compares whole emoji in their order, not
        // just shortcodes. An empty result means that both passes agreed.
        const auto differences = [&](const QString &prefix) {
            QStringList found;
            // The first search may load the index; the second answers from it.
            for (int pass = 0; pass < 2; ++pass) {
                const QList<CustomEmoji> ours = await(m_repository->searchByShortcode(prefix));
                const QList<CustomEmoji> stored = CustomEmoji::fromRows(await(dao.searchByShortcode(prefix)));
                if (ours != stored)
                    found.append(QStringLiteral("%1 (pass %2): %3 of %4").arg(prefix).arg(pass).arg(ours.size()).arg(stored.size()));
            }
            return found.join(u'\n');
        };
        // "blÓ" next to "blób" shows that only ASCII letters are folded, "bl_" and "blob_1" try
        // the wildcard, "st" meets only a sticker, and "zz" meets nothing.
        for (const QString &prefix : {"bl", "BL", "Blob", "blob_1", "bl_", "blo", "st", "blÓ", "blób", "zz", "c"})
            QCOMPARE(differences(prefix), QString());

        const qint64 added = await(m_repository->insertEmoji(pack, CustomEmoji{0, "blazing", "/y", {}, "image/png", {}, {}, "emoticon"}));
        // "blazi" matches the new emoji alone, so a search that missed the insert would give 0
        // here.
        QCOMPARE(await(m_repository->searchByShortcode("blazi")).size(), 1);
        await(m_repository->updateEmojiMxcUrl(added, "mxc://localhost/new"));
        // The shortcode did not change, so only an index that also follows updates of other fields
        // returns the new address.
        QCOMPARE(await(m_repository->searchByShortcode("blazi")).value(0).mxcUrl, std::optional<QString>("mxc://localhost/new"));
        QCOMPARE(differences("bla"), QString());
        await(m_repository->deletePack(pack));
        // After the delete the index must be empty too; emoji left over in memory would show up
        // here although their rows are gone.
        QCOMPARE(await(m_repository->searchByShortcode("bl")).size(), 0);
        QCOMPARE(differences("bl"), QString());
    }

    // The second file cannot go (a folder with content stands there): the
    // first and third still do, one warning names the pack, all rows go.
    void deletePackTriesEveryFile()
    {
        const QString folder = emojiPackDirectory(1);
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/stuck.png/inside")));
        const QStringList files{folder + "/a.png", folder + "/stuck.png", folder + "/c.png", folder + "/gone.png",
                                appSupportDirectory() + "/outside.png"};
        // "gone.png" is never created: a row whose file is already missing must not add a warning.
        for (const QString &path : {files[0], files[2], files[4]}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Emoji number i points at files[i], so the five rows cover a plain file, a stuck one,
        // another plain one, a missing one and one outside the emoji folder.
        const qint64 pack = addPack("p", int(files.size()), [&](int i) {
            return CustomEmoji{0, QString::number(i), files[i], {}, "image/png", {}, {}, "both"};
        });

        await(m_repository->deletePack(pack));

        QVERIFY(!QFile::exists(files[0]));
        QVERIFY(QFile::exists(files[1]));
        QVERIFY(!QFile::exists(files[2]));
        // The row named this file, yet it lies outside the emoji folder and so must be left alone.
        QVERIFY(QFile::exists(files[4]));
        const QStringList warnings = m_log.filter(QStringLiteral("Failed to delete local emoji files for pack %1: ").arg(pack));
        QCOMPARE(warnings.size(), 2); // the stuck file and the one outside the emoji folder
        // The rows go even though two of the files could not be removed.
        QCOMPARE(await(m_repository->getEmojisForPack(pack)).size(), 0);
        QCOMPARE(await(m_repository->getAllPacks()).size(), 0u);
    }

    // The first emoji of each shortcode across packs, only those with a
    // content address, a valid shortcode and a publishable type, 500 at most.
    void collectsWhatCanBePublished()
    {
        // The prefix is captured by value because the returned function outlives this call. All
        // emoji of a pack share one address, which later tells the pack an image came from.
        auto valid = [](const QString &prefix) {
            return [prefix](int i) { return CustomEmoji{0, prefix + QString::number(i), "/f", "mxc://s/" + prefix, "image/png", 8, {}, "both"}; };
        };
        addPack("first", 300, valid("a"));
        // Six entries, each with one reason to be left out: a shortcode already taken, one of 65
        // characters, one with an accent, an empty one, a type that is no image, and no content
        // address.
        addPack("odd", 6, [](int i) {
            const QList<CustomEmoji> odd{{0, "a0", "/f", "mxc://s/dup", "image/png", {}, {}, "both"},
                                         {0, QString(65, u'x'), "/f", "mxc://s/l", "image/png", {}, {}, "both"},
                                         {0, "é", "/f", "mxc://s/e", "image/png", {}, {}, "both"},
                                         {0, "", "/f", "mxc://s/n", "image/png", {}, {}, "both"},
                                         {0, "text", "/f", "mxc://s/t", "text/plain", {}, {}, "both"},
                                         {0, "local", "/f", {}, "image/png", {}, {}, "both"}};
            return odd[i];
        });
        addPack("second", 300, valid("b"));
        addPack("third", 300, valid("c"));

        // Collecting reads only the repository, so the service can do without a client here.
        EmojiSyncService service(nullptr, m_repository);
        int skipped = 0;
        const QJsonObject images = await(service.collectImages(skipped));
        QCOMPARE(images.size(), EmojiSyncService::maxPublishedEmoji);
        // Exactly the six odd entries are counted; the 400 valid ones beyond the cap are not.
        QCOMPARE(skipped, 6);
        QCOMPARE(images.value("a0").toObject().value("url").toString(), QStringLiteral("mxc://s/a"));
        // The emoji has no height, so "h" is left out instead of being written as null or 0.
        QCOMPARE(images.value("a0").toObject().value("info").toObject(), (QJsonObject{{"mimetype", "image/png"}, {"w", 8}}));
        // 300 from the first pack leave room for 200 from the second, b0 to b199, and none from
        // the third.
        QVERIFY(images.contains("b199"));
        QVERIFY(!images.contains("b200"));
        QCOMPARE(m_log.filter(QStringLiteral("Capping published emoji at 500")).size(), 1);
    }

    void ownPackSkipsMalformedEntries_data()
    {
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<QStringList>("shortcodes");
        QTest::newRow("no event") << QJsonObject() << QStringList{};
        QTest::newRow("images not an object") << QJsonObject{{"images", QJsonArray{1}}} << QStringList{};
        // Each bad entry is dropped by itself and does not spoil its neighbours. "f" stays because
        // the address only has to be a string here; its form is not looked at.
        QTest::newRow("good, empty, null and odd entries")
            << QJsonObject{{"images", QJsonObject{{"a", QJsonObject{{"url", "mxc://s/a"}}}, {"b", QJsonObject{}}, {"c", QJsonValue()},
                                                  {"d", 5}, {"e", QJsonObject{{"url", 7}}}, {"f", QJsonObject{{"url", "anything"}}}}}}
            << QStringList{"a", "f"};
    }

    void ownPackSkipsMalformedEntries()
    {
        QFETCH(QJsonObject, content);
        QFETCH(QStringList, shortcodes);
        QStringList found = userEmoteUrls(content).keys();
        // The addresses come in a hash, whose key order is not fixed, so the keys are sorted
        // before they are compared.
        found.sort();
        QCOMPARE(found, shortcodes);
    }
};

QTEST_GUILESS_MAIN(EmojiRepositoryTest)
#include "tst_emoji_repository.moc"
