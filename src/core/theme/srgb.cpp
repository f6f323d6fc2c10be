/*
 * Converts between 8-bit ARGB, linear RGB, XYZ and L*. Encoded channels run from 0 to 255, linear
 * ones and luminance Y from 0 to 100. Alpha is ignored on reading and set to opaque on writing.
 */
#include "core/theme/srgb.h"

#include <algorithm>
#include <cmath>

namespace ostrel::srgb {

namespace {

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// A cube root with a straight line near black. The two meet at kEpsilon, where both give 6/29,
// which is L* 8.
double labF(double t)
{
    return t > kEpsilon ? std::pow(t, 1.0 / 3.0) : (kKappa * t + 16.0) / 116.0;
}

double labInverseF(double ft)
{
    const double ft3 = ft * ft * ft;
    // Tests the cube against kEpsilon, so the branch matches the one labF took.
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

} // namespace

int red(Argb argb)
{
    return (argb >> 16) & 0xff;
}

int green(Argb argb)
{
    return (argb >> 8) & 0xff;
}

int blue(Argb argb)
{
    return argb & 0xff;
}

Argb fromRgb(int red, int green, int blue)
{
    // The mask wraps rather than clamps, turning 256 into 0, so channels must already be in range.
    return 0xff000000u | (Argb(red & 0xff) << 16) | (Argb(green & 0xff) << 8) | Argb(blue & 0xff);
}

double linearized(double channel)
{
    const double normalized = channel / 255.0;
    // The same split as in trueDelinearized, seen from the encoded side: 0.0031308 * 12.92 =
    // 0.040449936.
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

double trueDelinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double encoded = normalized <= 0.0031308 ? normalized * 12.92
                                                   : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return encoded * 255.0;
}

int delinearized(double linear)
{
    return std::clamp(int(std::round(trueDelinearized(linear))), 0, 255);
}

Argb fromLinearRgb(const LinearRgb &linear)
{
    return fromRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

double yFromLstar(double lstar)
{
    // Tone 50 gives 66 / 116 = 0.569, whose cube is 0.184, so Y is about 18.4.
    return 100.0 * labInverseF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

std::array<double, 3> xyzFromArgb(Argb argb)
{
    const double r = linearized(red(argb));
    const double g = linearized(green(argb));
    const double b = linearized(blue(argb));
    return {0.41233895 * r + 0.35762064 * g + 0.18051042 * b,
            0.2126 * r + 0.7152 * g + 0.0722 * b,
            0.01932141 * r + 0.11916382 * g + 0.95034478 * b};
}

double lstarFromArgb(Argb argb)
{
    return lstarFromY(xyzFromArgb(argb)[1]);
}

Argb fromLstar(double lstar)
{
    // The Y weights add up to 1, so a grey whose linear channels all equal Y has that luminance.
    const int channel = delinearized(yFromLstar(lstar));
    return fromRgb(channel, channel, channel);
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its input: -390 becomes -30, then 330.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

} // namespace ostrel::srgb
