#pragma once

#include "features/settings/domain/app_settings_model.h"
#include "matrix/events/room_event.h"

#include <QString>

namespace ostrel {

// What one desktop notification shows.
struct DesktopNotification
{
    QString title;
    QString body;
    // A local image file shown as the notification's icon; none when empty.
    QString iconPath;
    bool operator==(const DesktopNotification &) const = default;
};

// The room and sender a message notification speaks of.
struct MessageOrigin
{
    bool directChat = false;
    QString senderName;
    QString roomName;
};

// The words of a message for a full preview: a phrase for media ("Sent an
// image"), else its plain body without the quote of the message it answers.
QString notificationText(const matrix::RoomEvent &message);

// Whether `message` mentions `ownUserId`: through "m.mentions", the whole id
// in its body, or the id's part before the colon (longer than one
// character) in its body.
bool mentionsUser(const matrix::RoomEvent &message, const QString &ownUserId);

// Title and body at `preview`: a direct chat is titled by its sender, any
// other room by its name. Names and text are shown as `displayText` allows,
// so that no name or message can reorder or hide what the summary says.
DesktopNotification messageNotification(NotificationPreview preview, const MessageOrigin &origin, const QString &text);

} // namespace ostrel
