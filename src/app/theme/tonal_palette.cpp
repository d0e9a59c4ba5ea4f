/*
 * Keeps a hue and a chroma and computes each tone anew on request.
 */
#include "theme/tonal_palette.h"

#include "theme/hct.h"

namespace orvale {

TonalPalette::TonalPalette(double hue, double chroma)
    : m_hue(hue)
    , m_chroma(chroma) {}

QColor TonalPalette::tone(double tone) const {
    return Hct::toColor(m_hue, m_chroma, tone);
}

} // namespace orvale
