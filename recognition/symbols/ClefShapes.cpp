// The clef shape classifiers: how much the ink of a candidate box looks like a bass, a treble or a C clef,
// as a weighted mean of trapezoid memberships over measured shape features. A feature that cannot be
// measured takes its low end minus one, so that it weighs in with membership 0.
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/StaveParams.h"
#include "recognition/symbols/SignProfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recognition {

using signs::AlignedColumns;
using signs::AlignedRows;
using signs::ColumnRunAt;
using signs::MeanOf;
using signs::RowRunAt;
using signs::TRun;

namespace {

// weight, low, plateau start, plateau end, high
struct TTrapezoid {
    double weight, low, plateauStart, plateauEnd, high;
};

constexpr TTrapezoid kBass[11] = {
    {1, 0, 0, 0.125, 0.25},   {1, 0.33, 0.55, 0.8, 1}, {1, 0.8, 1.2, 2, 3},  {1, 1, 1.45, 6, 10},
    {1, 0.175, 0.38, 0.8, 1}, {1, 0, 0.1, 0.3, 0.5},   {1, 0.8, 1.05, 3, 4}, {1.5, 0.15, 0.4, 1, 1},
    {1.5, 0, 1.75, 2.25, 4},  {1.5, 0.05, 0.2, 1, 1},  {1.5, 0, 0.11, 2, 2},
};
constexpr TTrapezoid kTrebleTopInside = {1, -0.5, -0.25, 0.05, 0.25};
constexpr TTrapezoid kTrebleTopAtStart = {1, -0.4, -0.4, -0.2, 0.05};
constexpr TTrapezoid kTreble[9] = {
    {1, -0.5, -0.25, 0.05, 0.25},  {1, 0.85, 1, 1.5, 1.75},      {1, 1.7, 2.1, 3, 3.66},
    {1, -0.25, -0.125, 0.1, 0.24}, {1, 0.01, 0.165, 0.27, 0.52}, {1, 0.22, 0.5, 0.8, 0.95},
    {1.25, 0, 0.1, 0.33, 0.5},     {1.5, 0.05, 0.25, 0.8, 1.1},  {1.5, 0.1, 0.75, 8, 8},
};
constexpr TTrapezoid kC[10] = {
    {1, -0.625, -0.375, 0.375, 0.625},
    {1, 0.6, 0.75, 1.2, 1.4},
    {1, 1, 1.5, 2, 2.5},
    {1.5, 0.8, 0.93, 1, 1},
    {1.5, 0.2, 0.4, 0.8, 1},
    {1.25, 0, 0.2, 1, 1},
    {1.25, 0, 0.3, 1, 1},
    {1.25, 0, 0.2, 1, 1},
    {1.25, 0, 0.3, 1, 1},
    {1, 0.25, 0.45, 0.7, 0.9},
};

// A feature table being filled: values default to "not measured".
template <int N> struct TFeatures {
    TTrapezoidRow rows[N + 1] = {};
    explicit TFeatures(const TTrapezoid (&table)[N]) {
        for (int i = 0; i < N; ++i) {
            rows[i] = {table[i].weight,
                       table[i].low,
                       table[i].high,
                       table[i].plateauStart,
                       table[i].plateauEnd,
                       table[i].low - 1,
                       0};
        }
    }
    void Set(int i, double v) { rows[i].value = v; }
    void Fail(int i) { rows[i].value = rows[i].low - 1; }
    double Score() { return WeightedTrapezoidScore(rows, N + 1); }
};

// Rows of a box marked as staff lines (or other full-width ink), after the treble and C rules.
void MarkFullRows(const int16_t* counts, int n, int full, bool needInkBefore, uint8_t* marked,
                  uint8_t* afterLine) {
    bool previousFull = false;
    for (int i = 0; i < n; ++i) {
        marked[i] = 0;
        afterLine[i] = 0;
    }
    for (int i = 0; i < n; ++i) {
        const bool isFull = counts[i] >= full;
        if (isFull) {
            marked[i] = 1;
            if (i > 0 && !marked[i - 1] && !(i >= 2 && afterLine[i - 2]) &&
                (!needInkBefore || counts[i - 1] > 0))
                marked[i - 1] = 1;
        } else if (previousFull) {
            marked[i] = 1;
            afterLine[i] = 1;
        }
        previousFull = isFull;
    }
}

} // namespace

void CPageRecognizer::GetStaffSpaceRows(const TShortRect& box, int rows[8]) const {
    int32_t a[6] = {box.left};
    int32_t b[6] = {box.right};
    GetCurrentStaveLinesAtX(a);
    GetCurrentStaveLinesAtX(b);
    const int u = std::max<int>(lineUnit_, 1);
    for (int k = 0; k < 4; ++k) {
        const int upper = (a[1 + k] + b[1 + k] + 1) / 2;
        const int lower = (a[2 + k] + b[2 + k] + 1) / 2;
        rows[2 * k] = upper + u + 1 - box.top;
        rows[2 * k + 1] = std::max(lower - u - 1, upper + u + 1) - box.top;
    }
}

// --- bass clef ------------------------------------------------------------------------------------------

double CPageRecognizer::ScoreBassClef(TShortRect* box, int16_t* scratch, bool staveStart) const {
    const int l = box->left, t = box->top, r = box->right, b = box->bottom;
    const int H = b - t, W = r - l;
    if (H < 8 || W < H / 4 || W > 2 * H)
        return 0.0;
    int16_t* rows = scratch;
    AlignedRows(rle_, l, t, r, b, rows);
    // Staff lines out of the profile: each line row clipped to its neighbouring space rows.
    int spaces[8];
    GetStaffSpaceRows(*box, spaces);
    for (int k = 0; k <= 4; ++k) {
        const int from = k == 0 ? 0 : std::clamp(spaces[2 * k - 1] + 1, 0, H);
        const int to = k == 4 ? H : std::clamp(spaces[2 * k], 0, H);
        int limit = 0;
        if (k > 0 && from - 1 >= 0 && from - 1 < H)
            limit = std::max<int>(limit, rows[from - 1]);
        if (k < 4 && to < H)
            limit = std::max<int>(limit, rows[to]);
        for (int i = from; i < to; ++i)
            rows[i] = static_cast<int16_t>(std::min<int>(rows[i], limit));
    }
    auto fits = [&](int i) { return i >= 0 && i < H && rows[i] >= 2 && rows[i] <= W - 3; };
    int top = 0;
    for (int i = 0; i + 2 < H / 2 + 2; ++i)
        if (fits(i) && fits(i + 1) && fits(i + 2)) {
            top = i < 3 * H / 8 ? i : 0;
            break;
        }
    while (top < H / 2 && rows[top] == 0)
        ++top;
    int bottom = H; // exclusive
    const int from = H - 1 - (staveStart ? H / 8 : H / 4);
    for (int i = from; i >= 2; --i)
        if (fits(i) && fits(i - 1) && fits(i - 2)) {
            bottom = i + 1;
            break;
        }
    while (bottom > top + 1 && rows[bottom - 1] == 0)
        --bottom;
    const int h = bottom - top;
    if (h < H / 4)
        return 0.0;
    box->top = static_cast<int16_t>(t + top);
    box->bottom = static_cast<int16_t>(t + bottom);

    TFeatures<11> f(kBass);
    f.Set(0, double(top) / H);
    f.Set(1, double(h) / H);
    f.Set(2, double(h) / W);
    const int middle = top + h / 2;
    const int upper = MeanOf(rows, top, middle - 1);
    const int lower = MeanOf(rows, middle, bottom - 1);
    f.Set(3, lower == 0 ? 6.0 : double(upper) / lower);
    f.Set(4, double(MeanOf(rows, top, top + h / 4 - 1)) / W);
    f.Set(5, double(MeanOf(rows, bottom - h / 4, bottom - 1)) / W);
    const int aboveMiddle = MeanOf(rows, middle - h / 4, middle - 1);
    const int belowMiddle = MeanOf(rows, middle, middle + h / 4 - 1);
    f.Set(6, belowMiddle == 0 ? 0.8 : double(aboveMiddle) / belowMiddle);

    // 7: the lower half's contours drift right going up (the tail sweeps down to the left).
    {
        int count = 0, used = 0;
        int previousLeft = -1, previousRight = -1;
        const int rightLimit = r - W / 8;
        for (int i = bottom - 1 - 4; i >= middle + 2; --i) {
            if (rows[i] >= 5 * W / 6)
                continue;
            const int y = t + i;
            TRun run = RowRunAt(rle_, l, y);
            int leftContour = -1;
            while (run.end < r && run.start < r) {
                if (run.ink) {
                    leftContour = std::max(run.start, l);
                    break;
                }
                run = RowRunAt(rle_, run.end, y);
            }
            if (run.ink && leftContour < 0)
                leftContour = l;
            int rightContour = -1;
            TRun back = RowRunAt(rle_, rightLimit - 1, y);
            while (back.end > l) {
                if (back.ink) {
                    rightContour = std::min(back.end, rightLimit) - 1;
                    break;
                }
                if (back.start <= l)
                    break;
                back = RowRunAt(rle_, back.start - 1, y);
            }
            if (leftContour < 0 || rightContour < leftContour)
                continue;
            ++used;
            if (previousLeft >= 0) {
                count += leftContour > previousLeft ? 1 : leftContour < previousLeft ? -1 : 0;
                count += rightContour > previousRight ? 1 : rightContour < previousRight ? -1 : 0;
            }
            if (!RowRunAt(rle_, (leftContour + rightContour) / 2, y).ink && rightContour - leftContour > 2)
                count -= 2;
            previousLeft = leftContour;
            previousRight = rightContour;
        }
        if (used - 5 > 0)
            f.Set(7, std::min(1.0, double(count) / (used - 5)));
    }

    // 8: the two dots right of the body, in the spaces around the third line from the bottom.
    int bodyRight = r;
    {
        int16_t* profile = scratch + H + 8;
        int16_t* edges = profile + std::max(Width(), Height()) + 8;
        const int S = (H + 2) / 4;
        int found = 0, faults = 0, firstSpace = -1, dotRight = -1;
        bool previousHadDot = false;
        for (int k = 0; k < 4; ++k) {
            const int y0 = t + k * S + 3, y1 = t + (k + 1) * S - 3;
            if (y1 <= y0 || y1 <= t + top || y0 >= t + bottom) {
                previousHadDot = false;
                continue;
            }
            TShortRect dot{};
            int end = 0;
            const int hi = std::max(3, S / 2);
            TShortRect probeBox{static_cast<int16_t>(r - 2), static_cast<int16_t>(y0),
                                static_cast<int16_t>(r + S / 2 - 2), static_cast<int16_t>(y1)};
            TShortRect clipped{};
            if (ClipRectToPage(&clipped, &probeBox))
                end = FindDot(clipped, profile, edges, 3, hi, 0, &dot);
            if (end <= 0) {
                probeBox.left = static_cast<int16_t>(r + 1);
                probeBox.right = static_cast<int16_t>(r + 1 + S / 2);
                if (ClipRectToPage(&clipped, &probeBox))
                    end = FindDot(clipped, profile, edges, 3, hi, 0, &dot);
            }
            if (end <= 0) {
                probeBox.left = static_cast<int16_t>(r + 1);
                probeBox.right = static_cast<int16_t>(r + 1 + S);
                if (ClipRectToPage(&clipped, &probeBox)) {
                    end = FindDot(clipped, profile, edges, 3, std::max(3, S), 0, &dot);
                    if (end > r + 1 + S + S / 16)
                        end = 0;
                }
            }
            if (end > 0) {
                ++found;
                if (found == 1) {
                    firstSpace = k;
                } else if (found == 2) {
                    if (!previousHadDot)
                        ++faults;
                    if (t + firstSpace * S >= t + top + (h + 2) / 3)
                        ++faults;
                }
                dotRight = std::max(dotRight, end);
            }
            previousHadDot = end > 0;
        }
        if (found > 0) {
            f.Set(8, std::min(2.0, found - 0.55 * faults));
            if (dotRight > box->right)
                box->right = static_cast<int16_t>(dotRight);
        } else {
            // The dots may have grown onto the body: short full stretches in the body's right strip.
            const int x0 = r - (W + 2) / 4, x1 = r - 2;
            if (x1 > x0) {
                int16_t* strip = profile;
                AlignedRows(rle_, x0, t + top, x1, t + bottom, strip);
                int32_t lines[6] = {(x0 + x1) / 2};
                GetCurrentStaveLinesAtX(lines);
                const int thickness =
                    (page_ && page_->currentStave ? page_->currentStave->lineWeight : 5) / 10 + 1;
                int sum = 0;
                for (int i = 0; i < h; ++i) {
                    if (strip[i] >= x1 - x0 - 1)
                        for (int line = 0; line < 5; ++line)
                            if (std::abs(t + top + i - lines[1 + line]) <= thickness)
                                strip[i] = 0;
                    sum += strip[i];
                }
                const int X = std::max(h > 0 ? (sum + h / 2) / h : 0, (x1 - x0) / 2);
                int marked = 0;
                int bandsMarked[8] = {};
                int i = 0;
                while (i < h) {
                    if (strip[i] < X || X <= 0) {
                        ++i;
                        continue;
                    }
                    const int start = i;
                    while (i < h && strip[i] >= X)
                        ++i;
                    const int length = i - start;
                    const int band = start / std::max(S, 1);
                    if (length >= 3 && length <= H / 6 && (i - 1) / std::max(S, 1) == band && band < 8 &&
                        !bandsMarked[band]) {
                        bandsMarked[band] = 1;
                        ++marked;
                    }
                }
                const int e = marked > 2 ? 4 - marked : marked;
                f.Set(8, e / 2.0);
                if (marked > 0)
                    bodyRight = x0;
            }
        }
    }

    // 9: the bulge of the body's right side: the ink's centroid right of the middle moves right in the
    // top quarter and back left below it.
    {
        const int c = (l + bodyRight + 1) / 2;
        double count = 0;
        double previous = -1;
        for (int i = top; i < bottom; ++i) {
            const int y = t + i;
            const bool topQuarter = i < top + h / 4;
            int x = topQuarter ? c + 3 : c - 3;
            TRun run = RowRunAt(rle_, x, y);
            if (!run.ink && run.start <= l && run.end >= r) {
                count -= 1.5;
                continue;
            }
            long sum = 0, n = 0;
            while (x < bodyRight) {
                run = RowRunAt(rle_, x, y);
                if (run.ink) {
                    const int s = std::max(run.start, c), e = std::min(run.end, bodyRight);
                    for (int p = s; p < e; ++p) {
                        sum += p;
                        ++n;
                    }
                }
                if (run.end <= x)
                    break;
                x = run.end;
            }
            if (n == 0)
                continue;
            const double centroid = double(sum) / n;
            if (previous >= 0) {
                const int sign = centroid > previous ? 1 : centroid < previous ? -1 : 0;
                count += topQuarter ? sign : -sign;
            }
            previous = centroid;
        }
        if (h > 0)
            f.Set(9, count / h);
    }

    // 10: the hook: the gap inside the head of the clef, opening and widening downwards.
    {
        int hookRow = -1;
        int gapStart = 0, gapEnd = 0;
        const int wide = (W + 8) / 16;
        for (int i = top + 1; i < middle - 1 && hookRow < 0; ++i) {
            const int y = t + i;
            TRun runs[5];
            int n = 0;
            int x = l + 1;
            while (n < 5 && x < r) {
                runs[n] = RowRunAt(rle_, x, y);
                if (runs[n].end <= x)
                    break;
                x = runs[n].end;
                ++n;
                if (runs[n - 1].end >= r)
                    break;
            }
            for (int k = 0; k + 2 < n; ++k) {
                if (!runs[k].ink || runs[k + 1].ink || !runs[k + 2].ink)
                    continue;
                const TRun& gap = runs[k + 1];
                const int gm = gap.Middle();
                if (gm <= runs[k].start + (W + 2) / 4 || gm > r - W / 3 || gap.Width() <= wide)
                    continue;
                if (i > top + 4) {
                    bool above = false;
                    for (int dx = -1; dx <= 1; ++dx)
                        above = above || RowRunAt(rle_, gm + dx, y - 1).ink;
                    if (!above)
                        continue;
                }
                if (runs[k + 2].end <= static_cast<int>(l + 0.6 * W - 1.5))
                    continue;
                const TRun below = RowRunAt(rle_, gm, y + 1);
                if (!below.ink && below.start > l && below.end < r) {
                    hookRow = i;
                    gapStart = gap.start;
                    gapEnd = gap.end;
                    break;
                }
            }
        }
        if (hookRow >= 0 && hookRow < top + (h + 2) / 4 && h > 3) {
            const int rowsMax = (h + 3) / 5;
            int count = 0, rightward = 0;
            int gm = (gapStart + gapEnd) / 2;
            int previousEnd = gapEnd;
            int previousOuter = RowRunAt(rle_, gapEnd, t + hookRow).end;
            for (int k = 1; k <= rowsMax; ++k) {
                const int y = t + hookRow + k;
                const TRun gap = RowRunAt(rle_, gm, y);
                if (gap.ink)
                    break;
                if (gap.end > previousEnd) {
                    ++count;
                    ++rightward;
                } else if (gap.end < previousEnd) {
                    --count;
                }
                const TRun outer = RowRunAt(rle_, gap.end, y);
                const int outerEnd = std::min(outer.end, static_cast<int>(r));
                if (outer.ink && outerEnd > previousOuter)
                    ++count;
                previousOuter = outer.ink ? outerEnd : previousOuter;
                previousEnd = gap.end;
                gm = gap.Middle();
            }
            if (rightward >= h / 20)
                f.Set(10, double(count) / rowsMax);
        }
    }
    return f.Score();
}

// --- treble clef ----------------------------------------------------------------------------------------

double CPageRecognizer::ScoreTrebleClef(TShortRect* box, int16_t* scratch, bool staveStart) const {
    const int l = box->left, t = box->top, r = box->right, b = box->bottom;
    const int H = b - t, W = r - l;
    if (H < 8 || W < 2)
        return 0.0;
    const int et = t - H / 4, eb = b + H / 4, n = eb - et;
    const int mid = (l + r) / 2;
    int16_t* leftRows = scratch;
    int16_t* rightRows = leftRows + n + 4;
    int16_t* both = rightRows + n + 4;
    uint8_t* marked = reinterpret_cast<uint8_t*>(both + n + 4);
    uint8_t* afterLine = marked + n + 4;
    int16_t* work = both + 2 * n + 12;
    AlignedRows(rle_, l, et, mid, eb, leftRows);
    AlignedRows(rle_, mid, et, r, eb, rightRows);
    for (int i = 0; i < n; ++i)
        both[i] = static_cast<int16_t>(leftRows[i] + rightRows[i]);
    MarkFullRows(both, n, (5 * W + 3) / 6, false, marked, afterLine);

    // Glyph top and bottom (indices into the extended box, inclusive).
    const int m0 = n / 2;
    int top = 0, lastUnmarked = m0;
    for (int i = m0; i >= 1; --i) {
        if (both[i] == 0 && both[i + 1] == 0 && i + 1 <= m0) {
            top = i;
            break;
        }
        if (marked[i]) {
            if (et + i < t && lastUnmarked - i >= (H + 3) / 6) {
                top = lastUnmarked;
                break;
            }
        } else {
            lastUnmarked = i;
        }
        if (i == 1)
            top = 0;
    }
    int bottom = n - 1;
    lastUnmarked = m0;
    for (int i = m0; i < n; ++i) {
        if (i > m0 && both[i] == 0 && both[i - 1] == 0) {
            bottom = i;
            break;
        }
        if (marked[i]) {
            if (et + i >= b && i - lastUnmarked >= (H + 3) / 6) {
                bottom = lastUnmarked;
                break;
            }
        } else {
            lastUnmarked = i;
        }
    }
    int h = bottom - top + 1;
    if (h < H / 4 || W < H / 4 || W > 2 * H)
        return 0.0;

    // Edges: a full-height column in the outer sixths is a line beside the clef, cut off.
    const int gMid = (top + bottom) / 2;
    int16_t* upperCols = work;
    int16_t* lowerCols = upperCols + W + 4;
    AlignedColumns(rle_, l, et + top, r, et + gMid + 1, upperCols);
    AlignedColumns(rle_, l, et + gMid + 1, r, et + bottom + 1, lowerCols);
    const int P = 7 * h / 8 + 1, Q = (P + 1) / 2;
    int left = l, right = r;
    for (int i = 0; i <= (W + 3) / 6 && i < W; ++i) {
        const int a = upperCols[i], c = lowerCols[i];
        if (a + c >= P || a > Q || c > Q)
            left = l + i + 2;
        const int a2 = upperCols[W - 1 - i], c2 = lowerCols[W - 1 - i];
        if (a2 + c2 >= P || a2 >= (15 * Q + 8) / 16 || c2 > Q)
            right = r - 3 - i;
    }
    if (right - left < 2)
        return 0.0;
    const int w = right - left;
    // Empty rows at the glyph's ends (at most half of it each way).
    {
        int16_t* glyphRows = upperCols;
        AlignedRows(rle_, left, et + top, right, et + bottom + 1, glyphRows);
        int drop = 0;
        while (drop < h / 2 && glyphRows[drop] == 0)
            ++drop;
        int dropBottom = 0;
        while (dropBottom < h / 2 && glyphRows[h - 1 - dropBottom] == 0)
            ++dropBottom;
        top += drop;
        bottom -= dropBottom;
        h = bottom - top + 1;
    }
    box->left = static_cast<int16_t>(left);
    box->right = static_cast<int16_t>(right);
    box->top = static_cast<int16_t>(et + top);
    box->bottom = static_cast<int16_t>(et + bottom + 1);
    const int gTop = et + top, gBottom = et + bottom; // page rows, inclusive
    const int glyphMiddleColumn = (left + right) / 2;

    TFeatures<9> f(kTreble);
    const TTrapezoid& first = staveStart ? kTrebleTopAtStart : kTrebleTopInside;
    f.rows[0] = {first.weight, first.low, first.high, first.plateauStart, first.plateauEnd, 0, 0};
    f.Set(0, double(gTop - t) / H);
    f.Set(1, double(h) / H);
    f.Set(2, double(h) / w);
    int leftMeans[4], rightMeans[4];
    for (int k = 0; k < 4; ++k) {
        int sl = 0, sr = 0, cnt = 0;
        for (int y = t + k * H / 4; y < t + k * H / 4 + H / 4; ++y) {
            const int i = y - et;
            if (y < gTop || y > gBottom || i < 0 || i >= n || marked[i])
                continue;
            sl += leftRows[i];
            sr += rightRows[i];
            ++cnt;
        }
        leftMeans[k] = cnt ? (sl + cnt / 2) / cnt : 0;
        rightMeans[k] = cnt ? (sr + cnt / 2) / cnt : 0;
    }
    const int sumLeft = leftMeans[0] + leftMeans[1] + leftMeans[2] + leftMeans[3];
    const int sumRight = rightMeans[0] + rightMeans[1] + rightMeans[2] + rightMeans[3];
    f.Set(3, double((sumLeft + 2) / 4 - (sumRight + 2) / 4) / w);
    f.Set(4, double(leftMeans[0] + rightMeans[0]) / w);
    f.Set(5, double(leftMeans[2] + rightMeans[2]) / w);
    auto isMarked = [&](int y) {
        const int i = y - et;
        return i >= 0 && i < n && marked[i];
    };

    // 6: the upper loop's hole, followed down.
    {
        int g = -1, stopRow = -1;
        bool previousEmpty = false;
        for (int y = gTop; y <= gBottom; ++y) {
            if (isMarked(y))
                continue;
            int count = 0, x = l + 1;
            bool fourth = false;
            bool emptyRow = false;
            while (count < 6 && x < right) {
                const TRun run = RowRunAt(rle_, x, y);
                if (run.end <= x)
                    break;
                if (run.end >= right) {
                    emptyRow = count == 0 && !run.ink;
                    break;
                }
                ++count;
                if (!run.ink && (count == 3 || count == 4)) {
                    if (run.Width() > (w + 2) / 3) {
                        count -= 2;
                    } else {
                        g = run.Middle();
                        fourth = count == 4;
                    }
                }
                x = run.end;
            }
            if (count >= (fourth ? 5 : 4) && !previousEmpty) {
                stopRow = y;
                break;
            }
            previousEmpty = emptyRow;
        }
        if (g > glyphMiddleColumn && stopRow >= 0 && stopRow <= gTop + (h + 2) / 4) {
            int hits = 0, misses = 0, missRun = 0;
            bool afterMarked = false;
            for (int y = stopRow + 1; y <= gBottom && missRun < 3; ++y) {
                if (isMarked(y)) {
                    afterMarked = true;
                    continue;
                }
                const TRun run = RowRunAt(rle_, g, y);
                if (!run.ink && run.start > l && run.end < r) {
                    ++hits;
                    missRun = 0;
                    g = run.Middle();
                } else {
                    ++misses;
                    ++missRun;
                    if (afterMarked && run.ink && g - run.start <= 2) {
                        const TRun before = signs::RunLeftOf(rle_, run, y);
                        if (!before.ink && before.start > l)
                            g = before.Middle();
                    }
                }
                afterMarked = false;
            }
            f.Set(6, double(1 + hits - misses + 3) / h);
        } else {
            f.Set(6, 1.0 / h);
        }
    }

    // 7: the stroke falling from the top of the loop to the left.
    {
        int hits = 0, misses = 0, tc = -1;
        bool ended = false;
        int previousUnmarked = -1;
        const int from = std::max(t + H / 8 - 1, gTop + (h + 3) / 6 + 1);
        for (int y = from; y < gTop + 2 * h / 3 && !ended; ++y) {
            if (isMarked(y)) {
                if (tc >= 0 && (y - et) % 2 == 0)
                    --tc;
                continue;
            }
            const int sinceUnmarked = previousUnmarked >= 0 ? y - previousUnmarked : 1;
            previousUnmarked = y;
            if (tc < 0) {
                TRun run = RowRunAt(rle_, right - 1, y);
                if (run.ink)
                    run = RowRunAt(rle_, right + 1, y);
                bool found = false;
                if (!run.ink && run.start > left) {
                    const TRun stroke = signs::RunLeftOf(rle_, run, y);
                    if (stroke.ink && stroke.start > left && stroke.end >= glyphMiddleColumn) {
                        tc = stroke.Middle();
                        found = true;
                        if (stroke.start > right - w / 6) {
                            const TRun r1 = signs::RunLeftOf(rle_, stroke, y);
                            const TRun r2 = signs::RunLeftOf(rle_, r1, y);
                            const TRun r3 = signs::RunLeftOf(rle_, r2, y);
                            const TRun r4 = signs::RunLeftOf(rle_, r3, y);
                            if (r4.start >= left + w / 4)
                                tc = r2.Middle();
                        }
                        if (tc < left + (w + 2) / 4) {
                            hits = 0;
                            misses = -1;
                            ended = true;
                        }
                    }
                }
                if (!found) {
                    tc = -1;
                    ++misses;
                }
                continue;
            }
            const TRun run = RowRunAt(rle_, tc, y);
            if (run.ink) {
                if (run.start < left || run.end > right)
                    continue;
                const int m = run.Middle();
                if (run.Width() > (w + 1) / 2 + 2)
                    ++misses;
                else if (m < tc)
                    ++hits;
                else if (m > tc)
                    ++misses;
                tc = m;
            } else {
                const TRun before = signs::RunLeftOf(rle_, run, y);
                if (before.ink && tc - before.end <= sinceUnmarked + 1)
                    tc = before.Middle();
                ++misses;
            }
        }
        if (!ended && misses <= 1 && hits >= std::max(w / 7, 7))
            hits += (w + 10) / 20;
        f.Set(7, double(hits - misses) / w);
    }

    // 8: the lower loop's roundness: its contours traced down from its widest row against two circles.
    f.Set(8, w > 4 ? TrebleLowerLoop(left, right, gTop, gBottom, b, h, w, marked, et, n) : -1e9);
    if (f.rows[8].value < -1e8)
        f.Fail(8);
    return f.Score();
}

double CPageRecognizer::TrebleLowerLoop(int left, int right, int gTop, int gBottom, int candidateBottom,
                                        int h, int w, const uint8_t* marked, int et, int n) const {
    constexpr double kFail = -1e9;
    auto isMarked = [&](int y) {
        const int i = y - et;
        return i >= 0 && i < n && marked[i];
    };
    const int gMid = (gTop + gBottom) / 2;
    const int middleColumn = (left + right) / 2;
    auto contours = [&](int y, int* lc, int* rc) {
        if (isMarked(y)) {
            *lc = *rc = -1;
            return;
        }
        const TRun a = RowRunAt(rle_, left, y);
        *lc = a.ink ? left : a.end;
        const TRun c = RowRunAt(rle_, right - 1, y);
        *rc = c.ink ? right - 1 : c.start - 1;
    };
    int best = -1, bestWidth = -1, tieEnd = -1, previousRight = -1;
    for (int y = gMid; y <= gBottom; ++y) {
        int lc = 0, rc = 0;
        contours(y, &lc, &rc);
        if (lc < 0)
            continue;
        const int width = rc - lc;
        if (width > bestWidth && (y == gBottom || previousRight < 0 || rc - previousRight < w / 8)) {
            best = y;
            bestWidth = width;
            tieEnd = y;
        } else if (width == bestWidth && tieEnd == y - 1) {
            tieEnd = y;
        }
        previousRight = rc;
    }
    if (best < 0)
        return kFail;
    int E = (best + tieEnd + 1) / 2;
    for (int d = 0; d <= h && isMarked(E); ++d) {
        if (!isMarked(E + d) && E + d <= gBottom) {
            E += d;
            break;
        }
        if (!isMarked(E - d) && E - d >= gMid) {
            E -= d;
            break;
        }
    }
    int lc = 0, rc = 0;
    contours(E, &lc, &rc);
    if (lc < 0 || rc <= lc)
        return kFail;
    const TRun ls = RowRunAt(rle_, lc, E), rs = RowRunAt(rle_, rc, E);
    if (!ls.ink || !rs.ink)
        return kFail;
    const int xL = (std::max<int>(ls.start, left) + std::min<int>(ls.end, right)) / 2;
    const int xR = (std::max<int>(rs.start, left) + std::min<int>(rs.end, right)) / 2;
    const int dL = xL - lc, dR = rc - xR;
    if (rc - lc < (3 * w + 2) / 4 || std::abs(dL - dR) >= (w + 2) / 4)
        return kFail;
    if (dL > 0 && dR > 0 && std::max(dL, dR) > 6 * std::min(dL, dR))
        return kFail;
    if (E >= gBottom - h / 4)
        return kFail;
    const int cx = (lc + rc) / 2, cy = E;
    const int Ro = (rc - lc + 1) / 2;
    const int Ri = (xR - xL) - (rc - lc) + Ro;

    struct TEntry {
        int row, start, end;
    };
    constexpr int kMaxEntries = 160;
    TEntry leftList[kMaxEntries], rightList[kMaxEntries];
    int nl = 0, nr = 0, misses = 0, lastRow = E;
    int pl = xL, pr = xR;
    bool met = false;
    int whiteAfterMeeting = 0;
    const int limit = std::min(gBottom, candidateBottom - 1);
    int traced = 0;
    for (int y = E; y <= limit && traced < (w + 1) / 2 + 1 && nl < kMaxEntries && nr < kMaxEntries; ++y) {
        if (isMarked(y))
            continue;
        ++traced;
        if (!met) {
            TRun a = RowRunAt(rle_, pl, y);
            if (!a.ink && a.end < middleColumn)
                a = RowRunAt(rle_, a.end, y);
            TRun c = RowRunAt(rle_, pr, y);
            if (!c.ink && c.start > middleColumn)
                c = signs::RunLeftOf(rle_, c, y);
            const bool haveLeft = a.ink, haveRight = c.ink;
            if (!haveLeft && !haveRight)
                break;
            if (haveLeft) {
                const int s = std::max<int>(a.start, left), e = std::min<int>(a.end, right);
                leftList[nl++] = {y, s, e - 1};
                pl = (s + e) / 2;
            } else {
                ++misses;
            }
            if (haveRight) {
                const int s = std::max<int>(c.start, left), e = std::min<int>(c.end, right);
                rightList[nr++] = {y, s, e - 1};
                pr = (s + e) / 2;
                if (haveLeft && std::abs(a.Width() - c.Width()) > (w + 2) / 4)
                    ++misses;
            } else {
                ++misses;
            }
            lastRow = y;
            if (pl == pr || (haveLeft && haveRight && a.start == c.start))
                met = true;
        } else {
            const TRun a = RowRunAt(rle_, pl, y);
            if (a.ink) {
                leftList[nl++] = {y, std::max<int>(a.start, left), -1};
                rightList[nr++] = {y, -1, std::min<int>(a.end, right) - 1};
                lastRow = y;
            } else {
                ++whiteAfterMeeting;
                if (whiteAfterMeeting == 1) {
                    ++misses;
                } else {
                    --misses;
                    break;
                }
            }
        }
    }
    if (4 * std::max(nl, nr) <= lastRow - E)
        return kFail;
    const long T = long((w + 2) / 4) * ((w + 2) / 4);
    long hits = 0, bad = misses;
    auto scoreList = [&](const TEntry* list, int count, bool leftSide) {
        for (int i = 0; i < count; ++i) {
            const int outer = leftSide ? list[i].start : list[i].end;
            const int inner = leftSide ? list[i].end : list[i].start;
            const long dy = list[i].row - cy;
            if (outer >= 0) {
                const long d = std::labs(dy * dy + long(outer - cx) * (outer - cx) - long(Ro) * Ro);
                if (d <= T)
                    ++hits;
                else if (2 * d >= 3 * T)
                    ++bad;
            }
            if (inner >= 0) {
                const long a = long(inner - cx) * (inner - cx) + dy * dy;
                const long d = std::labs(a - long(Ri) * Ri);
                if (d <= T)
                    ++hits;
                else if (a > long(Ri) * Ri) {
                    if (2 * d <= 3 * T)
                        ++hits;
                    else if (2 * d >= 5 * T)
                        ++bad;
                } else {
                    ++bad;
                }
            }
            if (i > 0) {
                const int moves[2][2] = {{list[i].start, list[i - 1].start}, {list[i].end, list[i - 1].end}};
                for (const auto& mv : moves) {
                    if (mv[0] == mv[1])
                        continue;
                    const bool movedRight = mv[0] > mv[1];
                    if (movedRight == leftSide)
                        ++hits;
                    else
                        ++bad;
                }
            }
        }
    };
    scoreList(leftList, nl, true);
    scoreList(rightList, nr, false);
    return double(hits - bad) / (w / 2);
}

// --- C clef ---------------------------------------------------------------------------------------------

double CPageRecognizer::ScoreCClef(TShortRect* box, int16_t* scratch) const {
    const int l = box->left, t = box->top, r = box->right, b = box->bottom;
    const int H = b - t, W = r - l;
    if (H < 8 || W < 2)
        return 0.0;
    const int et = t - H / 3, eb = b + H / 3, n = eb - et;
    int16_t* rows = scratch;
    uint8_t* marked = reinterpret_cast<uint8_t*>(rows + n + 4);
    uint8_t* afterLine = marked + n + 4;
    AlignedRows(rle_, l, et, r, eb, rows);
    MarkFullRows(rows, n, (7 * W + 4) / 8 + 1, true, marked, afterLine);
    const int m0 = n / 2;
    // Top (inclusive index).
    int top = 0;
    {
        int lastUnmarked = m0, stop = -1;
        bool ranPast = true;
        for (int i = m0; i >= 0; --i) {
            if (rows[i] == 0) {
                stop = i;
                ranPast = false;
                break;
            }
            if (marked[i]) {
                if (et + i < t && lastUnmarked - i - 1 > (H + 4) / 8) {
                    stop = lastUnmarked;
                    ranPast = false;
                    break;
                }
            } else {
                lastUnmarked = i;
            }
        }
        if (ranPast)
            stop = 0;
        if (stop < lastUnmarked - 1)
            stop = lastUnmarked;
        top = (ranPast || rows[stop] == 0) ? stop + 1 : stop;
        if (ranPast)
            top = 0;
    }
    int bottom = n; // exclusive
    {
        int lastUnmarked = m0, stop = n;
        for (int i = m0; i < n; ++i) {
            if (rows[i] == 0) {
                stop = i;
                break;
            }
            if (marked[i]) {
                if (et + i >= b && i - lastUnmarked - 1 > (H + 4) / 8) {
                    stop = lastUnmarked;
                    break;
                }
            } else {
                lastUnmarked = i;
            }
        }
        bottom = stop > lastUnmarked + 1 ? lastUnmarked + 1 : stop;
    }
    const int h = bottom - top;
    if (h <= 0)
        return 0.0;
    TFeatures<10> f(kC);
    const int gTop = et + top, gBottom = et + bottom; // bottom exclusive
    f.Set(0, double(gTop - t) / H);
    const double f1 = double(h) / H;
    if (f1 < 0.575)
        return 0.0;
    f.Set(1, f1);
    const double f2 = double(h) / W;
    if (f2 >= 2.75 && W <= H / 2)
        return 0.0;
    f.Set(2, f2);
    box->top = static_cast<int16_t>(gTop);
    box->bottom = static_cast<int16_t>(gBottom);

    // 3, 4: the thick bar at the left.
    {
        const int yMid = (gTop + gBottom + 1) / 2;
        const int firstColumns = (W + 3) / 6;
        int longest = -1, stretch = -1, bestStretch = -1;
        bool open = false, stopped = false;
        for (int i = 0; i <= W / 3 && !stopped; ++i) {
            const TRun run = ColumnRunAt(rle_, l + i, yMid);
            const int length = run.ink ? std::min(run.end, gBottom) - std::max(run.start, gTop) : 0;
            if (i < firstColumns && run.ink)
                longest = std::max(longest, length);
            const bool isLong = length > (3 * h + 2) / 4;
            if (isLong) {
                if (!open) {
                    if (i >= firstColumns) {
                        stopped = true;
                        break;
                    }
                    open = true;
                    stretch = 0;
                } else {
                    ++stretch;
                }
            } else if (open) {
                bestStretch = std::max(bestStretch, stretch);
                open = false;
            }
        }
        if (H > 1)
            f.Set(3, longest < 0 ? -1.0 / h : double(longest) / h);
        const int least = std::min(H, h);
        if (least >= 4 && bestStretch >= 0)
            f.Set(4, double(bestStretch) / (least / 4));
        else if (least >= 4)
            f.Set(4, 0.0);
    }

    // 5 to 8: the two bows at the right.
    const int M = (W + 8) / 16;
    for (int band = 0; band < 2; ++band) {
        const int bandStart = band == 0 ? gTop : gTop + h / 2;
        const int bandEnd = band == 0 ? gTop + h / 2 : gBottom;
        const int c = (bandStart + bandEnd) / 2;
        auto markedRow = [&](int y) {
            const int i = y - et;
            return i >= 0 && i < n && marked[i];
        };
        TRun anchor;
        int anchorRow = -1;
        for (int d = 0; c + d < bandEnd && c - d >= bandStart && anchorRow < 0; ++d) {
            const int tries[2] = {c - d, c + d};
            bool skipLower = markedRow(c - d);
            for (int k = 0; k < 2 && anchorRow < 0; ++k) {
                if (k == 1 && (skipLower || d == 0))
                    break;
                const int y = tries[k];
                TRun run = RowRunAt(rle_, r + 2, y);
                if (!run.ink) {
                    run = signs::RunLeftOf(rle_, run, y);
                } else if (run.Width() < M) {
                    run = signs::RunLeftOf(rle_, signs::RunLeftOf(rle_, run, y), y);
                    skipLower = true;
                }
                if (run.ink && run.start > (l + r + 1) / 2 && run.end < r + W / 4 && run.Width() >= M) {
                    anchor = run;
                    anchorRow = y;
                }
            }
        }
        if (anchorRow < 0)
            continue;
        int gains[2] = {}, losses[2] = {}, faults[2] = {}; // 0 inner, 1 outer
        int stops[2] = {anchorRow, anchorRow};
        for (int dir = 0; dir < 2; ++dir) {
            const int step = dir == 0 ? -1 : 1;
            int ps = std::max<int>(anchor.start, r - W / 3), pe = std::min<int>(anchor.end, r + 2);
            int y = anchorRow + step;
            for (; y >= bandStart && y < bandEnd; y += step) {
                if (markedRow(y))
                    continue;
                TRun run = RowRunAt(rle_, (ps + pe + 1) / 2, y);
                if (!run.ink) {
                    ++faults[0];
                    ++faults[1];
                    run = signs::RunLeftOf(rle_, run, y);
                    if (!run.ink || run.start < r - W / 3)
                        break;
                }
                const TRun gap = signs::RunLeftOf(rle_, run, y);
                if (!gap.ink) {
                    if (gap.Width() >= (W + 4) / 8 && gap.start < l + W / 4)
                        ++faults[0];
                    else if (gap.Width() < (W + 4) / 8 && signs::RunLeftOf(rle_, gap, y).Width() >= 3)
                        ++faults[0];
                }
                const int s = std::max<int>(run.start, r - W / 3), e = std::min<int>(run.end, r + 2);
                if (s < ps)
                    ++gains[0];
                else if (s > ps)
                    ++losses[0];
                if (e < pe)
                    ++gains[1];
                else if (e > pe)
                    ++losses[1];
                ps = s;
                pe = e;
            }
            stops[dir] = y;
        }
        if (gains[0] > losses[0] && gains[1] > losses[1]) {
            const int bonus = (stops[1] - stops[0] + 3) / 6;
            gains[0] += bonus;
            gains[1] += bonus;
        }
        if (h >= 2) {
            f.Set(5 + 2 * band, double(gains[0] - losses[0] - faults[0] + 1) / (h / 2));
            f.Set(6 + 2 * band, double(gains[1] - losses[1] - faults[1] + 1) / (h / 2));
        }
    }

    // 9: the middle third is light: only the bows' joins cross it.
    {
        const int x0 = l + W / 3, x1 = r - W / 3;
        if (x1 - x0 >= 1) {
            int16_t* p = rows;
            AlignedRows(rle_, x0, gTop, x1, gBottom, p);
            f.Set(9, double(MeanOf(p, 0, h - 1)) / (x1 - x0));
        }
    }
    return f.Score();
}

} // namespace recognition
