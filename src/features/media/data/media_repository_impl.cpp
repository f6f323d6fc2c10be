/*
 * Checks a local file, describes it and hands it to a room's sender. The three public calls differ
 * only in the flags they pass to send, which runs the cheap local checks first, then waits for the
 * server's limits, and only then opens and inspects the file. What is learned on the way is
 * gathered in one FileToSend. Problems found here are thrown as ChatError, before the sender is
 * called.
 */
#include "features/media/data/media_repository_impl.h"

#include "features/chat/domain/chat_error.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>

namespace ostrel {

namespace {

// Refuses what cannot be sent before anything is shown: a vanished file,
// anything but a regular file, an empty one.
void checkSendable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ChatError(ChatError::Kind::NotFound, QStringLiteral("%1 no longer exists").arg(path));
    if (!info.isFile())
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("%1 is not a regular file").arg(path));
    if (info.size() == 0)
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("%1 is empty").arg(path));
}

void checkReadable(const QString &path)
{
    // Existing is not enough: permissions show only on opening. The file closes again on return.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ChatError(ChatError::Kind::NotFound, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
}

// The picture's size and its thumbnail; the file keeps neither when its
// bytes do not decode.
void addPictureDetails(matrix::FileToSend &file, qint64 size)
{
    QImageReader reader(file.sourcePath);
    // Asks for the dimensions without decoding the picture. A format that cannot tell them gets no
    // details.
    const QSize pixels = reader.size();
    if (!pixels.isValid())
        return;
    // The result can be larger than the picture, so it is used only to shrink: 4000x3000 is
    // decoded at 800x600, while 400x300 would become 800x600 and is decoded at its own size.
    const QSize bounded = pixels.scaled(MediaRepositoryImpl::thumbnailSize, MediaRepositoryImpl::thumbnailSize, Qt::KeepAspectRatio);
    if (bounded.width() < pixels.width())
        reader.setScaledSize(bounded);
    const QImage picture = reader.read();
    if (picture.isNull())
        return;
    // Set only after decoding worked, and from the original size, not the thumbnail's.
    file.width = pixels.width();
    file.height = pixels.height();
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the alpha channel is dropped first. A thumbnail at least as
    // large as the file is left out, but the width and height set above stay.
    if (!picture.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", 80) || jpeg.size() >= size)
        return;
    file.thumbnail = matrix::ThumbnailToSend{jpeg, QStringLiteral("image/jpeg"), picture.width(), picture.height()};
}

} // namespace

QString MediaRepositoryImpl::fileNameOf(const QString &path)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare name is kept whole. For
    // "a/b\c.png" the separators are at 1 and 3, and the name is "c.png".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QCoro::Task<> MediaRepositoryImpl::sendImage(QString roomId, QString path)
{
    return send(m_client, std::move(roomId), std::move(path), true, std::nullopt);
}

QCoro::Task<> MediaRepositoryImpl::sendFile(QString roomId, QString path)
{
    return send(m_client, std::move(roomId), std::move(path), false, std::nullopt);
}

QCoro::Task<> MediaRepositoryImpl::sendVoice(QString roomId, QString path, qint64 durationMs)
{
    return send(m_client, std::move(roomId), std::move(path), false, durationMs);
}

QCoro::Task<> MediaRepositoryImpl::send(std::shared_ptr<matrix::MatrixClient> client, QString roomId, QString path, bool isImage,
                                        std::optional<qint64> durationMs)
{
    // Fails early for an unknown room, before the file is touched or the server asked. The pointer
    // is not kept, as the room may vanish during the wait below.
    if (!client->room(roomId))
        throw ChatError::unknownRoom(roomId);
    checkSendable(path);
    const matrix::MediaConfig limits = co_await client->media().config();
    const qint64 size = QFileInfo(path).size();
    // Without a limit from the server any size passes, and so does a file of exactly the limit.
    if (limits.uploadSizeLimit && size > *limits.uploadSizeLimit) {
        const QLocale locale;
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("%1 is %2, more than the server's upload limit of %3")
                                                          .arg(fileNameOf(path), locale.formattedDataSize(size),
                                                               locale.formattedDataSize(*limits.uploadSizeLimit)));
    }
    checkReadable(path);
    // A picture by what its bytes are, not by its name: anything else that
    // was offered as one goes out as a file, typed by its content.
    const bool picture = isImage && QImageReader(path).canRead();
    matrix::FileToSend file;
    file.sourcePath = path;
    file.fileName = fileNameOf(path);
    // A text file named photo.png and offered as an image is typed by its bytes alone; in the
    // other cases the name counts as well.
    file.mimeType = QMimeDatabase().mimeTypeForFile(path, isImage && !picture ? QMimeDatabase::MatchContent : QMimeDatabase::MatchDefault).name();
    file.isImage = picture;
    // Holds a value only for voice recordings, which sendVoice passes with their length.
    file.durationMs = durationMs;
    if (picture)
        addPictureDetails(file, size);
    // Looked up again, because the room may have gone while the limits were fetched.
    matrix::Room *room = client->room(roomId);
    if (!room)
        throw ChatError::unknownRoom(roomId);
    co_await room->sender().sendFile(std::move(file));
}

} // namespace ostrel
