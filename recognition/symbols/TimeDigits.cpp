// Time-signature digits: the two stacked numbers of a time signature, read by a decision tree over the
// projection profiles of each digit box and the holes inside the digits. Digits 1 to 6, 8 and 9 are
// known; 7 and 0 never stand in a time signature.
#include "recognition/symbols/SignProfiles.h"
#include "recognition/symbols/SignStage.h"
#include "recognition/symbols/Signatures.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

using signs::AlignedColumns;
using signs::AlignedRows;
using signs::RowRunAt;
using signs::TRun;

namespace {

// A box may hold one digit while it is at most this much wider than high.
constexpr double kOneDigitAspect = 1.15;

// The rounded mean of p[a .. b], 0 when the range is empty or a single entry.
int Mean(const int16_t* p, int a, int b) {
    if (a >= b)
        return 0;
    int sum = 0;
    for (int i = a; i <= b; ++i)
        sum += p[i];
    const int count = b - a + 1;
    return (sum + count / 2) / count;
}
int Min(const int16_t* p, int a, int b, int* at = nullptr) {
    if (b < a)
        return 0;
    return signs::MinOf(p, a, b, at);
}
int Max(const int16_t* p, int a, int b, int* at = nullptr) {
    if (b < a)
        return 0;
    return signs::MaxOf(p, a, b, at);
}

// Profiles of one digit box.
struct TDigitProfiles {
    int W = 0, n = 0;
    int16_t* rows = nullptr;
    int16_t* rowsL = nullptr;
    int16_t* rowsR = nullptr;
    int16_t* rowsLQ = nullptr;
    int16_t* rowsRQ = nullptr;
    int16_t* rowsR3 = nullptr;
    int16_t* columns = nullptr;
    int16_t* lowerColumns = nullptr;
    probe::TProfileStats columnStats, lowerStats, rowsRQStats;
};

TDigitProfiles Profile(const CRleImage& rle, const TShortRect& b, int16_t* buffer) {
    TDigitProfiles d;
    d.W = b.right - b.left;
    d.n = b.bottom - b.top;
    const int stride = std::max(d.W, d.n) + 4;
    int16_t* p = buffer;
    auto next = [&]() {
        int16_t* q = p;
        p += stride;
        return q;
    };
    const int l = b.left, r = b.right, m = (l + r) / 2;
    d.rows = next();
    AlignedRows(rle, l, b.top, r, b.bottom, d.rows);
    d.rowsL = next();
    AlignedRows(rle, l, b.top, m, b.bottom, d.rowsL);
    d.rowsR = next();
    AlignedRows(rle, m, b.top, r, b.bottom, d.rowsR);
    d.rowsLQ = next();
    AlignedRows(rle, l, b.top, (l + m) / 2, b.bottom, d.rowsLQ);
    d.rowsRQ = next();
    d.rowsRQStats = AlignedRows(rle, (m + r) / 2, b.top, r, b.bottom, d.rowsRQ);
    d.rowsR3 = next();
    AlignedRows(rle, m, b.top, (m + r) / 2, b.bottom, d.rowsR3);
    d.columns = next();
    d.columnStats = AlignedColumns(rle, l, b.top, r, b.bottom, d.columns);
    d.lowerColumns = next();
    d.lowerStats = AlignedColumns(rle, l, (b.top + b.bottom) / 2, r, b.bottom, d.lowerColumns);
    return d;
}

// Whether the walk over p[a .. b] rises again after having fallen.
bool RisesAfterFall(const int16_t* p, int a, int b) {
    bool fell = false;
    for (int i = a + 1; i <= b; ++i) {
        if (p[i] < p[i - 1])
            fell = true;
        else if (p[i] > p[i - 1] && fell)
            return true;
    }
    return false;
}

// At least two rises followed by at least two falls.
bool SingleHump(const int16_t* p, int a, int b) {
    int rises = 0, falls = 0;
    for (int i = a + 1; i <= b; ++i) {
        if (p[i] > p[i - 1]) {
            if (falls > 0)
                return false;
            ++rises;
        } else if (p[i] < p[i - 1]) {
            if (rises >= 2)
                ++falls;
        }
    }
    return rises >= 2 && falls >= 2;
}

} // namespace

void CSignStage::SplitTimeSignatureBox(const TShortRect& box, TShortRect* upper, TShortRect* lower,
                                       int lines[5]) const {
    int32_t a[6] = {box.left};
    int32_t b[6] = {box.right};
    GetCurrentStaveLinesAtX(a);
    GetCurrentStaveLinesAtX(b);
    for (int k = 0; k < 5; ++k)
        lines[k] = (a[1 + k] + b[1 + k]) / 2;
    *upper = {box.left, box.top, box.right, static_cast<int16_t>(lines[2] + 1)};
    *lower = {box.left, static_cast<int16_t>(lines[2]), box.right, box.bottom};
}

// The column and row trims of a digit box: white columns at the sides and staff lines or white rows at the
// top and bottom are cut off.
static void TrimDigitBox(const CRleImage& rle, TShortRect* box) {
    const int t = box->top, b = box->bottom;
    const int W = box->right - box->left, n = b - t;
    if (W < 2 || n < 4)
        return;
    const int c = (W + 2) / 5, g = (n + 4) / 8, h = (t + b) / 2;
    auto emptyUpper = [&](int x) {
        const TRun r = signs::ColumnRunAt(rle, x, t + n / 4);
        return !r.ink && r.start < t + g && r.end > h - g;
    };
    auto emptyLower = [&](int x) {
        const TRun r = signs::ColumnRunAt(rle, x, b - n / 4);
        return !r.ink && r.start < h + g && r.end > b - g;
    };
    int left = box->left, right = box->right - 1, net = 0;
    while (left < right && emptyUpper(left)) {
        ++left;
        --net;
    }
    while (left < right && emptyLower(left)) {
        ++left;
        --net;
    }
    // Back out over columns with ink in one half or both: a 4's crossbar left of its diagonal is empty
    // above and still belongs to the digit.
    while (left > box->left - W / 2 && left - 1 >= 0 && (!emptyUpper(left - 1) || !emptyLower(left - 1))) {
        --left;
        ++net;
    }
    int netRight = 0;
    while (right > left && emptyUpper(right)) {
        --right;
        --netRight;
    }
    while (right > left && emptyLower(right)) {
        --right;
        --netRight;
    }
    while (right < box->right - 1 + W / 2 && right + 1 < rle.Width() &&
           (!emptyUpper(right + 1) || !emptyLower(right + 1))) {
        ++right;
        ++netRight;
    }
    const int total = net + netRight;
    if (std::abs(total) <= c || (total > 0 && right + 1 - left < n)) {
        box->left = static_cast<int16_t>(left);
        box->right = static_cast<int16_t>(right + 1);
    }
    // Rows: staff lines (ink across) then white rows at both ends.
    const int f = (n + 5) / 10;
    const int centre = (box->left + box->right) / 2;
    auto across = [&](int y, bool ink) {
        const TRun r = RowRunAt(rle, centre, y);
        return r.ink == ink && r.start <= box->left && r.end >= box->right;
    };
    int top = t, skipped = 0;
    for (int k = 0; k < f && top < b && across(top, true); ++k, ++top)
        ++skipped;
    while (top < b && across(top, false)) {
        ++top;
        ++skipped;
    }
    int bottom = b;
    for (int k = 0; k < f && bottom > top && across(bottom - 1, true); ++k, --bottom)
        ++skipped;
    while (bottom > top && across(bottom - 1, false)) {
        --bottom;
        ++skipped;
    }
    if (skipped < (n + 3) / 6 && bottom > top) {
        box->top = static_cast<int16_t>(top);
        box->bottom = static_cast<int16_t>(bottom);
    }
}

int CSignStage::ReadTimeSignatureDigits(const TShortRect& box, int16_t* buffer, int* numerator,
                                        int* denominator) const {
    TShortRect upper, lower;
    int L[5];
    SplitTimeSignatureBox(box, &upper, &lower, L);
    TrimDigitBox(rle_, &upper);
    TrimDigitBox(rle_, &lower);
    *numerator = CheckTimeNumerator(ReadDigitNumber(upper, buffer, L[0], L[1], L[2]));
    *denominator = CheckTimeDenominator(ReadDigitNumber(lower, buffer, L[2], L[3], L[4]));
    return *numerator != 0 && *denominator != 0 ? 1 : 0;
}

int CSignStage::ReadDigitNumber(TShortRect box, int16_t* buffer, int topLine, int middleLine,
                                int bottomLine) const {
    const int n = box.bottom - box.top;
    if (n < 4 || box.right - box.left < 2)
        return 0;
    if (box.right - box.left >= kOneDigitAspect * n) {
        // Run trim of a wide box: where the ink of the rows between the lines begins and ends.
        const int e = (n + 5) / 10;
        int left = 32767, right = -1;
        auto scan = [&](int from, int to) {
            for (int y = from + 1; y < to; ++y) {
                const TRun a = RowRunAt(rle_, box.left, y);
                if (!a.ink && a.start < box.left)
                    left = std::min(left, a.end);
                const TRun c = RowRunAt(rle_, box.right - 1, y);
                if (!c.ink && c.end > box.right)
                    right = std::max(right, c.start);
            }
        };
        scan(box.top + e, middleLine - e);
        scan(middleLine + e, box.bottom - e);
        if (left < right + 1 && right >= 0) {
            box.left = static_cast<int16_t>(std::max<int>(left, box.left));
            box.right = static_cast<int16_t>(std::min<int>(right + 1, box.right));
        }
    }
    const int W = box.right - box.left;
    if (W <= kOneDigitAspect * n)
        return ReadDigit(box, buffer, topLine, middleLine, bottomLine);
    // A leading 1, a gap, then a digit.
    int16_t* p = buffer;
    AlignedColumns(rle_, box.left, box.top, box.right, box.bottom, p);
    const int third = (W + 1) / 3;
    int tallest = 0;
    const int tall = Max(p, 0, third - 1, &tallest);
    if (tall < (4 * n + 2) / 5)
        return 0;
    int gapAt = 0;
    const int low = Min(p, tallest, std::min(tallest + third, W - 1), &gapAt);
    if (low > n / 2)
        return 0;
    const TShortRect rest = {static_cast<int16_t>(box.left + gapAt), box.top, box.right, box.bottom};
    if (rest.right - rest.left >= kOneDigitAspect * n)
        return 0;
    const int d = ReadDigit(rest, buffer, topLine, middleLine, bottomLine);
    return d > 0 ? 10 + d : 0;
}

namespace {

// TraceDigitHole's answer: the code of each side, the left one shifted by kHoleSideShift, or kNoDigitHole.
constexpr int kNoDigitHole = 0xffff;
constexpr int kHoleSideShift = 8;
// The hole runs out past this side of the half: the side is open.
constexpr int kHoleSideOpen = 3;
// The stroke on this side is thinner than the other by more than a third of their mean width.
constexpr int kHoleSideThin = 2;
// Rows of a hole traced at most, in pixels: more than any digit the profile buffer holds.
constexpr int kMaxHoleRowsPx = 128;
// A half lower than this, in pixels, has no room for a hole with a stroke above and below.
constexpr int kMinHoleHalfPx = 3;

int HoleCode(int left, int right) {
    return (left << kHoleSideShift) | right;
}

// The column inside the hole: the half's middle column, or, when that is inked at the half's middle row,
// the middle of the white run beside the ink. False when the row is inked across or open past a side.
bool FindHoleColumn(const CRleImage& rle, const TShortRect& half, int a, int* column) {
    const int l = half.left, r = half.right - 1;
    const int h = half.bottom - half.top;
    const int c = (l + r) / 2;
    *column = c;
    const int y = a - h / 2;
    const TRun run = RowRunAt(rle, c, y);
    if (!run.ink)
        return true;
    if (run.start <= l + 1 && run.end - 1 >= r - 1)
        return false;
    const TRun before = signs::RunLeftOf(rle, run, y);
    if (run.start > l + 1 && !before.ink && before.start > l) {
        *column = before.Middle();
        return true;
    }
    if (run.end - 1 < r - 1) {
        const TRun after = signs::RunRightOf(rle, run, y);
        if (after.ink || after.end - 1 >= r)
            return false;
        *column = after.Middle();
        return true;
    }
    return false;
}

// The lowest white row of the hole above row a: up through white for at most a quarter of the half (a
// longer white stretch means a stood in the hole already), then up through the ink of the hole's floor.
int HoleFloorRow(const CRleImage& rle, const TShortRect& half, int a, int column) {
    const int h = half.bottom - half.top;
    int i = a, walked = 0;
    while (i > half.top && !RowRunAt(rle, column, i).ink && walked < h / 4) {
        --i;
        ++walked;
    }
    if (walked >= h / 4)
        i = a;
    while (i > half.top && RowRunAt(rle, column, i).ink)
        --i;
    return i;
}

// Climbs from the floor row to the hole's top, following the middle of each white run. *top is the
// row of ink that closes the hole (or the half's top) and *topX the column that reached it: a slanting hole
// may have left the first column behind. Answers a side's open code when a run leaves the half, else 0.
int ClimbHole(const CRleImage& rle, const TShortRect& half, int floorRow, int column, int* top, int* topX) {
    const int l = half.left, r = half.right - 1;
    int leftCode = 0, rightCode = 0;
    int j = floorRow, x = column;
    *topX = column;
    for (; j > half.top; --j) {
        const TRun run = RowRunAt(rle, x, j);
        if (run.ink)
            break;
        *topX = x;
        if (run.start < l)
            leftCode = kHoleSideOpen;
        if (run.end - 1 > r)
            rightCode = kHoleSideOpen;
        if (leftCode || rightCode)
            break;
        x = run.Middle();
    }
    *top = j;
    return HoleCode(leftCode, rightCode);
}

// One row of the hole: the strokes on each side, from the outer edge of the left stroke to the outer edge
// of the right one, clipped to the half.
struct THoleRow {
    int leftStart, holeStart, holeEnd, rightEnd;
};

struct THoleTrace {
    THoleRow rows[kMaxHoleRowsPx];
    int count = 0;
    int clipped = 0;  // rows whose left stroke reaches past the half's left edge
    int openCode = 0; // HoleCode of the sides the hole runs out past, 0 when closed
};

// Down through the hole from below its top, recording the strokes on each side; a one-pixel white gap
// inside a stroke (a scanning break) is taken into the stroke.
void TraceHoleRows(const CRleImage& rle, const TShortRect& half, int top, int topX, THoleTrace* trace) {
    const int l = half.left, r = half.right - 1;
    int leftCode = 0, rightCode = 0;
    int x = topX;
    for (int y = top + 1; y < half.bottom && trace->count < kMaxHoleRowsPx; ++y) {
        const TRun hole = RowRunAt(rle, x, y);
        if (hole.ink)
            break;
        if (hole.start <= l)
            leftCode = kHoleSideOpen;
        if (hole.end - 1 >= r)
            rightCode = kHoleSideOpen;
        if (leftCode == kHoleSideOpen || rightCode == kHoleSideOpen)
            break;
        TRun leftInk = signs::RunLeftOf(rle, hole, y);
        const TRun beyondLeft = signs::RunLeftOf(rle, leftInk, y);
        int leftStart = leftInk.start;
        if (!beyondLeft.ink && beyondLeft.start > l)
            leftStart = signs::RunLeftOf(rle, beyondLeft, y).start;
        const TRun rightInk = signs::RunRightOf(rle, hole, y);
        const TRun beyondRight = signs::RunRightOf(rle, rightInk, y);
        int rightEnd = rightInk.end;
        if (!beyondRight.ink && beyondRight.end - 1 < r)
            rightEnd = signs::RunRightOf(rle, beyondRight, y).end;
        if (leftStart < l)
            ++trace->clipped;
        trace->rows[trace->count++] = {std::max(leftStart, l), hole.start, hole.end,
                                       std::min(rightEnd, r + 1)};
        x = hole.Middle();
    }
    trace->openCode = HoleCode(leftCode, rightCode);
}

// Which side's stroke is thinner near the digit's middle (the lower rows of an upper half, the upper rows
// of a lower one): a 6's or 9's loop joins its tail there with a thicker stroke on the tail's side.
// Answers the HoleCode with kHoleSideThin on the thin side, or 0 when the strokes match; -1 when no row
// was measured.
int ThinSideCode(const THoleTrace& trace, bool upper) {
    const int count = trace.count;
    const int from = upper ? count / 2 - 1 : 0;
    const int to = upper ? count - 1 : std::min(count / 2 + 1, count - 1);
    int sumL = 0, sumR = 0, nL = 32767, nR = 32767, used = 0;
    for (int k = std::max(from, 0); k <= to; ++k) {
        const int wl = trace.rows[k].holeStart - trace.rows[k].leftStart;
        const int wr = trace.rows[k].rightEnd - trace.rows[k].holeEnd;
        sumL += wl;
        sumR += wr;
        ++used;
        nL = std::min(nL, wl);
        nR = std::min(nR, wr);
    }
    if (used == 0)
        return -1;
    const int mL = (sumL + used / 2) / used, mR = (sumR + used / 2) / used;
    // The margin: a third of the mean stroke width, at least two pixels.
    const int I = std::max(((mL + mR) / 2 + 1) / 3, 2);
    if (nL < nR - I || mL <= mR - I)
        return HoleCode(kHoleSideThin, 0);
    if (nR < nL - I || mR <= mL - I)
        return HoleCode(0, kHoleSideThin);
    return 0;
}

// A closed hole narrows from its middle row towards its ends; one that widens more often than it narrows
// is the gap between two strokes, not a hole.
bool HoleWidensOutwards(const THoleTrace& trace) {
    const THoleRow* rows = trace.rows;
    int narrowing = 0, widening = 0;
    const int middle = trace.count / 2;
    for (int k = middle + 1; k < trace.count; ++k) {
        narrowing += (rows[k].holeStart > rows[k - 1].holeStart) + (rows[k].holeEnd < rows[k - 1].holeEnd);
        widening += (rows[k].holeStart < rows[k - 1].holeStart) + (rows[k].holeEnd > rows[k - 1].holeEnd);
    }
    for (int k = middle - 1; k >= 0; --k) {
        narrowing += (rows[k].holeStart > rows[k + 1].holeStart) + (rows[k].holeEnd < rows[k + 1].holeEnd);
        widening += (rows[k].holeStart < rows[k + 1].holeStart) + (rows[k].holeEnd > rows[k + 1].holeEnd);
    }
    return widening > narrowing;
}

} // namespace

int CSignStage::TraceDigitHole(const TShortRect& half, int a, bool upper) const {
    if (half.bottom - half.top < kMinHoleHalfPx)
        return kNoDigitHole;
    int column = 0;
    if (!FindHoleColumn(rle_, half, a, &column))
        return kNoDigitHole;
    const int floorRow = HoleFloorRow(rle_, half, a, column);
    int top = 0, topX = 0;
    const int climbCode = ClimbHole(rle_, half, floorRow, column, &top, &topX);
    if (climbCode != 0)
        return climbCode;
    THoleTrace trace;
    TraceHoleRows(rle_, half, top, topX, &trace);
    if (trace.openCode != 0)
        return trace.openCode;
    if (trace.count <= 3 || trace.clipped >= trace.count)
        return kNoDigitHole;
    const int thin = ThinSideCode(trace, upper);
    if (thin < 0)
        return kNoDigitHole;
    if (HoleWidensOutwards(trace))
        return kNoDigitHole;
    return thin;
}

int CSignStage::ClassifyDigitHoles(const TShortRect& box, bool* strong) const {
    constexpr int kNoHole = 0xffff;
    *strong = false;
    const int middle = (box.top + box.bottom) / 2;
    const TShortRect upperHalf = {box.left, box.top, box.right, static_cast<int16_t>(middle + 1)};
    const TShortRect lowerHalf = {box.left, static_cast<int16_t>(middle + 1), box.right, box.bottom};
    const int up = TraceDigitHole(upperHalf, middle - 1, true);
    const int down = TraceDigitHole(lowerHalf, box.bottom - 1, false);
    if (up == kNoHole || down == kNoHole)
        return 0;
    const int cu = up & 0xFF, eu = up >> 8, cd = down & 0xFF, ed = down >> 8;
    if (eu != 0 && ed != 0 && cu == 0 && cd == 0) {
        *strong = eu == 3 && ed == eu;
        return 3;
    }
    if (eu == 3 && ed == 0 && cu == 0 && cd == 0)
        return 3;
    if (up == 0 && down == 0) {
        *strong = true;
        return 8;
    }
    if (cu == 2 && ed == 2 && eu == 0 && cd == 0)
        return 8;
    if (cu != 0 && eu != 3 && cd != 3 && ed != 3) {
        *strong = cu == 3;
        return 6;
    }
    if (ed != 0 && cd == 0 && up == 0) {
        *strong = ed == 3;
        return 9;
    }
    return 0;
}

// The rows of a 4's diagonal and contour sampled at most.
constexpr int kFourSamples = 128;

// The diagonal of a 4 followed down from row h (to m) from the box's right edge, one column per row (none
// left of the box): the number of rows sampled.
static int SampleFourDiagonal(const CRleImage& rle, const TShortRect& box, int h, int m, int* diagonal) {
    const int l = box.left, r = box.right, W = r - l;
    int nd = 0;
    int x = r - 1;
    for (int row = h; row < m && nd < kFourSamples; ++row) {
        const TRun run = RowRunAt(rle, x, row);
        if (run.ink) {
            if (x - run.start >= (W + 2) / 4 && run.end - 1 - x >= (W + 2) / 4)
                break;
            if (run.end - 1 - x <= x - run.start)
                x = run.end - 1;
            else
                x = signs::RunLeftOf(rle, run, row).start;
        } else {
            x = run.start;
        }
        diagonal[nd++] = x < l ? l : x;
        if (x < l)
            x = diagonal[nd - 1];
    }
    return nd;
}

// The left contour from row h (to m): where the white run at the box's left edge ends, the right edge when
// it runs through. The number of rows sampled.
static int SampleLeftContour(const CRleImage& rle, const TShortRect& box, int h, int m, int* contour) {
    int nc = 0;
    for (int row = h; row < m && nc < kFourSamples; ++row) {
        const TRun run = RowRunAt(rle, box.left, row);
        contour[nc++] = !run.ink && run.end < box.right ? run.end : box.right;
    }
    return nc;
}

// The steps of the diagonal and the contour that lean left going down (forward) and those that do not
// (back); a diagonal sample at the box's left edge `l` counts back.
static void CountFourLean(const int* diagonal, int nd, const int* contour, int nc, int l, int* forward,
                          int* back) {
    int previous = diagonal[0];
    for (int i = 1; i < nd; ++i) {
        if (diagonal[i] == l) {
            ++*back;
            continue;
        }
        if (diagonal[i] <= previous)
            ++*forward;
        else
            ++*back;
        previous = diagonal[i];
    }
    for (int i = 1; i < nc; ++i) {
        if (contour[i] < contour[i - 1])
            ++*forward;
        else if (contour[i] > contour[i - 1])
            ++*back;
    }
}

int CSignStage::TestDigitFour(const TShortRect& box, int m) const {
    const int l = box.left, r = box.right, t = box.top;
    const int W = r - l, n = box.bottom - t;
    // The top row: where the white run at the right edge reaches furthest left (the open top of a 4).
    int k = t, best = 32767;
    for (int y = t; y <= t + (n + 5) / 10; ++y) {
        const TRun run = RowRunAt(rle_, r - 1, y);
        if (run.ink)
            continue;
        if (run.start > best)
            break;
        best = run.start;
        k = y;
    }
    // The first row whose rightmost ink starts right of the middle: the 4's diagonal or its stem.
    const int limit = l + (3 * W + 4) / 8;
    int h = -1;
    for (int y = k; y < m && h < 0; ++y) {
        const TRun run = RowRunAt(rle_, r - 1, y);
        if (run.ink && run.start > limit) {
            h = y;
        } else if (!run.ink && run.start > limit) {
            const TRun before = signs::RunLeftOf(rle_, run, y);
            if (before.ink && before.start > limit)
                h = y;
        }
    }
    if (h < 0)
        return 0;
    int y = h;
    auto spans = [&](int row) {
        const TRun run = RowRunAt(rle_, l + (3 * W + 2) / 4, row);
        if (!run.ink)
            return run.start <= l && run.end >= r;
        return (run.start <= l && run.end >= r) || run.start <= l - W / 4 || run.end >= r + W / 4;
    };
    while (y < m && spans(y))
        ++y;
    if (y >= m)
        return 0;
    if (y > h + 1)
        h = y;
    // Samples along the diagonal and along the left contour.
    int diagonal[kFourSamples], contour[kFourSamples];
    const int nd = SampleFourDiagonal(rle_, box, h, m, diagonal);
    const int nc = SampleLeftContour(rle_, box, h, m, contour);
    if (nd < 4)
        return 0;
    int forward = 0, back = 0;
    CountFourLean(diagonal, nd, contour, nc, l, &forward, &back);
    const int B = nd + nc;
    if (forward > (B + 4) / 8 && back < (B + 2) / 4 && forward >= back + std::max((B + 8) / 16, 2))
        return 4;
    return 0;
}

namespace {

// A digit box narrower than this, in pixels, holds no readable digit.
constexpr int kMinDigitWidthPx = 3;
// A digit box shorter than this, in pixels, holds no readable digit.
constexpr int kMinDigitHeightPx = 6;
// The 2's left contour is followed at most this many pixel rows below the middle line, the size of the
// profile buffer a digit is read into.
constexpr int kMaxContourRowsPx = 128;

// One digit box and its profiles, in pixels from the box's top left corner.
struct TDigitFrame {
    int l, r, t, b;
    int W, n; // width and height
    int ref;  // the middle staff line, from the box's top
    int hw;   // half the width
    TDigitProfiles d;
};

// The profile shape of a 2: a full base, a right side that is thin in the middle (the diagonal stroke
// leaves it), and a left side inked near top and bottom.
bool HasTwoShape(const TDigitFrame& f) {
    const TDigitProfiles& d = f.d;
    const int n = f.n, W = f.W, hw = f.hw, ref = f.ref;
    return Mean(d.rowsR, 0, (n + 2) / 4) > (hw + 4) / 8 &&
           Mean(d.rowsR, (7 * n + 4) / 8, n - 1) > (hw + 2) / 4 &&
           Min(d.rowsR, ref + n / 64, (7 * n + 4) / 8) <= (3 * hw + 4) / 8 &&
           Mean(d.rows, (3 * n + 2) / 4, n - 1) >= (3 * W + 4) / 8 &&
           Mean(d.rowsL, 1, (n + 2) / 4) >= (hw + 2) / 4 &&
           Mean(d.rowsL, (3 * n + 2) / 4, n - 2) >= (hw + 2) / 4 - 1 &&
           d.lowerStats.maximum - Mean(d.lowerColumns, W / 4, 3 * W / 4) <= 2 * (n / 2) / 5;
}

// A 2's diagonal runs down to the left: below the middle line the left contour comes closer to the box's
// left edge more often than it leaves it.
bool LeftContourFalls(const CRleImage& rle, const TDigitFrame& f, int middleLine) {
    int falls = 0, rises = 0, previous = -1;
    for (int y = middleLine + 2; y < f.b && y < middleLine + 2 + kMaxContourRowsPx; ++y) {
        const TRun run = RowRunAt(rle, f.l, y);
        const int distance = run.ink ? 0 : run.end - f.l;
        if (previous < 0 && distance == 0)
            continue;
        if (previous >= 0) {
            falls += distance < previous;
            rises += distance > previous;
        }
        previous = distance;
    }
    return falls >= rises + 2;
}

// The profile shape of the loop digits 3, 6, 8 and 9: two tall sides with a low stretch between them, and
// ink on both sides above and below the middle line.
bool HasLoopShape(const TDigitFrame& f) {
    const TDigitProfiles& d = f.d;
    const int n = f.n, W = f.W, hw = f.hw, ref = f.ref;
    int full = 0;
    for (int i = 0; i < W; ++i)
        full += d.columns[i] >= n;
    int leftAt = 0, rightAt = 0;
    const int leftTall = Max(d.columns, 0, W / 2, &leftAt);
    const int rightTall = Max(d.columns, W / 2 + 1, W - 1, &rightAt);
    const int lowest = Min(d.columns, std::min(leftAt, rightAt), std::max(leftAt, rightAt));
    const int maximum = d.columnStats.maximum;
    const bool columns = full <= (2 * W + 2) / 5 + 1 && maximum >= (4 * n + 2) / 5 &&
                         maximum - leftTall <= (2 * n + 2) / 5 && maximum - rightTall <= (2 * n + 2) / 5 &&
                         std::min(leftTall, rightTall) - lowest >= (3 * n + 5) / 10;
    return columns && Mean(d.rowsR, 2, ref - 2) >= (hw + 2) / 4 &&
           Mean(d.rowsR, ref + 2, n - 2) >= (hw + 2) / 4 &&
           Mean(d.rowsR, (3 * n + 2) / 4, n - 2) > (hw + 4) / 8 &&
           Mean(d.rowsL, 2, (n + 2) / 4) >= (hw + 2) / 4 &&
           Mean(d.rowsL, (3 * n + 2) / 4, n - 2) >= (hw + 2) / 4;
}

// The side flags that tell the loop digits apart once their holes are known.
struct TLoopSides {
    bool upperRightOpen;  // the right side thins above the middle line, as a 6's does
    bool leftSideInked;   // the left side stays inked through the middle half, as an 8's does (a 3's not)
    bool leftRisesAgain;  // the left quarter contour falls then rises: an 8's waist
    bool rightSideSmooth; // the right quarter stays near full with one hump at most: no 3's middle prong
};

TLoopSides LoopSides(const TDigitFrame& f) {
    const TDigitProfiles& d = f.d;
    const int n = f.n, W = f.W, hw = f.hw, ref = f.ref;
    TLoopSides s;
    s.upperRightOpen = Min(d.rowsR, n / 4, ref) <= (hw + 2) / 5;
    s.leftSideInked = Min(d.rowsL, (n + 2) / 4, (3 * n + 2) / 4) > (hw + 4) / 8;
    s.leftRisesAgain = RisesAfterFall(d.rowsLQ, (n + 2) / 4, (3 * n + 2) / 4);
    s.rightSideSmooth =
        (W / 4 - Min(d.rowsRQ, (n + 2) / 4, (3 * n + 2) / 4)) <= (d.rowsRQStats.mean + 1) / 2 &&
        !SingleHump(d.rowsR3, (n + 2) / 4, (3 * n + 2) / 4);
    return s;
}

// The loop digit the holes name, corrected by the side flags; 0 when none.
int ResolveLoopDigit(int holes, bool strong, const TLoopSides& s) {
    int result = holes;
    if (result == 6) {
        // A 6 opens its upper right; a closed one with no strong hole evidence is an 8.
        if (!s.upperRightOpen)
            result = strong ? 0 : 8;
    }
    if (result == 8)
        result = s.leftSideInked ? (s.leftRisesAgain ? 8 : 6) : 3;
    else if (result == 9)
        // A closed upper loop over a lower hole open to the left is a 9 whatever the right side
        // shows: no 3 closes its upper half. Engraved 9s close their loop on the middle line, whose
        // hump the side flag takes for a 3's middle prong.
        result = s.rightSideSmooth || strong ? 9 : 3;
    return result;
}

// The profile shape of a 5: the left side thins somewhere, its widest row above the middle is high and
// below it low, and the right side is open above the middle line.
bool HasFiveShape(const TDigitFrame& f) {
    const TDigitProfiles& d = f.d;
    const int n = f.n, hw = f.hw, ref = f.ref;
    int wideAbove = 0, wideBelow = 0;
    Max(d.rowsL, n / 8, ref - n / 8, &wideAbove);
    Max(d.rowsL, ref + n / 8, (7 * n + 4) / 8, &wideBelow);
    return std::min(Min(d.rowsL, n / 4, ref), Min(d.rowsL, ref, (3 * n + 2) / 4)) <= (3 * hw + 4) / 8 &&
           wideAbove <= (3 * n + 4) / 8 && wideBelow >= (5 * n + 4) / 8 &&
           Min(d.rowsR, n / 4, ref - n / 64) <= (hw + 2) / 4;
}

// A 5's upper bowl is open to the right a quarter down the box: a white run from inside the box past its
// right edge, within two pixel rows of that height.
bool OpensRightAbove(const CRleImage& rle, const TDigitFrame& f) {
    for (int y = f.t + f.n / 4 - 2; y <= f.t + f.n / 4 + 2; ++y) {
        const TRun run = RowRunAt(rle, (f.l + f.r) / 2 - 1, y);
        if (!run.ink && run.end > f.r && run.start > f.l)
            return true;
    }
    return false;
}

// A 4 or a 1 has a long vertical stroke and little ink on its left quarter in the upper half.
bool HasStem(const TDigitFrame& f) {
    const TDigitProfiles& d = f.d;
    return Mean(d.rowsLQ, (f.n + 4) / 8, f.ref / 2) <= ((f.W / 4) + 1) / 2 &&
           d.columnStats.maximum >= (3 * f.n + 2) / 4;
}

// The profile shape of a 4: a crossbar below the middle line (a wide row) over a narrow foot.
bool HasFourShape(const TDigitFrame& f) {
    const TDigitProfiles& d = f.d;
    const int n = f.n, W = f.W, ref = f.ref;
    const int dd = (n + 4) / 8;
    bool crossbar = true;
    if (Mean(d.rows, ref + dd, n - dd - 1) < (n + 2) / 4)
        crossbar = Mean(d.rows, ref, ref + dd - 1) >= (n + 1) / 2;
    // The foot's width, from lower bands when a higher one is blank.
    int foot = Mean(d.rows, 7 * n / 8, 11 * n / 12);
    if (foot == 0)
        foot = Mean(d.rows, 5 * n / 6, 7 * n / 8);
    if (foot == 0)
        foot = Min(d.rows, n - 5, n - 1);
    return crossbar && foot > (W + 4) / 8 && foot <= (3 * W + 2) / 4 &&
           Max(d.rows, ref + dd, n - dd - 1) >= (5 * n + 4) / 9;
}

// The profile shape of a 1: a flag above the middle line makes the upper rows wider than the lower ones
// by more than half a line unit U, and the lower rows keep one width.
bool HasOneShape(const TDigitFrame& f, int lineUnit) {
    const TDigitProfiles& d = f.d;
    const int n = f.n, ref = f.ref;
    const int e = (n + 5) / 10;
    const int above = Mean(d.rows, e, ref - e), below = Mean(d.rows, ref + e, n - e - 1);
    const int u = std::max<int>(lineUnit, 1);
    return above >= (n + 4) / 8 && below >= (n + 4) / 8 && 2 * (above - below) > u &&
           Max(d.rows, ref + e, n - e - 1) - Min(d.rows, ref + e, n - e - 1) <= f.W / 8;
}

} // namespace

int CSignStage::ReadDigit(const TShortRect& box, int16_t* buffer, int topLine, int middleLine,
                          int bottomLine) const {
    (void)topLine, (void)bottomLine;
    const int l = box.left, r = box.right, t = box.top, b = box.bottom;
    if (r - l < kMinDigitWidthPx || b - t < kMinDigitHeightPx)
        return 0;
    const TDigitFrame f = {l, r, t, b, r - l, b - t, middleLine - t, (r - l) / 2, Profile(rle_, box, buffer)};

    if (HasTwoShape(f) && LeftContourFalls(rle_, f, middleLine))
        return 2;
    if (HasLoopShape(f)) {
        const TLoopSides sides = LoopSides(f);
        bool strong = false;
        const int holes = ClassifyDigitHoles(box, &strong);
        const int result = ResolveLoopDigit(holes, strong, sides);
        if (result != 0)
            return result;
    }
    if (HasFiveShape(f)) {
        // Below the middle, a 5's bowl is a hole open or thin on the left only.
        const bool opens = OpensRightAbove(rle_, f);
        const int middle = (t + b) / 2;
        const int hole =
            TraceDigitHole({box.left, static_cast<int16_t>(middle + 1), box.right, box.bottom}, b - 1, false);
        if (opens && hole != kNoDigitHole && (hole >> 8) != 0 && (hole & 0xFF) == 0)
            return 5;
    }
    if (!HasStem(f))
        return 0;
    if (HasFourShape(f))
        return TestDigitFour(box, middleLine);
    return HasOneShape(f, lineUnit_) ? 1 : 0;
}

} // namespace recognition
