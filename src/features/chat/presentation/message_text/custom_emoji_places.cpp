/*
 * Walks the followed document block by block and fragment by fragment and publishes where its
 * custom emoji pictures lie. The base class decides when update runs. Each run builds the whole
 * list afresh and signals only when it differs from the last one, so edits that move no picture do
 * not wake the views bound to it.
 */
#include "features/chat/presentation/message_text/custom_emoji_places.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace ostrel {

namespace {

const QString emojiPrefix = QStringLiteral("image://customemoji/");

} // namespace

CustomEmojiPlaces::CustomEmojiPlaces(QObject *parent)
    : TextDocumentFollower(parent)
{
}

// An inline picture sits on the line's baseline: its top is the line's
// ascent above that, less its own height.
void CustomEmojiPlaces::update()
{
    QVariantList places;
    QTextDocument *text = textDocument();
    // With no document the walk starts at an invalid block and ends at once, so an earlier list is
    // replaced by an empty one.
    for (QTextBlock block = text ? text->begin() : QTextBlock(); block.isValid(); block = block.next()) {
        const QPointF origin = text->documentLayout()->blockBoundingRect(block).topLeft();
        const QTextLayout *layout = block.layout();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid() || !image.name().startsWith(emojiPrefix))
                continue;
            // Equal pictures side by side are one fragment.
            for (int at = fragment.position(); at < fragment.position() + fragment.length(); ++at) {
                // Fragment positions count from the document's start, but line lookups count from
                // the block's: position 57 in a block that starts at 50 is 7.
                const int inBlock = at - block.position();
                const QTextLine line = layout ? layout->lineForTextPosition(inBlock) : QTextLine();
                if (!line.isValid())
                    continue;
                const qreal x = origin.x() + line.cursorToX(inBlock);
                // For a block at 40, a line at 20 within it, an ascent of 18 and a picture 16
                // high, the top is 40 + 20 + 18 - 16 = 62.
                const qreal y = origin.y() + line.y() + line.ascent() - image.height();
                places.append(QVariantMap{{QStringLiteral("id"), image.name().mid(emojiPrefix.size())},
                                          {QStringLiteral("x"), x},
                                          {QStringLiteral("y"), y},
                                          {QStringLiteral("width"), image.width()},
                                          {QStringLiteral("height"), image.height()}});
            }
        }
    }
    if (places == m_places)
        return;
    m_places = places;
    Q_EMIT placesChanged();
}

} // namespace ostrel
