// Telegram chats in the conversation view: a chat opens on the client of
// the account that has it, pages in, follows what the other side does, and
// takes the account's own texts, replies, edits and deletions, all over the
// stand-in world with two accounts that share a chat id. The accounts are
// this program's own: the secret store is shared with other test programs.

#include "app/protocol_registration.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/domain/conversation_key.h"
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

// The conversation key of an account's chat, as its room list row routes it.
QString chatOf(const QString &account, int chatId)
{
    return ConversationKey::of(QStringLiteral("telegram"), account, QStringLiteral("tg_") + QString::number(chatId));
}
const QString firstGrace = chatOf(first, 101);
const QString secondGrace = chatOf(second, 101);
const QString clubChat = chatOf(second, 202);
const QString quietChat = chatOf(second, 303);

// Both accounts have chat 101, with other messages; chats 202 and 303 (no
// message) are the second account's alone.
QJsonObject fixture()
{
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}};
    QJsonObject firstGrace = grace;
    firstGrace.insert("messages", textMessages(120, "first "));
    QJsonObject secondGrace = grace;
    secondGrace.insert("messages", textMessages(3, "second "));
    const QJsonObject club{{"id", 202}, {"kind", "basic_group"}, {"title", "Club"}, {"messages", textMessages(2, "club ")}};
    const QJsonObject quiet{{"id", 303}, {"kind", "basic_group"}, {"title", "Quiet"}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009011"}, {"user", QJsonObject{{"id", 777000901}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{firstGrace}}},
                                    QJsonObject{{"phone", "+15550009022"}, {"user", QJsonObject{{"id", 777000902}, {"first_name", "Alan"}}},
                                                {"chats", QJsonArray{secondGrace, club, quiet}}}}}};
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
        m_telegram.timelines->ensureTimeline(firstGrace);
        const std::shared_ptr<RoomMessages> messages = m_telegram.timelines->messages(firstGrace);
        QTRY_VERIFY(messages->isLoaded());
        QTRY_COMPARE(messages->count(), 50);
        QCOMPARE(messages->at(0).body, QStringLiteral("first 120"));
        QCOMPARE(messages->at(0).senderDisplayName, QStringLiteral("Grace"));
        auto one = m_telegram.timelines->requestHistory(firstGrace);
        auto two = m_telegram.timelines->requestHistory(firstGrace);
        await(std::move(one));
        await(std::move(two));
        QCOMPARE(messages->count(), 100);
        QCOMPARE(messages->at(99).body, QStringLiteral("first 21"));
        await(m_telegram.timelines->requestHistory(firstGrace));
        await(m_telegram.timelines->requestHistory(firstGrace));
        QCOMPARE(messages->count(), 120);
        QCOMPARE(messages->at(119).body, QStringLiteral("first 1"));
    }

    // New, edited, reacted and deleted messages of the other side follow
    // live; a deletion that is not permanent leaves the message.
    void followsTheOtherSide()
    {
        m_telegram.timelines->ensureTimeline(firstGrace);
        const std::shared_ptr<RoomMessages> messages = m_telegram.timelines->messages(firstGrace);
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

    // A chat opens on the account its key names alone: the first account's
    // chat 202, which only the second has, fails with one warning and is
    // tried again when next shown; the two accounts' chat 101 are two lists,
    // each read, followed and written through its own account.
    void opensOnTheAccountItsKeyNames()
    {
        const WarningLog &warnings = m_warnings;
        m_telegram.timelines->ensureTimeline(chatOf(first, 202));
        QTRY_COMPARE(linesWith(warnings, "failed to load tg_202"), 1);
        QVERIFY(!m_telegram.timelines->clientOf(chatOf(first, 202)));
        m_telegram.timelines->ensureTimeline(clubChat);
        QTRY_COMPARE(m_telegram.timelines->messages(clubChat)->count(), 2);
        QCOMPARE(linesWith(warnings, "failed to load tg_202"), 1);

        m_telegram.world->failRequests("openChat", 500, "Internal");
        m_telegram.timelines->ensureTimeline(firstGrace);
        QTRY_COMPARE(linesWith(warnings, "failed to load tg_101"), 1);
        m_telegram.world->clearFailures();
        m_telegram.timelines->ensureTimeline(firstGrace);
        QTRY_COMPARE(m_telegram.timelines->messages(firstGrace)->count(), 50);

        TelegramChatBackend backend(m_telegram.timelines);
        backend.ensureTimeline(secondGrace);
        const std::shared_ptr<RoomMessages> seconds = m_telegram.timelines->messages(secondGrace);
        const std::shared_ptr<RoomMessages> firsts = m_telegram.timelines->messages(firstGrace);
        QTRY_COMPARE(seconds->count(), 3);
        QCOMPARE(seconds->at(0).body, QStringLiteral("second 3"));
        await(backend.sendText(secondGrace, "to the second's Grace"));
        QTRY_COMPARE(seconds->at(0).body, QStringLiteral("to the second's Grace"));
        QCOMPARE(seconds->at(0).senderDisplayName, QStringLiteral("Alan"));
        await(backend.sendText(firstGrace, "to the first's Grace"));
        QTRY_COMPARE(firsts->at(0).body, QStringLiteral("to the first's Grace"));
        QCOMPARE(firsts->at(0).senderDisplayName, QStringLiteral("Ada"));
        QCOMPARE(seconds->count(), 4);
        QCOMPARE(firsts->count(), 51);
    }

    // Loading always ends: an empty chat is loaded with nothing to show; a
    // chat whose first page is refused, or that no account opens, says why
    // and loads when it is asked for again.
    void anEmptyOrRefusedChatEndsItsLoading()
    {
        m_telegram.timelines->ensureTimeline(quietChat);
        const std::shared_ptr<RoomMessages> quiet = m_telegram.timelines->messages(quietChat);
        QTRY_VERIFY(quiet->isLoaded());
        QCOMPARE(quiet->count(), 0);
        QCOMPARE(quiet->loadFailure(), QString());

        m_telegram.world->failRequests("getChatHistory", 500, "Internal");
        m_telegram.timelines->ensureTimeline(firstGrace);
        const std::shared_ptr<RoomMessages> grace = m_telegram.timelines->messages(firstGrace);
        QTRY_COMPARE(grace->loadFailure(), QStringLiteral("Messages could not be loaded: TdLibError(500): Internal"));
        QVERIFY(!grace->isLoaded());
        m_telegram.world->clearFailures();
        m_telegram.timelines->ensureTimeline(firstGrace);
        QCOMPARE(grace->loadFailure(), QString());
        QTRY_COMPARE(grace->count(), 50);
        QVERIFY(grace->isLoaded());

        m_telegram.timelines->ensureTimeline(chatOf(first, 404));
        const std::shared_ptr<RoomMessages> nowhere = m_telegram.timelines->messages(chatOf(first, 404));
        QTRY_COMPARE(nowhere->loadFailure(), QStringLiteral("Messages could not be loaded: TdLibError(400): Chat not found"));
        QVERIFY(!nowhere->isLoaded());
    }

    // TDLib closing an account's session (as a sign-out does) leaves no chat
    // on the dead client: its sends say so, and once the account's client is
    // back the chats opened before are open on it, follow its updates and
    // send through it.
    void chatsFollowTheAccountsNextClient()
    {
        TelegramChatBackend backend(m_telegram.timelines);
        m_telegram.timelines->ensureTimeline(firstGrace);
        const std::shared_ptr<RoomMessages> grace = m_telegram.timelines->messages(firstGrace);
        QTRY_COMPARE(grace->count(), 50);
        m_telegram.world->closeSessionsOf(0);
        QTRY_VERIFY(!m_telegram.manager->getClient(first));
        QVERIFY(!m_telegram.timelines->clientOf(firstGrace));
        QVERIFY(failureOf(backend.sendText(firstGrace, "nowhere")).contains("Unknown room"));

        await(m_telegram.manager->restoreClient(telegramAccount(first)));
        QTRY_VERIFY(m_telegram.timelines->clientOf(firstGrace));
        QCOMPARE(m_telegram.timelines->clientOf(firstGrace), m_telegram.manager->getClient(first));
        m_telegram.world->otherSideSends(0, 101, "after");
        QTRY_COMPARE(grace->at(0).body, QStringLiteral("after"));
        await(backend.sendText(firstGrace, "still here"));
        QTRY_COMPARE(grace->at(0).body, QStringLiteral("still here"));
    }

    // A page never hides what arrived live: messages come while history
    // cannot be read, and the page read later goes in behind them.
    void pagesMergeWithLiveArrivals()
    {
        m_telegram.world->failRequests("getChatHistory", 500, "Internal");
        m_telegram.timelines->ensureTimeline(firstGrace);
        const std::shared_ptr<RoomMessages> messages = m_telegram.timelines->messages(firstGrace);
        QTRY_VERIFY(m_telegram.timelines->clientOf(firstGrace));
        m_telegram.world->otherSideSends(0, 101, "live");
        QTRY_COMPARE(messages->count(), 1);
        m_telegram.world->clearFailures();
        await(m_telegram.timelines->requestHistory(firstGrace));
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
        backend.ensureTimeline(clubChat);
        const std::shared_ptr<RoomMessages> club = m_telegram.timelines->messages(clubChat);
        QTRY_COMPARE(club->count(), 2);

        await(backend.sendText(clubChat, "hello"));
        QTRY_COMPARE(club->at(0).body, QStringLiteral("hello"));
        QVERIFY(club->at(0).isOwn);
        QCOMPARE(club->at(0).senderDisplayName, QStringLiteral("Alan"));
        await(backend.sendReply(clubChat, "re", "tg_msg_1"));
        QTRY_COMPARE(club->at(0).replyToBody.value_or(""), QStringLiteral("club 1"));
        await(backend.editMessage(clubChat, club->at(0).eventId, "re, edited"));
        QTRY_COMPARE(club->at(0).body, QStringLiteral("re, edited"));
        QVERIFY(club->at(0).isEdited);
        await(backend.deleteMessage(clubChat, club->at(0).eventId));
        QTRY_COMPARE(club->count(), 3);

        const WarningLog &warnings = m_warnings;
        m_telegram.world->failRequests("sendMessage", 403, "CHAT_WRITE_FORBIDDEN");
        QCOMPARE(failureOf(backend.sendText(clubChat, "refused")), QStringLiteral("Message not sent: TdLibError(403): CHAT_WRITE_FORBIDDEN"));
        QCOMPARE(failureOf(backend.sendText(chatOf(second, 303), "no such chat")), QStringLiteral("Unknown room tg_303"));
        QCOMPARE(failureOf(backend.editMessage(clubChat, "$matrix", "x")), QStringLiteral("Unknown message $matrix"));
        QCOMPARE(linesWith(warnings, "CHAT_WRITE_FORBIDDEN"), 1);
    }

    // An own reaction counts at once; one that TDLib refuses is taken back
    // and reaches the caller.
    void reactionsCountAtOnceAndRollBack()
    {
        TelegramChatBackend backend(m_telegram.timelines);
        backend.ensureTimeline(clubChat);
        const std::shared_ptr<RoomMessages> club = m_telegram.timelines->messages(clubChat);
        QTRY_COMPARE(club->count(), 2);
        m_telegram.world->failRequests("addMessageReaction", 400, "REACTION_INVALID");
        QList<int> counts;
        connect(club.get(), &RoomMessages::changed, this, [&](int row) { counts.append(club->at(row).reactions.value("👍")); });
        QVERIFY(failureOf(backend.sendReaction(clubChat, "tg_msg_2", "👍")).contains("REACTION_INVALID"));
        QCOMPARE(counts, QList<int>({1, 0}));
        QVERIFY(club->at(0).reactions.isEmpty());
        QCOMPARE(failureOf(backend.sendReaction(clubChat, "tg_msg_x", "👍")), QStringLiteral("Unknown message tg_msg_x"));
        QCOMPARE(counts.size(), 2);
    }

    // The conversation view's road: a Telegram conversation's backend and
    // list come from the registered Telegram protocol; without TDLib there
    // are none. A room id alone, as a Matrix server could name a room, is a
    // Matrix room's and never reaches Telegram.
    void aTelegramRoomOpensInTheChatScreen()
    {
        ProviderContainer &container = m_containers.emplace_back();
        container.overrideWith(telegramClientManagerProvider, [this](Ref &) { return m_telegram.manager; });
        registerProtocols(container);
        const std::shared_ptr<ChatBackend> backend = container.read(chatBackendProvider, clubChat);
        QVERIFY(backend && backend->supports(ChatCapability::SendAnimation));
        const std::shared_ptr<RoomMessages> club = container.read(timelineProvider, clubChat);
        QVERIFY(club);
        QTRY_COMPARE(club->count(), 2);
        QVERIFY(!container.read(chatBackendProvider, "tg_202"));
        QCOMPARE(container.read(timelineProvider, "tg_202")->count(), 0);

        ProviderContainer &withoutTelegram = m_containers.emplace_back();
        withoutTelegram.overrideWith(telegramClientManagerProvider, [](Ref &) { return std::shared_ptr<TelegramClientManager>(); });
        registerProtocols(withoutTelegram);
        QVERIFY(!withoutTelegram.read(chatBackendProvider, clubChat));
        QVERIFY(!withoutTelegram.read(timelineProvider, clubChat));
    }
};

QTEST_GUILESS_MAIN(TelegramTimelineTest)
#include "tst_telegram_timeline.moc"
