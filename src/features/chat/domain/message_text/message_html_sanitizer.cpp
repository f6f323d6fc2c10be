/*
 * Turns the HTML of a message into a tree of SafeHtmlNode objects holding only listed tags and
 * checked attributes. sanitize() works in a fixed order: strip control characters, flatten nesting
 * on the raw string, parse with gumbo, then let a TreeBuilder copy the parsed body. The builder
 * recurses through addChildren, addNode and addElement and carries its node count and link depth
 * across the whole walk, so each parse needs a fresh one. The renderer writes tag names and
 * colours from this tree unescaped, so the lists and patterns here decide what reaches its markup.
 */
#include "features/chat/domain/message_text/message_html_sanitizer.h"

#include "features/chat/domain/message_text/message_links.h"
#include "matrix/media/mxc.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ostrel {

namespace {

// The names must be lower-case: lookups are case-sensitive and tagName() delivers lower-case
// names. A tag added here also reaches MessageTextRenderer, which writes a tag it has no special
// case for under its own name.
const QSet<QString> &allowedTags()
{
    static const QSet<QString> tags{
        "font", "del", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "p", "a", "ul", "ol", "sup", "sub", "li",
        "b", "i", "u", "strong", "em", "s", "strike", "code", "hr", "br", "div", "table", "thead", "tbody", "tr",
        "th", "td", "caption", "pre", "span", "img", "details", "summary"};
    return tags;
}

// Elements whose content is no message text.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> tags{"script", "style", "mx-reply", "template", "noscript", "iframe", "object",
                                    "embed", "svg", "math", "title", "textarea", "select", "noembed", "noframes", "head"};
    return tags;
}

// Void elements have no closing tag, so flattenNesting() must not count them as open. The longest
// name in the set, "source", has 6 characters; the size test spares longer names the lower-case
// copy.
bool isVoidTag(QStringView name)
{
    static const QSet<QString> tags{"area", "base", "br", "col", "embed", "hr", "img", "input",
                                    "link", "meta", "param", "source", "track", "wbr"};
    return name.size() <= 6 && tags.contains(name.toString().toLower());
}

// The element name at the start of a tag's text ("<name ...>" or "</name>").
QStringView elementNameOf(QStringView tag, bool closing)
{
    const QStringView rest = tag.mid(closing ? 2 : 1);
    qsizetype end = 0;
    while (end < rest.size() && !rest.at(end).isSpace() && rest.at(end) != u'/' && rest.at(end) != u'>')
        ++end;
    return rest.first(end);
}

// The renderer puts these values into a style attribute without escaping them, so a looser pattern
// here would need escaping there.
bool isColour(const QString &value)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return pattern.match(value).hasMatch();
}

// The first class that starts with "language-" decides, even when it fails the pattern: "x
// language-c++ language-py" gives "c++", while a bare "language-" gives an empty string whatever
// follows it.
QString codeLanguage(const QString &classes)
{
    static const QRegularExpression pattern(QStringLiteral("^language-([A-Za-z0-9+#_-]{1,32})$"));
    for (const QString &entry : classes.split(QLatin1Char(' '))) {
        if (entry.startsWith(QLatin1String("language-"))) {
            const QRegularExpressionMatch match = pattern.match(entry);
            return match.hasMatch() ? match.captured(1) : QString();
        }
    }
    return {};
}

// The host an address-like link text names, or nothing when the text does
// not read as an address.
std::optional<QString> hostNamedBy(const QString &text)
{
    // The whole trimmed text must be one address: an optional scheme, user part, port and path
    // around a host with at least one dot and a last label of two or more letters. "see a.example"
    // fails on its space and "1.25" on its last label, while "notes.txt" does read as a host.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:[a-z][a-z0-9+.-]*://)?(?:[^\s@/]+@)?((?:[\p{L}\p{N}-]+\.)+[\p{L}]{2,})\.?(?::\d+)?(?:[/?#]\S*)?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // Going to the ASCII form and back gives an international name one spelling; showRealTarget()
    // does the same to the target's host, so that the two can be compared as strings.
    return QUrl::fromAce(QUrl::toAce(match.captured(1))).toLower();
}

// A mailto address has no host part in QUrl: the address is its path, and the text after the last
// "@" stands in for the host.
QString hostOfTarget(const QUrl &target)
{
    if (target.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return target.path().section(QLatin1Char('@'), -1).toLower();
    return target.host().toLower();
}

// Tags gumbo knows are looked up by enum value, so the table must be filled in enum order from 0.
// For an unknown tag the name is cut out of the original source text, which therefore has to
// outlive the parse tree.
QString tagName(const GumboElement &element)
{
    // Made once per tag and shared after that.
    static const std::vector<QString> known = [] {
        std::vector<QString> names;
        for (int tag = 0; tag < GUMBO_TAG_UNKNOWN; ++tag)
            names.push_back(QString::fromLatin1(gumbo_normalized_tagname(GumboTag(tag))));
        return names;
    }();
    if (element.tag < GUMBO_TAG_UNKNOWN)
        return known[element.tag];
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    return QString::fromUtf8(name.data, qsizetype(name.length)).toLower();
}

// Gives an empty string both for a missing attribute and for one without a value; use
// hasAttributeOf() where the difference matters, as it does for the spoiler mark and "src".
QString attributeOf(const GumboElement &element, const char *name)
{
    const GumboAttribute *attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? QString::fromUtf8(attribute->value) : QString();
}

bool hasAttributeOf(const GumboElement &element, const char *name)
{
    return gumbo_get_attribute(&element.attributes, name) != nullptr;
}

class TreeBuilder
{
public:
    void addChildren(const GumboVector &children, SafeHtmlNode &parent)
    {
        for (unsigned i = 0; i < children.length; ++i)
            addNode(*static_cast<const GumboNode *>(children.data[i]), parent);
    }

private:
    // Above 0 while the walk is inside an "a" element, where addText() must not create a second
    // link.
    int m_linkDepth = 0;
    // Counts each parse node visited, including those that are later dropped or unwrapped, so the
    // limit covers the work done and not just the size of the result.
    int m_nodes = 0;

    void addNode(const GumboNode &node, SafeHtmlNode &parent)
    {
        // The parser rebuilds every open formatting element in each new
        // block, so a short body can expand to millions of elements.
        if (++m_nodes > MessageHtmlSanitizer::maxNodes)
            return;
        switch (node.type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            addText(QString::fromUtf8(node.v.text.text), parent);
            break;
        case GUMBO_NODE_ELEMENT:
            addElement(node.v.element, parent);
            break;
        default:
            break;
        }
    }

    void addText(const QString &text, SafeHtmlNode &parent)
    {
        // The "http" test is a cheap way past the pattern search. It relies on findHtmlTextLinks()
        // matching lower-case schemes only; if that pattern ignored case, this test would have to
        // as well.
        if (m_linkDepth > 0 || !text.contains(u"http")) {
            appendText(text, parent);
            return;
        }
        // The cursor marks the end of the text already copied. With a link at start 4 and length
        // 15, characters 0 to 3 go out as text, the link follows as an anchor, and copying resumes
        // at 19.
        qsizetype cursor = 0;
        for (const TextLink &link : findHtmlTextLinks(text)) {
            appendText(text.mid(cursor, link.start - cursor), parent);
            SafeHtmlNode anchor{QStringLiteral("a"), {{QStringLiteral("href"), link.target}}, {}, {}};
            appendText(link.shown, anchor);
            parent.children.push_back(std::move(anchor));
            cursor = link.start + link.length;
        }
        appendText(text.mid(cursor), parent);
    }

    // Joins text to a text node right before it, so "a<x>b</x>c" with an unlisted "x" ends up as
    // the single text "abc" and not as three nodes.
    static void appendText(const QString &text, SafeHtmlNode &parent)
    {
        if (text.isEmpty())
            return;
        if (!parent.children.empty() && parent.children.back().isText())
            parent.children.back().text += text;
        else
            parent.children.push_back(SafeHtmlNode{{}, {}, text, {}});
    }

    void addElement(const GumboElement &element, SafeHtmlNode &parent)
    {
        const QString tag = tagName(element);
        // This test has to come before the unwrapping below: these names are not in allowedTags()
        // either, and unwrapping would turn a script's source into message text.
        if (droppedWithContent().contains(tag))
            return;
        if (!allowedTags().contains(tag)) {
            addChildren(element.children, parent);
            return;
        }
        SafeHtmlNode node{tag, allowedAttributes(tag, element), {}, {}};
        // A picture is a leaf, so its children are not visited. One with neither "src" nor "alt"
        // is left out, having nothing to load and nothing to show instead.
        if (tag == QLatin1String("img")) {
            if (node.hasAttribute(QStringLiteral("src")) || node.hasAttribute(QStringLiteral("alt")))
                parent.children.push_back(std::move(node));
            return;
        }
        const bool isLink = tag == QLatin1String("a");
        // Raised before the children are walked and lowered right after. It counts an "a" whose
        // target was refused too, so an address in its text is not made into a link either.
        m_linkDepth += isLink;
        addChildren(element.children, node);
        m_linkDepth -= isLink;
        if (isLink && !node.hasAttribute(QStringLiteral("href"))) {
            // Not a link we open: its text stays.
            for (SafeHtmlNode &child : node.children)
                parent.children.push_back(std::move(child));
            return;
        }
        if (isLink)
            showRealTarget(node);
        parent.children.push_back(std::move(node));
    }

    // A link whose text names another host than the one it opens shows the
    // address it opens.
    static void showRealTarget(SafeHtmlNode &link)
    {
        const QString target = link.attribute(QStringLiteral("href"));
        const std::optional<QString> named = hostNamedBy(link.textContent());
        // Only hosts are compared: a text with the same host but another path stays as written. A
        // text that does not read as an address, such as "click here", stays too.
        if (!named || *named == QUrl::fromAce(QUrl::toAce(hostOfTarget(QUrl(target)))))
            return;
        link.children.clear();
        link.children.push_back(SafeHtmlNode{{}, {}, target, {}});
    }

    static QList<std::pair<QString, QString>> allowedAttributes(const QString &tag, const GumboElement &element)
    {
        QList<std::pair<QString, QString>> kept;
        const auto keepColour = [&](const char *name) {
            const QString value = attributeOf(element, name);
            if (isColour(value))
                kept.append({QString::fromLatin1(name), value});
        };
        // The branches below read only the attributes they name, so all others, event handlers and
        // "style" included, never reach the tree. A font takes "color" where a span can take the
        // spoiler mark.
        if (tag == QLatin1String("font") || tag == QLatin1String("span")) {
            keepColour("data-mx-color");
            keepColour("data-mx-bg-color");
            if (tag == QLatin1String("font"))
                keepColour("color");
            else if (hasAttributeOf(element, "data-mx-spoiler"))
                kept.append({QStringLiteral("data-mx-spoiler"), attributeOf(element, "data-mx-spoiler")});
        } else if (tag == QLatin1String("a")) {
            // StrictMode makes a malformed address an invalid QUrl, which isOpenableLink()
            // refuses. Without "href" in the result, addElement() then puts the link's children in
            // its place.
            const QString href = attributeOf(element, "href").trimmed();
            if (isOpenableLink(QUrl(href, QUrl::StrictMode)))
                kept.append({QStringLiteral("href"), href});
        } else if (tag == QLatin1String("img")) {
            // A refused source is kept empty: an emoticon then shows its text.
            const QString source = attributeOf(element, "src");
            if (hasAttributeOf(element, "src"))
                kept.append({QStringLiteral("src"), matrix::MxcUri::parse(source) ? source : QString()});
            if (hasAttributeOf(element, "alt"))
                kept.append({QStringLiteral("alt"), attributeOf(element, "alt")});
            if (hasAttributeOf(element, "data-mx-emoticon"))
                kept.append({QStringLiteral("data-mx-emoticon"), QString()});
        } else if (tag == QLatin1String("code")) {
            // The checked name is stored under "language", the attribute the renderer reads; the
            // class itself is not kept.
            const QString language = codeLanguage(attributeOf(element, "class"));
            if (!language.isEmpty())
                kept.append({QStringLiteral("language"), language});
        }
        return kept;
    }
};

// Looks only at the direct children of the root, where gumbo places the body. On nullptr,
// sanitize() returns an empty body.
const GumboNode *bodyOf(const GumboNode &root)
{
    const GumboVector &children = root.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

// Destroying with the default options is right because sanitize() parses with a copy of them that
// changes only max_errors, so the allocator is the same.
struct GumboOutputDeleter
{
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

} // namespace

SafeHtmlNode MessageHtmlSanitizer::sanitize(const QString &html)
{
    // Control characters go first, so that flattening sees the same tag names as the parser. The
    // bytes must stay alive while the tree is in use, because gumbo's original_tag points into
    // them; being declared before the tree, they are destroyed after it.
    const QByteArray source = flattenNesting(withoutHiddenControls(html)).toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    const std::unique_ptr<GumboOutput, GumboOutputDeleter> parsed(
        gumbo_parse_with_options(&options, source.constData(), size_t(source.size())));
    SafeHtmlNode body{QStringLiteral("body"), {}, {}, {}};
    if (const GumboNode *parsedBody = bodyOf(*parsed->root))
        TreeBuilder().addChildren(parsedBody->v.element.children, body);
    return body;
}

// Scans the string once, without a parser. With depth 2, "<b><i><u>x</u></i></b>" opens "b" and
// "i", drops "<u>" and counts it, drops "</u>" for it, and gives "<b><i>x</i></b>".
QString MessageHtmlSanitizer::flattenNesting(const QString &html, int depth)
{
    if (html.count(QLatin1Char('<')) <= depth)
        return html; // too few tags to nest that deep
    QString flat;
    flat.reserve(html.size());
    int open = 0;
    int dropped = 0;
    qsizetype cursor = 0;
    while (cursor < html.size()) {
        const qsizetype tagStart = html.indexOf(QLatin1Char('<'), cursor);
        const qsizetype tagEnd = tagStart < 0 ? -1 : html.indexOf(QLatin1Char('>'), tagStart);
        // No further complete tag: the rest, including a "<" that is never closed, is copied
        // unchanged.
        if (tagEnd < 0) {
            flat += QStringView(html).mid(cursor);
            break;
        }
        flat += QStringView(html).mid(cursor, tagStart - cursor);
        const QStringView tag = QStringView(html).mid(tagStart, tagEnd - tagStart + 1);
        cursor = tagEnd + 1;
        const bool closing = tag.startsWith(u"</");
        const QStringView name = elementNameOf(tag, closing);
        // Comments, doctypes, a lone "<" in running text and void elements open no level, so they
        // are copied without being counted.
        if (name.isEmpty() || !name.front().isLetter() || tag.endsWith(u"/>") || isVoidTag(name)) {
            flat += tag;
        } else if (closing) {
            // While dropped tags are outstanding, the next closing tag is taken to belong to the
            // innermost of them and is dropped as well.
            if (dropped > 0)
                --dropped;
            else {
                // Held at 0, since a stray closing tag would otherwise push the count below it and
                // let later tags nest deeper than `depth`.
                open = std::max(0, open - 1);
                flat += tag;
            }
        } else if (open >= depth) {
            ++dropped;
        } else {
            ++open;
            flat += tag;
        }
    }
    return flat;
}

QString MessageHtmlSanitizer::withoutHiddenControls(const QString &text)
{
    // All these characters fit in one UTF-16 unit and none is a surrogate, so testing unit by unit
    // cannot split a pair.
    const auto hidden = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200B || u == 0x2060 || u == 0xFEFF;
    };
    // In the usual case nothing is hidden and the string is returned without a new buffer.
    if (std::none_of(text.cbegin(), text.cend(), hidden))
        return text;
    QString cleaned = text;
    cleaned.removeIf(hidden);
    return cleaned;
}

// Stops at the first visible node. An element without children counts as invisible, so an empty
// body makes render() fall back to the plain text.
bool MessageHtmlSanitizer::hasVisibleContent(const SafeHtmlNode &node)
{
    if (node.isText())
        return !node.text.trimmed().isEmpty();
    if (node.tag == QLatin1String("img") || node.tag == QLatin1String("hr"))
        return true;
    return std::any_of(node.children.cbegin(), node.children.cend(), hasVisibleContent);
}

} // namespace ostrel
