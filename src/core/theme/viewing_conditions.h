#pragma once

#include <array>

namespace ostrel {

// The surround a colour is seen in, as the CAM16 appearance model needs it.
// Only the standard frame is used: sRGB's D65 white, a mid-grey (L* 50)
// background, average surround, adapting luminance of a ~200 lux room.
struct ViewingConditions
{
    double backgroundYToWhiteY = 0.0; // n
    double aw = 0.0;
    double nbb = 0.0;
    double ncb = 0.0;
    double c = 0.0;
    double nc = 0.0;
    double fl = 0.0;
    double flRoot = 0.0;
    double z = 0.0;
    std::array<double, 3> rgbD{};

    static const ViewingConditions &standard();
};

} // namespace ostrel
