// The beam ends of a stem: at each end of the stroke a beam piece is traced along its edge to the left and
// to the right, its stacked lines counted and its slope fitted; the two sides merge into the end's segment.
#include "recognition/control/LocStem.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recognition {

namespace {

int Round(double v) {
    return static_cast<int>(std::trunc(v + 0.5));
}

// What a trace reads of the page and the stave.
struct TTraceContext {
    const CRleImage& rle;
    CStaveParams& params;
    int H = 0;  // staff height
    int t = 0;  // beam thickness estimate
    int T1 = 0; // line ink
    int T2 = 0; // staff space
    int W = 0;
    int Hp = 0;
    int16_t* edge = nullptr; // working buffer 4
    int capacity = 0;
    mutable int columnX = -1;
    mutable RleRecord column = nullptr;
    mutable int near = 0; // where the last search of a column ended

    TTraceContext(const CRleImage& r, CStaveParams& p) : rle(r), params(p) {
        H = p.height;
        t = std::max(p.avg3, 1);
        T1 = p.stave ? p.stave->lineWeight : 0;
        T2 = p.stave ? p.stave->spacing : 0;
        W = rle.Width();
        Hp = rle.Height();
        edge = p.GetTrBuf(4);
        capacity = std::max(W, Hp);
        // A beam piece is traced at most this many staff heights from its stem: printed beams stay well
        // within it (the longest on the test pages reach about four), while a long band on a page of tiny
        // staves would make every stem on it trace to the page's edge.
        constexpr int kLongestPieceInStaffHeights = 12;
        if (H > 0)
            capacity = std::min(capacity, kLongestPieceInStaffHeights * H);
    }
    // The vertical run through (x, y): true when black, with its extent [start, end). A trace reads each
    // column several times in a row, so the column last found is kept, and it reads runs beside the last
    // one, in the column or the next, so each search starts where the last one ended.
    bool Run(int x, int y, int* start, int* end) const {
        if (x != columnX) {
            column = rle.GetColumn(x);
            columnX = x;
        }
        int16_t position = static_cast<int16_t>(y);
        int16_t stop = 0;
        const bool black =
            CRleImage::FindRunInLineNear(&position, &stop, column, Hp, &near) == kRunInk && stop > position;
        *start = position;
        *end = stop;
        return black;
    }
};

// The next edge row of a column from row r: the face of the band toward the start row.
int NextEdgeRow(const TTraceContext& c, int x, int r, int vdir, int G) {
    int start = 0, end = 0;
    int candidate = -1;
    if (c.Run(x, r, &start, &end)) {
        candidate = vdir > 0 ? start : end - 1;
    } else if (vdir > 0) {
        candidate = end < c.Hp ? end : -1;
    } else {
        candidate = start > 0 ? start - 1 : -1;
    }
    if (candidate > 0 && candidate < c.Hp - 1) {
        c.Run(x, candidate, &start, &end);
        if (end - start < G) {
            // A thin run (a staff line) before the band: past it and the gap beyond.
            if (vdir > 0) {
                int gs = 0, ge = 0;
                c.Run(x, end, &gs, &ge);
                candidate = ge < c.Hp && end < c.Hp ? ge : -1;
            } else {
                int gs = 0, ge = 0;
                c.Run(x, start - 1, &gs, &ge);
                candidate = start > 0 && gs > 0 ? gs - 1 : -1;
            }
        }
    }
    return candidate;
}

int EdgeTrace(const TTraceContext& c, int startX, int startRow, int hdir, int vdir) {
    if (startX < 0 || startX >= c.W || startRow < 0 || startRow >= c.Hp)
        return 0;
    const int J = (c.H + 4) / 8;
    const int G = std::max({(3 * c.T1 + 5) / 10, (c.H + 8) / 16, (c.t + 1) / 2});
    int start = 0, end = 0;
    int first = startRow;
    if (!c.Run(startX, startRow, &start, &end)) {
        const int above = start - 1;
        const int below = end;
        const bool hasAbove = above >= 0;
        const bool hasBelow = below < c.Hp;
        if (!hasAbove && !hasBelow)
            return 0;
        if (hasAbove && (!hasBelow || startRow - above <= below - startRow))
            first = above;
        else
            first = below;
    }
    int n = 0;
    c.edge[n++] = static_cast<int16_t>(first);
    int r = first;
    int change = 0;
    for (int x = startX + hdir; x >= 0 && x < c.W && n < c.capacity; x += hdir) {
        const int candidate = NextEdgeRow(c, x, r, vdir, G);
        if (candidate < 0 || candidate >= c.Hp || std::abs(candidate - r) > J)
            break;
        if (n >= 2 && std::abs(candidate - (r + change)) > J)
            break;
        change = candidate - r;
        r = candidate;
        c.edge[n++] = static_cast<int16_t>(candidate);
    }
    return n;
}

// Counts the stacked lines and their thickness along the edge; false when the piece is no beam.
bool LineMeasure(const TTraceContext& c, int startX, int hdir, int* n, int* lineCount, int* thickness) {
    const int d = std::min(4, (c.T1 + 3) / 5);
    const int m = std::max((9 * d + 3) / 5, (2 * c.T2 + 3) / 5);
    const int t = c.t;
    int histogram[5] = {};
    int runSum[5] = {};
    int misses = 0;
    int missRun = 0;
    for (int i = 1; i < *n; ++i) {
        const int x = startX + i * hdir;
        int start = 0, end = 0;
        if (!c.Run(x, c.edge[i], &start, &end))
            return false;
        int r = end - start;
        if (r < (3 * d + 1) / 2 && end < c.Hp) {
            int gs = 0, ge = 0;
            c.Run(x, end, &gs, &ge);
            if (ge - gs <= 2 && ge < c.Hp) {
                int rs = 0, re = 0;
                if (c.Run(x, ge, &rs, &re))
                    r = re - start;
            }
        }
        int k = 0;
        if (r >= m) {
            k = (r + (r < t ? t / 3 + 1 : t / 2)) / t;
            if (k > 2)
                k = (3 * t + 4 * r) / (5 * t);
        }
        if (k >= 1 && k <= 4) {
            ++histogram[k];
            runSum[k] += r;
            missRun = 0;
        } else if (k > 4) {
            continue;
        } else {
            if (++missRun == 3) {
                *n = i + 1;
                break;
            }
            ++misses;
        }
    }
    if (misses > *n / 16)
        return false;
    for (int k = 1; k <= 4; ++k)
        if (histogram[k] > 4) {
            *lineCount = k;
            *thickness = Round(static_cast<double>(runSum[k]) / histogram[k]) / k;
            return true;
        }
    return false;
}

// Least squares of y on x over five edge rows from index `from`; false for a degenerate window.
void FitWindow(const TTraceContext& c, int startX, int hdir, int from, double* slope, double* intercept) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    constexpr int kWindow = 5;
    for (int j = from; j < from + kWindow; ++j) {
        const double x = startX + j * hdir;
        const double y = c.edge[j];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double det = kWindow * sxx - sx * sx;
    if (std::fabs(det) < 1e-6) {
        *slope = 0;
        *intercept = 0;
        return;
    }
    *slope = (kWindow * sxy - sx * sy) / det;
    *intercept = (sy - *slope * sx) / kWindow;
}

void EdgeFit(const TTraceContext& c, int startX, int hdir, int* n, TBeamSegment* piece) {
    // Too short a trace keeps the slope it had.
    constexpr int kShortest = 16;
    if (*n <= kShortest)
        return;
    double firstSlope = 0, lowest = 0, highest = 0, slopeSum = 0, interceptSum = 0;
    int accepted = 0;
    int missRun = 0;
    for (int from = 2; from + 5 <= *n; from += 2) {
        double slope = 0, intercept = 0;
        FitWindow(c, startX, hdir, from, &slope, &intercept);
        const bool miss = accepted > 0 && (std::fabs(slope - firstSlope) > 1 ||
                                           std::fabs(slope - lowest) > 1 || std::fabs(slope - highest) > 1);
        if (miss) {
            if (++missRun == 3) {
                *n = std::min(*n, from - 2 + 10);
                break;
            }
            continue;
        }
        missRun = 0;
        if (accepted == 0) {
            firstSlope = lowest = highest = slope;
        } else {
            lowest = std::min(lowest, slope);
            highest = std::max(highest, slope);
        }
        slopeSum += slope;
        interceptSum += intercept;
        ++accepted;
    }
    if (accepted > 0) {
        piece->slope = slopeSum / accepted;
        piece->intercept = interceptSum / accepted;
    }
    // Rows at the far end that leave the fitted line are dropped, at most five.
    const int tolerance = (c.t + 1) / 2;
    for (int k = 0; k < 5 && *n > 3; ++k) {
        const int expected = c.edge[2] + Round((*n - 1 - 2) * hdir * piece->slope);
        if (std::abs(c.edge[*n - 1] - expected) <= tolerance)
            break;
        --*n;
    }
}

TBeamSegment TraceBeamPiece(const TTraceContext& c, int startX, int startRow, int hdir, int vdir) {
    TBeamSegment piece;
    int n = EdgeTrace(c, startX, startRow, hdir, vdir);
    const int shortest = c.H / 3;
    if (n < shortest)
        return piece;
    int lineCount = 0, thickness = 0;
    if (!LineMeasure(c, startX, hdir, &n, &lineCount, &thickness) || n < shortest)
        return piece;
    EdgeFit(c, startX, hdir, &n, &piece);
    if (n < shortest || n <= 0)
        return piece;
    if (n > c.H / 2)
        c.params.AddAvg3(thickness, lineCount);
    piece.startX = startX;
    piece.startY = startRow;
    piece.farX = startX + (n - 1) * hdir;
    piece.farY = (Round((n - 1) * piece.slope * hdir) + c.edge[n - 1] + startRow + 1) / 2;
    piece.thickness = vdir < 0 ? -thickness : thickness;
    piece.lineCount = lineCount;
    piece.found = 1;
    return piece;
}

void MixSlopes(TBeamSegment* own, const TBeamSegment& other) {
    const int ownExtent = std::abs(own->farX - own->startX);
    const int otherExtent = std::abs(other.farX - other.startX);
    double w = 0;
    if (ownExtent == 0)
        w = 0;
    else if (otherExtent == 0)
        w = 1;
    else
        w = static_cast<double>(ownExtent) / (otherExtent + ownExtent);
    own->slope = w * own->slope + (1 - w) * other.slope;
    own->intercept = w * own->intercept + (1 - w) * other.intercept;
}

// Slopes of the two sides of one beam differ by less than this.
constexpr double kSameBeamSlope = 0.9;

bool MergeSides(TBeamSegment* e, TBeamSegment left, const TBeamSegment& right) {
    *e = TBeamSegment();
    if (left.found && !right.found) {
        *e = left;
    } else if (!left.found && right.found) {
        *e = right;
    } else if (left.found && right.found && std::fabs(left.slope - right.slope) < kSameBeamSlope) {
        MixSlopes(&left, right);
        e->slope = left.slope;
        e->intercept = left.intercept;
        const bool leftward = left.farX < left.startX;
        const bool rightward = right.farX > right.startX;
        if (leftward && rightward && (left.thickness < 0) == (right.thickness < 0)) {
            e->startX = left.farX;
            e->startY = left.farY;
            e->farX = right.farX;
            e->farY = right.farY;
            e->thickness = (left.thickness + right.thickness + 1) / 2;
            e->lineCount = std::max(left.lineCount, right.lineCount);
            e->found = 1;
        }
    }
    return e->found != 0;
}

// A gap across the stem's columns [left, right) between two rows, walking from `from` toward `to`.
bool FindStemGap(const TTraceContext& c, int mode, int from, int to, int left, int right, int* first,
                 int* last) {
    *first = *last = -1;
    if (std::abs(to - from) < 2 || left >= right)
        return false;
    const int step = to > from ? 1 : -1;
    for (int pass = 0; pass < (mode == 0 ? 2 : 1); ++pass) {
        const int c0 = (left + right + 1) / 2;
        bool seenStroke = false;
        int gapRows = 0;
        int gapFirst = -1;
        for (int y = from + step; y != to; y += step) {
            int16_t x = static_cast<int16_t>(left);
            int16_t end = 0;
            const bool black = c.rle.GetRunInRow(&x, &end, y) == kRunInk && end > x;
            bool gapRow = false;
            if (pass == 0)
                gapRow = !black && x <= left && end >= right;
            else
                gapRow = black ? end < c0 : end > c0;
            if (gapRow) {
                if (gapRows == 0)
                    gapFirst = y;
                ++gapRows;
                continue;
            }
            if (gapRows > 1 && seenStroke) {
                *first = gapFirst;
                *last = y - step;
                return true;
            }
            gapRows = 0;
            seenStroke = true;
        }
    }
    return false;
}

} // namespace

int CLocStem::FindBeamEnds(CStaveParams& params, const CRleImage& rle) {
    const TTraceContext c(rle, params);
    // Upper end, traced downward from the stem's top.
    const int top = std::max(0, stemBox.top);
    TBeamSegment right = TraceBeamPiece(c, stemBox.right, top, 1, 1);
    TBeamSegment left = TraceBeamPiece(c, stemBox.left, top, -1, 1);
    bool upper = (left.found || right.found) && MergeSides(&endSegments[0], left, right);
    if (!upper) {
        int first = 0, a = 0;
        // A gap a third of the stem or more from its end is not taken, so the walk stops there.
        const int reach = std::min<int>(stemBox.bottom, stemBox.top + (stemBox.bottom - stemBox.top) / 3 + 1);
        if (FindStemGap(c, 1, stemBox.top, reach, stemBox.left, stemBox.right, &first, &a) &&
            a - stemBox.top > 3 && a - stemBox.top < (stemBox.bottom - stemBox.top) / 3) {
            right = TraceBeamPiece(c, stemBox.right, a, 1, 1);
            left = TraceBeamPiece(c, stemBox.left, a, -1, 1);
            if ((left.found || right.found) && MergeSides(&endSegments[0], left, right)) {
                stemBox.top = a;
                upper = true;
            }
        }
    }
    // Lower end, traced upward from the stem's last row.
    const int bottom = std::min(c.Hp - 1, stemBox.bottom - 1);
    right = TraceBeamPiece(c, stemBox.right, bottom, 1, -1);
    left = TraceBeamPiece(c, stemBox.left, bottom, -1, -1);
    bool lower = (left.found || right.found) && MergeSides(&endSegments[1], left, right);
    if (!lower) {
        int first = 0, a = 0;
        const int reach = std::max<int>(stemBox.top, stemBox.bottom - 2 - (stemBox.bottom - stemBox.top) / 3);
        if (FindStemGap(c, 1, stemBox.bottom - 1, reach, stemBox.left, stemBox.right, &first, &a) &&
            stemBox.bottom - 1 - a > 3 && stemBox.bottom - 1 - a < (stemBox.bottom - stemBox.top) / 3) {
            right = TraceBeamPiece(c, stemBox.right, a, 1, -1);
            left = TraceBeamPiece(c, stemBox.left, a, -1, -1);
            if ((left.found || right.found) && MergeSides(&endSegments[1], left, right)) {
                stemBox.bottom = a + 1;
                lower = true;
            }
        }
    }
    if (!upper && !lower)
        return 0;
    for (TBeamSegment& segment : endSegments) {
        if (!segment.found)
            continue;
        if (segment.farX < segment.startX) {
            std::swap(segment.farX, segment.startX);
            std::swap(segment.farY, segment.startY);
        }
        if (segment.thickness < 0) {
            segment.startY = std::max(0, segment.startY + segment.thickness);
            segment.farY = std::max(0, segment.farY + segment.thickness);
            segment.thickness = -segment.thickness;
        }
    }
    return 1;
}

int CLocStem::CheckAgainstBeam(int y, int beamLeft, int beamRight, int u, double slope, int end) {
    TStemEnd& e = endBeams[end];
    e.endRow = end == 0 ? y : y + u;
    const int stemEnd = end == 0 ? stemBox.top : stemBox.bottom;
    if (std::abs(e.endRow - stemEnd) <= (2 * u + 2) / 3)
        e.endRow = (e.endRow + stemEnd) / 2;
    e.lineStep = end == 0 ? u : -u;
    e.slope = slope;
    e.leftRow = e.rightRow = e.endRow + e.lineStep;
    const int f = (3 * u + 1) / 2;
    e.leftLines = stemBox.left - f >= beamLeft ? 1 : 0;
    e.rightLines = beamRight >= stemBox.right + f ? 1 : 0;
    if (e.leftLines == 0 && e.rightLines == 0)
        return 0;
    if (end == 0)
        stemBox.top = y;
    else
        stemBox.bottom = y + u;
    return 1;
}

TBeamSegment* CLocStem::ReestimateLineCount(int end, const CStaveParams& params) {
    TBeamSegment& s = endSegments[end];
    if (!s.found || s.lineCount < 2)
        return s.found ? &s : nullptr;
    if (s.thickness == 0)
        return nullptr;
    const int t = params.avg3;
    const int total = s.lineCount * std::abs(s.thickness);
    int count = s.lineCount;
    if (total + t / 2 < count * t && count > 0)
        --count;
    else if (count * t < total - t / 2)
        ++count;
    if (count != s.lineCount && count > 0) {
        s.lineCount = count;
        s.thickness = (total + count / 2) / count;
    }
    return nullptr;
}

int CLocStem::GetBeamColumn(int end, int side, int* x, int* rowFrom, int* rowTo) const {
    const TStemEnd& e = endBeams[end];
    const int lines = side == 0 ? e.leftLines : e.rightLines;
    if (lines <= 0)
        return 0;
    *x = side == 0 ? stemBox.left : stemBox.right;
    const int row = side == 0 ? e.leftRow : e.rightRow;
    *rowFrom = std::min(e.endRow, row);
    *rowTo = std::max(e.endRow, row);
    return 1;
}

CLocStem* CLocStem::ClearBeamLines(int end) {
    endBeams[end].leftLines = 0;
    endBeams[end].rightLines = 0;
    return this;
}

TBeamSegment& CLocStem::GetEndSegment(int end) {
    if (end < 0 || end > 1 || !endSegments[end].found)
        throw CLocExc_NotRecognizedBeam();
    return endSegments[end];
}

} // namespace recognition
