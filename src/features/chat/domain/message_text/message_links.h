#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// The only addresses a message may open: http and https with a host, and
// mailto with an address. Everything else (javascript:, data:, file:, custom
// schemes) stays text.
bool isOpenableLink(const QUrl &url);

// The first "http://" or "https://" address in `text` (lower-case scheme),
// running to the next white space, "<", ">" or '"'; punctuation right after
// it stays part of it. Nothing when there is none.
std::optional<QString> extractFirstUrl(const QString &text);

// A stretch of a text that is an address.
struct TextLink
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString shown;  // what the reader sees
    QString target; // what opening it opens
};

// Every address in the text of an HTML body, as extractFirstUrl finds them:
// shown and opened as written.
QList<TextLink> findHtmlTextLinks(const QString &text);

// Web and e-mail addresses of a plain body. A web address begins with
// "http://", "https://" or "www." (any case) and runs to the next white
// space, a final full stop left outside; it is shown without its scheme and
// opened with "http://" in front when it has none. An e-mail address (after
// an optional "mailto:") opens as "mailto:" and the address.
QList<TextLink> findPlainTextLinks(const QString &text);

} // namespace ostrel
