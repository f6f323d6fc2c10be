/*
 * Decodes the picked file to prove that it is a picture and to learn its size, then builds the
 * upload in one of two ways. A picture within the limit keeps its file bytes, which are read again
 * from disk; a larger one is shrunk from the decoded image and encoded anew. Both ways fail
 * through one throwing helper, with the path leading the message.
 */
#include "features/accounts/data/profile_picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>

#include <stdexcept>

namespace ostrel {

namespace {

constexpr int maxSide = 512;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

ProfilePicture original(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path + QStringLiteral(": ") + file.errorString());
    QByteArray data = file.readAll();
    // readAll() reports no error of its own, so an empty result also covers a failed read.
    if (data.isEmpty())
        fail(path + QStringLiteral(": the file is empty"));
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, data);
    return ProfilePicture{std::move(data), QFileInfo(path).fileName(), type.name()};
}

// Qt cannot write every format it reads (GIF, WebP): a scaled picture is
// written in one it always can.
ProfilePicture scaled(const QString &path, const QImage &image)
{
    // The longer side becomes 512 and the other follows: 2048 by 1024 gives 512 by 256.
    const QImage fitted = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const bool png = fitted.hasAlphaChannel();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!fitted.save(&buffer, png ? "PNG" : "JPEG") || data.isEmpty())
        fail(path + QStringLiteral(": the scaled picture could not be encoded"));
    // Drops the last extension alone: "trip.day1.webp" becomes "trip.day1.png".
    const QString name = QFileInfo(path).completeBaseName() + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    return ProfilePicture{data, name, png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg")};
}

} // namespace

ProfilePicture profilePictureFrom(const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        fail(path + QStringLiteral(": ") + reader.errorString());
    if (image.width() <= maxSide && image.height() <= maxSide)
        return original(path);
    return scaled(path, image);
}

} // namespace ostrel
