#pragma once

#include <QString>

namespace ostrel {

// Names a server or another user chose (room names, display names, file
// names) are shown at most this long.
inline constexpr qsizetype maxShownNameLength = 256;

// `text` as it may be shown: without the characters that reorder or hide
// text (bidirectional embeddings, overrides, isolates and marks, zero-width
// spaces and non-joiners, the byte-order mark), so that "evil\u202Etxt.exe"
// cannot pose as "evilexe.txt", without control characters besides the tab,
// and cut to `maximumLength` UTF-16 units, never inside a character. The
// zero-width joiner stays: emoji sequences need it.
QString displayText(const QString &text, qsizetype maximumLength = maxShownNameLength);

// Previews of messages (a room's last message, a topic) are shown at most
// this long.
inline constexpr qsizetype maxShownPreviewLength = 512;

// `text` as one line of a preview: its line breaks as spaces, then as
// `displayText` shows it, cut to `maxShownPreviewLength`.
QString previewLine(const QString &text);

} // namespace ostrel
