/*
 * Loads a message's picture from an encrypted attachment or a local path and paints it. A changed
 * source, or the completed component, leads to reload, which clears the old picture and then
 * either starts the asynchronous decrypt or reads the file at once. Bytes from both routes go to
 * show, which decodes them and sets the status that QML watches. The generation counter ties a
 * decryption to the reload that started it.
 */
#include "features/chat/presentation/media/message_picture.h"

#include "core/utils/picture_decoding.h"
#include "core/widgets/shared_view_support.h"
#include "features/media/presentation/providers/media_providers.h"

#include <QFile>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickWindow>

namespace ostrel {
namespace {

constexpr qreal cornerRadius = 8;

} // namespace

MessagePicture::MessagePicture(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void MessagePicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    m_container = providerContainerOf(this);
    reload();
}

void MessagePicture::setEncryptedFile(const QVariantMap &file)
{
    if (m_encryptedFile == file)
        return;
    m_encryptedFile = file;
    Q_EMIT sourceChanged();
    reload();
}

void MessagePicture::setLocalPath(const QString &path)
{
    if (m_localPath == path)
        return;
    m_localPath = path;
    Q_EMIT sourceChanged();
    reload();
}

void MessagePicture::setStatus(MediaStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QSize MessagePicture::pixelSize() const
{
    // The size is in device pixels: a 200 by 100 item at ratio 2 asks for 400 by 200. An item
    // outside a window counts as ratio 1.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    // Not laid out yet: no more than a message row ever shows.
    return pixels.isEmpty() ? QSize(1024, 1024) : pixels;
}

void MessagePicture::reload()
{
    // Properties assigned while QML is still creating the item are only stored; componentComplete
    // then loads once, with both sources and the container known.
    if (!isComponentComplete())
        return;
    ++m_generation;
    m_image = QImage();
    update();
    // An encrypted file wins when both sources are set. With no container to decrypt through, the
    // local path is tried instead.
    if (!m_encryptedFile.isEmpty() && m_container) {
        setStatus(MediaStatus::Loading);
        decrypt(m_encryptedFile, m_generation);
        return;
    }
    QFile file(m_localPath);
    // A missing file reports size 0 and passes the size test, then fails to open.
    if (m_localPath.isEmpty() || file.size() > maxLocalFileBytes || !file.open(QIODevice::ReadOnly)) {
        setStatus(MediaStatus::Failed);
        return;
    }
    show(file.readAll());
}

QCoro::Task<> MessagePicture::decrypt(QVariantMap file, int generation)
{
    // The item may be destroyed during the download, so self is tested before any member is
    // touched. The file map is a by-value parameter for the same reason: a reference could dangle
    // across the wait.
    QPointer<MessagePicture> self(this);
    std::shared_ptr<DecryptedMediaRepository> media = m_container->read(decryptedMediaProvider);
    const std::optional<QByteArray> bytes = co_await media->downloadAndDecrypt(QJsonObject::fromVariantMap(file));
    if (!self || self->m_generation != generation)
        co_return;
    if (bytes)
        self->show(*bytes);
    else
        self->setStatus(MediaStatus::Failed);
}

void MessagePicture::show(const QByteArray &data)
{
    m_image = decodePicture(data, pixelSize()).image;
    setStatus(m_image.isNull() ? MediaStatus::Failed : MediaStatus::Ready);
    update();
}

void MessagePicture::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cover: the middle of the picture at the item's aspect ratio.
    const QSizeF target = size();
    QSizeF source = m_image.size();
    // The larger ratio fills both directions. A 400 by 200 picture in a 100 by 100 item gives
    // max(0.25, 0.5) = 0.5, so the source part is 200 by 200 and starts at x = 100, y = 0, which
    // cuts 100 pixels off the left and right.
    const qreal scale = std::max(target.width() / source.width(), target.height() / source.height());
    source = target / scale;
    const QRectF from((m_image.width() - source.width()) / 2, (m_image.height() - source.height()) / 2, source.width(), source.height());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), target), cornerRadius, cornerRadius);
    painter->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    painter->setClipPath(rounded);
    painter->drawImage(QRectF(QPointF(0, 0), target), m_image, from);
}

} // namespace ostrel
