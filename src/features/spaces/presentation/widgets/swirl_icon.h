#pragma once

#include <QQuickPaintedItem>

namespace ostrel {

// The background of a space's icon: its colour swirl, the same picture for
// one space id and brightness.
class SwirlIcon : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(qint64 spaceId READ spaceId WRITE setSpaceId NOTIFY spaceIdChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)

public:
    explicit SwirlIcon(QQuickItem *parent = nullptr);

    qint64 spaceId() const { return m_spaceId; }
    void setSpaceId(qint64 spaceId);
    bool dark() const { return m_dark; }
    void setDark(bool dark);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void spaceIdChanged();
    void darkChanged();

private:
    qint64 m_spaceId = 0;
    bool m_dark = false;
};

} // namespace ostrel
