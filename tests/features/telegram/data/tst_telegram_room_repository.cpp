// Telegram chats as room rows: the row of each kind of chat object TDLib
// may hand out, well-formed or not, and the fetch of an account's chat list
// from the stand-in world.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "core/utils/display_text.h"
#include "features/telegram/data/telegram_room_repository.h"
#include "features/telegram/world/signed_in_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString account = QStringLiteral("tg_777000123");
// Stands for a missing optional. It can't be an empty text, because some rows below expect a
// preview that is present but empty.
const QString none = QStringLiteral("<none>");
// Who writes the chats' texts.
const QJsonArray senders{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}}};

QString orNone(const std::optional<QString> &text)
{
    return text.value_or(none);
}

// The number serves as the chat's id and as the seconds added to its message's date, so a higher
// number is also a newer chat: 4 is dated 1766000004, two seconds after 2.
QJsonObject chatWith(const QString &title, int chats)
{
    return {{"id", chats}, {"kind", "basic_group"}, {"title", title},
            {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", 101}, {"date", 1766000000 + chats}, {"text", "hi"}}}}};
}

} // namespace

class TelegramRoomRepositoryTest : public QObject
{
    Q_OBJECT

    // The world installed, and a client signed in to its first account.
    static std::shared_ptr<TdLibClient> signedIn(TelegramWorld &world, const QTemporaryDir &dir)
    {
        // The world must be in place before the client is made, since the client signs in against
        // it.
        world.install();
        return signedInClient(world, dir.path(), QStringLiteral("+15550001111"));
    }

private Q_SLOTS:
    // One chat object of TDLib, as it comes (JSON text), and the row made of it.
    void rowOfAChat_data()
    {
        // The objects are kept as JSON text so that a row can hold what TDLib might send but a
        // typed builder wouldn't, such as an id in quotes or half a surrogate pair.
        QTest::addColumn<QByteArray>("chat");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("direct");

        // Wraps a message content in a basic group with three unread messages, written by user 42
        // unless a row gives another sender. Rows built with it therefore share the id tg_-4000,
        // the name Club and the count 3, and differ in preview and sender.
        const auto group = [](const QByteArray &content, const QByteArray &sender = R"({"@type":"messageSenderUser","user_id":42})") {
            return R"({"@type":"chat","id":-4000,"title":"Club","type":{"@type":"chatTypeBasicGroup"},"unread_count":3,)"
                   R"("last_message":{"@type":"message","date":1766000000,"sender_id":)" + sender + R"(,"content":)" + content + "}}";
        };
        QTest::newRow("no last message") << QByteArray(R"({"id":101,"title":"Grace","type":{"@type":"chatTypePrivate","user_id":101},"unread_count":2})")
                                         << "tg_101" << "Grace" << none << none << 2 << true;
        // The message has a sender, but a private chat doesn't repeat who writes. The missing
        // unread_count reads as 0.
        QTest::newRow("private chat, no sender")
            << QByteArray(R"({"id":101,"title":"Grace","type":{"@type":"chatTypePrivate"},"last_message":{"sender_id":{"@type":"messageSenderUser","user_id":101},"content":{"@type":"messageText","text":{"text":"hi"}}}})")
            << "tg_101" << "Grace" << "hi" << none << 0 << true;
        // No name is known for the user here, so the sender falls back to the word User and the
        // id.
        QTest::newRow("group text") << group(R"({"@type":"messageText","text":{"@type":"formattedText","text":"Meet at nine"}})")
                                    << "tg_-4000" << "Club" << "Meet at nine" << "User 42" << 3 << false;
        // A chat as sender has no user id to fall back on, so the sender is left out though this
        // is a group.
        QTest::newRow("sent on behalf of a chat") << group(R"({"@type":"messageText","text":{"text":"News"}})", R"({"@type":"messageSenderChat","chat_id":-5})")
                                                  << "tg_-4000" << "Club" << "News" << none << 3 << false;
        // The id 42 in quotes gives the same sender as the bare number.
        QTest::newRow("user id as text") << group(R"({"@type":"messageVoiceNote"})", R"({"@type":"messageSenderUser","user_id":"42"})")
                                         << "tg_-4000" << "Club" << "Voice message" << "User 42" << 3 << false;
        // A caption takes the place of the kind's name; the next rows show what remains without
        // one.
        QTest::newRow("photo with caption") << group(R"({"@type":"messagePhoto","caption":{"text":"The ridge"}})")
                                            << "tg_-4000" << "Club" << "The ridge" << "User 42" << 3 << false;
        QTest::newRow("photo without caption") << group(R"({"@type":"messagePhoto"})") << "tg_-4000" << "Club" << "Photo" << "User 42" << 3 << false;
        // TDLib gives every photo, video and document a caption, empty when
        // none was written.
        QTest::newRow("photo, empty caption") << group(R"({"@type":"messagePhoto","caption":{"text":""}})") << "tg_-4000" << "Club" << "Photo" << "User 42" << 3 << false;
        // An empty caption counts as none. Taken as it stands, it would leave the preview blank.
        QTest::newRow("video, empty caption") << group(R"({"@type":"messageVideo","caption":{"@type":"formattedText","text":"","entities":[]}})")
                                              << "tg_-4000" << "Club" << "Video" << "User 42" << 3 << false;
        QTest::newRow("document, empty caption") << group(R"({"@type":"messageDocument","caption":{"@type":"formattedText","text":""}})")
                                                 << "tg_-4000" << "Club" << "Document" << "User 42" << 3 << false;
        // The doubled backslashes leave the escapes for the JSON parser to decode. Direction marks
        // and the control character are dropped and the line break becomes a space, so
        // "two\nlines" with its trailing mark gives "two lines".
        QTest::newRow("title and preview shown as every list shows them")
            << QByteArray("{\"id\":7,\"title\":\"\\u202eevil\\u202c\\u0007 group\\u200f\",\"type\":{\"@type\":\"chatTypePrivate\"},"
                          "\"last_message\":{\"content\":{\"@type\":\"messageText\",\"text\":{\"text\":\"two\\nlines\\u202e\"}}}}")
            << "tg_7" << "evil group" << "two lines" << none << 0 << true;
        // The caption is an object but has no text in it, which is treated like an empty one.
        QTest::newRow("document") << group(R"({"@type":"messageDocument","caption":{}})") << "tg_-4000" << "Club" << "Document" << "User 42" << 3 << false;
        QTest::newRow("sticker") << group(R"({"@type":"messageSticker","sticker":{"emoji":"👍"}})") << "tg_-4000" << "Club" << "👍 Sticker" << "User 42" << 3 << false;
        // The space between emoji and word stays when there is no emoji, so the expected text
        // begins with one.
        QTest::newRow("sticker without emoji") << group(R"({"@type":"messageSticker","sticker":{}})") << "tg_-4000" << "Club" << " Sticker" << "User 42" << 3 << false;
        // A kind without wording of its own shows its type with the leading "message" taken off.
        QTest::newRow("kind by name") << group(R"({"@type":"messageChatAddMembers","member_user_ids":[7]})") << "tg_-4000" << "Club" << "ChatAddMembers" << "User 42" << 3 << false;
        // This kind has its own wording; by the general rule it would read PinMessage.
        QTest::newRow("pinned") << group(R"({"@type":"messagePinMessage"})") << "tg_-4000" << "Club" << "Pinned a message" << "User 42" << 3 << false;
        // There is a last message, so the preview is present but empty, not missing as in a chat
        // without messages. The sender is still found, because it stands outside the content.
        QTest::newRow("content without type") << group(R"({"text":{"text":"lost"}})") << "tg_-4000" << "Club" << "" << "User 42" << 3 << false;
        QTest::newRow("content no object") << group(R"("messageText")") << "tg_-4000" << "Club" << "" << "User 42" << 3 << false;
        // The id is too large for 32 bits and comes in quotes; every digit must survive into the
        // room id.
        QTest::newRow("id as text, 64-bit") << QByteArray(R"({"id":"-1009876543210","title":"Channel","type":{"@type":"chatTypeSupergroup","is_channel":true}})")
                                            << "tg_-1009876543210" << "Channel" << none << none << 0 << false;
        QTest::newRow("no title") << QByteArray(R"({"id":5})") << "tg_5" << "Chat" << none << none << 0 << false;
        // Values of the wrong type count as missing: the number 17 gives the fallback title and
        // the word "many" gives 0.
        QTest::newRow("title of the wrong type") << QByteArray(R"({"id":5,"title":17,"unread_count":"many"})") << "tg_5" << "Chat" << none << none << 0 << false;
        // A count below zero is shown as 0.
        QTest::newRow("negative unread count") << QByteArray(R"({"id":5,"title":"A","unread_count":-3})") << "tg_5" << "A" << none << none << 0 << false;
        // An array is no message, so preview and sender are missing as if the field weren't there.
        QTest::newRow("last message of the wrong type") << QByteArray(R"({"id":5,"title":"A","last_message":[1,2]})") << "tg_5" << "A" << none << none << 0 << false;
        // The four bytes are the emoji in UTF-8. It becomes a proper surrogate pair, which the
        // replacement tested in the next row must leave alone.
        QTest::newRow("emoji pair kept") << QByteArray("{\"id\":5,\"title\":\"Party \xF0\x9F\x8E\x89\"}") << "tg_5" << "Party 🎉" << none << none << 0 << false;
        QTest::newRow("lone surrogates replaced") << QByteArray(R"({"id":5,"title":"a\ud83cb\udf89","last_message":{"content":{"@type":"messageText","text":{"text":"x\ud800"}}}})")
                                                  << "tg_5" << "a\uFFFDb\uFFFD" << "x\uFFFD" << none << 0 << false;
    }

    void rowOfAChat()
    {
        QFETCH(QByteArray, chat);
        // Called without a repository: the row depends only on the chat object and the account's
        // id.
        const OstrelRoomSummary row = TelegramRoomRepository::summaryOf(QJsonDocument::fromJson(chat).object(), account);
        QTEST(row.roomId, "roomId");
        QTEST(row.displayName, "name");
        QTEST(orNone(row.lastMessagePreview), "preview");
        QTEST(orNone(row.lastMessageSender), "sender");
        QTEST(row.unreadCount, "unread");
        QTEST(row.isDirect, "direct");
        QCOMPARE(row.userId, account);
        QCOMPARE(row.protocol, QStringLiteral("telegram"));
        // Preview and time come together or not at all. This holds even for the private chat
        // above, whose message carries no date.
        QCOMPARE(row.lastMessageTimestamp.has_value(), row.lastMessagePreview.has_value());
    }

    // Telegram's own pinned chats and notification settings.
    void pinnedAndMutedAsTelegramHasThem_data()
    {
        // A chat has a position in each list it belongs to, so being pinned is read per list,
        // while muting depends on two fields read together.
        QTest::addColumn<QByteArray>("chat");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("muted");
        QTest::newRow("neither") << QByteArray(R"({"id":1})") << false << false;
        QTest::newRow("pinned in the main list")
            << QByteArray(R"({"id":1,"positions":[{"@type":"chatPosition","list":{"@type":"chatListMain"},"order":"9","is_pinned":true}]})") << true << false;
        // The pin counts only in the main list, the one whose chats are fetched.
        QTest::newRow("pinned in the archive only")
            << QByteArray(R"({"id":1,"positions":[{"@type":"chatPosition","list":{"@type":"chatListArchive"},"is_pinned":true}]})") << false << false;
        QTest::newRow("muted by its own setting")
            << QByteArray(R"({"id":1,"notification_settings":{"use_default_mute_for":false,"mute_for":3600}})") << false << true;
        // The same 3600 seconds as in the row before, but the flag says the chat's own value isn't
        // in force, so it is ignored.
        QTest::newRow("following the account's defaults")
            << QByteArray(R"({"id":1,"notification_settings":{"use_default_mute_for":true,"mute_for":3600}})") << false << false;
        QTest::newRow("unmuted by its own setting")
            << QByteArray(R"({"id":1,"notification_settings":{"use_default_mute_for":false,"mute_for":0}})") << false << false;
    }

    void pinnedAndMutedAsTelegramHasThem()
    {
        QFETCH(QByteArray, chat);
        const OstrelRoomSummary row = TelegramRoomRepository::summaryOf(QJsonDocument::fromJson(chat).object(), account);
        QTEST(row.pinnedByNetwork, "pinned");
        QTEST(row.mutedByNetwork, "muted");
    }

    // The id names the room, so it has no fallback as title and count have. Digits in quotes are
    // accepted above; letters are not.
    void aChatWithoutAUsableIdHasNoRow_data()
    {
        QTest::addColumn<QByteArray>("chat");
        QTest::newRow("missing") << QByteArray(R"({"title":"A"})");
        QTest::newRow("text of letters") << QByteArray(R"({"id":"abc"})");
        // Cutting this down to 1 would give the row another chat's id.
        QTest::newRow("fraction") << QByteArray(R"({"id":1.5})");
        // Past 2^53 a double no longer tells neighbouring whole numbers apart, so such an id can't
        // be relied on.
        QTest::newRow("beyond exact doubles") << QByteArray(R"({"id":1e300})");
        QTest::newRow("object") << QByteArray(R"({"id":{}})");
    }

    void aChatWithoutAUsableIdHasNoRow()
    {
        QFETCH(QByteArray, chat);
        // The exception is what lets a fetch of the list drop one bad chat and keep the rest.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TelegramRoomRepository::summaryOf(QJsonDocument::fromJson(chat).object(), account));
    }

    void hugeTextsAreCutWithoutBreakingAPair()
    {
        // The emoji takes two UTF-16 units and the limit falls between them. A plain cut would
        // keep its first half, so the name ends one unit short of the limit, with only the letters
        // a.
        const QString title = QString(maxShownNameLength - 1, QLatin1Char('a')) + QStringLiteral("🎉") + QString(100000, QLatin1Char('b'));
        const OstrelRoomSummary row = TelegramRoomRepository::summaryOf({{"id", 5}, {"title", title}}, account);
        QCOMPARE(row.displayName, QString(maxShownNameLength - 1, QLatin1Char('a')));
    }

    // TDLib's order (pinned first), each chat's row, and a chat that cannot
    // be read left out with a warning.
    void fetchesTheMainListInTdLibsOrder()
    {
        QJsonObject broken = chatWith(QStringLiteral("Broken"), 3);
        // The world still lists this chat as number 3, but the object handed out for it has no id,
        // so summaryOf() throws.
        broken.insert("raw", QJsonObject{{"@type", "chat"}, {"title", "no id"}});
        QJsonObject pinned = chatWith(QStringLiteral("Pinned"), 1);
        // By date this chat is the oldest of the four, so only the pin can bring it to the front.
        pinned.insert("pinned", true);
        TelegramWorld world({{"users", senders}, {"accounts", QJsonArray{QJsonObject{{"phone", "+15550001111"}, {"user", QJsonObject{{"id", 777000123}}},
                                                                 {"chats", QJsonArray{pinned, chatWith("Older", 2), broken, chatWith("Newest", 4)}}}}}});
        QTemporaryDir dir;
        WarningLog warnings;
        const std::shared_ptr<TdLibClient> client = signedIn(world, dir);
        TelegramRoomRepository repository(client, account);
        QStringList names;
        const QList<OstrelRoomSummary> rows = await(repository.getRoomSummaries());
        for (const OstrelRoomSummary &row : rows)
            names << row.displayName;
        // After the pinned chat come 4 and then 2, the newer message first, and 3 is missing.
        QCOMPARE(names, (QStringList{"Pinned", "Newest", "Older"}));
        // Who wrote goes by name; the pinned chat is pinned.
        QCOMPARE(rows.first().lastMessageSender, std::optional<QString>(QStringLiteral("Grace Hopper")));
        // The last row is checked too, so a flag set on every row would be noticed.
        QVERIFY(rows.first().pinnedByNetwork && !rows.last().pinnedByNetwork);
        QCOMPARE(warnings.lines().size(), 1);
        // The warning names the chat by the id from the list, since the object itself has none.
        QVERIFY(warnings.contains(QStringLiteral("Failed to load chat 3: ")));
    }

    // However long the list, one fetch reads 200 chats.
    void aListOfAHundredThousandChatsGivesTwoHundredRows()
    {
        QJsonArray chats;
        // These chats have no messages: only their number matters here.
        for (int id = 1; id <= 100000; ++id)
            chats.append(QJsonObject{{"id", id}, {"kind", "basic_group"}, {"title", QStringLiteral("Chat %1").arg(id)}});
        TelegramWorld world({{"users", senders}, {"accounts", QJsonArray{QJsonObject{{"phone", "+15550001111"}, {"user", QJsonObject{{"id", 777000123}}}, {"chats", chats}}}}});
        QTemporaryDir dir;
        const std::shared_ptr<TdLibClient> client = signedIn(world, dir);
        TelegramRoomRepository repository(client, account);
        // Exactly the limit, so the fetch neither stops short nor reads on.
        QCOMPARE(await(repository.getRoomSummaries()).size(), TelegramRoomRepository::chatLimit);
    }

    // TDLib's list may be empty until it has loaded: the fetch asks again,
    // 200 ms apart, up to three times, and warns only when it stays empty.
    void asksAgainWhileTheListIsEmpty()
    {
        TelegramWorld world({{"users", senders}, {"accounts", QJsonArray{QJsonObject{{"phone", "+1"}, {"user", QJsonObject{{"id", 1}}}, {"chats", QJsonArray{chatWith("A", 1)}}}}}});
        QTemporaryDir dir;
        const std::shared_ptr<TdLibClient> client = signedIn(world, dir);
        TelegramRoomRepository repository(client, account);
        WarningLog warnings;
        // The first two answers are empty and the third has the chat, so the fetch needs its first
        // question and two retries: three getChats in all.
        world.answerEmptyChatLists(2);
        // Counts every getChats since the start of the test, so the second count below includes
        // the first fetch.
        const auto chatLists = [] {
            const QList<QJsonObject> sent = FakeTdJson::instance().sent();
            return std::count_if(sent.begin(), sent.end(), [](const QJsonObject &request) { return request.value("@type") == "getChats"; });
        };
        QCOMPARE(await(repository.getRoomSummaries()).size(), 1);
        QCOMPARE(chatLists(), 3);
        // An empty answer that a retry makes good leaves no trace in the log.
        QVERIFY(warnings.lines().isEmpty());

        // Four empty answers use up the first question and all three retries, so this fetch ends
        // with no rows.
        world.answerEmptyChatLists(4);
        QVERIFY(await(repository.getRoomSummaries()).isEmpty());
        // Three from the first fetch, then one question and its retries: 3 + 1 + 3 = 7.
        QCOMPARE(chatLists(), 3 + 1 + TelegramRoomRepository::emptyListRetries);
        QCOMPARE(warnings.lines().size(), 1);
        QVERIFY(warnings.contains(QStringLiteral("TDLib returned 0 chats after retries")));
    }

    // A list that cannot be read is not an empty one: the caller keeps its rows.
    void aFailedChatListIsNoEmptyOne()
    {
        TelegramWorld world({{"users", senders}, {"accounts", QJsonArray{QJsonObject{{"phone", "+1"}, {"user", QJsonObject{{"id", 1}}}, {"chats", QJsonArray{chatWith("A", 1)}}}}}});
        QTemporaryDir dir;
        const std::shared_ptr<TdLibClient> client = signedIn(world, dir);
        TelegramRoomRepository repository(client, account);
        // Only getChats fails, so the error can't come from any other request of the fetch.
        world.failRequests(QStringLiteral("getChats"), 500, QStringLiteral("Internal Server Error"));
        WarningLog warnings;
        // A list that stays empty is returned as empty; a failed one has its own exception type,
        // so callers can tell the two apart.
        QVERIFY_THROWS_EXCEPTION(TelegramChatsUnavailable, await(repository.getRoomSummaries()));
        QVERIFY(warnings.contains(QStringLiteral("Failed to get Telegram chats: ")));
    }
};

// Runs the tests with a QCoreApplication and no display. The .moc file below is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TelegramRoomRepositoryTest)
#include "tst_telegram_room_repository.moc"
