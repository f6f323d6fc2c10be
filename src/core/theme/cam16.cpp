/*
 * Computes the hue and chroma of an sRGB colour with the CAM16 model. The colour becomes XYZ, then
 * three compressed cone responses, then the opponent axes a and b, whose angle gives the hue and
 * whose length feeds the chroma. Lightness is worked out only because chroma depends on it.
 */
#include "core/theme/cam16.h"

#include "core/theme/viewing_conditions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel {

namespace {

double signum(double value)
{
    return value < 0.0 ? -1.0 : value == 0.0 ? 0.0 : 1.0;
}

// Post-adaptation cone response of one illuminant-discounted channel.
double adapted(double discounted, const ViewingConditions &vc)
{
    return chromaticAdaptation(vc.fl * discounted / 100.0);
}

} // namespace

// Compresses the magnitude and puts the sign back afterwards, since a negative base with a
// fractional exponent gives NaN. The result stays between -400 and 400.
double chromaticAdaptation(double scaledSignal)
{
    const double factor = std::pow(std::abs(scaledSignal), 0.42);
    return signum(scaledSignal) * 400.0 * factor / (factor + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // Solves the forward formula for its factor: 200 gives 27.13 * 200 / 200 = 27.13. The input
    // must lie strictly between -400 and 400, as the divisor reaches zero at those ends.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

Cam16 Cam16::fromArgb(Argb argb)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    const auto [x, y, z] = srgb::xyzFromArgb(argb);

    const double rA = adapted(vc.rgbD[0] * (0.401288 * x + 0.650173 * y - 0.051461 * z), vc);
    const double gA = adapted(vc.rgbD[1] * (-0.250268 * x + 1.204414 * y + 0.045854 * z), vc);
    const double bA = adapted(vc.rgbD[2] * (-0.002079 * x + 0.048952 * y + 0.953127 * z), vc);

    // Opponent dimensions: redness-greenness and yellowness-blueness.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    const double atanDegrees = std::atan2(b, a) * 180.0 / std::numbers::pi;
    // atan2 yields -180 to 180 degrees, so the negative half moves up a turn: -90 becomes 270.
    const double hue = atanDegrees < 0.0      ? atanDegrees + 360.0
                       : atanDegrees >= 360.0 ? atanDegrees - 360.0
                                              : atanDegrees;

    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * std::numbers::pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where u is 0; t and the chroma then come
    // out as 0.
    const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.backgroundYToWhiteY), 0.73);
    return {hue, alpha * std::sqrt(j / 100.0)};
}

} // namespace ostrel
