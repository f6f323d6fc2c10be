/*
 * Measures hue, chroma and tone from the final ARGB value, so a colour solved from an unreachable
 * request reports what it really has.
 */
#include "core/theme/hct.h"

#include "core/theme/cam16.h"
#include "core/theme/hct_solver.h"

namespace ostrel {

Hct::Hct(Argb argb)
    : m_argb(argb)
{
    const Cam16 cam = Cam16::fromArgb(argb);
    m_hue = cam.hue;
    m_chroma = cam.chroma;
    m_tone = srgb::lstarFromArgb(argb);
}

Hct Hct::fromArgb(Argb argb)
{
    return Hct(argb);
}

Hct Hct::from(double hue, double chroma, double tone)
{
    return Hct(solveHct(hue, chroma, tone));
}

} // namespace ostrel
