// The check that holds the stand-in Telegram world and the program's
// requests to TDLib's published schema: each kind of fault it must find, in
// the shapes the program and the world once had, beside the shapes TDLib
// reads and writes.

#include "features/telegram/world/tdlib_schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel::testing;

namespace {

// Text that isn't valid JSON gives an empty object here, not an error, so a slip in a literal
// would reach the check as an object without a type.
QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Each row pairs one JSON object with the whole fault text expected for it, and an empty text
// means the object must pass. Requests and results go through separate entry points of the
// installed schema, because a result is also judged by the request it answers.
class TdLibSchemaTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fault begins with the request's type and then the path to the bad value, with dots between
    // fields and brackets around array indexes.
    void requests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("fault");
        // The file sits one level down, inside an inputPhoto. The @extra beside the fields is
        // TDLib's own tag for matching answers and must pass.
        QTest::newRow("a photo inside its inputPhoto")
            << QByteArray(R"({"@type":"sendMessage","@extra":1,"chat_id":101,"input_message_content":{"@type":"inputMessagePhoto",
                "photo":{"@type":"inputPhoto","photo":{"@type":"inputFileLocal","path":"/tmp/a.jpg"}}}})")
            << "";
        // The same photo without its wrapper: the path ends at the field where the inputPhoto
        // belongs.
        QTest::newRow("a photo as a bare file")
            << QByteArray(R"({"@type":"sendMessage","chat_id":101,"input_message_content":{"@type":"inputMessagePhoto",
                "photo":{"@type":"inputFileLocal","path":"/tmp/a.jpg"}}})")
            << "sendMessage.input_message_content.photo: an object of type \"inputFileLocal\" where the schema has inputPhoto$Input";
        // The animation is well formed, so the fault comes from the width alone: an unknown key is
        // reported, not ignored.
        QTest::newRow("an animation's size beside it")
            << QByteArray(R"({"@type":"sendMessage","chat_id":101,"input_message_content":{"@type":"inputMessageAnimation",
                "animation":{"@type":"inputAnimation","animation":{"@type":"inputFileLocal","path":"/tmp/a.mp4"}},"width":320}})")
            << "sendMessage.input_message_content.width: no such field in inputMessageAnimation";
        // A sticker takes the bare file that a photo may not, so each content type is held to its
        // own definition. The row has no chat_id either, and a field left out of a request is no
        // fault.
        QTest::newRow("a sticker's bare file") << QByteArray(R"({"@type":"sendMessage","input_message_content":{"@type":"inputMessageSticker",
                "sticker":{"@type":"inputFileLocal","path":"/tmp/a.webp"},"width":512,"height":512}})")
                                               << "";
        // This id is above 2^53, beyond what a double holds exactly, so text is accepted here. The
        // chat_id given as text two rows below is refused.
        QTest::newRow("a 64-bit id as text or number")
            << QByteArray(R"({"@type":"addMessageReaction","chat_id":1,"message_id":2,
                "reaction_type":{"@type":"reactionTypeCustomEmoji","custom_emoji_id":"5368324170671202286"}})")
            << "";
        QTest::newRow("an unknown function") << QByteArray(R"({"@type":"sendMessages","chat_id":1})") << "a request of unknown type \"sendMessages\"";
        QTest::newRow("a number as text") << QByteArray(R"({"@type":"openChat","chat_id":"101"})")
                                          << "openChat.chat_id: a string where the schema has number";
        // Elements are checked one by one and counted from zero: in [1,true] the second is wrong,
        // hence message_ids[1].
        QTest::newRow("an element of the wrong type")
            << QByteArray(R"({"@type":"viewMessages","chat_id":1,"message_ids":[1,true],"force_read":true})")
            << "viewMessages.message_ids[1]: a boolean where the schema has number";
        QTest::newRow("an object TDLib does not have")
            << QByteArray(R"({"@type":"sendChatAction","chat_id":1,"action":{"@type":"chatActionWaving"}})")
            << "sendChatAction.action: an object of unknown type \"chatActionWaving\"";
    }

    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, fault);
        QCOMPARE(TdLibSchema::installed().checkRequest(QJsonDocument::fromJson(request).object()), fault);
    }

    // An empty requestType marks an update, and a function's name marks the answer to it. The
    // fault's opening words follow from that: "an update" or "the answer to" the function.
    void results_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QString>("requestType");
        QTest::addColumn<QString>("fault");
        QTest::newRow("typing in a chat")
            << QByteArray(R"({"@type":"updateChatAction","chat_id":1,"sender_id":{"@type":"messageSenderUser","user_id":5},
                "action":{"@type":"chatActionTyping"}})")
            << "" << "";
        // The value 0 doesn't excuse the field: its mere presence is the fault.
        QTest::newRow("typing in a thread TDLib no longer names")
            << QByteArray(R"({"@type":"updateChatAction","chat_id":1,"message_thread_id":0,"action":{"@type":"chatActionTyping"}})") << ""
            << "an update.message_thread_id: no such field in updateChatAction";
        QTest::newRow("a poll whose type allows many answers")
            << QByteArray(R"({"@type":"updateMessageContent","chat_id":1,"message_id":2,"new_content":{"@type":"messagePoll",
                "poll":{"@type":"poll","id":"7","type":{"@type":"pollTypeRegular","allow_multiple_answers":false}}}})")
            << "" << "an update.new_content.poll.type.allow_multiple_answers: no such field in pollTypeRegular";
        // Going out, a 64-bit id may be text; coming in, it must be, since TDLib writes such ids
        // as strings.
        QTest::newRow("a custom emoji id as a number")
            << QByteArray(R"({"@type":"updateMessageInteractionInfo","chat_id":1,"message_id":2,"interaction_info":{"@type":"messageInteractionInfo",
                "reactions":{"@type":"messageReactions","reactions":[{"@type":"messageReaction","total_count":1,
                "type":{"@type":"reactionTypeCustomEmoji","custom_emoji_id":5368324170671202286}}]}}})")
            << "" << "an update.interaction_info.reactions.reactions[0].type.custom_emoji_id: a number where the schema has string";
        QTest::newRow("an answer of the function's result type")
            << QByteArray(R"({"@type":"messages","@extra":3,"total_count":0,"messages":[]})") << "getChatHistory" << "";
        QTest::newRow("an error answers any function")
            << QByteArray(R"({"@type":"error","@extra":3,"code":400,"message":"Chat not found"})") << "getChatHistory" << "";
        // The object is valid in itself, but resendMessages answers with Messages.
        QTest::newRow("an answer of another type")
            << QByteArray(R"({"@type":"ok","@extra":3})") << "resendMessages" << "the answer to resendMessages: an object of type \"ok\" where the schema has Messages";
        // The answer is again a valid ok; what is reported is the request type, which the schema
        // doesn't know.
        QTest::newRow("an answer to no function")
            << QByteArray(R"({"@type":"ok","@extra":3})") << "?" << "an answer to the unknown request \"?\"";
        QTest::newRow("an answer that is no update") << QByteArray(R"({"@type":"ok"})") << "" << "an update: an object of type \"ok\" where the schema has Update";
        QTest::newRow("null where a field may be left out")
            << QByteArray(R"({"@type":"updateChatLastMessage","chat_id":1,"last_message":null,"positions":[]})") << "" << "";
        // The last_message is missing here as well, yet only positions is named: leaving a field
        // out and writing null into it are judged differently.
        QTest::newRow("null where TDLib always writes one")
            << QByteArray(R"({"@type":"updateChatLastMessage","chat_id":1,"positions":null})") << ""
            << "an update.positions: null where the schema has Array<chatPosition>";
    }

    void results()
    {
        QFETCH(QByteArray, result);
        QFETCH(QString, requestType);
        QFETCH(QString, fault);
        QCOMPARE(TdLibSchema::installed().checkResult(QJsonDocument::fromJson(result).object(), requestType), fault);
    }

    // The fixtures' malformed objects pass as they stand, and only they.
    void exemptObjectsPassAsTheyStand()
    {
        // The id is text where the schema has a number.
        const QJsonObject malformed = parsed(R"({"@type":"chat","id":"5000"})");
        TdLibSchema schema = TdLibSchema::installed();
        // The object must fail first, or the pass after setExempt() would prove nothing.
        QVERIFY(!schema.checkResult(malformed, "getChat").isEmpty());
        // The exemption compares the whole object, so the same shape with id 5001 still fails
        // below.
        schema.setExempt([malformed](const QJsonObject &object) { return object == malformed; });
        QCOMPARE(schema.checkResult(malformed, "getChat"), QString());
        QVERIFY(!schema.checkResult(parsed(R"({"@type":"chat","id":"5001"})"), "getChat").isEmpty());
    }

    // The constructor throws when the file can't be read, so no schema without types is left to
    // check against.
    void anUnreadableSchemaSaysSo()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TdLibSchema(QStringLiteral("/nonexistent/tdlib-types.d.ts")));
    }
};

QTEST_GUILESS_MAIN(TdLibSchemaTest)
#include "tst_tdlib_schema.moc"
