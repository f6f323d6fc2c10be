#pragma once

#include "features/chat/presentation/message_text/text_document_follower.h"

namespace ostrel {

// Limits a text edit's document to `maxLines` lines, as a text edit cannot
// itself: a longer text is cut where its last line leaves room for "…",
// which ends it. 0 leaves every text whole. Follows the
// document: a new text, or a new width, is cut anew.
class TextLineLimit : public TextDocumentFollower
{
    Q_OBJECT
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY maxLinesChanged)
    // Whether the text shown is cut.
    Q_PROPERTY(bool truncated READ truncated NOTIFY truncatedChanged)

public:
    explicit TextLineLimit(QObject *parent = nullptr);

    int maxLines() const { return m_maxLines; }
    void setMaxLines(int maxLines);
    bool truncated() const { return m_truncated; }

Q_SIGNALS:
    void maxLinesChanged();
    void truncatedChanged();

private:
    void update() override;
    void textChanged() override;
    void setTruncated(bool truncated);

    int m_maxLines = 0;
    bool m_truncated = false;
    // The document is being cut here: its changes are not a new text.
    bool m_cutting = false;
};

} // namespace ostrel
