/*
 * Exposes a RoomMessages list to QML as rows and adds fields worked out at read time: day starts,
 * sender grouping, content kind and time text. The constructor ties the list's paired signals to
 * Qt's begin and end calls, so the list has to announce a change before it makes it and report it
 * afterwards. Row numbers are the list's own: row 0 is the newest message and row + 1 the older
 * neighbour. As two fields depend on that neighbour, each insert, removal and edit also has the
 * next newer row read again.
 */
#include "features/chat/presentation/models/message_list_model.h"

#include "core/extensions/datetime_extensions.h"

#include <QHash>
#include <QVariantMap>

namespace ostrel {

namespace {

// An absent value becomes an invalid variant, which QML sees as undefined. A present false stays
// false, so senderVerified can tell "not verified" from "not known".
template<typename T>
QVariant optional(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Needs iterators with key() and value(), as Qt's maps have. The result is ordered by key,
// whatever the order of the source.
template<typename Map>
QVariantMap toVariantMap(const Map &map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// Ids as text: QML numbers cannot hold every 64-bit id.
QVariantList customEmojiOf(const MessageDisplay &message)
{
    QVariantList spans;
    for (const CustomEmojiEntity &span : message.customEmojiEntities) {
        // A QML number is a double, exact only up to 2^53: the id 9007199254740993 would arrive as
        // 9007199254740992.
        spans.append(QVariantMap{{QStringLiteral("offset"), span.offset},
                                 {QStringLiteral("length"), span.length},
                                 {QStringLiteral("id"), QString::number(span.customEmojiId)}});
    }
    return spans;
}

// The first match wins, so the order of the tests is the precedence: a redacted m.image gives
// "redacted", and one with an unreadable reason gives "unreadable", not "image".
QString contentKindOf(const MessageDisplay &message)
{
    if (message.isRedacted)
        return QStringLiteral("redacted");
    // An empty reason counts as none, and the message goes on to the later tests.
    if (message.unreadableReason && !message.unreadableReason->isEmpty())
        return QStringLiteral("unreadable");
    // Stickers are told by the event type, the media kinds below by the message type.
    if (message.eventType == QLatin1String("m.sticker"))
        return QStringLiteral("sticker");
    static const QHash<QString, QString> mediaKinds{{QStringLiteral("m.image"), QStringLiteral("image")},
                                                    {QStringLiteral("m.file"), QStringLiteral("file")},
                                                    {QStringLiteral("m.audio"), QStringLiteral("audio")},
                                                    {QStringLiteral("m.video"), QStringLiteral("video")},
                                                    {QStringLiteral("m.animation"), QStringLiteral("animation")}};
    // A missing message type looks up the empty string, which is not in the table, so it ends as
    // "text" like any type not listed there.
    return mediaKinds.value(message.messageType.value_or(QString()), QStringLiteral("text"));
}

} // namespace

MessageListModel::MessageListModel(std::shared_ptr<RoomMessages> messages, QObject *parent)
    : QAbstractListModel(parent)
    , m_messages(std::move(messages))
{
    // The raw pointer serves only to connect; m_messages shares ownership, so the list lives at
    // least as long as this model. Passing this as the context ends the connections with the
    // model.
    RoomMessages *list = m_messages.get();
    connect(list, &RoomMessages::aboutToReset, this, &MessageListModel::beginResetModel);
    connect(list, &RoomMessages::wasReset, this, &MessageListModel::endResetModel);
    connect(list, &RoomMessages::aboutToInsert, this, [this](int first, int last) { beginInsertRows({}, first, last); });
    // endInsertRows() comes first, so that views already count the new rows when dataChanged names
    // one. With rows 3 to 5 inserted, row 2 has a new older neighbour and is refreshed.
    connect(list, &RoomMessages::inserted, this, [this](int first) {
        endInsertRows();
        neighbourChanged(first);
    });
    connect(list, &RoomMessages::aboutToRemove, this, [this](int first, int last) { beginRemoveRows({}, first, last); });
    // After rows 3 to 5 are gone, the former row 6 is row 3, and row 2 now compares itself with
    // that one.
    connect(list, &RoomMessages::removed, this, [this](int first) {
        endRemoveRows();
        neighbourChanged(first);
    });
    connect(list, &RoomMessages::changed, this, [this](int row) {
        // No role list means that all roles of the row may have changed.
        Q_EMIT dataChanged(index(row), index(row));
        neighbourChanged(row);
    });
}

void MessageListModel::neighbourChanged(int olderRow)
{
    // Newest first, the row that looks at olderRow is the one before it. For olderRow 0 this is
    // -1: the newest message has no newer neighbour to refresh.
    const int row = olderRow - 1;
    // The upper bound matters after a removal, when the list may have become shorter. Only the two
    // roles that read the neighbour are named, which spares views the other fields.
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row), index(row), {StartsDayRole, FollowsSameSenderRole});
}

bool MessageListModel::startsDay(int row) const
{
    if (row + 1 >= m_messages->count())
        return true;
    // Both times are converted before the dates are compared. At UTC+2, messages of 21:30 and
    // 22:30 UTC fall at 23:30 and 00:30, so the later one starts a day although the UTC date is
    // the same.
    return m_messages->at(row).timestamp.toLocalTime().date() != m_messages->at(row + 1).timestamp.toLocalTime().date();
}

bool MessageListModel::followsSameSender(int row) const
{
    // The oldest loaded row names its sender, as nothing is known of what came before. Once older
    // messages are added, neighbourChanged() has it read again.
    if (row + 1 >= m_messages->count())
        return false;
    const MessageDisplay &older = m_messages->at(row + 1);
    // With senders A, A, B in rows 0 to 2, only row 0 gives true: row 1 follows B, and row 2 has
    // no older neighbour.
    return older.senderId == m_messages->at(row).senderId && !older.verificationState;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : m_messages->count();
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, rows out of range and child indexes before at() is called with
    // the row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MessageDisplay &m = m_messages->at(index.row());
    // There is no default case, so compilers can warn when a new Role is not handled. Other roles,
    // such as Qt::DisplayRole, leave the switch and get an invalid variant.
    switch (Role(role)) {
    case EventIdRole: return m.eventId;
    case SenderIdRole: return m.senderId;
    case SenderDisplayNameRole: return m.senderDisplayName;
    case SenderAvatarUrlRole: return optional(m.senderAvatarUrl);
    case BodyRole: return m.body;
    case FormattedBodyRole: return optional(m.formattedBody);
    case EventTypeRole: return m.eventType;
    case MessageTypeRole: return optional(m.messageType);
    case TimestampRole: return m.timestamp;
    case IsOwnRole: return m.isOwn;
    case IsEncryptedRole: return m.isEncrypted;
    case SenderVerifiedRole: return optional(m.senderVerified);
    case StatusRole: return QVariant::fromValue(m.status);
    case ThumbnailUrlRole: return optional(m.thumbnailUrl);
    case MediaUrlRole: return optional(m.mediaUrl);
    case MediaIsLocalFileRole: return m.mediaIsLocalFile;
    case WidthRole: return optional(m.width);
    case HeightRole: return optional(m.height);
    case MimetypeRole: return optional(m.mimetype);
    case FileSizeRole: return optional(m.fileSize);
    case DurationRole: return optional(m.duration);
    case EncryptedFileRole: return m.encryptedFile ? QVariant(m.encryptedFile->toVariantMap()) : QVariant();
    case ThumbnailFileRole: return m.thumbnailFile ? QVariant(m.thumbnailFile->toVariantMap()) : QVariant();
    case ReplyToSenderNameRole: return optional(m.replyToSenderName);
    case ReplyToBodyRole: return optional(m.replyToBody);
    case ReactionsRole: return toVariantMap(m.reactions);
    case ReactionUrlsRole: return toVariantMap(m.reactionUrls);
    case ReactionMimetypesRole: return toVariantMap(m.reactionMimetypes);
    case IsEditedRole: return m.isEdited;
    case IsRedactedRole: return m.isRedacted;
    case MentionsMeRole: return m.mentionsMe;
    case ReceiptStatusRole: return QVariant::fromValue(m.receiptStatus);
    case VerificationStateRole: return optional(m.verificationState);
    case MyReactionKeysRole: return QStringList(m.myReactionKeys.cbegin(), m.myReactionKeys.cend());
    case MyReactionEventIdsRole: return toVariantMap(m.myReactionEventIds);
    case UnreadableReasonRole: return optional(m.unreadableReason);
    case CustomEmojiRole: return customEmojiOf(m);
    case StartsDayRole: return startsDay(index.row());
    case FollowsSameSenderRole: return followsSameSender(index.row());
    case ContentKindRole: return contentKindOf(m);
    case HasReactionsRole: return !m.reactions.isEmpty();
    case TimeTextRole: return DateTimeX::timeString(m.timestamp);
    case IrcTimeTextRole: return DateTimeX::ircTimeString(m.timestamp);
    }
    return {};
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    // These names are what QML binds to. The sizes are called mediaWidth and mediaHeight because a
    // delegate Item has a width and height of its own. A new Role needs an entry here as well as a
    // case in data().
    return {{EventIdRole, "eventId"},
            {SenderIdRole, "senderId"},
            {SenderDisplayNameRole, "senderDisplayName"},
            {SenderAvatarUrlRole, "senderAvatarUrl"},
            {BodyRole, "body"},
            {FormattedBodyRole, "formattedBody"},
            {EventTypeRole, "eventType"},
            {MessageTypeRole, "messageType"},
            {TimestampRole, "timestamp"},
            {IsOwnRole, "isOwn"},
            {IsEncryptedRole, "isEncrypted"},
            {SenderVerifiedRole, "senderVerified"},
            {StatusRole, "status"},
            {ThumbnailUrlRole, "thumbnailUrl"},
            {MediaUrlRole, "mediaUrl"},
            {MediaIsLocalFileRole, "mediaIsLocalFile"},
            {WidthRole, "mediaWidth"},
            {HeightRole, "mediaHeight"},
            {MimetypeRole, "mimetype"},
            {FileSizeRole, "fileSize"},
            {DurationRole, "duration"},
            {EncryptedFileRole, "encryptedFile"},
            {ThumbnailFileRole, "thumbnailFile"},
            {ReplyToSenderNameRole, "replyToSenderName"},
            {ReplyToBodyRole, "replyToBody"},
            {ReactionsRole, "reactions"},
            {ReactionUrlsRole, "reactionUrls"},
            {ReactionMimetypesRole, "reactionMimetypes"},
            {IsEditedRole, "isEdited"},
            {IsRedactedRole, "isRedacted"},
            {MentionsMeRole, "mentionsMe"},
            {ReceiptStatusRole, "receiptStatus"},
            {VerificationStateRole, "verificationState"},
            {MyReactionKeysRole, "myReactionKeys"},
            {MyReactionEventIdsRole, "myReactionEventIds"},
            {UnreadableReasonRole, "unreadableReason"},
            {CustomEmojiRole, "customEmoji"},
            {StartsDayRole, "startsDay"},
            {FollowsSameSenderRole, "followsSameSender"},
            {ContentKindRole, "contentKind"},
            {HasReactionsRole, "hasReactions"},
            {TimeTextRole, "timeText"},
            {IrcTimeTextRole, "ircTimeText"}};
}

} // namespace ostrel
