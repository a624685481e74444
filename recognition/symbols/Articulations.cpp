// The articulation and fermata detectors: each builds its search boxes above and below a stem with its
// notes and asks a shape finder whether a box holds its mark. The fermata and the wedges (strong accent,
// up-bow) are traced from their apex down both arms; the accent from its point along both strokes.
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

constexpr int kMaxArmRows = 512; // rows an arm is followed at most

// Weights of the monotony scores: per pixel of outward movement, for no movement, per pixel inward.
constexpr int kArmOut = 8, kArmStill = 1, kArmIn = -10;
constexpr int kUpperRise = 12, kUpperStill = 2, kUpperFall = -14;
constexpr int kLowerFall = 11, kLowerStill = 2, kLowerRise = -12;

TLocRect ClipBox(const CRleImage& rle, int left, int top, int right, int bottom) {
    const TShortRect r = probe::Clip(rle, left, top, right, bottom);
    return {r.left, r.top, r.right, r.bottom};
}

struct TRun {
    int start = 0, end = 0; // [start, end)
};

// A traced arc or wedge: the apex and the two arms' row runs, row k being k + 1 rows from the apex.
struct TArms {
    int apexRow = 0, apexColumn = 0;
    int apexRun = 0;
    TRun left[kMaxArmRows];
    TRun right[kMaxArmRows];
    int leftLength = 0, rightLength = 0;
};

} // namespace

namespace {

// Below a staff line that crossed an arm, the arm goes on in the run of the row nearest to where it was:
// the line may have hidden the step by which a thin stroke moved outward.
bool NearestRun(const CRleImage& rle, int row, const TRun& before, int w, bool left, int* start, int* end) {
    bool found = false;
    int best = 0;
    for (int x = std::max(0, before.start - w); x < before.end + w;) {
        int s = 0, e = 0;
        if (probe::RowRun(rle, x, row, &s, &e)) {
            const int d = left ? std::abs(s - before.start) : std::abs(e - before.end);
            if (!found || d < best) {
                found = true;
                best = d;
                *start = s;
                *end = e;
            }
        }
        x = std::max(e, x + 1);
    }
    return found && best <= w;
}

// One arm of an arc or wedge followed row by row away from its apex (row, column), at most `most` rows,
// into `runs`: the rows followed. A staff line through the arm (a run longer than two notehead widths w)
// keeps the row before; *abandoned is cleared when the arm ends by itself before `most` rows.
int FollowArm(const CSignStage& pr, const CRleImage& rle, int apexRow, int apexColumn, bool leftArm,
              bool pointUp, int most, int w, TRun* runs, bool* abandoned) {
    const int away = pointUp ? 1 : -1;
    const int wide = 3 * w;
    int length = 0;
    int x = apexColumn;
    bool crossed = false; // the last row was a staff line through the arm
    for (int k = 0; k < most; ++k) {
        const int row = apexRow + away * (k + 1);
        int rs = 0, re = 0;
        if (!probe::RowRun(rle, x, row, &rs, &re) &&
            !(crossed && NearestRun(rle, row, runs[k - 1], w, leftArm, &rs, &re))) {
            *abandoned = false;
            break;
        }
        crossed = false;
        if (re - rs > 2 * w) {
            if (k == 0) {
                *abandoned = false;
                break;
            }
            rs = runs[k - 1].start;
            re = runs[k - 1].end;
            crossed = true;
        }
        runs[k] = {rs, re};
        length = k + 1;
        const int third = std::max((re - rs) / 3, 1);
        x = leftArm ? (pointUp ? pr.FindColumnReachingDown(rs, rs + third - 1, row, -1, wide)
                               : pr.FindColumnReachingUp(rs, rs + third - 1, row, -1, wide))
                    : (pointUp ? pr.FindColumnReachingDown(re - third, re - 1, row, 1, wide)
                               : pr.FindColumnReachingUp(re - third, re - 1, row, 1, wide));
    }
    return length;
}

// Traces one arc or wedge whose apex lies in the box; false when no candidate of the centre column
// makes one. `limit` is the apex run's longest allowed length.
bool TraceArms(const CSignStage& pr, const CRleImage& rle, const TLocRect& box, int w, bool pointUp,
               int apexLimit, TArms* arms, int* nextRow) {
    const int cx = (box.left + box.right) / 2;
    const int toPoint = pointUp ? -1 : 1;
    const int wide = 3 * w;
    for (int y = *nextRow; y < box.bottom;) {
        int cs = 0, ce = 0;
        if (!probe::ColumnRun(rle, cx, y, &cs, &ce)) {
            y = std::max(ce, y + 1);
            continue;
        }
        *nextRow = ce;
        y = ce;
        // The first row, from the point's end into the run, whose run through the centre is short enough.
        int r0 = -1;
        for (int k = 0; k < ce - cs; ++k) {
            const int row = pointUp ? cs + k : ce - 1 - k;
            int s = 0, e = 0;
            if (!probe::RowRun(rle, cx, row, &s, &e))
                break;
            if (e - s < wide) {
                r0 = row;
                break;
            }
        }
        if (r0 < 0)
            continue;
        int s = 0, e = 0;
        probe::RowRun(rle, cx, r0, &s, &e);
        const int xp = pointUp ? pr.FindColumnReachingUp(s, e - 1, r0, 0, wide)
                               : pr.FindColumnReachingDown(s, e - 1, r0, 0, wide);
        int apex = r0;
        int as = s, ae = e;
        for (;;) {
            int s2 = 0, e2 = 0;
            const int row = apex + toPoint;
            if (!probe::RowRun(rle, xp, row, &s2, &e2) || e2 - s2 >= wide)
                break;
            apex = row;
            as = s2;
            ae = e2;
        }
        const int apexColumn = (as + ae - 1) / 2;
        if (ae - as > apexLimit || apexColumn < box.left || apexColumn >= box.right)
            continue;
        arms->apexRow = apex;
        arms->apexColumn = apexColumn;
        arms->apexRun = ae - as;
        // The arms, row by row away from the apex.
        const int most = std::min(box.bottom - box.top, kMaxArmRows);
        for (int side = 0; side < 2; ++side) {
            TRun* runs = side == 0 ? arms->left : arms->right;
            bool abandoned = true;
            const int length =
                FollowArm(pr, rle, apex, apexColumn, side == 0, pointUp, most, w, runs, &abandoned);
            if (abandoned && length >= most)
                return false;
            (side == 0 ? arms->leftLength : arms->rightLength) = length;
        }
        return true;
    }
    return false;
}

struct TArmShape {
    int n = 0;
    int spread = 0;
    int symmetric = 0;
    int scoreLeft = 0, scoreRight = 0;
    int differing = 0;
    double thicknessLeft = 0, thicknessRight = 0;
};

TArmShape MeasureArms(const TArms& a) {
    TArmShape m;
    m.n = std::min(a.leftLength, a.rightLength) & ~1;
    const int n = m.n;
    if (n < 2)
        return m;
    m.spread = a.right[n - 1].end - a.left[n - 1].start;
    for (int k = 0; k < n; ++k) {
        const int dl = a.apexColumn - a.left[k].start;
        const int dr = a.right[k].end - 1 - a.apexColumn;
        if (dl > 0 && dr > 0 && std::max(dl, dr) <= 2 * std::min(dl, dr))
            ++m.symmetric;
    }
    auto weigh = [](int move) { return move > 0 ? kArmOut * move : move == 0 ? kArmStill : kArmIn * -move; };
    for (int k = 1; k < n; ++k) {
        m.scoreLeft += weigh(a.left[k - 1].start - a.left[k].start);
        m.scoreRight += weigh(a.right[k].end - a.right[k - 1].end);
    }
    int first = -1;
    for (int k = 0; k < n; ++k) {
        const int d =
            (a.left[k].start != a.right[k].start ? 1 : 0) + (a.left[k].end != a.right[k].end ? 1 : 0);
        m.differing += d;
        if (d > 0 && first < 0)
            first = k;
    }
    if (first >= 0) {
        long sl = 0, sr = 0;
        for (int k = first; k < n; ++k) {
            sl += a.left[k].end - a.left[k].start;
            sr += a.right[k].end - a.right[k].start;
        }
        m.thicknessLeft = double(sl) / (n - first);
        m.thicknessRight = double(sr) / (n - first);
    }
    return m;
}

bool Straight(const TRun* runs, int n, int apexColumn, int endColumn) {
    int hits = 0;
    for (int k = 0; k < n; ++k) {
        const int x = apexColumn + (endColumn - apexColumn) * (k + 1) / n;
        hits += x >= runs[k].start && x < runs[k].end ? 1 : 0;
    }
    return hits >= 2 * n / 3;
}

} // namespace

bool CSignStage::FindWedge(const TLocRect& box, const TMarkContext& c, bool pointUp, TLocRect* out,
                           int* thickness) const {
    *thickness = 0;
    const int w = c.w;
    if (box.IsEmpty() || w <= 1)
        return false;
    static thread_local TArms arms;
    int next = box.top;
    while (TraceArms(*this, rle_, box, w, pointUp, w / 2, &arms, &next)) {
        const int la = arms.leftLength, ra = arms.rightLength;
        if (std::max(la, ra) * 2 > std::min(la, ra) * 3)
            continue;
        const TArmShape m = MeasureArms(arms);
        const int n = m.n;
        if (n < c.s || n < 2)
            continue;
        const int leftEnd = arms.left[n - 1].start;
        const int rightEnd = arms.right[n - 1].end;
        if (m.spread < w / 2 || m.spread > 3 * w || arms.apexColumn <= leftEnd ||
            arms.apexColumn >= rightEnd - 1)
            continue;
        const int middle = arms.apexRow + (pointUp ? n / 2 : -n / 2);
        if (middle < box.top || middle >= box.bottom)
            continue;
        if (m.symmetric <= n / 2 || m.scoreLeft < 2 * n || m.scoreRight < 2 * n)
            continue;
        if (!Straight(arms.left, n, arms.apexColumn, leftEnd) ||
            !Straight(arms.right, n, arms.apexColumn, rightEnd - 1))
            continue;
        if (rightEnd - leftEnd > 3 * box.Width() / 2)
            continue;
        if (m.differing < 3 * n / 5)
            *thickness = -1;
        else
            *thickness = static_cast<int>(std::lround(m.thicknessLeft));
        *out = pointUp ? TLocRect{leftEnd, arms.apexRow, rightEnd, arms.apexRow + n}
                       : TLocRect{leftEnd, arms.apexRow - n + 1, rightEnd, arms.apexRow + 1};
        return true;
    }
    return false;
}

bool CSignStage::FindFermata(const TLocRect& box, const TMarkContext& c, bool pointUp, TLocRect* out,
                             int* thickness) const {
    *thickness = 0;
    const int w = c.w;
    if (box.IsEmpty() || w <= 1)
        return false;
    static thread_local TArms arms;
    int next = box.top;
    while (TraceArms(*this, rle_, box, w, pointUp, w, &arms, &next)) {
        const int la = arms.leftLength, ra = arms.rightLength;
        if (std::max(la, ra) * 2 > std::min(la, ra) * 3)
            continue;
        const TArmShape m = MeasureArms(arms);
        const int n = m.n;
        if (n < c.s / 2 || n < 2)
            continue;
        const int leftEnd = arms.left[n - 1].start;
        const int rightEnd = arms.right[n - 1].end;
        if (m.spread < w || m.spread > 4 * w || arms.apexColumn <= leftEnd || arms.apexColumn >= rightEnd - 1)
            continue;
        const int middle = arms.apexRow + (pointUp ? n / 2 : -n / 2);
        if (middle < box.top || middle >= box.bottom)
            continue;
        if (m.symmetric <= n / 2 || m.scoreLeft < 2 * n || m.scoreRight < 2 * n || m.differing < 3 * n / 5)
            continue;
        const double a = m.thicknessLeft, b = m.thicknessRight;
        if (a <= 0 || b <= 0 || std::max(a, b) > 2 * std::min(a, b))
            continue;
        // The dot under the arc, from its middle row toward the opening.
        const TShortRect dotBox = pointUp ? probe::Clip(rle_, leftEnd, middle, rightEnd, middle + n / 2 + 1)
                                          : probe::Clip(rle_, leftEnd, middle - n / 2, rightEnd, middle + 1);
        if (dotBox.right <= dotBox.left)
            continue;
        TShortRect dot{};
        if (FindDot(dotBox, c.profile, c.scratch, 2, rightEnd - leftEnd, 0, &dot) <= 0)
            continue;
        TLocRect arc = pointUp ? TLocRect{leftEnd, arms.apexRow, rightEnd, arms.apexRow + n}
                               : TLocRect{leftEnd, arms.apexRow - n + 1, rightEnd, arms.apexRow + 1};
        arc.Unite({dot.left, dot.top, dot.right, dot.bottom});
        *out = arc;
        *thickness = static_cast<int>(std::lround((a + b) / 2));
        return true;
    }
    return false;
}

namespace {

// One column's run of an accent's stroke: rows [top, bottom].
struct TStrokeColumn {
    int top = 0, bottom = 0;
    double Middle() const { return (top + bottom) / 2.0; }
};

// An accent's two strokes, column by column leftward from its point.
struct TAccentStrokes {
    std::vector<TStrokeColumn> upper, lower;
};

// An accent's point: its rightmost column, the row it was followed along there, and that column's run
// [top, bottom).
struct TAccentPoint {
    int column = -1, row = 0;
    int top = 0, bottom = 0;
};

// The point is followed rightward along the row nearest the middle of each column's run, while that row's
// run is at most twice the box's width `boxWidth` (a longer one is a line, not the accent).
TAccentPoint FollowAccentPoint(const CSignStage& pr, const CRleImage& rle, int cx, int cs, int ce,
                               int boxWidth, int boxHeight, int pageWidth) {
    TAccentPoint point;
    int h = (cs + ce - 1) / 2;
    point.row = h;
    point.top = cs;
    point.bottom = ce;
    for (int x = cx; x < pageWidth; ++x) {
        int vs = 0, ve = 0, rs = 0, re = 0;
        if (!probe::ColumnRun(rle, x, h, &vs, &ve) || !probe::RowRun(rle, x, h, &rs, &re) ||
            re - rs > 2 * boxWidth)
            break;
        point = {x, h, vs, ve};
        const int a = pr.FindRowReachingRight(x, vs, ve - 1, 0, 2 * boxHeight);
        const int b = pr.FindRowReachingRight(x, vs, ve - 1, 1, 2 * boxHeight);
        const int mid2 = (vs + ve - 1) / 2;
        h = std::abs(a - mid2) <= std::abs(b - mid2) ? a : b;
    }
    return point;
}

// A stroke's run in column x: that of the row among [y0, y1] reaching farthest left (`mode` as for
// FindRowReachingLeft). False where there is none or it is half the box's height or longer (the two
// strokes have met, or a stem crosses).
bool StrokeColumn(const CSignStage& pr, const CRleImage& rle, int x, int y0, int y1, int mode, int boxWidth,
                  int boxHeight, TStrokeColumn* out) {
    const int r = pr.FindRowReachingLeft(x, y0, y1, mode, 2 * boxWidth);
    int s = 0, e = 0;
    if (!probe::ColumnRun(rle, x, r, &s, &e) || e - s >= boxHeight / 2)
        return false;
    *out = {s, e - 1};
    return true;
}

// Follows both strokes leftward from the point, the upper above and the lower below the middle of what
// they span, until each ends. False when they run on for twice the box's width: an accent is no wider.
bool FollowAccentStrokes(const CSignStage& pr, const CRleImage& rle, const TAccentPoint& point, int boxWidth,
                         int boxHeight, TAccentStrokes* strokes) {
    strokes->upper.clear();
    strokes->lower.clear();
    bool upperOn = true, lowerOn = true;
    TStrokeColumn upper{point.top, point.bottom - 1};
    TStrokeColumn lower = upper;
    int et = upper.top, eb = upper.bottom;
    for (int k = 0; upperOn || lowerOn; ++k) {
        if (k >= 2 * boxWidth)
            return false;
        const int x = point.column - k;
        const int mid = (et + eb) / 2;
        if (upperOn) {
            upperOn = StrokeColumn(pr, rle, x, et, mid, 0, boxWidth, boxHeight, &upper);
            if (upperOn)
                strokes->upper.push_back(upper);
        }
        if (lowerOn) {
            lowerOn = StrokeColumn(pr, rle, x, mid, eb, 1, boxWidth, boxHeight, &lower);
            if (lowerOn)
                strokes->lower.push_back(lower);
        }
        et = upperOn ? upper.top : std::min(upper.top, lower.top);
        eb = lowerOn ? lower.bottom : std::max(upper.bottom, lower.bottom);
    }
    return true;
}

// The columns both strokes are measured over (even), or 0 when they are not an accent's: strokes of
// equal length must be two strokes (in two thirds of their columns apart), neither more than twice the
// other, and the shorter between three quarters of a notehead width `w` and three widths.
int AccentStrokeLength(const TAccentStrokes& strokes, int w) {
    const int nu = static_cast<int>(strokes.upper.size()), nl = static_cast<int>(strokes.lower.size());
    if (nu == 0 || nl == 0)
        return 0;
    if (nu == nl) {
        int differ = 0;
        for (int k = 0; k < nu; ++k)
            differ += strokes.upper[k].top != strokes.lower[k].top ||
                      strokes.upper[k].bottom != strokes.lower[k].bottom;
        if (differ < 2 * nu / 3)
            return 0;
    }
    if (std::max(nu, nl) > 2 * std::min(nu, nl))
        return 0;
    const int n = std::min(nu, nl) & ~1;
    return n < 2 || n < w - w / 4 || n > 3 * w ? 0 : n;
}

// The strokes open away from the point: the upper one rises and the lower one falls going left, both at
// their middle column and over their length, scored per column (a flat column scores a little, a turn
// back costs more than a step on gains).
bool StrokesOpen(const TAccentStrokes& strokes, int n) {
    const std::vector<TStrokeColumn>& upper = strokes.upper;
    const std::vector<TStrokeColumn>& lower = strokes.lower;
    const int m2 = n / 2;
    if (!(upper[m2].top < upper[0].top && upper[m2].top > upper[n - 1].top))
        return false;
    if (!(lower[m2].bottom > lower[0].bottom && lower[m2].bottom < lower[n - 1].bottom))
        return false;
    int us = 0, ls = 0;
    for (int k = 1; k < n; ++k) {
        const int du = upper[k - 1].top - upper[k].top; // rising going left
        us += du > 0 ? kUpperRise * du : du == 0 ? kUpperStill : kUpperFall * -du;
        const int dl = lower[k].bottom - lower[k - 1].bottom; // falling going left
        ls += dl > 0 ? kLowerFall * dl : dl == 0 ? kLowerStill : kLowerRise * -dl;
    }
    return us > 3 * n && ls > 3 * n;
}

// A stroke is straight: the line from the point's row to the middle of its last two columns passes
// through at least three quarters of its columns' runs (half a pixel either side).
bool StrokeIsStraight(const std::vector<TStrokeColumn>& stroke, int n, int pointRow) {
    const double end = (stroke[n - 1].Middle() + stroke[n - 2].Middle()) / 2;
    int hits = 0;
    for (int k = 0; k < n; ++k) {
        const double y2 = pointRow + (end - pointRow) * k / (n - 1);
        hits += y2 >= stroke[k].top - 0.5 && y2 <= stroke[k].bottom + 0.5 ? 1 : 0;
    }
    return hits >= 3 * n / 4;
}

} // namespace

bool CSignStage::FindAccent(const TLocRect& box, const TMarkContext& c, TLocRect* out) const {
    const int w = c.w;
    const int bw = box.Width(), bh = box.Height();
    if (box.IsEmpty() || w <= 1)
        return false;
    const int cx = (box.left + box.right) / 2;
    static thread_local TAccentStrokes strokes;
    for (int y = box.top; y < box.bottom;) {
        int cs = 0, ce = 0;
        if (!probe::ColumnRun(rle_, cx, y, &cs, &ce)) {
            y = std::max(ce, y + 1);
            continue;
        }
        y = ce;
        // The point's run starts in the box and ends at most a space below it.
        if (cs < box.top || ce - 1 > box.bottom - 1 + c.s)
            continue;
        // A row run over twice the box's width at its top is a line or beam, not an accent's point.
        {
            int s = 0, e = 0;
            probe::RowRun(rle_, cx, cs, &s, &e);
            if (e - s > 2 * bw)
                continue;
        }
        const TAccentPoint point = FollowAccentPoint(*this, rle_, cx, cs, ce, bw, bh, Width());
        if (point.column < 0 || !FollowAccentStrokes(*this, rle_, point, bw, bh, &strokes))
            continue;
        const int n = AccentStrokeLength(strokes, w);
        if (n == 0)
            continue;
        // The accent's middle column lies in the box.
        if (!(box.right >= point.column - n / 2 && point.column - n / 2 >= box.left))
            continue;
        if (!StrokesOpen(strokes, n) || !StrokeIsStraight(strokes.upper, n, point.row) ||
            !StrokeIsStraight(strokes.lower, n, point.row))
            continue;
        *out = {point.column - n, strokes.upper[n - 1].top, point.column + 1,
                strokes.lower[n - 1].bottom + 1};
        return true;
    }
    return false;
}

namespace {

// Whether the line in `line` (right and bottom exclusive) stands alone: its rows' runs at its middle column
// and its columns' runs at its middle row reach at most `over` past it (and are no longer than two notehead
// widths w and two thirds of the line ink s), and nothing is attached at its corners. `columns` is its
// column profile from column columnsLeft on; *ink receives the profile's sum over the columns checked.
bool TenutoLineStandsAlone(const CRleImage& rle, const TLocRect& line, int w, int s, int over,
                           const int16_t* columns, int columnsLeft, long* ink) {
    const int left = line.left, right = line.right, top = line.top, bottom = line.bottom;
    const int middle = (left + right - 1) / 2;
    bool ok = true;
    for (int y = top; y < bottom && ok; ++y) {
        int rs = 0, re = 0;
        if (!probe::RowRun(rle, middle, y, &rs, &re) || re - rs > 2 * w || left - rs > over ||
            re - right > over)
            ok = false;
    }
    const int bandMiddle = (top + bottom - 1) / 2;
    for (int x = left; x < right && ok; ++x) {
        int vs = 0, ve = 0;
        if (!probe::ColumnRun(rle, x, bandMiddle, &vs, &ve) || ve - vs > 2 * s / 3 || top - vs > over ||
            ve - bottom > over)
            ok = false;
        *ink += columns[x - columnsLeft];
    }
    // Nothing attached at the line's ends.
    for (int x : {left, right - 1})
        for (int y : {top, bottom - 1}) {
            int vs = 0, ve = 0;
            if (ok && probe::ColumnRun(rle, x, y, &vs, &ve) && (top - vs > over || ve - bottom > over))
                ok = false;
        }
    return ok;
}

} // namespace

bool CSignStage::FindTenutoLine(const TLocRect& box, const TMarkContext& c, const TLocRect& B, bool upward,
                                TLocRect* out) const {
    const int w = c.w;
    const int s = c.s;
    if (box.IsEmpty() || w <= 1)
        return false;
    const TShortRect wide = probe::Clip(rle_, box.left - w / 2, box.top, box.right + w / 2, box.bottom);
    const int ww = wide.right - wide.left;
    int16_t* p = c.profile;
    const probe::TProfileStats rows = probe::Rows(rle_, wide.left, wide.top, wide.right, wide.bottom, p);
    if (rows.length <= 0)
        return false;
    // Staff lines span the widened box.
    for (int i = 0; i < rows.length; ++i)
        if (p[i] >= ww - 2)
            p[i] = 0;
    const int over = w / 3 + 1;
    const int n = rows.length;
    for (int k = 0; k < n;) {
        const int i = upward ? n - 1 - k : k;
        if (p[i] <= w / 2) {
            ++k;
            continue;
        }
        int k2 = k;
        while (k2 < n && p[upward ? n - 1 - k2 : k2] > w / 2)
            ++k2;
        const int a = upward ? n - k2 : k; // the band's rows [a, b)
        const int b = upward ? n - k : k2;
        k = k2;
        const int height = b - a;
        if (height < 2 || height > 2 * s / 3)
            continue;
        const int top = wide.top + a, bottom = wide.top + b;
        int16_t* q = c.scratch;
        const probe::TProfileStats cols = probe::Columns(rle_, wide.left, top, wide.right, bottom, q);
        if (cols.length <= 0 || cols.maximum <= 0)
            continue;
        int peak = 0;
        for (int j = 0; j < cols.length; ++j)
            if (q[j] > q[peak])
                peak = j;
        const int t = (cols.maximum + 3 * cols.minimum) / 4;
        int l = peak, r = peak;
        while (l > 0 && q[l - 1] > t)
            --l;
        while (r + 1 < cols.length && q[r + 1] > t)
            ++r;
        const int left = wide.left + l, right = wide.left + r + 1;
        const int length = right - left;
        const int middle = (left + right - 1) / 2;
        if (length < w - w / 4 || length > 2 * w || middle < B.left || middle >= B.right)
            continue;
        const int hangLeft = std::max(0, B.left - left), hangRight = std::max(0, right - B.right);
        if (hangLeft > over || hangRight > over || hangLeft + hangRight > 2 * over)
            continue;
        long ink = 0;
        const bool ok =
            TenutoLineStandsAlone(rle_, {left, top, right, bottom}, w, s, over, q, wide.left, &ink);
        if (!ok || 2 * height >= 3 * (ink / std::max(length, 1)))
            continue;
        *out = {left, top, right, bottom};
        return true;
    }
    return false;
}

bool CSignStage::FindDownBow(const TLocRect& box, const TMarkContext& c, TLocRect* out) const {
    const int w = c.w;
    if (box.IsEmpty() || w <= 1)
        return false;
    int16_t* p = c.profile;
    const probe::TProfileStats rows = probe::Rows(rle_, box.left, box.top, box.right, box.bottom, p);
    const int bw = box.Width();
    int i = rows.length - 1;
    while (i >= 0 && p[i] < bw / 2)
        --i;
    if (i < 0)
        return false;
    int j = i;
    while (j > 0 && p[j - 1] >= bw / 2)
        --j;
    const int barTop = box.top + j, barBottom = box.top + i + 1;
    const int barHeight = barBottom - barTop;
    int16_t* q = c.scratch;
    const TShortRect wide = probe::Clip(rle_, box.left - bw / 3, barTop, box.right + bw / 3, barBottom);
    const probe::TProfileStats cols = probe::Columns(rle_, wide.left, wide.top, wide.right, wide.bottom, q);
    if (cols.length <= 0)
        return false;
    const int mid = cols.length / 2;
    if (q[mid] < barHeight / 2)
        return false;
    int l = mid, r = mid;
    while (l > 0 && q[l - 1] >= barHeight / 2)
        --l;
    while (r + 1 < cols.length && q[r + 1] >= barHeight / 2)
        ++r;
    const int left = wide.left + l, right = wide.left + r + 1;
    if (right - left < w)
        return false;
    const int barMiddle = (barTop + barBottom - 1) / 2;
    auto leg = [&](int x, int* end) {
        int vs = 0, ve = 0;
        if (!probe::ColumnRun(rle_, x, barMiddle, &vs, &ve) || ve - barTop <= 2 * barHeight)
            return false;
        *end = ve;
        return true;
    };
    const int quarter = std::max((right - left) / 4, 1);
    int leftLeg = -1, rightLeg = -1, lowest = barBottom;
    for (int x = left; x < left + quarter && leftLeg < 0; ++x) {
        int e = 0;
        if (leg(x, &e)) {
            leftLeg = x;
            lowest = std::max(lowest, e);
        }
    }
    for (int x = right - 1; x >= right - quarter && rightLeg < 0; --x) {
        int e = 0;
        if (leg(x, &e)) {
            rightLeg = x;
            lowest = std::max(lowest, e);
        }
    }
    if (leftLeg < 0 || rightLeg < 0)
        return false;
    for (int x = leftLeg + 1; x < rightLeg; ++x) {
        int e = 0;
        // Only the legs reach down: a column between them ends at the bar.
        if ((x >= left + quarter && x < right - quarter) && leg(x, &e))
            return false;
    }
    *out = {left, barTop, right, lowest};
    return true;
}

// --- the detectors --------------------------------------------------------------------------------------

int CSignStage::DetectFermata(const TLocRect& B, const TMarkContext& c, TLocRect* above,
                              TLocRect* below) const {
    int bits = 0;
    int thickness = 0;
    const int top = std::min(B.top, c.T);
    const int bottom = std::max(B.bottom, c.Bt);
    TLocRect box = ClipBox(rle_, B.left, top - 6 * c.s, B.right, top);
    if (FindFermata(box, c, true, above, &thickness) && thickness > 0)
        bits |= 0x4;
    box = ClipBox(rle_, B.left, bottom, B.right, bottom + 6 * c.s);
    if (FindFermata(box, c, false, below, &thickness) && thickness > 0)
        bits |= 0x8;
    return bits;
}

int CSignStage::DetectAccent(const TLocRect& B, const TMarkContext& c, TLocRect* above,
                             TLocRect* below) const {
    int bits = 0;
    TLocRect box = ClipBox(rle_, B.left, std::min(B.top, c.T) - 6 * c.s, B.right, B.top);
    if (FindAccent(box, c, above))
        bits |= 0x10;
    box = ClipBox(rle_, B.left, B.bottom, B.right, std::max(B.bottom, c.Bt) + 6 * c.s);
    if (FindAccent(box, c, below))
        bits |= 0x20;
    return bits;
}

int CSignStage::DetectStrongAccent(const TLocRect& B, const TMarkContext& c, TLocRect* above,
                                   TLocRect* below) const {
    int bits = 0;
    int thickness = 0;
    TLocRect box = ClipBox(rle_, B.left, B.bottom, B.right, std::max(B.bottom, c.Bt) + 6 * c.s);
    if (FindWedge(box, c, false, below, &thickness) && thickness > 0)
        bits |= 0x80;
    box = ClipBox(rle_, B.left, std::min(B.top, c.T) - 6 * c.s, B.right, B.top);
    if (FindWedge(box, c, true, above, &thickness) && thickness > 0)
        bits |= 0x40;
    return bits;
}

int CSignStage::DetectBowings(const TLocRect& B, const TMarkContext& c, TLocRect* up, TLocRect* down) const {
    int bits = 0;
    const int top = std::min(B.top, c.T);
    if (FindDownBow(ClipBox(rle_, B.left, top - 6 * c.s, B.right, top), c, down))
        bits |= 0x2;
    int thickness = 0;
    if (FindWedge(ClipBox(rle_, B.left, top - 6 * c.s, B.right, B.top), c, false, up, &thickness) &&
        thickness > 0)
        bits |= 0x1;
    return bits;
}

int CSignStage::DetectTenuto(const TLocRect& B, const TMarkContext& c, TLocRect* above,
                             TLocRect* below) const {
    int bits = 0;
    if (FindTenutoLine(ClipBox(rle_, B.left, B.top - 3 * c.s, B.right, B.top), c, B, true, above))
        bits |= 0x100;
    if (FindTenutoLine(ClipBox(rle_, B.left, B.bottom, B.right, B.bottom + 3 * c.s), c, B, false, below))
        bits |= 0x200;
    return bits;
}

int CSignStage::DetectStaccato(const TLocRect& B, const TMarkContext& c, TLocRect* above,
                               TLocRect* below) const {
    const int s = c.s;
    const int reach = s + (s + 1) / 2;
    const int lo = s > 27 ? (s + 4) / 8 : 4;
    const int hi = s - (s + 2) / 4;
    TShortRect dot{};
    TShortRect box = probe::Clip(rle_, B.left, B.bottom, B.right, B.bottom + reach);
    if (box.right > box.left && FindDot(box, c.profile, c.scratch, lo, hi, lo, &dot) > 0) {
        *below = {dot.left, dot.top, dot.right, dot.bottom};
        return 0x800;
    }
    box = probe::Clip(rle_, B.left, B.top - reach, B.right, B.top);
    if (box.right > box.left && FindDot(box, c.profile, c.scratch, lo, hi, lo, &dot) > 0) {
        *above = {dot.left, dot.top, dot.right, dot.bottom};
        return 0x400;
    }
    return 0;
}

} // namespace recognition
