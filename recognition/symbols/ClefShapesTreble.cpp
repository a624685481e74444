// The treble clef classifier: the glyph cut out of the staff lines beside it, its ink by staff spaces, the
// hole of its upper loop, the stroke falling from that loop and the roundness of its lower loop.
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

// The treble clef's features: the glyph's place and proportions, its ink by quarters, then the hole of
// its upper loop, the stroke falling from that loop and the roundness of the lower loop.
enum : int {
    kTrebleTopMargin,   // the glyph's top below the box's top, to H (negative: it rises above the stave)
    kTrebleHeight,      // the glyph's height to H
    kTrebleAspect,      // the glyph's height to its width
    kTrebleLeftHeavy,   // the left half's mean ink less the right half's, to the glyph's width
    kTrebleTopInk,      // the top quarter's mean ink to the glyph's width
    kTrebleThirdInk,    // the third quarter's mean ink to the glyph's width
    kTrebleUpperHole,   // the upper loop's hole followed down, per glyph row
    kTrebleFallingLine, // the stroke falling leftwards from the loop's top, per glyph column
    kTrebleLowerLoop,   // the lower loop's contours on two circles, per half glyph width
    kTrebleFeatures,
};
constexpr TTrapezoid kTrebleShapes[kTrebleFeatures] = {
    {1, -0.5, -0.25, 0.05, 0.25},  // top margin, inside a measure
    {1, 0.85, 1, 1.5, 1.75},       // height
    {1, 1.7, 2.1, 3, 3.66},        // aspect
    {1, -0.25, -0.125, 0.1, 0.24}, // left heavy
    {1, 0.01, 0.165, 0.27, 0.52},  // top ink
    {1, 0.22, 0.5, 0.8, 0.95},     // third ink
    {1.25, 0, 0.1, 0.33, 0.5},     // upper hole
    {1.5, 0.05, 0.25, 0.8, 1.1},   // falling line
    {1.5, 0.1, 0.75, 8, 8},        // lower loop
};
// At a stave's start the clef stands higher against the box.
constexpr TTrapezoid kTrebleTopMarginAtStart = {1, -0.4, -0.4, -0.2, 0.05};

// A row with this share of the box's width in ink is a staff line (5/6, rounded up).
constexpr int kTrebleFullRowSixths = 5;
// At most this many runs of a row are counted for the upper loop; a row of its hole has at least four
// (five when the hole is the fourth run), and a hole wider than a third of the glyph is the space beside it.
constexpr int kTrebleLoopRuns = 6;
constexpr int kTrebleLoopRowRuns = 4;
// The hole is followed down until this many rows in a row miss it; a pixel's slack at a line.
constexpr int kTrebleHoleMissRun = 3;
constexpr int kTrebleHoleLineSlack = 2; // pixels
// The hole's count starts at one and this many rows more.
constexpr int kTrebleHoleStart = 3;
// The falling stroke: at least this many rows of it earn a bonus of a twentieth of the glyph's width.
constexpr int kTrebleStrokeRows = 7;
// A run of the falling stroke wider than half the glyph, and this much, is no stroke.
constexpr int kTrebleStrokeSlack = 2; // pixels
// The lower loop's contours: at most this many rows each.
constexpr int kTrebleLoopEntries = 160;
// A loop whose sides differ in thickness more than this many times over is no loop.
constexpr int kTrebleLoopSideRatio = 6;
// The glyph's columns stop this far inside a full-height column found in its outer sixths, on the left
// and on the right.
constexpr int kTrebleSideCutLeft = 2;  // pixels
constexpr int kTrebleSideCutRight = 3; // pixels

// The treble clef's rows in the box extended by a space above and below: the left and right halves' ink,
// their sum, and the rows marked as staff lines.
struct TTrebleRows {
    int et = 0; // the extended box's top row
    int n = 0;  // its height
    int16_t* leftRows = nullptr;
    int16_t* rightRows = nullptr;
    int16_t* both = nullptr;
    uint8_t* marked = nullptr;
    uint8_t* afterLine = nullptr;
    int16_t* work = nullptr; // two column profiles of the box's width
    bool IsMarked(int y) const {
        const int i = y - et;
        return i >= 0 && i < n && marked[i];
    }
};

// The glyph found in the extended box: its columns (right exclusive) and page rows (both inclusive).
struct TTrebleGlyph {
    int left = 0, right = 0, w = 0;
    int top = 0, bottom = 0, h = 0;
    int middleColumn = 0;
};

TTrebleRows ReadTrebleRows(const CRleImage& rle, const TClefBox& c, int16_t* scratch) {
    TTrebleRows rows;
    rows.et = c.t - c.H / 4;
    rows.n = c.b + c.H / 4 - rows.et;
    const int n = rows.n;
    rows.leftRows = scratch;
    rows.rightRows = rows.leftRows + n + 4;
    rows.both = rows.rightRows + n + 4;
    rows.marked = reinterpret_cast<uint8_t*>(rows.both + n + 4);
    rows.afterLine = rows.marked + n + 4;
    rows.work = rows.both + 2 * n + 12;
    const int mid = (c.l + c.r) / 2;
    AlignedRows(rle, c.l, rows.et, mid, rows.et + n, rows.leftRows);
    AlignedRows(rle, mid, rows.et, c.r, rows.et + n, rows.rightRows);
    for (int i = 0; i < n; ++i)
        rows.both[i] = static_cast<int16_t>(rows.leftRows[i] + rows.rightRows[i]);
    MarkFullRows(rows.both, n, (kTrebleFullRowSixths * c.W + 3) / 6, false, rows.marked, rows.afterLine);
    return rows;
}

// The glyph's first and last row (indices into the extended box) from its middle outwards: two empty rows
// end it, and so does a staff line outside the box reached after half a space or more without ink.
void FindTrebleRows(const TTrebleRows& rows, const TClefBox& c, int* top, int* bottom) {
    const int m0 = rows.n / 2;
    const int far = (c.H + 3) / 6;
    *top = 0;
    int lastUnmarked = m0;
    for (int i = m0; i >= 1; --i) {
        if (rows.both[i] == 0 && rows.both[i + 1] == 0 && i + 1 <= m0) {
            *top = i;
            break;
        }
        if (rows.marked[i]) {
            if (rows.et + i < c.t && lastUnmarked - i >= far) {
                *top = lastUnmarked;
                break;
            }
        } else {
            lastUnmarked = i;
        }
        if (i == 1)
            *top = 0;
    }
    *bottom = rows.n - 1;
    lastUnmarked = m0;
    for (int i = m0; i < rows.n; ++i) {
        if (i > m0 && rows.both[i] == 0 && rows.both[i - 1] == 0) {
            *bottom = i;
            break;
        }
        if (rows.marked[i]) {
            if (rows.et + i >= c.b && i - lastUnmarked >= far) {
                *bottom = lastUnmarked;
                break;
            }
        } else {
            lastUnmarked = i;
        }
    }
}

// A full-height column in the box's outer sixths is a line beside the clef: the glyph's columns stop short
// of it. False when less than two columns are left.
bool CutSideLines(const CRleImage& rle, const TClefBox& c, const TTrebleRows& rows, int top, int bottom,
                  int* left, int* right) {
    const int W = c.W;
    const int h = bottom - top + 1;
    const int gMid = (top + bottom) / 2;
    int16_t* upperCols = rows.work;
    int16_t* lowerCols = upperCols + W + 4;
    AlignedColumns(rle, c.l, rows.et + top, c.r, rows.et + gMid + 1, upperCols);
    AlignedColumns(rle, c.l, rows.et + gMid + 1, c.r, rows.et + bottom + 1, lowerCols);
    const int P = 7 * h / 8 + 1, Q = (P + 1) / 2;
    *left = c.l;
    *right = c.r;
    for (int i = 0; i <= (W + 3) / 6 && i < W; ++i) {
        const int a = upperCols[i], b = lowerCols[i];
        if (a + b >= P || a > Q || b > Q)
            *left = c.l + i + kTrebleSideCutLeft;
        const int a2 = upperCols[W - 1 - i], b2 = lowerCols[W - 1 - i];
        if (a2 + b2 >= P || a2 >= (15 * Q + 8) / 16 || b2 > Q)
            *right = c.r - kTrebleSideCutRight - i;
    }
    return *right - *left >= 2;
}

// Empty rows at the glyph's ends, at most half of it each way, are left out.
void DropEmptyEndRows(const CRleImage& rle, const TTrebleRows& rows, int left, int right, int* top,
                      int* bottom) {
    const int h = *bottom - *top + 1;
    int16_t* glyphRows = rows.work;
    AlignedRows(rle, left, rows.et + *top, right, rows.et + *bottom + 1, glyphRows);
    int drop = 0;
    while (drop < h / 2 && glyphRows[drop] == 0)
        ++drop;
    int dropBottom = 0;
    while (dropBottom < h / 2 && glyphRows[h - 1 - dropBottom] == 0)
        ++dropBottom;
    *top += drop;
    *bottom -= dropBottom;
}

// The ink by staff spaces of the box, staff lines left out: the left half heavier than the right, and the
// first and third space's ink.
void SetTrebleQuarterFeatures(const TTrebleRows& rows, const TClefBox& c, const TTrebleGlyph& g,
                              TFeatures<kTrebleFeatures>& f) {
    int leftMeans[kStaffSpaces], rightMeans[kStaffSpaces];
    for (int k = 0; k < kStaffSpaces; ++k) {
        int sl = 0, sr = 0, count = 0;
        for (int y = c.t + k * c.H / 4; y < c.t + k * c.H / 4 + c.H / 4; ++y) {
            const int i = y - rows.et;
            if (y < g.top || y > g.bottom || i < 0 || i >= rows.n || rows.marked[i])
                continue;
            sl += rows.leftRows[i];
            sr += rows.rightRows[i];
            ++count;
        }
        leftMeans[k] = count ? (sl + count / 2) / count : 0;
        rightMeans[k] = count ? (sr + count / 2) / count : 0;
    }
    const int sumLeft = leftMeans[0] + leftMeans[1] + leftMeans[2] + leftMeans[3];
    const int sumRight = rightMeans[0] + rightMeans[1] + rightMeans[2] + rightMeans[3];
    f.Set(kTrebleLeftHeavy, double((sumLeft + 2) / 4 - (sumRight + 2) / 4) / g.w);
    f.Set(kTrebleTopInk, double(leftMeans[0] + rightMeans[0]) / g.w);
    f.Set(kTrebleThirdInk, double(leftMeans[2] + rightMeans[2]) / g.w);
}

// One row read for the upper loop: its runs from the box's left edge (the last one, reaching the glyph's
// right edge, not counted), whether the hole is its fourth run and whether the row is white. A white third
// or fourth run narrower than a third of the glyph is the hole, its middle into `hole`.
struct TLoopRow {
    int runs = 0;
    bool fourth = false;
    bool empty = false;
};

TLoopRow ReadLoopRow(const CRleImage& rle, int l, const TTrebleGlyph& g, int y, int* hole) {
    TLoopRow row;
    int x = l + 1;
    while (row.runs < kTrebleLoopRuns && x < g.right) {
        const TRun run = RowRunAt(rle, x, y);
        if (run.end <= x)
            break;
        if (run.end >= g.right) {
            row.empty = row.runs == 0 && !run.ink;
            break;
        }
        ++row.runs;
        if (!run.ink && (row.runs == 3 || row.runs == 4)) {
            if (run.Width() > (g.w + 2) / 3) {
                row.runs -= 2;
            } else {
                *hole = run.Middle();
                row.fourth = row.runs == 4;
            }
        }
        x = run.end;
    }
    return row;
}

// The upper loop's hole: the first row through the loop (after a row with ink) with the hole right of the
// glyph's middle in its top quarter, then followed down while white; per glyph row, 1 / h without one.
double TrebleUpperHole(const CRleImage& rle, const TClefBox& c, const TTrebleRows& rows,
                       const TTrebleGlyph& g) {
    int hole = -1, stopRow = -1;
    bool previousEmpty = false;
    for (int y = g.top; y <= g.bottom; ++y) {
        if (rows.IsMarked(y))
            continue;
        const TLoopRow row = ReadLoopRow(rle, c.l, g, y, &hole);
        if (row.runs >= (row.fourth ? kTrebleLoopRowRuns + 1 : kTrebleLoopRowRuns) && !previousEmpty) {
            stopRow = y;
            break;
        }
        previousEmpty = row.empty;
    }
    if (hole <= g.middleColumn || stopRow < 0 || stopRow > g.top + (g.h + 2) / 4)
        return 1.0 / g.h;
    int hits = 0, misses = 0, missRun = 0;
    bool afterMarked = false;
    for (int y = stopRow + 1; y <= g.bottom && missRun < kTrebleHoleMissRun; ++y) {
        if (rows.IsMarked(y)) {
            afterMarked = true;
            continue;
        }
        const TRun run = RowRunAt(rle, hole, y);
        if (!run.ink && run.start > c.l && run.end < c.r) {
            ++hits;
            missRun = 0;
            hole = run.Middle();
        } else {
            ++misses;
            ++missRun;
            // Just past a staff line the hole may have moved a little left.
            if (afterMarked && run.ink && hole - run.start <= kTrebleHoleLineSlack) {
                const TRun before = RunLeftOf(rle, run, y);
                if (!before.ink && before.start > c.l)
                    hole = before.Middle();
            }
        }
        afterMarked = false;
    }
    return double(1 + hits - misses + kTrebleHoleStart) / g.h;
}

// Where the falling stroke starts in row y: the middle of the ink left of the white at the glyph's right
// (or just past it); when that ink lies in the right sixth, the second run further left, if four runs
// left of it still lie right of the glyph's left quarter. -1 when none.
int FallingStrokeStart(const CRleImage& rle, const TTrebleGlyph& g, int y) {
    TRun run = RowRunAt(rle, g.right - 1, y);
    if (run.ink)
        run = RowRunAt(rle, g.right + 1, y);
    if (run.ink || run.start <= g.left)
        return -1;
    const TRun stroke = RunLeftOf(rle, run, y);
    if (!stroke.ink || stroke.start <= g.left || stroke.end < g.middleColumn)
        return -1;
    int start = stroke.Middle();
    if (stroke.start > g.right - g.w / 6) {
        const TRun r1 = RunLeftOf(rle, stroke, y);
        const TRun r2 = RunLeftOf(rle, r1, y);
        const TRun r3 = RunLeftOf(rle, r2, y);
        const TRun r4 = RunLeftOf(rle, r3, y);
        if (r4.start >= g.left + g.w / 4)
            start = r2.Middle();
    }
    return start;
}

// The stroke falling from the top of the loop to the left: followed down from where it starts, each row's
// run a hit when its middle moved left, a miss when it moved right, is too wide or is white.
double TrebleFallingLine(const CRleImage& rle, const TClefBox& c, const TTrebleRows& rows,
                         const TTrebleGlyph& g) {
    const int w = g.w;
    int hits = 0, misses = 0, tc = -1;
    bool ended = false;
    int previousUnmarked = -1;
    const int from = std::max(c.t + c.H / 8 - 1, g.top + (g.h + 3) / 6 + 1);
    for (int y = from; y < g.top + 2 * g.h / 3 && !ended; ++y) {
        if (rows.IsMarked(y)) {
            // Across a staff line the stroke moves left a pixel every second row.
            if (tc >= 0 && (y - rows.et) % 2 == 0)
                --tc;
            continue;
        }
        const int sinceUnmarked = previousUnmarked >= 0 ? y - previousUnmarked : 1;
        previousUnmarked = y;
        if (tc < 0) {
            tc = FallingStrokeStart(rle, g, y);
            if (tc < 0) {
                ++misses;
            } else if (tc < g.left + (w + 2) / 4) {
                // A stroke starting in the left quarter is no falling stroke.
                hits = 0;
                misses = -1;
                ended = true;
            }
            continue;
        }
        const TRun run = RowRunAt(rle, tc, y);
        if (run.ink) {
            if (run.start < g.left || run.end > g.right)
                continue;
            const int m = run.Middle();
            if (run.Width() > (w + 1) / 2 + kTrebleStrokeSlack)
                ++misses;
            else if (m < tc)
                ++hits;
            else if (m > tc)
                ++misses;
            tc = m;
        } else {
            const TRun before = RunLeftOf(rle, run, y);
            if (before.ink && tc - before.end <= sinceUnmarked + 1)
                tc = before.Middle();
            ++misses;
        }
    }
    if (!ended && misses <= 1 && hits >= std::max(w / 7, kTrebleStrokeRows))
        hits += (w + 10) / 20;
    return double(hits - misses) / w;
}

// The lower loop against two circles: its outer contour on a circle through its widest row's outer edges,
// its inner contour on one through the middles of the ink there.
struct TLoopCircles {
    int row = 0;   // the widest row
    int xL = 0;    // the middle of its left ink
    int xR = 0;    // the middle of its right ink
    int cx = 0;    // the circles' centre column
    int outer = 0; // the outer circle's radius
    int inner = 0; // the inner one's
};

// The glyph's outer edges in row y: -1 on a staff line.
void LoopEdges(const CRleImage& rle, const TTrebleRows& rows, const TTrebleGlyph& g, int y, int* lc,
               int* rc) {
    if (rows.IsMarked(y)) {
        *lc = *rc = -1;
        return;
    }
    const TRun a = RowRunAt(rle, g.left, y);
    *lc = a.ink ? g.left : a.end;
    const TRun b = RowRunAt(rle, g.right - 1, y);
    *rc = b.ink ? g.right - 1 : b.start - 1;
}

// The widest row of the lower half whose right edge does not jump by an eighth of the glyph, the middle
// of a run of equal widths, moved off a staff line; -1 when none.
int FindLoopWidestRow(const CRleImage& rle, const TTrebleRows& rows, const TTrebleGlyph& g) {
    const int gMid = (g.top + g.bottom) / 2;
    int best = -1, bestWidth = -1, tieEnd = -1, previousRight = -1;
    for (int y = gMid; y <= g.bottom; ++y) {
        int lc = 0, rc = 0;
        LoopEdges(rle, rows, g, y, &lc, &rc);
        if (lc < 0)
            continue;
        const int width = rc - lc;
        if (width > bestWidth && (y == g.bottom || previousRight < 0 || rc - previousRight < g.w / 8)) {
            best = y;
            bestWidth = width;
            tieEnd = y;
        } else if (width == bestWidth && tieEnd == y - 1) {
            tieEnd = y;
        }
        previousRight = rc;
    }
    if (best < 0)
        return -1;
    int row = (best + tieEnd + 1) / 2;
    for (int d = 0; d <= g.h && rows.IsMarked(row); ++d) {
        if (!rows.IsMarked(row + d) && row + d <= g.bottom) {
            row += d;
            break;
        }
        if (!rows.IsMarked(row - d) && row - d >= gMid) {
            row -= d;
            break;
        }
    }
    return row;
}

// The circles from the widest row: none when the row is narrower than three quarters of the glyph, its
// two sides differ by a quarter of the glyph or many times over, or it lies in the glyph's bottom quarter.
std::optional<TLoopCircles> FindLoopCircles(const CRleImage& rle, const TTrebleRows& rows,
                                            const TTrebleGlyph& g, int row) {
    int lc = 0, rc = 0;
    LoopEdges(rle, rows, g, row, &lc, &rc);
    if (lc < 0 || rc <= lc)
        return std::nullopt;
    const TRun ls = RowRunAt(rle, lc, row), rs = RowRunAt(rle, rc, row);
    if (!ls.ink || !rs.ink)
        return std::nullopt;
    TLoopCircles c;
    c.row = row;
    c.xL = (std::max<int>(ls.start, g.left) + std::min<int>(ls.end, g.right)) / 2;
    c.xR = (std::max<int>(rs.start, g.left) + std::min<int>(rs.end, g.right)) / 2;
    const int dL = c.xL - lc, dR = rc - c.xR;
    if (rc - lc < (3 * g.w + 2) / 4 || std::abs(dL - dR) >= (g.w + 2) / 4)
        return std::nullopt;
    if (dL > 0 && dR > 0 && std::max(dL, dR) > kTrebleLoopSideRatio * std::min(dL, dR))
        return std::nullopt;
    if (row >= g.bottom - g.h / 4)
        return std::nullopt;
    c.cx = (lc + rc) / 2;
    c.outer = (rc - lc + 1) / 2;
    c.inner = (c.xR - c.xL) - (rc - lc) + c.outer;
    return c;
}

// One contour entry: a row and its ink's first and last column (-1 for a side not read).
struct TContourEntry {
    int row, start, end;
};

// The loop's two sides traced down from the widest row for half the glyph's width, until they meet;
// after they meet one run is read for both. Misses: a side lost, sides of unequal width, the white row
// after the meeting (a second white row ends the trace and takes that miss back).
struct TLoopTrace {
    TContourEntry left[kTrebleLoopEntries];
    TContourEntry right[kTrebleLoopEntries];
    int nl = 0, nr = 0;
    int misses = 0;
    int lastRow = 0;
};

// One row before the sides meet: false when both sides are lost.
bool TraceLoopSides(const CRleImage& rle, const TTrebleGlyph& g, int y, int* pl, int* pr, bool* met,
                    TLoopTrace& t) {
    TRun a = RowRunAt(rle, *pl, y);
    if (!a.ink && a.end < g.middleColumn)
        a = RowRunAt(rle, a.end, y);
    TRun c = RowRunAt(rle, *pr, y);
    if (!c.ink && c.start > g.middleColumn)
        c = RunLeftOf(rle, c, y);
    const bool haveLeft = a.ink, haveRight = c.ink;
    if (!haveLeft && !haveRight)
        return false;
    if (haveLeft) {
        const int s = std::max<int>(a.start, g.left), e = std::min<int>(a.end, g.right);
        t.left[t.nl++] = {y, s, e - 1};
        *pl = (s + e) / 2;
    } else {
        ++t.misses;
    }
    if (haveRight) {
        const int s = std::max<int>(c.start, g.left), e = std::min<int>(c.end, g.right);
        t.right[t.nr++] = {y, s, e - 1};
        *pr = (s + e) / 2;
        if (haveLeft && std::abs(a.Width() - c.Width()) > (g.w + 2) / 4)
            ++t.misses;
    } else {
        ++t.misses;
    }
    t.lastRow = y;
    if (*pl == *pr || (haveLeft && haveRight && a.start == c.start))
        *met = true;
    return true;
}

void TraceLoop(const CRleImage& rle, const TTrebleRows& rows, const TTrebleGlyph& g,
               const TLoopCircles& circles, int candidateBottom, TLoopTrace& t) {
    const int start = circles.row;
    t.lastRow = start;
    int pl = circles.xL, pr = circles.xR;
    bool met = false;
    int whiteAfterMeeting = 0;
    const int limit = std::min(g.bottom, candidateBottom - 1);
    int traced = 0;
    for (int y = start;
         y <= limit && traced < (g.w + 1) / 2 + 1 && t.nl < kTrebleLoopEntries && t.nr < kTrebleLoopEntries;
         ++y) {
        if (rows.IsMarked(y))
            continue;
        ++traced;
        if (!met) {
            if (!TraceLoopSides(rle, g, y, &pl, &pr, &met, t))
                break;
            continue;
        }
        const TRun a = RowRunAt(rle, pl, y);
        if (a.ink) {
            t.left[t.nl++] = {y, std::max<int>(a.start, g.left), -1};
            t.right[t.nr++] = {y, -1, std::min<int>(a.end, g.right) - 1};
            t.lastRow = y;
        } else {
            ++whiteAfterMeeting;
            if (whiteAfterMeeting == 1) {
                ++t.misses;
            } else {
                --t.misses;
                break;
            }
        }
    }
}

// How one contour entry's outer edge, inner edge and step from the entry before sit on the circles: hits
// within `tolerance` (squared distance units) of a circle, faults far off it; an inner edge may lie a
// little outside its circle, never inside. A side's edges must move outwards going down.
void ScoreContourEntry(const TContourEntry* list, int i, bool leftSide, const TLoopCircles& c, long tolerance,
                       long* hits, long* bad) {
    const long T = tolerance;
    const int outer = leftSide ? list[i].start : list[i].end;
    const int inner = leftSide ? list[i].end : list[i].start;
    const long dy = list[i].row - c.row;
    if (outer >= 0) {
        const long d = std::labs(dy * dy + long(outer - c.cx) * (outer - c.cx) - long(c.outer) * c.outer);
        if (d <= T)
            ++*hits;
        else if (2 * d >= 3 * T)
            ++*bad;
    }
    if (inner >= 0) {
        const long a = long(inner - c.cx) * (inner - c.cx) + dy * dy;
        const long d = std::labs(a - long(c.inner) * c.inner);
        if (d <= T) {
            ++*hits;
        } else if (a > long(c.inner) * c.inner) {
            if (2 * d <= 3 * T)
                ++*hits;
            else if (2 * d >= 5 * T)
                ++*bad;
        } else {
            ++*bad;
        }
    }
    if (i > 0) {
        const int moves[2][2] = {{list[i].start, list[i - 1].start}, {list[i].end, list[i - 1].end}};
        for (const auto& mv : moves) {
            if (mv[0] == mv[1])
                continue;
            const bool movedRight = mv[0] > mv[1];
            if (movedRight == leftSide)
                ++*hits;
            else
                ++*bad;
        }
    }
}

// The lower loop's roundness: its contours traced down from its widest row against two circles, hits less
// faults per half glyph width. Unmeasured when the glyph is too narrow or no loop is found.
std::optional<double> TrebleLowerLoop(const CRleImage& rle, const TTrebleRows& rows, const TTrebleGlyph& g,
                                      int candidateBottom) {
    if (g.w <= 4)
        return std::nullopt;
    const int row = FindLoopWidestRow(rle, rows, g);
    if (row < 0)
        return std::nullopt;
    const std::optional<TLoopCircles> circles = FindLoopCircles(rle, rows, g, row);
    if (!circles)
        return std::nullopt;
    TLoopTrace trace;
    TraceLoop(rle, rows, g, *circles, candidateBottom, trace);
    if (4 * std::max(trace.nl, trace.nr) <= trace.lastRow - circles->row)
        return std::nullopt;
    // Within a quarter of the glyph's width of a circle, squared.
    const long tolerance = long((g.w + 2) / 4) * ((g.w + 2) / 4);
    long hits = 0, bad = trace.misses;
    for (int i = 0; i < trace.nl; ++i)
        ScoreContourEntry(trace.left, i, true, *circles, tolerance, &hits, &bad);
    for (int i = 0; i < trace.nr; ++i)
        ScoreContourEntry(trace.right, i, false, *circles, tolerance, &hits, &bad);
    return double(hits - bad) / (g.w / 2);
}

} // namespace

double CSignStage::ScoreTrebleClef(TShortRect* box, int16_t* scratch, bool staveStart) const {
    const TClefBox c = ClefBoxOf(*box);
    if (c.H < kMinBoxHeight || c.W < 2)
        return 0.0;
    const TTrebleRows rows = ReadTrebleRows(rle_, c, scratch);
    int top = 0, bottom = 0;
    FindTrebleRows(rows, c, &top, &bottom);
    if (bottom - top + 1 < c.H / 4 || c.W < c.H / 4 || c.W > 2 * c.H)
        return 0.0;
    TTrebleGlyph g;
    if (!CutSideLines(rle_, c, rows, top, bottom, &g.left, &g.right))
        return 0.0;
    g.w = g.right - g.left;
    DropEmptyEndRows(rle_, rows, g.left, g.right, &top, &bottom);
    g.top = rows.et + top;
    g.bottom = rows.et + bottom;
    g.h = bottom - top + 1;
    g.middleColumn = (g.left + g.right) / 2;
    box->left = static_cast<int16_t>(g.left);
    box->right = static_cast<int16_t>(g.right);
    box->top = static_cast<int16_t>(g.top);
    box->bottom = static_cast<int16_t>(g.bottom + 1);

    TFeatures<kTrebleFeatures> f(kTrebleShapes);
    if (staveStart)
        f.Reshape(kTrebleTopMargin, kTrebleTopMarginAtStart);
    f.Set(kTrebleTopMargin, double(g.top - c.t) / c.H);
    f.Set(kTrebleHeight, double(g.h) / c.H);
    f.Set(kTrebleAspect, double(g.h) / g.w);
    SetTrebleQuarterFeatures(rows, c, g, f);
    f.Set(kTrebleUpperHole, TrebleUpperHole(rle_, c, rows, g));
    f.Set(kTrebleFallingLine, TrebleFallingLine(rle_, c, rows, g));
    f.Set(kTrebleLowerLoop, TrebleLowerLoop(rle_, rows, g, c.b));
    return f.Score();
}

} // namespace recognition
