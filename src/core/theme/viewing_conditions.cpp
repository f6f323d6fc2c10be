#include "core/theme/viewing_conditions.h"

#include "core/theme/cam16.h"
#include "core/theme/srgb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel {

namespace {

constexpr std::array<double, 3> kWhitePointD65{95.047, 100.0, 108.883};
constexpr double kBackgroundLstar = 50.0;
constexpr double kSurround = 2.0;

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

// The white point as cone responses.
std::array<double, 3> whiteConeResponses()
{
    const auto &[x, y, z] = kWhitePointD65;
    return {x * 0.401288 + y * 0.650173 + z * -0.051461,
            x * -0.250268 + y * 1.204414 + z * 0.045854,
            x * -0.002079 + y * 0.048952 + z * 0.953127};
}

ViewingConditions makeStandard()
{
    const double adaptingLuminance = 200.0 / std::numbers::pi * srgb::yFromLstar(50.0) / 100.0;
    const std::array<double, 3> rgbW = whiteConeResponses();
    const double f = 0.8 + kSurround / 10.0;

    ViewingConditions vc;
    vc.c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    vc.nc = f;
    const double d = std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
    for (int i = 0; i < 3; ++i)
        vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;

    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4f = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4f * k4f * std::cbrt(5.0 * adaptingLuminance);
    vc.flRoot = std::pow(vc.fl, 0.25);
    vc.backgroundYToWhiteY = srgb::yFromLstar(kBackgroundLstar) / kWhitePointD65[1];
    vc.z = 1.48 + std::sqrt(vc.backgroundYToWhiteY);
    vc.nbb = 0.725 / std::pow(vc.backgroundYToWhiteY, 0.2);
    vc.ncb = vc.nbb;

    std::array<double, 3> rgbA{};
    for (int i = 0; i < 3; ++i)
        rgbA[i] = chromaticAdaptation(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0);
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    return vc;
}

} // namespace

const ViewingConditions &ViewingConditions::standard()
{
    static const ViewingConditions conditions = makeStandard();
    return conditions;
}

} // namespace ostrel
