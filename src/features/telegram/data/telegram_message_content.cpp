/*
 * Turns the JSON of TDLib message contents into what a conversation shows: a message type, a body
 * text, media, reaction counts, custom emoji spans and sentences for service messages. The
 * functions keep no state besides constant lookup tables and send nothing to TDLib. Mostly they
 * choose by the content's "@type" and then read the nested object that belongs to it. Absent or
 * mistyped objects read as empty ones, so that incomplete content ends in a fallback value and not
 * in an error. mediaOf hands each kind to its own builder, and described settles there whether a
 * file is given by path or by id.
 */
#include "features/telegram/data/telegram_message_content.h"

#include "features/telegram/data/telegram_room_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <limits>

namespace ostrel::TelegramMessageContent {

namespace {

QJsonObject objectAt(const QJsonObject &object, const QString &key)
{
    // Qt returns an empty object for a missing key or another type, which lets lookups be chained
    // without checks. Where absence matters, hasObject tells the two apart.
    return object.value(key).toObject();
}

bool hasObject(const QJsonObject &object, const QString &key)
{
    return object.value(key).isObject();
}

int intAt(const QJsonObject &object, const QString &key, int fallback)
{
    // Negative values and those above 2147483647 give the fallback instead of wrapping: 3000000000
    // read as a width with fallback 0 yields 0. A caller can pass -1 to recognise an unusable
    // value, since no accepted value is negative.
    const std::optional<qint64> value = TelegramRoomRepository::idOf(object.value(key));
    if (!value || *value < 0 || *value > std::numeric_limits<int>::max())
        return fallback;
    return int(*value);
}

std::optional<QString> textAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // toString() alone would turn a missing text into an empty one; the optional keeps them apart,
    // which captionOf and reactionsOf rely on.
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A caption's text when the content carries one, also an empty one.
std::optional<QString> captionOf(const QJsonObject &content)
{
    if (!hasObject(content, QStringLiteral("caption")))
        return std::nullopt;
    return textAt(objectAt(content, QStringLiteral("caption")), QStringLiteral("text"));
}

QString audioBodyOf(const QJsonObject &content)
{
    // An empty caption counts as none here, unlike for photos and videos, so that the track's own
    // names are shown.
    if (const std::optional<QString> caption = captionOf(content); caption && !caption->isEmpty())
        return *caption;
    if (!hasObject(content, QStringLiteral("audio")))
        return QStringLiteral("Audio");
    const QJsonObject audio = objectAt(content, QStringLiteral("audio"));
    const QString performer = textAt(audio, QStringLiteral("performer")).value_or(QString());
    const QString title = textAt(audio, QStringLiteral("title")).value_or(QString());
    // With both names the body is performer, dash, title; with one it is that name alone. "Audio"
    // is left for a track that has neither.
    if (!performer.isEmpty() && !title.isEmpty())
        return performer + QStringLiteral(" \u2014 ") + title;
    if (!title.isEmpty())
        return title;
    return performer.isEmpty() ? QStringLiteral("Audio") : performer;
}

std::optional<qint64> fileIdOf(const QJsonObject &file)
{
    return TelegramRoomRepository::idOf(file.value(QStringLiteral("id")));
}

// The media of one TDLib file object: its path once downloaded, else the id
// to download it by.
Media described(const QJsonObject &file, const QString &mimetype)
{
    // Path and file id are never both set: a finished download needs no id. Both stay unset when
    // the file object is empty, yet `present` is true, so `present` alone does not promise a file
    // that can be shown.
    Media media;
    media.present = true;
    media.path = completedPathOf(file);
    if (!media.path)
        media.fileId = fileIdOf(file);
    media.mimetype = mimetype;
    return media;
}

QString mimetypeOr(const QJsonObject &object, const QString &fallback)
{
    return textAt(object, QStringLiteral("mime_type")).value_or(fallback);
}

QJsonObject thumbnailFileOf(const QJsonObject &object)
{
    return objectAt(objectAt(object, QStringLiteral("thumbnail")), QStringLiteral("file"));
}

void addThumbnail(Media &media, const QJsonObject &object)
{
    // Follows the same rule as described: the path of a finished download, otherwise the id to
    // fetch it by. Without a thumbnail the lookups run on an empty object.
    const QJsonObject file = thumbnailFileOf(object);
    media.thumbnailPath = completedPathOf(file);
    if (!media.thumbnailPath)
        media.thumbnailFileId = fileIdOf(file);
}

// A file's size in bytes: TDLib's exact one when known, else its estimate.
qint64 sizeOf(const QJsonObject &file)
{
    // A size of 0 means not yet known: size 0 with expected_size 5000 gives 5000. When neither can
    // be read the result is 0.
    const qint64 exact = TelegramRoomRepository::idOf(file.value(QStringLiteral("size"))).value_or(0);
    return exact > 0 ? exact : TelegramRoomRepository::idOf(file.value(QStringLiteral("expected_size"))).value_or(0);
}

qint64 durationOf(const QJsonObject &object)
{
    // TDLib counts in seconds, Media in milliseconds: 12 becomes 12000. Widened before
    // multiplying, because an int would overflow from 2147484 seconds on.
    return qint64(intAt(object, QStringLiteral("duration"), 0)) * 1000;
}

Media photoMedia(const QJsonObject &content)
{
    const QJsonArray sizes = objectAt(content, QStringLiteral("photo")).value(QStringLiteral("sizes")).toArray();
    // Returned without going through described, so a photo with no sizes is not marked as present
    // media.
    if (sizes.isEmpty())
        return {};
    QJsonObject largest;
    // Starting at -1 lets a size without dimensions (area 0) still be chosen when there is nothing
    // better. Of 90 x 90 (8100) and 320 x 240 (76800) the second wins; among equal areas the first
    // one stays.
    qint64 largestArea = -1;
    for (const QJsonValue size : sizes) {
        const QJsonObject object = size.toObject();
        const qint64 area = qint64(intAt(object, QStringLiteral("width"), 0)) * intAt(object, QStringLiteral("height"), 0);
        if (area > largestArea) {
            largest = object;
            largestArea = area;
        }
    }
    // The file, width and height all come from the one chosen size, so that the dimensions fit the
    // picture that is loaded.
    Media media = described(objectAt(largest, QStringLiteral("photo")), QStringLiteral("image/jpeg"));
    media.width = intAt(largest, QStringLiteral("width"), 0);
    media.height = intAt(largest, QStringLiteral("height"), 0);
    return media;
}

// A video or an animation: its file, thumbnail and size.
Media moving(const QJsonObject &object, const QString &fileKey)
{
    // `fileKey` names the file inside the object, which TDLib calls the same as its parent: a
    // video's file is under "video", an animation's under "animation".
    Media media = described(objectAt(object, fileKey), mimetypeOr(object, QStringLiteral("video/mp4")));
    addThumbnail(media, object);
    media.width = intAt(object, QStringLiteral("width"), 0);
    media.height = intAt(object, QStringLiteral("height"), 0);
    return media;
}

Media videoMedia(const QJsonObject &video)
{
    Media media = moving(video, QStringLiteral("video"));
    // Size and duration are added only here; an animation, which mediaOf passes straight to
    // moving, goes without them.
    media.fileSize = sizeOf(objectAt(video, QStringLiteral("video")));
    media.duration = durationOf(video);
    return media;
}

Media videoNoteMedia(const QJsonObject &note)
{
    Media media = described(objectAt(note, QStringLiteral("video")), QStringLiteral("video/mp4"));
    addThumbnail(media, note);
    // A video note is square and has a single side length: 384 gives 384 x 384, and 240 is used
    // when the length is missing or out of range.
    media.width = media.height = intAt(note, QStringLiteral("length"), 240);
    media.duration = durationOf(note);
    return media;
}

Media soundMedia(const QJsonObject &sound, const QString &fileKey, const QString &fallbackType)
{
    // The type TDLib reports comes first; `fallbackType` only serves a sound without a "mime_type"
    // text.
    Media media = described(objectAt(sound, fileKey), mimetypeOr(sound, fallbackType));
    media.duration = durationOf(sound);
    return media;
}

Media documentMedia(const QJsonObject &document)
{
    const QJsonObject file = objectAt(document, QStringLiteral("document"));
    Media media = described(file, mimetypeOr(document, QStringLiteral("application/octet-stream")));
    media.fileSize = sizeOf(file);
    return media;
}

// An animated sticker (TGS, or a WebM video) is drawn from its own file,
// also while only its still thumbnail is here: the thumbnail stands in
// only for a sticker whose own file cannot be fetched. Any other is drawn
// from its thumbnail first, since TDLib makes that a WebP picture.
Media stickerMedia(const QJsonObject &sticker)
{
    const QString format = objectAt(sticker, QStringLiteral("format")).value(QStringLiteral("@type")).toString();
    const bool animated = format == QLatin1String("stickerFormatTgs") || format == QLatin1String("stickerFormatWebm");
    const QString ownType = format == QLatin1String("stickerFormatTgs")    ? QStringLiteral("application/x-tgsticker")
                            : format == QLatin1String("stickerFormatWebm") ? QStringLiteral("video/webm")
                                                                            : QStringLiteral("image/webp");
    const QJsonObject own = objectAt(sticker, QStringLiteral("sticker"));
    const QJsonObject thumbnail = thumbnailFileOf(sticker);
    // Fetchable means that the file is already here or has an id to download it by.
    const bool ownFetchable = completedPathOf(own) || fileIdOf(own);
    Media media;
    // For a still sticker with a thumbnail, the thumbnail is used when it is downloaded or when
    // neither file is. Only when the sticker's own file is here and the thumbnail is not does the
    // last branch take the own file, which saves waiting for a download. An animated sticker whose
    // own file cannot be fetched ends in the thumbnail branch and so gets the WebP type, not its
    // animated one.
    if ((animated && ownFetchable) || thumbnail.isEmpty())
        media = described(own, ownType);
    else if (completedPathOf(thumbnail) || !completedPathOf(own))
        media = described(thumbnail, QStringLiteral("image/webp"));
    else
        media = described(own, ownType);
    // With neither a path nor an id there is nothing to draw, so no type is claimed for it.
    if (!media.path && !media.fileId)
        media.mimetype.reset();
    // The dimensions are the sticker's own even when the thumbnail is drawn, so the space it takes
    // does not depend on which file was chosen.
    media.width = intAt(sticker, QStringLiteral("width"), 512);
    media.height = intAt(sticker, QStringLiteral("height"), 512);
    return media;
}

bool isMembershipChange(const QString &type)
{
    return type == QLatin1String("messageChatAddMembers") || type == QLatin1String("messageChatDeleteMember");
}

} // namespace

QString typeOf(const QJsonObject &content)
{
    return content.value(QStringLiteral("@type")).toString();
}

QString messageTypeOf(const QJsonObject &content)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("messagePhoto"), QStringLiteral("m.image")},     {QStringLiteral("messageVideo"), QStringLiteral("m.video")},
        {QStringLiteral("messageVideoNote"), QStringLiteral("m.video")}, {QStringLiteral("messageAudio"), QStringLiteral("m.audio")},
        {QStringLiteral("messageVoiceNote"), QStringLiteral("m.audio")}, {QStringLiteral("messageDocument"), QStringLiteral("m.file")},
        {QStringLiteral("messageSticker"), QStringLiteral("m.sticker")}, {QStringLiteral("messageAnimation"), QStringLiteral("m.animation")},
    };
    // Text, service messages and kinds without an entry all become "m.text", and are shown by the
    // words bodyOf finds for them.
    return types.value(typeOf(content), QStringLiteral("m.text"));
}

QString bodyOf(const QJsonObject &content)
{
    // These kinds have one fixed body whatever they contain: a caption on a voice message or an
    // animation does not show up here.
    static const QHash<QString, QString> fixed{
        {QStringLiteral("messageVoiceNote"), QStringLiteral("Voice message")}, {QStringLiteral("messageVideoNote"), QStringLiteral("Video message")},
        {QStringLiteral("messageAnimation"), QStringLiteral("GIF")},           {QStringLiteral("messageContact"), QStringLiteral("Contact")},
        {QStringLiteral("messageLocation"), QStringLiteral("Location")},       {QStringLiteral("messagePoll"), QStringLiteral("Poll")},
    };
    const QString type = typeOf(content);
    if (type == QLatin1String("messageText"))
        return textAt(objectAt(content, QStringLiteral("text")), QStringLiteral("text")).value_or(QString());
    // The word stands in only for a missing caption. A photo whose caption object holds an empty
    // text gets an empty body, so nothing is written under the picture.
    if (type == QLatin1String("messagePhoto"))
        return captionOf(content).value_or(QStringLiteral("Photo"));
    if (type == QLatin1String("messageVideo"))
        return captionOf(content).value_or(QStringLiteral("Video"));
    if (type == QLatin1String("messageAudio"))
        return audioBodyOf(content);
    // TDLib gives every document a caption, empty when none was written:
    // the chip then shows the file's name.
    if (type == QLatin1String("messageDocument")) {
        if (const std::optional<QString> caption = captionOf(content); caption && !caption->isEmpty())
            return *caption;
        const std::optional<QString> name = textAt(objectAt(content, QStringLiteral("document")), QStringLiteral("file_name"));
        return name && !name->isEmpty() ? *name : QStringLiteral("File");
    }
    if (type == QLatin1String("messageSticker"))
        return textAt(objectAt(content, QStringLiteral("sticker")), QStringLiteral("emoji")).value_or(QString()) + QStringLiteral(" Sticker");
    if (const auto found = fixed.constFind(type); found != fixed.constEnd())
        return *found;
    // A service message or a kind this program does not draw: its name.
    QString name = type;
    // 7 is the length of "message": "messageChatSetTheme" becomes "ChatSetTheme". A type without
    // that word is returned unchanged.
    if (const qsizetype at = name.indexOf(QLatin1String("message")); at >= 0)
        name.remove(at, 7);
    return name;
}

Media mediaOf(const QJsonObject &content)
{
    const QString type = typeOf(content);
    const auto part = [&](const QString &key) { return objectAt(content, key); };
    // A photo needs no hasObject check, as photoMedia returns an empty Media when there are no
    // sizes. The other kinds are checked because their builders go through described, which marks
    // the media as present even for an empty object.
    if (type == QLatin1String("messagePhoto"))
        return photoMedia(content);
    if (type == QLatin1String("messageVideo") && hasObject(content, QStringLiteral("video")))
        return videoMedia(part(QStringLiteral("video")));
    if (type == QLatin1String("messageVideoNote") && hasObject(content, QStringLiteral("video_note")))
        return videoNoteMedia(part(QStringLiteral("video_note")));
    if (type == QLatin1String("messageVoiceNote") && hasObject(content, QStringLiteral("voice_note")))
        return soundMedia(part(QStringLiteral("voice_note")), QStringLiteral("voice"), QStringLiteral("audio/ogg"));
    if (type == QLatin1String("messageAudio") && hasObject(content, QStringLiteral("audio")))
        return soundMedia(part(QStringLiteral("audio")), QStringLiteral("audio"), QStringLiteral("audio/mpeg"));
    if (type == QLatin1String("messageDocument") && hasObject(content, QStringLiteral("document")))
        return documentMedia(part(QStringLiteral("document")));
    if (type == QLatin1String("messageSticker") && hasObject(content, QStringLiteral("sticker")))
        return stickerMedia(part(QStringLiteral("sticker")));
    if (type == QLatin1String("messageAnimation") && hasObject(content, QStringLiteral("animation")))
        return moving(part(QStringLiteral("animation")), QStringLiteral("animation"));
    return {};
}

QMap<QString, int> reactionsOf(const QJsonObject &interactionInfo)
{
    QMap<QString, int> counts;
    // The key occurs twice on purpose: TDLib's "reactions" is an object that holds the list under
    // the same name. Missing interaction info gives an empty list and thus an empty map.
    const QJsonArray reactions = objectAt(interactionInfo, QStringLiteral("reactions")).value(QStringLiteral("reactions")).toArray();
    for (const QJsonValue value : reactions) {
        const QJsonObject reaction = value.toObject();
        const int count = intAt(reaction, QStringLiteral("total_count"), 0);
        const QJsonObject type = objectAt(reaction, QStringLiteral("type"));
        const std::optional<QString> emoji = textAt(type, QStringLiteral("emoji"));
        // Reactions of other types, custom emoji among them, are left out, as are those with a
        // count of zero. Should an emoji occur twice, the later count replaces the earlier.
        if (count > 0 && typeOf(type) == QLatin1String("reactionTypeEmoji") && emoji)
            counts.insert(*emoji, count);
    }
    return counts;
}

QList<CustomEmojiEntity> customEmojiOf(const QJsonObject &content)
{
    if (typeOf(content) != QLatin1String("messageText"))
        return {};
    const QJsonObject text = objectAt(content, QStringLiteral("text"));
    // QString counts UTF-16 units, and so do TDLib's entity offsets, so the two can be compared
    // directly.
    const qsizetype textLength = textAt(text, QStringLiteral("text")).value_or(QString()).size();
    QList<CustomEmojiEntity> spans;
    for (const QJsonValue value : text.value(QStringLiteral("entities")).toArray()) {
        const QJsonObject entity = value.toObject();
        const QJsonObject type = objectAt(entity, QStringLiteral("type"));
        if (typeOf(type) != QLatin1String("textEntityTypeCustomEmoji"))
            continue;
        const std::optional<qint64> id = TelegramRoomRepository::idOf(type.value(QStringLiteral("custom_emoji_id")));
        // A missing offset means the start of the text, while one that is present but unusable
        // becomes -1 and drops the span below.
        const int offset = entity.contains(QStringLiteral("offset")) ? intAt(entity, QStringLiteral("offset"), -1) : 0;
        // A missing length becomes 0 and drops the span too. In a text of 5 units, offset 3 with
        // length 2 ends exactly at 5 and is kept, while length 3 would end at 6 and is dropped.
        // The sum is made in 64 bits, so that two large values cannot overflow.
        const int length = intAt(entity, QStringLiteral("length"), 0);
        // A span outside the text would make the view cut outside it.
        if (!id || offset < 0 || length == 0 || qint64(offset) + length > textLength)
            continue;
        spans.append(CustomEmojiEntity{offset, length, *id});
    }
    return spans;
}

std::optional<QString> completedPathOf(const QJsonObject &file)
{
    const QJsonObject local = objectAt(file, QStringLiteral("local"));
    const QString path = textAt(local, QStringLiteral("path")).value_or(QString());
    // Both conditions are needed: TDLib can already name a path while the file is only partly
    // there, and such a file must still count as not downloaded.
    if (local.value(QStringLiteral("is_downloading_completed")).toBool() && !path.isEmpty())
        return path;
    return std::nullopt;
}

QList<qint64> membersOf(const QJsonObject &content)
{
    QList<qint64> ids;
    if (!isMembershipChange(typeOf(content)))
        return ids;
    // A removal names one user in "user_id", an addition lists its users in "member_user_ids".
    // Reading both covers either kind without a branch, and ids that cannot be read are skipped.
    if (const std::optional<qint64> removed = TelegramRoomRepository::idOf(content.value(QStringLiteral("user_id"))))
        ids.append(*removed);
    for (const QJsonValue value : content.value(QStringLiteral("member_user_ids")).toArray()) {
        if (const std::optional<qint64> added = TelegramRoomRepository::idOf(value))
            ids.append(*added);
    }
    return ids;
}

std::optional<QString> serviceTextOf(const QJsonObject &content, const QString &actor, std::optional<qint64> actorId,
                                     const QList<qint64> &memberIds, const QStringList &members)
{
    const QString type = typeOf(content);
    // With actor id 7, member ids {7} read as "Ann joined", and {8} with the name Bob as "Ann
    // added Bob". Two or more ids are never taken as the actor alone. An unknown actorId equals no
    // id, and without names the short form is used, since there is nobody to list.
    const bool ofSelf = members.isEmpty() || (memberIds.size() == 1 && memberIds.front() == actorId);
    if (type == QLatin1String("messageChatAddMembers"))
        return ofSelf ? actor + QStringLiteral(" joined") : actor + QStringLiteral(" added ") + members.join(QStringLiteral(", "));
    if (type == QLatin1String("messageChatDeleteMember"))
        return ofSelf ? actor + QStringLiteral(" left") : actor + QStringLiteral(" removed ") + members.join(QStringLiteral(", "));
    // The phrases begin with a space because they are appended directly to the actor's name.
    static const QHash<QString, QString> deeds{
        {QStringLiteral("messageChatJoinByLink"), QStringLiteral(" joined")},
        {QStringLiteral("messageChatJoinByRequest"), QStringLiteral(" joined")},
        {QStringLiteral("messageChatChangeTitle"), QStringLiteral(" changed the group name")},
        {QStringLiteral("messageChatChangePhoto"), QStringLiteral(" changed the group photo")},
        {QStringLiteral("messageChatDeletePhoto"), QStringLiteral(" removed the group photo")},
        {QStringLiteral("messageBasicGroupChatCreate"), QStringLiteral(" created the group")},
        {QStringLiteral("messageSupergroupChatCreate"), QStringLiteral(" created the group")},
    };
    if (const auto deed = deeds.constFind(type); deed != deeds.constEnd())
        return actor + *deed;
    // No sentence exists for this type, which includes ordinary messages such as "messageText".
    return std::nullopt;
}

} // namespace ostrel::TelegramMessageContent
