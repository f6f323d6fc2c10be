#pragma once

#include <QString>

namespace ostrel {

// Removal of what the program stored itself, kept inside its own
// directories. Paths come from ids and stored rows, which may carry ".." or
// lead through a symbolic link: each path is resolved first, and nothing
// outside `root` is ever removed.

// The application support directory, where the program keeps its stores.
QString appSupportDirectory();

// `name` as one path segment: "/", "\" and control characters become "_",
// and a name of only dots gets a "_" in front, so that it never leaves or
// names the folder it is joined to. Names without these are kept as they are.
QString safePathSegment(const QString &name);

// Removes the file at `path` when it exists. Its folder is resolved; a file
// whose folder does not lie inside `root` stays and the call throws
// std::runtime_error, as it does when the removal fails. A symbolic link is
// removed itself, never what it points to.
void removeFileInside(const QString &root, const QString &path);

// Removes the folder at `path` with everything in it when it exists. It is
// resolved first; a folder that does not lie strictly inside `root` stays and
// the call throws std::runtime_error, as it does when the removal fails.
void removeDirectoryInside(const QString &root, const QString &path);

} // namespace ostrel
