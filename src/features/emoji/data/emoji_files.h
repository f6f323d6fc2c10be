#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel {

// Where the image files of custom emoji live: the folder "emoji" of the
// application support directory, one folder per pack (named by the pack id)
// and "personal" for the Personal pack.
QString emojiDirectory();
QString emojiPackDirectory(qint64 packId);
QString personalEmojiDirectory();

// The largest emoji image that is downloaded and stored (2 MiB).
inline constexpr qint64 maxEmojiImageBytes = 2 * 1024 * 1024;

// The file extension of an emoji image of that MIME type ("png" for one
// it does not know); "application/x-tgsticker" gives "tgs" only with
// `animatedStickers`.
QString emojiFileExtension(const QString &mimeType, bool animatedStickers = false);

// The MIME type of an emoji image from its bytes: gzip-compressed data is
// an animated sticker ("application/x-tgsticker"), a picture the type its
// format has, anything else "image/png".
QString emojiMimeTypeOf(const QByteArray &body);

// A shortcode as a file name: path separators, the characters file names
// may not hold (":", "*", "?", the double quote, "<", ">", "|") and control
// characters become "_", a name that is empty, "." or ".." becomes "_", and
// a long one is cut, so that the file always lies directly in its folder.
QString safeEmojiFileName(const QString &shortcode);

// A path in `directory` for the shortcode's image that no file holds yet:
// the safe name and the extension, with "-2", "-3" ... before the extension
// when two shortcodes give one name.
QString freeEmojiFilePath(const QString &directory, const QString &shortcode, const QString &extension);

// Writes `body` to `path` whole or not at all: into "path.part" first, then
// renamed into place. Not forced to the disk (an import writes thousands,
// each an image it can fetch again). Throws with the file's error.
void writeEmojiFile(const QString &path, const QByteArray &body);

} // namespace ostrel
