/*
 * Moves the signal connections from one text document to the next and turns text and layout
 * changes into requests for a later update, which subclasses supply.
 */
#include "features/chat/presentation/message_text/text_document_follower.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace ostrel {

TextDocumentFollower::TextDocumentFollower(QObject *parent)
    : QObject(parent)
{
}

// Null when no document was set, and also once the set one is destroyed, as the QPointer then
// clears itself.
QTextDocument *TextDocumentFollower::textDocument() const
{
    return m_document ? m_document->textDocument() : nullptr;
}

void TextDocumentFollower::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    // This must come before the assignment, after which textDocument would return the new document
    // and the old one would stay connected.
    if (QTextDocument *text = textDocument()) {
        disconnect(text, nullptr, this, nullptr);
        disconnect(text->documentLayout(), nullptr, this, nullptr);
    }
    m_document = document;
    if (QTextDocument *text = textDocument()) {
        connect(text, &QTextDocument::contentsChanged, this, [this] {
            textChanged();
            requestUpdate();
        });
        connect(text->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { requestUpdate(); });
    }
    Q_EMIT documentChanged();
    requestUpdate();
}

} // namespace ostrel
