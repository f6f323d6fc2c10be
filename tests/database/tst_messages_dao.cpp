// MessagesDao: the message cache, the full-text index and its search.

#include "database_test_support.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// One event as a test describes it, which store() turns into a cache row and an index entry. The
// defaults put an event in one room, under one account and from one sender, so a case names just
// the fields it is about. C++ wants designated initializers in declaration order, so moving a
// field here breaks the lists in the tests below.
struct Message
{
    QString eventId;
    QString roomId = QStringLiteral("!room:x");
    QString account = QStringLiteral("@me:x");
    // Goes into the display name of both rows. The sender's user id is fixed to @alice:x in
    // store(), and that is the id the edit test compares with.
    QString sender = QStringLiteral("Alice");
    QString body;
    qint64 sentAt = 0; // Unix seconds; 0 leaves the event out of the cache
};

// Writes the messages in two DAO calls, cache rows and then index entries. Each message gets an
// index entry, but one with sentAt 0 gets no cache row, so it can be found by search and still has
// no send time. Storing an event id a second time is how the tests rewrite an event.
void store(OstrelDatabase &db, const std::vector<Message> &messages)
{
    std::vector<CachedMessagesCompanion> cache;
    std::vector<MessageIndexEntry> index;
    for (const auto &m : messages) {
        if (m.sentAt)
            cache.push_back({.eventId = m.eventId,
                             .roomId = m.roomId,
                             .accountUserId = m.account,
                             .senderUserId = QStringLiteral("@alice:x"),
                             .senderDisplayName = std::optional(m.sender),
                             .type = QStringLiteral("m.room.message"),
                             .body = std::optional(m.body),
                             .originServerTs = QDateTime::fromSecsSinceEpoch(m.sentAt)});
        // Five values only: the millisecond time that an entry can also carry is not given here.
        // The cache row's originServerTs is thus the one send time that store() hands to the DAO.
        index.push_back({m.eventId, m.roomId, m.account, m.sender, m.body});
    }
    // The cache goes in first, so the send times are on record by the time the entries, which
    // bring none, are indexed.
    await(db.messagesDao().upsertMessages(std::move(cache)));
    await(db.messagesDao().indexMessages(std::move(index)));
}

// Keeps the order in which the search returned the rows, so comparing the result with a list
// checks the ranking as well as the hits. Sorting here would make the order tests pass for
// nothing.
QStringList eventIds(const std::vector<MessageSearchRow> &rows)
{
    QStringList ids;
    for (const auto &row : rows)
        ids.append(row.eventId);
    return ids;
}

} // namespace

// Qt Test calls X_data() first and then X() once for each row it added, where QFETCH looks a
// column up by its name. The slots that need a database open their own TempDatabase, so no rows
// carry over from one case to the next. Results are mostly read back through the DAO;
// queryColumn() reads a table directly where its raw rows matter.
class TestMessagesDao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected text is an FTS5 expression: "body :" limits the match to that column, the
    // quotes make each term a plain string, the star after it makes it a prefix, and terms side by
    // side must all match.
    void sanitizer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expression");
        QTest::newRow("syntax characters go") << "re: (budget) plans" << "body : (\"re\"* \"budget\"* \"plans\"*)";
        // Without a single term the result is an empty string, not an empty "body : ()" group. The
        // search can tell from it that there is nothing to look for.
        QTest::newRow("only syntax and spaces") << " --- !! " << "";
        QTest::newRow("empty") << "" << "";
        // FTS5 takes bare upper-case NOT and OR as operators. Within quotes they are words to find
        // like the others.
        QTest::newRow("operators become words") << "alpha NOT beta OR gamma" << "body : (\"alpha\"* \"NOT\"* \"beta\"* \"OR\"* \"gamma\"*)";
        QTest::newRow("quotes cannot escape the term") << "\"x\" OR body:*" << "body : (\"x\"* \"OR\"* \"body\"*)";
        // Two terms, not four: neither the apostrophe nor the point splits a word.
        QTest::newRow("apostrophe and point stay") << "it's v1.2" << "body : (\"it's\"* \"v1.2\"*)";
        QTest::newRow("unicode white space splits")
            << QStringLiteral("a\u00a0b\u3000c\u2028d\ufeffe\tf\ng") << "body : (\"a\"* \"b\"* \"c\"* \"d\"* \"e\"* \"f\"* \"g\"*)";
        // Control characters are removed without splitting the word: "hel", NUL, "lo" gives the
        // one term "hello", while the space after it still separates.
        QTest::newRow("control characters go")
            << (QStringLiteral("hel") + QChar(0) + QStringLiteral("lo \u0001x\u007f")) << "body : (\"hello\"* \"x\"*)";
        QTest::newRow("other scripts stay") << QStringLiteral("日本語 😀") << QStringLiteral("body : (\"日本語\"* \"😀\"*)");
    }

    void sanitizer()
    {
        QFETCH(QString, text);
        QFETCH(QString, expression);
        QCOMPARE(sanitizeFtsQuery(text), expression);
    }

    void searchMatchesWordPrefixesInTheBodyOnly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // "alpha" is the start of alphabet and "beta" the start of betamax. $alpha has only the
        // first of them and is left out, because every term must match.
        QTest::newRow("every piece as a prefix") << "alpha beta" << QStringList{"$both"};
        // Betty is the sender name stored with $alpha, so a search that also looked at names would
        // find that message.
        QTest::newRow("sender names are not searched") << "Betty" << QStringList{};
        // $both and $alpha contain a word starting with alpha too, but only $not also has the word
        // "not".
        QTest::newRow("operator words are plain words") << "NOT alpha" << QStringList{"$not"};
        // The stored text is "l'école". It is found because the index starts a new word after the
        // apostrophe and ignores both case and accent.
        QTest::newRow("case and diacritics fold") << "ECOLE" << QStringList{"$ecole"};
        QTest::newRow("syntax cannot break the statement") << "\"); DROP TABLE cached_messages; --" << QStringList{};
        QTest::newRow("control characters cannot break it") << (QStringLiteral("alp") + QChar(0) + QStringLiteral("ha beta")) << QStringList{"$both"};
    }

    void searchMatchesWordPrefixesInTheBodyOnly()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        TempDatabase db;
        store(*db.db, {{.eventId = "$both", .body = "the alphabet and a betamax", .sentAt = 100},
                       {.eventId = "$alpha", .sender = "Betty", .body = "alphabet only", .sentAt = 200},
                       {.eventId = "$not", .body = "not alphanumeric", .sentAt = 300},
                       {.eventId = "$ecole", .body = "à l'école", .sentAt = 400}});
        QCOMPARE(eventIds(await(db->messagesDao().searchMessages(query))), found);
        // Counted after the search, so a query text that had managed to change the index would
        // show up here. All four messages count, whether they matched or not.
        QCOMPARE(await(db->messagesDao().getIndexedCount()), 4);
    }

    void queryWithoutTermsTouchesNoDatabase()
    {
        TempDatabase db;
        db->close(); // any statement would now fail
        QCOMPARE(await(db->messagesDao().searchMessages(QStringLiteral("--- !!"))).size(), 0u);
        // The counterpart to the line above: a query with a real term does reach the closed
        // database and fails. This shows that the empty result came from returning early, not from
        // a closed database answering quietly.
        QCOMPARE(failureOf(db->messagesDao().searchMessages(QStringLiteral("x"))), QStringLiteral("Database is closed"));
    }

    // An empty optional means no filter. The filters narrow the matches together, and the limit
    // cuts the list after it has been put in order.
    void searchFiltersByRoomAndAccountNewestFirstUpToTheLimit_data()
    {
        QTest::addColumn<std::optional<QString>>("room");
        QTest::addColumn<std::optional<QString>>("account");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("found");
        const std::optional<QString> none;
        // $other is the newest message at 500 but says "dinner", so it is missing from every row.
        // $uncached has no send time and comes after all dated hits.
        QTest::newRow("everywhere") << none << none << 50 << QStringList{"$4", "$3", "$2", "$1", "$uncached"};
        QTest::newRow("limit") << none << none << 2 << QStringList{"$4", "$3"};
        QTest::newRow("room") << std::optional<QString>("!a:x") << none << 50 << QStringList{"$3", "$1", "$uncached"};
        QTest::newRow("account") << none << std::optional<QString>("@you:x") << 50 << QStringList{"$4", "$3"};
        QTest::newRow("room and account") << std::optional<QString>("!a:x") << std::optional<QString>("@you:x") << 50
                                          << QStringList{"$3"};
        // Room !a:x and account @me:x leave $1 and $uncached. The limit of 1 keeps $1, since a
        // dated hit goes ahead of one without a time.
        QTest::newRow("both, limited") << std::optional<QString>("!a:x") << std::optional<QString>("@me:x") << 1 << QStringList{"$1"};
    }

    void searchFiltersByRoomAndAccountNewestFirstUpToTheLimit()
    {
        QFETCH(std::optional<QString>, room);
        QFETCH(std::optional<QString>, account);
        QFETCH(int, limit);
        QFETCH(QStringList, found);
        TempDatabase db;
        store(*db.db, {{.eventId = "$uncached", .roomId = "!a:x", .body = "lunch"},
                       {.eventId = "$1", .roomId = "!a:x", .body = "lunch", .sentAt = 100},
                       {.eventId = "$2", .roomId = "!b:x", .body = "lunch", .sentAt = 200},
                       {.eventId = "$3", .roomId = "!a:x", .account = "@you:x", .body = "lunch", .sentAt = 300},
                       {.eventId = "$4", .roomId = "!b:x", .account = "@you:x", .body = "lunch", .sentAt = 400},
                       {.eventId = "$other", .roomId = "!a:x", .body = "dinner", .sentAt = 500}});
        const auto rows = await(db->messagesDao().searchMessages(QStringLiteral("lunch"), room, account, limit));
        QCOMPARE(eventIds(rows), found);
        // A hit without a cache row has no send time.
        for (const auto &row : rows)
            QCOMPARE(row.originServerTs.has_value(), row.eventId != QLatin1String("$uncached"));
    }

    // The second store() repeats the event id with another account, sender and text. Both the
    // index entry and the cache row have to take the new values in place of the old ones.
    void rewritingAnEventKeepsOneRowWithTheLatestValues()
    {
        TempDatabase db;
        store(*db.db, {{.eventId = "$e", .body = "first draft", .sentAt = 100}});
        store(*db.db, {{.eventId = "$e", .account = "@you:x", .sender = "Bob", .body = "second draft", .sentAt = 100}});

        // An entry added beside the old one, instead of replacing it, would make this 2.
        QCOMPARE(await(db->messagesDao().getIndexedCount()), 1);
        QCOMPARE(eventIds(await(db->messagesDao().searchMessages(QStringLiteral("first")))), QStringList{});
        const auto rows = await(db->messagesDao().searchMessages(QStringLiteral("second")));
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0].senderDisplayName, QStringLiteral("Bob"));
        // The list has one element, so this checks the new account and also that the cache holds a
        // single row.
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT account_user_id FROM cached_messages")), QStringList{"@you:x"});
    }

    // The purge takes the account's index rows with their rowid map entries
    // and its backfill mark. A map entry left behind would point at whatever
    // row later takes that rowid, and indexing its event again (the account
    // signed in anew) would delete a stranger's row.
    void purgingAnAccountIndexLeavesNoTraceOfIt()
    {
        TempDatabase db;
        store(*db.db, {{.eventId = "$mine", .body = "hello", .sentAt = 100},
                       {.eventId = "$yours", .account = "@you:x", .body = "hello", .sentAt = 300}});
        // Both accounts get a backfill mark, so that a purge clearing every mark can be told from
        // one that clears only its own account's.
        await(db->settingsDao().setSetting(searchBackfillFlagKey(QStringLiteral("@you:x")), QStringLiteral("true")));
        await(db->settingsDao().setSetting(searchBackfillFlagKey(QStringLiteral("@me:x")), QStringLiteral("true")));

        await(db->messagesDao().purgeAccountIndex(QStringLiteral("@you:x")));
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT event_id FROM message_search_rowids")), QStringList{"$mine"});
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT key FROM app_settings")), QStringList{searchBackfillFlagKey("@me:x")});

        // Sent in the same second as the purged message: it takes that rowid.
        store(*db.db, {{.eventId = "$stranger", .body = "hello", .sentAt = 300}});
        store(*db.db, {{.eventId = "$yours", .account = "@you:x", .body = "hello", .sentAt = 300}});
        // $yours and $stranger share the send time 300, and the one indexed later comes first. Had
        // the old map entry of $yours survived the purge, storing it again would have removed
        // $stranger from this list.
        QCOMPARE(eventIds(await(db->messagesDao().searchMessages(QStringLiteral("hello")))), (QStringList{"$yours", "$stranger", "$mine"}));
    }

    void removedMessagesLeaveCacheAndIndex()
    {
        TempDatabase db;
        store(*db.db, {{.eventId = "$gone", .body = "secret plan", .sentAt = 100},
                       {.eventId = "$kept", .body = "secret recipe", .sentAt = 200},
                       {.eventId = "$uncached", .body = "secret uncached"}});
        // Rewritten before removal: the row it was last stored under goes.
        store(*db.db, {{.eventId = "$gone", .body = "secret plan again", .sentAt = 100}});

        // Three kinds of id in one batch: $gone is cached and indexed, $uncached is indexed only,
        // and $never was not stored at all. An unknown id must not keep the others from being
        // removed.
        await(db->messagesDao().writeBatch({.redactedIds = {QStringLiteral("$gone"), QStringLiteral("$uncached"), QStringLiteral("$never")}}));
        QCOMPARE(eventIds(await(db->messagesDao().searchMessages(QStringLiteral("secret")))), QStringList{"$kept"});
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT event_id FROM cached_messages")), QStringList{"$kept"});
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT event_id FROM message_search_rowids")), QStringList{"$kept"});
        QCOMPARE(await(db->messagesDao().getIndexedCount()), 1);
    }

    // The batch holds a cache row, an index entry and a redaction. With the rowid map table
    // dropped the index write cannot succeed, and what was written before it has to be undone with
    // it.
    void aFailingBatchKeepsNoneOfItsWrites()
    {
        TempDatabase db;
        // Stored while the map table still exists, because store() writes to the index as well.
        store(*db.db, {{.eventId = "$old", .body = "first words", .sentAt = 100}});
        // The index write fails after the cache write of the same batch.
        runSql(db.path, QStringLiteral("DROP TABLE message_search_rowids"));
        MessageIndexBatch batch;
        // Built by hand because store() makes two separate DAO calls, while here all the writes
        // must travel in a single writeBatch().
        batch.messages.push_back({.eventId = QStringLiteral("$new"),
                                  .roomId = QStringLiteral("!room:x"),
                                  .accountUserId = QStringLiteral("@me:x"),
                                  .senderUserId = QStringLiteral("@alice:x"),
                                  .type = QStringLiteral("m.room.message"),
                                  .body = std::optional(QStringLiteral("second words")),
                                  .originServerTs = QDateTime::fromSecsSinceEpoch(200)});
        batch.entries.push_back({"$new", "!room:x", "@me:x", "Alice", "second words"});
        batch.redactedIds = {QStringLiteral("$old")};

        const QString failure = failureOf(db->messagesDao().writeBatch(std::move(batch)));
        // Pins down the cause. A batch that failed earlier for some other reason would also leave
        // the tables unchanged, and the checks below would then prove nothing.
        QVERIFY2(failure.startsWith(QLatin1String("no such table: message_search_rowids")), qPrintable(failure));
        // Finding $old alone says two things: the cache row of $new was taken back, and the
        // redaction of $old did not last either.
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT event_id FROM cached_messages")), QStringList{"$old"});
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT event_id FROM message_search_index")), QStringList{"$old"});
    }

    void editReplacesTheTextOnlyForTheSender_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("replaced");
        // store() writes @alice:x as the sender's user id of every cached message, so this editor
        // is the author and the next one is not.
        QTest::newRow("the sender") << "@alice:x" << true;
        QTest::newRow("someone else") << "@mallory:x" << false;
    }

    void editReplacesTheTextOnlyForTheSender()
    {
        QFETCH(QString, editor);
        QFETCH(bool, replaced);
        TempDatabase db;
        store(*db.db, {{.eventId = "$e", .body = "meet at noon", .sentAt = 100}});

        // The second edit names an event that has no row. It must neither fail the batch nor stop
        // the first edit from being applied.
        await(db->messagesDao().writeBatch(
            {.edits = {{QStringLiteral("$e"), editor, QStringLiteral("meet at dusk"), QStringLiteral("<b>dusk</b>")},
                       {QStringLiteral("$missing"), editor, QStringLiteral("x"), std::nullopt}}}));
        // Both words are searched in both cases. An index that held the old and the new text side
        // by side would pass one of the two checks but not the other.
        QCOMPARE(eventIds(await(db->messagesDao().searchMessages(QStringLiteral("dusk")))), replaced ? QStringList{"$e"} : QStringList{});
        QCOMPARE(eventIds(await(db->messagesDao().searchMessages(QStringLiteral("noon")))), replaced ? QStringList{} : QStringList{"$e"});
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT body FROM cached_messages")),
                 QStringList{replaced ? "meet at dusk" : "meet at noon"});
        // Still one entry: the edit rewrites the existing one, and the edit of $missing creates
        // none.
        QCOMPARE(await(db->messagesDao().getIndexedCount()), 1);
    }

    // Search text is outside input: each finds what it literally says or
    // nothing, and never fails.
    void hostileSearchText_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("unbalanced quote") << "\"budget" << QStringList{"$budget"};
        QTest::newRow("unbalanced parenthesis") << "(budget" << QStringList{"$budget"};
        // NEAR is read as one more required word. The body has "budget", but no word starting with
        // "near" or "plan".
        QTest::newRow("NEAR group") << "NEAR(budget plan)" << QStringList{};
        QTest::newRow("AND between words") << "budget AND plan" << QStringList{};
        // The messages have the default sender Alice, so a column filter that took effect would
        // find all three.
        QTest::newRow("column filter") << "sender_display_name:Alice" << QStringList{};
        // The typed star and caret are dropped. "budg" finds "budget" because each term is
        // searched as a prefix anyway.
        QTest::newRow("star and caret") << "^budg*" << QStringList{"$budget"};
        QTest::newRow("only punctuation") << "\"()*^:-+!" << QStringList{};
        // The sanitizer keeps a point inside a term, as "v1.2" shows, so this text may get further
        // than the row above. It still has to end in no hits, not in an error.
        QTest::newRow("only dots and commas") << "..., ;;" << QStringList{};
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('b')) << QStringList{};
        // Seven characters 1430 times over make 10,010. The many terms are all the same word, so
        // the one message that has it satisfies every one of them.
        QTest::newRow("10,000 characters of words") << QStringLiteral("budget ").repeated(1430) << QStringList{"$budget"};
        QTest::newRow("right-to-left") << QStringLiteral("שלום") << QStringList{"$hebrew"};
        // The body of $party does contain this emoji, but an emoji is not a word to the index. In
        // the next row the hit comes from "party" alone.
        QTest::newRow("emoji") << QStringLiteral("🎉") << QStringList{};
        QTest::newRow("word beside emoji") << QStringLiteral("party🎉") << QStringList{"$party"};
    }

    void hostileSearchText()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        TempDatabase db;
        store(*db.db, {{.eventId = "$budget", .body = "the budget (draft) is 'done'", .sentAt = 100},
                       {.eventId = "$hebrew", .body = QStringLiteral("שלום עולם"), .sentAt = 200},
                       {.eventId = "$party", .body = QStringLiteral("party 🎉 tonight"), .sentAt = 300}});
        // The query runs twice, first for its failure text, where an empty string means that it
        // succeeded, and then for its hits.
        QCOMPARE(failureOf(db->messagesDao().searchMessages(query)), QString());
        QCOMPARE(eventIds(await(db->messagesDao().searchMessages(query))), found);
    }

    // A backfill or a scroll back indexes old messages after new ones: the
    // first page is still the newest sent, however many older matches were
    // indexed later, everywhere and in one room.
    void firstPageIsTheNewestSentWhateverTheIndexingOrder_data()
    {
        QTest::addColumn<std::optional<QString>>("room");
        QTest::addColumn<std::optional<QString>>("account");
        QTest::newRow("everywhere") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("in the room") << std::optional<QString>("!room:x") << std::optional<QString>("@me:x");
    }

    void firstPageIsTheNewestSentWhateverTheIndexingOrder()
    {
        QFETCH(std::optional<QString>, room);
        QFETCH(std::optional<QString>, account);
        TempDatabase db;
        std::vector<Message> recent;
        // Sent ten seconds apart, from $new0 at 100,000 to $new9 at 100,090, and indexed before
        // anything else.
        for (int i = 0; i < 10; ++i)
            recent.push_back({.eventId = QStringLiteral("$new%1").arg(i), .body = "hello", .sentAt = 100'000 + 10 * i});
        store(*db.db, recent);
        std::vector<Message> backfill;
        // A thousand older matches, sent from 1000 to 1999, reach the index in the second store().
        // Ranking by indexing order would fill the first page with these.
        for (int i = 0; i < 1000; ++i)
            backfill.push_back({.eventId = QStringLiteral("$old%1").arg(i), .body = "hello", .sentAt = 1000 + i});
        // Another room's newer match, and one without a send time.
        backfill.push_back({.eventId = "$elsewhere", .roomId = "!other:x", .body = "hello", .sentAt = 100'045});
        backfill.push_back({.eventId = "$uncached", .body = "hello"});
        store(*db.db, backfill);

        const auto page = eventIds(await(db->messagesDao().searchMessages(QStringLiteral("hello"), room, account, 5)));
        // The same page with and without the filters: $elsewhere, sent at 100,045, ranks just
        // below $new5 at 100,050 and so misses the first five.
        QCOMPARE(page, (QStringList{"$new9", "$new8", "$new7", "$new6", "$new5"}));
        const auto all = eventIds(await(db->messagesDao().searchMessages(QStringLiteral("hello"), room, account, 2000)));
        // In the room 10 recent, 1000 older and the undated message make 1011; $elsewhere is the
        // twelfth beyond a thousand. The limit of 2000 is above both, so nothing is cut off.
        QCOMPARE(all.size(), room ? 1011 : 1012);
        // Positions 4 to 6. Without a room filter $elsewhere at 100,045 falls between $new5 at
        // 100,050 and $new4 at 100,040.
        QCOMPARE(all.mid(4, 3), room ? QStringList({"$new5", "$new4", "$new3"}) : QStringList({"$new5", "$elsewhere", "$new4"}));
        QCOMPARE(all.mid(all.size() - 2), (QStringList{"$old0", "$uncached"}));
    }

    // Messages of one second (a burst, a page of history read later) keep
    // their send order by the millisecond, whatever the indexing order.
    void messagesOfOneSecondAreNewestFirstByTheMillisecond()
    {
        TempDatabase db;
        // A whole second in milliseconds. Adding 900, 500 or 100 stays within it, while
        // subtracting 1 lands in the second before.
        const qint64 second = 1'766'000'000'000;
        // These entries carry their own send time as a sixth value and have no cache row, so the
        // order can only come from the entry itself.
        std::vector<MessageIndexEntry> live{{"$late", "!room:x", "@me:x", "Alice", "message 491", second + 900},
                                            {"$middle", "!room:x", "@me:x", "Alice", "message 49", second + 500}};
        await(db->messagesDao().indexMessages(std::move(live)));
        // Indexed last but sent first. $early shares its second with the two live messages, so
        // whole seconds could not place it behind them.
        std::vector<MessageIndexEntry> paged{{"$early", "!room:x", "@me:x", "Alice", "message 490", second + 100},
                                             {"$earlier", "!room:x", "@me:x", "Alice", "message 48", second - 1}};
        await(db->messagesDao().indexMessages(std::move(paged)));
        const auto hits = eventIds(await(db->messagesDao().searchMessages(QStringLiteral("message"), QStringLiteral("!room:x"),
                                                                          QStringLiteral("@me:x"), 10)));
        QCOMPARE(hits, (QStringList{"$late", "$middle", "$early", "$earlier"}));
    }

    // store() sets neither is_encrypted nor cached_at, so what is read here was filled in on
    // insert: 0, and the current time in Unix seconds.
    void cacheRowsTakeTheirDefaults()
    {
        TempDatabase db;
        store(*db.db, {{.eventId = "$e", .body = "x", .sentAt = 100}});
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT is_encrypted FROM cached_messages")), QStringList{"0"});
        const qint64 cachedAt = queryColumn(db.path, QStringLiteral("SELECT cached_at FROM cached_messages")).value(0).toLongLong();
        // Two seconds of leeway for the time between the write and this check. Had no row been
        // written, value(0) would give an empty string, which converts to 0 and fails here.
        QVERIFY(qAbs(cachedAt - QDateTime::currentSecsSinceEpoch()) <= 2);
    }

    // The rule is the first message at or after the date, or the latest one if none follows: 150
    // gives $200, and 400 falls back to $300.
    void eventNearDate_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<qint64>("date");
        QTest::addColumn<QString>("eventId");
        QTest::newRow("before every message") << "!a" << qint64(50) << "$100";
        QTest::newRow("between two") << "!a" << qint64(150) << "$200";
        QTest::newRow("exactly at one") << "!a" << qint64(200) << "$200";
        // 250 is exactly when $elsewhere was sent, but that message is in !b, so the lookup goes
        // on to $300.
        QTest::newRow("other rooms do not count") << "!a" << qint64(250) << "$300";
        QTest::newRow("after every message") << "!a" << qint64(400) << "$300";
        QTest::newRow("room without messages") << "!empty" << qint64(100) << "";
    }

    void eventNearDate()
    {
        QFETCH(QString, room);
        QFETCH(qint64, date);
        QFETCH(QString, eventId);
        TempDatabase db;
        // Stored out of time order, so insertion order cannot give the right answer by chance.
        // $200 belongs to another account and is still expected, because the lookup goes by room
        // only.
        store(*db.db, {{.eventId = "$300", .roomId = "!a", .body = "x", .sentAt = 300},
                       {.eventId = "$100", .roomId = "!a", .body = "x", .sentAt = 100},
                       {.eventId = "$200", .roomId = "!a", .account = "@you:x", .body = "x", .sentAt = 200},
                       {.eventId = "$elsewhere", .roomId = "!b", .body = "x", .sentAt = 250}});
        const auto found = await(db->messagesDao().findEventNearDate(QDateTime::fromSecsSinceEpoch(date), room));
        // No result becomes an empty string, which is what the row for the empty room expects.
        QCOMPARE(found.value_or(QString()), eventId);
    }

    void oldestMessageDate()
    {
        TempDatabase db;
        // The newer message is stored first, and the oldest of all, $0 at 50, is in another room.
        // Only a minimum taken within !a gives 100.
        store(*db.db, {{.eventId = "$2", .roomId = "!a", .body = "x", .sentAt = 200},
                       {.eventId = "$1", .roomId = "!a", .body = "x", .sentAt = 100},
                       {.eventId = "$0", .roomId = "!b", .body = "x", .sentAt = 50}});
        QCOMPARE(await(db->messagesDao().getOldestMessageDate(QStringLiteral("!a"))), std::optional(QDateTime::fromSecsSinceEpoch(100)));
        // A room without messages gives no date at all, not the start of the epoch.
        QCOMPARE(await(db->messagesDao().getOldestMessageDate(QStringLiteral("!empty"))), std::nullopt);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMessagesDao)
#include "tst_messages_dao.moc"
