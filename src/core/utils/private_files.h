#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel {

// The program's own files hold messages, media and account data: only the
// user who runs it may read them. Folders are made 0700 and files 0600.

// Creates `path` with its missing parents and leaves `path` itself open to
// its owner only, also when it existed before. False when that fails.
bool makePrivateFolder(const QString &path);

// Restricts the file at `path`, when it exists, to its owner's reading and
// writing. False when it exists and cannot be restricted.
bool makePrivateFile(const QString &path);

// Writes `data` as the file at `path`, open to its owner only. The file is
// replaced in one step: a reader sees the earlier file or the whole new one,
// and a failed write leaves the earlier file as it was.
bool writePrivateFile(const QString &path, const QByteArray &data);

// Copies the file at `source` to `target` the same way as writePrivateFile.
bool copyToPrivateFile(const QString &source, const QString &target);

// This run's own folder for passing files (pasted images, recordings): made
// once, with a name no one can guess, inside the shared temporary folder,
// open to its owner only, and removed with everything in it when the program
// ends. Empty when it cannot be made.
QString privateTemporaryFolder();

// Creates the file `name` in privateTemporaryFolder(), new (never one that is
// there already) and open to its owner only; its path, or empty when that
// fails.
QString newPrivateTemporaryFile(const QString &name);

} // namespace ostrel
