// Stacked beam lines beside a stem end: bands of ink followed along the beam's slope, probe by probe, and
// counted line by line at the spacing of the lines already found.
#include "recognition/control/LocStem.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

int Round(double v) {
    return static_cast<int>(std::trunc(v + 0.5));
}
// Halves away from zero.
int RoundAway(double v) {
    return static_cast<int>(v < 0 ? -std::trunc(-v + 0.5) : std::trunc(v + 0.5));
}

// `*near` is where the last column's search ended: the band's columns side by side cross the same strokes.
int BlackInSpan(const CRleImage& rle, int x, int from, int to, int* near) {
    from = std::max(from, 0);
    to = std::min(to, rle.Height());
    if (from >= to)
        return 0;
    return CRleImage::CountBlackInSpanNear(from, to, rle.GetColumn(x), near);
}

} // namespace

void SlantedBandProfile(const CRleImage& rle, int x, int row, int columns, int height, double slope,
                        int16_t* out, int* smallest, int* largest, int* mean) {
    *smallest = 0;
    *largest = 0;
    *mean = 0;
    if (columns <= 0)
        return;
    long sum = 0;
    *smallest = INT16_MAX;
    int near = 0;
    for (int i = 0; i < columns; ++i) {
        const int top = row + Round(slope * i);
        const int count =
            x + i >= 0 && x + i < rle.Width() ? BlackInSpan(rle, x + i, top, top + height, &near) : 0;
        out[i] = static_cast<int16_t>(count);
        *smallest = std::min(*smallest, count);
        *largest = std::max(*largest, count);
        sum += count;
    }
    *mean = static_cast<int>((sum + columns / 2) / columns);
}

int MeasureAlongSlope(const CRleImage& rle, int x, int row, int thickness, double slope, int direction) {
    const int thinnest = (3 * thickness + 2) / 4;
    int column = x;
    for (;;) {
        if (!(column > 0 && column < rle.Width() - 1))
            break;
        column += direction;
        const int y = row + Round((column - x) * slope);
        int16_t p = static_cast<int16_t>(y);
        int16_t e = 0;
        if (y < 0 || y >= rle.Height() || rle.GetRunInColumn(column, &p, &e) != kRunInk || e - p < thinnest)
            break;
    }
    return std::abs(column - x);
}

namespace {

// Probes step down (or up) from the stem end by a quarter of the band's span, with a probe an eighth of it
// between each two: 20 in all.
constexpr int kBandProbes = 20;
// The band starts where three probes two apart hold ink over 12/5 of a probe's height in all.
constexpr int kReachFifths = 12;

// Where the probes meet the band: the row it starts at and its edge on the far side; `started` false when no
// three probes held ink enough.
struct TBandReach {
    bool started = false;
    int start = 0;
    int edge = 0;
};

// Each probe profiles a slanted strip of `height` rows over the range's columns; the band starts at the first
// probe whose two predecessors two apart hold ink enough with it, and its edge follows while they do.
TBandReach ProbeBand(const CRleImage& rle, int left, int columns, int firstTop, int quarter, int span,
                     double slope) {
    const int height = std::abs(quarter);
    std::vector<int16_t> profile(static_cast<size_t>(std::max(columns, 1)) * 2 + 2);
    int probes[kBandProbes] = {};
    const int threshold = (kReachFifths * height + 4) / 5;
    TBandReach reach;
    for (int k = 0; k < kBandProbes; ++k) {
        const int probeTop = firstTop + quarter * (k / 2) + (k % 2 ? span / 8 : 0);
        int smallest = 0, largest = 0, mean = 0;
        const int top = std::clamp(probeTop, 0, std::max(rle.Height() - 1, 0));
        SlantedBandProfile(rle, left, top, columns, height, slope, profile.data(), &smallest, &largest,
                           &mean);
        probes[k] = mean;
        if (k < 4)
            continue;
        const bool reaches = probes[k] + probes[k - 2] + probes[k - 4] >= threshold;
        if (!reaches) {
            if (reach.started)
                break;
            continue;
        }
        if (!reach.started) {
            reach.started = true;
            reach.start = quarter > 0 ? probeTop - 2 * quarter : probeTop - 3 * quarter;
        }
        reach.edge = quarter > 0 ? probeTop + height : probeTop;
    }
    return reach;
}

// The band must go on beyond the stem side: its rows profiled over twice the range, walked outward from the
// stem, may fall under half the band's height once (a gap between beams), and a second fall in the first
// third ends the band too soon; after it, at most an eighth of the columns may hold ink again.
bool BandGoesOn(const CRleImage& rle, int xFrom, int xTo, int top, int bandHeight, int left, double slope) {
    const int from = std::clamp(xFrom, 0, rle.Width() - 1);
    const int to = std::clamp(2 * xTo - xFrom, 0, rle.Width() - 1);
    const int span = std::abs(to - from) + 1;
    std::vector<int16_t> wide(static_cast<size_t>(span) + 1);
    int smallest = 0, largest = 0, mean = 0;
    const int leftColumn = std::min(from, to);
    SlantedBandProfile(rle, leftColumn, top + Round(slope * (leftColumn - left)), span,
                       std::max(bandHeight, 1), slope, wide.data(), &smallest, &largest, &mean);
    const int half = (bandHeight + 1) / 2;
    int count = 0;
    bool holding = true;
    int gaps = 0;
    for (int i = 0; i < span; ++i) {
        const int column = from <= to ? i : span - 1 - i;
        const int value = wide[column];
        if (holding) {
            if (value < half) {
                ++gaps;
                ++count;
                if (gaps == 2) {
                    --count;
                    holding = false;
                    if (i < (span + 2) / 3)
                        return false;
                }
            }
        } else if (value > half) {
            ++count;
        }
    }
    return count <= (span + 4) / 8;
}

} // namespace

TBeamBand FindNextBeamBand(const CRleImage& rle, int u, int v, int xFrom, int xTo, double slope) {
    TBeamBand band;
    if (std::abs(u - v) < 4 || std::abs(xFrom - xTo) < 4)
        return band;
    const int left = std::min(xFrom, xTo);
    const int right = std::max(xFrom, xTo);
    // Rows refer to the range's left column.
    const int shift = xTo < xFrom ? RoundAway(slope * (xTo - xFrom)) : 0;
    u += shift;
    v += shift;
    const int d = v > u ? v - u + 2 : v - u - 2;
    const int q = d / 4;
    if (q == 0)
        return band;
    const TBandReach reach = ProbeBand(rle, left, right - left, q < 0 ? u + q : u, q, d, slope);
    if (!reach.started)
        return band;
    const int start = reach.start;
    const int end = v + (start - u);
    if (!BandGoesOn(rle, xFrom, xTo, std::min(start, end), std::abs(v - u), left, slope))
        return band;
    band.start = start - shift;
    band.end = end - shift;
    band.edge = reach.edge - shift;
    band.found = true;
    return band;
}

void CLocStem::FindBeamLinesAtEnd(int e, const CStaveParams& P, const CRleImage& rle) {
    TStemEnd& end = endBeams[e];
    if (end.leftLines <= 0 && end.rightLines <= 0)
        return;
    // Lines counted earlier are recounted from one.
    end.leftLines = std::min(end.leftLines, 1);
    end.rightLines = std::min(end.rightLines, 1);
    const int H = P.height;
    const int T2 = P.stave ? P.stave->spacing : 0;
    const int W = rle.Width();
    const int b = P.avg1;
    const int inward = e == 0 ? 1 : -1;
    const int from = e == 0 ? stemBox.top : stemBox.bottom - 1;
    const int centre = (stemBox.left + stemBox.right) / 2;
    for (int i = 0; i < (H + 4) / 8; ++i) {
        const int y = from + i * inward;
        int16_t x = static_cast<int16_t>(centre);
        int16_t stop = 0;
        if (rle.GetRunInRow(&x, &stop, y) != kRunInk && x <= stemBox.left && stop >= stemBox.right)
            end.endRow = y;
    }
    const int s = end.lineStep;
    if (s == 0)
        return;
    int y = end.endRow + s;
    int next = y + s;
    const int r = std::min(T2, (H + 3) / 6);
    const int leftTo = std::max(0, stemBox.left - r - 2);
    const int rightTo = std::min(W - 1, stemBox.right + r + 2);
    const int m = (3 * b + 1) / 2;
    bool searching[2] = {end.leftLines > 0, end.rightLines > 0};
    auto clear = [&] { return e == 0 ? next < stemBox.bottom - T2 : next > stemBox.top + T2; };
    while (clear()) {
        bool any = false;
        for (int side = 0; side < 2; ++side) {
            if (!searching[side])
                continue;
            searching[side] = false;
            int32_t& lines = side == 0 ? end.leftLines : end.rightLines;
            int32_t& row = side == 0 ? end.leftRow : end.rightRow;
            const int xFrom = side == 0 ? stemBox.left : stemBox.right;
            const int xTo = side == 0 ? leftTo : rightTo;
            const TBeamBand band = FindNextBeamBand(rle, y, next, xFrom, xTo, end.slope);
            if (!band.found)
                continue;
            const int k = lines;
            const int p = k < 2 ? row + (s + 1) / 2 : row + (row - k * s - end.endRow) / (k - 1);
            bool further = std::abs(p - band.start) <= (3 * std::abs(s) + 3) / 5 &&
                           std::abs(s + p - band.edge) < (4 * std::abs(s) + 3) / 5;
            if (!further)
                further = MeasureAlongSlope(rle, xFrom, band.start + (s + 1) / 2, std::abs(s), end.slope,
                                            side == 0 ? -1 : 1) >= m;
            if (further) {
                ++lines;
                row = band.end;
                searching[side] = true;
                any = true;
            }
        }
        if (!any)
            break;
        const int rows = (searching[0] ? 1 : 0) + (searching[1] ? 1 : 0);
        const int sum = (searching[0] ? end.leftRow : 0) + (searching[1] ? end.rightRow : 0);
        y = sum / std::max(rows, 1) + 2 * inward;
        next = y + s;
    }
}

void CLocStem::RemeasureBeamLines(int e, const CStaveParams& P, const CRleImage& rle) {
    TStemEnd& end = endBeams[e];
    if ((end.leftLines <= 0 && end.rightLines <= 0) || end.leftLines >= 4)
        return;
    const int H = P.height;
    const int T2 = P.stave ? P.stave->spacing : 0;
    const int r = std::min((H + 5) / 6, T2);
    const int centre = (stemBox.left + stemBox.right) / 2;
    const int step = end.lineStep;
    while (end.rightLines < 4) {
        const int u = end.endRow - step;
        const int v = end.endRow;
        TBeamBand band = FindNextBeamBand(rle, u, v, centre, std::max(0, stemBox.left - r - 2), end.slope);
        if (!band.found)
            band = FindNextBeamBand(rle, u, v, centre, std::min(rle.Width() - 1, stemBox.right + r + 2),
                                    end.slope);
        if (!band.found)
            break;
        const int count = end.leftLines;
        if (count > 1 && std::abs(end.endRow - (end.leftRow - count * step - end.endRow) / (count - 1) -
                                  band.start) >= (3 * std::abs(step) + 2) / 4)
            break;
        if (end.leftLines > 0)
            ++end.leftLines;
        if (end.rightLines > 0)
            ++end.rightLines;
        end.endRow = band.start;
        if (end.leftLines > 3)
            break;
    }
}

} // namespace recognition
