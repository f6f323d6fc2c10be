#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel {

// A picked picture as it is uploaded as the account's avatar.
struct ProfilePicture
{
    QByteArray data;
    QString fileName;
    QString mimeType;
};

// The picture at `path`: its own bytes, name and type when it fits 512 by
// 512; else scaled down to fit and encoded as PNG (JPEG when it has no
// transparency), named after the original with that format's extension.
// Throws std::runtime_error when the file is not a readable picture or the
// encoding fails: an empty file is never handed on.
ProfilePicture profilePictureFrom(const QString &path);

} // namespace ostrel
