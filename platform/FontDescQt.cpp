// Apart from the record code, so that what reads fonts from files does not need Qt's GUI library.
#include "platform/FontDesc.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>

namespace platform {

QFont ToQFont(const FontDesc& desc, double scale) {
    QFont font(QString::fromStdString(desc.faceName));
    font.setItalic(desc.italic != 0);
    font.setUnderline(desc.underline != 0);
    font.setStrikeOut(desc.strikeOut != 0);
    // Weights 1..1000 map linearly enough onto Qt's 1..1000 scale.
    if (desc.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(desc.weight, 1, 1000)));
    font.setHintingPreference(QFont::PreferNoHinting);
    double h = std::abs(static_cast<double>(desc.height)) * scale;
    if (h <= 0)
        h = 12.0 * scale;
    if (desc.height > 0) {
        // Cell height asked: find the em size whose ascent + descent gives it.
        QFont probe = font;
        probe.setPixelSize(100);
        QFontMetricsF fm(probe);
        double cell = fm.ascent() + fm.descent();
        if (cell > 0)
            h = h * 100.0 / cell;
    }
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(h))));
    return font;
}

} // namespace platform
