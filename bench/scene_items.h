#pragma once

// Items of a Qt Quick scene found by their object name, for the benchmarks
// and for the probe loaded into the program.

#include <QQuickItem>

namespace ostrel::bench {

// The first item named `objectName` of the visual tree under `item`.
inline QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace ostrel::bench
