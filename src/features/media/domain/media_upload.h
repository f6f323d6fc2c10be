#pragma once

#include <QObject>
#include <QString>

namespace ostrel {

namespace MediaUploadStatusNs {
Q_NAMESPACE
enum class MediaUploadStatus { Uploading, Done, Error };
Q_ENUM_NS(MediaUploadStatus)
} // namespace MediaUploadStatusNs
using MediaUploadStatusNs::MediaUploadStatus;

// The file a room is sending, as the composer's upload bar shows it.
// `mimeType` is a placeholder by kind ("image/jpeg" for images,
// "application/octet-stream" otherwise) and goes nowhere; `error` is set
// only with status Error.
struct MediaUpload
{
    QString path;
    QString fileName;
    QString mimeType;
    double progress = 0.0;
    MediaUploadStatus status = MediaUploadStatus::Uploading;
    QString error;

    MediaUpload copyWith(MediaUploadStatus newStatus, QString newError = QString(), double newProgress = 0.0) const
    {
        return {path, fileName, mimeType, newProgress, newStatus, std::move(newError)};
    }

    bool operator==(const MediaUpload &other) const
    {
        return path == other.path && fileName == other.fileName && progress == other.progress && status == other.status;
    }
};

} // namespace ostrel
