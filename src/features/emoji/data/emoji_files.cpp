/*
 * Chooses names for custom emoji images and writes them. freeEmojiFilePath makes the shortcode
 * safe and looks for an unused path, and writeEmojiFile brings the bytes there through a temporary
 * file. No folder is created here, so the caller makes it first. A free path is only looked up,
 * not reserved: write to it before asking for the next.
 */
#include "features/emoji/data/emoji_files.h"

#include "core/utils/owned_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

namespace ostrel {

namespace {

// Well below the 255 bytes a file name may take, with room for a suffix.
constexpr int maxFileNameCharacters = 64;

bool isUnsafeInFileName(QChar character)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    return character.category() == QChar::Other_Control || forbidden.contains(character);
}

} // namespace

QString emojiDirectory()
{
    return appSupportDirectory() + QStringLiteral("/emoji");
}

QString emojiPackDirectory(qint64 packId)
{
    return emojiDirectory() + QLatin1Char('/') + QString::number(packId);
}

QString personalEmojiDirectory()
{
    return emojiDirectory() + QStringLiteral("/personal");
}

QString emojiFileExtension(const QString &mimeType, bool animatedStickers)
{
    static const QHash<QString, QString> extensions{
        {QStringLiteral("image/png"), QStringLiteral("png")},     {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},     {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/jpg"), QStringLiteral("jpg")},     {QStringLiteral("image/svg+xml"), QStringLiteral("svg")},
    };
    if (animatedStickers && mimeType == QLatin1String("application/x-tgsticker"))
        return QStringLiteral("tgs");
    // A sticker type without `animatedStickers` ends here too and gets "png".
    return extensions.value(mimeType, QStringLiteral("png"));
}

QString emojiMimeTypeOf(const QByteArray &body)
{
    // Tested before sniffing: gzip data is no "image/" type, so the fallback below would report it
    // as PNG.
    if (body.startsWith("\x1f\x8b"))
        return QStringLiteral("application/x-tgsticker");
    const QString sniffed = QMimeDatabase().mimeTypeForData(body).name();
    return sniffed.startsWith(QLatin1String("image/")) ? sniffed : QStringLiteral("image/png");
}

QString safeEmojiFileName(const QString &shortcode)
{
    // The cut counts UTF-16 units, each at most 3 bytes in UTF-8: 64 x 3 = 192, which leaves 63 of
    // the 255 bytes for suffix and extension.
    QString name = shortcode.left(maxFileNameCharacters);
    for (QChar &character : name) {
        if (isUnsafeInFileName(character))
            character = u'_';
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    return name;
}

QString freeEmojiFilePath(const QString &directory, const QString &shortcode, const QString &extension)
{
    const QString base = QDir(directory).filePath(safeEmojiFileName(shortcode));
    QString path = base + QLatin1Char('.') + extension;
    // With cat.png and cat-2.png present the result is cat-3.png.
    for (int suffix = 2; QFileInfo::exists(path); ++suffix)
        path = base + QLatin1Char('-') + QString::number(suffix) + QLatin1Char('.') + extension;
    return path;
}

void writeEmojiFile(const QString &path, const QByteArray &body)
{
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    // flush() belongs to the test because QFile buffers writes, and a full disk may show only
    // there.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(body) == body.size() && file.flush();
    // Read before close(), which can clear the error text.
    const QString error = file.errorString();
    file.close();
    // QFile::rename does not replace an existing file: a taken `path` ends in the error, with the
    // part file removed.
    if (!written || !QFile::rename(part, path)) {
        QFile::remove(part);
        throw std::runtime_error((path + QStringLiteral(": ") + (written ? QStringLiteral("cannot be renamed into place") : error)).toStdString());
    }
}

} // namespace ostrel
