#pragma once

#include "core/theme/color_scheme.h"

#include <QColor>

namespace ostrel {

// The complete look for one brightness, derived from the seed colour. The
// component metrics that go with it (flat app bars, card margins, filled
// inputs with 12 px corners, floating snack bars) live in the shared QML
// components, which read these colours.
struct AppTheme
{
    ColorScheme colors;
    bool isDark = false;

    static AppTheme light(const QColor &seed) { return {AppColorScheme::light(seed), false}; }
    static AppTheme dark(const QColor &seed) { return {AppColorScheme::dark(seed), true}; }
};

} // namespace ostrel
