// The three bands of a measure or of a whole stave: above the stave, on it and below it, kept out of the
// neighbouring staves.
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/PageStage.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// The barline entry's word (left 0, top 1, right 2, bottom 3).
int Entry(const int16_t* record, int entry, int word) {
    // No bounds check here: the caller must have tested the entry against kBarlineEntries.
    return record[entry * kBarlineEntryWords + word];
}

void Lines(const TStaveRecord* stave, int x, int32_t points[6]) {
    // Slot 0 carries x into the call; slots 1 to 5 come back as the heights of the staff lines,
    // top to bottom.
    points[0] = x;
    CPageRecognizer::GetStaveLinesAtX(points, stave);
}

int16_t S16(int v) {
    // Clamping comes before the narrowing, so 40000 becomes 32767 instead of wrapping to -25536.
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

} // namespace

// Fills boxes 1 (above), 2 (on the stave) and 3 (below) for measure k. Box 0 is input, not output.
// Returns 0 before touching lines or boxes when there is no such measure. The current stave must
// exist; either neighbour may be null.
int CPageStage::GetMeasureBoxes(int k, const TStaveTriple& staves, int32_t lines[2][6], TShortRect boxes[4],
                                const int16_t* record) const {
    const TStaveRecord* previous = staves[0];
    const TStaveRecord* current = staves[1];
    const TStaveRecord* next = staves[2];
    const int u = std::max<int>(lineUnit_, 1);
    const int s = current->spacing;
    const int c = record[0];
    int xl = 0;
    // Word 2 of the record is the index of the first measure, which starts at the stave's edge
    // since no barline precedes it. Word 0 is the index of the last, which ends at the stave's
    // right edge.
    if (k == record[2]) {
        xl = current->left + u;
    } else {
        if (k - 1 < 0 || k - 1 >= kBarlineEntries)
            return 0;
        const int b = Entry(record, k - 1, 2);
        // A barline this close to the stave's end closes it, so nothing follows. With right 1000
        // and spacing 12, a barline ending at 990 gives 0.
        if (std::abs(current->right - b) <= s)
            return 0;
        // Starts clear of both the barline and whatever the caller put in box 0.
        xl = std::max(b + u, boxes[0].right + u);
    }
    if (k < 0 || k >= kBarlineEntries)
        return 0;
    const int xr = (k == c ? current->right : Entry(record, k, 0)) - u;
    int32_t* left = lines[0];
    int32_t* right = lines[1];
    Lines(current, xl, left);
    Lines(current, xr, right);
    const int y1l = left[1], y5l = left[5], y1r = right[1], y5r = right[5];
    const int m = (y1l + y1r + y5l + y5r) >> 2;
    const int h = (y5l + y5r - y1l - y1r) >> 1;
    const int t = h >> 1;
    const int H = Height();

    int top2 = std::max(0, m - h);
    int bottom2 = m + h;
    if (previous) {
        int32_t pl[6], pr[6];
        Lines(previous, xl, pl);
        Lines(previous, xr, pr);
        const int v = top2;
        const int w = t + v - ((pl[5] + pr[5]) >> 1);
        // Reduces to the previous stave's bottom line plus a quarter of the gap w. With that line
        // at 90 and the figures above, v = 82 and w = 12, so the top moves down to 93.
        top2 = std::max(v, (h >> 1) + (w >> 2) + v - w);
    }
    if (next) {
        // Toward the next stave the band keeps the stave's own lines and the space below them, and stops at
        // the middle of the gap.
        int32_t nl[6], nr[6];
        Lines(next, xl, nl);
        Lines(next, xr, nr);
        const int y1n = (nl[1] + nr[1]) >> 1;
        const int y5 = (y5l + y5r) >> 1;
        // With y5 = 142 and h = 40, a next stave at 170 stops the band at 156, the middle of the
        // gap. One at 150 would stop it at 146, so the floor of 152 applies.
        bottom2 = std::min(bottom2, std::max(y5 + (h >> 2), (y5 + y1n) >> 1));
    } else {
        bottom2 = std::min(bottom2, H);
    }
    boxes[2] = {S16(xl), S16(top2), S16(xr), S16(bottom2)};

    // Reaches two stave heights above the top line, here 122 - 20 - 80 = 22, unless the previous
    // stave is nearer. The band ends on the top line, so it can share rows with box 2.
    int top1 = std::max(0, m - t - 2 * h);
    const TStaveRecord* above = previous;
    if (above) {
        int32_t pl[6], pr[6];
        Lines(above, xl, pl);
        Lines(above, xr, pr);
        top1 = std::max(top1, ((pl[5] + pr[5]) >> 1) + (h >> 2));
    }
    boxes[1] = {S16(xl), S16(top1), S16(xr), S16(m - t)};

    int top3 = m + t;
    int bottom3 = t + m + 2 * h;
    if (next) {
        int32_t nl[6], nr[6];
        Lines(next, xl, nl);
        Lines(next, xr, nr);
        bottom3 = std::min(bottom3, ((nl[1] + nr[1]) >> 1) - (h >> 2));
        // When the next stave is very close the band shrinks to zero height instead of turning
        // upside down.
        top3 = std::min(top3, bottom3);
    } else {
        bottom3 = std::min(bottom3, H);
    }
    boxes[3] = {S16(xl), S16(top3), S16(xr), S16(bottom3)};
    return 1;
}

// The same three bands over the full width of the stave, without the inset at the sides. Box 0 is
// neither read nor written, and the result is always 1.
int CPageStage::GetStaveBoxes(const TStaveTriple& staves, int32_t lines[2][6], TShortRect boxes[4]) const {
    const TStaveRecord* previous = staves[0];
    const TStaveRecord* current = staves[1];
    const TStaveRecord* next = staves[2];
    const int xl = current->left;
    const int xr = current->right;
    int32_t* left = lines[0];
    int32_t* right = lines[1];
    Lines(current, xl, left);
    Lines(current, xr, right);
    const int y1l = left[1], y5l = left[5], y1r = right[1], y5r = right[5];
    const int h = (y5l + y5r - y1l - y1r) >> 1;
    const int t = h >> 1;
    const int H = Height();

    // Uses the outermost line ends, not the mean, so a sloping stave stays inside the band along
    // its whole length. Lines at 100 to 104 and 140 to 144 give 80 and 164.
    int top2 = std::min(y1l, y1r) - t;
    int bottom2 = t + std::max(y5l, y5r);
    if (previous) {
        int32_t pl[6], pr[6];
        Lines(previous, xl, pl);
        Lines(previous, xr, pr);
        const int w = t + top2 - ((pl[5] + pr[5]) >> 1);
        top2 = std::max(top2, (h >> 1) + (w >> 2) + top2 - w);
    } else {
        top2 = std::max(top2, 0);
    }
    if (next) {
        int32_t nl[6], nr[6];
        Lines(next, xl, nl);
        Lines(next, xr, nr);
        const int y1n = (nl[1] + nr[1]) >> 1;
        const int y5 = std::max(y5l, y5r);
        bottom2 = std::min(bottom2, std::max(y5 + (h >> 2), (y5 + y1n) >> 1));
    } else {
        bottom2 = std::min(bottom2, H);
    }
    boxes[2] = {S16(xl), S16(top2), S16(xr), S16(bottom2)};

    // The outer bands go back to the averaged middle, as in GetMeasureBoxes.
    const int C = (y1l + y1r + y5l + y5r) >> 2;
    int top1 = C - t - 2 * h;
    if (previous) {
        int32_t pl[6], pr[6];
        Lines(previous, xl, pl);
        Lines(previous, xr, pr);
        top1 = std::max(top1, (h >> 2) + ((pl[5] + pr[5]) >> 1));
    } else {
        top1 = std::max(top1, 0);
    }
    boxes[1] = {S16(xl), S16(top1), S16(xr), S16(C - t)};

    int bottom3 = C + t + 2 * h;
    if (next) {
        int32_t nl[6], nr[6];
        Lines(next, xl, nl);
        Lines(next, xr, nr);
        bottom3 = std::min(bottom3, ((nl[1] + nr[1]) >> 1) - (h >> 2));
    } else {
        bottom3 = std::min(bottom3, H);
    }
    boxes[3] = {S16(xl), S16(C + t), S16(xr), S16(bottom3)};
    return 1;
}

} // namespace recognition
