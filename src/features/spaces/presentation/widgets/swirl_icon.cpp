#include "features/spaces/presentation/widgets/swirl_icon.h"

#include "features/spaces/domain/space_rail_rules.h"

namespace ostrel {

SwirlIcon::SwirlIcon(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void SwirlIcon::setSpaceId(qint64 spaceId)
{
    if (m_spaceId == spaceId)
        return;
    m_spaceId = spaceId;
    update();
    Q_EMIT spaceIdChanged();
}

void SwirlIcon::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
    Q_EMIT darkChanged();
}

void SwirlIcon::paint(QPainter *painter)
{
    paintSwirl(*painter, width(), height(), m_spaceId, m_dark);
}

} // namespace ostrel
