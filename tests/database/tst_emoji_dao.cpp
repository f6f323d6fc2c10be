// EmojiDao.

#include "database_test_support.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Exercises the emoji DAO against a temporary database that each test creates for itself, so rows
// never carry over from one test to the next. The helpers fill packs from short specs and reduce
// result rows to their shortcodes. Tests then await DAO calls and compare rows, counts and ids.
// Many expectations depend on insertion order, because the searches are expected to return rows in
// ascending id order.
struct EmojiSpec
{
    QString shortcode;
    QString usage;
};

// One pack holding the given emoji, in that order; returns the pack id.
// Without a source id, each pack gets one of its own.
qint64 addPack(OstrelDatabase &db, const std::vector<EmojiSpec> &emoji, std::optional<QString> accountId = std::nullopt,
               QString sourceId = QString())
{
    // The counter lives as long as the process, so generated ids such as pack1 and pack2 differ
    // even when one test adds several packs. Repeating one for the same source and account would
    // break the uniqueness that packsAreUniqueBySource checks.
    static int packs = 0;
    if (sourceId.isEmpty())
        sourceId = QStringLiteral("pack%1").arg(++packs);
    const qint64 pack = await(db.emojiDao().insertPack({.name = QStringLiteral("Pack"),
                                                        .source = QStringLiteral("local"),
                                                        .sourceId = std::optional(sourceId),
                                                        .accountId = accountId}));
    // Each insert is awaited before the next begins, so ids rise in list order. The expected
    // search results and the first emoji path rely on this.
    for (const auto &[shortcode, usage] : emoji)
        await(db.emojiDao().insertEmoji({.packId = pack,
                                         .shortcode = shortcode,
                                         .localPath = QStringLiteral("/emoji/") + shortcode + QStringLiteral(".png"),
                                         .usage = usage}));
    return pack;
}

// Keeps the row order, so comparing the result with a list checks the sorting as well as the
// matches.
QStringList shortcodes(const std::vector<CustomEmojiRow> &rows)
{
    QStringList codes;
    for (const auto &row : rows)
        codes.append(row.shortcode);
    return codes;
}

} // namespace

class TestEmojiDao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shortcodeSearches_data()
    {
        // Column names and types must match the QFETCH lines in shortcodeSearches, which looks
        // them up by name at run time.
        QTest::addColumn<bool>("emoticonsOnly");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // Here xab is left out because its ab is not at the start, while ABC matches despite its
        // case.
        QTest::newRow("prefix ignores ASCII case") << true << "ab" << QStringList{"abc", "ABC"};
        QTest::newRow("prefix skips stickers") << true << "st" << QStringList{};
        QTest::newRow("substring, any usage") << false << "b" << QStringList{"abc", "ABC", "xab", "stab", "axb"};
        // The underscore stands for exactly one character: axb fits, but abc and stab have nothing
        // between their a and b.
        QTest::newRow("underscore is a wildcard") << false << "a_b" << QStringList{"axb"};
        QTest::newRow("percent matches everything") << false << "%" << QStringList{"abc", "ABC", "xab", "stab", "axb", "É"};
        // Case folding covers ASCII only, so the lower-case letter does not find the stored É.
        QTest::newRow("other letters keep their case") << false << "é" << QStringList{};
    }

    void shortcodeSearches()
    {
        QFETCH(bool, emoticonsOnly);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        TempDatabase db;
        addPack(*db.db, {{"abc", "emoticon"}, {"ABC", "both"}, {"xab", "both"}, {"stab", "sticker"}, {"axb", "both"}, {"É", "both"}});
        const auto rows = await(emoticonsOnly ? db->emojiDao().searchByShortcode(text) : db->emojiDao().searchAllByShortcode(text));
        QCOMPARE(shortcodes(rows), found);
    }

    void searchesKeepTheLowestIdsUpToTheirLimit()
    {
        TempDatabase db;
        std::vector<EmojiSpec> many;
        // Padding to three digits makes the name show the insertion position: 0 gives e000 and 119
        // gives e119.
        for (int i = 0; i < 120; ++i)
            many.push_back({QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("both")});
        addPack(*db.db, many);
        const auto ten = await(db->emojiDao().searchByShortcode(QStringLiteral("e")));
        QCOMPARE(ten.size(), 10u);
        // The ten lowest ids belong to e000 through e009, so the last row shows both the order and
        // the cut-off.
        QCOMPARE(ten.back().shortcode, QStringLiteral("e009"));
        QCOMPARE(await(db->emojiDao().searchAllByShortcode(QStringLiteral("e"))).size(), 100u);
    }

    // The lookup respects case, unlike the searches, and returns matches from every pack whatever
    // their usage or account, oldest first.
    void findByShortcodeIsExact()
    {
        TempDatabase db;
        const qint64 older = addPack(*db.db, {{"party", "both"}});
        const qint64 newer = addPack(*db.db, {{"party", "sticker"}}, QStringLiteral("@a:x"), QStringLiteral("room:pack"));
        QCOMPARE(await(db->emojiDao().findByShortcode(QStringLiteral("Party"))).size(), 0u);
        const auto rows = await(db->emojiDao().findByShortcode(QStringLiteral("party")));
        QCOMPARE(rows.size(), 2u);
        QCOMPARE(rows[0].packId, older);
        QCOMPARE(rows[1].packId, newer);
    }

    void packLookupsByAccount()
    {
        TempDatabase db;
        const qint64 personal = addPack(*db.db, {}, std::nullopt, QStringLiteral("personal"));
        const qint64 imported = addPack(*db.db, {}, QStringLiteral("@a:x"), QStringLiteral("!room:pack"));
        auto &dao = db->emojiDao();

        // A null account is a value to match here, not a wildcard: it finds the pack without an
        // account, and asking for the same pack under @a:x finds nothing.
        const auto found = await(dao.getPackBySourceId(QStringLiteral("local"), QStringLiteral("personal"), std::nullopt));
        // The fallback of -1 turns a missing pack into a failed comparison instead of a read from
        // an empty optional.
        QCOMPARE(found ? found->id : -1, personal);
        QCOMPARE(await(dao.getPackBySourceId(QStringLiteral("local"), QStringLiteral("personal"), QStringLiteral("@a:x"))), std::nullopt);
        const auto packs = await(dao.getPacksForAccount(QStringLiteral("@a:x")));
        QCOMPARE(packs.size(), 1u);
        QCOMPARE(packs.front().id, imported);

    }

    // Imports that overlap ask for the same triple: one pack, the second
    // told it was there already; a plain insert of a copy is refused.
    void packsAreUniqueBySource()
    {
        TempDatabase db;
        auto &dao = db->emojiDao();
        const EmojiPacksCompanion personal{.name = QStringLiteral("Personal"), .source = QStringLiteral("local"),
                                           .sourceId = std::optional<QString>(QStringLiteral("personal"))};
        // Both calls start before either is awaited. Awaiting the first here would only test one
        // upsert after another.
        auto first = dao.upsertPack(personal);
        auto second = dao.upsertPack(personal);
        const EmojiDao::PackUpsert made = await(std::move(first));
        const EmojiDao::PackUpsert found = await(std::move(second));
        QVERIFY(made.created);
        QVERIFY(!found.created);
        QCOMPARE(found.id, made.id);
        // The account is part of the key, so the same source and source id under @a:x makes a
        // second pack.
        EmojiPacksCompanion elsewhere = personal;
        elsewhere.accountId = std::optional<QString>(QStringLiteral("@a:x"));
        QVERIFY(await(dao.upsertPack(elsewhere)).created);
        // Standard SQL unique constraints treat nulls as distinct, yet this copy with a null
        // account must still be refused. The count of two below confirms that it left no row.
        QVERIFY(failureOf(dao.insertPack(personal)).contains(QStringLiteral("UNIQUE")));
        QCOMPARE(await(dao.getAllPacks()).size(), 2u);
    }

    void packInsertTakesTheDefaults()
    {
        TempDatabase db;
        const qint64 id = await(db->emojiDao().insertPack({.name = QStringLiteral("Plain")}));
        const auto packs = await(db->emojiDao().getAllPacks());
        QCOMPARE(packs.size(), 1u);
        QCOMPARE(packs[0].id, id);
        QCOMPARE(packs[0].source, QStringLiteral("matrix"));
        QCOMPARE(packs[0].sortOrder, 0);
        // The difference is signed and time passes between insert and check, hence the absolute
        // value and the two seconds of slack.
        QVERIFY(qAbs(packs[0].createdAt.secsTo(QDateTime::currentDateTime())) <= 2);
    }

    void deletePackRemovesItsEmojiOnly()
    {
        TempDatabase db;
        const qint64 doomed = addPack(*db.db, {{"a", "both"}, {"b", "both"}});
        const qint64 kept = addPack(*db.db, {{"c", "both"}}, QStringLiteral("@a:x"), QStringLiteral("other"));
        WatchRecorder keptEmoji(db->emojiDao().watchEmojisForPack(kept));
        // Waiting for the initial result before deleting fixes the count: one event here plus one
        // for each deletePack call makes three.
        QVERIFY(keptEmoji.waitFor(1));

        await(db->emojiDao().deletePack(doomed));
        // Deleting an unknown id is not an error, and it still wakes the watcher although no row
        // changes.
        await(db->emojiDao().deletePack(12345));
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT id FROM emoji_packs")), QStringList{QString::number(kept)});
        QCOMPARE(shortcodes(await(db->emojiDao().getEmojisForPack(kept))), QStringList{"c"});
        QCOMPARE(await(db->emojiDao().getEmojisForPack(doomed)).size(), 0u);
        // The emoji table was written: its watchers re-ran, twice.
        QCOMPARE(keptEmoji.events.size(), 3u);
    }

    void firstEmojiPathAndContentAddresses()
    {
        TempDatabase db;
        const qint64 pack = addPack(*db.db, {{"first", "both"}, {"second", "both"}});
        const qint64 empty = addPack(*db.db, {});
        auto &dao = db->emojiDao();
        QCOMPARE(await(dao.getFirstEmojiPath(pack)), std::optional(QStringLiteral("/emoji/first.png")));
        // An empty pack and an unknown pack id give the same answer, so callers cannot tell them
        // apart by this call.
        QCOMPARE(await(dao.getFirstEmojiPath(empty)), std::nullopt);
        QCOMPARE(await(dao.getFirstEmojiPath(999)), std::nullopt);

        // An emoji of a pack that does not exist is written all the same.
        const qint64 orphan = await(dao.insertEmoji({.packId = 999, .shortcode = QStringLiteral("o"), .localPath = QStringLiteral("/o")}));
        // The result is the number of rows updated: 1 for the orphan, 0 for the unknown id 4242
        // below.
        QCOMPARE(await(dao.updateEmojiMxcUrl(orphan, QStringLiteral("mxc://x/y"))), 1);
        QCOMPARE(await(dao.getEmojisForPack(999)).front().mxcUrl, std::optional(QStringLiteral("mxc://x/y")));
        // Passing no value clears the stored address; it does not mean leaving the column alone.
        QCOMPARE(await(dao.updateEmojiMxcUrl(orphan, std::nullopt)), 1);
        const CustomEmojiRow cleared = await(dao.getEmojisForPack(999)).front();
        QCOMPARE(cleared.mxcUrl, std::nullopt);
        // The insert gave no MIME type, so this is the default, and it survives both address
        // updates.
        QCOMPARE(cleared.mimeType, QStringLiteral("image/png"));
        QCOMPARE(await(dao.updateEmojiMxcUrl(4242, std::nullopt)), 0);
    }
};

// Supplies main with a QCoreApplication, so the tests run without a display. The moc output
// included after it needs the full class definition above, because the class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestEmojiDao)
#include "tst_emoji_dao.moc"
