#include "features/chat/domain/dropped_file.h"

#include <QMimeDatabase>

namespace ostrel {

QList<DroppedFile> droppedFiles(const QList<QUrl> &urls)
{
    static const QMimeDatabase mimeTypes;
    QList<DroppedFile> files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // By the name alone: a dropped file is typed the same whether or not
        // its content can be read yet.
        const QMimeType type = mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        files.append({path, type.name().startsWith(QLatin1String("image/"))});
    }
    return files;
}

} // namespace ostrel
