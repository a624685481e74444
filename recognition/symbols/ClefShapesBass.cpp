// The bass clef classifier: the body between the staff lines, its tail, the two dots right of it, the
// bulge of its right side and the hook at its head.
#include "recognition/symbols/ClefShapes.h"
#include "recognition/symbols/SignProfiles.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace recognition {

using namespace clefshapes;
using signs::AlignedColumns;
using signs::AlignedRows;
using signs::ColumnRunAt;
using signs::MeanOf;
using signs::RowRunAt;
using signs::RunLeftOf;
using signs::TRun;

namespace {

// The bass clef's features: the glyph's place and proportions, its ink profile, then the tail, the dots,
// the bulge of the body and the hook at its head.
enum : int {
    kBassTopMargin,    // the glyph's top below the box's top, to H
    kBassHeight,       // the glyph's height to H
    kBassAspect,       // the glyph's height to W
    kBassUpperToLower, // the upper half's mean ink to the lower half's
    kBassTopInk,       // the top quarter's mean ink to W
    kBassBottomInk,    // the bottom quarter's mean ink to W
    kBassAroundMiddle, // the mean ink of the quarter above the middle to that of the quarter below
    kBassTailDrift,    // the lower half's contours drifting right going up, per row read
    kBassDots,         // the two dots right of the body, less the faults of their places
    kBassBulge,        // the body's right side swelling out and back, per row
    kBassHook,         // the gap inside the head opening and widening downwards, per row followed
    kBassFeatures,
};
constexpr TTrapezoid kBassShapes[kBassFeatures] = {
    {1, 0, 0, 0.125, 0.25},   // top margin
    {1, 0.33, 0.55, 0.8, 1},  // height
    {1, 0.8, 1.2, 2, 3},      // aspect
    {1, 1, 1.45, 6, 10},      // upper to lower
    {1, 0.175, 0.38, 0.8, 1}, // top ink
    {1, 0, 0.1, 0.3, 0.5},    // bottom ink
    {1, 0.8, 1.05, 3, 4},     // around the middle
    {1.5, 0.15, 0.4, 1, 1},   // tail drift
    {1.5, 0, 1.75, 2.25, 4},  // dots
    {1.5, 0.05, 0.2, 1, 1},   // bulge
    {1.5, 0, 0.11, 2, 2},     // hook
};
// The upper-to-lower ratio when the lower half has no ink: inside the plateau.
constexpr double kBassNoLowerInk = 6.0;
// The around-the-middle ratio when the quarter below the middle has no ink: the trapezoid's low end.
constexpr double kBassNoInkBelowMiddle = 0.8;

// The ink runs of row y from x on, up to `count` of them, the last one reaching `right` or beyond.
int RowRunsFrom(const CRleImage& rle, int x, int right, int y, TRun* runs, int count) {
    int n = 0;
    while (n < count && x < right) {
        runs[n] = RowRunAt(rle, x, y);
        if (runs[n].end <= x)
            break;
        x = runs[n].end;
        ++n;
        if (runs[n - 1].end >= right)
            break;
    }
    return n;
}

// A body row holds at least this much ink and leaves this many columns of the box free at the right.
constexpr int kBassBodyRowInk = 2;    // pixels
constexpr int kBassBodyRowMargin = 3; // pixels
// Rows of body width in a row that start the glyph's body or end it.
constexpr int kBassBodyRun = 3;
// The tail drift reads the lower half from this many rows above the glyph's bottom up to this many rows
// below its middle; the first rows read only set the contours.
constexpr int kBassTailBottomSkip = 4;
constexpr int kBassTailMiddleSkip = 2;
constexpr int kBassTailSettleRows = 5;
// A white middle in a tail row counts this much against the drift, when the row's ink is wider than
// this.
constexpr int kBassTailHollowPenalty = 2;
constexpr int kBassTailHollowWidth = 2; // pixels
// Dots: the rows of a staff space kept clear of its lines, and the smallest dot.
constexpr int kBassDotLineClearance = 3; // pixels
constexpr int kBassDotMinSize = 3;       // pixels
// Two dots found in these places count each fault as this much less than a dot.
constexpr double kBassDotFaultWeight = 0.55;
constexpr double kBassMostDots = 2.0;
// Dots grown onto the body: a full stretch of the right strip at most a sixth of H high and at least this
// many rows, and the strip's columns kept clear of the body's right edge.
constexpr int kBassGrownDotRows = 3;
constexpr int kBassStripRightMargin = 2; // pixels
// The stave line weight the grown dots are measured with when there is no current stave.
constexpr int kBassDefaultLineWeight = 5;
// The bulge is read this many columns right of the body's middle in the top quarter, this many left of
// it below; a row white across the box counts this much against.
constexpr int kBassBulgeProbeOffset = 3; // pixels
constexpr double kBassBulgeWhiteRow = 1.5;
// The hook is sought in rows from the glyph's second; past this many rows a gap must have ink above it.
constexpr int kBassHookFreeRows = 4;
// The hook's right wall ends right of this share of the box's width, less a pixel and a half.
constexpr double kBassHookWallShare = 0.6;
constexpr double kBassHookWallSlack = 1.5; // pixels
// At most this many runs of a row are read for the hook's gap.
constexpr int kBassHookRuns = 5;

// The glyph's rows inside the box, the top inclusive, the bottom exclusive.
struct TBassGlyph {
    int top = 0, bottom = 0;
    int h = 0;      // bottom - top
    int middle = 0; // top + h / 2
};

// Staff lines out of the row profile: the rows of each line, between the space rows beside it, clipped to
// the ink of those space rows.
void ClipStaffLineRows(int16_t* rows, int H, const int spaces[2 * kStaffSpaces]) {
    for (int k = 0; k < kStaveLines; ++k) {
        const bool firstLine = k == 0, lastLine = k == kStaveLines - 1;
        const int from = firstLine ? 0 : std::clamp(spaces[2 * k - 1] + 1, 0, H);
        const int to = lastLine ? H : std::clamp(spaces[2 * k], 0, H);
        int limit = 0;
        if (!firstLine && from - 1 >= 0 && from - 1 < H)
            limit = std::max<int>(limit, rows[from - 1]);
        if (!lastLine && to < H)
            limit = std::max<int>(limit, rows[to]);
        for (int i = from; i < to; ++i)
            rows[i] = static_cast<int16_t>(std::min<int>(rows[i], limit));
    }
}

// The glyph's body: from the first run of body rows in the upper half (the box's top when that run starts
// below three eighths of it) to the last one above the tail's end (its lowest half space at a stave's
// start, its lowest space elsewhere), empty end rows dropped. False when it is lower than a space.
bool FindBassGlyph(const int16_t* rows, const TClefBox& c, bool staveStart, TBassGlyph* g) {
    const int H = c.H;
    auto body = [&](int i) {
        return i >= 0 && i < H && rows[i] >= kBassBodyRowInk && rows[i] <= c.W - kBassBodyRowMargin;
    };
    auto bodyRun = [&](int i, int step) {
        for (int k = 0; k < kBassBodyRun; ++k)
            if (!body(i + k * step))
                return false;
        return true;
    };
    int top = 0;
    for (int i = 0; i + kBassBodyRun - 1 < H / 2 + 2; ++i)
        if (bodyRun(i, 1)) {
            top = i < 3 * H / 8 ? i : 0;
            break;
        }
    while (top < H / 2 && rows[top] == 0)
        ++top;
    int bottom = H;
    const int from = H - 1 - (staveStart ? H / 8 : H / 4);
    for (int i = from; i >= kBassBodyRun - 1; --i)
        if (bodyRun(i, -1)) {
            bottom = i + 1;
            break;
        }
    while (bottom > top + 1 && rows[bottom - 1] == 0)
        --bottom;
    g->top = top;
    g->bottom = bottom;
    g->h = bottom - top;
    g->middle = top + g->h / 2;
    return g->h >= H / 4;
}

// The features read from the row profile alone: place, proportions and the ink by halves and quarters.
void SetBassProfileFeatures(const int16_t* rows, const TClefBox& c, const TBassGlyph& g,
                            TFeatures<kBassFeatures>& f) {
    const int top = g.top, bottom = g.bottom, h = g.h, middle = g.middle;
    f.Set(kBassTopMargin, double(top) / c.H);
    f.Set(kBassHeight, double(h) / c.H);
    f.Set(kBassAspect, double(h) / c.W);
    const int upper = MeanOf(rows, top, middle - 1);
    const int lower = MeanOf(rows, middle, bottom - 1);
    f.Set(kBassUpperToLower, lower == 0 ? kBassNoLowerInk : double(upper) / lower);
    f.Set(kBassTopInk, double(MeanOf(rows, top, top + h / 4 - 1)) / c.W);
    f.Set(kBassBottomInk, double(MeanOf(rows, bottom - h / 4, bottom - 1)) / c.W);
    const int aboveMiddle = MeanOf(rows, middle - h / 4, middle - 1);
    const int belowMiddle = MeanOf(rows, middle, middle + h / 4 - 1);
    f.Set(kBassAroundMiddle, belowMiddle == 0 ? kBassNoInkBelowMiddle : double(aboveMiddle) / belowMiddle);
}

// The first ink column of row y in [l, r), -1 when none.
int LeftContour(const CRleImage& rle, int l, int r, int y) {
    TRun run = RowRunAt(rle, l, y);
    int contour = -1;
    while (run.end < r && run.start < r) {
        if (run.ink) {
            contour = std::max(run.start, l);
            break;
        }
        run = RowRunAt(rle, run.end, y);
    }
    if (run.ink && contour < 0)
        contour = l;
    return contour;
}

// The last ink column of row y in [l, limit), -1 when none.
int RightContour(const CRleImage& rle, int l, int limit, int y) {
    TRun run = RowRunAt(rle, limit - 1, y);
    while (run.end > l) {
        if (run.ink)
            return std::min(run.end, limit) - 1;
        if (run.start <= l)
            break;
        run = RowRunAt(rle, run.start - 1, y);
    }
    return -1;
}

// The lower half's contours, read upwards, drift right (the tail sweeps down to the left); rows nearly
// full are skipped, and a row white in its middle counts against. Unmeasured when too few rows are read.
std::optional<double> BassTailDrift(const CRleImage& rle, const TClefBox& c, const TBassGlyph& g,
                                    const int16_t* rows) {
    int count = 0, used = 0;
    int previousLeft = -1, previousRight = -1;
    const int rightLimit = c.r - c.W / 8;
    for (int i = g.bottom - 1 - kBassTailBottomSkip; i >= g.middle + kBassTailMiddleSkip; --i) {
        if (rows[i] >= 5 * c.W / 6)
            continue;
        const int y = c.t + i;
        const int left = LeftContour(rle, c.l, c.r, y);
        const int right = RightContour(rle, c.l, rightLimit, y);
        if (left < 0 || right < left)
            continue;
        ++used;
        if (previousLeft >= 0) {
            count += left > previousLeft ? 1 : left < previousLeft ? -1 : 0;
            count += right > previousRight ? 1 : right < previousRight ? -1 : 0;
        }
        if (!RowRunAt(rle, (left + right) / 2, y).ink && right - left > kBassTailHollowWidth)
            count -= kBassTailHollowPenalty;
        previousLeft = left;
        previousRight = right;
    }
    if (used - kBassTailSettleRows > 0)
        return std::min(1.0, double(count) / (used - kBassTailSettleRows));
    return std::nullopt;
}

// A dot right of the body in the staff-space rows [y0, y1): its right edge, 0 or less when none. Sought
// first over the body's right edge, then just right of it, then in a box a space wide that it must not
// leave by more than a sixteenth of a space.
int FindBassDotInSpace(const CSignStage& rec, int r, int y0, int y1, int S, int16_t* profile,
                       int16_t* edges) {
    TShortRect dot{};
    const int halfSpaceDot = std::max(kBassDotMinSize, S / 2);
    auto find = [&](int left, int right, int largest) {
        TShortRect probeBox{static_cast<int16_t>(left), static_cast<int16_t>(y0), static_cast<int16_t>(right),
                            static_cast<int16_t>(y1)};
        TShortRect clipped{};
        if (!rec.ClipRectToPage(&clipped, &probeBox))
            return std::optional<int>();
        return std::optional<int>(rec.FindDot(clipped, profile, edges, kBassDotMinSize, largest, 0, &dot));
    };
    int end = find(r - 2, r + S / 2 - 2, halfSpaceDot).value_or(0);
    if (end <= 0)
        end = find(r + 1, r + 1 + S / 2, halfSpaceDot).value_or(end);
    if (end <= 0) {
        if (const std::optional<int> wide = find(r + 1, r + 1 + S, std::max(kBassDotMinSize, S))) {
            end = *wide;
            if (end > r + 1 + S + S / 16)
                end = 0;
        }
    }
    return end;
}

// The dots found in the staff spaces the glyph reaches: how many, the faults of their places (not in
// neighbouring spaces, the first one not in the glyph's upper third) and the rightmost dot edge.
struct TBassDots {
    int found = 0;
    int faults = 0;
    int right = -1;
};

TBassDots FindBassDots(const CSignStage& rec, const TClefBox& c, const TBassGlyph& g, int16_t* profile,
                       int16_t* edges) {
    TBassDots dots;
    const int S = (c.H + 2) / kStaffSpaces;
    int firstSpace = -1;
    bool previousHadDot = false;
    for (int k = 0; k < kStaffSpaces; ++k) {
        const int y0 = c.t + k * S + kBassDotLineClearance, y1 = c.t + (k + 1) * S - kBassDotLineClearance;
        if (y1 <= y0 || y1 <= c.t + g.top || y0 >= c.t + g.bottom) {
            previousHadDot = false;
            continue;
        }
        const int end = FindBassDotInSpace(rec, c.r, y0, y1, S, profile, edges);
        if (end > 0) {
            ++dots.found;
            if (dots.found == 1) {
                firstSpace = k;
            } else if (dots.found == 2) {
                if (!previousHadDot)
                    ++dots.faults;
                if (c.t + firstSpace * S >= c.t + g.top + (g.h + 2) / 3)
                    ++dots.faults;
            }
            dots.right = std::max(dots.right, end);
        }
        previousHadDot = end > 0;
    }
    return dots;
}

// Dots grown onto the body: short full stretches of the body's right strip, staff lines taken out, at
// most one per staff space. Their count, or nothing when the strip has no width; `stripLeft` its left
// column.
std::optional<int> CountGrownDots(const CSignStage& rec, const TClefBox& c, const TBassGlyph& g,
                                  int lineThickness, int16_t* strip, int* stripLeft) {
    const int x0 = c.r - (c.W + 2) / 4, x1 = c.r - kBassStripRightMargin;
    *stripLeft = x0;
    if (x1 <= x0)
        return std::nullopt;
    const int h = g.h;
    AlignedRows(rec.Rle(), x0, c.t + g.top, x1, c.t + g.bottom, strip);
    int32_t lines[6] = {(x0 + x1) / 2};
    rec.GetCurrentStaveLinesAtX(lines);
    int sum = 0;
    for (int i = 0; i < h; ++i) {
        if (strip[i] >= x1 - x0 - 1)
            for (int line = 0; line < kStaveLines; ++line)
                if (std::abs(c.t + g.top + i - lines[1 + line]) <= lineThickness)
                    strip[i] = 0;
        sum += strip[i];
    }
    const int S = (c.H + 2) / kStaffSpaces;
    const int full = std::max(h > 0 ? (sum + h / 2) / h : 0, (x1 - x0) / 2);
    int marked = 0;
    int bandsMarked[8] = {};
    int i = 0;
    while (i < h) {
        if (strip[i] < full || full <= 0) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < h && strip[i] >= full)
            ++i;
        const int length = i - start;
        const int band = start / std::max(S, 1);
        if (length >= kBassGrownDotRows && length <= c.H / 6 && (i - 1) / std::max(S, 1) == band &&
            band < 8 && !bandsMarked[band]) {
            bandsMarked[band] = 1;
            ++marked;
        }
    }
    return marked;
}

// The ink's centroid in row y right of column `from`, read from x up to `bodyRight`; false when none.
bool InkCentroid(const CRleImage& rle, int x, int from, int bodyRight, int y, double* centroid) {
    long sum = 0, n = 0;
    while (x < bodyRight) {
        const TRun run = RowRunAt(rle, x, y);
        if (run.ink) {
            const int s = std::max(run.start, from), e = std::min(run.end, bodyRight);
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
        return false;
    *centroid = double(sum) / n;
    return true;
}

// The bulge of the body's right side: the ink's centroid right of the middle moves right in the top
// quarter and back left below it, per glyph row.
double BassBulge(const CRleImage& rle, const TClefBox& c, const TBassGlyph& g, int bodyRight) {
    const int centre = (c.l + bodyRight + 1) / 2;
    double count = 0;
    double previous = -1;
    for (int i = g.top; i < g.bottom; ++i) {
        const int y = c.t + i;
        const bool topQuarter = i < g.top + g.h / 4;
        const int x = topQuarter ? centre + kBassBulgeProbeOffset : centre - kBassBulgeProbeOffset;
        const TRun run = RowRunAt(rle, x, y);
        if (!run.ink && run.start <= c.l && run.end >= c.r) {
            count -= kBassBulgeWhiteRow;
            continue;
        }
        double centroid = 0;
        if (!InkCentroid(rle, x, centre, bodyRight, y, &centroid))
            continue;
        if (previous >= 0) {
            const int sign = centroid > previous ? 1 : centroid < previous ? -1 : 0;
            count += topQuarter ? sign : -sign;
        }
        previous = centroid;
    }
    return count / g.h;
}

// The hook's gap in glyph row i: white between two ink runs, wider than a sixteenth of the box, its middle
// past the first run's start by a quarter of the box and left of the last third, with ink just above it
// (after the first rows), the right wall reaching past the box's middle, and white open below it.
std::optional<TRun> BassHookGapInRow(const CRleImage& rle, const TClefBox& c, const TBassGlyph& g, int i) {
    const int y = c.t + i;
    const int wide = (c.W + 8) / 16;
    TRun runs[kBassHookRuns];
    const int n = RowRunsFrom(rle, c.l + 1, c.r, y, runs, kBassHookRuns);
    for (int k = 0; k + 2 < n; ++k) {
        if (!runs[k].ink || runs[k + 1].ink || !runs[k + 2].ink)
            continue;
        const TRun& gap = runs[k + 1];
        const int gm = gap.Middle();
        if (gm <= runs[k].start + (c.W + 2) / 4 || gm > c.r - c.W / 3 || gap.Width() <= wide)
            continue;
        if (i > g.top + kBassHookFreeRows) {
            bool above = false;
            for (int dx = -1; dx <= 1; ++dx)
                above = above || RowRunAt(rle, gm + dx, y - 1).ink;
            if (!above)
                continue;
        }
        if (runs[k + 2].end <= static_cast<int>(c.l + kBassHookWallShare * c.W - kBassHookWallSlack))
            continue;
        const TRun below = RowRunAt(rle, gm, y + 1);
        if (!below.ink && below.start > c.l && below.end < c.r)
            return gap;
    }
    return std::nullopt;
}

// The hook: the gap inside the clef's head, found in the top quarter, followed down a fifth of the glyph:
// its right end and the ink right of it move right. Unmeasured without a gap or when it hardly widens.
std::optional<double> BassHook(const CRleImage& rle, const TClefBox& c, const TBassGlyph& g) {
    int hookRow = -1;
    TRun gap;
    for (int i = g.top + 1; i < g.middle - 1 && hookRow < 0; ++i)
        if (const std::optional<TRun> found = BassHookGapInRow(rle, c, g, i)) {
            hookRow = i;
            gap = *found;
        }
    const int h = g.h;
    if (hookRow < 0 || hookRow >= g.top + (h + 2) / 4 || h <= 3)
        return std::nullopt;
    const int rowsMax = (h + 3) / 5;
    int count = 0, rightward = 0;
    int gm = (gap.start + gap.end) / 2;
    int previousEnd = gap.end;
    int previousOuter = RowRunAt(rle, gap.end, c.t + hookRow).end;
    for (int k = 1; k <= rowsMax; ++k) {
        const int y = c.t + hookRow + k;
        const TRun below = RowRunAt(rle, gm, y);
        if (below.ink)
            break;
        if (below.end > previousEnd) {
            ++count;
            ++rightward;
        } else if (below.end < previousEnd) {
            --count;
        }
        const TRun outer = RowRunAt(rle, below.end, y);
        const int outerEnd = std::min(outer.end, c.r);
        if (outer.ink && outerEnd > previousOuter)
            ++count;
        previousOuter = outer.ink ? outerEnd : previousOuter;
        previousEnd = below.end;
        gm = below.Middle();
    }
    if (rightward < h / 20)
        return std::nullopt;
    return double(count) / rowsMax;
}

} // namespace

double CSignStage::ScoreBassClef(TShortRect* box, int16_t* scratch, bool staveStart) const {
    const TClefBox c = ClefBoxOf(*box);
    if (c.H < kMinBoxHeight || c.W < c.H / 4 || c.W > 2 * c.H)
        return 0.0;
    int16_t* rows = scratch;
    AlignedRows(rle_, c.l, c.t, c.r, c.b, rows);
    int spaces[2 * kStaffSpaces];
    GetStaffSpaceRows(*box, spaces);
    ClipStaffLineRows(rows, c.H, spaces);
    TBassGlyph g;
    if (!FindBassGlyph(rows, c, staveStart, &g))
        return 0.0;
    box->top = static_cast<int16_t>(c.t + g.top);
    box->bottom = static_cast<int16_t>(c.t + g.bottom);

    TFeatures<kBassFeatures> f(kBassShapes);
    SetBassProfileFeatures(rows, c, g, f);
    if (const std::optional<double> drift = BassTailDrift(rle_, c, g, rows))
        f.Set(kBassTailDrift, *drift);

    int bodyRight = c.r;
    int16_t* profile = scratch + c.H + 8;
    int16_t* edges = profile + std::max(Width(), Height()) + 8;
    const TBassDots dots = FindBassDots(*this, c, g, profile, edges);
    if (dots.found > 0) {
        f.Set(kBassDots, std::min(kBassMostDots, dots.found - kBassDotFaultWeight * dots.faults));
        if (dots.right > box->right)
            box->right = static_cast<int16_t>(dots.right);
    } else {
        // A line's ink reaches this far from its middle row.
        const int weight =
            page_ && page_->currentStave ? page_->currentStave->lineWeight : kBassDefaultLineWeight;
        const int lineThickness = weight / 10 + 1;
        int stripLeft = 0;
        if (const std::optional<int> grown =
                CountGrownDots(*this, c, g, lineThickness, profile, &stripLeft)) {
            // More than two stretches are less like two dots the more there are.
            const int e = *grown > 2 ? 4 - *grown : *grown;
            f.Set(kBassDots, e / 2.0);
            if (*grown > 0)
                bodyRight = stripLeft;
        }
    }
    if (g.h > 0)
        f.Set(kBassBulge, BassBulge(rle_, c, g, bodyRight));
    if (const std::optional<double> hook = BassHook(rle_, c, g))
        f.Set(kBassHook, *hook);
    return f.Score();
}

} // namespace recognition
