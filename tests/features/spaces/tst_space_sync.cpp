// The account-data format of the spaces and the synchronisation service,
// over a real database file and clients fed with sync answers, under a clock
// moved by hand.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/rooms/room_test_support.h"
#include "features/spaces/data/space_sync_service.h"
#include "features/spaces/domain/spaces_content.h"
#include "features/spaces/presentation/providers/spaces_providers.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;
using namespace ostrel::testing;

namespace {

// Time stands still until advance() moves it; due timers fire in order.
class ManualClock : public SpaceSyncClock
{
public:
    // The time is the fixed start plus the milliseconds moved so far, so timestamps the service
    // takes from this clock can be compared exactly.
    QDateTime now() const override { return m_start.addMSecs(m_elapsed); }
    void start(Timer timer, std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Keyed by the timer, so starting one that is already pending replaces its due time and
        // callback. The due time is absolute, and even a delay of 0 waits for the next advance().
        m_due[int(timer)] = {m_elapsed + delay.count(), std::move(fire)};
    }
    void stop(Timer timer) override { m_due.remove(int(timer)); }

    // Moves the time forward in hops from one due timer to the next. With 5000 ms elapsed and
    // timers due at 5200 and 6000, advance(1000) fires both, as the end itself is included. A
    // timer started by a callback also fires in the same call if it falls due by the end.
    void advance(qint64 ms)
    {
        const qint64 end = m_elapsed + ms;
        while (true) {
            auto next = std::min_element(m_due.begin(), m_due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            if (next == m_due.end() || next->first > end)
                break;
            // The time is set before the callback runs, so a callback that reads now() or starts
            // another timer counts from its own due time and not from the end of the whole step.
            m_elapsed = next->first;
            // The callback is taken out and its entry erased before it is called. It may start the
            // same timer again, which changes the hash; erasing afterwards would use an invalid
            // iterator or drop the new entry.
            std::function<void()> fire = std::move(next->second);
            m_due.erase(next);
            fire();
        }
        // Reached also when nothing was due, so the time moves on by the full amount.
        m_elapsed = end;
    }

private:
    QDateTime m_start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    qint64 m_elapsed = 0;
    // Due time in elapsed milliseconds and callback, by timer number; a timer has at most one
    // pending run.
    QHash<int, std::pair<qint64, std::function<void()>>> m_due;
};

// An entry as it stands in the account data. The name and type are inserted last, so they win over
// the same keys in `extra`; other fields such as the icon or sort order are present only if a test
// gives them.
QJsonObject entry(const QString &name, const QString &type = QStringLiteral("manual"), QJsonObject extra = {})
{
    extra.insert("name", name);
    extra.insert("filterType", type);
    return extra;
}

QJsonObject content(const QJsonArray &spaces, const QJsonArray &dismissed = {})
{
    // Version 1 is the one these tests expect to be read. The dismissed key is left out when there
    // is nothing to list, which is also how the service's own content looks.
    QJsonObject object{{"version", 1}, {"spaces", spaces}};
    if (!dismissed.isEmpty())
        object.insert("dismissedMatrixSpaces", dismissed);
    return object;
}

QJsonObject spaceRoomState(const QString &name)
{
    return stateEvent(QStringLiteral("m.room.name"), {{"name", name}});
}

// A room counts as a joined space here through its state: a create event of type m.space and the
// own user's membership "join". The name event gives the imported space its name.
JoinedRoom joinedSpace(const QString &roomId, const QString &name)
{
    return {.roomId = roomId,
            .state = {stateEvent(QStringLiteral("m.room.create"), {{"type", "m.space"}}), spaceRoomState(name),
                      stateEvent(QStringLiteral("m.room.member"), {{"membership", "join"}}, ownUserId)}};
}

QStringList namesOf(const std::vector<SpaceModel> &spaces)
{
    QStringList names;
    for (const SpaceModel &space : spaces)
        names << space.name;
    return names;
}

} // namespace

// Each test runs on its own database file and client, with the three default spaces already
// seeded. They come first in the stored order, so the checks below skip them with mid(3).
class SpaceSyncTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<OfflineClient> m_offline;
    // Not owned: the service holds the clock, so this pointer dangles once the service is reset
    // and is valid again after the next startService().
    ManualClock *m_clock = nullptr;
    std::unique_ptr<SpaceSyncService> m_service;

    std::shared_ptr<SpacesRepositoryImpl> repository() { return m_container->read(spacesRepositoryProvider); }
    std::vector<SpaceModel> stored() { return await(repository()->getAllSpaces()); }

    // Starts the service and returns once its first import has finished, so a test begins from a
    // settled table. Without an account id the service works on spaces that belong to no account.
    void startService(std::optional<QString> accountId = std::nullopt, QList<SpaceSyncService::ClientPtr> importFrom = {})
    {
        auto clock = std::make_unique<ManualClock>();
        // The raw pointer has to be taken before the clock is moved into the service, as the move
        // leaves the local pointer empty.
        m_clock = clock.get();
        m_service = std::make_unique<SpaceSyncService>(m_offline->client, repository(), importFrom, accountId, std::move(clock));
        // The spy is attached before listening starts and its count is looked at before waiting:
        // the import may finish inside startListening(), and wait() alone would miss that signal.
        QSignalSpy imported(m_service.get(), &SpaceSyncService::importFinished);
        m_service->startListening();
        QVERIFY(imported.count() > 0 || imported.wait(5000));
    }

    // Plays a sync answer carrying the spaces' account data and returns when the service has
    // finished its pull, whether the content was applied, ignored or refused. Tests pass a new
    // batch token for each answer.
    void receive(const QJsonObject &spacesContent, const QString &batch)
    {
        // The check below polls in real time, up to 20 seconds. As long as no pull is counted, its
        // comma expression moves the manual clock one second and yields false, so timers the pull
        // waits for come due.
        QSignalSpy pulled(m_service.get(), &SpaceSyncService::pullFinished);
        m_offline->client->processSync(syncAnswer({}, {}, {QJsonObject{{"type", spacesEventType}, {"content", spacesContent}}}, batch));
        // A push under way (it fails here) goes first.
        QTRY_VERIFY_WITH_TIMEOUT(pulled.count() > 0 || (m_clock->advance(1000), false), 20000);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = containerOver(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        m_offline = std::make_unique<OfflineClient>();
        // Seeded before any service exists, so the default spaces are in place when the first
        // import and pull run.
        await(repository()->seedDefaultSpaces());
    }

    void cleanup()
    {
        // The service goes first because it uses the client and the repository; the container that
        // provides the repository goes last.
        m_service.reset();
        m_offline.reset();
        m_container.reset();
    }

    // Account data written by any client: read as far as it is sound and
    // otherwise refused as a whole, never in part.
    void readsContentOfOtherClients_data()
    {
        QTest::addColumn<QJsonObject>("remote");
        QTest::addColumn<QString>("outcome"); // "ignored", "refused" or the keys read
        QJsonArray many;
        // The bound is inclusive, so the list has maxSyncedSpaces + 1 entries: one more than is
        // accepted.
        for (int index = 0; index <= maxSyncedSpaces; ++index)
            many.append(entry(QString::number(index)));
        QTest::newRow("version 2") << QJsonObject{{"version", 2}, {"spaces", QJsonArray{entry("a")}}} << "ignored";
        QTest::newRow("version as text") << QJsonObject{{"version", "1"}, {"spaces", QJsonArray{}}} << "ignored";
        QTest::newRow("spaces not a list") << QJsonObject{{"version", 1}, {"spaces", "x"}} << "refused";
        QTest::newRow("spaces missing") << QJsonObject{{"version", 1}} << "refused";
        QTest::newRow("entry not an object") << content({entry("a"), 5}) << "refused";
        QTest::newRow("name not a text") << content({QJsonObject{{"name", 3}}}) << "refused";
        QTest::newRow("params not an object") << content({entry("a", "manual", {{"filterParams", QJsonArray{}}})}) << "refused";
        QTest::newRow("sort order fractional") << content({entry("a", "manual", {{"sortOrder", 1.5}})}) << "refused";
        QTest::newRow("dismissed not texts") << content({}, {"!a", 4}) << "refused";
        QTest::newRow("too many spaces") << content(many) << "refused";
        // The key is made of name and type. The second "a|manual" is dropped although its icon
        // differs, while "a|dms" counts as another space.
        QTest::newRow("duplicates kept once") << content({entry("a"), entry("a", "manual", {{"icon", "x"}}), entry("a", "dms")})
                                              << "a|manual,a|dms";
        // A type this client doesn't know is kept in the key as written, so the entry isn't
        // mistaken for one of a known type.
        QTest::newRow("unknown type") << content({entry("a", "starred")}) << "a|starred";
        QTest::newRow("only a name") << content({QJsonObject{{"name", "n"}}}) << "n|manual";
        QTest::newRow("matrix space keyed by room") << content({entry("m", "matrixSpace", {{"filterParams", QJsonObject{{"matrixSpaceId", "!s"}}}})})
                                                    << "m|matrixSpace|!s";
    }

    void readsContentOfOtherClients()
    {
        // Parsing has three ways out: no value for a version that isn't understood, an exception
        // for unsound content, or the entries, whose keys are joined with commas in the order
        // read.
        QFETCH(QJsonObject, remote);
        QFETCH(QString, outcome);
        try {
            const std::optional<SpacesContent> parsed = parseSpacesContent(remote);
            QStringList keys;
            for (const RemoteSpaceEntry &each : parsed ? parsed->spaces : QList<RemoteSpaceEntry>())
                keys << each.key();
            QCOMPARE(parsed ? keys.join(',') : QStringLiteral("ignored"), outcome);
        } catch (const SpacesContentError &) {
            QCOMPARE(QStringLiteral("refused"), outcome);
        }
    }

    void entryDefaultsAndRoundTrip()
    {
        // With only a name given, the other fields take defaults: the folder icon, the manual
        // type, empty params and no emoji.
        const RemoteSpaceEntry bare = parseSpacesContent(content({QJsonObject{{"name", "n"}}}))->spaces.front();
        QCOMPARE(bare.icon, QStringLiteral("folder"));
        QCOMPARE(bare.filterType(), SpaceFilterType::Manual);
        QCOMPARE(bare.filterParams, QJsonObject());
        QCOMPARE(bare.emoji, std::nullopt);

        const SpaceModel written{.name = "w", .icon = "star", .filterType = SpaceFilterType::Groups, .filterParams = {{"k", 1}},
                                 .sortOrder = 4, .avatarPath = "/secret.png", .emoji = "🎉"};
        const QJsonObject sent = spacesContent({written}, {});
        QVERIFY(!sent.contains("dismissedMatrixSpaces"));
        // The avatar path names a file on this device, so it must not travel with the account
        // data.
        QVERIFY(!sent.value("spaces")[0].toObject().contains("avatarPath"));
        const RemoteSpaceEntry read = parseSpacesContent(sent)->spaces.front();
        // The key of the entry read back must equal the key of the local space; pulls could not
        // match the two otherwise.
        QCOMPARE(read.key(), spaceSyncKey(written));
        QCOMPARE(read.emoji, written.emoji);
        QCOMPARE(read.sortOrder, 4);
    }

    void backoffSchedule()
    {
        QList<int> delays;
        for (int failures = 1; failures <= 7; ++failures)
            delays << pushBackoffSeconds(failures);
        // The delay doubles from 2 seconds and is capped: the sixth failure would give 64 and gets
        // 60, as does the seventh.
        QCOMPARE(delays, (QList<int>{2, 4, 8, 16, 32, 60, 60}));
    }

    // The client cannot write (it has no account), so every push fails: the
    // pushes back off, and one held back by the backoff goes out when it ends.
    void failedPushesBackOffAndHeldPushesAreRetried()
    {
        // Stored before the service starts, so there is a local space to push without any further
        // change.
        await(repository()->insertSpace({.name = "Home", .icon = "folder", .filterType = SpaceFilterType::Groups}));
        startService();
        QSignalSpy pushed(m_service.get(), &SpaceSyncService::pushFinished);
        // Looks at the count before moving the clock, so no further second is added once the
        // expected push has been counted. That lets the remaining backoff be compared to the exact
        // millisecond.
        auto advanceUntilPushes = [&](int count) { return pushed.count() == count || (m_clock->advance(1000), false); };
        QTRY_VERIFY_WITH_TIMEOUT(advanceUntilPushes(1), 20000); // the first list, held by the first pull's quiet time
        QCOMPARE(m_service->failures(), 1);
        QCOMPARE(m_clock->now().msecsTo(*m_service->backoffUntil()), 2000);

        // A change during the backoff is held, then sent when it ends.
        const QDateTime backoffEnd = *m_service->backoffUntil();
        await(repository()->insertSpace({.name = "Work", .icon = "folder", .filterType = SpaceFilterType::Groups}));
        QTRY_VERIFY_WITH_TIMEOUT(advanceUntilPushes(2), 20000);
        QVERIFY(m_clock->now() >= backoffEnd);
        QCOMPARE(m_service->failures(), 2);
        QCOMPARE(m_clock->now().msecsTo(*m_service->backoffUntil()), 4000);

        QList<qint64> delays;
        for (int failure = 3; failure <= 7; ++failure) {
            // Each round needs a new name to give the service a change to push. The rounds are
            // failures 3 to 7, hence delays from 8 seconds up to the cap.
            await(repository()->insertSpace({.name = QString::number(failure), .icon = "f", .filterType = SpaceFilterType::Groups}));
            QTRY_VERIFY_WITH_TIMEOUT(advanceUntilPushes(failure), 20000);
            delays << m_clock->now().secsTo(*m_service->backoffUntil());
        }
        QCOMPARE(delays, (QList<qint64>{8, 16, 32, 60, 60}));
        QCOMPARE(m_service->failures(), 7);
    }

    void pullAppliesRemoteContent()
    {
        await(repository()->insertSpace({.name = "Keep", .icon = "folder", .filterType = SpaceFilterType::Groups, .avatarPath = "/k.png", .emoji = "🙂"}));
        await(repository()->insertSpace({.name = "Gone", .icon = "folder", .filterType = SpaceFilterType::Dms}));
        startService();
        // The first answer lists both spaces, so the server is known to have them. When "s1" then
        // leaves Gone out, that is a removal on the server and not a local space still waiting to
        // be pushed.
        receive(content({entry("Keep", "groups"), entry("Gone", "dms")}), "s0");
        receive(content({entry("Keep", "groups", {{"icon", "star"}, {"sortOrder", 9}}), entry("New", "manual", {{"filterParams", QJsonObject{{"roomIds", QJsonArray{"!r"}}}}})}),
                "s1");
        std::vector<SpaceModel> spaces = stored();
        QCOMPARE(namesOf(spaces), (QStringList{"All Chats", "Unread", "DMs", "Keep", "New"}));
        const SpaceModel kept = spaces[3];
        QCOMPARE(kept.icon, QStringLiteral("star"));
        QCOMPARE(kept.emoji, std::nullopt); // the entry has none
        // The entry never carries an avatar path, so a pull must keep the local one, whereas a
        // missing emoji clears the local emoji.
        QCOMPARE(kept.avatarPath, QStringLiteral("/k.png"));
        QCOMPARE(spaces.back().manualRoomIds(), QStringList{"!r"});
        // Keep was given 9 by its entry, so the last place is 9 + 1.
        QCOMPARE(spaces.back().sortOrder, 10); // "0" from the entry: the last place

        // Ignored and refused content changes nothing and is not pushed back
        // over the sound copy.
        receive(QJsonObject{{"version", 2}, {"spaces", QJsonArray{}}}, "s2");
        // The sound entry before the 7 must not be applied alone: as the whole list, it would
        // delete New.
        receive(content({entry("Keep", "groups"), 7}), "s3");
        QCOMPARE(namesOf(stored()), namesOf(spaces));
    }

    // Offline (every push fails), spaces changed, created or deleted here
    // since the last exchange keep their change when the server's copy of
    // them did not change; what the server changed still applies.
    void pullKeepsChangesMadeSinceTheLastExchange()
    {
        startService();
        const QJsonArray first{entry("Renamed", "groups", {{"sortOrder", 3}}), entry("Edited", "groups", {{"sortOrder", 4}}),
                               entry("Deleted", "groups", {{"sortOrder", 5}}), entry("Theirs", "groups", {{"sortOrder", 6}}),
                               entry("Dropped", "groups", {{"sortOrder", 7}})};
        receive(content(first), "s1");
        QCOMPARE(namesOf(stored()).mid(3), (QStringList{"Renamed", "Edited", "Deleted", "Theirs", "Dropped"}));

        // Reads the table afresh on each call, so an update starts from the row as it is now. An
        // unknown name gives a default-made space.
        auto named = [&](const QString &name) {
            for (const SpaceModel &space : stored()) {
                if (space.name == name)
                    return space;
            }
            return SpaceModel();
        };
        // The name is part of the key, so a rename looks like one key deleted and another created.
        // The unchanged "Renamed" entry in the next answer must not bring the old space back
        // beside "Mine".
        await(repository()->updateSpace(named("Renamed").copyWith({.name = QStringLiteral("Mine")})));
        await(repository()->updateSpace(named("Edited").copyWith({.icon = QStringLiteral("star")})));
        await(repository()->deleteSpace(named("Deleted").id));
        await(repository()->insertSpace({.name = "Created", .icon = "folder", .filterType = SpaceFilterType::Dms, .sortOrder = 9}));

        // The server's copy: one space changed, one dropped, one added.
        QJsonArray second = first;
        // Index 3 is Theirs and index 4 is Dropped, following the order of `first`.
        second.replace(3, entry("Theirs", "groups", {{"sortOrder", 6}, {"icon", "moon"}}));
        second.removeAt(4);
        second.append(entry("Added", "groups", {{"sortOrder", 8}}));
        receive(content(second), "s2");
        // Ordered by sort order: 3, 4, 6, 8, 9. Deleted would be at 5; the server still lists it
        // unchanged, so the deletion made here stands.
        QCOMPARE(namesOf(stored()).mid(3), (QStringList{"Mine", "Edited", "Theirs", "Added", "Created"}));
        QCOMPARE(named("Edited").icon, QStringLiteral("star"));
        QCOMPARE(named("Theirs").icon, QStringLiteral("moon"));
    }

    // Content just pulled is not written back: an echo would overwrite a
    // newer change of another device.
    void pulledContentIsNotEchoed()
    {
        startService();
        QSignalSpy pushed(m_service.get(), &SpaceSyncService::pushFinished);
        receive(content({entry("Work", "groups", {{"sortOrder", 5}})}), "s1");
        QCOMPARE(namesOf(stored()).mid(3), QStringList{"Work"});
        // Ten seconds pass on the manual clock, and the 50 ms of real event loop after each let
        // database work and signals started by a timer finish, so a wrongly scheduled push would
        // be counted.
        for (int step = 0; step < 10; ++step) {
            m_clock->advance(1000);
            QTest::qWait(50);
        }
        QCOMPARE(pushed.count(), 0);

        // A local change is pushed (and fails here, having no account).
        await(repository()->insertSpace({.name = "Home", .icon = "folder", .filterType = SpaceFilterType::Groups}));
        // This also shows that a push would have been noticed in this setup, so the zero above
        // means something.
        QTRY_VERIFY_WITH_TIMEOUT(pushed.count() == 1 || (m_clock->advance(1000), false), 20000);
    }

    // Content is pulled by what it holds, not by whether this client wrote
    // it: the content of an earlier push, written again after another
    // device's change, applies.
    void contentEqualToAnEarlierPushStillApplies()
    {
        startService();
        receive(content({entry("Work", "groups", {{"sortOrder", 5}})}), "s1");
        QSignalSpy pushed(m_service.get(), &SpaceSyncService::pushFinished);
        await(repository()->insertSpace({.name = "Home", .icon = "folder", .filterType = SpaceFilterType::Groups, .sortOrder = 6}));
        QTRY_VERIFY_WITH_TIMEOUT(pushed.count() == 1 || (m_clock->advance(1000), false), 20000);
        // Rebuilds what the push held from the stored spaces. The default ones are left out, as
        // they are not part of the synced content.
        QList<SpaceModel> own;
        for (const SpaceModel &space : stored()) {
            if (!space.isDefault)
                own.append(space);
        }
        const QJsonObject earlierPush = spacesContent(own, {});

        // Another device drops the list: malformed, so nothing is deleted.
        receive(QJsonObject{{"version", 1}}, "s2");
        QCOMPARE(namesOf(stored()).mid(3), (QStringList{"Work", "Home"}));
        // Another device replaces Work; then the earlier content is written again.
        receive(content({entry("Other", "groups", {{"sortOrder", 7}})}), "s3");
        // Work was known to the server and is missing now, so it goes. Home was made here and its
        // push failed, so it stays, at 6 before Other at 7.
        QCOMPARE(namesOf(stored()).mid(3), (QStringList{"Home", "Other"}));
        receive(earlierPush, "s4");
        // The server's list is now Work and Home again, so Work returns and Other, absent from it,
        // is removed.
        QCOMPARE(namesOf(stored()).mid(3), (QStringList{"Work", "Home"}));
    }

    // In the per-account mode a pull keeps to its account's spaces.
    void pullLeavesOtherAccountsAlone()
    {
        const QString other = QStringLiteral("@other:x");
        await(repository()->insertSpace({.name = "Theirs", .icon = "folder", .filterType = SpaceFilterType::Groups, .accountId = other}));
        startService(QStringLiteral("@me:x"));
        receive(content({entry("Mine", "groups")}), "s1");
        std::vector<SpaceModel> spaces = stored();
        QCOMPARE(namesOf(spaces).mid(3), (QStringList{"Theirs", "Mine"}));
        // Entries carry no account; a pulled space gets the account the service was started for.
        QCOMPARE(spaces.back().accountId, QStringLiteral("@me:x"));
        // An empty list is sound content, unlike a missing one, and removes the account's own
        // space.
        receive(content({}), "s2");
        QCOMPARE(namesOf(stored()).mid(3), QStringList{"Theirs"});
    }

    // A Matrix space joined by two accounts becomes one space; a dismissed
    // one none.
    void importsJoinedMatrixSpacesOnce()
    {
        OfflineClient second;
        m_offline->client->processSync(syncAnswer({joinedSpace("!s:x", "Shared"), joinedSpace("!d:x", "Dismissed")}));
        second.client->processSync(syncAnswer({joinedSpace("!s:x", "Shared")}));
        // Dismissed before the service starts, since the import runs during the start.
        await(repository()->addDismissedMatrixSpace(QStringLiteral("!d:x")));
        startService(std::nullopt, {m_offline->client, second.client});
        const std::vector<SpaceModel> spaces = stored();
        QCOMPARE(namesOf(spaces).mid(3), QStringList{"Shared"});
        QCOMPARE(spaces.back().matrixSpaceRoomId(), QStringLiteral("!s:x"));
        QCOMPARE(spaces.back().icon, QStringLiteral("workspaces"));
        // Ends the first service before the next is made, so two never listen at once. The second
        // start stands for a later run of the app and must find the joined space already imported.
        m_service.reset();
        startService(std::nullopt, {m_offline->client, second.client});
        QCOMPARE(stored().size(), spaces.size());
    }

    // Right after the first sign-in the client has not synced yet: the
    // spaces its first sync brings are imported then, without a restart.
    void importsTheSpacesOfTheFirstSync()
    {
        startService(std::nullopt, {m_offline->client});
        QCOMPARE(stored().size(), size_t(3));
        // A new spy is needed: the import that finished during startService(), with nothing to
        // bring in, must not count here.
        QSignalSpy imported(m_service.get(), &SpaceSyncService::importFinished);
        m_offline->client->processSync(syncAnswer({joinedSpace("!first:x", "Team")}));
        QTRY_VERIFY_WITH_TIMEOUT(imported.count() > 0, 10000);
        QCOMPARE(namesOf(stored()).mid(3), QStringList{"Team"});
        // Later syncs import nothing more by themselves.
        m_offline->client->processSync(syncAnswer({joinedSpace("!later:x", "Later")}, {}, {}, QStringLiteral("s2")));
        // wait() reports a new signal only, so the import counted above does not disturb this
        // check.
        QVERIFY(!imported.wait(1000));
    }
};

// Runs on a core application without a GUI; its event loop is what the awaited tasks and the spies
// depend on.
QTEST_GUILESS_MAIN(SpaceSyncTest)
#include "tst_space_sync.moc"
