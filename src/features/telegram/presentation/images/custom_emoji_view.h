#pragma once

#include <QQuickPaintedItem>

#include <memory>

namespace ostrel {

class CustomEmojiAnimation;

// A custom emoji of a message text laid over the text's own picture of it
// (`image://customemoji/`): an animated one plays here, fitted into the
// item, while the text leaves its place clear; one that is not animated
// leaves the item empty, the text shows it. An animation that cannot be
// read leaves the item empty.
class CustomEmojiView : public QQuickPaintedItem
{
    Q_OBJECT
    // The emoji id in decimal.
    Q_PROPERTY(QString emojiId READ emojiId WRITE setEmojiId NOTIFY emojiIdChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY stateChanged)
    // How many frames this emoji has shown, for checks that it plays.
    Q_PROPERTY(int framesShown READ framesShown NOTIFY framesShownChanged)

public:
    explicit CustomEmojiView(QQuickItem *parent = nullptr);
    ~CustomEmojiView() override;

    QString emojiId() const { return m_emojiId; }
    void setEmojiId(const QString &emojiId);
    bool animated() const;
    int framesShown() const;

    void componentComplete() override;
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void emojiIdChanged();
    void stateChanged();
    void framesShownChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void attach();
    void updateWatching();

    QString m_emojiId;
    std::shared_ptr<CustomEmojiAnimation> m_animation;
};

} // namespace ostrel
