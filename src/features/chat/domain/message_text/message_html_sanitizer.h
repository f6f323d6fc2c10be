#pragma once

#include "features/chat/domain/message_text/safe_html.h"

#include <QString>

namespace ostrel {

// Reads the HTML body of a message (gumbo) and keeps only what the Matrix
// formatted-body subset allows:
// - allowed elements with their checked attributes; any other element is
//   dropped and its text kept; script, style, the reply fallback
//   ("mx-reply") and other non-text containers are dropped with their content;
// - links only to http, https and mailto (any other link stays plain text);
//   a link whose text reads as another address than its target shows its
//   target instead;
// - pictures only from "mxc://" content addresses (any other source is
//   kept empty);
// - colours only as "#rrggbb"; a code block's language only as one
//   "language-" class of letters, digits and "+#_-";
// - addresses in text outside links become links;
// - bidirectional overrides and invisible zero-width characters are removed,
//   and nesting deeper than `maxNesting` is flattened before parsing, so that
//   hostile input costs time and memory in proportion to its length;
// - the tree keeps the first `maxNodes` nodes of the parse and drops the rest.
// The result is a "body" element.
class MessageHtmlSanitizer
{
public:
    static constexpr int maxNesting = 100;
    static constexpr int maxNodes = 20'000;

    static SafeHtmlNode sanitize(const QString &html);

    // Drops the tags that open elements beyond `depth` levels (and as many
    // closing tags after them), keeping all text.
    static QString flattenNesting(const QString &html, int depth = maxNesting);

    // `text` without bidirectional embedding, override and isolate controls
    // and without the zero-width space, word joiner and byte-order mark.
    static QString withoutHiddenControls(const QString &text);

    // Whether a sanitised tree shows anything: text other than white space,
    // a picture or a rule.
    static bool hasVisibleContent(const SafeHtmlNode &node);
};

} // namespace ostrel
