/*
 * Builds the palettes from fixed chromas and the source's hue; its chroma and tone play no part.
 */
#include "core/theme/scheme_palettes.h"

#include "core/theme/hct.h"

namespace ostrel {

SchemePalettes SchemePalettes::tonalSpot(const Hct &source)
{
    const double hue = source.hue();
    // The tertiary hue wraps, so 330 gives 30. The error palette ignores the source.
    return {
        .primary = TonalPalette(hue, 36.0),
        .secondary = TonalPalette(hue, 16.0),
        .tertiary = TonalPalette(srgb::sanitizeDegrees(hue + 60.0), 24.0),
        .neutral = TonalPalette(hue, 6.0),
        .neutralVariant = TonalPalette(hue, 8.0),
        .error = TonalPalette(25.0, 84.0),
    };
}

} // namespace ostrel
