#pragma once

#include "core/theme/srgb.h"

namespace ostrel {

// The CAM16 appearance of an sRGB colour under the standard viewing
// conditions: its perceived hue (degrees) and chroma.
struct Cam16
{
    double hue = 0.0;
    double chroma = 0.0;

    static Cam16 fromArgb(Argb argb);
};

// CAM16's compression of a cone signal already scaled by the luminance-level
// factor (F_L * signal / 100), and its inverse.
double chromaticAdaptation(double scaledSignal);
double inverseChromaticAdaptation(double adapted);

} // namespace ostrel
