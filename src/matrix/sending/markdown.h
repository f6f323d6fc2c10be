#pragma once

#include <QString>

#include <optional>

namespace ostrel::matrix {

// The HTML of CommonMark text (cmark-gfm; line breaks kept, raw HTML shown
// as text), or nothing when the text has no formatting, that is when its
// HTML would only be the escaped text itself.
std::optional<QString> markdownToHtml(const QString &text);

// Text as HTML: escaped, with line breaks as "<br />".
QString plainToHtml(const QString &text);

} // namespace ostrel::matrix
