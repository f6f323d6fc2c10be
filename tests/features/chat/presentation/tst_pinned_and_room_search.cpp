// The pinned messages sheet and the in-room search bar in the real window,
// signed in to the test homeserver, while another user writes, pins and
// redacts in the rooms.

#include "features/chat/chat_window_support.h"
#include "database/database_provider.h"
#include "features/chat/presentation/models/pinned_message_list_model.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include <QAbstractItemModelTester>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

const QString kWriterStore = QStringLiteral("pinned-search-writer.sqlite");

// Every message the room highlights, in order.
struct HighlightLog
{
    explicit HighlightLog(ChatRoom *room)
    {
        QObject::connect(room, &ChatRoom::highlightedEventIdChanged, &context, [this, room] {
            if (!room->highlightedEventId().isEmpty())
                ids.append(room->highlightedEventId());
        });
    }

    QStringList ids;
    QObject context;
};

} // namespace

class PinnedAndRoomSearchTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    TestUser m_reader;
    std::unique_ptr<matrix::MatrixClient> m_writer;
    std::unique_ptr<matrix::MatrixClient> m_readerElsewhere;
    std::unique_ptr<ChatWindow> m_window;

    AppDriver &app() { return m_window->app; }

    // A room of the writer's that the reader has joined.
    QString sharedRoom(const QString &name, bool encrypted = false)
    {
        return ostrel::testing::sharedRoom(*m_writer, *m_readerElsewhere, encrypted, name);
    }

    matrix::Room &writerRoom(const QString &roomId) { return *m_writer->room(roomId); }

    void pin(const QString &roomId, const QStringList &eventIds)
    {
        await(writerRoom(roomId).admin().setState(QStringLiteral("m.room.pinned_events"), QString(),
                                                  QJsonObject{{QStringLiteral("pinned"), QJsonArray::fromStringList(eventIds)}}));
    }

    void sendFillers(const QString &roomId, int count)
    {
        for (int i = 0; i < count; ++i)
            await(writerRoom(roomId).sender().sendText(QStringLiteral("Filler line %1").arg(i)));
    }

    QStringList shownCardBodies()
    {
        QStringList bodies;
        for (QQuickItem *body : app().items(QStringLiteral("pinnedBody"))) {
            if (body->isVisible())
                bodies.append(body->property("text").toString());
        }
        return bodies;
    }

    // Opens the room and then its pinned messages from the header.
    void openPinned(const QString &roomId)
    {
        QVERIFY(m_window->open(roomId));
        QTRY_VERIFY_WITH_TIMEOUT(app().item(QStringLiteral("pinnedMessagesButton")), 30000);
        app().click(QStringLiteral("pinnedMessagesButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("pinnedMessagesSheet")));
    }

    void closePopups()
    {
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("pinnedMessagesSheet")), 10000);
    }

    QString counter()
    {
        QQuickItem *shown = app().item(QStringLiteral("inRoomSearchCounter"));
        return shown ? shown->property("text").toString() : QString();
    }

    // Pages older history in until the room's loaded messages hold all of
    // `eventIds`.
    bool loadUntilHeld(const QString &roomId, const QStringList &eventIds)
    {
        return QTest::qWaitFor([&] {
            if (std::all_of(eventIds.begin(), eventIds.end(), [&](const QString &id) { return m_window->holds(roomId, id); }))
                return true;
            m_window->chatRoom()->requestHistory();
            QTest::qWait(200);
            return false;
        }, 60000);
    }

    // Waits until the local index finds exactly `expected` for `text`.
    bool indexed(const QString &roomId, const QString &text, const QStringList &expected)
    {
        const auto database = app().container().read(ostrelDatabaseProvider);
        return QTest::qWaitFor([&] {
            QStringList found;
            for (const auto &row : await(database->messagesDao().searchMessages(text, roomId)))
                found.append(row.eventId);
            return found == expected;
        }, 60000);
    }

    // Opens the search bar from the header and types the query.
    void search(const QString &query)
    {
        app().click(QStringLiteral("searchToggleButton"));
        QVERIFY(app().waitFor(QStringLiteral("inRoomSearchField")));
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("inRoomSearchField"), 10000);
        // The whole word at once, as pasted: typed key by key on a busy
        // machine, the pause can end between two keys, and the answer for
        // the first letters then moves the position after the test's step.
        QQuickItem *field = app().item(QStringLiteral("inRoomSearchField"));
        auto *input = field->property("input").value<QQuickItem *>();
        (input ? input : field)->setProperty("text", query);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        QStandardPaths::setTestModeEnabled(true);
        m_dir = std::make_unique<QTemporaryDir>();
        m_reader = registerUser(QStringLiteral("pinreader"));
        m_writer = loggedInClient(*m_dir, kWriterStore, registerUser(QStringLiteral("pinwriter")));
        const auto crypto = await(matrix::e2ee::ClientCrypto::enable(*m_writer));
        await(crypto->maintain());
        m_readerElsewhere = loggedInClient(*m_dir, QStringLiteral("pinned-search-reader.sqlite"), m_reader);
        m_window = std::make_unique<ChatWindow>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")), m_reader);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        for (matrix::MatrixClient *client : {m_readerElsewhere.get(), m_writer.get()}) {
            if (client)
                await(client->dispose());
        }
        await(matrix::e2ee::PickleKeyStore::remove(kWriterStore));
    }

    // A pinned id the server no longer has is left out; the others keep
    // their order. The dialog form has its close button.
    void leavesOutAMissingPinnedEvent()
    {
        const QString roomId = sharedRoom(QStringLiteral("Pins"));
        const QString first = await(writerRoom(roomId).sender().sendText(QStringLiteral("First pinned")));
        const QString third = await(writerRoom(roomId).sender().sendText(QStringLiteral("Third pinned")));
        pin(roomId, {first, QStringLiteral("$gone-from-the-server"), third});
        QVERIFY(waitForEvent(*m_readerElsewhere, roomId, [](const matrix::RoomEvent &e) { return e.type == QLatin1String("m.room.pinned_events"); }));

        openPinned(roomId);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardBodies(), (QStringList{"First pinned", "Third pinned"}), 30000);
        QVERIFY(app().item(QStringLiteral("closePinnedButton")));
        const QStringList names = [&] {
            QStringList shown;
            for (QQuickItem *name : app().items(QStringLiteral("pinnedSender")))
                shown.append(name->property("text").toString());
            return shown;
        }();
        QCOMPARE(names.size(), 2);
        QCOMPARE(names.first(), m_writer->room(roomId)->memberDisplayName(m_writer->userId()));
        app().screenshot(QStringLiteral("pinned-messages"));
        app().click(QStringLiteral("closePinnedButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("pinnedMessagesSheet")), 10000);

        // Below 600 px: the draggable sheet, without the close button.
        app().window()->resize(599, 800);
        QTRY_COMPARE_WITH_TIMEOUT(app().window()->width(), 599, 10000);
        app().click(QStringLiteral("pinnedMessagesButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("pinnedMessagesSheet")));
        QTRY_COMPARE_WITH_TIMEOUT(shownCardBodies(), (QStringList{"First pinned", "Third pinned"}), 30000);
        QVERIFY(!app().item(QStringLiteral("closePinnedButton")));
        closePopups();
        app().window()->resize(1280, 800);
    }

    // A redacted pinned message stays, as "Redacted"; the model read
    // directly shows the same rows.
    void showsARedactedPinnedEvent()
    {
        const QString roomId = sharedRoom(QStringLiteral("Redacted pins"));
        const QString kept = await(writerRoom(roomId).sender().sendText(QStringLiteral("Still here")));
        const QString removed = await(writerRoom(roomId).sender().sendText(QStringLiteral("Taken back")));
        await(writerRoom(roomId).sender().redact(removed));
        pin(roomId, {kept, removed});
        QVERIFY(waitForEvent(*m_readerElsewhere, roomId, [](const matrix::RoomEvent &e) { return e.type == QLatin1String("m.room.pinned_events"); }));

        openPinned(roomId);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardBodies(), (QStringList{"Still here", "Redacted"}), 30000);
        closePopups();

        PinnedMessageListModel model(app().container());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRoomId(roomId);
        model.load();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1).data(PinnedMessageListModel::EventIdRole).toString(), removed);
        QCOMPARE(model.index(1).data(PinnedMessageListModel::BodyRole).toString(), QStringLiteral("Redacted"));
    }

    // Only this device can read the message: the bar finds it in the local
    // index, highlights it and brings it into view. Escape closes the bar
    // and its highlight without leaving the room; Ctrl+F opens it again.
    void findsAnEncryptedMessageLocally()
    {
        const QString roomId = sharedRoom(QStringLiteral("Sealed"), true);
        // The writer encrypts for the program's device once its keys are up.
        require([&] { return await(m_writer->hasDeviceKeys(m_reader.userId())); }, "the program's device has no keys", 60000);
        const QString sealed = await(writerRoom(roomId).sender().sendText(QStringLiteral("sealed papaya")));
        sendFillers(roomId, 40);
        QVERIFY(m_window->open(roomId));
        QVERIFY(loadUntilHeld(roomId, {sealed}));
        QVERIFY(indexed(roomId, QStringLiteral("papaya"), {sealed}));
        QVERIFY(!m_window->shownRow(sealed));
        ChatRoom *room = m_window->chatRoom();
        HighlightLog highlights(room);

        search(QStringLiteral("papaya"));
        QTRY_COMPARE_WITH_TIMEOUT(counter(), QStringLiteral("1/1"), 30000);
        QCOMPARE(highlights.ids, QStringList{sealed});
        QTRY_VERIFY_WITH_TIMEOUT(m_window->shownRow(sealed), 30000);
        app().screenshot(QStringLiteral("in-room-search"));

        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("inRoomSearchBar")), 10000);
        QCOMPARE(room->highlightedEventId(), QString());
        QCOMPARE(app().location(), AppRouter::roomLocation(roomId));
        // The typing goes on in the composer, not into nothing.
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("composerField"), 10000);

        app().item(QStringLiteral("composerField"))->forceActiveFocus();
        app().press(Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("inRoomSearchField"), 10000);
        QCOMPARE(app().item(QStringLiteral("inRoomSearchField"))->property("text").toString(), QString());
        QVERIFY(!app().item(QStringLiteral("inRoomSearchCounter")));
        QVERIFY(!app().item(QStringLiteral("nextMatchButton"))->isEnabled());
        app().click(QStringLiteral("closeSearchButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("inRoomSearchBar")), 10000);
    }

    // In a plain room the server's hits follow the local ones: a reply
    // quotes the question, so only the server finds it by the question's
    // word. The steps bring each hit into view and stop at the ends.
    void stepsThroughLocalAndServerHitsOfAPlainRoom()
    {
        const QString roomId = sharedRoom(QStringLiteral("Orchard"));
        // Open, the writer's room keeps the question to reply to.
        await(writerRoom(roomId).open());
        const QString question = await(writerRoom(roomId).sender().sendText(QStringLiteral("Where did the kiwi go?")));
        sendFillers(roomId, 30);
        const QString answer = await(writerRoom(roomId).sender().sendReply(QStringLiteral("To the orchard"), question));
        sendFillers(roomId, 30);
        QVERIFY(m_window->open(roomId));
        QVERIFY(loadUntilHeld(roomId, {question, answer}));
        QVERIFY(indexed(roomId, QStringLiteral("kiwi"), {question}));
        require([&] {
            const auto found = await(m_writer->searchMessages(QStringLiteral("kiwi"), {roomId}));
            return found.hits.size() == 2;
        }, "the server did not index both messages", 60000);
        ChatRoom *room = m_window->chatRoom();
        HighlightLog highlights(room);

        search(QStringLiteral("kiwi"));
        QTRY_COMPARE_WITH_TIMEOUT(counter(), QStringLiteral("1/2"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->shownRow(question), 30000);
        app().click(QStringLiteral("nextMatchButton"));
        QTRY_COMPARE_WITH_TIMEOUT(counter(), QStringLiteral("2/2"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->shownRow(answer) && !m_window->shownRow(question), 30000);
        app().click(QStringLiteral("nextMatchButton"));
        QTRY_COMPARE_WITH_TIMEOUT(highlights.ids.size(), 3, 10000);
        QCOMPARE(counter(), QStringLiteral("2/2"));
        app().click(QStringLiteral("previousMatchButton"));
        QTRY_COMPARE_WITH_TIMEOUT(counter(), QStringLiteral("1/2"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->shownRow(question) && !m_window->shownRow(answer), 30000);
        QCOMPARE(highlights.ids, (QStringList{question, answer, answer, question}));

        // After the match buttons, Escape closes the search and the room stays.
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("inRoomSearchBar")), 10000);
        QCOMPARE(room->highlightedEventId(), QString());
        QVERIFY(app().item(QStringLiteral("chatScreen")));
        QCOMPARE(app().location(), AppRouter::roomLocation(roomId));
    }
};

QTEST_MAIN(PinnedAndRoomSearchTest)
#include "tst_pinned_and_room_search.moc"
