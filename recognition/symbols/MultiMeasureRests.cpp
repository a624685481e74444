// Multi-measure rests: a thick bar on the middle staff line between two short strokes that reach from the
// second line to the fourth. The strokes are the columns that fill nearly all of that band; two strokes of
// about one height with a bar of even thickness between them make one rest.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// A closing stroke fills at least this share of the band from line 2 to line 4.
constexpr double kStrokeFill = 0.93;
// Strokes taller than this many staff spaces are barlines or stems, not the rest's ends.
constexpr double kStrokeMaxSpaces = 3.5;
// Strokes lower than this share of the fill threshold are ignored.
constexpr double kStrokeMinShare = 0.9;
// Two strokes close one bar when their heights differ by less than this share of the taller.
constexpr double kHeightTolerance = 0.1;
// Each column of the bar is at most this many times as thick as the previous one, and at least its inverse.
constexpr double kThicknessStep = 2.0;
// The bar's mean thickness, in staff spaces.
constexpr double kBarMinSpaces = 0.45;
constexpr double kBarMaxSpaces = 1.5;
// Kind of a multi-measure rest item.
constexpr int kMultiMeasureRestKind = 2;

struct TStroke {
    int first = 0, last = 0; // columns
    int top = 0, bottom = 0; // rows, both inclusive
    int Height() const { return bottom - top; }
};

// The bar between two strokes along row y: the columns from x0 to x1 each hold a black run at y whose
// thickness stays within a factor of two of the previous column's; their mean thickness in staff spaces.
bool EvenBar(const CRleImage& rle, int x0, int x1, int y, double space) {
    int sum = 0;
    int previous = -1;
    for (int x = x0; x <= x1; ++x) {
        int start = 0, end = 0;
        const int t = probe::ColumnRun(rle, x, y, &start, &end) ? end - start : 0;
        if (previous >= 0 && (t < previous / kThicknessStep || t > previous * kThicknessStep))
            return false;
        previous = t;
        sum += t;
    }
    const double mean = double(sum) / (x1 - x0) / space;
    return mean >= kBarMinSpaces && mean <= kBarMaxSpaces;
}

} // namespace

void CLocalizer::FindMultiMeasureRests(const TStaveRecord* stave, int16_t* profile, const TShortRect& band,
                                       int key) {
    if (!rle_ || !stave)
        return;
    const CRleImage& rle = *rle_;
    int32_t lines[6] = {band.left};
    CPageRecognizer::GetStaveLinesAtX(lines, stave);
    const int y2 = lines[2], y3 = lines[3], y4 = lines[4];
    const double s = stave->spacing;
    TShortRect box = band;
    box.top = static_cast<int16_t>(y2);
    box.bottom = static_cast<int16_t>(y4);
    int minimum = 0, maximum = 0, mean = 0;
    if (rle.ProfileColumns(box, &minimum, &maximum, &mean, profile) == 0 && maximum == 0)
        return;
    const int T = int(kStrokeFill * (y4 - y2));
    if (maximum < T || T <= 0)
        return;
    const int width = box.right - box.left;
    TStroke previous; // height 0 until a stroke is remembered
    bool havePrevious = false;
    for (int i = 0; i < width;) {
        if (profile[i] < T) {
            ++i;
            continue;
        }
        TStroke stroke;
        stroke.first = box.left + i;
        while (i < width && profile[i] >= T)
            ++i;
        stroke.last = box.left + i - 1;
        stroke.top = stroke.bottom = y3;
        for (int x = stroke.first; x <= stroke.last; ++x) {
            int start = 0, end = 0;
            if (probe::ColumnRun(rle, x, y3, &start, &end)) {
                stroke.top = std::min(stroke.top, start);
                stroke.bottom = std::max(stroke.bottom, end - 1);
            }
        }
        const int H = stroke.Height();
        if (H > kStrokeMaxSpaces * s || H < kStrokeMinShare * T)
            continue;
        const int H0 = havePrevious ? previous.Height() : 0;
        if (std::abs(H0 - H) >= kHeightTolerance * std::max(H0, H)) {
            previous = stroke;
            havePrevious = true;
            continue;
        }
        const int x0 = previous.last + 2;
        const int x1 = stroke.first - 2;
        if (x1 - x0 < s || !EvenBar(rle, x0, x1, y3, s))
            continue;
        multiMeasureRests.AddItem(key, TLocBox{x0, stroke.top, x1, stroke.bottom}, kMultiMeasureRestKind);
        previous = stroke;
    }
}

} // namespace recognition
