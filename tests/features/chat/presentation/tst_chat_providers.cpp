/*
 * Drives the chat providers through a provider container made anew for each test and checks what
 * comes out at both ends: the composer and timeline state a view would read, and the backend calls
 * a room would receive. Most composer tests swap in a recording backend, which notes each call as
 * a line of text and can be told to fail, so one list comparison covers which calls were made,
 * their arguments and their order. The demo test runs with no backend at all, and the
 * backend-choice test opens a real client store. The container has to be set up with its overrides
 * or demo mode before the composer or a timeline is used. Results that arrive through timers or
 * the database are waited for instead of read at once.
 */
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/domain/conversation_key.h"
#include "matrix/store/client_store.h"

#include "../../accounts/account_test_support.h"
#include "../chat_test_support.h"
#include "../loaded_container.h"
#include "database/database_test_support.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

// Lets a whole capability set be a column of the data tables below, since QTest columns need a
// type known to Qt's meta-type system. The macro has to stand at global scope, outside the
// namespaces.
Q_DECLARE_METATYPE(ostrel::ChatCapabilities)

namespace {

// Fills in only what a reply or edit target needs here; sender and time keep their defaults. The
// tests compare whole composer states with the target inside, so the same object serves as input
// and as expected value.
MessageDisplay message(const QString &eventId, const QString &body)
{
    return MessageDisplay{.eventId = eventId, .body = body, .eventType = QStringLiteral("m.room.message"), .messageType = QStringLiteral("m.text")};
}

} // namespace

// The backend and timeline choice by room id, the demo timelines, and the
// composer's actions over a room's backend.
class ChatProvidersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;
    // Declared after the directory, so it is destroyed before it. The directory lasts for the
    // whole run, while the container is replaced for each test.
    std::unique_ptr<ProviderContainer> m_container;
    // Set only by tests that call useRecordingBackend and null in the others.
    std::shared_ptr<RecordingBackend> m_backend;

    std::shared_ptr<MessageComposerNotifier> composer() { return m_container->read(messageComposerProvider); }

private Q_SLOTS:
    // QTest calls this before every test function and again before every data row, so no row sees
    // overrides or composer state from the one before.
    void init()
    {
        m_container = loadedContainerIn(m_directory);
    }

    void cleanup()
    {
        // The container goes first: while it is torn down, this reference still keeps the
        // recording backend alive for anything that calls it late.
        m_container.reset();
        m_backend.reset();
    }

    void capabilitySets_data()
    {
        // The list of missing capabilities need not be complete, as the Session row shows with
        // four entries for a set of two. The count closes that gap: a capability gained or lost
        // changes it even when no list names it.
        QTest::addColumn<ChatCapabilities>("set");
        QTest::addColumn<QList<ChatCapability>>("missing");
        QTest::addColumn<int>("count");

        QTest::newRow("matrix") << matrixCapabilities << QList<ChatCapability>{ChatCapability::SendAnimation} << 15;
        QTest::newRow("telegram") << telegramCapabilities
                                  << QList<ChatCapability>{ChatCapability::ToggleReaction, ChatCapability::ForwardMessage, ChatCapability::Encryption}
                                  << 13;
        QTest::newRow("session") << sessionCapabilities
                                 << QList<ChatCapability>{ChatCapability::SendReply, ChatCapability::SetTyping, ChatCapability::Encryption,
                                                          ChatCapability::SendImage}
                                 << 2;
    }

    void capabilitySets()
    {
        QFETCH(ChatCapabilities, set);
        QFETCH(QList<ChatCapability>, missing);
        QFETCH(int, count);
        // The set is asked through a backend's supports(), the same question callers put, and not
        // by testing its bits directly.
        const RecordingBackend backend(set);
        for (ChatCapability capability : missing)
            QVERIFY(!backend.supports(capability));
        QVERIFY(backend.supports(ChatCapability::SendText));
        // Each capability is one bit, so counting the set bits gives the size of the set. For
        // Session the 2 means SendText, checked above, and exactly one more. std::popcount takes
        // only unsigned types, hence the cast.
        QCOMPARE(std::popcount(uint(set.toInt())), count);
    }

    void choosesTheBackendByConversationKey_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<bool>("withClient");
        QTest::addColumn<bool>("matrix");

        // The third column says whether a Matrix backend is expected, and false means no backend
        // at all. "demo_general" gets one because demo mode is not switched on in this test: the
        // prefix alone does not make a room a demo room.
        QTest::newRow("matrix room") << "!room:hs" << true << true;
        QTest::newRow("demo room") << "demo_general" << true << true;
        QTest::newRow("matrix room without a client") << "!room:hs" << false << false;
        QTest::newRow("session room") << ConversationKey::of("session", "sess_05me", "sess_05abc") << true << false;
        QTest::newRow("telegram room") << ConversationKey::of("telegram", "tg_7", "tg_42") << true << false;
        // A Matrix room id shaped like another network's is Matrix's all the same.
        QTest::newRow("matrix room named like telegram") << "tg_42" << true << true;
    }

    void choosesTheBackendByConversationKey()
    {
        QFETCH(QString, roomId);
        QFETCH(bool, withClient);
        QFETCH(bool, matrix);
        std::shared_ptr<matrix::MatrixClient> client;
        if (withClient) {
            // The store is a real database file in the shared directory, and each row with a
            // client opens the same path again.
            auto store = await(matrix::ClientStore::open(m_directory.filePath(QStringLiteral("client.db")), QStringLiteral("client")));
            client = std::make_shared<matrix::MatrixClient>(QStringLiteral("client"), store);
        }
        // The lambda holds its own reference to the client, so the container can keep it alive
        // after the local pointer is gone. The override must be in place before the backend is
        // first read.
        m_container->overrideWith(activeMatrixClientProvider, [client](Ref &) { return client; });
        const auto backend = m_container->read(chatBackendProvider, roomId);
        // The two comparisons belong together. For a Session room the cast alone would also be
        // null for a backend of some other type; the second check demands that there is none.
        QCOMPARE(bool(std::dynamic_pointer_cast<MatrixChatBackend>(backend)), matrix);
        QCOMPARE(bool(backend), matrix);
        // Waited for here, so that the client has shut down before the next row opens the same
        // client.db.
        if (client)
            await(client->dispose());
    }

    void demoModeShowsTheDemoTimelines()
    {
        // Has to come before the first read of a backend or timeline below, which are expected in
        // their demo form.
        m_container->read(isDemoModeProvider)->enable();
        QVERIFY(!m_container->read(chatBackendProvider, QStringLiteral("demo_bob")));
        const auto bob = m_container->read(timelineProvider, QStringLiteral("demo_bob"));
        QVERIFY(bob->isLoaded());
        QCOMPARE(bob->messages(), demoMessagesForRoom(QStringLiteral("demo_bob")));
        // A demo room without prepared messages counts as loaded and empty, so a view would not
        // wait for it forever.
        QVERIFY(m_container->read(timelineProvider, QStringLiteral("demo_other"))->isLoaded());
        QCOMPARE(m_container->read(timelineProvider, QStringLiteral("demo_other"))->count(), 0);

        // Model and tester are made before the send, so the tester checks the model's signals and
        // indexes while the echo is being inserted.
        MessageListModel model(bob);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto gallery = m_container->read(mediaGalleryProvider, QStringLiteral("demo_bob"));
        QCOMPARE(gallery->rowCount(), 0);

        // A demo send is a local echo on top of the demo list; nothing is sent
        // and no typing notice goes out.
        composer()->updateText(QStringLiteral("demo_bob"), QStringLiteral("  On my way  "));
        composer()->handleTyping(QStringLiteral("demo_bob"), QStringLiteral("On my way"));
        await(composer()->sendMessage(QStringLiteral("demo_bob")));
        const auto after = m_container->read(timelineProvider, QStringLiteral("demo_bob"));
        // Six prepared messages and the echo make 7. The model must reach the same number although
        // it was built on the timeline as it was before the send.
        QCOMPARE(after->count(), 7);
        QCOMPARE(model.rowCount(), 7);
        const MessageDisplay echo = after->at(0);
        QVERIFY(echo.eventId.startsWith(QLatin1String("demo_sent_")));
        // The surrounding spaces typed above are gone: the text is trimmed before it is sent.
        QCOMPARE(echo.body, QStringLiteral("On my way"));
        QCOMPARE(echo.senderDisplayName, QStringLiteral("Demo User"));
        QCOMPARE(echo.receiptStatus, MessageReceiptStatus::Sent);
        QVERIFY(echo.isOwn);
        QCOMPARE(composer()->getState(QStringLiteral("demo_bob")), ComposerState());
        // Still six: the echo went into the room's timeline and not into the list the demo
        // messages are made from.
        QCOMPARE(demoMessagesForRoom(QStringLiteral("demo_bob")).size(), 6);
    }

    void sendsByModeAndCapability_data()
    {
        QTest::addColumn<ChatCapabilities>("capabilities");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("call");

        const int normal = int(ComposerMode::Normal), reply = int(ComposerMode::Reply), edit = int(ComposerMode::Edit);
        // In the expected lines a reply has the text before the event id and an edit has the id
        // before the text. The last two rows pin the fallback: where the backend lacks the
        // capability, the text goes out as an ordinary message.
        QTest::newRow("normal") << matrixCapabilities << normal << "sendText !r hello";
        QTest::newRow("reply") << matrixCapabilities << reply << "sendReply !r hello $t";
        QTest::newRow("edit") << matrixCapabilities << edit << "editMessage !r $t hello";
        QTest::newRow("reply without sendReply") << sessionCapabilities << reply << "sendText !r hello";
        QTest::newRow("edit without editMessage") << sessionCapabilities << edit << "sendText !r hello";
    }

    void sendsByModeAndCapability()
    {
        QFETCH(ChatCapabilities, capabilities);
        QFETCH(int, mode);
        QFETCH(QString, call);
        m_backend = useRecordingBackend(*m_container, capabilities);
        const QString room = QStringLiteral("!r");
        const MessageDisplay target = message(QStringLiteral("$t"), QStringLiteral("original"));
        if (ComposerMode(mode) == ComposerMode::Reply)
            composer()->startReply(room, target);
        if (ComposerMode(mode) == ComposerMode::Edit)
            composer()->startEdit(room, target);
        // Comes after the mode is set, because starting an edit fills the field with the message's
        // own text, which this replaces. The space and line break around it must not reach the
        // backend.
        composer()->updateText(room, QStringLiteral(" hello\n"));
        await(composer()->sendMessage(room));
        // Comparing the whole list also rules out a second call, such as a plain send next to the
        // reply.
        QCOMPARE(m_backend->calls, QStringList{call});
        QCOMPARE(composer()->getState(room), ComposerState());
    }

    // What was typed before an edit is never sent as the edit, and comes
    // back when the edit is cancelled or saved.
    void editStartsFromTheMessageAndGivesTheDraftBack()
    {
        m_backend = useRecordingBackend(*m_container, matrixCapabilities);
        const QString room = QStringLiteral("!r");
        const QString draft = QStringLiteral("half a new message");
        const MessageDisplay original = message(QStringLiteral("$t"), QStringLiteral("original"));
        composer()->updateText(room, draft);
        composer()->startEdit(room, original);
        QCOMPARE(composer()->getState(room).text, QStringLiteral("original"));
        composer()->cancelMode(room);
        // The fields are mode, text, target and held draft. After cancelling, the draft is the
        // text again and nothing is held back any more.
        QCOMPARE(composer()->getState(room), (ComposerState{ComposerMode::Normal, draft}));

        composer()->startEdit(room, original);
        composer()->updateText(room, QStringLiteral("corrected"));
        await(composer()->sendMessage(room));
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("editMessage !r $t corrected")});
        QCOMPARE(composer()->getState(room), (ComposerState{ComposerMode::Normal, draft}));

        // A failed edit comes back as the edit, the draft still held.
        m_backend->failure = ChatError(ChatError::Kind::NotFound, QStringLiteral("gone"));
        composer()->startEdit(room, original);
        QVERIFY_THROWS_EXCEPTION(ChatError, await(composer()->sendMessage(room)));
        QCOMPARE(composer()->getState(room), (ComposerState{ComposerMode::Edit, QStringLiteral("original"), original, draft}));
        m_backend->failure.reset();
        // The successful edit from above is still recorded; without clearing it the check below
        // for no calls would fail.
        m_backend->calls.clear();

        // A reply begun during an edit answers with the draft, not the edit.
        composer()->startReply(room, message(QStringLiteral("$u"), QStringLiteral("other")));
        QCOMPARE(composer()->getState(room).text, draft);

        // Nothing but white space: nothing is sent and nothing changes.
        composer()->updateText(room, QStringLiteral("   "));
        await(composer()->sendMessage(room));
        QVERIFY(m_backend->calls.isEmpty());
        QCOMPARE(composer()->getState(room).mode, ComposerMode::Reply);

        // Leaving a reply discards what was typed for it.
        composer()->cancelMode(room);
        // Wholly empty, without the draft: starting the reply had moved the draft into the reply's
        // text, the spaces then replaced it, and no second copy was held.
        QCOMPARE(composer()->getState(room), ComposerState());
    }

    void aFailedSendKeepsItsText()
    {
        // The kind of error decides what the composer does: NotFound gives text and mode back,
        // SendFailed leaves the composer empty.
        m_backend = useRecordingBackend(*m_container, matrixCapabilities);
        const QString room = QStringLiteral("!r");
        const MessageDisplay target = message(QStringLiteral("$t"), QStringLiteral("original"));

        // Refused before anything was shown: the text comes back, with its mode.
        m_backend->failure = ChatError(ChatError::Kind::NotFound, QStringLiteral("Reply target event not found"));
        composer()->startReply(room, target);
        composer()->updateText(room, QStringLiteral("answer"));
        QVERIFY_THROWS_EXCEPTION(ChatError, await(composer()->sendMessage(room)));
        QCOMPARE(composer()->getState(room), (ComposerState{ComposerMode::Reply, QStringLiteral("answer"), target}));

        // Failed after the message was shown: it stays there, marked failed,
        // and the composer stays free.
        m_backend->failure = ChatError(ChatError::Kind::SendFailed, QStringLiteral("offline"));
        // The refused reply is still in the composer. Without leaving that mode, "hello" would go
        // out as a reply to the same message.
        composer()->cancelMode(room);
        composer()->updateText(room, QStringLiteral("hello"));
        QVERIFY_THROWS_EXCEPTION(ChatError, await(composer()->sendMessage(room)));
        QCOMPARE(composer()->getState(room), ComposerState());

        // Without a backend the text is not lost either.
        m_container->overrideWith(chatBackendProvider, [](Ref &, const QString &) { return std::shared_ptr<ChatBackend>(); });
        // A backend already built for the room would otherwise go on being used; dropping it makes
        // the next read run the new override.
        m_container->invalidate(chatBackendProvider);
        composer()->updateText(room, QStringLiteral("still here"));
        QVERIFY_THROWS_EXCEPTION(ChatError, await(composer()->sendMessage(room)));
        QCOMPARE(composer()->getState(room).text, QStringLiteral("still here"));
    }

    void typingNoticesArePerRoom()
    {
        m_backend = useRecordingBackend(*m_container, matrixCapabilities);
        const QString a = QStringLiteral("!a"), b = QStringLiteral("!b");
        composer()->handleTyping(a, QStringLiteral("h"));
        composer()->handleTyping(a, QStringLiteral("he"));
        // Two keystrokes, one notice: while a room's notice is on, further typing does not send it
        // again.
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("setTyping !a on")});
        composer()->handleTyping(b, QStringLiteral("x"));
        QCOMPARE(m_backend->calls.last(), QStringLiteral("setTyping !b on"));

        // Each room's notice ends 4 seconds after its own last keystroke,
        // whatever the other room does.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->calls.size(), 4, 6000);
        // Two "on" and two "off" make the four calls. The "off" lines are only looked up, not
        // compared in order, since they come from two separate timers.
        QVERIFY(m_backend->calls.contains(QStringLiteral("setTyping !a off")));
        QVERIFY(m_backend->calls.contains(QStringLiteral("setTyping !b off")));

        // Emptying the field or sending ends the notice at once.
        m_backend->calls.clear();
        composer()->handleTyping(a, QStringLiteral("a"));
        composer()->handleTyping(a, QString());
        composer()->handleTyping(b, QStringLiteral("b"));
        // Reporting a keystroke does not set the composer's text, and with an empty text there
        // would be nothing to send.
        composer()->updateText(b, QStringLiteral("b"));
        await(composer()->sendMessage(b));
        // Order matters here: the "off" for room b comes before its message.
        QCOMPARE(m_backend->calls, (QStringList{QStringLiteral("setTyping !a on"), QStringLiteral("setTyping !a off"),
                                                QStringLiteral("setTyping !b on"), QStringLiteral("setTyping !b off"),
                                                QStringLiteral("sendText !b b")}));
    }

    void reactionsAreRecordedAndToggled()
    {
        m_backend = useRecordingBackend(*m_container, matrixCapabilities);
        const QString room = QStringLiteral("!r");
        const auto recent = m_container->read(recentReactionsProvider);
        // Thirteen different keys are one more than the list can hold, so the oldest, "1", has to
        // fall out while the newest stands first.
        for (int i = 1; i <= 13; ++i)
            await(RecentReactions::record(m_container->read(ostrelDatabaseProvider)->settingsDao(), QString::number(i)));
        // The record is written through the settings table and the notifier catches up afterwards,
        // hence the wait.
        QTRY_COMPARE(recent->keys().first(), QStringLiteral("13"));
        QCOMPARE(recent->keys().size(), RecentReactions::maxKeys);
        QVERIFY(!recent->keys().contains(QStringLiteral("1")));

        await(composer()->toggleReaction(room, QStringLiteral("$m"), QStringLiteral("11")));
        // "11" is already in the list and moves to the front instead of being added twice: 13, 12,
        // 11 becomes 11, 13, 12, and the length stays the same.
        QTRY_COMPARE(recent->keys().mid(0, 3), (QStringList{QStringLiteral("11"), QStringLiteral("13"), QStringLiteral("12")}));
        QCOMPARE(recent->keys().size(), RecentReactions::maxKeys);

        CustomEmoji party;
        party.shortcode = QStringLiteral("party");
        await(composer()->reactWithCustomEmoji(room, QStringLiteral("$m"), party));
        // Custom emoji are remembered with colons around the shortcode, while the backend receives
        // the emoji itself, recorded below as plain "party".
        QTRY_COMPARE(recent->keys().first(), QStringLiteral(":party:"));

        // The last argument is the event id of the user's own reaction. With it the toggle removes
        // that event instead of sending a new reaction.
        await(composer()->toggleReaction(room, QStringLiteral("$m"), QStringLiteral("11"), QStringLiteral("$mine")));
        await(composer()->redactMessage(room, QStringLiteral("$m")));
        QCOMPARE(m_backend->calls, (QStringList{QStringLiteral("sendReaction !r $m 11"), QStringLiteral("sendCustomEmojiReaction !r $m party"),
                                                QStringLiteral("removeReaction !r $mine"), QStringLiteral("deleteMessage !r $m")}));

        // A stored list that is not JSON reads as empty and is replaced.
        QCOMPARE(RecentReactions::decode(QStringLiteral("{not json")), QStringList());
    }

    // The first highlight's timer runs out while the second shows: the
    // second stays its own full time. Timers fire late on a busy machine,
    // never early (a coarse one up to a twentieth early, plus the rounding of
    // the milliseconds), so the clear is timed from the second highlight
    // rather than raced against a sleep; cut short, it would come half way.
    void aNewerHighlightIsNotCutShort()
    {
        const auto highlighted = m_container->read(highlightedEventProvider);
        highlighted->highlight(QStringLiteral("$first"));
        QTest::qWait(HighlightedEventNotifier::highlightMs / 2);
        QElapsedTimer sinceSecond;
        QList<std::pair<QString, qint64>> changes;
        // Declared after the list and the timer, so it is destroyed before them. That ends the
        // connection while what the lambda refers to still exists.
        QObject context;
        connect(highlighted.get(), &HighlightedEventNotifier::eventIdChanged, &context,
                [&] { changes.append({highlighted->eventId(), sinceSecond.elapsed()}); });
        // Started just before the highlight, so the measured time cannot be shorter than the
        // highlight's own.
        sinceSecond.start();
        highlighted->highlight(QStringLiteral("$second"));
        QTRY_COMPARE_WITH_TIMEOUT(highlighted->eventId(), QString(), 3 * HighlightedEventNotifier::highlightMs);
        // The connection was made after the first highlight, so only the second one and the final
        // clearing are counted.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.first().first, QStringLiteral("$second"));
        // Nine tenths lies below the slack of a coarse timer and far above the half at which the
        // first highlight's timer would strike.
        QVERIFY2(changes.last().second >= HighlightedEventNotifier::highlightMs * 9 / 10,
                 qPrintable(QStringLiteral("cleared %1 ms after the second highlight").arg(changes.last().second)));
    }

    // Selected again (the in-room search's step at either end), the same
    // message is announced again so that the list brings it back into view.
    void theSameHighlightAgainIsAnnouncedAgain()
    {
        const auto highlighted = m_container->read(highlightedEventProvider);
        highlighted->highlight(QStringLiteral("$same"));
        QStringList seen;
        QObject context;
        connect(highlighted.get(), &HighlightedEventNotifier::eventIdChanged, &context, [&] { seen.append(highlighted->eventId()); });
        highlighted->highlight(QStringLiteral("$same"));
        // The id is emptied and then set again, so the repeated highlight reaches listeners as a
        // real change of value.
        QCOMPARE(seen, (QStringList{QString(), QStringLiteral("$same")}));
        QTRY_COMPARE_WITH_TIMEOUT(highlighted->eventId(), QString(), 10000);
    }
};

// Runs with a QCoreApplication: no display is needed, but timers and queued calls still have their
// event loop.
QTEST_GUILESS_MAIN(ChatProvidersTest)
#include "tst_chat_providers.moc"
