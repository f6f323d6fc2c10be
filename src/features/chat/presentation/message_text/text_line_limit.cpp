#include "features/chat/presentation/message_text/text_line_limit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace ostrel {

namespace {

const QString ellipsis = QString(QChar(0x2026));

int lineCount(QTextDocument &text)
{
    text.size(); // lays the whole document out
    int lines = 0;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

// The document position where line `index` (from 0) ends, or -1 when the
// document has no such line.
int endOfLine(QTextDocument &text, int index)
{
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        const int lines = layout ? layout->lineCount() : 0;
        if (index < lines) {
            const QTextLine line = layout->lineAt(index);
            return block.position() + line.textStart() + line.textLength();
        }
        index -= lines;
    }
    return -1;
}

} // namespace

TextLineLimit::TextLineLimit(QObject *parent)
    : TextDocumentFollower(parent)
{
}

void TextLineLimit::textChanged()
{
    if (!m_cutting)
        setTruncated(false);
}

void TextLineLimit::setMaxLines(int maxLines)
{
    if (m_maxLines == maxLines)
        return;
    m_maxLines = maxLines;
    Q_EMIT maxLinesChanged();
    requestUpdate();
}

// Everything after the last line gives way to "…", then a character at a
// time before it until it fits on that line. Each edit is laid out at once
// (no edit block, which would hold the layout back).
void TextLineLimit::update()
{
    QTextDocument *text = textDocument();
    if (!text || m_maxLines <= 0 || lineCount(*text) <= m_maxLines)
        return;
    m_cutting = true;
    QTextCursor cursor(text);
    int end = endOfLine(*text, m_maxLines - 1);
    cursor.setPosition(end);
    // In the text's own format, not a picture's or a link's.
    QTextCharFormat format = cursor.charFormat();
    if (format.isImageFormat() || format.isAnchor())
        format = QTextCharFormat();
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(ellipsis, format);
    while (end > 0 && lineCount(*text) > m_maxLines) {
        cursor.setPosition(end - 1);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        --end;
    }
    m_cutting = false;
    setTruncated(true);
}

void TextLineLimit::setTruncated(bool truncated)
{
    if (m_truncated == truncated)
        return;
    m_truncated = truncated;
    Q_EMIT truncatedChanged();
}

} // namespace ostrel
