#pragma once

#include "features/chat/domain/message_display.h"
#include "features/chat/domain/message_text/safe_html.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// One piece of a message's drawn text, stacked top to bottom.
struct MessageTextBlock
{
    enum class Kind {
        RichText,     // Qt rich text of HTML
        Plain,        // Qt styled text of a plain body with its links
        Code,         // a code block: `code`, `language`, highlighted `text`
        Preformatted, // a "pre" without code: `code` shown as it is
    };

    Kind kind = Kind::RichText;
    QString text;
    QString code;
    QString language;

    bool operator==(const MessageTextBlock &) const = default;
};

// The colours the rich text is drawn with.
struct MessageTextColours
{
    QColor link;
    QColor codeBackground;
    QColor quoteBar;
    bool dark = false;
};

// Turns a message's text into blocks of Qt rich text: its formatted body when
// that shows anything after sanitising and removing the reply fallback, else
// its plain body with web and e-mail addresses made links. Pictures are
// requested through the authenticated image provider ("image://media/"),
// content addresses resolved on `homeserver`; an emoticon is 32 px high and
// falls back to its "alt" text (or ":emoji:") when it has no usable address;
// other pictures are 300 px wide. The custom-emoji spans of a plain body
// (Telegram's) are drawn as their pictures, `customEmojiSize` px square,
// from the image provider "customemoji" by emoji id. A spoiler (a span with
// "data-mx-spoiler") is drawn as a bar of blocks, its text left out, linked
// to `spoilerLink`, until the spoilers are revealed.
class MessageTextRenderer
{
public:
    static constexpr int customEmojiSize = 20;
    // A hidden spoiler shows this many blocks at most.
    static constexpr qsizetype maxSpoilerBlocks = 24;
    // What activating a hidden spoiler's link gives.
    static inline const QString spoilerLink = QStringLiteral("ostrel-spoiler:reveal");

    MessageTextRenderer(MessageTextColours colours, std::optional<QUrl> homeserver, bool revealSpoilers = false);

    QList<MessageTextBlock> render(const QString &body, const QString &formattedBody, const QList<CustomEmojiEntity> &customEmoji = {}) const;
    QList<MessageTextBlock> renderHtml(const SafeHtmlNode &body) const;
    static MessageTextBlock renderPlain(const QString &body);
    // Spans that overlap an earlier one or run past the body are left as
    // text.
    static MessageTextBlock renderPlain(const QString &body, const QList<CustomEmojiEntity> &customEmoji);

    // Nested tables deeper than this are drawn as their text.
    static constexpr int maxTableNesting = 2;
    // Quotes, lists and tables inside one another deeper than this are drawn
    // as their text: Qt's layout time grows fourfold with every two levels.
    static constexpr int maxBlockNesting = 4;
    // Rich text stops at about this many UTF-16 units and ends in "…".
    static constexpr qsizetype maxRichTextLength = 256 * 1024;
    // A homeserver takes no event larger than 64 KiB: a longer body (a
    // hostile one, from elsewhere) is cut at this many UTF-16 units and ends
    // in "…", which keeps laying it out to a fraction of a second.
    static constexpr qsizetype maxBodyLength = 65'536;

private:
    MessageTextColours m_colours;
    std::optional<QUrl> m_homeserver;
    bool m_revealSpoilers = false;

    class Writer;
};

} // namespace ostrel
