#pragma once

#include "core/utils/next_pass_call.h"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariantList>

namespace ostrel {

// Where a text edit's document draws its custom emoji pictures
// ("image://customemoji/" + id), so that views can be laid over them:
// `places` holds one map per picture with "id", "x", "y", "width" and
// "height", in the document's coordinates. Follows the document's layout.
class CustomEmojiPlaces : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariantList places READ places NOTIFY placesChanged)

public:
    explicit CustomEmojiPlaces(QObject *parent = nullptr);

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QVariantList places() const { return m_places; }

Q_SIGNALS:
    void documentChanged();
    void placesChanged();

private:
    void find();

    QPointer<QQuickTextDocument> m_document;
    QVariantList m_places;
    // Layout changes come in bursts while a text is laid out.
    NextPassCall m_findLater{this, [this] { find(); }};
};

} // namespace ostrel
