#pragma once

#include <array>
#include <cstdint>

namespace ostrel {

// A colour packed as 0xAARRGGBB.
using Argb = std::uint32_t;

// Linear RGB, each channel from 0 to 100.
using LinearRgb = std::array<double, 3>;

// Conversions between sRGB channels, linear light and CIE lightness (L*),
// the quantities the colour appearance model and tones are built on.
namespace srgb {

int red(Argb argb);
int green(Argb argb);
int blue(Argb argb);
Argb fromRgb(int red, int green, int blue);

// An sRGB channel (0 to 255) as linear light, 0 to 100.
double linearized(double channel);
// Linear light (0 to 100) as an sRGB channel, 0 to 255 and unrounded.
double trueDelinearized(double linear);
// As above, rounded and clamped to an 8-bit channel.
int delinearized(double linear);
Argb fromLinearRgb(const LinearRgb &linear);

// CIE XYZ of an sRGB colour, Y from 0 to 100.
std::array<double, 3> xyzFromArgb(Argb argb);

// Relative luminance Y (0 to 100) and L* (0 to 100) of CIE L*a*b*.
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
// The grey of the given L*.
Argb fromLstar(double lstar);

// The angle in degrees brought into [0, 360).
double sanitizeDegrees(double degrees);

} // namespace srgb
} // namespace ostrel
