#include "core/theme/tonal_palette.h"

#include "core/theme/hct_solver.h"

namespace ostrel {

TonalPalette::TonalPalette(double hue, double chroma)
    : m_hue(hue)
    , m_chroma(chroma)
{
}

Argb TonalPalette::tone(double tone) const
{
    return solveHct(m_hue, m_chroma, tone);
}

} // namespace ostrel
