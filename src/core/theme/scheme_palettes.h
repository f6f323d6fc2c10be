#pragma once

#include "core/theme/tonal_palette.h"

namespace ostrel {

class Hct;

// The six palettes every colour role of a scheme is drawn from.
struct SchemePalettes
{
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;

    // The "tonal spot" palettes: calm accents of the source hue, a tertiary
    // turned 60 degrees from it, and faintly tinted neutrals.
    static SchemePalettes tonalSpot(const Hct &source);
};

} // namespace ostrel
