#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// One GIF found by a search or among the saved GIFs: an animation file of
// the network it comes from, with what the picker previews it by.
struct GifResult
{
    // The network's id of the animation file itself.
    qint64 id = 0;
    // The thumbnail's local file, once it is on disk.
    std::optional<QString> thumbnailPath;
    std::optional<qint64> thumbnailFileId;
    // A tiny JPEG preview in Base64, shown until the thumbnail is there.
    std::optional<QString> minithumbnail;
    int width = 0;
    int height = 0;
    QString mimeType = QStringLiteral("video/mp4");

    GifResult withThumbnailPath(const QString &path) const
    {
        GifResult patched = *this;
        patched.thumbnailPath = path;
        return patched;
    }

    // The minithumbnail is left out: it never tells two GIFs apart.
    bool operator==(const GifResult &other) const
    {
        return id == other.id && thumbnailPath == other.thumbnailPath && thumbnailFileId == other.thumbnailFileId && width == other.width
               && height == other.height && mimeType == other.mimeType;
    }
};

using GifResults = QList<GifResult>;

} // namespace ostrel
