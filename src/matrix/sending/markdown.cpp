#include "matrix/sending/markdown.h"

#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>

namespace ostrel::matrix {

QString plainToHtml(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br />"));
}

std::optional<QString> markdownToHtml(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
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
