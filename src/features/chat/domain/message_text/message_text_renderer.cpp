/*
 * Turns a message's plain or HTML body into the blocks that are displayed. render() prefers the
 * HTML body: it is capped, sanitised and handed to a Writer, which walks the tree, collects rich
 * text in one buffer and closes that buffer whenever a top-level "pre" needs a block of its own.
 * If the HTML shows nothing, renderPlain() escapes the plain body, links its addresses and sets
 * custom emoji between the pieces. The Writer's depth counters and flat flags choose between
 * drawing a quote, list or table and writing just its text, so whatever changes them must restore
 * them.
 */
#include "features/chat/domain/message_text/message_text_renderer.h"

#include "features/chat/domain/message_text/code_highlighter.h"
#include "features/chat/domain/message_text/message_html_sanitizer.h"
#include "features/chat/domain/message_text/message_links.h"
#include "matrix/media/mxc.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace ostrel {

namespace {

// Double quotes are escaped as well, so the result fits an attribute value in double quotes.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Opaque colours come out as "#rrggbb"; others get their alpha in front, so half-transparent red
// is "#80ff0000".
QString cssColour(const QColor &colour)
{
    return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// The tag a kept element is written as: Qt's rich text knows "s" but not
// "del" or "strike", and draws no "details".
QString writtenTag(const QString &tag)
{
    static const QHash<QString, QString> renamed{
        {"del", "s"}, {"strike", "s"}, {"details", "div"}, {"summary", "div"}, {"caption", "div"}};
    return renamed.value(tag, tag);
}

// Looks at direct children only. A "code" nested deeper does not count, and the block is then
// shown as preformatted text without a language.
const SafeHtmlNode *firstCodeChild(const SafeHtmlNode &pre)
{
    for (const SafeHtmlNode &child : pre.children) {
        if (child.tag == QLatin1String("code"))
            return &child;
    }
    return nullptr;
}

bool isList(const QString &tag)
{
    return tag == QLatin1String("ul") || tag == QLatin1String("ol");
}

QString capped(const QString &text)
{
    if (text.size() <= MessageTextRenderer::maxBodyLength)
        return text;
    // If the cut falls between the two halves of a surrogate pair, the first half goes too, since
    // alone it is no valid character. The added ellipsis can make the result one unit longer than
    // the limit.
    qsizetype length = MessageTextRenderer::maxBodyLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.first(length) + QChar(0x2026);
}

} // namespace

// Holds the state of a single walk over one body. It is created for one renderHtml() call and
// keeps only a reference to the renderer.
class MessageTextRenderer::Writer
{
public:
    explicit Writer(const MessageTextRenderer &renderer)
        : m_renderer(renderer)
    {
    }

    QList<MessageTextBlock> blocks(const SafeHtmlNode &body)
    {
        for (const SafeHtmlNode &child : body.children) {
            if (child.tag == QLatin1String("pre")) {
                // The text before the "pre" must be closed first, or the blocks would come out in
                // the wrong order.
                flushRichText();
                m_blocks.append(preBlock(child));
            } else {
                write(child);
            }
        }
        flushRichText();
        return m_blocks;
    }

private:
    const MessageTextRenderer &m_renderer;
    QList<MessageTextBlock> m_blocks;
    QString m_html;
    // Set once write() has skipped a node because the buffer was full; flushRichText() then ends
    // the block with an ellipsis.
    bool m_cut = false;
    // Quotes, lists and tables drawn around the node being written, and of
    // them the tables.
    int m_blockDepth = 0;
    int m_tableDepth = 0;
    // Inside a table or list drawn as text.
    bool m_inFlatTable = false;
    bool m_inFlatList = false;

    const MessageTextColours &colours() const { return m_renderer.m_colours; }

    void flushRichText()
    {
        if (m_cut)
            m_html += QChar(0x2026);
        m_cut = false;
        // White space between two "pre" elements makes no block. As the buffer is emptied here,
        // maxRichTextLength applies to each rich text block and not to the whole message.
        if (!m_html.trimmed().isEmpty())
            m_blocks.append({MessageTextBlock::Kind::RichText, m_html, {}, {}});
        m_html.clear();
    }

    // The block carries the text twice: highlighted for display and as plain characters. Nothing
    // is added to m_blocks or m_html, so blocks() and writeNestedPre() can both use it.
    MessageTextBlock preBlock(const SafeHtmlNode &pre) const
    {
        if (const SafeHtmlNode *code = firstCodeChild(pre)) {
            const QString language = code->attribute(QStringLiteral("language"));
            const QString text = code->textContent();
            return {MessageTextBlock::Kind::Code, CodeHighlighter::toRichText(text, language, colours().dark), text, language};
        }
        const QString text = pre.textContent();
        return {MessageTextBlock::Kind::Preformatted, CodeHighlighter::toRichText(text, QString(), colours().dark), text, {}};
    }

    void writeChildren(const SafeHtmlNode &node)
    {
        for (const SafeHtmlNode &child : node.children)
            write(child);
    }

    // Quotes and lists pass false and are held to the total depth alone; a table must also stay
    // within the limit for tables.
    bool drawsBlock(bool isTable) const
    {
        return m_blockDepth < maxBlockNesting && (!isTable || m_tableDepth < maxTableNesting);
    }

    // The order of the tests matters, because a node can fit several of them: a spoiler is also a
    // span, and a row in a flattened table must not be written as "tr".
    void write(const SafeHtmlNode &node)
    {
        // Checked before each node, not inside it, so one long text can run past the limit.
        // Callers still write their closing tags after the children, which keeps the markup
        // balanced when the rest is skipped.
        if (m_html.size() >= maxRichTextLength) {
            m_cut = true;
            return;
        }
        if (node.isText()) {
            m_html += escaped(node.text);
            return;
        }
        const QString &tag = node.tag;
        if (tag == QLatin1String("a"))
            return writeLink(node);
        if (tag == QLatin1String("img"))
            return writeImage(node);
        if (tag == QLatin1String("blockquote"))
            return writeQuote(node);
        if (tag == QLatin1String("code"))
            return writeWrapped(QStringLiteral("code"), codeStyle(), node);
        // Has to come before the span case, which would write the hidden text in plain sight.
        if (node.hasAttribute(QStringLiteral("data-mx-spoiler")))
            return writeSpoiler(node);
        if (tag == QLatin1String("font") || tag == QLatin1String("span"))
            return writeWrapped(QStringLiteral("span"), colourStyle(node), node);
        if (tag == QLatin1String("pre"))
            return writeNestedPre(node);
        if (tag == QLatin1String("br") || tag == QLatin1String("hr")) {
            m_html += QLatin1Char('<') + tag + QLatin1Char('>');
            return;
        }
        // Links, pictures, quotes, code and line breaks are handled above and keep their look in a
        // flattened table; other elements give only their text.
        if (m_inFlatTable)
            return writeFlatTablePart(node);
        if (tag == QLatin1String("table"))
            return writeTable(node);
        if (isList(tag))
            return writeList(node);
        if (tag == QLatin1String("li") && m_inFlatList)
            return writeFlatListItem(node);
        writeWrapped(writtenTag(tag), {}, node);
    }

    // Tag and style go in unescaped, so pass only fixed text, tags from the sanitised tree and
    // checked colours.
    void writeWrapped(const QString &tag, const QString &style, const SafeHtmlNode &node)
    {
        m_html += QLatin1Char('<') + tag;
        if (!style.isEmpty())
            m_html += QStringLiteral(" style=\"") + style + QLatin1Char('"');
        m_html += QLatin1Char('>');
        writeChildren(node);
        m_html += QStringLiteral("</") + tag + QLatin1Char('>');
    }

    QString codeStyle() const
    {
        return QStringLiteral("font-family:monospace; background-color:") + cssColour(colours().codeBackground);
    }

    // When both are given, "data-mx-color" wins over "color". Both were checked by the sanitiser,
    // and with no colour at all the empty result makes writeWrapped() leave out the style
    // attribute.
    static QString colourStyle(const SafeHtmlNode &node)
    {
        QString colour = node.attribute(QStringLiteral("data-mx-color"));
        if (colour.isEmpty())
            colour = node.attribute(QStringLiteral("color"));
        const QString background = node.attribute(QStringLiteral("data-mx-bg-color"));
        QStringList style;
        if (!colour.isEmpty())
            style.append(QStringLiteral("color:") + colour);
        if (!background.isEmpty())
            style.append(QStringLiteral("background-color:") + background);
        return style.join(QStringLiteral("; "));
    }

    void writeSpoiler(const SafeHtmlNode &spoiler)
    {
        if (m_renderer.m_revealSpoilers)
            return writeWrapped(QStringLiteral("span"), QStringLiteral("background-color:") + cssColour(colours().codeBackground), spoiler);
        // One block per character of the trimmed text, at least 1 so that an empty spoiler can
        // still be clicked, and at most maxSpoilerBlocks. The children are not written, so the
        // hidden text is absent from the markup.
        const qsizetype blocks = std::clamp<qsizetype>(spoiler.textContent().trimmed().size(), 1, maxSpoilerBlocks);
        m_html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                      .arg(spoilerLink, cssColour(colours().link), QString(blocks, QChar(0x2588)));
    }

    void writeLink(const SafeHtmlNode &link)
    {
        // The values go in through a single arg() call. Chained calls would search the address
        // just inserted and take an escape such as "%20" in it for a place marker.
        m_html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">")
                      .arg(escaped(link.attribute(QStringLiteral("href"))), cssColour(colours().link));
        writeChildren(link);
        m_html += QStringLiteral("</a>");
    }

    void writeImage(const SafeHtmlNode &image)
    {
        const bool emoticon = image.hasAttribute(QStringLiteral("data-mx-emoticon"));
        const std::optional<QString> address =
            matrix::mxcToHttpUrl(image.attribute(QStringLiteral("src")), m_renderer.m_homeserver);
        // Three outcomes: a picture when the source resolves to an address, the alternative text
        // for an emoticon whose source does not, and nothing for any other picture.
        if (address) {
            // The address is percent-encoded whole, so its slashes and colons cannot split the
            // image id. It then contains "%3A", which a chained arg() call would read as marker 3.
            m_html += QStringLiteral("<img src=\"image://media/%1\" %2 alt=\"%3\">")
                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(*address)),
                               emoticon ? QStringLiteral("height=\"32\"") : QStringLiteral("width=\"300\""),
                               escaped(image.attribute(QStringLiteral("alt"))));
        } else if (emoticon && image.hasAttribute(QStringLiteral("src"))) {
            const QString alt = image.attribute(QStringLiteral("alt"));
            m_html += QStringLiteral("<span style=\"font-size:14px\">%1</span>")
                          .arg(escaped(alt.isEmpty() ? QStringLiteral(":emoji:") : alt));
        }
    }

    // Writes the children of a drawn quote, list or table one level deeper.
    void writeNested(const SafeHtmlNode &node, bool isTable)
    {
        // Adding the bool raises the table depth by 1 for tables only. All fields are put back
        // afterwards, so the next sibling starts from the depth this node had.
        ++m_blockDepth;
        m_tableDepth += isTable;
        const bool wasInFlatList = std::exchange(m_inFlatList, false);
        writeChildren(node);
        m_inFlatList = wasInFlatList;
        m_tableDepth -= isTable;
        --m_blockDepth;
    }

    // A quote is a two-cell table: the bar, then the quoted text; too deep
    // inside others, just its text on lines of its own.
    void writeQuote(const SafeHtmlNode &quote)
    {
        if (!drawsBlock(false)) {
            m_html += QStringLiteral("<br>");
            writeChildren(quote);
            m_html += QStringLiteral("<br>");
            return;
        }
        m_html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:4px; margin-bottom:4px\">"
                                 "<tr><td width=\"3\" bgcolor=\"%1\"></td><td style=\"padding-left:8px\">")
                      .arg(cssColour(colours().quoteBar));
        writeNested(quote, false);
        m_html += QStringLiteral("</td></tr></table>");
    }

    // Too deep inside others, a list is its items' text, one per line.
    void writeList(const SafeHtmlNode &list)
    {
        if (!drawsBlock(false)) {
            // The old value is restored rather than false, because a flattened list can hold
            // another one: its end must not stop the outer list's remaining items from being
            // written flat.
            const bool wasInFlatList = std::exchange(m_inFlatList, true);
            writeChildren(list);
            m_inFlatList = wasInFlatList;
            return;
        }
        m_html += QLatin1Char('<') + list.tag + QLatin1Char('>');
        writeNested(list, false);
        m_html += QStringLiteral("</") + list.tag + QLatin1Char('>');
    }

    void writeFlatListItem(const SafeHtmlNode &item)
    {
        // The break comes before the item, so the first item also starts on a line of its own.
        m_html += QStringLiteral("<br>");
        writeChildren(item);
    }

    // Inside another element a "pre" cannot become a separate block, so it is drawn as a shaded
    // one-cell table. Its text is finished rich text and must not be escaped again; the single
    // arg() call keeps a "%1" in the code as it is.
    void writeNestedPre(const SafeHtmlNode &pre)
    {
        const MessageTextBlock block = preBlock(pre);
        m_html += QStringLiteral("<table cellpadding=\"8\" width=\"100%\"><tr><td bgcolor=\"%1\">%2</td></tr></table>")
                      .arg(cssColour(colours().codeBackground), block.text);
    }

    // Tables are drawn up to maxTableNesting levels (and maxBlockNesting
    // with quotes and lists); deeper ones as their cells' text, separated by
    // spaces and rows by line breaks.
    void writeTable(const SafeHtmlNode &table)
    {
        if (!drawsBlock(true)) {
            // Resetting to plain false is enough here: while the flag is set, write() sends inner
            // tables to writeFlatTablePart(), so this method is not entered a second time.
            m_inFlatTable = true;
            writeFlatTablePart(table);
            m_inFlatTable = false;
            return;
        }
        m_html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">");
        writeNested(table, true);
        m_html += QStringLiteral("</table>");
    }

    // A row with the cells "a" and "b" becomes "a b <br>": a space after each cell and a break
    // after the row. Other elements in the table, such as bold text, also lose their tags and gain
    // a space.
    void writeFlatTablePart(const SafeHtmlNode &node)
    {
        writeChildren(node);
        const bool rowEnds = node.tag == QLatin1String("tr") || node.tag == QLatin1String("caption");
        m_html += rowEnds ? QStringLiteral("<br>") : QStringLiteral(" ");
    }
};

MessageTextRenderer::MessageTextRenderer(MessageTextColours colours, std::optional<QUrl> homeserver, bool revealSpoilers)
    : m_colours(std::move(colours))
    , m_homeserver(std::move(homeserver))
    , m_revealSpoilers(revealSpoilers)
{
}

// The custom emoji apply only to the plain body. An HTML body made up of nothing but a reply
// fallback counts as empty, so the plain body is shown instead.
QList<MessageTextBlock> MessageTextRenderer::render(const QString &body, const QString &formattedBody, const QList<CustomEmojiEntity> &customEmoji) const
{
    if (!formattedBody.trimmed().isEmpty()) {
        // Capping before parsing bounds the parser's input; elements cut off by it are closed by
        // gumbo.
        const SafeHtmlNode html = MessageHtmlSanitizer::sanitize(capped(formattedBody));
        if (MessageHtmlSanitizer::hasVisibleContent(html))
            return renderHtml(html);
    }
    return {renderPlain(capped(body), customEmoji)};
}

// The emoji offsets count characters of the body as received. Hidden characters are therefore
// removed only from the separate pieces, inside the other overload; removing them first would
// shift the offsets.
MessageTextBlock MessageTextRenderer::renderPlain(const QString &body, const QList<CustomEmojiEntity> &customEmoji)
{
    if (customEmoji.isEmpty())
        return renderPlain(body);
    QList<CustomEmojiEntity> spans = customEmoji;
    // Sorting lets one forward pass do the work. It is stable, so of two usable spans at the same
    // offset the one listed first is drawn.
    std::stable_sort(spans.begin(), spans.end(), [](const CustomEmojiEntity &a, const CustomEmojiEntity &b) { return a.offset < b.offset; });
    QString styled;
    qsizetype cursor = 0;
    for (const CustomEmojiEntity &span : spans) {
        // Skips spans that overlap the one before, have a negative offset, are empty or run past
        // the end: after a span at 0 of length 2, one at 1 is dropped. The sum is made in 64 bits
        // so that it cannot overflow an int.
        if (span.offset < cursor || span.length <= 0 || qint64(span.offset) + span.length > body.size())
            continue;
        styled += renderPlain(body.mid(cursor, span.offset - cursor)).text;
        styled += QStringLiteral("<img src=\"image://customemoji/%1\" width=\"%2\" height=\"%2\">").arg(span.customEmojiId).arg(customEmojiSize);
        cursor = span.offset + span.length;
    }
    styled += renderPlain(body.mid(cursor)).text;
    return {MessageTextBlock::Kind::Plain, styled, {}, {}};
}

QList<MessageTextBlock> MessageTextRenderer::renderHtml(const SafeHtmlNode &body) const
{
    return Writer(*this).blocks(body);
}

MessageTextBlock MessageTextRenderer::renderPlain(const QString &body)
{
    // Has to happen before the search for links, because their positions index the cleaned text.
    const QString text = MessageHtmlSanitizer::withoutHiddenControls(body);
    QString styled;
    qsizetype cursor = 0;
    const auto appendText = [&](QStringView part) {
        // Escaping comes first; done after the replacement, it would turn the inserted "<br>" into
        // visible text.
        styled += part.toString().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    for (const TextLink &link : findPlainTextLinks(text)) {
        appendText(QStringView(text).mid(cursor, link.start - cursor));
        // Styled text takes attribute values as written: the address goes in
        // percent-encoded, which leaves it no quote, "<" or ">" ("&" stays as
        // it is and means itself there).
        const QString target = QUrl(link.target).toString(QUrl::FullyEncoded);
        styled += QStringLiteral("<a href=\"%1\">%2</a>").arg(target, escaped(link.shown));
        cursor = link.start + link.length;
    }
    appendText(QStringView(text).mid(cursor));
    return {MessageTextBlock::Kind::Plain, styled, {}, {}};
}

} // namespace ostrel
