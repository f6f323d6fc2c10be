// SearchNotifier: the pause in typing, rooms by name, local hits followed by
// the server's new ones, and no stale answer over a newer one. The search
// sources are stand-ins whose answers come after chosen delays.

#include "features/search/presentation/providers/search_notifier.h"
#include "search_test_support.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Every hit shares one room, sender, text and time, so the tests tell hits apart by event id and
// by the server flag alone.
MessageSearchResult hit(const QString &eventId, bool server = false)
{
    return {eventId, QStringLiteral("!r:x"), QStringLiteral("Alice"), QStringLiteral("text"), QDateTime::fromSecsSinceEpoch(100), server};
}

// The id is derived from the name ("General" gives "!General"), so distinct names give distinct
// rooms.
OstrelRoomSummary room(const QString &name)
{
    OstrelRoomSummary summary;
    summary.roomId = QLatin1Char('!') + name;
    summary.displayName = name;
    return summary;
}

// Member order matters: the lambdas capture `this` and use the fields above `notifier`, so those
// fields are built before it and outlive it. `tester` comes last because it needs the notifier's
// model, and it goes first on destruction.
struct Fixture
{
    QStringList searched;
    int localAnswers = 0;
    QHash<QString, int> localDelay;
    bool serverFails = false;
    SearchNotifier notifier{SearchSources{
        .rooms = [] { return QList<OstrelRoomSummary>{room("General"), room("Random"), room("general-dev")}; },
        .local = [this](QString text) {
            // Recorded when the search starts, before any delay, whereas `localAnswers` tells how
            // many local answers have come back. A test can therefore tell a search under way from
            // a finished one.
            searched.append(text);
            // "$both" is also in the server's answer, so each search exercises the merging of a
            // duplicate.
            return counted(answerLater(localDelay.value(text, 0), std::vector{hit("$local-" + text), hit("$both")}), localAnswers);
        },
        .server = [this](QString text) {
            // `serverFails` is read at each call, so a test may set it after the fixture is built.
            return answerLater(0, std::vector{hit("$both", true), hit("$server-" + text, true)}, serverFails ? QStringLiteral("offline") : QString());
        },
    }};
    QAbstractItemModelTester tester{notifier.messageResults(), QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

class TestSearchNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each hit names its room as the lookup answers at the time of reading,
    // and a refresh tells the views that those two roles changed.
    void hitsNameTheirRoomsThroughTheLookup()
    {
        Fixture f;
        QHash<QString, SearchHitRoom> known{{QStringLiteral("!r:x"), {QStringLiteral("Kitchen"), QStringLiteral("https://hs/pic")}}};
        MessageSearchResultModel *model = f.notifier.messageResults();
        // The lookup holds `known` by reference, so clearing the hash changes what the next read
        // returns. A room it lacks is named by its id and has no avatar.
        model->setRoomLookup([&known](const QString &roomId) { return known.value(roomId, SearchHitRoom{.name = roomId}); });
        f.notifier.updateQuery(QStringLiteral("tea"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.notifier.isSearching(), 10000);
        QCOMPARE(model->index(0).data(MessageSearchResultModel::RoomNameRole).toString(), QStringLiteral("Kitchen"));
        QCOMPARE(model->index(0).data(MessageSearchResultModel::RoomAvatarUrlRole).toString(), QStringLiteral("https://hs/pic"));

        // Created only after the search has ended, so the signals of arriving results are not
        // counted.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        known.clear();
        model->refreshRooms();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        // One signal spans all rows: "tea" yields three hits, so the range is 0 to 2.
        QCOMPARE(changed[0][1].toModelIndex().row(), model->rowCount() - 1);
        QCOMPARE(changed[0][2].value<QList<int>>(),
                 (QList<int>{MessageSearchResultModel::RoomNameRole, MessageSearchResultModel::RoomAvatarUrlRole}));
        QCOMPARE(model->index(0).data(MessageSearchResultModel::RoomNameRole).toString(), QStringLiteral("!r:x"));
        QCOMPARE(model->index(0).data(MessageSearchResultModel::RoomAvatarUrlRole).toString(), QString());
    }

    void answersAfterAPauseWithTrimmedText()
    {
        Fixture f;
        // Both calls fall within one pause, and both texts trim to "gen", so the source must see a
        // single search.
        f.notifier.updateQuery(QStringLiteral(" gen"));
        f.notifier.updateQuery(QStringLiteral(" gen "));
        // Pending: the text as typed, searching, no answer yet.
        QCOMPARE(f.notifier.query(), QStringLiteral(" gen "));
        QVERIFY(f.notifier.isSearching());
        QTRY_VERIFY_WITH_TIMEOUT(!f.notifier.isSearching(), 3000);

        QCOMPARE(f.searched, QStringList{"gen"}); // one search per pause
        QCOMPARE(f.notifier.query(), QStringLiteral("gen"));
        // The local hits come first, then the server's without "$both", which is already there.
        // The copy that stays is the local one, as the flag checked next shows.
        QCOMPARE(ids(f.notifier.state().messageResults), (QStringList{"$local-gen", "$both", "$server-gen"}));
        QVERIFY(!f.notifier.state().messageResults[1].isServerResult);
        QCOMPARE(f.notifier.messageResults()->rowCount(), 3);
        QStringList rooms;
        for (const auto &r : f.notifier.roomResults()->rooms())
            rooms.append(r.displayName);
        // "Random" lacks "gen"; the other two match whatever their case and keep the order of the
        // source.
        QCOMPARE(rooms, (QStringList{"General", "general-dev"}));
    }

    void blankTextAndClearResetAtOnce()
    {
        Fixture f;
        f.notifier.updateQuery(QStringLiteral("gen"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.notifier.isSearching(), 3000);
        // Three spaces trim to nothing. The checks follow without running the event loop, so the
        // reset has to happen inside the call and not after the typing pause.
        f.notifier.updateQuery(QStringLiteral("   "));
        QCOMPARE(f.notifier.query(), QString());
        QVERIFY(f.notifier.state().messageResults.empty());
        QVERIFY(!f.notifier.isSearching());

        f.notifier.updateQuery(QStringLiteral("again"));
        // Clears while "again" is still waiting for its pause, so the pending search must stop
        // counting as searching too.
        f.notifier.clear();
        QCOMPARE(f.notifier.query(), QString());
        QVERIFY(!f.notifier.isSearching());
    }

    void serverFailureKeepsTheLocalHits()
    {
        Fixture f;
        f.serverFails = true;
        f.notifier.updateQuery(QStringLiteral("x"));
        // A failed server answer must still end the search, or `isSearching()` would stay true and
        // this wait would time out.
        QTRY_VERIFY_WITH_TIMEOUT(!f.notifier.isSearching(), 3000);
        QCOMPARE(ids(f.notifier.state().messageResults), (QStringList{"$local-x", "$both"}));
    }

    void slowOlderSearchDoesNotReplaceANewerAnswer()
    {
        Fixture f;
        f.localDelay.insert(QStringLiteral("slow"), 1500);
        f.notifier.updateQuery(QStringLiteral("slow"));
        // The slow search must really have started before the text changes; otherwise the pause
        // would swallow "slow" and no stale answer would ever arrive.
        QTRY_COMPARE_WITH_TIMEOUT(f.searched, QStringList{"slow"}, 3000);
        f.notifier.updateQuery(QStringLiteral("fast"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.notifier.isSearching(), 3000);
        QCOMPARE(f.notifier.query(), QStringLiteral("fast"));

        // The slow one ends now; the answer stays that of "fast".
        QSignalSpy changes(&f.notifier, &SearchNotifier::stateChanged);
        // Two answers means that both "fast" and the 1500 ms "slow" have come back. The spy was
        // made after "fast" had finished, so a change it sees could come only from the late
        // answer.
        QTRY_COMPARE_WITH_TIMEOUT(f.localAnswers, 2, 5000);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(ids(f.notifier.state().messageResults), (QStringList{"$local-fast", "$both", "$server-fast"}));
    }
};

QTEST_GUILESS_MAIN(TestSearchNotifier)
#include "tst_search_notifier.moc"
