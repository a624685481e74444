// Image analysis primitives of the symbol stages: profile readers, stroke tracers and the dot finder. They
// read only the page's run images and keep nothing between calls but where the last column search ended.
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace recognition {

namespace {

// The run of a row or column through a point: true when black, with its extent [start, end).
bool RowRun(const CRleImage& rle, int x, int y, int* start, int* end) {
    int16_t p = static_cast<int16_t>(x);
    int16_t e = 0;
    const bool black = rle.GetRunInRow(&p, &e, y) == kRunInk && e > p;
    *start = p;
    *end = e;
    return black;
}

} // namespace

int CSignStage::CountEmptyEntries(const TShortRect& box, const int16_t* profile) {
    int n = 0;
    for (int i = 0; i < box.bottom - box.top; ++i)
        n += profile[i] == 0 ? 1 : 0;
    return n;
}

int CSignStage::FindFirstPeak(const int16_t* profile, int maximum, int depth) {
    const int floor = maximum - depth;
    int best = -1;
    for (int i = 0;; ++i) {
        if (profile[i] == maximum)
            return i;
        if (best >= 0 && profile[i] < profile[best] && profile[i] < floor)
            return best;
        if (profile[i] > floor && (best < 0 || profile[i] > profile[best]))
            best = i;
    }
}

int CSignStage::FindLastPeak(const int16_t* profile, int last, int maximum, int depth) {
    const int floor = maximum - depth;
    int best = -1;
    for (int i = last; i >= 0; --i) {
        if (profile[i] == maximum)
            return i;
        if (best >= 0 && profile[i] < profile[best] && profile[i] < floor)
            return best;
        if (profile[i] > floor && (best < 0 || profile[i] > profile[best]))
            best = i;
    }
    return best;
}

int CSignStage::MinOfProfile(const int16_t* profile, int from, int to) {
    if (from >= to)
        return profile[from];
    return *std::min_element(profile + from, profile + to);
}

bool CSignStage::HasOneFall(const int16_t* profile, int n) {
    int stretches = 0;
    bool falling = false;
    for (int i = 1; i < n; ++i) {
        const bool fall = profile[i] < profile[i - 1];
        if (fall && !falling)
            ++stretches;
        falling = fall;
    }
    return stretches <= 1;
}

int CSignStage::OverlapPerMille(const TShortRect& a, const TShortRect& b) {
    TShortRect out;
    if (!IntersectShortRect(&out, &a, &b))
        return 0;
    const long area = static_cast<long>(a.right - a.left) * (a.bottom - a.top);
    if (area <= 0)
        return 0;
    return static_cast<int>(static_cast<long>(out.right - out.left) * (out.bottom - out.top) * 1000 / area);
}

namespace {

// The row among [y0, y1] whose run through x reaches farthest to one side; mode 0 the first, 1 the last.
int ReachingRow(const CRleImage& rle, int x, int y0, int y1, int mode, int limit, bool left) {
    int bestRow = y0;
    int best = -1;
    int near = 0;
    const int width = rle.Width();
    for (int y = y0; y <= y1; ++y) {
        int16_t start = static_cast<int16_t>(x);
        int16_t end = 0;
        int length = 0;
        if (CRleImage::FindRunInLineNear(&start, &end, rle.GetRow(y), width, &near) == kRunInk &&
            end > start && end - start < limit)
            length = left ? x - start : end - 1 - x;
        if (length > best || (mode == 1 && length == best)) {
            best = length;
            bestRow = y;
        }
    }
    return bestRow;
}

// `*near` as for probe::ColumnRun.
int ReachingColumn(const CRleImage& rle, int x0, int x1, int y, int mode, int limit, bool down, int* near) {
    auto length = [&](int x) {
        int start = 0, end = 0;
        if (!probe::ColumnRun(rle, x, y, &start, &end, near) || end - start >= limit)
            return 0;
        return down ? end - 1 - y : y - start;
    };
    if (mode == 0) {
        if (x1 - x0 < 1)
            return x0;
        const int middle = (x0 + x1) / 2;
        int best = 0;
        int bestX = x0;
        for (int d = 0; middle - d >= x0 || middle + d <= x1; ++d) {
            for (int x : {middle - d, middle + d}) {
                if (x < x0 || x > x1)
                    continue;
                const int l = length(x);
                if (l > best) {
                    best = l;
                    bestX = x;
                }
            }
        }
        return bestX;
    }
    int best = 0;
    int bestX = x0;
    for (int x = x0; x <= x1; ++x) {
        const int l = length(x);
        if (l > best || (mode > 0 && l == best && l > 0)) {
            best = l;
            bestX = x;
        }
    }
    return bestX;
}

} // namespace

int CSignStage::FindRowReachingLeft(int x, int y0, int y1, int mode, int limit) const {
    return ReachingRow(rle_, x, y0, y1, mode, limit, true);
}

int CSignStage::FindRowReachingRight(int x, int y0, int y1, int mode, int limit) const {
    return ReachingRow(rle_, x, y0, y1, mode, limit, false);
}

int CSignStage::FindColumnReachingDown(int x0, int x1, int y, int mode, int limit) const {
    return ReachingColumn(rle_, x0, x1, y, mode, limit, true, &reachingHint_);
}

int CSignStage::FindColumnReachingUp(int x0, int x1, int y, int mode, int limit) const {
    return ReachingColumn(rle_, x0, x1, y, mode, limit, false, &reachingHint_);
}

void CSignStage::ProfileVerticalRuns(int x0, int x1, int y, int16_t* out, int* largest, int* smallest) const {
    *largest = 0;
    *smallest = 4095;
    int near = 0;
    for (int x = x0; x < x1; ++x) {
        int start = 0, end = 0;
        const int length = probe::ColumnRun(rle_, x, y, &start, &end, &near) ? end - start : 0;
        out[x - x0] = static_cast<int16_t>(length);
        *largest = std::max(*largest, length);
        *smallest = std::min(*smallest, length);
    }
}

void CSignStage::ProfileVerticalRunsBridged(int x0, int x1, int y, int gap, int reach, int16_t* out,
                                            int* largest, int* smallest) const {
    *largest = 0;
    *smallest = 4095;
    int near = 0;
    for (int x = x0; x < x1; ++x) {
        int start = 0, end = 0;
        int length = 0;
        if (probe::ColumnRun(rle_, x, y, &start, &end, &near)) {
            length = end - start;
            int s2 = 0, e2 = 0;
            if (y - start < reach && start - gap >= 0 &&
                probe::ColumnRun(rle_, x, start - gap, &s2, &e2, &near))
                length += e2 - s2;
            if (end - 1 - y < reach && end - 1 + gap < Height() &&
                probe::ColumnRun(rle_, x, end - 1 + gap, &s2, &e2, &near))
                length += e2 - s2;
        }
        out[x - x0] = static_cast<int16_t>(std::min(length, 32767));
        *largest = std::max(*largest, length);
        *smallest = std::min(*smallest, length);
    }
}

void CSignStage::ProfileSlantedRuns(const TShortRect& box, int direction, int16_t* out, int* largest,
                                    int* smallest) const {
    *largest = 0;
    *smallest = 4095;
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    int near = 0;
    for (int i = 0; i < w; ++i) {
        const int dy = w > 1 ? i * (h - 1) / (w - 1) : 0;
        const int y = direction < 0 ? box.bottom - 1 - dy : box.top + dy;
        int start = 0, end = 0;
        const int length = probe::ColumnRun(rle_, box.left + i, y, &start, &end, &near) ? end - start : 0;
        out[i] = static_cast<int16_t>(length);
        *largest = std::max(*largest, length);
        *smallest = std::min(*smallest, length);
    }
}

namespace {

// The dot finder's limits, all in pixels: a dot's run is [lo, hi] wide, its rows are traced at most
// `reach` rows past the search box, and `pageHeight` and `pageSide` bound the page.
struct TDotLimits {
    int lo = 0, hi = 0;
    int reach = 0;
    int pageHeight = 0;
    int pageSide = 0;
};

// A dot's rows at its centre column: the outer ones the first and last with ink, the inner ones the first
// and last no wider than a dot (a stem or beam touching the dot widens the rows beyond them).
struct TDotRows {
    int outerTop = 0, innerTop = 0, innerBottom = 0, outerBottom = 0;
    int InnerHeight() const { return innerBottom - innerTop + 1; }
    int OuterHeight() const { return outerBottom - outerTop + 1; }
    int Middle() const { return innerTop + (innerBottom - innerTop) / 2; }
};

// The columns of a dot's rows: its left and right edge without the outermost row's on each side, and
// the farthest right edge of all.
struct TDotColumns {
    int left = 0, right = 0, farthestRight = 0;
    int Width() const { return right - left + 1; }
    int Centre() const { return left + (right - left) / 2; }
};

// The steps of a dot's outline: a round blob's edges only move outward toward its middle and inward
// after it, so every step against that adds its size to the penalty and every step with it counts once.
struct TOutlineSteps {
    int penalty = 0;
    int convex = 0;
    void Add(int outward) {
        if (outward > 0)
            penalty += outward;
        else if (outward < 0)
            ++convex;
    }
};

// A column where the column walk finds no row adds this much penalty: a hole is not round.
constexpr int kMissingColumnPenalty = 2;
// Shares of concave and convex steps a round blob stays within.
constexpr double kMostPenalty = 0.3, kLeastConvex = 0.16, kLeastMargin = 0.05;
// A run this short (pixels) is a speck, not part of the dot.
constexpr int kSpeckRun = 2;

// The last row from `probe` toward `step` (up -1, down +1, as far as `limit`) whose runs between the
// current edges hold one longer than half a dot; a run of a dot's width moves the edges to its own.
int TraceDotRows(const CRleImage& rle, int start, int end, int probe, int step, int limit,
                 const TDotLimits& d) {
    int left = start;
    int right = end;
    int y = probe;
    for (int row = probe + step; step < 0 ? row >= limit : row <= limit; row += step) {
        bool found = false;
        int x = left;
        while (x < right) {
            int s = 0, e = 0;
            if (!RowRun(rle, x, row, &s, &e)) {
                if (e <= x)
                    break;
                x = e;
                continue;
            }
            const int length = e - s;
            if (length > kSpeckRun) {
                if (length >= d.lo && length <= d.hi) {
                    left = s;
                    right = e;
                }
                if (length > d.lo / 2) {
                    found = true;
                    break;
                }
            }
            x = e;
        }
        if (!found)
            break;
        y = row;
    }
    return y;
}

// The outer and inner rows of the blob traced between `top` and `bottom` through `probe`, at column `c`.
TDotRows DotRowsAt(const CRleImage& rle, int c, int top, int bottom, int probe, int hi) {
    auto widthAt = [&](int y) {
        int s = 0, e = 0;
        return RowRun(rle, c, y, &s, &e) ? e - s : 0;
    };
    TDotRows r;
    r.outerTop = top;
    while (r.outerTop < probe && widthAt(r.outerTop) == 0)
        ++r.outerTop;
    r.innerTop = r.outerTop;
    while (r.innerTop < probe && widthAt(r.innerTop) > hi)
        ++r.innerTop;
    r.outerBottom = bottom;
    while (r.outerBottom > probe && widthAt(r.outerBottom) == 0)
        --r.outerBottom;
    r.innerBottom = r.outerBottom;
    while (r.innerBottom > probe && widthAt(r.innerBottom) > hi)
        --r.innerBottom;
    return r;
}

// The inner rows' edges at column `c` into `edges` (left and right, inclusive, a pair a row), their
// steps scored from the top to the middle and back; a row wider than a dot keeps the edges above it.
// False when a row has no ink at `c` or half the rows are wider than a dot.
bool ProfileDotEdges(const CRleImage& rle, int c, const TDotRows& rows, int hi, int16_t* edges,
                     TOutlineSteps* steps) {
    const int middle = rows.Middle();
    int wide = 0;
    int left = -1, right = -1;
    for (int y = rows.innerTop; y <= rows.innerBottom; ++y) {
        int s = 0, e = 0;
        if (!RowRun(rle, c, y, &s, &e))
            return false;
        int newLeft = left, newRight = right;
        if (e - s > hi) {
            ++wide;
            if (left < 0) {
                newLeft = s;
                newRight = e - 1;
            }
        } else {
            newLeft = s;
            newRight = e - 1;
        }
        if (left >= 0) {
            const int sense = y <= middle ? 1 : -1;
            steps->Add((newLeft - left) * sense);
            steps->Add((right - newRight) * sense);
        }
        left = newLeft;
        right = newRight;
        edges[2 * (y - rows.innerTop)] = static_cast<int16_t>(left);
        edges[2 * (y - rows.innerTop) + 1] = static_cast<int16_t>(right);
    }
    return 2 * wide < rows.InnerHeight();
}

// The dot's columns from its rows' edges: the second-smallest left edge and the second-largest right
// edge, so that one stray row does not widen it.
TDotColumns DotColumnsOf(const int16_t* edges, int H) {
    std::vector<int> lefts, rights;
    lefts.reserve(H);
    rights.reserve(H);
    for (int i = 0; i < H; ++i) {
        lefts.push_back(edges[2 * i]);
        rights.push_back(edges[2 * i + 1]);
    }
    std::sort(lefts.begin(), lefts.end());
    std::sort(rights.begin(), rights.end());
    return {lefts[std::min(1, H - 1)], rights[std::max(0, H - 2)], rights[H - 1]};
}

// A dot is round and centred: its width and height within double each other, the middle row's two
// halves within double each other and its width not far over what the halves span; and it is a dot's
// size both ways.
bool IsRoundAndCentred(const TDotRows& rows, const TDotColumns& cols, const int16_t* edges, int lo, int hi) {
    const int W = cols.Width();
    const int H = rows.InnerHeight();
    if (std::max(W, H) >= 2 * std::min(W, H))
        return false;
    const int mi = rows.Middle() - rows.innerTop;
    const int dLeft = std::abs(cols.Centre() - edges[2 * mi]);
    const int dRight = std::abs(edges[2 * mi + 1] - cols.Centre());
    const int t = std::max(dLeft, dRight);
    const int o = std::min(dLeft, dRight);
    if (2 * o < t || W >= t + (t + o + 1) / 2 + o + 1)
        return false;
    return W >= lo && W <= hi && H >= lo && H <= hi;
}

// Walks the dot's columns from its left edge to the centre and on outward to the right, scoring each
// column's top and bottom row as the rows were scored; the first column compares with the middle row.
void ScoreDotColumns(const int16_t* edges, const TDotRows& rows, const TDotColumns& cols,
                     TOutlineSteps* steps) {
    const int H = rows.InnerHeight();
    int previousTop = rows.Middle();
    int previousBottom = rows.Middle();
    for (int half = 0; half < 2; ++half) {
        const int from = half == 0 ? cols.left : cols.Centre() + 1;
        const int to = half == 0 ? cols.Centre() : cols.right;
        const int sense = half == 0 ? 1 : -1; // toward the centre, then outward
        for (int x = from; x <= to; ++x) {
            int top = INT_MAX, bottom = INT_MIN;
            for (int i = 0; i < H; ++i) {
                const bool reaches = half == 0 ? edges[2 * i] <= x : edges[2 * i + 1] >= x;
                if (reaches) {
                    top = std::min(top, rows.innerTop + i);
                    bottom = std::max(bottom, rows.innerTop + i);
                }
            }
            if (top == INT_MAX) {
                steps->penalty += kMissingColumnPenalty;
                continue;
            }
            steps->Add((top - previousTop) * sense);
            steps->Add((previousBottom - bottom) * sense);
            previousTop = top;
            previousBottom = bottom;
        }
    }
}

// Whether the outline's steps are those of a round blob, measured against its perimeter.
bool HasRoundOutline(const TOutlineSteps& steps, const TDotRows& rows, const TDotColumns& cols) {
    const double x = 2.0 * ((rows.innerBottom - rows.innerTop) + (cols.right - cols.left)) + 4;
    return steps.penalty == 0 || (steps.penalty / x <= kMostPenalty && steps.convex / x >= kLeastConvex &&
                                  (steps.convex - steps.penalty) / x >= kLeastMargin);
}

// Whether the blob through the ink run [start, end) of row `probe` is a dot: its box into `out` and its
// farthest right edge into `*right`. `rightMargin` > 0 refuses a dot that close to the box's right edge.
bool DotThroughRun(const CRleImage& rle, const TShortRect& box, const TDotLimits& d, int probe, int start,
                   int end, int rightMargin, int16_t* edges, TShortRect* out, int* right) {
    const int c = (start + end - 1) / 2;
    const int tracedTop = TraceDotRows(rle, start, end, probe, -1, std::max(0, box.top - d.reach), d);
    const int tracedBottom =
        TraceDotRows(rle, start, end, probe, 1, std::min(d.pageHeight - 1, box.bottom - 1 + d.reach), d);
    const TDotRows rows = DotRowsAt(rle, c, tracedTop, tracedBottom, probe, d.hi);
    const int H = rows.InnerHeight();
    // What was cut off as too wide is at most a quarter of the dot; a dot is small against the page.
    if (H < d.lo || H + H / 4 < rows.OuterHeight() || 2 * H + 2 > d.pageSide)
        return false;
    TOutlineSteps steps;
    if (!ProfileDotEdges(rle, c, rows, d.hi, edges, &steps))
        return false;
    const TDotColumns cols = DotColumnsOf(edges, H);
    if (!IsRoundAndCentred(rows, cols, edges, d.lo, d.hi))
        return false;
    if (rightMargin > 0 && box.right - cols.right <= rightMargin)
        return false;
    ScoreDotColumns(edges, rows, cols, &steps);
    if (!HasRoundOutline(steps, rows, cols))
        return false;
    *out = {static_cast<int16_t>(cols.left), static_cast<int16_t>(rows.innerTop),
            static_cast<int16_t>(cols.right), static_cast<int16_t>(rows.innerBottom + 1)};
    *right = cols.farthestRight;
    return true;
}

} // namespace

int CSignStage::FindDot(const TShortRect& box, int16_t* rowProfile, int16_t* edges, int lo, int hi, int mr,
                        TShortRect* out) const {
    if (box.top >= box.bottom || box.left >= box.right || lo < 1 || hi < lo)
        return 0;
    int minimum = 0, maximum = 0, mean = 0;
    rle_.ProfileRows(box, &minimum, &maximum, &mean, rowProfile);
    const int rows = box.bottom - box.top;
    const TDotLimits limits{lo, hi, rows, Height(), std::max(Width(), Height())};
    int r = 0;
    while (r < rows) {
        if (rowProfile[r] < lo) {
            ++r;
            continue;
        }
        // A band of rows with a dot's width of ink, at least a dot high, probed along its middle row every
        // `lo` columns; each run is tried once.
        const int r0 = r;
        while (r < rows && rowProfile[r] >= lo)
            ++r;
        const int bandHeight = r - r0;
        if (bandHeight < lo)
            continue;
        const int probe = box.top + r0 + bandHeight / 2;
        int previousStart = -1;
        for (int cursor = box.left + lo - 1; cursor < box.right - lo; cursor += lo) {
            int start = 0, end = 0;
            if (!RowRun(rle_, cursor, probe, &start, &end) || start == previousStart)
                continue;
            previousStart = start;
            start = std::max<int>(start, box.left);
            end = std::min<int>(end, box.right);
            int right = 0;
            if (DotThroughRun(rle_, box, limits, probe, start, end, mr, edges, out, &right))
                return right;
        }
    }
    return 0;
}

} // namespace recognition
