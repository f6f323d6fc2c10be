/*
 * Turns room events into the MessageDisplay values a conversation view draws. isDisplayed picks
 * the events that get an entry; build then takes the content of the latest edit, fills in sender,
 * status and media, and adds the reply, mention and reactions last. Verification requests take a
 * path of their own. The result of othersReadUpTo is passed into build, so one pass over the
 * receipts can serve many messages. Event content is written by other clients, so the small JSON
 * readers treat a value of the wrong type like a missing one.
 */
#include "features/chat/data/matrix_message_builder.h"

#include "core/utils/display_text.h"
#include "matrix/sending/message_content.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace ostrel {

namespace {

// Looks at one UTF-16 unit, so half of a surrogate pair is not a word character and counts as a
// word boundary.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Whether `word` stands in `text` as a word of its own, whatever its case.
// Built by hand: a pattern compiled for every message made building a long
// conversation several times slower.
bool containsWord(const QString &text, const QString &word)
{
    // A hit inside a longer word is skipped and the search resumes one character on. Looking for
    // "Ann" in "Annabel met Ann", the hit at 0 fails because "a" follows, and the one at 12
    // succeeds because it ends the text.
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        // The tests for the start and end of the text must come first: they keep at() from being
        // called out of range.
        if ((at == 0 || !isWordCharacter(text.at(at - 1))) && (end == text.size() || !isWordCharacter(text.at(end))))
            return true;
    }
    return false;
}

using matrix::RoomEvent;

const QLatin1String kMessage("m.room.message");
const QLatin1String kEncrypted("m.room.encrypted");
const QLatin1String kSticker("m.sticker");
// Unlike the three above, this is looked for in "msgtype", inside an ordinary message event.
// buildVerificationRequest then reports it as the event type.
const QLatin1String kVerificationRequest("m.key.verification.request");

std::optional<QString> text(const QJsonObject &object, QLatin1String key)
{
    // An empty string is a value here, not a missing one.
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<QJsonObject> object(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

// A JSON number as a whole number, a fraction cut towards zero; anything
// else (a text, a number no integer can hold) is unknown.
std::optional<qint64> whole(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // Examples: 12.9 gives 12 and -0.5 gives 0. The bound is 2 to the power of 53, up to which a
    // double holds every whole number exactly; checking it before the cast matters, since
    // converting a double that does not fit is undefined behaviour.
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number) || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

std::optional<int> pixels(const QJsonObject &info, QLatin1String key)
{
    const std::optional<qint64> value = whole(info, key);
    // Zero is kept, while a negative or too large size becomes unknown instead of wrapping round
    // in the cast to int.
    if (!value || *value < 0 || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

// The message types the conversation view draws; others fall back to their
// body as text.
QString shownMessageType(const RoomEvent &event, const QJsonObject &content)
{
    // Tested first because a sticker is told by its event type; without this it would depend on
    // "msgtype" and could end up as plain text.
    if (event.type == kSticker)
        return QStringLiteral("m.sticker");
    static const QSet<QString> known{QStringLiteral("m.text"),  QStringLiteral("m.emote"), QStringLiteral("m.notice"),
                                     QStringLiteral("m.image"), QStringLiteral("m.video"), QStringLiteral("m.audio"),
                                     QStringLiteral("m.file"),  QStringLiteral("m.location")};
    const QString msgtype = text(content, QLatin1String("msgtype")).value_or(QString());
    return known.contains(msgtype) ? msgtype : QStringLiteral("m.text");
}

QString unreadableText(matrix::UnreadableReason reason)
{
    // There is no default label, so a compiler can warn when a new reason is not handled. A
    // missing key and an unknown reason share the text after the switch.
    switch (reason) {
    case matrix::UnreadableReason::Withheld:
        return QStringLiteral("The sender did not share the key to this message with this device.");
    case matrix::UnreadableReason::UnverifiedDevice:
        return QStringLiteral("The sender shares keys only with verified devices: verify this device to read new messages.");
    case matrix::UnreadableReason::Damaged:
        return QStringLiteral("The message is damaged or encrypted in a way this app cannot read.");
    case matrix::UnreadableReason::MissingKey:
    case matrix::UnreadableReason::Unknown:
        break;
    }
    return QStringLiteral("The key to this message has not reached this device yet.");
}

MessageStatus statusOf(matrix::SendState state)
{
    switch (state) {
    case matrix::SendState::Sending:
        return MessageStatus::Sending;
    case matrix::SendState::Failed:
        return MessageStatus::Failed;
    case matrix::SendState::Sent:
        break;
    }
    return MessageStatus::Sent;
}

// The reason the redaction gave; the server names the redaction in
// "unsigned" "redacted_because".
QString redactionReason(const RoomEvent &event)
{
    // toObject gives an empty object for anything that is not one, so a gap at any level ends in
    // an empty reason.
    const QJsonObject because = event.unsignedData.value(QLatin1String("redacted_because")).toObject();
    return text(because.value(QLatin1String("content")).toObject(), QLatin1String("reason")).value_or(QString());
}

void addMedia(MessageDisplay &message, const QJsonObject &content)
{
    // Runs for text messages as well, where the fields simply stay empty. The thumbnail and the
    // measurements come from "info", the main file from the content itself.
    const QJsonObject info = object(content, QLatin1String("info")).value_or(QJsonObject());
    message.encryptedFile = object(content, QLatin1String("file"));
    message.thumbnailFile = object(info, QLatin1String("thumbnail_file"));
    message.mediaUrl = text(content, QLatin1String("url"));
    // Encrypted media carry their address inside the "file" object; a plain "url" wins when both
    // are there. The thumbnail below follows the same rule.
    if (!message.mediaUrl && message.encryptedFile)
        message.mediaUrl = text(*message.encryptedFile, QLatin1String("url"));
    message.thumbnailUrl = text(info, QLatin1String("thumbnail_url"));
    if (!message.thumbnailUrl && message.thumbnailFile)
        message.thumbnailUrl = text(*message.thumbnailFile, QLatin1String("url"));
    message.width = pixels(info, QLatin1String("w"));
    message.height = pixels(info, QLatin1String("h"));
    message.fileSize = whole(info, QLatin1String("size"));
    message.duration = whole(info, QLatin1String("duration"));
    message.mimetype = text(info, QLatin1String("mimetype"));
}

} // namespace

bool MatrixMessageBuilder::isDisplayed(const RoomEvent &event, bool showRedacted)
{
    if (event.type != kMessage && event.type != kEncrypted && event.type != kSticker)
        return false;
    if (event.isState())
        return false;
    // An edit gets no entry of its own, since build shows its content in the message it replaces.
    const std::optional<matrix::Relation> relation = event.relation();
    if (relation && relation->type == matrix::RelationType::Replace)
        return false;
    return showRedacted || !event.isRedacted();
}

// Finds the latest point any other member has read to. One reader is enough, so in a group "read"
// means read by somebody, not by everybody. The result is empty when only the own user has
// receipts.
std::optional<qint64> MatrixMessageBuilder::othersReadUpTo() const
{
    std::optional<qint64> latest;
    for (const matrix::Receipt &receipt : m_room.receipts()) {
        if (receipt.userId == m_ownUserId)
            continue;
        const std::optional<RoomEvent> read = m_room.timeline().find(receipt.eventId);
        // The time of the event that was read is preferred, because receiptFor compares it with
        // event times. The receipt's own time stands in when the timeline does not have the event.
        const qint64 time = read ? read->originServerTs : receipt.timestamp;
        latest = latest ? std::max(*latest, time) : time;
    }
    return latest;
}

MessageReceiptStatus MatrixMessageBuilder::receiptFor(bool isOwn, qint64 originServerTs, std::optional<qint64> othersReadUpTo)
{
    if (!isOwn)
        return MessageReceiptStatus::None;
    // With others read up to 5000, an own message from 5000 is Read and one from 5001 is Sent.
    // Without a receipt from others it is Sent.
    return othersReadUpTo && originServerTs <= *othersReadUpTo ? MessageReceiptStatus::Read : MessageReceiptStatus::Sent;
}

MessageDisplay MatrixMessageBuilder::build(const RoomEvent &event, std::optional<qint64> othersReadUpTo) const
{
    const matrix::Timeline &timeline = m_room.timeline();
    // A redacted message is not looked up for edits, so an earlier edit cannot bring its text
    // back.
    const std::optional<RoomEvent> edit = event.isRedacted() ? std::nullopt : timeline.latestEdit(event);
    // Both branches produce a temporary object, which the reference keeps alive until the method
    // returns. An edit without "m.new_content" gives empty content, not the original text.
    const QJsonObject &content = edit ? edit->content.value(QLatin1String("m.new_content")).toObject() : event.content;
    if (event.type == kMessage && text(content, QLatin1String("msgtype")) == kVerificationRequest)
        return buildVerificationRequest(event);

    MessageDisplay message;
    message.eventId = event.eventId;
    addSender(message, event);
    message.eventType = event.type;
    message.messageType = shownMessageType(event, content);
    message.timestamp = QDateTime::fromMSecsSinceEpoch(event.originServerTs);
    message.isOwn = event.sender == m_ownUserId;
    // Needs isOwn from the line above; messages of others get no receipt mark.
    message.receiptStatus = receiptFor(message.isOwn, event.originServerTs, othersReadUpTo);
    message.status = statusOf(event.sendState);
    message.isRedacted = event.isRedacted();
    message.isEdited = edit.has_value();
    // The body of a redacted message holds the reason for the redaction, which may be empty.
    message.body = message.isRedacted ? redactionReason(event) : text(content, QLatin1String("body")).value_or(QString());
    message.formattedBody = text(content, QLatin1String("formatted_body")).value_or(QString());
    message.isEncrypted = m_room.isEncrypted();
    // Left unset in an unencrypted room or when the event has no encryption details, so "not
    // known" stays distinct from "not verified".
    if (message.isEncrypted && event.encryption)
        message.senderVerified = event.encryption->senderVerified;
    addMedia(message, content);
    // A file's body is its name, shown as such.
    if (message.isFileMessage())
        message.body = displayText(message.body);
    if (event.type == kEncrypted)
        message.unreadableReason = unreadableText(event.unreadable);

    // The relation is read from the original event, not from the edit. The quoted fallback is
    // stripped from replies only, so that quoted lines in other messages survive. formattedBody
    // can be dereferenced because it was given a value above, if only an empty one.
    const std::optional<matrix::Relation> relation = event.relation();
    if (relation && !relation->inReplyTo.isEmpty()) {
        message.body = matrix::content::stripReplyFallback(message.body);
        message.formattedBody = matrix::content::stripReplyFallbackHtml(*message.formattedBody);
        addReply(message, relation->inReplyTo);
    }
    // Has to follow the stripping: otherwise a name that occurs only in the quoted fallback would
    // count as a mention.
    message.mentionsMe = !message.isOwn && !message.isRedacted && mentionsOwnUser(content, message.body);
    addReactions(message, event.eventId);
    return message;
}

bool MatrixMessageBuilder::mentionsOwnUser(const QJsonObject &content, const QString &body) const
{
    // An empty id would be found in every body by the search below.
    if (m_ownUserId.isEmpty())
        return false;
    // The sender's list can only confirm a mention. When it is absent or leaves the user out, the
    // body is still searched.
    const QJsonValue listed = content.value(QLatin1String("m.mentions")).toObject().value(QLatin1String("user_ids"));
    if (listed.isArray() && listed.toArray().contains(QJsonValue(m_ownUserId)))
        return true;
    if (body.contains(m_ownUserId, Qt::CaseInsensitive))
        return true;
    // The display name as a word of its own; a one-letter name would be
    // found in every message.
    const QString name = m_room.memberDisplayName(m_ownUserId);
    // A name equal to the id has already been searched for above.
    if (name.size() < 2 || name == m_ownUserId)
        return false;
    return containsWord(body, name);
}

// Looks a member up once and answers later calls from m_senders, so a long conversation does not
// repeat the work for each message. An entry is not refreshed when the member changes name or
// picture. Use the returned reference before calling this again, as inserting another sender may
// move the entries.
const MatrixMessageBuilder::Sender &MatrixMessageBuilder::sender(const QString &userId) const
{
    auto known = m_senders.constFind(userId);
    if (known != m_senders.cend())
        return *known;
    Sender sender{displayText(m_room.memberDisplayName(userId)), std::nullopt};
    const std::optional<matrix::RoomMember> member = m_room.state().member(userId);
    // The content address: the view fetches it through the authenticated
    // media path of the current account.
    if (member && !member->avatarUrl.isEmpty())
        sender.avatarUrl = member->avatarUrl;
    return *m_senders.insert(userId, sender);
}

void MatrixMessageBuilder::addSender(MessageDisplay &message, const RoomEvent &event) const
{
    const Sender &known = sender(event.sender);
    message.senderId = event.sender;
    message.senderDisplayName = known.displayName;
    message.senderAvatarUrl = known.avatarUrl;
}

void MatrixMessageBuilder::addReply(MessageDisplay &message, const QString &targetId) const
{
    const std::optional<RoomEvent> target = m_room.timeline().find(targetId);
    // The reply fields stay unset when the timeline does not hold the target.
    if (!target)
        return;
    // The quoted text comes from the event as displayed, the sender from the target itself. Should
    // the target be a reply too, its own quote is stripped, so only one level is shown.
    const RoomEvent shown = m_room.timeline().displayEvent(*target);
    message.replyToSenderName = sender(target->sender).displayName;
    message.replyToBody = matrix::content::stripReplyFallback(text(shown.content, QLatin1String("body")).value_or(QString()));
}

void MatrixMessageBuilder::addReactions(MessageDisplay &message, const QString &eventId) const
{
    // One reaction per member and key counts, however often it was sent.
    QHash<QString, QSet<QString>> senders;
    for (const RoomEvent &reaction : m_room.timeline().relatedEvents(eventId, matrix::RelationType::Annotation)) {
        // Relies on relatedEvents returning only events that have a relation.
        const QString key = reaction.relation()->key;
        if (key.isEmpty() || key.size() > maxReactionKeyLength)
            continue;
        // Creates an empty set the first time a key is seen. Two reactions from one member and one
        // from another with the same key give a count of 2.
        QSet<QString> &reacted = senders[key];
        if (reacted.contains(reaction.sender))
            continue;
        reacted.insert(reaction.sender);
        message.reactions[key] = int(reacted.size());
        if (reaction.sender == m_ownUserId) {
            message.myReactionKeys.insert(key);
            // For a repeated own reaction this is the id of the first one in timeline order,
            // because later ones were skipped above.
            message.myReactionEventIds.insert(key, reaction.eventId);
        }
        const QJsonObject image = object(reaction.content, QLatin1String("im.ponies.reaction")).value_or(QJsonObject());
        const std::optional<QString> url = text(image, QLatin1String("url"));
        // The first counted reaction with an image address supplies the picture for its key. The
        // MIME type is taken from that same event, so the two belong together.
        if (url && !message.reactionUrls.contains(key)) {
            message.reactionUrls.insert(key, *url);
            const QJsonObject info = object(image, QLatin1String("info")).value_or(QJsonObject());
            if (const std::optional<QString> mimetype = text(info, QLatin1String("mimetype")))
                message.reactionMimetypes.insert(key, *mimetype);
        }
    }
}

// Builds a reduced entry without receipts, media or reactions, and works out how far the
// verification got from the events that refer to the request.
MessageDisplay MatrixMessageBuilder::buildVerificationRequest(const RoomEvent &event) const
{
    MessageDisplay message;
    message.eventId = event.eventId;
    message.senderId = event.sender;
    message.senderDisplayName = sender(event.sender).displayName;
    message.body = event.body();
    message.eventType = QString(kVerificationRequest);
    message.timestamp = QDateTime::fromMSecsSinceEpoch(event.originServerTs);
    message.isOwn = event.sender == m_ownUserId;
    bool ready = false;
    std::optional<VerificationEventState> ended;
    for (const RoomEvent &step : m_room.timeline().relatedEvents(event.eventId, matrix::RelationType::Reference)) {
        // Completed wins in either order: a "done" overwrites an earlier cancellation, and a
        // cancellation after it is ignored. Between several cancellations the last one decides.
        if (step.type == QLatin1String("m.key.verification.done"))
            ended = VerificationEventState::Completed;
        else if (step.type == QLatin1String("m.key.verification.cancel") && ended != VerificationEventState::Completed)
            ended = step.content.value(QLatin1String("code")).toString() == QLatin1String("m.timeout") ? VerificationEventState::Expired
                                                                                                      : VerificationEventState::Cancelled;
        else if (step.type == QLatin1String("m.key.verification.ready"))
            ready = true;
    }
    // An ending outranks readiness: "ready" followed by a cancellation with code "m.timeout" gives
    // Expired, "ready" alone gives Accepted, and no step at all gives Pending.
    message.verificationState = ended.value_or(ready ? VerificationEventState::Accepted : VerificationEventState::Pending);
    return message;
}

} // namespace ostrel
