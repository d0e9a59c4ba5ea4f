#pragma once

#include <QColor>

namespace orvale {

// A colour as CAM16 hue and chroma with CIE L* as tone: the space Material 3 builds its palettes in.
class Hct {
public:
    static Hct fromColor(const QColor& color);
    // The sRGB colour with this hue and tone and the largest chroma up to the one asked that fits the gamut.
    static QColor toColor(double hue, double chroma, double tone);

    static double lstarFromY(double y);
    static double yFromLstar(double lstar);
    static double lstarFromColor(const QColor& color);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }

private:
    Hct(double hue, double chroma, double tone);

    double m_hue;
    double m_chroma;
    double m_tone;
};

} // namespace orvale
