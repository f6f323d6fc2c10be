// The in-room search: the pause in typing, local hits followed by the
// server's new ones, stepping between hits without wrapping, and no stale
// answer over a newer query. The sources are stand-ins whose answers come
// after chosen delays.

#include "features/search/presentation/providers/in_room_search.h"
#include "search_test_support.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Drives an InRoomSearch through its query and its up and down steps, then checks the hits, the
// current index and the selection signal. A Fixture supplies two source functions that log each
// text they are asked for and answer with hits named after it, so most ids show which source and
// query they came from. Tests set the fixture's switches before the query, because the sources
// read them when they are built or asked. Answers come through the event loop, so tests wait with
// QTRY_COMPARE before they look at ids. mergeRoomHits, which joins the two lists, is also tested
// on its own with fixed lists.
const QString kRoom = QStringLiteral("!room:x");

MessageSearchResult localHit(const QString &eventId)
{
    return {eventId, kRoom, QStringLiteral("Alice"), QStringLiteral("text"), QDateTime::fromSecsSinceEpoch(100), false};
}

// The body is a JSON value rather than a string, so that a row can send a number or an object
// where text belongs. An empty roomId gives an event that does not name its room.
matrix::RoomEvent serverEvent(const QString &eventId, const QJsonValue &body = QStringLiteral("text"), const QString &roomId = kRoom)
{
    matrix::RoomEvent event;
    event.eventId = eventId;
    event.roomId = roomId;
    event.type = QStringLiteral("m.room.message");
    event.sender = QStringLiteral("@bob:x");
    event.originServerTs = 5000;
    event.content.insert(QStringLiteral("body"), body);
    return event;
}

// Member order matters: the source functions capture `this`, so the search stands after the logs
// and switches they use and is destroyed before them. The spy needs a finished search, so it comes
// last.
struct Fixture
{
    QStringList localSearches;
    QStringList serverSearches;
    // Counts answers that have arrived, while localSearches grows as soon as a search is asked
    // for. The gap between the two lets a test wait for a late answer.
    int localAnswers = 0;
    // Milliseconds by query text; a text that is not listed answers without delay.
    QHash<QString, int> localDelay;
    bool askServer = true;
    bool serverFails = false;
    // Hits found only locally. "$both" is added on top, so 2 gives three local hits, and four in
    // all once the server adds its own.
    int localHits = 2;

    InRoomSearch search{[this] {
        RoomSearchSources sources;
        sources.local = [this](QString text) {
            localSearches.append(text);
            std::vector<MessageSearchResult> hits;
            for (int i = 0; i < localHits; ++i)
                hits.push_back(localHit(QStringLiteral("$local%1-%2").arg(i).arg(text)));
            hits.push_back(localHit(QStringLiteral("$both")));
            return counted(answerLater(localDelay.value(text, 0), hits), localAnswers);
        };
        // With askServer off, sources.server is left unset, which is how a search without a server
        // is expressed.
        if (askServer) {
            sources.server = [this](QString text) {
                serverSearches.append(text);
                // "$both" repeats a local hit, so of these two events only "$server-<text>" adds
                // to the count. A non-empty failure text makes answerLater throw instead of
                // answering.
                return answerLater(0, QList<matrix::RoomEvent>{serverEvent(QStringLiteral("$both")), serverEvent(QStringLiteral("$server-") + text)},
                                   serverFails ? QStringLiteral("offline") : QString());
            };
        }
        return sources;
    }};
    QSignalSpy selected{&search, &InRoomSearch::resultSelected};

    // The signal's first argument is the event id; before any selection this is an empty string.
    QString lastSelected() const { return selected.isEmpty() ? QString() : selected.last().at(0).toString(); }
};

} // namespace

class TestInRoomSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mergesServerHitsAfterTheLocalOnes_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QList<matrix::RoomEvent>>("server");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("server only") << QStringList{} << QList{serverEvent("$a"), serverEvent("$b")} << QStringList{"$a", "$b"};
        QTest::newRow("found both ways: once, as the local hit")
            << QStringList{"$l", "$a"} << QList{serverEvent("$a"), serverEvent("$s")} << QStringList{"$l", "$a", "$s"};
        QTest::newRow("repeated by the server") << QStringList{} << QList{serverEvent("$a"), serverEvent("$a")} << QStringList{"$a"};
        QTest::newRow("no event") << QStringList{"$l"} << QList{matrix::RoomEvent{}} << QStringList{"$l"};
        // Of a number, an object and a text as body, only the event with the text becomes a hit.
        QTest::newRow("body not text")
            << QStringList{} << QList{serverEvent("$n", 42), serverEvent("$o", QJsonObject{}), serverEvent("$t")} << QStringList{"$t"};
    }

    void mergesServerHitsAfterTheLocalOnes()
    {
        QFETCH(QStringList, local);
        QFETCH(QList<matrix::RoomEvent>, server);
        QFETCH(QStringList, expected);
        std::vector<MessageSearchResult> localHits;
        for (const QString &id : local)
            localHits.push_back(localHit(id));
        const auto merged = mergeRoomHits(localHits, server, kRoom);
        QCOMPARE(ids(merged), expected);
        // A hit that both sides found counts as local: with local "$l", "$a" and server "$a",
        // "$s", only "$s" is marked as the server's.
        for (const auto &hit : merged)
            QCOMPARE(hit.isServerResult, !local.contains(hit.eventId));
    }

    void aServerHitWithoutRoomIsOfTheSearchedRoom()
    {
        const auto merged = mergeRoomHits({}, {serverEvent("$a", QStringLiteral("hello"), QString())}, kRoom);
        QCOMPARE(merged.size(), 1u);
        // The sender is shown by the plain user id, and the event's 5000 is read as milliseconds,
        // unlike the seconds used in localHit.
        QCOMPARE(merged[0], (MessageSearchResult{"$a", kRoom, "@bob:x", "hello", QDateTime::fromMSecsSinceEpoch(5000), true}));
    }

    void searchesOnceAfterThePauseAndSelectsTheNewestHit()
    {
        Fixture f;
        // Both queries are set before the event loop turns, so the second replaces the first
        // within the pause. One search runs, for the trimmed "te".
        f.search.setQuery(QStringLiteral("t"));
        f.search.setQuery(QStringLiteral(" te "));
        QCOMPARE(f.search.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.search.count(), 4, 5000);
        QCOMPARE(f.localSearches, QStringList{"te"});
        QCOMPARE(f.serverSearches, QStringList{"te"});
        QCOMPARE(ids(f.search.results()), (QStringList{"$local0-te", "$local1-te", "$both", "$server-te"}));
        QCOMPARE(f.search.currentIndex(), 0);
        // The server's hits join the end of the list without selecting again, so the user's place
        // is kept.
        QCOMPARE(f.selected.count(), 1);
        QCOMPARE(f.lastSelected(), QStringLiteral("$local0-te"));
    }

    void blankQueryClearsAtOnceAndSearchesNothing()
    {
        Fixture f;
        f.search.setQuery(QStringLiteral("te"));
        QTRY_COMPARE_WITH_TIMEOUT(f.search.count(), 4, 5000);
        f.search.setQuery(QStringLiteral("   "));
        QCOMPARE(f.search.count(), 0);
        QCOMPARE(f.search.currentIndex(), -1);
        // Twice the pause is long enough for a search of the blank text to have started and shown
        // up in the log.
        QTest::qWait(2 * int(InRoomSearch::kPause.count()));
        QCOMPARE(f.localSearches, QStringList{"te"});

        // Without hits, stepping selects nothing.
        const int before = f.selected.count();
        f.search.navigateDown();
        f.search.navigateUp();
        QCOMPARE(f.selected.count(), before);
        QCOMPARE(f.search.currentIndex(), -1);
    }

    void stepsWithoutWrappingAround()
    {
        Fixture f;
        // Three local hits, "$both" and the server's one make five, with indexes 0 to 4.
        f.localHits = 3;
        f.search.setQuery(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(f.search.count(), 5, 5000);
        f.search.navigateUp();
        QCOMPARE(f.search.currentIndex(), 0);
        QCOMPARE(f.lastSelected(), QStringLiteral("$local0-x"));
        // Four steps from index 0 reach 4, the last hit.
        for (int i = 0; i < 4; ++i)
            f.search.navigateDown();
        QCOMPARE(f.search.currentIndex(), 4);
        QCOMPARE(f.lastSelected(), QStringLiteral("$server-x"));
        const int before = f.selected.count();
        f.search.navigateDown();
        QCOMPARE(f.search.currentIndex(), 4);
        QCOMPARE(f.selected.count(), before + 1); // selected again
        QCOMPARE(f.lastSelected(), QStringLiteral("$server-x"));
        f.search.navigateUp();
        QCOMPARE(f.lastSelected(), QStringLiteral("$both"));
    }

    void withoutTheServerOnlyLocalHits()
    {
        Fixture f;
        f.askServer = false;
        f.search.setQuery(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(f.search.count(), 3, 5000);
        QVERIFY(f.serverSearches.isEmpty());
    }

    void aFailingServerLeavesTheLocalHits()
    {
        Fixture f;
        f.serverFails = true;
        f.search.setQuery(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(f.search.count(), 3, 5000);
        QCOMPARE(ids(f.search.results()), (QStringList{"$local0-x", "$local1-x", "$both"}));
    }

    // An answer that arrives after the query changed is dropped, whether
    // the new query found hits or was emptied.
    void aStaleAnswerNeverReplacesANewerOne()
    {
        Fixture f;
        // The delay has to outlast the typing pause and the whole "fast" search, so that the
        // "slow" answer arrives when newer hits are already shown.
        f.localDelay.insert(QStringLiteral("slow"), 1500);
        f.search.setQuery(QStringLiteral("slow"));
        // The query may change only after "slow" has been asked for; earlier, the pause would
        // swallow it and no stale answer would exist.
        QTRY_COMPARE_WITH_TIMEOUT(f.localSearches, QStringList{"slow"}, 5000);
        f.search.setQuery(QStringLiteral("fast"));
        QTRY_COMPARE_WITH_TIMEOUT(f.search.count(), 4, 5000);
        // Two answers mean that "slow" has arrived too, so the checks below see the state after
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(f.localAnswers, 2, 10000);
        QCOMPARE(ids(f.search.results()), (QStringList{"$local0-fast", "$local1-fast", "$both", "$server-fast"}));
        QCOMPARE(f.lastSelected(), QStringLiteral("$local0-fast"));

        f.search.setQuery(QStringLiteral("slow"));
        // The third entry after "slow" and "fast": the second "slow" search is under way when the
        // query is emptied.
        QTRY_COMPARE_WITH_TIMEOUT(f.localSearches.size(), 3, 5000);
        f.search.setQuery(QString());
        QTRY_COMPARE_WITH_TIMEOUT(f.localAnswers, 3, 10000);
        QCOMPARE(f.search.count(), 0);
        // The server is asked only after a local answer that is still current, and neither "slow"
        // answer was.
        QVERIFY(f.serverSearches.count(QStringLiteral("slow")) == 0);
    }
};

QTEST_GUILESS_MAIN(TestInRoomSearch)
#include "tst_in_room_search.moc"
