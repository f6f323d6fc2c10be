#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace ostrel {

// A file dropped onto a conversation, to be sent as an image when its name's
// extension gives an "image/" type and as a file otherwise.
struct DroppedFile
{
    QString path;
    bool isImage = false;

    bool operator==(const DroppedFile &) const = default;
};

// The local files among `urls`, in the order given; anything that is not a
// local file is left out.
QList<DroppedFile> droppedFiles(const QList<QUrl> &urls);

} // namespace ostrel
