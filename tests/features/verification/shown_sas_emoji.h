#pragma once

#include "features/accounts/app_driver.h"

#include <QStringList>

namespace ostrel::testing {

// The names of the emoji the window's verification dialog shows, in order.
inline QStringList shownSasEmojiNames(AppDriver &app)
{
    QStringList names;
    for (QQuickItem *cell : app.items(QStringLiteral("sasEmoji"))) {
        if (cell->isVisible())
            names.append(cell->property("name").toString());
    }
    return names;
}

} // namespace ostrel::testing
