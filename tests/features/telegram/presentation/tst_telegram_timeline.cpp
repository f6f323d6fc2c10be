// Telegram chats in the conversation view: a chat opens on the client of
// the account that has it, pages in, follows what the other side does, and
// takes the account's own texts, replies, edits and deletions, all over the
// stand-in world with two accounts that share a chat id. The accounts are
// this program's own: the secret store is shared with other test programs.

#include "app/protocol_registration.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/data/telegram_chat_backend.h"
#include "features/telegram/presentation/providers/telegram_conversation_protocol.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"
#include "features/telegram/world/telegram_world.h"

#include <list>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

const QString first = QStringLiteral("tg_777000901");
const QString second = QStringLiteral("tg_777000902");

AccountModel telegramAccount(const QString &userId)
{
    return AccountModel{userId, QStringLiteral("https://telegram.org"), QStringLiteral("tdlib_session"), std::nullopt, std::nullopt,
                        std::nullopt, QStringLiteral("telegram"), true, QDateTime::currentDateTime()};
}

void signedInBefore(const QString &userId, const QString &phone)
{
    const QByteArray key = TdLibDatabaseKey::generate();
    const QString directory = TdLibDirectories::account(userId);
    QVERIFY(QDir().mkpath(directory));
    QFile marker(TelegramWorld::marker(directory));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write(key.toBase64() + '\n' + phone.toLatin1());
    await(TdLibDatabaseKey::save(userId, key));
}

QJsonArray texts(int count, const QString &prefix)
{
    QJsonArray messages;
    for (int i = 1; i <= count; ++i)
        messages.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i}, {"text", prefix + QString::number(i)}});
    return messages;
}

// Both accounts have chat 101, with other messages; chat 202 is the second
// account's alone.
QJsonObject fixture()
{
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}};
    QJsonObject firstGrace = grace;
    firstGrace.insert("messages", texts(120, "first "));
    QJsonObject secondGrace = grace;
    secondGrace.insert("messages", texts(3, "second "));
    const QJsonObject club{{"id", 202}, {"kind", "basic_group"}, {"title", "Club"}, {"messages", texts(2, "club ")}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009011"}, {"user", QJsonObject{{"id", 777000901}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{firstGrace}}},
                                    QJsonObject{{"phone", "+15550009022"}, {"user", QJsonObject{{"id", 777000902}, {"first_name", "Alan"}}},
                                                {"chats", QJsonArray{secondGrace, club}}}}}};
}

int linesWith(const WarningLog &warnings, const QString &part)
{
    return int(std::count_if(warnings.lines().begin(), warnings.lines().end(), [&](const QString &line) { return line.contains(part); }));
}

QStringList bodies(const RoomMessages &messages, int count)
{
    QStringList found;
    for (int row = 0; row < std::min(count, messages.count()); ++row)
        found.append(messages.at(row).body);
    return found;
}

} // namespace

class TelegramTimelineTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TelegramWorld> m_world;
    std::shared_ptr<TelegramClientManager> m_manager;
    std::shared_ptr<TelegramTimelineNotifier> m_timelines;
    // One for the whole run: the log keeps writing to it.
    WarningLog m_warnings;
    // Containers live to the end of the run: reads they started (the stored
    // settings) may answer while a later test waits.
    std::list<ProviderContainer> m_containers;

private Q_SLOTS:
    void initTestCase()
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(supportDirectory()));
        signedInBefore(first, "+15550009011");
        signedInBefore(second, "+15550009022");
    }

    void init()
    {
        m_world = std::make_unique<TelegramWorld>(fixture());
        m_world->install();
        m_manager = std::make_shared<TelegramClientManager>(FakeTdJson::instance().binding(), QStringLiteral("2.5.0"));
        await(m_manager->restoreClient(telegramAccount(first)));
        await(m_manager->restoreClient(telegramAccount(second)));
        QCOMPARE(m_manager->clients().size(), 2u);
        m_timelines = std::make_shared<TelegramTimelineNotifier>(m_manager);
        m_warnings.clear();
    }

    void cleanup()
    {
        m_timelines.reset();
        await(m_manager->disposeAll());
        m_manager.reset();
    }

    // The newest 50 first; older pages of 50 on request, one at a time even
    // when asked again while one is read.
    void opensAndPagesIn()
    {
        m_timelines->ensureTimeline("tg_101");
        const std::shared_ptr<RoomMessages> messages = m_timelines->messages("tg_101");
        QTRY_VERIFY(messages->isLoaded());
        QTRY_COMPARE(messages->count(), 50);
        QCOMPARE(messages->at(0).body, QStringLiteral("first 120"));
        QCOMPARE(messages->at(0).senderDisplayName, QStringLiteral("Grace"));
        auto one = m_timelines->requestHistory("tg_101");
        auto two = m_timelines->requestHistory("tg_101");
        await(std::move(one));
        await(std::move(two));
        QCOMPARE(messages->count(), 100);
        QCOMPARE(messages->at(99).body, QStringLiteral("first 21"));
        await(m_timelines->requestHistory("tg_101"));
        await(m_timelines->requestHistory("tg_101"));
        QCOMPARE(messages->count(), 120);
        QCOMPARE(messages->at(119).body, QStringLiteral("first 1"));
    }

    // New, edited, reacted and deleted messages of the other side follow
    // live; a deletion that is not permanent leaves the message.
    void followsTheOtherSide()
    {
        m_timelines->ensureTimeline("tg_101");
        const std::shared_ptr<RoomMessages> messages = m_timelines->messages("tg_101");
        QTRY_COMPARE(messages->count(), 50);
        const qint64 id = m_world->otherSideSends(0, 101, "new");
        QTRY_COMPARE(messages->at(0).body, QStringLiteral("new"));
        QCOMPARE(messages->count(), 51);
        m_world->otherSideEdits(0, 101, id, "newer \xed\xa0\x80");
        QTRY_VERIFY(messages->at(0).isEdited);
        m_world->emitUpdate(0, {{"@type", "updateMessageContent"}, {"chat_id", 101}, {"message_id", id},
                                {"new_content", QJsonObject{{"@type", "messageText"}, {"text", QJsonObject{{"text", QString("a") + QChar(0xD800)}}}}}});
        QTRY_COMPARE(messages->at(0).body, QString("a") + QChar(QChar::ReplacementCharacter));
        m_world->otherSideReacts(0, 101, id, {{"👍", 2}});
        QTRY_COMPARE(messages->at(0).reactions.value("👍"), 2);
        m_world->emitUpdate(0, {{"@type", "updateDeleteMessages"}, {"chat_id", 101}, {"message_ids", QJsonArray{id}}, {"is_permanent", false}});
        m_world->otherSideDeletes(0, 101, {120});
        QTRY_COMPARE(messages->count(), 50);
        QCOMPARE(messages->at(0).eventId, "tg_msg_" + QString::number(id));
        QCOMPARE(messages->at(1).body, QStringLiteral("first 119"));
        // The same chat id in the other account is another chat.
        m_world->otherSideSends(1, 101, "elsewhere");
        QTest::qWait(50);
        QCOMPARE(messages->count(), 50);
    }

    // A chat the first account lacks opens on the second, with one warning;
    // a chat no account can open is tried again when next shown.
    void opensOnTheAccountThatHasTheChat()
    {
        const WarningLog &warnings = m_warnings;
        m_timelines->ensureTimeline("tg_202");
        const std::shared_ptr<RoomMessages> club = m_timelines->messages("tg_202");
        QTRY_COMPARE(club->count(), 2);
        QCOMPARE(linesWith(warnings, "failed to load tg_202"), 1);

        m_world->failRequests("openChat", 500, "Internal");
        m_timelines->ensureTimeline("tg_101");
        QTRY_COMPARE(linesWith(warnings, "failed to load tg_101"), 2);
        m_world->clearFailures();
        m_timelines->ensureTimeline("tg_101");
        QTRY_COMPARE(m_timelines->messages("tg_101")->count(), 50);
    }

    // A page never hides what arrived live: messages come while history
    // cannot be read, and the page read later goes in behind them.
    void pagesMergeWithLiveArrivals()
    {
        m_world->failRequests("getChatHistory", 500, "Internal");
        m_timelines->ensureTimeline("tg_101");
        const std::shared_ptr<RoomMessages> messages = m_timelines->messages("tg_101");
        QTRY_VERIFY(m_timelines->clientOf("tg_101"));
        m_world->otherSideSends(0, 101, "live");
        QTRY_COMPARE(messages->count(), 1);
        m_world->clearFailures();
        await(m_timelines->requestHistory("tg_101"));
        QCOMPARE(messages->count(), 51);
        QCOMPARE(bodies(*messages, 2), QStringList({"live", "first 120"}));
    }

    // Texts, replies, edits and deletions go through the client of the
    // account the chat is open on and show when TDLib's updates bring them;
    // a refused one reaches the caller.
    void sendsThroughTheChatsOwnAccount()
    {
        TelegramChatBackend backend(m_timelines);
        QVERIFY(backend.supports(ChatCapability::SendReply));
        QVERIFY(!backend.supports(ChatCapability::ForwardMessage));
        backend.ensureTimeline("tg_202");
        const std::shared_ptr<RoomMessages> club = m_timelines->messages("tg_202");
        QTRY_COMPARE(club->count(), 2);

        await(backend.sendText("tg_202", "hello"));
        QTRY_COMPARE(club->at(0).body, QStringLiteral("hello"));
        QVERIFY(club->at(0).isOwn);
        QCOMPARE(club->at(0).senderDisplayName, QStringLiteral("Alan"));
        await(backend.sendReply("tg_202", "re", "tg_msg_1"));
        QTRY_COMPARE(club->at(0).replyToBody.value_or(""), QStringLiteral("club 1"));
        await(backend.editMessage("tg_202", club->at(0).eventId, "re, edited"));
        QTRY_COMPARE(club->at(0).body, QStringLiteral("re, edited"));
        QVERIFY(club->at(0).isEdited);
        await(backend.deleteMessage("tg_202", club->at(0).eventId));
        QTRY_COMPARE(club->count(), 3);

        const WarningLog &warnings = m_warnings;
        m_world->failRequests("sendMessage", 403, "CHAT_WRITE_FORBIDDEN");
        QVERIFY(!failureOf(backend.sendText("tg_202", "refused")).isEmpty());
        QVERIFY(!failureOf(backend.sendText("tg_303", "no such chat")).isEmpty());
        QVERIFY(!failureOf(backend.editMessage("tg_202", "$matrix", "x")).isEmpty());
        QCOMPARE(linesWith(warnings, "CHAT_WRITE_FORBIDDEN"), 1);
    }

    // An own reaction counts at once; one that TDLib refuses is taken back
    // and reaches the caller.
    void reactionsCountAtOnceAndRollBack()
    {
        TelegramChatBackend backend(m_timelines);
        backend.ensureTimeline("tg_202");
        const std::shared_ptr<RoomMessages> club = m_timelines->messages("tg_202");
        QTRY_COMPARE(club->count(), 2);
        m_world->failRequests("addMessageReaction", 400, "REACTION_INVALID");
        QList<int> counts;
        connect(club.get(), &RoomMessages::changed, this, [&](int row) { counts.append(club->at(row).reactions.value("👍")); });
        QVERIFY(failureOf(backend.sendReaction("tg_202", "tg_msg_2", "👍")).contains("REACTION_INVALID"));
        QCOMPARE(counts, QList<int>({1, 0}));
        QVERIFY(club->at(0).reactions.isEmpty());
        QVERIFY(!failureOf(backend.sendReaction("tg_202", "tg_msg_x", "👍")).isEmpty());
        QCOMPARE(counts.size(), 2);
    }

    // The conversation view's road: a "tg_" room's backend and list come
    // from the registered Telegram protocol; without TDLib there are none.
    void aTelegramRoomOpensInTheChatScreen()
    {
        ProviderContainer &container = m_containers.emplace_back();
        container.overrideWith(telegramClientManagerProvider, [this](Ref &) { return m_manager; });
        registerProtocols(container);
        const std::shared_ptr<ChatBackend> backend = container.read(chatBackendProvider, "tg_202");
        QVERIFY(backend && backend->supports(ChatCapability::SendAnimation));
        const std::shared_ptr<RoomMessages> club = container.read(timelineProvider, "tg_202");
        QVERIFY(club);
        QTRY_COMPARE(club->count(), 2);

        ProviderContainer &withoutTelegram = m_containers.emplace_back();
        withoutTelegram.overrideWith(telegramClientManagerProvider, [](Ref &) { return std::shared_ptr<TelegramClientManager>(); });
        registerProtocols(withoutTelegram);
        QVERIFY(!withoutTelegram.read(chatBackendProvider, "tg_202"));
        QVERIFY(!withoutTelegram.read(timelineProvider, "tg_202"));
    }
};

QTEST_GUILESS_MAIN(TelegramTimelineTest)
#include "tst_telegram_timeline.moc"
