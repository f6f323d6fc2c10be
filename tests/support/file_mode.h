#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace ostrel::testing {

// The permission bits of the file or folder at `path` (such as 0600), read
// with stat(2) rather than through Qt; -1 when it does not exist.
inline int fileMode(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

} // namespace ostrel::testing
