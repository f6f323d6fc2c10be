#include "core/theme/hct_solver.h"

#include "core/theme/cam16.h"
#include "core/theme/viewing_conditions.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace ostrel {

namespace {

// Linear RGB to cone responses with the standard frame's illuminant
// discounted and its luminance-level factor applied, and back.
using Matrix = std::array<std::array<double, 3>, 3>;

constexpr Matrix kScaledDiscountFromLinearRgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};

constexpr Matrix kLinearRgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};

constexpr std::array<double, 3> kYFromLinearRgb{0.2126, 0.7152, 0.0722};

constexpr double kPi = std::numbers::pi;

LinearRgb multiply(const LinearRgb &v, const Matrix &m)
{
    return {v[0] * m[0][0] + v[1] * m[0][1] + v[2] * m[0][2],
            v[0] * m[1][0] + v[1] * m[1][1] + v[2] * m[1][2],
            v[0] * m[2][0] + v[1] * m[2][1] + v[2] * m[2][2]};
}

double sanitizeRadians(double angle)
{
    return std::fmod(angle + kPi * 8.0, kPi * 2.0);
}

// Linear values where a channel's rounded sRGB value steps from i to i + 1.
const std::array<double, 255> &criticalPlanes()
{
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> values{};
        for (int i = 0; i < 255; ++i)
            values[i] = srgb::linearized(i + 0.5);
        return values;
    }();
    return planes;
}

// CAM16 hue of a linear RGB colour, in radians.
double hueOf(const LinearRgb &linear)
{
    const LinearRgb scaled = multiply(linear, kScaledDiscountFromLinearRgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// The point of segment source-target whose coordinate on `axis` is `coordinate`.
LinearRgb setCoordinate(const LinearRgb &source, double coordinate, const LinearRgb &target, int axis)
{
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {source[0] + (target[0] - source[0]) * t,
            source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

bool isBounded(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// The nth of the 12 edges of the RGB cube crossed by the plane of luminance y,
// if the plane crosses it inside the cube.
std::optional<LinearRgb> nthVertex(double y, int n)
{
    const auto [kR, kG, kB] = kYFromLinearRgb;
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    LinearRgb vertex;
    if (n < 4)
        vertex = {(y - coordA * kG - coordB * kB) / kR, coordA, coordB};
    else if (n < 8)
        vertex = {coordB, (y - coordB * kR - coordA * kB) / kG, coordA};
    else
        vertex = {coordA, coordB, (y - coordA * kR - coordB * kG) / kB};
    const double solved = vertex[n < 4 ? 0 : n < 8 ? 1 : 2];
    if (!isBounded(solved))
        return std::nullopt;
    return vertex;
}

// The edge of the luminance-y slice of the cube that contains the target hue.
std::pair<LinearRgb, LinearRgb> bisectToSegment(double y, double targetHue)
{
    LinearRgb left{-1.0, -1.0, -1.0};
    LinearRgb right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const std::optional<LinearRgb> mid = nthVertex(y, n);
        if (!mid)
            continue;
        const double midHue = hueOf(*mid);
        if (!initialized) {
            left = right = *mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = *mid;
                rightHue = midHue;
            } else {
                left = *mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

int criticalPlaneBelow(double x)
{
    return int(std::floor(x - 0.5));
}

int criticalPlaneAbove(double x)
{
    return int(std::ceil(x - 0.5));
}

// Narrows [left, right] along one axis, stepping on the planes where that
// channel's rounded value changes.
void bisectAxis(LinearRgb &left, double &leftHue, LinearRgb &right, double targetHue, int axis)
{
    int lPlane;
    int rPlane;
    if (left[axis] < right[axis]) {
        lPlane = criticalPlaneBelow(srgb::trueDelinearized(left[axis]));
        rPlane = criticalPlaneAbove(srgb::trueDelinearized(right[axis]));
    } else {
        lPlane = criticalPlaneAbove(srgb::trueDelinearized(left[axis]));
        rPlane = criticalPlaneBelow(srgb::trueDelinearized(right[axis]));
    }
    for (int i = 0; i < 8 && std::abs(rPlane - lPlane) > 1; ++i) {
        const int mPlane = int(std::floor((lPlane + rPlane) / 2.0));
        const LinearRgb mid = setCoordinate(left, criticalPlanes()[mPlane], right, axis);
        const double midHue = hueOf(mid);
        if (areInCyclicOrder(leftHue, targetHue, midHue)) {
            right = mid;
            rPlane = mPlane;
        } else {
            left = mid;
            leftHue = midHue;
            lPlane = mPlane;
        }
    }
}

// The colour of luminance y and the target hue on the surface of the cube.
LinearRgb bisectToLimit(double y, double targetHue)
{
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] != right[axis])
            bisectAxis(left, leftHue, right, targetHue, axis);
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

// Linear RGB of the CAM16 colour of lightness J, hue and chroma, inverting the
// model with the standard frame's constants.
LinearRgb linearRgbOfCam(double j, double chroma, double hSin, double hCos, double p1, double tInnerCoeff)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    const double jNormalized = j / 100.0;
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
    const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const std::array<double, 3> coneSignals{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                                            inverseChromaticAdaptation(bA)};
    return multiply(coneSignals, kLinearRgbFromScaledDiscount);
}

// Newton's method on J for the colour of the hue, chroma and luminance y;
// nothing when that colour is outside sRGB.
std::optional<Argb> findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.backgroundYToWhiteY), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const LinearRgb linear = linearRgbOfCam(j, chroma, hSin, hCos, p1, tInnerCoeff);
        if (linear[0] < 0 || linear[1] < 0 || linear[2] < 0)
            return std::nullopt;
        const double fnj = kYFromLinearRgb[0] * linear[0] + kYFromLinearRgb[1] * linear[1]
            + kYFromLinearRgb[2] * linear[2];
        if (fnj <= 0)
            return std::nullopt;
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linear[0] > 100.01 || linear[1] > 100.01 || linear[2] > 100.01)
                return std::nullopt;
            return srgb::fromLinearRgb(linear);
        }
        // 2 * fn(j) / j approximates fn'(j).
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return std::nullopt;
}

} // namespace

Argb solveHct(double hueDegrees, double chroma, double tone)
{
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999)
        return srgb::fromLstar(tone);
    const double hueRadians = srgb::sanitizeDegrees(hueDegrees) / 180 * kPi;
    const double y = srgb::yFromLstar(tone);
    if (const std::optional<Argb> exact = findResultByJ(hueRadians, chroma, y))
        return *exact;
    return srgb::fromLinearRgb(bisectToLimit(y, hueRadians));
}

} // namespace ostrel
