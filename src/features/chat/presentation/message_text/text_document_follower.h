#pragma once

#include "core/utils/next_pass_call.h"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

class QTextDocument;

namespace ostrel {

// A helper of a text edit that follows its document: `update` runs on the
// event loop's next pass after the document is set or its text or layout
// changes, however often they change before then.
class TextDocumentFollower : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)

public:
    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);

Q_SIGNALS:
    void documentChanged();

protected:
    explicit TextDocumentFollower(QObject *parent = nullptr);

    // The followed document, if any.
    QTextDocument *textDocument() const;
    void requestUpdate() { m_updateLater.request(); }
    virtual void update() = 0;
    // The text changed: called at once, before the update it brings.
    virtual void textChanged() {}

private:
    QPointer<QQuickTextDocument> m_document;
    NextPassCall m_updateLater{this, [this] { update(); }};
};

} // namespace ostrel
