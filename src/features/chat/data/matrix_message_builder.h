#pragma once

#include "features/chat/domain/message_display.h"
#include "matrix/rooms/room.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// Turns the loaded events of one Matrix room into message values: the latest
// edit by the original sender applied, reactions aggregated with the
// account's own reaction ids, the reply target resolved, redactions shown
// with the redaction's reason, read state, media fields and the trust in the
// sending device. Events come from the server, so every field is read
// defensively: a missing or mistyped optional field is left out, never
// fatal.
class MatrixMessageBuilder
{
public:
    MatrixMessageBuilder(const matrix::Room &room, QString ownUserId) : m_room(room), m_ownUserId(std::move(ownUserId)) {}

    // Longer reaction keys are not shown (nobody types them; they would only
    // stretch the reaction row).
    static constexpr int maxReactionKeyLength = 64;

    // Whether the event is a message of its own in the list: a message,
    // sticker or undecrypted event that is not an edit, and when redacted
    // only while redacted messages are shown.
    static bool isDisplayed(const matrix::RoomEvent &event, bool showRedacted);

    // The latest time up to which another member has read the room: over the
    // other members' read receipts, the time of the event each names when it
    // is loaded, else the receipt's own time.
    std::optional<qint64> othersReadUpTo() const;

    MessageDisplay build(const matrix::RoomEvent &event, std::optional<qint64> othersReadUpTo) const;

    // The read state of an own message sent at `originServerTs`.
    static MessageReceiptStatus receiptFor(bool isOwn, qint64 originServerTs, std::optional<qint64> othersReadUpTo);

    // Names and avatars are kept per sender; call when the members changed.
    void forgetSenders() { m_senders.clear(); }

private:
    struct Sender
    {
        QString displayName;
        std::optional<QString> avatarUrl;
    };

    const Sender &sender(const QString &userId) const;
    // Whether a message of someone else names the account's user.
    bool mentionsOwnUser(const QJsonObject &content, const QString &body) const;
    MessageDisplay buildVerificationRequest(const matrix::RoomEvent &event) const;
    void addReply(MessageDisplay &message, const QString &targetId) const;
    void addReactions(MessageDisplay &message, const QString &eventId) const;
    void addSender(MessageDisplay &message, const matrix::RoomEvent &event) const;

    const matrix::Room &m_room;
    QString m_ownUserId;
    mutable QHash<QString, Sender> m_senders;
};

} // namespace ostrel
