#pragma once

#include <QList>
#include <QString>

// Text helpers: avatar initials, the homeserver address typed by the user and
// the marks of a searched text.
namespace ostrel::StringX {

// A run of a text, in UTF-16 positions of that text; `marked` for an
// occurrence of the searched query.
struct HighlightSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool marked = false;

    bool operator==(const HighlightSpan &) const = default;
};

// One or two upper-case user-perceived characters: the first of the first
// word, followed by the first of the second word when there is one; "?" for a
// text without words. An emoji or a letter with combining marks stays whole.
QString initials(const QString &text);

// The text unchanged when it starts with "http://" or "https://", else with
// "https://" in front. Does not trim.
QString asHomeserverUrl(const QString &text);

// Whether the text, with "https://" in front unless it starts with "http",
// parses as an address with a non-empty host.
bool isValidHomeserver(const QString &text);

// The text cut into plain runs and occurrences of `query`, left to right,
// occurrences never overlapping. Letters are compared case-insensitively
// one character against one, on the text itself: a character whose lower
// case is longer (U+0130) moves no mark. An empty query gives one plain
// run; an empty text gives none.
QList<HighlightSpan> highlightSpans(const QString &text, const QString &query);

// The text as rich text with every occurrence of `query` in bold on
// `markColor`; the text's own markup is escaped and its line breaks kept.
QString highlightMarkup(const QString &text, const QString &query, const QString &markColor);

} // namespace ostrel::StringX
