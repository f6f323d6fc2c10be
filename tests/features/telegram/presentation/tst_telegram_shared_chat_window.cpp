// The real window with two Telegram accounts that both have a chat 101:
// each row opens its own account's chat, and what is typed there goes out
// through that account alone.

#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/telegram/world/signed_in_accounts.h"
#include "features/telegram/world/telegram_window_sign_in.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

// Drives the full application window over a fixture world in which two accounts have a chat with
// the same id, title and peer, so only the account part of a conversation key tells them apart.
// initTestCase writes the world and the signed-in accounts before it starts the app, which the
// single test case then shares. That case works by mouse and keyboard, and checks the result both
// in the chat screen and in the timelines read from the app's provider container.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString ada = QStringLiteral("tg_777000981");
const QString alan = QStringLiteral("tg_777000982");

// The prefix marks whose history a message belongs to. Ids and dates rise together, one minute
// apart, so with "to Ada " the newest message is "to Ada 3".
QJsonObject graceWith(const QString &prefix)
{
    QJsonArray messages;
    for (int i = 1; i <= 3; ++i)
        messages.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i * 60}, {"text", prefix + QString::number(i)}});
    return {{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}, {"messages", messages}};
}

QJsonObject world()
{
    // The phones and user ids must match those given to storeSignedInAccounts and the two account
    // constants.
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009811"}, {"user", QJsonObject{{"id", 777000981}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{graceWith("to Ada ")}}},
                                    QJsonObject{{"phone", "+15550009822"}, {"user", QJsonObject{{"id", 777000982}, {"first_name", "Alan"}}},
                                                {"chats", QJsonArray{graceWith("to Alan ")}}}}}};
}

QString keyOf(const QString &account)
{
    // The chat part is tg_101 for both accounts; only the account argument makes the keys differ.
    return ConversationKey::of(QStringLiteral("telegram"), account, QStringLiteral("tg_101"));
}

} // namespace

class TelegramSharedChatWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;

    // The shown "Grace" row of the account.
    QQuickItem *graceRowOf(const QString &account)
    {
        for (QQuickItem *tile : m_app->items(QStringLiteral("room_Grace"))) {
            // Both rows share the object name room_Grace, so the account is read from the tile's
            // parent. A parent without that property yields an empty string and never matches.
            if (tile->isVisible() && tile->parentItem() && tile->parentItem()->property("accountUserId").toString() == account)
                return tile;
        }
        return nullptr;
    }

    ChatRoom *shownChatRoom()
    {
        QQuickItem *screen = m_app->item(QStringLiteral("chatScreen"));
        return screen ? screen->findChild<ChatRoom *>() : nullptr;
    }

    QString newestBodyOf(const QString &account)
    {
        // A missing timeline and an empty one both give an empty string, so callers can poll this
        // while the chat loads. Row 0 is the newest message.
        const std::shared_ptr<RoomMessages> messages = m_app->container().read(timelineProvider, keyOf(account));
        return messages && messages->count() > 0 ? messages->at(0).body : QString();
    }

    // Opens the account's row by mouse and writes into its chat.
    void openAndWrite(const QString &account, const QString &newest, const QString &text)
    {
        QTRY_VERIFY_WITH_TIMEOUT(graceRowOf(account), 30000);
        // The row is looked up again, since the wait above runs the event loop and the list may
        // have changed.
        m_app->clickItem(graceRowOf(account), QStringLiteral("the Grace row of ") + account);
        QTRY_VERIFY_WITH_TIMEOUT(shownChatRoom() && shownChatRoom()->roomId() == keyOf(account), 10000);
        // Seeing this account's own last message proves the right history loaded, before the typed
        // text takes row 0.
        QTRY_COMPARE_WITH_TIMEOUT(newestBodyOf(account), newest, 10000);
        m_app->type(QStringLiteral("composerField"), text);
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(newestBodyOf(account), text, 10000);
        QVERIFY(m_app->container().read(timelineProvider, keyOf(account))->at(0).isOwn);
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the library cannot be loaded the program's way under AddressSanitizer");
#endif
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(useWorld(m_dir, world()));
        const QString databasePath = m_dir.filePath(QStringLiteral("ostrel_app.sqlite"));
        // The app restores accounts at its start, so they are stored first. Ada comes first and so
        // becomes the active account.
        storeSignedInAccounts(databasePath, {{ada, QStringLiteral("+15550009811")}, {alan, QStringLiteral("+15550009822")}});
        m_app = std::make_unique<AppDriver>(databasePath, useStandInLibrary);
        m_app->window()->resize(1280, 800);
        QVERIFY(m_app->waitForLocation(QStringLiteral("/rooms"), 30000));
    }

    void cleanupTestCase()
    {
        // The app goes before its accounts are forgotten. After a skipped initTestCase the pointer
        // is null and this does nothing.
        m_app.reset();
        forgetTelegramAccount(ada);
        forgetTelegramAccount(alan);
    }

    // The second account's row first, then the first's: each opens its own
    // account's chat, and each text goes out through that account alone.
    void eachRowOpensAndWritesThroughItsOwnAccount()
    {
        // Alan is not the account stored as active, so a chat opened through the active account
        // would fail here.
        openAndWrite(alan, QStringLiteral("to Alan 3"), QStringLiteral("from Alan"));
        // A failed check inside the helper returns only from the helper, so the test must stop
        // itself.
        if (QTest::currentTestFailed())
            return;
        openAndWrite(ada, QStringLiteral("to Ada 3"), QStringLiteral("from Ada"));
        if (QTest::currentTestFailed())
            return;
        // Read again after Ada's send: her text must not have landed in Alan's chat.
        QCOMPARE(newestBodyOf(alan), QStringLiteral("from Alan"));
        QCOMPARE(m_app->container().read(timelineProvider, keyOf(alan))->at(0).senderDisplayName, QStringLiteral("Alan"));
        QCOMPARE(m_app->container().read(timelineProvider, keyOf(ada))->at(0).senderDisplayName, QStringLiteral("Ada"));
    }
};

QTEST_MAIN(TelegramSharedChatWindowTest)
#include "tst_telegram_shared_chat_window.moc"
