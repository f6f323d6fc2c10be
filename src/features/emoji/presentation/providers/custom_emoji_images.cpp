/*
 * Gathers the pictures of custom emoji from two sources into one map for views. A local file comes
 * from a store lookup that want() starts, and a Matrix address comes from the user's own pack in
 * the account data. Each source has its own table, and a change to either runs rebuild, which
 * merges them and emits imagesChanged if the outcome differs.
 */
#include "features/emoji/presentation/providers/custom_emoji_images.h"

#include "features/chat/domain/message_media.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/data/emoji_sync_service.h"
#include "matrix/client/matrix_client.h"
#include "matrix/media/mxc.h"

#include <QFileInfo>
#include <QPointer>

namespace ostrel {

CustomEmojiImages::CustomEmojiImages(std::shared_ptr<EmojiRepository> repository, std::shared_ptr<matrix::MatrixClient> client,
                                     QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_client(std::move(client))
{
    if (m_client) {
        connect(m_client.get(), &matrix::MatrixClient::accountDataChanged, this, [this](const QString &type) {
            if (type == userEmotesEventType)
                readOwnPack();
        });
        // The signal reports only later changes, so what the client already holds is read once
        // here.
        readOwnPack();
    }
}

void CustomEmojiImages::want(const QString &shortcode)
{
    // A shortcode stays in m_asked whatever the lookup brings, so one that failed or found nothing
    // is not tried again by this object.
    if (shortcode.isEmpty() || m_asked.contains(shortcode) || !m_repository)
        return;
    m_asked.insert(shortcode);
    lookUp(shortcode);
}

QString CustomEmojiImages::imageSource(const QString &contentAddress, int thumbnailSide) const
{
    if (!m_client)
        return {};
    if (thumbnailSide > 0)
        return mediaImageSource(messageMediaAddress(contentAddress, m_client->homeserver(), thumbnailSide, thumbnailSide));
    if (!contentAddress.startsWith(QLatin1String("mxc://")))
        return {};
    return mediaImageSource(matrix::mxcToHttpUrl(contentAddress, m_client->homeserver()));
}

// The shortcode is taken by value because the coroutine outlives the caller's string.
QCoro::Task<> CustomEmojiImages::lookUp(QString shortcode)
{
    QPointer<CustomEmojiImages> self(this);
    std::shared_ptr<EmojiRepository> repository = m_repository;
    QList<CustomEmoji> found;
    try {
        found = co_await repository->findByShortcode(shortcode);
    } catch (...) {
        co_return; // the chip falls back to the own pack or the reaction's address
    }
    // Only the first match counts; if its file is gone, the shortcode is left to the own pack.
    if (!self || found.isEmpty() || !QFileInfo(found.first().localPath).isFile())
        co_return;
    self->m_local.insert(shortcode, {{"path", found.first().localPath}, {"animated", found.first().isAnimated()}});
    self->rebuild();
}

void CustomEmojiImages::readOwnPack()
{
    // The table is replaced as a whole, so an emote removed from the pack loses its address.
    m_ownPack = userEmoteUrls(m_client->accountData(userEmotesEventType));
    rebuild();
}

void CustomEmojiImages::rebuild()
{
    QVariantMap images;
    for (auto it = m_ownPack.begin(); it != m_ownPack.end(); ++it)
        images.insert(it.key(), QVariantMap{{"path", QString()}, {"animated", false}, {"mxcUrl", it.value()}});
    // Local entries come second and overwrite those of the own pack, but take over its address. A
    // shortcode in both has a path and an mxcUrl; one that is only local has an empty mxcUrl.
    for (auto it = m_local.begin(); it != m_local.end(); ++it) {
        QVariantMap image = it.value();
        image.insert(QStringLiteral("mxcUrl"), m_ownPack.value(it.key()));
        images.insert(it.key(), image);
    }
    if (images == m_images)
        return;
    m_images = images;
    Q_EMIT imagesChanged();
}

} // namespace ostrel
