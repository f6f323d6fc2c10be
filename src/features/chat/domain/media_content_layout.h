#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

namespace ostrel {

// Sizes and labels of media inside a message row, in logical pixels. A
// window is wide when it is wider than 600; exactly 600 is narrow.
namespace media_layout {

inline constexpr qreal wideWindowAbove = 600;
inline constexpr qreal stickerMaxSide = 200;
inline constexpr qreal stickerPlaceholderSide = 150;

bool isWide(qreal windowWidth);

// The largest box an image is shown in: 350 x 400 wide, 250 x 300 narrow.
QSizeF imageBox(bool wide);

// The image scaled to fit its box, enlarged when it is smaller; the whole
// box when either dimension is unknown or below 1.
QSizeF imageDisplaySize(std::optional<int> width, std::optional<int> height, bool wide);

// A sticker of that size fitted into 200 x 200 (enlarged like an image); the
// whole square when its size is unknown.
QSizeF stickerDisplaySize(std::optional<int> width, std::optional<int> height);

// Whether a caption text is only a file name ("IMG_0001.jpg"): one word
// whose last "." stands after the first character and before the last, with
// at most 5 characters after it.
bool isFileName(const QString &text);

// The Material icon name for a file name's extension.
QString fileIconName(const QString &fileName);

// 1023 B, 1.5 KB, 1.0 MB, 1.0 GB.
QString formatFileSize(qint64 bytes);

} // namespace media_layout
} // namespace ostrel
