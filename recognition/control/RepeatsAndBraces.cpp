// Repeat signs beside pairs of close barlines, and the brackets and braces that join staves at the left.
#include "recognition/control/BarlineStageNames.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recognition {

namespace {

enum { kSideLeft = 0, kSideRight = 1 };

constexpr int kIntervalWords = 10;

// Column intervals of a profile walking left from column x: pairs (left, right) stored downwards from
// word 8, word 0 the first used word.
void FindProfileIntervals(int16_t* table, const int16_t* profile, const TShortRect& box, int x,
                          int threshold) {
    auto at = [&](int c) { return profile[c - box.left]; };
    auto fallingTail = [&](int c, int step) {
        // Extends an end over a tail that keeps falling away from the interval.
        while (c + step >= box.left && c + step < box.right) {
            const int next = c + step;
            const int after = next + step;
            const int v = at(next);
            const bool belowNeighbours = after >= box.left && after < box.right && 2 * v < at(c) + at(after);
            const bool keepsFalling =
                v > 0 && v <= at(c) && after >= box.left && after < box.right && at(after) <= v;
            if (!(belowNeighbours || keepsFalling) || v == 0)
                break;
            c = next;
        }
        return c;
    };
    int pos = kIntervalWords;
    int c = std::min<int>(x, box.right - 1);
    while (pos >= 3) {
        while (c >= box.left && at(c) < threshold)
            --c;
        if (c < box.left) {
            break;
        }
        int right = fallingTail(c, 1);
        while (c >= box.left && at(c) >= threshold)
            --c;
        int left = c + 1;
        left = fallingTail(left, -1);
        table[pos - 2] = static_cast<int16_t>(left);
        table[pos - 1] = static_cast<int16_t>(right);
        pos -= 2;
        c = left - 1;
        if (c < box.left)
            break;
    }
    table[0] = static_cast<int16_t>(pos);
}

bool IsConnectorCurveOf(const TShortRect& box, const int16_t* out, int U, bool gap) {
    const int h = box.bottom - box.top;
    const int minimumPoints = std::max(h >> 2, 2 * U);
    double a = 0, b = 0, e = 0;
    const int used = CRleImage::FitLine(out, h, minimumPoints, &a, &b, &e);
    if (used > 0 && used > h / 4 && a > (gap ? -0.5 : -0.55) && a < -0.1) {
        const double d = std::abs(b - out[1]);
        if ((d < 4 && e < 4) || d + e < 8)
            return true;
    }
    double p = 0, q = 0, r = 0, ep = 0;
    const int usedP = CRleImage::FitParabola(out, h, minimumPoints, &p, &q, &r, &ep);
    if (usedP > 0 && usedP > h / 4 && (used == 0 || ep < e) && p > 0 && p < 0.05 && q > -1.2 &&
        q < (gap ? -0.12 : -0.2) && r > 10 && r < (gap ? 40 : 30))
        return true;
    return false;
}

} // namespace

void CRleImage::HeightHistogram(const TShortRect& box, int from, int to, const int16_t* profile,
                                int16_t* out) {
    const int h = box.bottom - box.top;
    std::fill(out, out + std::max(h, 0), 0);
    const int stop = std::min<int>(to, box.right);
    for (int c = std::max<int>(from, box.left); c < stop; ++c) {
        const int v = std::min<int>(profile[c - box.left], h);
        for (int k = 0; k <= v && k < h; ++k)
            ++out[k];
    }
}

int CRleImage::FitLine(const int16_t* out, int count, int minimumPoints, double* slope, double* intercept,
                       double* error) {
    long double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int k = 1; k < count && out[k] != 0; ++k, ++n) {
        sx += k;
        sy += out[k];
        sxx += static_cast<long double>(k) * k;
        sxy += static_cast<long double>(k) * out[k];
    }
    if (n < std::max(minimumPoints, 2))
        return 0;
    const long double det = n * sxx - sx * sx;
    if (std::fabs(static_cast<double>(det)) < 1e-10)
        return 0;
    const float a = static_cast<float>((n * sxy - sx * sy) / det);
    const float b = static_cast<float>((sy - a * sx) / n);
    double sum = 0;
    for (int k = 1; k <= n; ++k) {
        const double r = out[k] - (a * k + b);
        sum += r * r;
    }
    *slope = a;
    *intercept = b;
    *error = sum / n;
    return n;
}

int CRleImage::FitParabola(const int16_t* out, int count, int minimumPoints, double* p, double* q, double* r,
                           double* error) {
    double s[5] = {};
    double t[3] = {};
    int n = 0;
    for (int k = 1; k < count && out[k] != 0; ++k, ++n) {
        double xk = 1;
        for (int i = 0; i < 5; ++i, xk *= k)
            s[i] += xk;
        t[0] += out[k];
        t[1] += static_cast<double>(k) * out[k];
        t[2] += static_cast<double>(k) * k * out[k];
    }
    if (n < std::max(minimumPoints, 3))
        return 0;
    // Normal equations for r + q k + p k^2, solved by Cramer's rule.
    const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    if (std::fabs(d) < 1e-10)
        return 0;
    double coefficient[3];
    for (int col = 0; col < 3; ++col) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = j == col ? t[i] : m[i][j];
        coefficient[col] = det3(a) / d;
    }
    *r = coefficient[0];
    *q = coefficient[1];
    *p = coefficient[2];
    double sum = 0;
    for (int k = 1; k <= n; ++k) {
        const double e = out[k] - (*r + *q * k + *p * k * k);
        sum += e * e;
    }
    *error = sum / n;
    return n;
}

void CBarlineStage::FindRepeatSigns() {
    const int U = lineUnit_;
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    for (int s = 0; s < staves; ++s) {
        SetCurrentStave(s);
        int16_t* b = barlines.Block(s);
        int count = std::clamp<int>(b[0], 0, kBarlineEntries);
        int out = 1;
        while (out < count && BlockEntry(b, out)[4] != 0)
            ++out;
        for (int i = out; i < count; ++i)
            if (BlockEntry(b, i)[4] != 0) {
                std::copy(BlockEntry(b, i), BlockEntry(b, i + 1), BlockEntry(b, out));
                ++out;
            }
        if (count > 0)
            b[0] = static_cast<int16_t>(out);
        count = b[0];
        for (int i = 2; i <= count - 1;) {
            int16_t* L = BlockEntry(b, i - 1);
            int16_t* R = BlockEntry(b, i);
            if (R[0] - L[0] >= 8 * U) {
                ++i;
                continue;
            }
            const int P = L[4] & 6;
            const int C = R[4] & 6;
            if (P == kBarThick && C == kBarThin) {
                FindRepeatDots(R, kSideRight, 6);
            } else if (P == kBarThin && C == kBarThick) {
                FindRepeatDots(L, kSideLeft, 6);
            } else if (P == kBarThick && C == kBarThick) {
                FindRepeatDots(R, kSideRight, 4);
                FindRepeatDots(L, kSideLeft, 4);
            } else if (P == kBarThin && C == kBarThin && R[0] - L[0] < (U >> 1) + 4 * U) {
                FindRepeatDots(R, kSideRight, 2);
                FindRepeatDots(L, kSideLeft, 2);
            }
            const bool keepNext =
                i < count - 1 && (R[4] & 6) == kBarThick && (BlockEntry(b, i + 1)[4] & 6) == kBarThin;
            i += (i < count - 1 && !keepNext) ? 2 : 1;
        }
    }
}

namespace {

// The flag of FindRepeatDots that asks for the block-edge test (a thin line right of a thick one).
constexpr int kTestBlockEdge = 2;
// The gap beside the line is looked for within 5 U of it; the dots' strip reaches at least 2 U.
constexpr int kGapSearchUnits = 5;
constexpr int kLeastStripUnits = 2;
// Left of the line, the middle lines' strip lies 3 to 6 U out, past where a thick partner's ink may run.
constexpr int kLeftStripNearUnits = 3;
constexpr int kLeftStripFarUnits = 6;
// Dots stand within 4 U of the line, or 5 U when its partner stands more than 3 U away.
constexpr int kDotReachUnits = 4;
constexpr int kFarDotReachUnits = 5;
constexpr int kFarPartnerUnits = 3;
// A box beside the dots, 2 U wider, where a filled block's edge would show.
constexpr int kBlockEdgeUnits = 2;

} // namespace

// Nothing but the dots beside the line: over the whole stave height the strip's columns stay under three
// quarters of it (no other line), and between lines 2 and 4 under their distance less a U (no letter).
bool CBarlineStage::IsClearBesideLine(int x, bool right, const int32_t lines[6]) {
    const int U = lineUnit_;
    int16_t* work = BarProfile(3);
    const int y1 = lines[1], y2 = lines[2], y4 = lines[4], y5 = lines[5];
    int least, most, mean;
    // The gap beside the line before the dots: the strip reaches a U past the first column over the mean.
    const TShortRect gapBox =
        right ? ProfileBox(x + 1, y1, x + kGapSearchUnits * U, y5, &least, &most, &mean, work)
              : ProfileBox(x - kGapSearchUnits * U, y1, x - 1, y5, &least, &most, &mean, work);
    int gap = 0;
    const int n = gapBox.right - gapBox.left;
    for (; gap < n; ++gap) {
        const int v = right ? work[gap] : work[n - 1 - gap];
        if (v > mean)
            break;
    }
    const int strip = U + gap < kLeastStripUnits * U ? kLeastStripUnits * U : U + gap;
    if (right)
        ProfileBox(x, y1, x + strip, y5, &least, &most, &mean, work);
    else
        ProfileBox(x - strip, y1, x, y5, &least, &most, &mean, work);
    if (most > (y5 - y1) - ((y5 - y1) >> 2))
        return false;
    if (right)
        ProfileBox(x, y2, x + strip, y4, &least, &most, &mean, work);
    else
        ProfileBox(x - kLeftStripFarUnits * U, y2, x - kLeftStripNearUnits * U, y4, &least, &most, &mean,
                   work);
    return most <= ((U + 2) >> 2) + (y4 - y2) - U;
}

// The dots in the two middle spaces and none in the outer ones. Each space is searched between its lines
// less a U and a half (opened up when that leaves under a U); a dot shows as a row or column of at least the
// dot's size (half the line weight, within 1 to 1.5 U), or a U with a gap of half a U beside it.
bool CBarlineStage::HasDotsInMiddleSpaces(int boxLeft, int boxRight, const int32_t lines[6]) {
    const int U = lineUnit_;
    int16_t* work = BarProfile(3);
    const int dotSize = std::clamp(page_->currentStave->lineWeight >> 1, U, U + (U >> 1));
    for (int space = 1; space <= 4; ++space) {
        int top = lines[space] + U + (U >> 1);
        int bottom = lines[space + 1] - (U >> 1) - U;
        if (bottom - top < U) {
            top -= U >> 1;
            bottom += U >> 1;
        }
        if (bottom - top < U) {
            top -= (U + 2) >> 2;
            bottom += (U + 2) >> 2;
        }
        int rowLeast, rowMost, columnLeast, columnMost, mean;
        RowProfileBox(boxLeft, top, boxRight, bottom, &rowLeast, &rowMost, &mean, work);
        ProfileBox(boxLeft, top, boxRight, bottom, &columnLeast, &columnMost, &mean, work);
        const bool middle = space == 2 || space == 3;
        if (middle) {
            const bool dot = rowMost >= dotSize || columnMost >= dotSize ||
                             (rowMost >= U && rowLeast <= (U >> 1)) ||
                             (columnMost >= U && columnLeast <= (U >> 1));
            if (!dot)
                return false;
        } else if (!(rowMost < dotSize || columnMost < dotSize)) {
            return false;
        }
    }
    return true;
}

// A thin line at the edge of a filled block is no repeat sign: past the first valley and peak of the
// columns beside the dots, a band from line 2 to 4 or 4 to 5 filled nearly full height with ink in every row.
bool CBarlineStage::StandsAtBlockEdge(int boxLeft, int boxRight, const int32_t lines[6]) {
    const int U = lineUnit_;
    int16_t* work = BarProfile(3);
    const int y2 = lines[2], y4 = lines[4], y5 = lines[5];
    const int slack = U > 4 ? (U + 1) >> 1 : 3;
    int least, most, mean;
    const TShortRect wide =
        ProfileBox(boxLeft, y2, boxRight + kBlockEdgeUnits * U, y4, &least, &most, &mean, work);
    const int w = wide.right - wide.left;
    int c = 0;
    while (c + 1 < w && work[c + 1] <= work[c])
        ++c;
    while (c + 1 < w && work[c + 1] >= work[c])
        ++c;
    while (c + 1 < w && work[c + 1] < work[c])
        ++c;
    const int edge = wide.left + c;
    for (const auto& rows : {std::pair<int, int>(y2, y4), std::pair<int, int>(y4, y5)}) {
        const TShortRect columns =
            ProfileBox(wide.left, rows.first, edge, rows.second, &least, &most, &mean, work);
        if (IsShortRectEmpty(&columns))
            continue;
        int rowLeast, rowMost, rowMean;
        RowProfileBox(wide.left, rows.first, edge, rows.second, &rowLeast, &rowMost, &rowMean, work);
        if (most > (rows.second - rows.first) - slack && rowLeast > 0)
            return true;
    }
    return false;
}

int CBarlineStage::FindRepeatDots(int16_t* entry, int side, int flags) {
    const int U = lineUnit_;
    const bool right = side == kSideRight;
    const int x = right ? entry[kEntryRight] + std::max(1, U >> 1) : entry[kEntryLeft] - std::max(1, U >> 1);
    int32_t lines[6] = {x};
    GetCurrentStaveLinesAtX(lines);
    if (!IsClearBesideLine(x, right, lines))
        return 0;
    const int16_t* partner = right ? entry - kBarlineEntryWords : entry + kBarlineEntryWords;
    const int reach = std::abs(entry[kEntryLeft] - partner[kEntryLeft]) > kFarPartnerUnits * U
                          ? kFarDotReachUnits * U
                          : kDotReachUnits * U;
    const int boxLeft = right ? x : x - reach;
    const int boxRight = right ? x + reach : x;
    if (!HasDotsInMiddleSpaces(boxLeft, boxRight, lines))
        return 0;
    if ((flags & kTestBlockEdge) && right && StandsAtBlockEdge(boxLeft, boxRight, lines))
        return 0;
    entry[kEntryKind] = static_cast<int16_t>(entry[kEntryKind] | kBarDots);
    return 1;
}

// The curve test over a strip: intervals at a high level first, then once more at a lower one.
bool CBarlineStage::IsConnectorCurveIn(const TShortRect& box, int16_t* table, bool gap) {
    const int U = lineUnit_;
    int16_t* profile = BarProfile(0);
    int16_t* heights = BarProfile(1);
    const int h = box.bottom - box.top;
    if (IsShortRectEmpty(&box) || h < 4)
        return false;
    int least, most, mean;
    rle_.ProfileColumns(box, &least, &most, &mean, profile);
    FindProfileIntervals(table, profile, box, box.right - 1, h - ((h + 4) >> 3));
    for (int pos = kIntervalWords - 2; pos >= table[0]; pos -= 2) {
        if (table[pos + 1] <= box.left)
            continue;
        CRleImage::HeightHistogram(box, table[pos], table[pos + 1] + 1, profile, heights);
        if (IsConnectorCurveOf(box, heights, U, gap))
            return true;
    }
    const int start = table[0] < kIntervalWords ? table[table[0]] - 1 : box.right - 1;
    int16_t second[kIntervalWords] = {};
    FindProfileIntervals(second, profile, box, start, (h + 2) >> 2);
    // Only the kept intervals count towards the last test.
    std::vector<int16_t> kept(box.right - box.left, 0);
    for (int pos = kIntervalWords - 2; pos >= second[0]; pos -= 2)
        for (int c = std::max<int>(second[pos], box.left); c <= second[pos + 1] && c < box.right; ++c)
            kept[c - box.left] = profile[c - box.left];
    CRleImage::HeightHistogram(box, box.left, box.right, kept.data(), heights);
    return IsConnectorCurveOf(box, heights, U, gap);
}

// Per stave, the curve test in the strip left of its start (a stave-height wide) and, when it is joined to
// the stave above, in the gap between them; clears the left-end marks the later steps set.
void CBarlineStage::MeasureLeftEndCurves(TCurveStrip* left, TCurveStrip* gap, int staves) {
    static_assert(sizeof(TCurveStrip::intervals) == kIntervalWords * sizeof(int16_t));
    const int U = lineUnit_;
    const int W = Width();
    for (int m = 0; m < staves; ++m) {
        TStaveRecord& s = page_->staves[m];
        s.reserved3 = s.leftEndFlags = s.reserved5 = s.reserved6 = 0;
        const TStaveSample& first = s.samples[0];
        const int height = first.y[4] - first.y[0];
        const TShortRect strip =
            ClippedBox(std::max(0, first.x - height), first.y[0], std::min(W, first.x + U), first.y[4]);
        left[m].curve = IsConnectorCurveIn(strip, left[m].intervals, false);
        if (m > 0 && (s.connection & kStaveJoinedAbove)) {
            const TStaveRecord& a = page_->staves[m - 1];
            const int aboveHeight = a.samples[0].y[4] - a.samples[0].y[0];
            const int x0 = std::max(first.x, a.samples[0].x);
            const TShortRect gapStrip =
                ClippedBox(std::max(0, x0 - std::max(height, aboveHeight)), a.samples[0].y[4] + U,
                           std::min(W, x0 + U), first.y[0] - U);
            gap[m].intervals[0] = kIntervalWords;
            gap[m].curve = IsConnectorCurveIn(gapStrip, gap[m].intervals, true);
        }
    }
}

// A bracket between joined staves: the leftmost interval of their gap (the next one when that is their own
// line), standing left of both staves, and narrow and close to them (within a quarter of a stave height).
void CBarlineStage::MarkBrackets(const TCurveStrip* gap, int staves) {
    const int U = lineUnit_;
    auto quarter = [](const TStaveRecord& st) {
        const TStaveSample& sample = st.samples[std::min(1, std::max(st.sampleCount - 1, 0))];
        return (sample.y[4] - sample.y[0] + 2) >> 2;
    };
    for (int m = 1; m < staves; ++m) {
        TStaveRecord& s = page_->staves[m];
        TStaveRecord& a = page_->staves[m - 1];
        const int16_t* table = gap[m].intervals;
        if (!(s.connection & kStaveJoinedAbove) || table[0] >= kIntervalWords || table[0] < 2)
            continue;
        const int q = std::max(quarter(a), quarter(s));
        const int leftEnd = std::min(a.left, s.left);
        int il = table[table[0]], ir = table[table[0] + 1];
        if (std::abs(il - a.left) <= U || std::abs(ir - s.left) <= U) {
            il = table[kIntervalWords - 2];
            ir = table[kIntervalWords - 1];
        }
        if (ir > a.left || ir > s.left)
            continue;
        const int width = ir - il + 1;
        const int distance = leftEnd - ir;
        if ((width < q && distance <= q) || (width <= q && std::abs(distance) <= q)) {
            a.reserved3 |= kLeftJoinBelow;
            s.reserved3 |= kLeftJoinAbove;
        }
    }
}

int CBarlineStage::FindBracketsAndBraces() {
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    TCurveStrip left[kMaxStaves];
    TCurveStrip gap[kMaxStaves];
    MeasureLeftEndCurves(left, gap, staves);
    MarkBrackets(gap, staves);
    // A brace: the curve stands left of both staves and in the gap between them.
    for (int m = 1; m < staves; ++m)
        if (left[m].curve && gap[m].curve && left[m - 1].curve) {
            page_->staves[m - 1].reserved5 |= kLeftJoinBelow;
            page_->staves[m].reserved5 |= kLeftJoinAbove;
        }
    return 1;
}

} // namespace recognition
