#pragma once

#include <QColor>

namespace orvale {

// All tones of one hue at one chroma.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma);

    QColor tone(double tone) const;
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

} // namespace orvale
