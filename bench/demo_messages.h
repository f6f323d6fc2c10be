#pragma once

// The messages of a busy room as the demo timeline shows them: bodies of 4
// to 43 words, five senders (one of them this user), reactions on every
// tenth and a reply on every fifteenth, newest first, five minutes apart.

#include "features/chat/domain/message_display.h"

#include <QDateTime>
#include <QStringList>

namespace ostrel::bench {

inline QList<MessageDisplay> roomOfMessages(int count)
{
    const QStringList words{QStringLiteral("release"), QStringLiteral("planning"), QStringLiteral("the"), QStringLiteral("garden"),
                            QStringLiteral("tomorrow"), QStringLiteral("review"), QStringLiteral("coffee"), QStringLiteral("deploy")};
    QList<MessageDisplay> messages;
    QDateTime time = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        QString body;
        for (int w = 0; w < 4 + (i * 7) % 40; ++w)
            body += words.at((i + w) % words.size()) + QLatin1Char(' ');
        MessageDisplay message{.eventId = QStringLiteral("$e%1").arg(i), .senderId = QStringLiteral("@u%1:bench").arg((i / 3) % 5),
                               .senderDisplayName = QStringLiteral("User %1").arg((i / 3) % 5), .body = body.trimmed(),
                               .eventType = QStringLiteral("m.room.message"), .messageType = QStringLiteral("m.text"), .timestamp = time};
        message.isOwn = (i / 3) % 5 == 0;
        if (i % 10 == 0)
            message.reactions = {{QStringLiteral("👍"), 2}, {QStringLiteral("🎉"), 1}};
        if (i % 15 == 0) {
            message.replyToSenderName = QStringLiteral("User 1");
            message.replyToBody = QStringLiteral("What about the release?");
        }
        messages.append(message);
        time = time.addSecs(-300); // a day every 288 messages
    }
    return messages;
}

} // namespace ostrel::bench
