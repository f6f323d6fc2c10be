#pragma once

#include "core/theme/srgb.h"

namespace ostrel {

// The sRGB colour of the given hue (degrees), chroma and tone (L*). When
// that chroma is out of the sRGB gamut at that hue and tone, returns the
// colour of the same hue and tone with the most chroma sRGB can show.
Argb solveHct(double hueDegrees, double chroma, double tone);

} // namespace ostrel
