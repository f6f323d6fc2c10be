/*
 * Builds the fixed rooms and messages that demo mode shows, all in memory. Three personas feed two
 * small builders, message() and room(), and one function per room lists its messages newest first.
 * demoRooms() and demoMessagesForRoom() keep the results in function-local statics, built on the
 * first call. Room ids and preview texts are repeated by hand between the room list and the
 * message lists, so the two must be changed together.
 */
#include "core/demo/demo_data.h"

#include <QHash>

#ifndef OSTREL_DEMO_HOST
// Used when the build sets no host. A replacement has to be a quoted string literal, as
// QStringLiteral in demoHomeserverHost() needs one at compile time.
#define OSTREL_DEMO_HOST "demo.ostrel.test"
#endif

namespace ostrel {
namespace {

// A sender: `localPart` becomes the user id through demoUserId(), and `own` ends up as the isOwn
// flag of the sender's messages.
struct Persona
{
    QString displayName;
    QString localPart;
    bool own;
};

const Persona alice{QStringLiteral("Alice Johnson"), QStringLiteral("alice"), false};
const Persona bob{QStringLiteral("Bob Smith"), QStringLiteral("bob"), false};
const Persona user{QStringLiteral("Demo User"), QStringLiteral("demo"), true};

// Local time, since no zone is passed: june(15, 14, 32) reads 14:32 in whichever zone the program
// runs.
QDateTime june(int day, int hour, int minute)
{
    return QDateTime(QDate(2025, 6, day), QTime(hour, minute));
}

// The quoted part of a reply; a null `sender` means the message answers nothing. The pointer
// refers to one of the constants above, which live until the program ends.
struct Reply
{
    const Persona *sender = nullptr;
    QString body;
};

MessageDisplay message(const char *eventId, const Persona &sender, const QDateTime &time, const char *body,
                       MessageReceiptStatus receipt = MessageReceiptStatus::None, const Reply &reply = {})
{
    MessageDisplay m{
        .eventId = QString::fromLatin1(eventId),
        .senderId = demoUserId(sender.localPart),
        .senderDisplayName = sender.displayName,
        .body = QString::fromUtf8(body),
        .eventType = QStringLiteral("m.room.message"),
        .messageType = QStringLiteral("m.text"),
        .timestamp = time,
        .isOwn = sender.own,
        .receiptStatus = receipt,
    };
    // The quote is filled in as a name and a text, with no link to the quoted message's event id.
    if (reply.sender) {
        m.replyToSenderName = reply.sender->displayName;
        m.replyToBody = reply.body;
    }
    return m;
}

// Every demo room is marked as an encrypted Matrix room. The preview, sender and time are taken as
// given, not looked up in the room's messages.
OstrelRoomSummary room(const char *roomId, const char *name, std::optional<QString> topic, const char *preview, const Persona &sender,
                       const QDateTime &time, int unreadCount, bool isDirect)
{
    return OstrelRoomSummary{
        .roomId = QString::fromLatin1(roomId),
        .displayName = QString::fromUtf8(name),
        .topic = std::move(topic),
        .lastMessagePreview = QString::fromUtf8(preview),
        .lastMessageSender = sender.displayName,
        .lastMessageTimestamp = time,
        .unreadCount = unreadCount,
        .isDirect = isDirect,
        .isEncrypted = true,
        .protocol = QStringLiteral("matrix"),
    };
}

// The last entry names its receipt only because `reply` is the parameter after it. Its quote
// repeats the text of demo_gen_5, so edit both together.
QList<MessageDisplay> generalMessages()
{
    constexpr auto read = MessageReceiptStatus::Read;
    return {
        message("demo_gen_1", alice, june(15, 14, 32), "Welcome to Ostrel! Feel free to explore.", read),
        message("demo_gen_2", bob, june(15, 14, 28), "Thanks Alice! This app looks really clean.", read),
        message("demo_gen_3", user, june(15, 14, 25), "Hey everyone, just joined!", read),
        message("demo_gen_4", alice, june(15, 14, 20), "The end-to-end encryption is working great. All messages are secured."),
        message("demo_gen_5", bob, june(15, 14, 15), "Has anyone tried the new notification settings?"),
        message("demo_gen_6", alice, june(15, 14, 10), "Yes, they work perfectly. You can customize per-room notifications.",
                MessageReceiptStatus::None, {&bob, QStringLiteral("Has anyone tried the new notification settings?")}),
    };
}

// The demo user's two messages carry different receipts, Read and Sent; the others keep None.
QList<MessageDisplay> projectAlphaMessages()
{
    constexpr auto none = MessageReceiptStatus::None;
    return {
        message("demo_proj_1", bob, june(15, 13, 10), "The new designs look great, shipping tomorrow."),
        message("demo_proj_2", alice, june(15, 13, 5), "Awesome! I just finished the API integration on my end."),
        message("demo_proj_3", user, june(15, 13, 0), "I can handle the testing once it is ready.", MessageReceiptStatus::Read),
        message("demo_proj_4", bob, june(15, 12, 55), "Perfect, I will push the branch after lunch.", none,
                {&user, QStringLiteral("I can handle the testing once it is ready.")}),
        message("demo_proj_5", alice, june(15, 12, 50), "Let me know if you need the staging credentials."),
        message("demo_proj_6", user, june(15, 12, 48), "Will do, thanks!", MessageReceiptStatus::Sent),
        message("demo_proj_7", bob, june(15, 12, 30), "Meeting at 3pm to go over the final checklist."),
        message("demo_proj_8", alice, june(15, 12, 28), "Sounds good, I will be there."),
    };
}

QList<MessageDisplay> aliceMessages()
{
    constexpr auto read = MessageReceiptStatus::Read;
    return {
        message("demo_alice_1", alice, june(15, 11, 45), "Sounds good, talk soon!"),
        message("demo_alice_2", user, june(15, 11, 40), "Great, let me know when you are free for a call.", read),
        message("demo_alice_3", alice, june(15, 11, 35), "I reviewed the document you sent. Everything looks good!"),
        message("demo_alice_4", user, june(15, 11, 30), "Awesome, thanks for the quick turnaround.", read),
        message("demo_alice_5", alice, june(15, 11, 25), "No problem at all! Happy to help."),
    };
}

// Dated 14 June, a day before the other rooms, in line with this chat's last place in demoRooms().
QList<MessageDisplay> bobMessages()
{
    constexpr auto read = MessageReceiptStatus::Read;
    return {
        message("demo_bob_1", bob, june(14, 18, 20), "Can you review the pull request when you get a chance?"),
        message("demo_bob_2", user, june(14, 18, 15), "Sure, I will take a look this evening.", read),
        message("demo_bob_3", bob, june(14, 18, 10), "Thanks! It is mostly refactoring, nothing too complex."),
        message("demo_bob_4", bob, june(14, 18, 5), "I also added some unit tests for the new module."),
        message("demo_bob_5", user, june(14, 18, 0), "Nice, good to have those covered.", read),
        message("demo_bob_6", bob, june(14, 17, 50), "By the way, are we still on for the team lunch Friday?"),
    };
}

} // namespace

QString demoHomeserverHost()
{
    return QStringLiteral(OSTREL_DEMO_HOST);
}

QString demoUserId(const QString &localPart)
{
    return QLatin1Char('@') + localPart + QLatin1Char(':') + demoHomeserverHost();
}

const QList<OstrelRoomSummary> &demoRooms()
{
    // Preview, sender and time repeat the first entry of each room's message list: General shows
    // alice at 14:32, as demo_gen_1 does. The rooms run from the latest message to the oldest, an
    // order written by hand, as nothing here sorts them.
    static const QList<OstrelRoomSummary> rooms{
        room("demo_general", "General", std::nullopt, "Welcome to Ostrel! Feel free to explore.", alice, june(15, 14, 32), 2, false),
        room("demo_project_alpha", "Project Alpha", QStringLiteral("Planning and updates for Project Alpha"),
             "The new designs look great, shipping tomorrow.", bob, june(15, 13, 10), 5, false),
        room("demo_alice", "Alice Johnson", std::nullopt, "Sounds good, talk soon!", alice, june(15, 11, 45), 0, true),
        room("demo_bob", "Bob Smith", std::nullopt, "Can you review the pull request when you get a chance?", bob, june(14, 18, 20), 1, true),
    };
    return rooms;
}

QList<MessageDisplay> demoMessagesForRoom(const QString &roomId)
{
    // The keys must equal the ids in demoRooms(); a room whose id has no key here would open
    // without messages.
    static const QHash<QString, QList<MessageDisplay>> messages{
        {QStringLiteral("demo_general"), generalMessages()},
        {QStringLiteral("demo_project_alpha"), projectAlphaMessages()},
        {QStringLiteral("demo_alice"), aliceMessages()},
        {QStringLiteral("demo_bob"), bobMessages()},
    };
    // The returned QList shares its data with the stored one until the caller changes it, so the
    // copy is cheap and the original stays as built.
    return messages.value(roomId);
}

} // namespace ostrel
