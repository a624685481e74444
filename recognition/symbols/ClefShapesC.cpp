// The C clef classifier: the glyph between the staff lines, the thick bar at its left, the two bows at its
// right and the light middle between them.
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

// The C clef's features: the glyph's place and proportions, the thick bar at its left, the two bows at
// its right (each with its inner and outer contour) and the light middle between them.
enum : int {
    kCTopMargin,     // the glyph's top below the box's top, to H
    kCHeight,        // the glyph's height to H
    kCAspect,        // the glyph's height to W
    kCBarLength,     // the longest column in the left sixth, to the glyph's height
    kCBarWidth,      // the columns of the thick bar, to a quarter of the glyph's height
    kCUpperBowInner, // the upper bow's inner contour widening toward its middle, per half glyph height
    kCUpperBowOuter, // its outer contour
    kCLowerBowInner, // the same for the lower bow
    kCLowerBowOuter,
    kCMiddleLight, // the middle third's mean ink to its width
    kCFeatures,
};
constexpr TTrapezoid kCShapes[kCFeatures] = {
    {1, -0.625, -0.375, 0.375, 0.625}, // top margin
    {1, 0.6, 0.75, 1.2, 1.4},          // height
    {1, 1, 1.5, 2, 2.5},               // aspect
    {1.5, 0.8, 0.93, 1, 1},            // bar length
    {1.5, 0.2, 0.4, 0.8, 1},           // bar width
    {1.25, 0, 0.2, 1, 1},              // upper bow, inner
    {1.25, 0, 0.3, 1, 1},              // upper bow, outer
    {1.25, 0, 0.2, 1, 1},              // lower bow, inner
    {1.25, 0, 0.3, 1, 1},              // lower bow, outer
    {1, 0.25, 0.45, 0.7, 0.9},         // middle light
};
// A C clef lower than this share of the box, or this much taller than wide while narrower than half the
// box, is no C clef.
constexpr double kCMinHeight = 0.575;
constexpr double kCMaxAspect = 2.75;

// A row with this share of the box's width in ink, and a pixel more, is a staff line (7/8, rounded).
constexpr int kCFullRowEighths = 7;
// The bows' runs are read from this many columns right of the box.
constexpr int kCBowProbeOffset = 2; // pixels
// A gap left of a bow's run with this much ink beyond it is a fault of the inner contour.
constexpr int kCBowGapInk = 3; // pixels

// The C clef's rows in the box extended by a third of it above and below, with the rows marked as staff
// lines.
struct TCRows {
    int et = 0; // the extended box's top row
    int n = 0;  // its height
    int16_t* rows = nullptr;
    uint8_t* marked = nullptr;
    uint8_t* afterLine = nullptr;
    bool IsMarked(int y) const {
        const int i = y - et;
        return i >= 0 && i < n && marked[i];
    }
};

// The glyph: its page rows (bottom exclusive) and height.
struct TCGlyph {
    int top = 0, bottom = 0, h = 0;
};

TCRows ReadCRows(const CRleImage& rle, const TClefBox& c, int16_t* scratch) {
    TCRows rows;
    rows.et = c.t - c.H / 3;
    rows.n = c.b + c.H / 3 - rows.et;
    rows.rows = scratch;
    rows.marked = reinterpret_cast<uint8_t*>(rows.rows + rows.n + 4);
    rows.afterLine = rows.marked + rows.n + 4;
    AlignedRows(rle, c.l, rows.et, c.r, rows.et + rows.n, rows.rows);
    MarkFullRows(rows.rows, rows.n, (kCFullRowEighths * c.W + 4) / 8 + 1, true, rows.marked, rows.afterLine);
    return rows;
}

// The glyph's first row (an index into the extended box), up from the middle: the row after an empty
// one, or the last row with ink before a staff line outside the box reached after half a space without
// ink; the extended box's top when neither comes.
int FindCTop(const TCRows& rows, const TClefBox& c) {
    const int m0 = rows.n / 2;
    int lastUnmarked = m0, stop = -1;
    bool ranPast = true;
    for (int i = m0; i >= 0; --i) {
        if (rows.rows[i] == 0) {
            stop = i;
            ranPast = false;
            break;
        }
        if (rows.marked[i]) {
            if (rows.et + i < c.t && lastUnmarked - i - 1 > (c.H + 4) / 8) {
                stop = lastUnmarked;
                ranPast = false;
                break;
            }
        } else {
            lastUnmarked = i;
        }
    }
    if (ranPast)
        return 0;
    if (stop < lastUnmarked - 1)
        stop = lastUnmarked;
    return rows.rows[stop] == 0 ? stop + 1 : stop;
}

// The glyph's end (exclusive) down from the middle, by the same rules.
int FindCBottom(const TCRows& rows, const TClefBox& c) {
    const int m0 = rows.n / 2;
    int lastUnmarked = m0, stop = rows.n;
    for (int i = m0; i < rows.n; ++i) {
        if (rows.rows[i] == 0) {
            stop = i;
            break;
        }
        if (rows.marked[i]) {
            if (rows.et + i >= c.b && i - lastUnmarked - 1 > (c.H + 4) / 8) {
                stop = lastUnmarked;
                break;
            }
        } else {
            lastUnmarked = i;
        }
    }
    return stop > lastUnmarked + 1 ? lastUnmarked + 1 : stop;
}

// The thick bar at the left: the longest column in the left sixth, and the columns of the first stretch
// there of columns longer than three quarters of the glyph.
void SetCBarFeatures(const CRleImage& rle, const TClefBox& c, const TCGlyph& g, TFeatures<kCFeatures>& f) {
    const int h = g.h;
    const int yMid = (g.top + g.bottom + 1) / 2;
    const int firstColumns = (c.W + 3) / 6;
    int longest = -1, stretch = -1, bestStretch = -1;
    bool open = false;
    for (int i = 0; i <= c.W / 3; ++i) {
        const TRun run = ColumnRunAt(rle, c.l + i, yMid);
        const int length = run.ink ? std::min(run.end, g.bottom) - std::max(run.start, g.top) : 0;
        if (i < firstColumns && run.ink)
            longest = std::max(longest, length);
        const bool isLong = length > (3 * h + 2) / 4;
        if (isLong) {
            if (!open) {
                // A bar starting right of the left sixth is not the clef's.
                if (i >= firstColumns)
                    break;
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
    if (c.H > 1)
        f.Set(kCBarLength, longest < 0 ? -1.0 / h : double(longest) / h);
    const int least = std::min(c.H, h);
    if (least >= 4 && bestStretch >= 0)
        f.Set(kCBarWidth, double(bestStretch) / (least / 4));
    else if (least >= 4)
        f.Set(kCBarWidth, 0.0);
}

// A bow's anchor: the ink run at the box's right edge nearest the band's middle row (trying the row
// above before the row below, and not below a staff line or a thin run), in the right half and wide
// enough. Its row, -1 when none.
int FindBowAnchor(const CRleImage& rle, const TClefBox& c, const TCRows& rows, int bandStart, int bandEnd,
                  TRun* anchor) {
    const int thick = (c.W + 8) / 16;
    const int centre = (bandStart + bandEnd) / 2;
    for (int d = 0; centre + d < bandEnd && centre - d >= bandStart; ++d) {
        const int tries[2] = {centre - d, centre + d};
        bool skipLower = rows.IsMarked(centre - d);
        for (int k = 0; k < 2; ++k) {
            if (k == 1 && (skipLower || d == 0))
                break;
            const int y = tries[k];
            TRun run = RowRunAt(rle, c.r + kCBowProbeOffset, y);
            if (!run.ink) {
                run = RunLeftOf(rle, run, y);
            } else if (run.Width() < thick) {
                run = RunLeftOf(rle, RunLeftOf(rle, run, y), y);
                skipLower = true;
            }
            if (run.ink && run.start > (c.l + c.r + 1) / 2 && run.end < c.r + c.W / 4 &&
                run.Width() >= thick) {
                *anchor = run;
                return y;
            }
        }
    }
    return -1;
}

// A bow's contours followed up and down from its anchor through its band: the inner (left) and outer
// (right) edge gain when they move out, lose when they move in; a white probe faults both, a wide gap
// reaching the left quarter or ink just beyond a narrow gap faults the inner one.
struct TBowTrace {
    int gains[2] = {}, losses[2] = {}, faults[2] = {}; // 0 inner, 1 outer
    int stops[2] = {};                                 // the rows where the trace up and down ended
};

void FollowBow(const CRleImage& rle, const TClefBox& c, const TCRows& rows, int bandStart, int bandEnd,
               const TRun& anchor, int anchorRow, TBowTrace& t) {
    const int innerLimit = c.r - c.W / 3, outerLimit = c.r + kCBowProbeOffset;
    const int wideGap = (c.W + 4) / 8;
    for (int dir = 0; dir < 2; ++dir) {
        const int step = dir == 0 ? -1 : 1;
        int ps = std::max<int>(anchor.start, innerLimit), pe = std::min<int>(anchor.end, outerLimit);
        int y = anchorRow + step;
        for (; y >= bandStart && y < bandEnd; y += step) {
            if (rows.IsMarked(y))
                continue;
            TRun run = RowRunAt(rle, (ps + pe + 1) / 2, y);
            if (!run.ink) {
                ++t.faults[0];
                ++t.faults[1];
                run = RunLeftOf(rle, run, y);
                if (!run.ink || run.start < innerLimit)
                    break;
            }
            const TRun gap = RunLeftOf(rle, run, y);
            if (!gap.ink) {
                if (gap.Width() >= wideGap && gap.start < c.l + c.W / 4)
                    ++t.faults[0];
                else if (gap.Width() < wideGap && RunLeftOf(rle, gap, y).Width() >= kCBowGapInk)
                    ++t.faults[0];
            }
            const int s = std::max<int>(run.start, innerLimit), e = std::min<int>(run.end, outerLimit);
            if (s < ps)
                ++t.gains[0];
            else if (s > ps)
                ++t.losses[0];
            if (e < pe)
                ++t.gains[1];
            else if (e > pe)
                ++t.losses[1];
            ps = s;
            pe = e;
        }
        t.stops[dir] = y;
    }
}

// The two bows at the right, the upper in the glyph's upper half and the lower in its lower half: each
// contour's gains less its losses and faults, per half glyph height; a bow whose both contours gain more
// than they lose earns a sixth of its traced height more on each.
void SetCBowFeatures(const CRleImage& rle, const TClefBox& c, const TCRows& rows, const TCGlyph& g,
                     TFeatures<kCFeatures>& f) {
    const int h = g.h;
    const int features[2][2] = {{kCUpperBowInner, kCUpperBowOuter}, {kCLowerBowInner, kCLowerBowOuter}};
    for (int band = 0; band < 2; ++band) {
        const int bandStart = band == 0 ? g.top : g.top + h / 2;
        const int bandEnd = band == 0 ? g.top + h / 2 : g.bottom;
        TRun anchor;
        const int anchorRow = FindBowAnchor(rle, c, rows, bandStart, bandEnd, &anchor);
        if (anchorRow < 0)
            continue;
        TBowTrace t;
        t.stops[0] = t.stops[1] = anchorRow;
        FollowBow(rle, c, rows, bandStart, bandEnd, anchor, anchorRow, t);
        if (t.gains[0] > t.losses[0] && t.gains[1] > t.losses[1]) {
            const int bonus = (t.stops[1] - t.stops[0] + 3) / 6;
            t.gains[0] += bonus;
            t.gains[1] += bonus;
        }
        if (h >= 2)
            for (int side = 0; side < 2; ++side)
                f.Set(features[band][side],
                      double(t.gains[side] - t.losses[side] - t.faults[side] + 1) / (h / 2));
    }
}

} // namespace

double CSignStage::ScoreCClef(TShortRect* box, int16_t* scratch) const {
    const TClefBox c = ClefBoxOf(*box);
    if (c.H < kMinBoxHeight || c.W < 2)
        return 0.0;
    const TCRows rows = ReadCRows(rle_, c, scratch);
    const int top = FindCTop(rows, c);
    const int bottom = FindCBottom(rows, c);
    TCGlyph g;
    g.h = bottom - top;
    if (g.h <= 0)
        return 0.0;
    g.top = rows.et + top;
    g.bottom = rows.et + bottom;
    TFeatures<kCFeatures> f(kCShapes);
    f.Set(kCTopMargin, double(g.top - c.t) / c.H);
    const double height = double(g.h) / c.H;
    if (height < kCMinHeight)
        return 0.0;
    f.Set(kCHeight, height);
    const double aspect = double(g.h) / c.W;
    if (aspect >= kCMaxAspect && c.W <= c.H / 2)
        return 0.0;
    f.Set(kCAspect, aspect);
    box->top = static_cast<int16_t>(g.top);
    box->bottom = static_cast<int16_t>(g.bottom);

    SetCBarFeatures(rle_, c, g, f);
    SetCBowFeatures(rle_, c, rows, g, f);
    // The middle third is light: only the bows' joins cross it.
    const int x0 = c.l + c.W / 3, x1 = c.r - c.W / 3;
    if (x1 - x0 >= 1) {
        int16_t* p = rows.rows;
        AlignedRows(rle_, x0, g.top, x1, g.bottom, p);
        f.Set(kCMiddleLight, double(MeanOf(p, 0, g.h - 1)) / (x1 - x0));
    }
    return f.Score();
}

} // namespace recognition
