/*
 * Converts sRGB colours to hue, chroma and tone and back. The forward path linearises the
 * channels, turns them into XYZ and takes hue and chroma from the CAM16 cone responses, but tone
 * from Y alone. The way back has to search, because the tone fixes Y while the CAM16 inverse wants
 * J: an inner bisection finds the J that gives the wanted luminance, and an outer one lowers
 * chroma until the result fits sRGB. Both directions share one set of viewing conditions, so they
 * undo each other only while their formulas use the same constants.
 */
#include "theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvale {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 multiply(const Mat3& m, const Vec3& v) {
    Vec3 out{};
    for (int row = 0; row < 3; ++row)
        out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
    return out;
}

// sRGB (D65) primaries; XYZ on the 0..100 scale.
constexpr Mat3 kSrgbToXyz{
    {{0.41233895, 0.35762064, 0.18051042}, {0.2126, 0.7152, 0.0722}, {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToSrgb{{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                           {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
                           {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
// CAM16 cone space.
constexpr Mat3 kXyzToCam16{
    {{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 kCam16ToXyz{{{1.8620678, -1.0112547, 0.14918678},
                            {0.38752654, 0.62144744, -0.00897398},
                            {-0.01584150, -0.03412294, 1.0499644}}};
constexpr Vec3 kWhitePoint{95.047, 100.0, 108.883};

// The cube-root and straight parts of the L* curve meet here: kKappa * kEpsilon is 8, so both
// branches give L* 8 and the curve has no jump.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// Takes a channel in 0..255 to linear light in 0..100. Channels 0 to 10 lie on the straight part
// of the curve, since 10 / 255 is about 0.039.
double linearized(int channel) {
    const double c = channel / 255.0;
    return 100.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// A negative input takes the straight branch, so std::pow never sees a negative base, and the
// clamp keeps the rounded result a valid channel.
int delinearized(double linear) {
    const double c = linear / 100.0;
    const double encoded = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(encoded * 255.0)), 0, 255);
}

Vec3 xyzFromColor(const QColor& color) {
    return multiply(kSrgbToXyz,
                    {linearized(color.red()), linearized(color.green()), linearized(color.blue())});
}

double signum(double x) {
    return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}
double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// The default viewing conditions: average surround, mid-grey background (L* 50), a dim adapting field.
struct ViewingConditions {
    // Derived once in the constructor and then only read; aw is the achromatic response of the
    // white point, the value that corresponds to J = 100.
    double n, aw, nbb, ncb, c, nc, fl, z, flRoot;
    Vec3 rgbD;

    ViewingConditions() {
        // L* 50 is a Y of about 18.42, which makes this about 11.73.
        const double adaptingLuminance = 200.0 / std::numbers::pi * Hct::yFromLstar(50.0) / 100.0;
        const double backgroundY = Hct::yFromLstar(50.0);
        const double f = 1.0;
        c = 0.69;
        nc = f;
        const Vec3 rgbW = multiply(kXyzToCam16, kWhitePoint);
        // Comes to about 0.845 here. Anything below 1 means the white point is only partly adapted
        // away.
        const double d =
            std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        // With d at 1 each gain would bring the white point's cone response to exactly 100; with d
        // at 0 it would leave the response alone.
        for (int i = 0; i < 3; ++i)
            rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        fl = k4 * adaptingLuminance + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * adaptingLuminance);
        flRoot = std::pow(fl, 0.25);
        n = backgroundY / kWhitePoint[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        Vec3 rgbA{};
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * factor / (factor + 27.13);
        }
        // The weights equal those of p2 in cam16FromXyz, so the white point itself gets a J of
        // 100. This needs nbb, fl and rgbD to be set already.
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    }
};

// Built on the first call and shared by both directions of the conversion.
const ViewingConditions& viewing() {
    static const ViewingConditions conditions;
    return conditions;
}

double eccentricity(double hueRadians) {
    return 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
}

// The hue is in degrees from 0 and j is the CAM16 lightness, which differs from the L* tone that
// Hct keeps.
struct Cam16 {
    double hue;
    double chroma;
    double j;
};

Cam16 cam16FromXyz(const Vec3& xyz) {
    const auto& vc = viewing();
    const Vec3 rgbC = multiply(kXyzToCam16, xyz);
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        const double adapted = vc.rgbD[i] * rgbC[i];
        // The power is taken of the magnitude and the sign put back afterwards, because a negative
        // base with a fractional exponent gives NaN.
        const double factor = std::pow(vc.fl * std::abs(adapted) / 100.0, 0.42);
        rgbA[i] = signum(adapted) * 400.0 * factor / (factor + 27.13);
    }
    // Both opponent values vanish when the three responses are equal: 11 - 12 + 1 and 1 + 1 - 2
    // are 0.
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
    // std::atan2 yields -180 to 180 degrees, so -90 becomes 270.
    hue = hue < 0 ? hue + 360.0 : (hue >= 360.0 ? hue - 360.0 : hue);
    const double j = 100.0 * std::pow(p2 * vc.nbb / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double p1 = 50000.0 / 13.0 * eccentricity(radians(huePrime)) * vc.nc * vc.ncb;
    // The added 0.305 keeps the divisor above zero for black, where u is 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return {hue, alpha * std::sqrt(j / 100.0), j};
}

// Linear sRGB (0..100) of the CAM16 colour with lightness J, chroma and hue.
Vec3 linearRgbFromCam16(double j, double chroma, double hue) {
    const auto& vc = viewing();
    // A J of 0 would divide by zero. With alpha at 0, t, a and b also become 0 and the colour
    // carries only lightness.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double h = radians(hue);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eccentricity(h) * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double sinH = std::sin(h);
    const double cosH = std::cos(h);
    // Solves the forward formula for t backwards, giving the length of the (a, b) vector whose
    // direction is the hue.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * cosH + 108.0 * t * sinH);
    const double a = gamma * cosH;
    const double b = gamma * sinH;
    const Vec3 rgbA{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                    (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                    (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF{};
    for (int i = 0; i < 3; ++i) {
        // Inverts x = 400 f / (f + 27.13). Beyond 400 the quotient turns negative, and the maximum
        // with 0 keeps std::pow from returning NaN.
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        rgbF[i] = signum(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / vc.rgbD[i];
    }
    return multiply(kXyzToSrgb, multiply(kCam16ToXyz, rgbF));
}

// This is the Y row of the matrix alone. Its weights add up to 1, so a grey with three equal
// channels has that same value as its luminance.
double relativeLuminance(const Vec3& linearRgb) {
    return kSrgbToXyz[1][0] * linearRgb[0] + kSrgbToXyz[1][1] * linearRgb[1] +
           kSrgbToXyz[1][2] * linearRgb[2];
}

bool inGamut(const Vec3& linearRgb) {
    // Absorbs the small errors of the rounded matrices and the search; delinearized still turns
    // -0.01 into 0 and 100.01 into 255.
    constexpr double tolerance = 0.01;
    return std::ranges::all_of(linearRgb, [](double c) { return c >= -tolerance && c <= 100.0 + tolerance; });
}

// Y grows with J at a fixed hue and chroma, so bisection finds the J that gives the tone.
Vec3 linearRgbAtY(double targetY, double chroma, double hue) {
    double low = 0.0;
    double high = 100.0;
    Vec3 rgb{};
    // Fifty halvings narrow the range of 100 to about 1e-13, and the colour of the last midpoint
    // is returned.
    for (int step = 0; step < 50; ++step) {
        const double j = (low + high) / 2.0;
        rgb = linearRgbFromCam16(j, chroma, hue);
        (relativeLuminance(rgb) < targetY ? low : high) = j;
    }
    return rgb;
}

// A true sRGB grey: CAM16's zero chroma is tinted by its incomplete adaptation to the white point.
Vec3 greyAtY(double y) {
    return {y, y, y};
}

QColor colorFromLinearRgb(const Vec3& rgb) {
    return QColor(delinearized(rgb[0]), delinearized(rgb[1]), delinearized(rgb[2]));
}

} // namespace

Hct::Hct(double hue, double chroma, double tone)
    : m_hue(hue)
    , m_chroma(chroma)
    , m_tone(tone) {}

double Hct::lstarFromY(double y) {
    const double ratio = y / 100.0;
    const double f = ratio > kEpsilon ? std::cbrt(ratio) : (kKappa * ratio + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

double Hct::yFromLstar(double lstar) {
    const double ft = (lstar + 16.0) / 116.0;
    const double ft3 = ft * ft * ft;
    return 100.0 * (ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa);
}

// Gives the same value as the tone of fromColor without the CAM16 work.
double Hct::lstarFromColor(const QColor& color) {
    return lstarFromY(xyzFromColor(color)[1]);
}

Hct Hct::fromColor(const QColor& color) {
    const Vec3 xyz = xyzFromColor(color);
    const Cam16 cam = cam16FromXyz(xyz);
    return Hct(cam.hue, cam.chroma, lstarFromY(xyz[1]));
}

QColor Hct::toColor(double hue, double chroma, double tone) {
    // The two ends are settled before any search, whatever hue and chroma were asked for.
    if (tone <= 0.0)
        return QColor(0, 0, 0);
    if (tone >= 100.0)
        return QColor(255, 255, 255);
    const double targetY = yFromLstar(tone);
    if (chroma < 1e-4)
        return colorFromLinearRgb(greyAtY(targetY));
    const Vec3 wanted = linearRgbAtY(targetY, chroma, hue);
    if (inGamut(wanted))
        return colorFromLinearRgb(wanted);
    // Out of gamut: keep hue and tone, give up chroma until the colour fits.
    double low = 0.0;
    double high = chroma;
    // A grey of this luminance fits the gamut, so there is a usable answer even if no step below
    // finds one.
    Vec3 best = greyAtY(targetY);
    // Twenty-four halvings bring a chroma of 120 to within about 0.00001. Each step runs a full
    // search for J.
    for (int step = 0; step < 24; ++step) {
        const double c = (low + high) / 2.0;
        // J is solved again for each chroma, because keeping the old J would let the tone drift.
        const Vec3 rgb = linearRgbAtY(targetY, c, hue);
        if (inGamut(rgb)) {
            // Only a colour that fits is kept, so the result stays on the inner side of the gamut
            // boundary.
            best = rgb;
            low = c;
        } else {
            high = c;
        }
    }
    return colorFromLinearRgb(best);
}

} // namespace orvale
