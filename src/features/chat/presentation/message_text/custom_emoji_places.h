#pragma once

#include "features/chat/presentation/message_text/text_document_follower.h"

#include <QVariantList>

namespace ostrel {

// Where a text edit's document draws its custom emoji pictures
// ("image://customemoji/" + id), so that views can be laid over them:
// `places` holds one map per picture with "id", "x", "y", "width" and
// "height", in the document's coordinates. Follows the document's layout.
class CustomEmojiPlaces : public TextDocumentFollower
{
    Q_OBJECT
    Q_PROPERTY(QVariantList places READ places NOTIFY placesChanged)

public:
    explicit CustomEmojiPlaces(QObject *parent = nullptr);

    QVariantList places() const { return m_places; }

Q_SIGNALS:
    void placesChanged();

private:
    void update() override;

    QVariantList m_places;
};

} // namespace ostrel
