/*
 * Serves custom emoji as QML images: each request becomes a response object that queues the
 * drawing to the thread of `CustomEmojiPictures` and waits for its `ready` signal. That signal
 * goes to all waiting responses, so each picks out its own by id and size. Where no picture can be
 * made the drawing still answers, with a placeholder, because a response that gets no answer would
 * not finish.
 */
#include "features/telegram/presentation/images/custom_emoji_image_provider.h"

#include "core/utils/picture_decoding.h"
#include "features/telegram/presentation/providers/custom_emoji_resolver_provider.h"

#include <QFile>
#include <QPointer>
#include <QQuickTextureFactory>

namespace ostrel {

namespace {

// Gives a null image when the file cannot be opened or decoded; `draw` turns that into the
// placeholder.
QImage pictureOf(const ResolvedCustomEmoji &emoji, const QSize &size)
{
    // An animated one plays in a view laid over the text (CustomEmojiView):
    // its place in the text stays clear.
    if (emoji.mimeType == QLatin1String("application/x-tgsticker"))
        return CustomEmojiPictures::placeholder(size);
    QFile file(emoji.path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Text draws a picture at its own size: it comes at the size asked.
    const QImage picture = decodePicture(bytes, size).image;
    // The ratio is kept, so the result may be smaller than asked: a decoded 100x50 picture becomes
    // 40x20 for a request of 40x40.
    return picture.isNull() || picture.size() == size ? picture : picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// One request of a QML image, on Qt's image reader thread; the picture
// arrives there queued, and is dropped with the connection when Qt discards
// the response first.
class CustomEmojiResponse : public QQuickImageResponse
{
public:
    CustomEmojiResponse(CustomEmojiPictures *pictures, QString id, QSize size)
        : m_id(std::move(id))
        , m_size(size)
    {
        // Connected before the request is posted, so the answer cannot come too early to be heard.
        connect(pictures, &CustomEmojiPictures::ready, this, &CustomEmojiResponse::take, Qt::QueuedConnection);
        // Id and size are copied into the call, since this response may be deleted before it runs.
        QMetaObject::invokeMethod(pictures, [pictures, id = m_id, size] { pictures->request(id, size); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }

private:
    void take(const QString &id, const QSize &size, const QImage &image)
    {
        // Two responses for the same id and size both finish on the first `ready`; the flag makes
        // them ignore the second, so `finished` is emitted once.
        if (m_done || id != m_id || size != m_size)
            return;
        m_done = true;
        m_image = image;
        Q_EMIT finished();
    }

    QString m_id;
    QSize m_size;
    QImage m_image;
    bool m_done = false;
};

} // namespace

CustomEmojiPictures::CustomEmojiPictures(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

QImage CustomEmojiPictures::placeholder(const QSize &size)
{
    // A new QImage has uninitialised pixels, so the fill is needed to make it clear.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void CustomEmojiPictures::request(const QString &id, const QSize &size)
{
    draw(id, size);
}

QCoro::Task<> CustomEmojiPictures::draw(QString id, QSize size)
{
    // The object may be destroyed while the resolver is awaited: `m_container` is read before
    // that, and the signal is sent only if the object is still there.
    const QPointer<CustomEmojiPictures> self(this);
    bool isId = false;
    // Text that is not wholly a number, such as "12a", leaves `isId` false; the resolver is then
    // not read and the placeholder is sent.
    const qint64 emojiId = id.toLongLong(&isId);
    const std::shared_ptr<CustomEmojiResolver> resolver = isId ? m_container.read(customEmojiResolverProvider) : nullptr;
    QImage image;
    if (resolver) {
        const QList<qint64> ids{emojiId};
        const QHash<qint64, ResolvedCustomEmoji> resolved = co_await resolver->resolve(ids);
        if (const auto found = resolved.constFind(emojiId); found != resolved.constEnd())
            image = pictureOf(*found, size);
    }
    if (image.isNull())
        image = placeholder(size);
    // Sends the size asked for, not the image's own: a 40x20 picture is announced as 40x40, or
    // `take` would not recognise it.
    if (self)
        Q_EMIT ready(id, size, image);
}

CustomEmojiImageProvider::CustomEmojiImageProvider(ProviderContainer &container)
    : m_pictures(std::make_unique<CustomEmojiPictures>(container))
{
}

CustomEmojiImageProvider::~CustomEmojiImageProvider() = default;

QQuickImageResponse *CustomEmojiImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    // A size with one side at zero counts as empty too: 64x0 gives the default 40x40.
    const QSize size = requestedSize.isValid() && !requestedSize.isEmpty()
                           ? requestedSize
                           : QSize(CustomEmojiPictures::defaultSide, CustomEmojiPictures::defaultSide);
    // The QML engine takes ownership of the response and deletes it.
    return new CustomEmojiResponse(m_pictures.get(), id, size);
}

} // namespace ostrel
