// The connecting-line test: whether a box holds a free-standing vertical line (a barline or connector)
// rather than a line that stands in other ink.
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace recognition {

namespace {

// A line's columns within this far of a stave's right end (2.5 U) or left end (1.5 U) stand at the end: a
// barline or the stave's own start line.
constexpr int kNearRightHalfUnits = 5;
constexpr int kNearLeftHalfUnits = 3;
// The strips beside the line, first 2 U wide over the box less a U at each end, then 4 U wide over each half.
constexpr int kNearStripUnits = 2;
constexpr int kHalfStripUnits = 4;

// The line's columns in the box's column profile: from the column of most ink nearest the middle, out to
// the first columns under the threshold (halfway between the most and the mean).
struct TLineColumns {
    int left = 0;
    int right = 0;
};

TLineColumns FindLineColumns(const int16_t* profile, const TShortRect& b, int most, int mean) {
    const int threshold = (most + mean + 1) >> 1;
    auto value = [&](int x) { return profile[x - b.left]; };
    const int mid = (b.left + b.right) >> 1;
    int c = mid;
    for (int k = 0; mid + k < b.right && mid - k >= b.left; ++k) {
        if (value(mid + k) >= most) {
            c = mid + k;
            break;
        }
        if (value(mid - k) >= most) {
            c = mid - k;
            break;
        }
    }
    TLineColumns line{b.left, b.right};
    for (int x = c; x < b.right; ++x)
        if (value(x) < threshold) {
            line.right = x;
            break;
        }
    for (int x = c; x >= b.left + 1; --x)
        if (value(x) < threshold) {
            line.left = x;
            break;
        }
    return line;
}

bool StandsAtStaveEnd(const TLineColumns& line, const TStaveRecord& stave, int unit) {
    const int centre = (line.left + line.right + 1) >> 1;
    for (int x : {line.left, line.right, centre})
        if (std::abs(x - stave.right) <= (kNearRightHalfUnits * unit) >> 1)
            return true;
    for (int x : {line.left, line.right, centre})
        if (std::abs(x - stave.left) <= (kNearLeftHalfUnits * unit) >> 1)
            return true;
    return false;
}

// The least ink of a strip's columns; 0 for an empty strip or one wider than the buffer.
int StripMinimum(const CRleImage& rle, std::vector<int16_t>& strip, int left, int top, int right,
                 int bottom) {
    TShortRect r;
    SetShortRect(&r, left, top, right, bottom);
    if (IsShortRectEmpty(&r) || right - left > static_cast<int>(strip.size()))
        return 0;
    int least, most, mean;
    rle.ProfileColumns(r, &least, &most, &mean, strip.data());
    return least;
}

// The least ink either side of the line: what stands beside it all along.
struct TSideInk {
    int left = 0;
    int right = 0;
    int Larger() const { return std::max(left, right); }
    int Difference() const { return std::abs(left - right); }
};

} // namespace

// The line stands in other ink when the strips beside it carry ink unevenly; near the stave's right end a
// line with ink on one side only must be tall enough for a barline.
int CPageStage::IsConnectingLine(const TStaveRecord* stave, const TShortRect& box, int limit) const {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int sp = stave->spacing;
    const int lw = stave->lineWeight;
    int low, most, mean;
    const TShortRect clipped = ClippedBox(box.left, box.top, box.right, box.bottom);
    if (IsShortRectEmpty(&clipped))
        return 0;
    ProfileColumnsOf(clipped, &low, &most, &mean, profile_);
    const TLineColumns line = FindLineColumns(profile_, clipped, most, mean);
    if (StandsAtStaveEnd(line, *stave, U))
        return 1;

    std::vector<int16_t> strip(4 * U + 16);
    const int rowTop = std::max(0, box.top + U);
    const int rowBottom = std::min(H, box.bottom - U);
    TSideInk side{StripMinimum(rle_, strip, std::max(0, line.left - kNearStripUnits * U), rowTop,
                               std::max(0, line.left), rowBottom),
                  StripMinimum(rle_, strip, std::min(W, line.right), rowTop,
                               std::min(W, line.right + kNearStripUnits * U), rowBottom)};
    // Heavy ink on one side, over a line's weight or a spacing: a letter or note beside the line (-1 when
    // over 1.25 spacings, -2 otherwise).
    if (side.Larger() > std::max(lw, sp) + U && side.Difference() > ((U + 1) >> 1))
        return side.Larger() >= sp + ((sp + 2) >> 2) ? -1 : -2;
    const int difference = side.Difference();
    if (difference >= std::max(U, std::min(side.left, side.right))) {
        if (std::abs(line.right - stave->right) < 2 * U) {
            const TShortRect r =
                ClippedBox(std::max(0, line.left - (U >> 1)), std::max(0, static_cast<int>(box.top)),
                           std::min(W, line.right + (U >> 1)), std::min(H, static_cast<int>(box.bottom)));
            if (IsShortRectEmpty(&r))
                return 0;
            int mn, mx, mMean;
            ProfileColumnsOf(r, &mn, &mx, &mMean, profile_);
            return mx > sp + (sp >> 1) + limit ? 1 : 0;
        }
        if (difference > U + (U >> 1) && side.Larger() > sp - (difference >> 2) - U)
            return 0;
    }
    // Each half of the box: the sides agree within half a spacing, and the line rises over them by more.
    const int half = (box.top + box.bottom) >> 1;
    for (const auto& rows : {std::pair<int, int>(box.top, half), std::pair<int, int>(half, box.bottom)}) {
        const int top = std::max(0, rows.first);
        const int bottom = std::min(H, rows.second);
        side = {StripMinimum(rle_, strip, std::max(0, line.left - kHalfStripUnits * U), top,
                             std::max(0, line.left), bottom),
                StripMinimum(rle_, strip, std::min(W, line.right), top,
                             std::min(W, line.right + kHalfStripUnits * U), bottom)};
        const TShortRect lineBox = ClippedBox(line.left, top, line.right, bottom);
        int lineMost = 0;
        if (!IsShortRectEmpty(&lineBox)) {
            int mn, mMean;
            ProfileColumnsOf(lineBox, &mn, &lineMost, &mMean, profile_);
        }
        if (side.Difference() > (sp >> 1) || lineMost - side.Larger() <= (sp >> 1))
            return 0;
    }
    return 1;
}

} // namespace recognition
