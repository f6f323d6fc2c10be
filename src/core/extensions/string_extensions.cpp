/*
 * Makes short texts ready for display and use: initials from a name, a homeserver address from
 * typed text, and search hits marked in a message. initials takes the words that initialWords has
 * stripped of leading punctuation. highlightMarkup renders the runs that highlightSpans cuts from
 * the raw text.
 */
#include "core/extensions/string_extensions.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace ostrel::StringX {
namespace {

const QString https = QStringLiteral("https://");

QString firstGrapheme(const QString &word)
{
    // toNextBoundary gives -1 when there is no boundary ahead, as in an empty word; the whole word
    // is then returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return word.left(end < 0 ? word.size() : end);
}

// Brackets, quotes and other punctuation before a word are not its
// initial: "Bob (restored)" is "BR".
QStringList initialWords(const QString &text)
{
    QStringList words;
    for (const QString &word : text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        // A word of nothing but punctuation is dropped, so "- Bob" counts as the single word
        // "Bob".
        while (start < word.size() && word[start].isPunct())
            ++start;
        if (start < word.size())
            words << word.mid(start);
    }
    return words;
}

} // namespace

QString initials(const QString &text)
{
    const QStringList words = initialWords(text);
    if (words.isEmpty())
        return QStringLiteral("?");
    QString result = firstGrapheme(words[0]);
    if (words.size() > 1)
        result += firstGrapheme(words[1]);
    // Upper-casing comes last and can lengthen the result: "ß" becomes "SS".
    return result.toUpper();
}

QString asHomeserverUrl(const QString &text)
{
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(https))
        return text;
    return https + text;
}

bool isValidHomeserver(const QString &text)
{
    // Without a scheme QUrl would read "example.org" as a path and leave the host empty, hence the
    // prefix before parsing.
    const QUrl url(text.startsWith(QLatin1String("http")) ? text : https + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

QList<HighlightSpan> highlightSpans(const QString &text, const QString &query)
{
    QList<HighlightSpan> spans;
    if (text.isEmpty())
        return spans;
    // An empty query must leave here: it would match with length 0 in the loop below, and position
    // would stop advancing.
    if (query.isEmpty())
        return {{0, text.size(), false}};
    qsizetype position = 0;
    // "abcabc" searched for "bc" gives {0,1,plain}, {1,2,marked}, {3,1,plain}, {4,2,marked};
    // position is then 6, the text's size, so no tail follows.
    while (position < text.size()) {
        const qsizetype found = text.indexOf(query, position, Qt::CaseInsensitive);
        if (found < 0)
            break;
        if (found > position)
            spans.append({position, found - position, false});
        spans.append({found, query.size(), true});
        position = found + query.size();
    }
    if (position < text.size())
        spans.append({position, text.size() - position, false});
    return spans;
}

QString highlightMarkup(const QString &text, const QString &query, const QString &markColor)
{
    const auto escaped = [](QStringView run) {
        // Escaping comes before the line breaks are replaced; the other way round would escape the
        // inserted tags too.
        return run.toString().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    };
    const QString markOpen = QStringLiteral("<span style=\"background-color:%1;font-weight:700\">").arg(markColor.toHtmlEscaped());
    QString markup;
    for (const HighlightSpan &span : highlightSpans(text, query)) {
        // Runs are cut from the raw text and escaped one by one, so a query "amp" cannot hit the
        // inside of an escaped "&".
        const QString run = escaped(QStringView(text).mid(span.start, span.length));
        markup += span.marked ? markOpen + run + QStringLiteral("</span>") : run;
    }
    return markup;
}

} // namespace ostrel::StringX
