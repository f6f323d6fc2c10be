// Telegram chats in the conversation view: a chat opens on the client of
// the account that has it, pages in, follows what the other side does, and
// takes the account's own texts, replies, edits and deletions, all over the
// stand-in world with two accounts that share a chat id. The accounts are
// this program's own: the secret store is shared with other test programs.

#include "app/protocol_registration.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/telegram/data/telegram_chat_backend.h"
#include "features/telegram/presentation/providers/telegram_conversation_protocol.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"
#include "features/telegram/world/signed_in_world.h"

#include <list>
#include <QJsonArray>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

const QString first = QStringLiteral("tg_777000901");
const QString second = QStringLiteral("tg_777000902");

// Both accounts have chat 101, with other messages; chat 202 is the second
// account's alone.
QJsonObject fixture()
{
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}};
    QJsonObject firstGrace = grace;
    firstGrace.insert("messages", textMessages(120, "first "));
    QJsonObject secondGrace = grace;
    secondGrace.insert("messages", textMessages(3, "second "));
    const QJsonObject club{{"id", 202}, {"kind", "basic_group"}, {"title", "Club"}, {"messages", textMessages(2, "club ")}};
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

    SignedInWorld m_telegram{{{first, "+15550009011"}, {second, "+15550009022"}}};
    // One for the whole run: the log keeps writing to it.
    WarningLog m_warnings;
    // Containers live to the end of the run: reads they started (the stored
    // settings) may answer while a later test waits.
    std::list<ProviderContainer> m_containers;

private Q_SLOTS:
    void initTestCase() { m_telegram.prepare(); }

    void init()
    {
        m_telegram.start(fixture());
        m_warnings.clear();
    }

    void cleanup() { m_telegram.stop(); }

    // The newest 50 first; older pages of 50 on request, one at a time even
    // when asked again while one is read.
    void opensAndPagesIn()
    {
        m_telegram.timelines->ensureTimeline("tg_101");
        const std::shared_ptr<RoomMessages> messages = m_telegram.timelines->messages("tg_101");
        QTRY_VERIFY(messages->isLoaded());
        QTRY_COMPARE(messages->count(), 50);
        QCOMPARE(messages->at(0).body, QStringLiteral("first 120"));
        QCOMPARE(messages->at(0).senderDisplayName, QStringLiteral("Grace"));
        auto one = m_telegram.timelines->requestHistory("tg_101");
        auto two = m_telegram.timelines->requestHistory("tg_101");
        await(std::move(one));
        await(std::move(two));
        QCOMPARE(messages->count(), 100);
        QCOMPARE(messages->at(99).body, QStringLiteral("first 21"));
        await(m_telegram.timelines->requestHistory("tg_101"));
        await(m_telegram.timelines->requestHistory("tg_101"));
        QCOMPARE(messages->count(), 120);
        QCOMPARE(messages->at(119).body, QStringLiteral("first 1"));
    }

    // New, edited, reacted and deleted messages of the other side follow
    // live; a deletion that is not permanent leaves the message.
    void followsTheOtherSide()
    {
        m_telegram.timelines->ensureTimeline("tg_101");
        const std::shared_ptr<RoomMessages> messages = m_telegram.timelines->messages("tg_101");
        QTRY_COMPARE(messages->count(), 50);
        const qint64 id = m_telegram.world->otherSideSends(0, 101, "new");
        QTRY_COMPARE(messages->at(0).body, QStringLiteral("new"));
        QCOMPARE(messages->count(), 51);
        m_telegram.world->otherSideEdits(0, 101, id, "newer \xed\xa0\x80");
        QTRY_VERIFY(messages->at(0).isEdited);
        m_telegram.world->emitUpdate(0, {{"@type", "updateMessageContent"}, {"chat_id", 101}, {"message_id", id},
                                {"new_content", QJsonObject{{"@type", "messageText"}, {"text", QJsonObject{{"text", QString("a") + QChar(0xD800)}}}}}});
        QTRY_COMPARE(messages->at(0).body, QString("a") + QChar(QChar::ReplacementCharacter));
        m_telegram.world->otherSideReacts(0, 101, id, {{"👍", 2}});
        QTRY_COMPARE(messages->at(0).reactions.value("👍"), 2);
        m_telegram.world->emitUpdate(0, {{"@type", "updateDeleteMessages"}, {"chat_id", 101}, {"message_ids", QJsonArray{id}}, {"is_permanent", false}});
        m_telegram.world->otherSideDeletes(0, 101, {120});
        QTRY_COMPARE(messages->count(), 50);
        QCOMPARE(messages->at(0).eventId, "tg_msg_" + QString::number(id));
        QCOMPARE(messages->at(1).body, QStringLiteral("first 119"));
        // The same chat id in the other account is another chat.
        m_telegram.world->otherSideSends(1, 101, "elsewhere");
        QTest::qWait(50);
        QCOMPARE(messages->count(), 50);
    }

    // A chat the first account lacks opens on the second, with one warning;
    // a chat no account can open is tried again when next shown.
    void opensOnTheAccountThatHasTheChat()
    {
        const WarningLog &warnings = m_warnings;
        m_telegram.timelines->ensureTimeline("tg_202");
        const std::shared_ptr<RoomMessages> club = m_telegram.timelines->messages("tg_202");
        QTRY_COMPARE(club->count(), 2);
        QCOMPARE(linesWith(warnings, "failed to load tg_202"), 1);

        m_telegram.world->failRequests("openChat", 500, "Internal");
        m_telegram.timelines->ensureTimeline("tg_101");
        QTRY_COMPARE(linesWith(warnings, "failed to load tg_101"), 2);
        m_telegram.world->clearFailures();
        m_telegram.timelines->ensureTimeline("tg_101");
        QTRY_COMPARE(m_telegram.timelines->messages("tg_101")->count(), 50);
    }

    // A page never hides what arrived live: messages come while history
    // cannot be read, and the page read later goes in behind them.
    void pagesMergeWithLiveArrivals()
    {
        m_telegram.world->failRequests("getChatHistory", 500, "Internal");
        m_telegram.timelines->ensureTimeline("tg_101");
        const std::shared_ptr<RoomMessages> messages = m_telegram.timelines->messages("tg_101");
        QTRY_VERIFY(m_telegram.timelines->clientOf("tg_101"));
        m_telegram.world->otherSideSends(0, 101, "live");
        QTRY_COMPARE(messages->count(), 1);
        m_telegram.world->clearFailures();
        await(m_telegram.timelines->requestHistory("tg_101"));
        QCOMPARE(messages->count(), 51);
        QCOMPARE(bodies(*messages, 2), QStringList({"live", "first 120"}));
    }

    // Texts, replies, edits and deletions go through the client of the
    // account the chat is open on and show when TDLib's updates bring them;
    // a refused one reaches the caller.
    void sendsThroughTheChatsOwnAccount()
    {
        TelegramChatBackend backend(m_telegram.timelines);
        QVERIFY(backend.supports(ChatCapability::SendReply));
        QVERIFY(!backend.supports(ChatCapability::ForwardMessage));
        backend.ensureTimeline("tg_202");
        const std::shared_ptr<RoomMessages> club = m_telegram.timelines->messages("tg_202");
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
        m_telegram.world->failRequests("sendMessage", 403, "CHAT_WRITE_FORBIDDEN");
        QVERIFY(!failureOf(backend.sendText("tg_202", "refused")).isEmpty());
        QVERIFY(!failureOf(backend.sendText("tg_303", "no such chat")).isEmpty());
        QVERIFY(!failureOf(backend.editMessage("tg_202", "$matrix", "x")).isEmpty());
        QCOMPARE(linesWith(warnings, "CHAT_WRITE_FORBIDDEN"), 1);
    }

    // An own reaction counts at once; one that TDLib refuses is taken back
    // and reaches the caller.
    void reactionsCountAtOnceAndRollBack()
    {
        TelegramChatBackend backend(m_telegram.timelines);
        backend.ensureTimeline("tg_202");
        const std::shared_ptr<RoomMessages> club = m_telegram.timelines->messages("tg_202");
        QTRY_COMPARE(club->count(), 2);
        m_telegram.world->failRequests("addMessageReaction", 400, "REACTION_INVALID");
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
        container.overrideWith(telegramClientManagerProvider, [this](Ref &) { return m_telegram.manager; });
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
