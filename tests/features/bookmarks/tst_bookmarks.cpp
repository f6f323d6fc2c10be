// Saved messages: toggling, listing across rooms and accounts, removing, the
// saved state of one message, all on a real database file that is reopened.

#include "../../database/database_test_support.h"
#include "features/bookmarks/presentation/models/bookmark_list_model.h"
#include "features/bookmarks/presentation/providers/bookmarks_notifier.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The time ends in 900 ms on purpose: the restart test checks the stored time modulo 1000, which
// could not show a dropped fraction if this value were already a whole second.
MessageDisplay message(const QString &eventId, const QString &body)
{
    MessageDisplay m;
    m.eventId = eventId;
    m.senderId = QStringLiteral("@alice:x");
    m.senderDisplayName = QStringLiteral("Alice");
    m.body = body;
    m.messageType = QStringLiteral("m.text");
    m.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900);
    return m;
}

// One run of the program over the database file at `path`. The notifier's first callback captures
// `this`, so a Session has to stay where it was built.
struct Session
{
    explicit Session(const QString &path, QString account) : database(std::make_shared<OstrelDatabase>(path))
    {
        // The pointer handed out addresses the DAO but shares ownership of the whole database (the
        // aliasing constructor of shared_ptr), so whoever holds it keeps the database open too.
        notifier = std::make_unique<BookmarksNotifier>(
            [this] { return std::shared_ptr<SavedMessagesDao>(database, &database->savedMessagesDao()); },
            [account] { return account; });
    }

    std::shared_ptr<OstrelDatabase> database;
    // Declared after `database` and so destroyed before it; the callback inside reads that member.
    std::unique_ptr<BookmarksNotifier> notifier;
};

// Gives one string per row, the event id, a space and the room name. A row without a room name
// keeps the trailing space, which is why "$b " is expected below.
QStringList listed(BookmarkListModel &model)
{
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        rows.append(index.data(BookmarkListModel::EventIdRole).toString() + QLatin1Char(' ')
                    + index.data(BookmarkListModel::RoomNameRole).toString());
    }
    return rows;
}

} // namespace

class TestBookmarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayBody_data()
    {
        // The columns are optional so that an absent body and an empty one can be told apart; both
        // give way to a label chosen by the type. A type without a label, such as m.text, leaves
        // the text empty.
        QTest::addColumn<std::optional<QString>>("body");
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<QString>("shown");
        const std::optional<QString> none;
        QTest::newRow("body wins over type") << std::optional<QString>("cat.png") << std::optional<QString>("m.image") << "cat.png";
        QTest::newRow("empty image") << std::optional<QString>("") << std::optional<QString>("m.image") << "Photo";
        QTest::newRow("video") << none << std::optional<QString>("m.video") << "Video";
        QTest::newRow("audio") << none << std::optional<QString>("m.audio") << "Voice message";
        QTest::newRow("file") << none << std::optional<QString>("m.file") << "File";
        QTest::newRow("text without body") << none << std::optional<QString>("m.text") << "";
    }

    void displayBody()
    {
        QFETCH(std::optional<QString>, body);
        QFETCH(std::optional<QString>, type);
        QFETCH(QString, shown);
        BookmarkedMessage bookmark;
        bookmark.body = body;
        bookmark.messageType = type;
        QCOMPARE(bookmark.displayBody(), shown);
    }

    void saveListRemoveAcrossARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ostrel_app.sqlite"));
        {
            // The inner scope destroys the first session before the second opens the same path, so
            // the rows listed afterwards have come from the file.
            Session s(path, QStringLiteral("@me:x"));
            // The result is the state after the toggle: true for saved, false for removed.
            QCOMPARE(await(s.notifier->toggleBookmark(message("$a", "first"), QStringLiteral("!one"), QStringLiteral("One"))), true);
            QCOMPARE(await(s.notifier->toggleBookmark(message("$b", "second"), QStringLiteral("!two"), std::nullopt)), true);
        }
        // Another account, after a restart: every saved message is listed.
        Session s(path, QString());
        BookmarkListModel model(s.database->savedMessagesDao().watchAll());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        BookmarkStatus statusA(s.database->savedMessagesDao().watchIsBookmarked(QStringLiteral("$a")));
        // The model is filled from a watched query, so its rows are counted only once the first
        // result has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(model.isLoaded(), 3000);
        QCOMPARE(model.rowCount(), 2);
        // Saved within the same second: in either order.
        QStringList rows = listed(model);
        rows.sort();
        QCOMPARE(rows, (QStringList{"$a One", "$b "}));
        QTRY_VERIFY_WITH_TIMEOUT(statusA.isSaved(), 3000);
        // Either row will do, as both messages were built with the same timestamp.
        const auto first = model.bookmarks().at(0);
        QCOMPARE(first.originServerTs.toMSecsSinceEpoch() % 1000, 0); // whole seconds

        // Toggling a saved message removes it, whoever saved it.
        QSignalSpy statusChanges(&statusA, &BookmarkStatus::savedChanged);
        // The room differs from the one $a was saved under and the session has no account, yet the
        // row goes: the event id alone decides what a toggle hits.
        QCOMPARE(await(s.notifier->toggleBookmark(message("$a", "first"), QStringLiteral("!elsewhere"), std::nullopt)), false);
        // The change reaches the model and the status through their own watches, some time after
        // the toggle has finished, so each is polled.
        QTRY_COMPARE_WITH_TIMEOUT(listed(model), QStringList{"$b "}, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!statusA.isSaved(), 3000);

        // Saved again: at the top, saved without an account.
        QCOMPARE(await(s.notifier->toggleBookmark(message("$a", "first"), QStringLiteral("!one"), QStringLiteral("One"))), true);
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 3000);
        // The earlier row was deleted, so this is a new one and carries the account of the present
        // session, not the @me:x of the first save.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT account_user_id FROM saved_messages WHERE event_id = '$a'")), QStringList{""});

        await(s.notifier->removeBookmark(QStringLiteral("$b")));
        // An id without a row must be accepted and leave the rest alone; the list checked next
        // still has $a.
        await(s.notifier->removeBookmark(QStringLiteral("$never-saved")));
        QTRY_COMPARE_WITH_TIMEOUT(listed(model), QStringList{"$a One"}, 3000);
    }

    void toastTexts()
    {
        QCOMPARE(BookmarksNotifier::toastText(true), QStringLiteral("Message bookmarked"));
        QCOMPARE(BookmarksNotifier::toastText(false), QStringLiteral("Bookmark removed"));
    }
};

QTEST_GUILESS_MAIN(TestBookmarks)
#include "tst_bookmarks.moc"
