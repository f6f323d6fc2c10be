#pragma once

// Files to share, written into a test's own folder.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace ostrel::testing {

// Writes `data` as `name` in `dir` and gives its absolute path.
inline QString writeFileIn(const QTemporaryDir &dir, const QString &name, const QByteArray &data = "some bytes")
{
    QFile out(dir.filePath(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        qFatal("cannot write the fixture");
    return out.fileName();
}

} // namespace ostrel::testing
