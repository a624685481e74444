#include "services/Units.h"

namespace {
struct Paper {
    double width;
    double height;
};
// The A4 entry is deliberately 8.284 x 11.716 inches: scans are sized with it.
constexpr Paper kPapers[] = {{8.5, 11.0}, {8.284, 11.716}, {8.5, 14.0}, {8.5, 11.0}};
constexpr int kPaperCount = sizeof kPapers / sizeof kPapers[0];

const Paper& PaperAt(int index) {
    return kPapers[(index >= 0 && index < kPaperCount) ? index : 0];
}
} // namespace

double ConvertLength(double value, int fromUnit, int toUnit, double density) {
    if (fromUnit == toUnit)
        return value;
    switch (fromUnit) {
    case LENGTH_PIXELS:
        // A page without a resolution has no size: 0 rather than an infinity callers would turn into pixels.
        if ((toUnit == LENGTH_INCHES || toUnit == LENGTH_METRES) && density > 0.0)
            return value / density;
        break;
    case LENGTH_INCHES:
        if (toUnit == LENGTH_PIXELS)
            return value * density;
        if (toUnit == LENGTH_METRES)
            return value * kMetresPerInch;
        break;
    case LENGTH_METRES:
        if (toUnit == LENGTH_PIXELS)
            return value * density;
        if (toUnit == LENGTH_INCHES)
            return value * kInchesPerMetre;
        break;
    default:
        break;
    }
    return 0.0;
}

double GetPaperWidthInches(int index) {
    return PaperAt(index).width;
}
double GetPaperHeightInches(int index) {
    return PaperAt(index).height;
}

uint8_t DefaultDynamicVelocity(int kind) {
    // Indexed by dynamic-mark kind 0..15; later kinds play at 85.
    static constexpr uint8_t kVelocity[16] = {0,  0,   0,   45,  55,  65, 75,  85,
                                              95, 105, 115, 110, 110, 35, 125, 80};
    const int k = kind & 0xFF;
    return k < 16 ? kVelocity[k] : 85;
}
