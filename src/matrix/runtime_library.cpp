/*
 * Resolves a library's file name to an absolute path when the file is found in a directory it
 * checks, or else returns the name unchanged.
 */
#include "matrix/runtime_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace ostrel::matrix {

namespace {

std::optional<QString> existing(const QDir &directory, const QString &fileName)
{
    const QFileInfo candidate(directory.filePath(fileName));
    return candidate.exists() ? std::optional<QString>(candidate.absoluteFilePath()) : std::nullopt;
}

} // namespace

QString locateRuntimeLibrary(const QString &fileName)
{
    if (auto local = existing(QDir::current(), fileName))
        return *local;
    // applicationDirPath needs an application object, so without one this step is skipped and the
    // bare name is returned.
    if (QCoreApplication::instance())
        if (auto beside = existing(QDir(QCoreApplication::applicationDirPath()), fileName))
            return *beside;
    return fileName;
}

} // namespace ostrel::matrix
