/*
 * Turns the picker's start folders into local file URLs, looking them up afresh on each call.
 */
#include "core/utils/start_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ostrel {

QUrl StartFolders::pictures()
{
    // Empty when the location is unknown; a path returned need not exist.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? QUrl::fromLocalFile(folder) : home();
}

QUrl StartFolders::home()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace ostrel
