/*
 * Removes files and folders after resolving where they really are and comparing that with the
 * resolved root. A missing target is passed over quietly, while a refused or failed removal
 * throws. safePathSegment works earlier, on names about to become part of a path.
 */
#include "core/utils/owned_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace ostrel {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Whether the resolved `path` lies strictly inside the resolved `root`.
bool liesInside(const QString &root, const QString &resolved)
{
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    // A path that does not exist resolves to empty, so a missing root admits nothing. The added
    // slash keeps /a/bc, and /a/b itself, from counting as inside /a/b.
    return !resolvedRoot.isEmpty() && !resolved.isEmpty() && resolved.startsWith(resolvedRoot + QLatin1Char('/'));
}

} // namespace

QString appSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString safePathSegment(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // ".." becomes "_..", while "a.b" has one dot among three characters and stays.
    if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size())
        safe.prepend(QLatin1Char('_'));
    return safe;
}

void removeFileInside(const QString &root, const QString &path)
{
    const QFileInfo file(path);
    // exists() follows links, so a link whose target is gone is recognized only by isSymLink().
    if (!file.exists() && !file.isSymLink())
        return;
    const QString resolved = QFileInfo(file.absolutePath()).canonicalFilePath() + QLatin1Char('/') + file.fileName();
    if (!liesInside(root, resolved))
        fail(path + QStringLiteral(": not inside ") + root);
    QFile removed(resolved);
    if (!removed.remove())
        fail(path + QStringLiteral(": ") + removed.errorString());
}

void removeDirectoryInside(const QString &root, const QString &path)
{
    const QFileInfo directory(path);
    if (!directory.exists())
        return;
    // Unlike for a file, the last part is resolved too, so a link leading outside the root is
    // refused.
    const QString resolved = directory.canonicalFilePath();
    if (!liesInside(root, resolved))
        fail(path + QStringLiteral(": not inside ") + root);
    if (!QDir(resolved).removeRecursively())
        fail(QStringLiteral("could not remove ") + path);
}

} // namespace ostrel
