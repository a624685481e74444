// Segno and coda signs: compact blobs above the stave near the start of a measure, judged by the area
// classifier. A coda must also have its vertical stroke through the middle.
#include "recognition/control/GlyphClassifier.h"
#include "recognition/control/GlyphPicture.h"
#include "recognition/control/Localizer.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>

namespace recognition {

namespace {

// The band sought reaches this many staff spaces either side of the measure's start.
constexpr int kBandSpaces = 4;
// A sign is at least this many staff spaces high; its growth stops at this size.
constexpr double kMinHeightSpaces = 1.5;
constexpr int kGrowLimitSpaces = 6;
// The coda's stroke through its middle is longer than this share of the sign's width, within this many
// columns left of the middle (and one fewer right of it).
constexpr double kCodaStrokeShare = 0.8;
constexpr int kCodaStrokeReach = 3;

constexpr char kCoda = 'C';
constexpr char kNoSign = '0';

} // namespace

int CLocalizer::FindJumpSigns(const TStaveRecord* stave, const TShortRect& aboveBox, int16_t* columnProfile,
                              int16_t* rowProfile, int* runningX, int key) {
    if (!rle_ || !stave || !runningX)
        return 0;
    const CRleImage& rle = *rle_;
    const int s = stave->spacing;
    TShortRect band;
    SetShortRect(&band, std::max(*runningX + 1, aboveBox.left - kBandSpaces * s), aboveBox.top,
                 std::min(aboveBox.left + kBandSpaces * s, rle.Width()),
                 std::max(0, aboveBox.bottom - s / 2));
    *runningX = aboveBox.left + kBandSpaces * s;
    int minimum = 0, maximum = 0, mean = 0;
    rle.ProfileColumns(band, &minimum, &maximum, &mean, columnProfile);
    if (maximum <= s)
        return 0;
    const int width = band.right - band.left;
    for (int i = 0; i < width;) {
        if (columnProfile[i] <= s) {
            ++i;
            continue;
        }
        const int f = i;
        while (i < width && columnProfile[i] > s)
            ++i;
        TShortRect block = band;
        block.left = static_cast<int16_t>(band.left + f);
        block.right = static_cast<int16_t>(band.left + i);
        rle.ProfileRows(block, &minimum, &maximum, &mean, rowProfile);
        const int rows = block.bottom - block.top;
        for (int r = 0; r < rows;) {
            if (rowProfile[r] == 0) {
                ++r;
                continue;
            }
            const int first = r;
            while (r < rows && rowProfile[r] > 0)
                ++r;
            TShortRect area = block;
            area.top = static_cast<int16_t>(block.top + first);
            area.bottom = static_cast<int16_t>(block.top + r);
            ClassifyJumpArea(area, stave, runningX, key);
        }
    }
    return 0;
}

void CLocalizer::ClassifyJumpArea(const TShortRect& candidate, const TStaveRecord* stave, int* runningX,
                                  int key) {
    if (!rle_ || !AreaModel().trained)
        return;
    const CRleImage& rle = *rle_;
    const int s = stave->spacing;
    TShortRect area = candidate;
    if (area.bottom - area.top < kMinHeightSpaces * s ||
        !rle.GrowRectToInkFreeBorder(&area, kGrowLimitSpaces * s))
        return;
    if (area.right - area.left < s || area.bottom - area.top < s)
        return;
    const TLocBox box{area.left, area.top, area.right, area.bottom};
    const long size = long(box.Width()) * box.Height();
    for (int i = 0; i < jumps.GetCount();) {
        const TLocBox& held = jumps.GetItem(i).box;
        const bool meets = std::max(held.left, box.left) < std::min(held.right, box.right) &&
                           std::max(held.top, box.top) < std::min(held.bottom, box.bottom);
        if (!meets) {
            ++i;
            continue;
        }
        if (size < long(held.Width()) * held.Height())
            return;
        jumps.RemoveAt(i);
    }
    *runningX = box.right;
    const std::unique_ptr<CImage> picture = CutOutInk(rle, box);
    if (!picture)
        return;
    CAreaClassifier classifier;
    const char answer = classifier.Classify(*picture);
    if (answer == kNoSign)
        return;
    if (answer == kCoda) {
        const int centre = (box.left + box.right) / 2;
        const int middle = (box.top + box.bottom) / 2;
        bool stroke = false;
        for (int x = centre - kCodaStrokeReach; x < centre + kCodaStrokeReach && !stroke; ++x) {
            int start = 0, end = 0;
            stroke = probe::ColumnRun(rle, x, middle, &start, &end) &&
                     end - start > kCodaStrokeShare * box.Width();
        }
        if (!stroke)
            return;
    }
    jumps.AddJump(key, box, answer);
}

} // namespace recognition
