/*
 * Drives a Timeline through sync batches, local echoes, redactions and history pages, and checks
 * the order of its events and the signals it sends. Small builders make the events, and ids()
 * reduces a timeline to its event ids, newest first. FakeSource takes the place of the server for
 * history: it hands out prepared pages and notes the tokens it was asked for. Each test makes its
 * own source and timeline, the source first, because the timeline refers to it.
 */
#include "matrix/errors/matrix_error.h"
#include "matrix/timeline/timeline.h"

#include "matrix_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel::matrix;
using ostrel::matrix::test::await;

namespace {

// Empty content is replaced by a body equal to the event id, so a message with truly empty content
// cannot be made here.
RoomEvent makeEvent(const QString &id, qint64 ts, const QString &sender = QStringLiteral("@a:hs"), QJsonObject content = {},
                const QString &type = QStringLiteral("m.room.message"))
{
    RoomEvent e;
    e.eventId = id;
    e.roomId = QStringLiteral("!r:hs");
    e.type = type;
    e.sender = sender;
    e.originServerTs = ts;
    e.content = content.isEmpty() ? QJsonObject{{QStringLiteral("body"), id}} : content;
    return e;
}

// The extra fields go in last, so one named rel_type or event_id would replace the value set
// before it.
QJsonObject relatesTo(const QString &relType, const QString &target, QJsonObject extra = {})
{
    QJsonObject relation{{QStringLiteral("rel_type"), relType}, {QStringLiteral("event_id"), target}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        relation.insert(it.key(), it.value());
    return {{QStringLiteral("m.relates_to"), relation}};
}

// The new text stands only in m.new_content, with no body beside it, so a test sees the text only
// if the edit is really applied. The sender is a parameter because an edit counts only when it
// comes from the author of the message.
RoomEvent edit(const QString &id, qint64 ts, const QString &sender, const QString &target, const QString &newBody)
{
    QJsonObject content = relatesTo(QStringLiteral("m.replace"), target);
    content.insert(QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("body"), newBody}});
    return makeEvent(id, ts, sender, content);
}

RoomEvent reaction(const QString &id, qint64 ts, const QString &target, const QString &key)
{
    return makeEvent(id, ts, QStringLiteral("@b:hs"), relatesTo(QStringLiteral("m.annotation"), target, {{QStringLiteral("key"), key}}),
                 QStringLiteral("m.reaction"));
}

// The target is given in the content, not as a field of the event beside it.
RoomEvent redaction(const QString &id, qint64 ts, const QString &target)
{
    return makeEvent(id, ts, QStringLiteral("@a:hs"), {{QStringLiteral("redacts"), target}}, QStringLiteral("m.room.redaction"));
}

QStringList ids(const Timeline &timeline)
{
    QStringList result;
    for (const RoomEvent &e : timeline.events())
        result.append(e.eventId);
    return result;
}

// Serves pages of /messages from a list, newest first per page.
class FakeSource : public TimelineSource
{
public:
    // Used up from the front, one page for each request. takeFirst() needs a non-empty list, so a
    // test must prepare as many pages as the timeline will ask for.
    QList<room_requests::MessagesPage> pages;
    QStringList requestedTokens;

    // Ignores the limit and the scope and finishes without waiting for anything, so paging depends
    // only on the prepared pages.
    QCoro::Task<room_requests::MessagesPage> fetchHistory(QString from, int, RequestScope *) override
    {
        requestedTokens.append(from);
        co_return pages.takeFirst();
    }
    // Events pass through unchanged and history state is dropped, so what the tests see is the
    // work of the timeline alone.
    RoomEvent prepareEvent(RoomEvent e) override { return e; }
    void applyHistoryState(const QList<RoomEvent> &) override {}
};

} // namespace

// The timeline's order, local echoes, relations, redactions and history.
class MatrixTimelineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsNewestFirstWithPairedSignals()
    {
        FakeSource source;
        Timeline timeline(source);
        QSignalSpy aboutToInsert(&timeline, &Timeline::aboutToInsert);
        QSignalSpy inserted(&timeline, &Timeline::inserted);
        // A sync batch lists its events oldest first, while the timeline holds them newest first,
        // so $2 ends up at index 0.
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$1"), 1), makeEvent(QStringLiteral("$2"), 2)}, false, QStringLiteral("t0"));
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$2"), 2), makeEvent(QStringLiteral("$3"), 3)}, false, QStringLiteral("t1"));
        QCOMPARE(ids(timeline), (QStringList{QStringLiteral("$3"), QStringLiteral("$2"), QStringLiteral("$1")}));
        QCOMPARE(aboutToInsert.size(), 2);
        // Compares all recorded arguments: each announced range must be the range then inserted.
        // Two batches give two pairs, not one pair for each event.
        QCOMPARE(inserted, aboutToInsert);
        // The arguments are the first and last index of the range, so (0, 0) is one event at the
        // top.
        QCOMPARE(inserted.at(1), (QVariantList{0, 0})); // the repeated $2 was dropped
        QCOMPARE(timeline.indexOf(QStringLiteral("$1")), 2);
    }

    void replacesLocalEchoesWithTheServersEvents()
    {
        FakeSource source;
        Timeline timeline(source);
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$1"), 1)}, false, QString());
        // Until the server answers, the echo goes by its transaction id, which stands both as the
        // event id and in the unsigned data.
        RoomEvent echo = makeEvent(QStringLiteral("txn1"), 5);
        echo.unsignedData = QJsonObject{{QStringLiteral("transaction_id"), QStringLiteral("txn1")}};
        echo.sendState = SendState::Sending;
        timeline.addPending(echo);
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$2"), 2)}, false, QString());
        // The echo stays above the server's events until confirmed.
        QCOMPARE(ids(timeline), (QStringList{QStringLiteral("txn1"), QStringLiteral("$2"), QStringLiteral("$1")}));
        // The echo is found by its transaction id and takes over the id the server gave it, while
        // keeping its place at the top.
        timeline.updatePending(QStringLiteral("txn1"), SendState::Sent, QStringLiteral("$sent"));
        QCOMPARE(timeline.at(0).eventId, QStringLiteral("$sent"));

        // Created only now, so it counts nothing but the removal caused by the next batch.
        QSignalSpy removed(&timeline, &Timeline::removed);
        RoomEvent confirmed = makeEvent(QStringLiteral("$sent"), 5);
        confirmed.unsignedData = QJsonObject{{QStringLiteral("transaction_id"), QStringLiteral("txn1")}};
        // The server's copy carries the same transaction id, so it takes the place of the echo:
        // one removal, and still three events in all. Without that match the message would appear
        // twice.
        timeline.appendSyncBatch({confirmed}, false, QString());
        QCOMPARE(removed.size(), 1);
        QCOMPARE(ids(timeline), (QStringList{QStringLiteral("$sent"), QStringLiteral("$2"), QStringLiteral("$1")}));
        QCOMPARE(timeline.at(0).sendState, SendState::Sent);
    }

    void aggregatesEditsAndReactions()
    {
        FakeSource source;
        Timeline timeline(source);
        const QString a = QStringLiteral("@a:hs");
        // The order of arrival differs from the order in time: $e2 (time 3) comes after $e3 (time
        // 4), so taking the last edit to arrive would show "two". $x has the latest time, 9, but
        // comes from another sender and must not count.
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$m"), 1, a), edit(QStringLiteral("$e1"), 2, a, QStringLiteral("$m"), QStringLiteral("one")),
                                  edit(QStringLiteral("$e3"), 4, a, QStringLiteral("$m"), QStringLiteral("three")),
                                  edit(QStringLiteral("$e2"), 3, a, QStringLiteral("$m"), QStringLiteral("two")),
                                  edit(QStringLiteral("$x"), 9, QStringLiteral("@mallory:hs"), QStringLiteral("$m"), QStringLiteral("forged")),
                                  reaction(QStringLiteral("$r1"), 5, QStringLiteral("$m"), QStringLiteral("👍")),
                                  reaction(QStringLiteral("$r2"), 6, QStringLiteral("$m"), QStringLiteral("🎉"))},
                                 false, QString());
        const RoomEvent original = *timeline.find(QStringLiteral("$m"));
        QCOMPARE(timeline.displayEvent(original).body(), QStringLiteral("three"));
        // All four edits are listed, the other sender's included: the choice between them is made
        // in displayEvent(), not here.
        QCOMPARE(timeline.relatedEvents(QStringLiteral("$m"), RelationType::Replace).size(), 4);
        QCOMPARE(timeline.relatedEvents(QStringLiteral("$m"), RelationType::Annotation).size(), 2);

        QSignalSpy changed(&timeline, &Timeline::eventChanged);
        timeline.appendSyncBatch({redaction(QStringLiteral("$d"), 7, QStringLiteral("$r1"))}, false, QString());
        // The redaction is looked up in the timeline and handed over explicitly, and the call must
        // return true for it. Only $r2 is then left of the two reactions.
        QVERIFY(timeline.applyRedaction(*timeline.find(QStringLiteral("$d"))));
        const QList<RoomEvent> left = timeline.relatedEvents(QStringLiteral("$m"), RelationType::Annotation);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().relation()->key, QStringLiteral("🎉"));
        // The message the reaction belonged to must be reported as changed, since its reactions
        // are shown with it. Other changes may be reported too, so the test looks for this one
        // among them.
        QVERIFY(changed.contains(QVariantList{timeline.indexOf(QStringLiteral("$m"))}));

        // A redacted message shows as redacted, not as its last edit.
        timeline.applyRedaction(redaction(QStringLiteral("$d2"), 8, QStringLiteral("$m")));
        // Looked up again, because the copy in original dates from before the redaction. The
        // redaction $d2 was never added to the timeline: applyRedaction() works from the event it
        // is given.
        const RoomEvent redacted = *timeline.find(QStringLiteral("$m"));
        QVERIFY(redacted.isRedacted());
        QVERIFY(timeline.displayEvent(redacted).content.isEmpty());
    }

    void dropsLoadedEventsAfterAGap()
    {
        FakeSource source;
        Timeline timeline(source);
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$1"), 1), makeEvent(QStringLiteral("$2"), 2)}, false, QStringLiteral("old"));
        RoomEvent echo = makeEvent(QStringLiteral("txn"), 3);
        echo.unsignedData = QJsonObject{{QStringLiteral("transaction_id"), QStringLiteral("txn")}};
        timeline.addPending(echo);
        QSignalSpy aboutToRemove(&timeline, &Timeline::aboutToRemove);
        QSignalSpy removed(&timeline, &Timeline::removed);
        // The true marks the batch as limited: events are missing between it and those already
        // loaded, so keeping the old ones would hide the gap.
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$9"), 9)}, true, QStringLiteral("gap"));
        // The echo is at index 0, so the range is $2 and $1 at 1 and 2. The echo is not part of
        // the server's history and survives the gap.
        QCOMPARE(aboutToRemove.first(), (QVariantList{1, 2}));
        QCOMPARE(removed.first(), aboutToRemove.first());
        QCOMPARE(ids(timeline), (QStringList{QStringLiteral("txn"), QStringLiteral("$9")}));
    }

    // After a restart the history token points just before the newest
    // batch: pages of events already loaded are skipped, up to the end.
    void pagesBackOverEventsAlreadyLoaded()
    {
        FakeSource source;
        // The first page brings only $2, which is already loaded, and points on to p2. The second
        // brings two new events and no further token, which marks the start of the room.
        source.pages = {{{makeEvent(QStringLiteral("$2"), 2)}, {}, QStringLiteral("p2")},
                        {{makeEvent(QStringLiteral("$1"), 1), makeEvent(QStringLiteral("$0"), 0)}, {}, QString()}};
        Timeline timeline(source);
        timeline.appendSyncBatch({makeEvent(QStringLiteral("$2"), 2), makeEvent(QStringLiteral("$3"), 3)}, false, QStringLiteral("p1"));
        QVERIFY(timeline.canPaginateBack());
        // One call goes through both pages: a page with nothing new does not end it. The result
        // counts the events added, $1 and $0, and not the repeated $2.
        QCOMPARE(await(timeline.paginateBack()), 2);
        QCOMPARE(source.requestedTokens, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
        QCOMPARE(ids(timeline), (QStringList{QStringLiteral("$3"), QStringLiteral("$2"), QStringLiteral("$1"), QStringLiteral("$0")}));
        QVERIFY(!timeline.canPaginateBack());
        // At the end of the history the call returns 0 without asking the source, which has no
        // page left to give. The count of tokens confirms it.
        QCOMPARE(await(timeline.paginateBack()), 0);
        QCOMPARE(source.requestedTokens.size(), 2);
    }
};

// As the test class is defined in this .cpp, its moc output has to be included after it.
QTEST_GUILESS_MAIN(MatrixTimelineTest)
#include "tst_matrix_timeline.moc"
