/*
 * Reads a link preview's title, description, picture and site name from a page's HTML. The page is
 * first cut down to its head, then parsed with Gumbo, and the tree is flattened into a table of
 * meta tags plus the title. The preview fields are picked from that table by ordered lists of
 * keys, and the picture's address is resolved against the page's own.
 */
#include "features/link_preview/data/page_metadata.h"

#include <QHash>

#include <gumbo.h>

#include <vector>

namespace ostrel {

namespace {

// The page up to the end of its head, and no further than `maxStartTags`.
QByteArray headOf(const QByteArray &html)
{
    // The lower-case copy serves only the search; it has the same length, so its offsets fit the
    // original. Without "</head" the cut falls at "<body", and without either the whole text is
    // kept.
    const QByteArray lower = html.toLower();
    qsizetype end = lower.indexOf("</head");
    if (end < 0)
        end = lower.indexOf("<body");
    QByteArray head = end < 0 ? html : html.left(end);
    int tags = 0;
    for (qsizetype i = 0; i + 1 < head.size(); ++i) {
        const char next = head.at(i + 1);
        // Only "<" followed by a letter counts, so closing tags and comments do not. The cut falls
        // just before the first tag over the limit, which bounds the tree the parser builds.
        if (head.at(i) == '<' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) && ++tags > maxStartTags)
            return head.left(i);
    }
    return head;
}

QString attribute(const GumboElement &element, const char *name)
{
    const GumboAttribute *found = gumbo_get_attribute(&element.attributes, name);
    return found ? QString::fromUtf8(found->value).trimmed() : QString();
}

QString textOf(const GumboElement &element)
{
    QString text;
    for (unsigned int i = 0; i < element.children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(element.children.data[i]);
        // Only direct text children are joined; text inside nested elements is left out.
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            text += QString::fromUtf8(child->v.text.text);
    }
    return text.simplified();
}

// Meta tags by their property or name (lower case), and the title element.
struct HeadTags
{
    QHash<QString, QString> meta;
    QString title;

    // The order of the keys is their priority: the first with a value wins.
    std::optional<QString> first(std::initializer_list<const char *> keys) const
    {
        for (const char *key : keys) {
            const QString value = meta.value(QString::fromLatin1(key));
            if (!value.isEmpty())
                return value;
        }
        return std::nullopt;
    }
};

HeadTags collect(const GumboNode *root)
{
    HeadTags tags;
    // An explicit stack instead of recursion, so deeply nested markup cannot exhaust the call
    // stack.
    std::vector<const GumboNode *> pending{root};
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement &element = node->v.element;
        if (element.tag == GUMBO_TAG_META) {
            // "property" takes precedence over "name". Tags lacking a key or content are not
            // stored, so an empty tag cannot block a lower-priority key.
            QString key = attribute(element, "property");
            if (key.isEmpty())
                key = attribute(element, "name");
            const QString content = attribute(element, "content");
            if (!key.isEmpty() && !content.isEmpty() && !tags.meta.contains(key.toLower()))
                tags.meta.insert(key.toLower(), content);
        } else if (element.tag == GUMBO_TAG_TITLE && tags.title.isEmpty()) {
            tags.title = textOf(element);
        }
        for (unsigned int i = 0; i < element.children.length; ++i)
            pending.push_back(static_cast<const GumboNode *>(element.children.data[i]));
    }
    return tags;
}

std::optional<QString> webAddress(const std::optional<QString> &text, const QUrl &pageUrl)
{
    if (!text)
        return std::nullopt;
    // A relative "/a.png" takes its scheme and host from the page. The scheme is checked after
    // resolving, so a "data:" picture is dropped.
    const QUrl url = pageUrl.resolved(QUrl(*text));
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

LinkPreviewData readPageMetadata(const QByteArray &html, const QUrl &pageUrl)
{
    const QByteArray head = headOf(html);
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, head.constData(), size_t(head.size()));
    const HeadTags tags = collect(output->root);
    // The tree can go now because collect copied its texts into QStrings.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    LinkPreviewData preview;
    preview.title = tags.first({"og:title", "twitter:title"});
    // The title element is only a fallback for pages without a title in their meta tags.
    if (!preview.title && !tags.title.isEmpty())
        preview.title = tags.title;
    preview.description = tags.first({"og:description", "twitter:description", "description"});
    preview.imageUrl = webAddress(tags.first({"og:image", "og:image:url", "og:image:secure_url", "twitter:image"}), pageUrl);
    preview.siteName = tags.first({"og:site_name"});
    return preview;
}

} // namespace ostrel
