#pragma once

#include "features/chat/domain/room_messages.h"

#include <QAbstractListModel>
#include <QPointer>

#include <memory>

namespace ostrel {

// A room's messages as list rows for QML, newest first, one role per field.
// It forwards the list's paired signals, so rows move as the timeline does.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        EventIdRole = Qt::UserRole + 1,
        SenderIdRole,
        SenderDisplayNameRole,
        SenderAvatarUrlRole,
        BodyRole,
        FormattedBodyRole,
        EventTypeRole,
        MessageTypeRole,
        TimestampRole,
        IsOwnRole,
        IsEncryptedRole,
        SenderVerifiedRole,
        StatusRole,
        ThumbnailUrlRole,
        MediaUrlRole,
        MediaIsLocalFileRole,
        WidthRole,
        HeightRole,
        MimetypeRole,
        FileSizeRole,
        DurationRole,
        EncryptedFileRole,
        ThumbnailFileRole,
        ReplyToSenderNameRole,
        ReplyToBodyRole,
        ReactionsRole,
        ReactionUrlsRole,
        ReactionMimetypesRole,
        IsEditedRole,
        IsRedactedRole,
        MentionsMeRole,
        ReceiptStatusRole,
        VerificationStateRole,
        MyReactionKeysRole,
        MyReactionEventIdsRole,
        UnreadableReasonRole,
        // Maps of "offset", "length" and "id" (decimal text).
        CustomEmojiRole,
        // The row is the first of its local calendar day (its older
        // neighbour lies on another day, or it is the oldest loaded).
        StartsDayRole,
        // The older neighbour has the same sender and is no verification
        // request: the row may leave its sender out.
        FollowsSameSenderRole,
        // What the row draws: "redacted", "unreadable", "sticker", "image",
        // "file", "audio", "video", "animation" or "text". A reused row
        // re-reads every field it names, so the rows read this one field
        // rather than the four it comes from.
        ContentKindRole,
        HasReactionsRole,
        // "h:mm AP" and the IRC layout's "HH:mm".
        TimeTextRole,
        IrcTimeTextRole,
    };
    Q_ENUM(Role)

    explicit MessageListModel(std::shared_ptr<RoomMessages> messages, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // The row above a changed, inserted or removed one compares itself
    // with a new older neighbour.
    void neighbourChanged(int olderRow);
    bool startsDay(int row) const;
    bool followsSameSender(int row) const;

    std::shared_ptr<RoomMessages> m_messages;
};

} // namespace ostrel
