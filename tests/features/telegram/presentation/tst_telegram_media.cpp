// Media of Telegram chats over the stand-in world: a chat with every kind of
// media shows at once and each file fills in as its download ends (refused
// files never show); photos, files, animations and stickers sent go out as
// TDLib's local-file contents and show once the server took them; a failed
// send reaches the caller and the upload state with its reason; custom
// emoji resolve through the client that signed in, whenever it did.

#include "app/protocol_registration.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/media/presentation/providers/media_upload_notifier.h"
#include "features/telegram/data/telegram_chat_backend.h"
#include "features/telegram/presentation/images/custom_emoji_image_provider.h"
#include "features/telegram/presentation/providers/custom_emoji_animations_provider.h"
#include "features/telegram/presentation/providers/custom_emoji_resolver_provider.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"
#include "features/telegram/presentation/providers/telegram_timeline_providers.h"
#include "features/chat/lottie_fixture.h"
#include "features/telegram/world/signed_in_world.h"
#include "features/rooms/domain/conversation_key.h"

#include <QJsonArray>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <list>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString account = QStringLiteral("tg_777000951");
const QString grace = ConversationKey::of(QStringLiteral("telegram"), account, QStringLiteral("tg_101"));
const QString emojiId = QStringLiteral("5000000000000000001");
const QString pictureEmojiId = QStringLiteral("5000000000000000002");
const QString playingEmojiId = QStringLiteral("5000000000000000003");

QJsonObject file(int id, bool downloaded = false)
{
    return {{"@type", "file"}, {"id", id}, {"size", 256}, {"local", QJsonObject{{"is_downloading_completed", downloaded}, {"path", ""}}}};
}

QJsonObject thumbnail(int id)
{
    return {{"@type", "thumbnail"}, {"file", file(id)}};
}

QJsonObject message(int id, const QJsonObject &content)
{
    return {{"id", id}, {"from", 101}, {"date", 1766000000 + id}, {"content", content}};
}

// Chat 101 with a message of every media kind, none of its files
// downloaded yet, and two whose files must be refused.
QJsonObject fixture()
{
    const QJsonObject photo{{"@type", "messagePhoto"}, {"photo", QJsonObject{{"sizes", QJsonArray{QJsonObject{{"width", 800}, {"height", 600}, {"photo", file(11)}}}}}}};
    const QJsonObject sticker{{"@type", "messageSticker"}, {"sticker", QJsonObject{{"emoji", "👍"}, {"width", 512}, {"height", 512}, {"thumbnail", thumbnail(12)}, {"sticker", file(13)}}}};
    const QJsonObject animated{{"@type", "messageSticker"}, {"sticker", QJsonObject{{"format", QJsonObject{{"@type", "stickerFormatTgs"}}}, {"sticker", file(14)}}}};
    const QJsonObject animation{{"@type", "messageAnimation"}, {"animation", QJsonObject{{"width", 320}, {"height", 240}, {"thumbnail", thumbnail(16)}, {"animation", file(15)}}}};
    const QJsonObject document{{"@type", "messageDocument"}, {"document", QJsonObject{{"file_name", "notes.txt"}, {"mime_type", "text/plain"}, {"document", file(17)}}}};
    const QJsonObject voice{{"@type", "messageVoiceNote"}, {"voice_note", QJsonObject{{"duration", 3}, {"voice", file(18)}}}};
    const QJsonObject fake{{"@type", "messagePhoto"}, {"photo", QJsonObject{{"sizes", QJsonArray{QJsonObject{{"width", 8}, {"height", 8}, {"photo", file(19)}}}}}}};
    const QJsonObject outside{{"@type", "messagePhoto"}, {"photo", QJsonObject{{"sizes", QJsonArray{QJsonObject{{"width", 8}, {"height", 8}, {"photo", file(20)}}}}}}};
    const QJsonArray messages{message(1, photo), message(2, sticker), message(3, animated), message(4, animation),
                              message(5, document), message(6, voice), message(7, fake), message(8, outside)};
    const QJsonArray files{storedFile(11, "photo.jpg", "jpeg"), storedFile(12, "sticker_thumb.webp", "webp"), storedFile(13, "sticker.webp", "webp"),
                           storedFile(14, "animated.tgs", "tgs"), storedFile(15, "animation.mp4", "mp4"), storedFile(16, "animation_thumb.jpg", "jpeg"),
                           storedFile(17, "notes.txt", "text"), storedFile(18, "voice.ogg", "ogg"), storedFile(19, "fake.jpg", "text"),
                           storedFile(20, "outside.jpg", "jpeg", {{"path", "/etc/hostname"}}), storedFile(21, "emoji.tgs", "tgs"), storedFile(22, "emoji.png", "png"),
                           storedFile(23, "party.tgs", "lottie")};
    const QJsonArray emoji{QJsonObject{{"id", emojiId}, {"format", "tgs"}, {"file", 21}}, QJsonObject{{"id", pictureEmojiId}, {"format", "webp"}, {"file", 22}},
                           QJsonObject{{"id", playingEmojiId}, {"format", "tgs"}, {"file", 23}}};
    const QJsonObject chat{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}, {"messages", messages}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"files", files},
            {"custom_emoji", emoji},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009511"}, {"user", QJsonObject{{"id", 777000951}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{chat}}}}}};
}

QString mediaOf(const RoomMessages &messages, int id)
{
    const int row = messages.rowOf("tg_msg_" + QString::number(id));
    return row < 0 ? QStringLiteral("<no row>") : messages.at(row).mediaUrl.value_or(QStringLiteral("<none>"));
}

QString thumbnailOf(const RoomMessages &messages, int id)
{
    const int row = messages.rowOf("tg_msg_" + QString::number(id));
    return row < 0 ? QStringLiteral("<no row>") : messages.at(row).thumbnailUrl.value_or(QStringLiteral("<none>"));
}

QList<QJsonObject> sentOf(const QString &type)
{
    QList<QJsonObject> found;
    for (const QJsonObject &request : FakeTdJson::instance().sent()) {
        if (request.value("@type").toString() == type)
            found.append(request);
    }
    return found;
}

// The picture the image provider gives for an id, as the text of a message
// asks for it.
QImage pictureOf(CustomEmojiImageProvider &provider, const QString &id)
{
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(16, 16)));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    if (!finished.wait(5000))
        return {};
    std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
    return texture ? texture->image() : QImage();
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile written(dir.filePath(name));
    written.open(QIODevice::WriteOnly);
    written.write(bytes);
    return written.fileName();
}

} // namespace

class TelegramMediaTest : public QObject
{
    Q_OBJECT

    SignedInWorld m_telegram{{{account, "+15550009511"}}};
    WarningLog m_warnings;
    std::list<ProviderContainer> m_containers;
    QTemporaryDir m_outgoing;

    QString filesFolder() const { return TdLibDirectories::account(account) + "/files/"; }

    std::shared_ptr<RoomMessages> openChat()
    {
        m_telegram.timelines->ensureTimeline(grace);
        const std::shared_ptr<RoomMessages> messages = m_telegram.timelines->messages(grace);
        [&] { QTRY_COMPARE(messages->count(), 8); }();
        return messages;
    }

private Q_SLOTS:
    void initTestCase() { m_telegram.prepare(); }

    void init()
    {
        QDir(filesFolder()).removeRecursively();
        m_telegram.start(fixture());
        m_warnings.clear();
    }

    void cleanup()
    {
        m_telegram.stop();
        m_telegram.world.reset();
    }

    // The page shows while every download still runs; each file then fills
    // in its own row, and the refused ones leave theirs empty.
    void mediaFillInAfterThePageShows()
    {
        m_telegram.world->setDownloadDelay(400);
        const std::shared_ptr<RoomMessages> messages = openChat();
        for (int id = 1; id <= 8; ++id)
            QCOMPARE(mediaOf(*messages, id), QStringLiteral("<none>"));
        QTRY_COMPARE(mediaOf(*messages, 1), filesFolder() + "photo.jpg");
        QTRY_COMPARE(mediaOf(*messages, 2), filesFolder() + "sticker_thumb.webp");
        QTRY_COMPARE(mediaOf(*messages, 3), filesFolder() + "animated.tgs");
        QTRY_COMPARE(mediaOf(*messages, 4), filesFolder() + "animation.mp4");
        QTRY_COMPARE(thumbnailOf(*messages, 4), filesFolder() + "animation_thumb.jpg");
        QTRY_COMPARE(mediaOf(*messages, 5), filesFolder() + "notes.txt");
        QTRY_COMPARE(mediaOf(*messages, 6), filesFolder() + "voice.ogg");
        QTRY_VERIFY(m_warnings.contains("Refused a file outside TDLib's files directory: /etc/hostname"));
        QTRY_VERIFY(m_warnings.contains("Refused a file that is not image/jpeg"));
        QCOMPARE(mediaOf(*messages, 7), QStringLiteral("<none>"));
        QCOMPARE(mediaOf(*messages, 8), QStringLiteral("<none>"));
        QVERIFY(messages->at(messages->rowOf("tg_msg_1")).mediaIsLocalFile);
        // Each file was asked for once, though the local and the server's
        // pages both named it.
        QList<qint64> asked = m_telegram.world->downloadsAsked();
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, QList<qint64>({11, 12, 14, 15, 16, 17, 18, 19, 20}));
    }

    // Each media kind goes out as its local-file content and shows once the
    // server has taken it; the message shown while sending gives way.
    void sendsEveryMediaKind()
    {
        TelegramChatBackend backend(m_telegram.timelines);
        const std::shared_ptr<RoomMessages> messages = openChat();
        const QString photo = writeFile(m_outgoing, "cat.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'x'));
        const QString notes = writeFile(m_outgoing, "notes.pdf", "%PDF-1.4 notes");
        const QString clip = writeFile(m_outgoing, "clip.mp4", QByteArray("\0\0\0\x18" "ftypmp42", 12));
        const QString sticker = writeFile(m_outgoing, "sticker.webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16));

        await(backend.sendImage(grace, photo));
        await(backend.sendFile(grace, notes));
        await(backend.sendAnimation(grace, clip, 240, 320));
        CustomEmoji emoji;
        emoji.shortcode = "blob";
        emoji.localPath = sticker;
        await(backend.sendSticker(grace, emoji));

        const QList<QJsonObject> sends = sentOf("sendMessage");
        QCOMPARE(sends.size(), 4);
        const auto content = [&](int at) { return sends.at(at).value("input_message_content").toObject(); };
        // The photo, the document and the animation each inside its input
        // object, as the TDLib the program loads reads them.
        const auto local = [](const QString &path) { return QJsonObject{{"@type", "inputFileLocal"}, {"path", path}}; };
        QCOMPARE(content(0), QJsonObject({{"@type", "inputMessagePhoto"}, {"photo", QJsonObject{{"@type", "inputPhoto"}, {"photo", local(photo)}}}}));
        QCOMPARE(content(1), QJsonObject({{"@type", "inputMessageDocument"}, {"document", QJsonObject{{"@type", "inputDocument"}, {"document", local(notes)}}}}));
        QCOMPARE(content(2), QJsonObject({{"@type", "inputMessageAnimation"},
                                          {"animation", QJsonObject{{"@type", "inputAnimation"}, {"animation", local(clip)}, {"width", 320}, {"height", 240}}}}));
        QCOMPARE(content(3), QJsonObject({{"@type", "inputMessageSticker"}, {"sticker", local(sticker)}, {"width", 512}, {"height", 512}}));
        QCOMPARE(sends.at(0).value("chat_id").toInteger(), 101);

        QTRY_COMPARE(messages->count(), 12);
        QCOMPARE(messages->at(3).messageType.value_or(""), QStringLiteral("m.image"));
        QCOMPARE(messages->at(2).body, QStringLiteral("notes.pdf"));
        QCOMPARE(messages->at(1).messageType.value_or(""), QStringLiteral("m.animation"));
        QVERIFY(messages->at(0).isStickerMessage());
        // The own photo and sticker show from where the user's files lie,
        // outside TDLib's folder.
        QCOMPARE(messages->at(3).mediaUrl.value_or(""), QFileInfo(photo).canonicalFilePath());
        QCOMPARE(messages->at(0).mediaUrl.value_or(""), QFileInfo(sticker).canonicalFilePath());
        for (int row = 0; row < 4; ++row) {
            QVERIFY(messages->at(row).isOwn);
            QCOMPARE(messages->at(row).status, MessageStatus::Sent);
            QVERIFY(messages->at(row).eventId.size() < 12);
        }
    }

    // The room's upload state follows the file's upload and says done once
    // the server has the message. A send the server refuses, and a file that
    // is gone, fail with their reason: for the caller, in the row shown while
    // sending, and in the upload state.
    void uploadStateFollowsTheServer()
    {
        ProviderContainer &container = m_containers.emplace_back();
        container.overrideWith(telegramClientManagerProvider, [this](Ref &) { return m_telegram.manager; });
        container.overrideWith(telegramTimelineNotifierProvider, [this](Ref &) { return m_telegram.timelines; });
        registerProtocols(container);
        TelegramChatBackend backend(m_telegram.timelines);
        const std::shared_ptr<RoomMessages> messages = openChat();
        const QString photo = writeFile(m_outgoing, "big.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'x'));

        m_telegram.world->failSends("PHOTO_INVALID_DIMENSIONS");
        QVERIFY(failureOf(backend.sendImage(grace, photo)).contains("PHOTO_INVALID_DIMENSIONS"));
        QTRY_COMPARE(messages->at(0).status, MessageStatus::Failed);
        QVERIFY(m_warnings.contains("Failed to send Telegram photo: "));

        MediaUploadNotifier uploads(container);
        m_telegram.world->failSends({});
        QList<std::pair<MediaUploadStatus, double>> states;
        connect(&uploads, &MediaUploadNotifier::uploadChanged, this, [&](const QString &roomId) {
            if (const std::optional<MediaUpload> upload = uploads.upload(roomId))
                states.append({upload->status, upload->progress});
        });
        await(uploads.send(grace, {MediaUploadNotifier::Kind::Image, photo}));
        QVERIFY(std::any_of(states.begin(), states.end(), [](const auto &state) { return state.first == MediaUploadStatus::Uploading && state.second > 0; }));
        QCOMPARE(states.last(), std::pair(MediaUploadStatus::Done, 1.0));
        QCOMPARE(states.first(), std::pair(MediaUploadStatus::Uploading, 0.0));

        m_telegram.world->failSends("PHOTO_INVALID_DIMENSIONS");
        await(uploads.send(grace, {MediaUploadNotifier::Kind::Image, photo}));
        QCOMPARE(uploads.upload(grace)->status, MediaUploadStatus::Error);
        QVERIFY(uploads.upload(grace)->error.contains("PHOTO_INVALID_DIMENSIONS"));

        m_telegram.world->failSends({});
        await(uploads.send(grace, {MediaUploadNotifier::Kind::File, m_outgoing.filePath("gone.pdf")}));
        QCOMPARE(uploads.upload(grace)->status, MediaUploadStatus::Error);
        QVERIFY(uploads.upload(grace)->error.contains("FILE_NOT_FOUND"));
        m_telegram.world->failRequests("sendMessage", 403, "CHAT_SEND_MEDIA_FORBIDDEN");
        QVERIFY(failureOf(backend.sendAnimation(grace, photo, 0, 0)).contains("CHAT_SEND_MEDIA_FORBIDDEN"));
        QVERIFY(failureOf(backend.sendSticker(grace, CustomEmoji{})).contains("no image file"));
        QCOMPARE(failureOf(backend.sendFile("tg_404", photo)), QStringLiteral("Unknown room tg_404"));
    }

    // The resolver follows the clients: none before a sign-in, one over the
    // client that signed in after; an id naming nothing is left out. The
    // text's pictures: the emoji's own, else an empty one.
    void customEmojiResolverFollowsTheClients()
    {
        await(m_telegram.manager->disposeAll());
        ProviderContainer &container = m_containers.emplace_back();
        container.overrideWith(telegramClientManagerProvider, [this](Ref &) { return m_telegram.manager; });
        QVERIFY(container.read(telegramClientManagerProvider));
        QVERIFY(!container.read(customEmojiResolverProvider));
        CustomEmojiImageProvider images(container);
        const QImage placeholder = CustomEmojiPictures::placeholder(QSize(16, 16));
        QCOMPARE(placeholder.pixelColor(8, 8).alpha(), 0);
        QCOMPARE(pictureOf(images, pictureEmojiId), placeholder);
        await(m_telegram.manager->restoreClient(telegramAccount(account)));
        const std::shared_ptr<CustomEmojiResolver> resolver = container.read(customEmojiResolverProvider);
        QVERIFY(resolver);
        const qint64 known = emojiId.toLongLong();
        const QHash<qint64, ResolvedCustomEmoji> resolved = await(resolver->resolve({known, 42}));
        QCOMPARE(resolved.keys(), QList<qint64>({known}));
        QCOMPARE(resolved.value(known), (ResolvedCustomEmoji{"application/x-tgsticker", filesFolder() + "emoji.tgs"}));

        const QImage picture = pictureOf(images, pictureEmojiId);
        QCOMPARE(picture.size(), QSize(16, 16));
        QCOMPARE(QColor(picture.pixel(8, 8)), QColor(Qt::red));
        QCOMPARE(pictureOf(images, "42"), placeholder);
        QCOMPARE(pictureOf(images, "not an id"), placeholder);
        // An animated one is left clear: its view plays it over the text.
        QImage clear(16, 16, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        QCOMPARE(pictureOf(images, emojiId), clear);
    }

    // An animated custom emoji plays while a view watches it, at the largest
    // size asked, one animation for every view; it stops when none does. A
    // picture is still (the text draws it); an animated one whose file is no
    // animation fails (its view stays empty).
    void animatedCustomEmojiPlayWhileWatched()
    {
        ProviderContainer &container = m_containers.emplace_back();
        container.overrideWith(telegramClientManagerProvider, [this](Ref &) { return m_telegram.manager; });
        QVERIFY(container.read(telegramClientManagerProvider));
        const std::shared_ptr<CustomEmojiAnimations> animations = container.read(customEmojiAnimationsProvider);
        const std::shared_ptr<CustomEmojiAnimation> playing = animations->animationOf(playingEmojiId.toLongLong());
        QCOMPARE(animations->animationOf(playingEmojiId.toLongLong()), playing);
        const std::shared_ptr<CustomEmojiAnimation> picture = animations->animationOf(pictureEmojiId.toLongLong());
        const std::shared_ptr<CustomEmojiAnimation> broken = animations->animationOf(emojiId.toLongLong());
        QTRY_COMPARE(playing->state(), CustomEmojiAnimation::State::Animated);
        QTRY_COMPARE(picture->state(), CustomEmojiAnimation::State::Still);
        QTRY_COMPARE(broken->state(), CustomEmojiAnimation::State::Failed);
        QCOMPARE(playing->framesShown(), 0);

        QObject small, large;
        playing->watch(&small, QSize(20, 20));
        playing->watch(&large, QSize(40, 40));
        QTRY_VERIFY(playing->framesShown() > 3);
        QCOMPARE(playing->image().size(), QSize(40, 40));
        QVERIFY(hasSeveralColours(playing->image()));
        QImage earlier = playing->image();
        QTRY_VERIFY(playing->image() != earlier);
        playing->unwatch(&large);
        QTRY_COMPARE(playing->image().size(), QSize(20, 20));
        playing->unwatch(&small);
        // A frame already being drawn may still land.
        const int stopped = playing->framesShown();
        QTest::qWait(300);
        QVERIFY(playing->framesShown() <= stopped + 1);
    }
};

QTEST_MAIN(TelegramMediaTest)
#include "tst_telegram_media.moc"
