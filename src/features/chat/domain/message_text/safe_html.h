#pragma once

#include <QList>
#include <QString>

#include <utility>
#include <vector>

namespace ostrel {

// A node of a message's HTML after sanitising: an element of the allowed set
// with only its allowed, checked attributes, or a run of text.
struct SafeHtmlNode
{
    QString tag; // empty for text
    QList<std::pair<QString, QString>> attributes;
    QString text;
    std::vector<SafeHtmlNode> children;

    bool isText() const { return tag.isEmpty(); }
    QString attribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;
    // The text of the node and all below it.
    QString textContent() const;
};

} // namespace ostrel
