/*
 * Turns a room message into the words of a desktop notification. notificationText picks the text
 * out of the event, and messageNotification shapes such a text, with sender and room names, into
 * title and body for a preview level. Whether a message mentions a user is a separate test on the
 * same event. Nothing is kept between calls, so the functions may be called in any order.
 */
#include "features/notifications/domain/notification_content.h"

#include "core/utils/display_text.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ostrel {
namespace {

const QString kNewMessage = QStringLiteral("New message");
constexpr qsizetype kMaximumLineLength = 4096;

// A message's lines as they may be shown, line breaks kept.
QString shownLines(const QString &text)
{
    // Splitting comes first because each line goes through displayText by itself: the length limit
    // counts per line, not for the whole message.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = displayText(line, kMaximumLineLength);
    return lines.join(u'\n');
}

} // namespace

QString notificationText(const matrix::RoomEvent &message)
{
    static const QHash<QString, QString> phrases{
        {QStringLiteral("m.image"), QStringLiteral("Sent an image")},   {QStringLiteral("m.video"), QStringLiteral("Sent a video")},
        {QStringLiteral("m.audio"), QStringLiteral("Sent an audio message")}, {QStringLiteral("m.file"), QStringLiteral("Sent a file")},
        {QStringLiteral("m.sticker"), QStringLiteral("Sent a sticker")}, {QStringLiteral("m.location"), QStringLiteral("Shared a location")},
    };
    const auto phrase = phrases.constFind(message.msgtype());
    if (phrase != phrases.constEnd())
        return *phrase;
    const QString body = message.body();
    // For "> hi\n\nyes" the blank line is found at 4, so the text from 6 on, "yes", remains. A
    // quoted body without a blank line is returned whole.
    const qsizetype blankLine = body.indexOf(QLatin1String("\n\n"));
    if (body.startsWith(QLatin1String("> ")) && blankLine >= 0)
        return body.mid(blankLine + 2);
    return body;
}

bool mentionsUser(const matrix::RoomEvent &message, const QString &ownUserId)
{
    const QJsonValue mentions = message.content.value(QLatin1String("m.mentions"));
    if (mentions.isObject() && mentions.toObject().value(QLatin1String("user_ids")).toArray().contains(ownUserId))
        return true;
    const QString body = message.body();
    if (body.contains(ownUserId))
        return true;
    // "@ann:example.org" gives "@ann". The length test drops an empty part, which every body would
    // contain, and a lone "@".
    const QString localPart = ownUserId.section(QLatin1Char(':'), 0, 0);
    return localPart.size() > 1 && body.contains(localPart);
}

DesktopNotification messageNotification(NotificationPreview preview, const MessageOrigin &sentBy, const QString &sentText)
{
    const MessageOrigin origin{sentBy.directChat, displayText(sentBy.senderName), displayText(sentBy.roomName)};
    const QString text = shownLines(sentText);
    switch (preview) {
    case NotificationPreview::Full:
        return origin.directChat ? DesktopNotification{origin.senderName, text}
                                 : DesktopNotification{origin.roomName, origin.senderName + QStringLiteral(": ") + text};
    case NotificationPreview::SenderOnly:
        return origin.directChat ? DesktopNotification{origin.senderName, kNewMessage}
                                 : DesktopNotification{origin.roomName, origin.senderName + QStringLiteral(": ") + kNewMessage};
    case NotificationPreview::None:
        break;
    }
    // Without a preview the sender is withheld, so a direct chat, otherwise titled by its sender,
    // reads "New message" twice.
    return DesktopNotification{origin.directChat ? kNewMessage : origin.roomName, kNewMessage};
}

} // namespace ostrel
