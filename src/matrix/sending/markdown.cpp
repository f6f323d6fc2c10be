#include "matrix/sending/markdown.h"

#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>

namespace ostrel::matrix {

QString plainToHtml(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br />"));
}

namespace {

// Raw HTML typed into a message is text, not markup: "<" becomes "&lt;"
// outside code spans and blocks (where CommonMark shows it as typed anyway).
QString escapeRawHtml(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    bool inCode = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('`')) {
            while (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('`'))
                escaped += text.at(i++);
            inCode = !inCode;
        }
        if (c == QLatin1Char('<') && !inCode)
            escaped += QLatin1String("&lt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

std::optional<QString> markdownToHtml(const QString &text)
{
    const QByteArray utf8 = escapeRawHtml(text).toUtf8();
    const std::unique_ptr<char, decltype(&std::free)> rendered(
        cmark_markdown_to_html(utf8.constData(), size_t(utf8.size()), CMARK_OPT_HARDBREAKS), &std::free);
    QString html = QString::fromUtf8(rendered.get()).trimmed();
    const QLatin1String open("<p>"), close("</p>");
    // One paragraph needs no wrapper in a chat message.
    if (html.startsWith(open) && html.endsWith(close) && html.count(open) == 1)
        html = html.mid(open.size(), html.size() - open.size() - close.size());
    html.replace(QLatin1String("<br />\n"), QLatin1String("<br />"));
    if (html == plainToHtml(text.trimmed()))
        return std::nullopt;
    return html;
}

} // namespace ostrel::matrix
