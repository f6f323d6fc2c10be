#pragma once

#include <QObject>
#include <QSizeF>
#include <QVariant>

namespace ostrel {

// The sizes and labels of media content for QML (singleton `MediaLayout`).
// Width, height and size arguments are a message's roles: a number, or
// undefined when unknown.
class MediaLayoutHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal stickerPlaceholderSide READ stickerPlaceholderSide CONSTANT)

public:
    using QObject::QObject;

    qreal stickerPlaceholderSide() const;

    Q_INVOKABLE QSizeF imageSize(const QVariant &width, const QVariant &height, qreal windowWidth) const;
    Q_INVOKABLE QSizeF stickerSize(const QVariant &width, const QVariant &height) const;
    // The body shown under a picture: empty when it is empty or a file name.
    Q_INVOKABLE QString caption(const QString &body) const;
    Q_INVOKABLE QString fileIcon(const QString &fileName) const;
    // Empty when the size is unknown or 0.
    Q_INVOKABLE QString fileSize(const QVariant &bytes) const;
    // Whether a message's media reference is a file on this machine: only
    // for Telegram messages, whose media the Telegram layer downloaded; the
    // reference of any other message comes from its sender and is never
    // read from disk.
    Q_INVOKABLE bool isLocalFile(bool mediaIsLocalFile, const QString &mediaUrl) const;
    // The picture source of the whole media file (not a thumbnail) at a
    // Matrix content address, fetched with the account's token; empty for
    // anything but an "mxc://" address.
    Q_INVOKABLE QString downloadSource(const QString &contentAddress, const QString &homeserver) const;
    // A Lottie sticker: a ".tgs" path or the Telegram sticker type.
    Q_INVOKABLE bool isLottie(const QString &mediaUrl, const QString &mimetype) const;
};

} // namespace ostrel
