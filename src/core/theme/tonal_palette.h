#pragma once

#include "core/theme/srgb.h"

namespace ostrel {

// All tones (0 black to 100 white) of one hue and chroma.
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma);

    Argb tone(double tone) const;

private:
    double m_hue;
    double m_chroma;
};

} // namespace ostrel
