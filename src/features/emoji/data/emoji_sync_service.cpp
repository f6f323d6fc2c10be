/*
 * Publishes local emoji as the user's image pack and reads the image addresses out of such a pack.
 * startEmojiPush() starts the work without waiting; pushToAccountData() wraps push() and turns its
 * exceptions into log lines. push() gathers the qualifying emoji with collectImages(), merges them
 * into the account data the client holds and sends the result back as one event. The order of the
 * packs matters, because the first emoji to claim a shortcode keeps it.
 */
#include "features/emoji/data/emoji_sync_service.h"

#include "features/emoji/data/emoji_repository.h"
#include "matrix/client/matrix_client.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace ostrel {

namespace {

bool isValidShortcode(const QString &shortcode)
{
    static const QRegularExpression pattern(QStringLiteral("^[\\x20-\\x7E]{1,64}$"));
    return pattern.match(shortcode).hasMatch();
}

bool isPublishableType(const QString &mimeType)
{
    static const QSet<QString> types{QStringLiteral("image/png"),  QStringLiteral("image/webp"),    QStringLiteral("image/gif"),
                                     QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"),     QStringLiteral("image/svg+xml"),
                                     QStringLiteral("application/x-tgsticker")};
    return types.contains(mimeType);
}

// The emoji must have an mxcUrl, which is dereferenced unchecked; collectImages() tests for it
// first. Unknown dimensions are left out of "info".
QJsonObject imageOf(const CustomEmoji &emoji)
{
    QJsonObject info{{"mimetype", emoji.mimeType}};
    if (emoji.width)
        info.insert(QStringLiteral("w"), *emoji.width);
    if (emoji.height)
        info.insert(QStringLiteral("h"), *emoji.height);
    return {{"url", *emoji.mxcUrl}, {"info", info}};
}

// Keeps the current event's images and other members (another client's
// pack name among them); ours replace the images of the same shortcode.
QJsonObject mergedPack(QJsonObject current, const QJsonObject &ours)
{
    // A missing or malformed "images" gives an empty object, so the merge also works on an empty
    // event. With cat and dog in the event and a cat of ours, the result holds our cat and their
    // dog.
    QJsonObject images = current.value(QLatin1String("images")).toObject();
    for (auto it = ours.begin(); it != ours.end(); ++it)
        images.insert(it.key(), it.value());
    current.insert(QStringLiteral("images"), images);
    // The default name and usage go in only when the event has no "pack" object, so an existing
    // one is kept whole.
    if (!current.value(QLatin1String("pack")).isObject())
        current.insert(QStringLiteral("pack"),
                       QJsonObject{{"display_name", "Ostrel Emoji"}, {"usage", QJsonArray{"emoticon", "sticker"}}});
    return current;
}

// Takes the pointer by value: the coroutine's own copy keeps the service alive until the push
// ends, though the caller drops the task at once.
QCoro::Task<> pushWith(std::shared_ptr<EmojiSyncService> service)
{
    co_await service->pushToAccountData();
}

} // namespace

QHash<QString, QString> userEmoteUrls(const QJsonObject &content)
{
    QHash<QString, QString> urls;
    const QJsonObject images = content.value(QLatin1String("images")).toObject();
    for (auto it = images.begin(); it != images.end(); ++it) {
        // An entry that is not an object converts to an empty one, whose "url" is undefined and
        // fails the string test.
        const QJsonValue url = it.value().toObject().value(QLatin1String("url"));
        if (url.isString())
            urls.insert(it.key(), url.toString());
    }
    return urls;
}

EmojiSyncService::EmojiSyncService(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository)
    : m_client(std::move(client))
    , m_repository(std::move(repository))
{
}

QCoro::Task<> EmojiSyncService::pushToAccountData()
{
    try {
        co_await push();
    } catch (const std::exception &error) {
        m_log.warning(QStringLiteral("Failed to push emoji to account data: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QJsonObject> EmojiSyncService::collectImages(int &skipped)
{
    const std::vector<EmojiPackRow> packs = co_await m_repository->getAllPacks();
    QJsonObject images;
    for (const EmojiPackRow &pack : packs) {
        // Tested before the pack is read, so a full set costs no further queries.
        if (images.size() >= maxPublishedEmoji) {
            m_log.warning(QStringLiteral("Capping published emoji at %1").arg(maxPublishedEmoji));
            break;
        }
        const QList<CustomEmoji> emojis = co_await m_repository->getEmojisForPack(pack.id);
        for (const CustomEmoji &emoji : emojis) {
            // With 480 images held and 30 qualifying emoji in this pack, the first 20 go in. Those
            // cut off by the cap are not added to `skipped`.
            if (images.size() >= maxPublishedEmoji)
                break;
            // The last condition makes a repeated shortcode count as skipped, even when that emoji
            // is otherwise fit to publish.
            const bool qualifies = emoji.mxcUrl && emoji.mxcUrl->startsWith(QLatin1String("mxc://")) && isValidShortcode(emoji.shortcode)
                && isPublishableType(emoji.mimeType) && !images.contains(emoji.shortcode);
            if (qualifies)
                images.insert(emoji.shortcode, imageOf(emoji));
            else
                ++skipped;
        }
    }
    co_return images;
}

QCoro::Task<> EmojiSyncService::push()
{
    int skipped = 0;
    const QJsonObject images = co_await collectImages(skipped);
    if (images.isEmpty())
        co_return;
    if (skipped > 0)
        m_log.info(QStringLiteral("Skipped %1 emoji during validation").arg(skipped));
    // pushToAccountData() catches this and logs it, so nothing is sent and its caller sees no
    // error.
    if (m_client->userId().isEmpty())
        throw std::runtime_error("the client has no user id");
    // Read only after the collection has been awaited, so the merge starts from what the client
    // holds at this point rather than before the queries. The whole event is written back, hence
    // the need to carry over its other members.
    const QJsonObject content = mergedPack(m_client->accountData(userEmotesEventType), images);
    co_await m_client->setAccountData(userEmotesEventType, content);
    m_log.info(QStringLiteral("Published %1 emoji to im.ponies.user_emotes").arg(images.size()));
}

void startEmojiPush(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository)
{
    // Checked before the service is made, as push() uses both pointers without testing them.
    if (!client || !repository || !client->isLoggedIn())
        return;
    pushWith(std::make_shared<EmojiSyncService>(std::move(client), std::move(repository)));
}

} // namespace ostrel
