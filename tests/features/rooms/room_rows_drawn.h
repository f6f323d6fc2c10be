#pragma once

// The room list's rows as drawn, for the window tests.

#include "features/accounts/app_driver.h"

#include <QQuickItem>
#include <QStringList>

#include <algorithm>

namespace ostrel::testing {

// What of a room row is drawn outside its own place: its parts (marks,
// name, time, preview, account, badge) must neither overlap one another nor
// leave the row. A text is drawn as wide as its laid-out text, whatever its
// own width, unless it clips. Empty when every row shown is in order.
inline QString misdrawnRow(AppDriver &app)
{
    static const QStringList partNames{QStringLiteral("networkMark"), QStringLiteral("roomName"),     QStringLiteral("mutedMark"),
                                       QStringLiteral("offlineMark"), QStringLiteral("roomTime"),     QStringLiteral("roomSubtitle"),
                                       QStringLiteral("accountMark"), QStringLiteral("unreadBadge")};
    QQuickItem *list = app.item(QStringLiteral("roomList"));
    const QRectF shown = AppDriver::sceneRect(list);
    const auto drawn = [](QQuickItem *part) {
        QRectF area = AppDriver::sceneRect(part);
        const QVariant content = part->property("contentWidth");
        if (content.isValid() && !part->clip())
            area.setWidth(std::max(area.width(), content.toReal()));
        return area;
    };
    for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
        const QList<QQuickItem *> children = row->childItems();
        const auto tileAt = std::find_if(children.begin(), children.end(), [](QQuickItem *child) {
            return child->objectName().startsWith(QLatin1String("room_"));
        });
        if (tileAt == children.end() || !(*tileAt)->isVisible() || !shown.intersects(AppDriver::sceneRect(row)))
            continue;
        QQuickItem *tile = *tileAt;
        QList<QQuickItem *> parts;
        for (QQuickItem *part : tile->findChildren<QQuickItem *>()) {
            if (partNames.contains(part->objectName()) && part->isVisible() && part->opacity() > 0 && part->width() > 0)
                parts << part;
        }
        const QRectF place = AppDriver::sceneRect(tile);
        for (qsizetype first = 0; first < parts.size(); ++first) {
            const QRectF area = drawn(parts[first]);
            if (area.left() < place.left() || area.right() > place.right() + 0.5)
                return QStringLiteral("%1: %2 leaves the row").arg(tile->objectName(), parts[first]->objectName());
            for (qsizetype second = first + 1; second < parts.size(); ++second) {
                if (area.intersects(drawn(parts[second])))
                    return QStringLiteral("%1: %2 over %3").arg(tile->objectName(), parts[first]->objectName(), parts[second]->objectName());
            }
        }
    }
    return {};
}

} // namespace ostrel::testing
