#pragma once

#include "core/theme/srgb.h"

namespace ostrel {

// A colour as hue and chroma of CAM16 and tone (L*), always one that sRGB
// can show: a request beyond the gamut keeps hue and tone and gets the most
// chroma available.
class Hct
{
public:
    static Hct fromArgb(Argb argb);
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    Argb argb() const { return m_argb; }

private:
    explicit Hct(Argb argb);

    Argb m_argb = 0;
    double m_hue = 0.0;
    double m_chroma = 0.0;
    double m_tone = 0.0;
};

} // namespace ostrel
