// A Telegram chat as the user reads and answers it: what arrives while it is
// on screen is marked read, typing notices, custom-emoji reactions and
// refused texts that stay in the conversation to be sent again. Over the
// stand-in world with two accounts that both have a chat 101; every request
// goes through the account the chat was opened on.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "app/protocol_registration.h"
#include "features/chat/domain/chat_error.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/message_menu.h"
#include "features/telegram/data/telegram_chat_backend.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"
#include "features/telegram/world/signed_in_world.h"
#include "features/rooms/domain/conversation_key.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <list>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString first = QStringLiteral("tg_777000911");
const QString second = QStringLiteral("tg_777000912");
// The first account's chat 101.
const QString graceChat = ConversationKey::of(QStringLiteral("telegram"), first, QStringLiteral("tg_101"));

QJsonObject fixture()
{
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}, {"unread_count", 3}};
    QJsonObject firstGrace = grace;
    firstGrace.insert("messages", textMessages(60, "first "));
    QJsonObject secondGrace = grace;
    secondGrace.insert("messages", textMessages(3, "second "));
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009111"}, {"user", QJsonObject{{"id", 777000911}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{firstGrace}}},
                                    QJsonObject{{"phone", "+15550009122"}, {"user", QJsonObject{{"id", 777000912}, {"first_name", "Alan"}}},
                                                {"chats", QJsonArray{secondGrace}}}}}};
}

CustomEmoji telegramEmoji(std::optional<qint64> id)
{
    CustomEmoji emoji;
    emoji.shortcode = QStringLiteral("party");
    emoji.telegramCustomEmojiId = id;
    return emoji;
}

} // namespace

class TelegramChatActivityTest : public QObject
{
    Q_OBJECT

    SignedInWorld m_telegram{{{first, "+15550009111"}, {second, "+15550009122"}}};
    // Live to the end of the run: a stored-settings read a container started
    // can answer after the test that made it has ended.
    std::list<QTemporaryDir> m_directories;
    std::list<std::unique_ptr<ProviderContainer>> m_containers;
    std::unique_ptr<TelegramChatBackend> m_backend;
    std::shared_ptr<RoomMessages> m_grace;

    // Every request of these types came from the first account.
    void verifyOnlyTheFirstAccountAsked(const QStringList &types)
    {
        for (const QString &type : types) {
            for (const auto &[account, request] : m_telegram.world->requestsOf(type))
                QVERIFY2(account == 0, qPrintable(type + " went to another account"));
        }
    }

private Q_SLOTS:
    void initTestCase() { m_telegram.prepare(); }

    void init()
    {
        m_telegram.start(fixture());
        m_backend = std::make_unique<TelegramChatBackend>(m_telegram.timelines);
        m_backend->ensureTimeline(graceChat);
        m_grace = m_telegram.timelines->messages(graceChat);
        QTRY_COMPARE(m_grace->count(), 50);
    }

    void cleanup()
    {
        m_grace.reset();
        m_backend.reset();
        m_telegram.stop();
    }

    // Only while the chat is on screen: its newest messages are viewed at
    // once and each new one as it arrives; the unread count falls to 0.
    void marksReadWhileOnScreen()
    {
        QVERIFY(m_telegram.world->requestsOf("viewMessages").isEmpty());
        m_backend->setRoomOnScreen(graceChat, true);
        QTRY_COMPARE(m_telegram.world->unreadCountOf(0, 101), 0);
        const QJsonObject viewed = m_telegram.world->requestsOf("viewMessages").last().second;
        QCOMPARE(viewed.value("message_ids").toArray().first().toInteger(), 60);
        QVERIFY(viewed.value("force_read").toBool());

        const qint64 live = m_telegram.world->otherSideSends(0, 101, "while reading");
        QTRY_COMPARE(m_telegram.world->requestsOf("viewMessages").last().second.value("message_ids").toArray(), QJsonArray{live});
        QTRY_COMPARE(m_telegram.world->unreadCountOf(0, 101), 0);

        m_backend->setRoomOnScreen(graceChat, false);
        const qsizetype views = m_telegram.world->requestsOf("viewMessages").size();
        m_telegram.world->otherSideSends(0, 101, "while away");
        QTRY_COMPARE(m_grace->at(0).body, QStringLiteral("while away"));
        QCOMPARE(m_telegram.world->requestsOf("viewMessages").size(), views);
        QCOMPARE(m_telegram.world->unreadCountOf(0, 101), 1);
        // The other account's chat 101 is another chat: nothing of it was read.
        QCOMPARE(m_telegram.world->unreadCountOf(1, 101), 3);
        verifyOnlyTheFirstAccountAsked({"viewMessages"});
    }

    void typingNotices_data()
    {
        QTest::addColumn<bool>("typing");
        QTest::addColumn<QString>("action");
        QTest::newRow("typing") << true << "chatActionTyping";
        QTest::newRow("stopped") << false << "chatActionCancel";
    }

    void typingNotices()
    {
        QFETCH(bool, typing);
        QFETCH(QString, action);
        QVERIFY(m_backend->supports(ChatCapability::SetTyping));
        await(m_backend->setTyping(graceChat, typing));
        const QList<std::pair<int, QJsonObject>> sent = m_telegram.world->requestsOf("sendChatAction");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().second.value("chat_id").toInteger(), 101);
        QCOMPARE(sent.first().second.value("action").toObject().value("@type").toString(), action);
        verifyOnlyTheFirstAccountAsked({"sendChatAction"});
    }

    // Sent as Telegram's custom-emoji reaction type by the emoji's id and
    // counted at once under its shortcode; refused, the count is taken back;
    // an emoji that is not one of Telegram's is refused before anything
    // changes.
    void customEmojiReactions()
    {
        QList<int> counts;
        QString watched = "tg_msg_60";
        connect(m_grace.get(), &RoomMessages::changed, this, [&](int row) {
            if (m_grace->at(row).eventId == watched)
                counts.append(m_grace->at(row).reactions.value(":party:"));
        });
        await(m_backend->sendCustomEmojiReaction(graceChat, "tg_msg_60", telegramEmoji(5368324170671202286)));
        QCOMPARE(counts.value(0), 1);
        const QJsonObject type = m_telegram.world->requestsOf("addMessageReaction").last().second.value("reaction_type").toObject();
        QCOMPARE(type.value("@type").toString(), QStringLiteral("reactionTypeCustomEmoji"));
        QCOMPARE(type.value("custom_emoji_id").toString(), QStringLiteral("5368324170671202286"));

        counts.clear();
        watched = "tg_msg_59";
        m_telegram.world->failRequests("addMessageReaction", 400, "REACTION_INVALID");
        QVERIFY(failureOf(m_backend->sendCustomEmojiReaction(graceChat, "tg_msg_59", telegramEmoji(42))).contains("REACTION_INVALID"));
        QCOMPARE(counts, QList<int>({1, 0}));
        QVERIFY(!m_grace->at(1).reactions.contains(":party:"));

        counts.clear();
        const qsizetype asked = m_telegram.world->requestsOf("addMessageReaction").size();
        QVERIFY(!failureOf(m_backend->sendCustomEmojiReaction(graceChat, "tg_msg_59", telegramEmoji(std::nullopt))).isEmpty());
        QVERIFY(counts.isEmpty());
        QCOMPARE(m_telegram.world->requestsOf("addMessageReaction").size(), asked);
        verifyOnlyTheFirstAccountAsked({"addMessageReaction"});
    }

    // A reaction TDLib refuses, chosen from the message menu, says why.
    void aRefusedReactionSaysWhy()
    {
        const std::unique_ptr<ProviderContainer> &container =
            m_containers.emplace_back(containerOver(m_directories.emplace_back().filePath("app.sqlite")));
        container->overrideWith(telegramClientManagerProvider, [this](Ref &) { return m_telegram.manager; });
        registerProtocols(*container);
        QTRY_COMPARE(container->read(timelineProvider, graceChat)->count(), 50);
        MessageMenu menu(*container);
        menu.setRoomId(graceChat);
        menu.prepare("tg_msg_60");
        QSignalSpy snacks(&menu, &MessageMenu::snack);
        m_telegram.world->failRequests("addMessageReaction", 400, "REACTION_INVALID");
        menu.react(QStringLiteral("👍"));
        QTRY_COMPARE(snacks.size(), 1);
        QVERIFY(snacks.first().first().toString().contains("REACTION_INVALID"));
        QVERIFY(container->read(timelineProvider, graceChat)->at(0).reactions.isEmpty());
    }

    // A text TDLib refuses stays as the newest message, failed, with the
    // reason for the caller; sent again it goes (and shows as TDLib brings
    // it), refused again it stays failed; dropped, it is gone. History pages
    // go in behind it.
    void aRefusedTextStaysToBeSentAgain()
    {
        m_telegram.world->failRequests("sendMessage", 403, "CHAT_WRITE_FORBIDDEN");
        try {
            await(m_backend->sendText(graceChat, "hello"));
            QFAIL("the refused send reached nobody");
        } catch (const ChatError &error) {
            QCOMPARE(error.kind(), ChatError::Kind::SendFailed);
            QVERIFY(error.message().contains("CHAT_WRITE_FORBIDDEN"));
        }
        const MessageDisplay failed = m_grace->at(0);
        QCOMPARE(failed.body, QStringLiteral("hello"));
        QCOMPARE(failed.status, MessageStatus::Failed);
        QVERIFY(failed.isOwn);

        await(m_backend->requestHistory(graceChat));
        QCOMPARE(m_grace->count(), 61);
        QCOMPARE(m_grace->at(0).eventId, failed.eventId);
        QCOMPARE(m_grace->at(1).body, QStringLiteral("first 60"));

        QVERIFY(failureOf(m_backend->retrySend(graceChat, failed.eventId)).contains("CHAT_WRITE_FORBIDDEN"));
        QCOMPARE(m_grace->at(0).status, MessageStatus::Failed);

        m_telegram.world->clearFailures();
        await(m_backend->retrySend(graceChat, failed.eventId));
        QTRY_COMPARE(m_grace->at(0).body, QStringLiteral("hello"));
        QVERIFY(m_grace->at(0).eventId.startsWith("tg_msg_"));
        QCOMPARE(m_grace->rowOf(failed.eventId), -1);

        m_telegram.world->failRequests("sendMessage", 500, "Internal");
        QVERIFY(!failureOf(m_backend->sendText(graceChat, "again")).isEmpty());
        const QString again = m_grace->at(0).eventId;
        m_backend->discardFailedSend(graceChat, again);
        QCOMPARE(m_grace->rowOf(again), -1);
        QCOMPARE(m_grace->at(0).body, QStringLiteral("hello"));
        verifyOnlyTheFirstAccountAsked({"sendMessage"});
    }

    // TDLib's own road: a text shows as sending under a temporary id and
    // takes its server id once sent; one that failed stays failed under the
    // id TDLib keeps it by, is sent again by TDLib (under a new id, the
    // failed one gone), or deleted.
    void sentTextsFollowTdLibsSendingStates()
    {
        m_backend->setRoomOnScreen(graceChat, true);
        QTRY_COMPARE(m_telegram.world->requestsOf("viewMessages").size(), 1);
        await(m_backend->sendText(graceChat, "on its way"));
        QTRY_COMPARE(m_grace->at(0).eventId, QStringLiteral("tg_msg_61"));
        QCOMPARE(m_grace->at(0).status, MessageStatus::Sent);
        QCOMPARE(m_grace->count(), 51);
        // Viewed under its server id, never under the one it had while sent.
        QTRY_COMPARE(m_telegram.world->requestsOf("viewMessages").size(), 2);
        QCOMPARE(m_telegram.world->requestsOf("viewMessages").last().second.value("message_ids").toArray(), QJsonArray{61});

        m_telegram.world->failSends("MESSAGE_TOO_LONG");
        await(m_backend->sendText(graceChat, "stuck"));
        QTRY_COMPARE(m_grace->at(0).status, MessageStatus::Failed);
        const QString failed = m_grace->at(0).eventId;
        QCOMPARE(m_grace->at(0).body, QStringLiteral("stuck"));
        QCOMPARE(m_grace->count(), 52);

        m_telegram.world->failSends({});
        await(m_backend->retrySend(graceChat, failed));
        QCOMPARE(m_telegram.world->requestsOf("resendMessages").last().second.value("message_ids").toArray(),
                 QJsonArray{*TelegramTimelineRepository::messageIdOf(failed)});
        QTRY_COMPARE(m_grace->at(0).eventId, QStringLiteral("tg_msg_62"));
        QCOMPARE(m_grace->at(0).status, MessageStatus::Sent);
        QCOMPARE(m_grace->rowOf(failed), -1);
        QCOMPARE(m_grace->count(), 52);

        m_telegram.world->failSends("MESSAGE_TOO_LONG");
        await(m_backend->sendText(graceChat, "dropped"));
        QTRY_COMPARE(m_grace->at(0).status, MessageStatus::Failed);
        const QString dropped = m_grace->at(0).eventId;
        m_telegram.world->failSends({});
        m_backend->discardFailedSend(graceChat, dropped);
        QTRY_COMPARE(m_grace->rowOf(dropped), -1);
        QCOMPARE(m_telegram.world->requestsOf("deleteMessages").first().second.value("message_ids").toArray(),
                 QJsonArray{*TelegramTimelineRepository::messageIdOf(dropped)});
        // A sent message is not one to send again or drop.
        await(m_backend->retrySend(graceChat, "tg_msg_61"));
        m_backend->discardFailedSend(graceChat, "tg_msg_61");
        QCOMPARE(m_telegram.world->requestsOf("resendMessages").size(), 1);
        QCOMPARE(m_telegram.world->requestsOf("deleteMessages").size(), 1);
        verifyOnlyTheFirstAccountAsked({"sendMessage", "resendMessages", "deleteMessages"});
    }
};

QTEST_GUILESS_MAIN(TelegramChatActivityTest)
#include "tst_telegram_chat_activity.moc"
