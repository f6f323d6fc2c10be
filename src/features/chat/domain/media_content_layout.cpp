/*
 * Works out display sizes for images and stickers, tells captions that are only file names from
 * real text, and picks a file's icon name and size label. Images and stickers go through the same
 * fitting step and differ only in the box handed to it. The one thing kept between calls is the
 * icon table.
 */
#include "features/chat/domain/media_content_layout.h"

#include <QHash>

#include <algorithm>

namespace ostrel::media_layout {
namespace {

QSizeF fitInto(const QSizeF &box, std::optional<int> width, std::optional<int> height)
{
    if (!width || !height || *width < 1 || *height < 1)
        return box;
    // The smaller ratio makes both sides fit and keeps the proportions: 1000 x 500 in a 350 x 400
    // box gives min(0.35, 0.8) = 0.35, so 350 x 175.
    const qreal scale = std::min(box.width() / *width, box.height() / *height);
    // The clamp keeps floating-point rounding from pushing a side past the box.
    return QSizeF(std::clamp(*width * scale, 0.0, box.width()), std::clamp(*height * scale, 0.0, box.height()));
}

const QHash<QString, QString> &iconsByExtension()
{
    // Built on the first call and then shared, which lets the function return a reference.
    // Extensions are stored in lower case, so lookups must lower theirs.
    static const QHash<QString, QString> icons = [] {
        const std::pair<const char *, QStringList> groups[] = {
            {"picture_as_pdf", {"pdf"}},
            {"folder_zip", {"zip", "rar", "7z", "tar", "gz"}},
            {"description", {"doc", "docx", "odt", "rtf"}},
            {"table_chart", {"xls", "xlsx", "csv", "ods"}},
            {"slideshow", {"ppt", "pptx", "odp"}},
            {"audio_file", {"mp3", "wav", "ogg", "flac", "aac", "m4a"}},
            {"video_file", {"mp4", "mkv", "avi", "mov", "webm"}},
            {"image", {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"}},
            {"android", {"apk"}},
            {"desktop_windows", {"exe", "msi"}},
            {"text_snippet", {"txt", "log"}},
            {"data_object", {"json", "xml", "yaml", "yml"}},
            {"code", {"html", "htm", "css", "js", "ts", "cpp"}},
        };
        QHash<QString, QString> map;
        for (const auto &[icon, extensions] : groups) {
            for (const QString &extension : extensions)
                map.insert(extension, QString::fromLatin1(icon));
        }
        return map;
    }();
    return icons;
}

} // namespace

bool isWide(qreal windowWidth) { return windowWidth > wideWindowAbove; }

QSizeF imageBox(bool wide) { return wide ? QSizeF(350, 400) : QSizeF(250, 300); }

QSizeF imageDisplaySize(std::optional<int> width, std::optional<int> height, bool wide) { return fitInto(imageBox(wide), width, height); }

QSizeF stickerDisplaySize(std::optional<int> width, std::optional<int> height)
{
    return fitInto(QSizeF(stickerMaxSide, stickerMaxSide), width, height);
}

bool isFileName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char(' ')))
        return false;
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    // "a.jpeg" passes with 4 characters after the dot; ".bashrc" fails because its dot is at 0,
    // and "name." because nothing follows.
    return dot > 0 && dot < trimmed.size() - 1 && trimmed.size() - dot - 1 <= 5;
}

QString fileIconName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString fallback = QStringLiteral("insert_drive_file");
    // Only the last extension counts: "a.tar.GZ" looks up "gz" and gives "folder_zip".
    return dot < 0 ? fallback : iconsByExtension().value(fileName.mid(dot + 1).toLower(), fallback);
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = kilo * 1024;
    constexpr qint64 giga = mega * 1024;
    // Negative counts also end here, as plain bytes.
    if (bytes < kilo)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mega)
        return QString::number(double(bytes) / kilo, 'f', 1) + QStringLiteral(" KB");
    if (bytes >= giga)
        return QString::number(double(bytes) / giga, 'f', 1) + QStringLiteral(" GB");
    return QString::number(double(bytes) / mega, 'f', 1) + QStringLiteral(" MB");
}

} // namespace ostrel::media_layout
