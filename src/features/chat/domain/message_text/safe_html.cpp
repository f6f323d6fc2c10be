/*
 * Looks up attributes by exact name, where the first match wins, and gathers a node's text by
 * walking its children depth first.
 */
#include "features/chat/domain/message_text/safe_html.h"

#include <algorithm>

namespace ostrel {

QString SafeHtmlNode::attribute(const QString &name) const
{
    for (const auto &[key, value] : attributes) {
        if (key == name)
            return value;
    }
    // An absent attribute and an empty one both read as empty; hasAttribute tells them apart.
    return {};
}

bool SafeHtmlNode::hasAttribute(const QString &name) const
{
    return std::any_of(attributes.cbegin(), attributes.cend(), [&](const auto &entry) { return entry.first == name; });
}

QString SafeHtmlNode::textContent() const
{
    if (isText())
        return text;
    QString content;
    for (const SafeHtmlNode &child : children)
        content += child.textContent();
    return content;
}

} // namespace ostrel
