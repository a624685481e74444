// Repeat signs beside pairs of close barlines, and the brackets and braces that join staves at the left.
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

int CBarlineStage::FindRepeatDots(int16_t* entry, int side, int flags) {
    const int U = lineUnit_;
    const TStaveRecord& s = *page_->currentStave;
    const int lw = s.lineWeight;
    int16_t* work = BarProfile(3);
    int mn, mx, mean;
    const int h = std::max(1, U >> 1);
    const bool right = side == kSideRight;
    const int x = right ? entry[2] + h : entry[0] - h;
    int32_t y[6] = {x};
    GetCurrentStaveLinesAtX(y);
    const int y1 = y[1], y2 = y[2], y4 = y[4], y5 = y[5];

    // The gap beside the line before the dots.
    const TShortRect gapBox = right ? ProfileBox(x + 1, y1, x + 5 * U, y5, &mn, &mx, &mean, work)
                                    : ProfileBox(x - 5 * U, y1, x - 1, y5, &mn, &mx, &mean, work);
    int i = 0;
    const int n = gapBox.right - gapBox.left;
    for (; i < n; ++i) {
        const int v = right ? work[i] : work[n - 1 - i];
        if (v > mean)
            break;
    }
    const int C = U + i < 2 * U ? 2 * U : U + i;
    if (right)
        ProfileBox(x, y1, x + C, y5, &mn, &mx, &mean, work);
    else
        ProfileBox(x - C, y1, x, y5, &mn, &mx, &mean, work);
    if (mx > (y5 - y1) - ((y5 - y1) >> 2))
        return 0;
    if (right)
        ProfileBox(x, y2, x + C, y4, &mn, &mx, &mean, work);
    else
        ProfileBox(x - 6 * U, y2, x - 3 * U, y4, &mn, &mx, &mean, work);
    if (mx > ((U + 2) >> 2) + (y4 - y2) - U)
        return 0;

    const int16_t* partner = right ? entry - kBarlineEntryWords : entry + kBarlineEntryWords;
    const int M = std::abs(entry[0] - partner[0]) > 3 * U ? 5 * U : 4 * U;
    const int boxLeft = right ? x : x - M;
    const int boxRight = right ? x + M : x;
    const int g = std::clamp(lw >> 1, U, U + (U >> 1));
    for (int k = 1; k <= 4; ++k) {
        int top = y[k] + U + (U >> 1);
        int bottom = y[k + 1] - (U >> 1) - U;
        if (bottom - top < U) {
            top -= U >> 1;
            bottom += U >> 1;
        }
        if (bottom - top < U) {
            top -= (U + 2) >> 2;
            bottom += (U + 2) >> 2;
        }
        int rm, rM, cm, cM;
        RowProfileBox(boxLeft, top, boxRight, bottom, &rm, &rM, &mean, work);
        ProfileBox(boxLeft, top, boxRight, bottom, &cm, &cM, &mean, work);
        if (k == 2 || k == 3) {
            const bool dot = rM >= g || cM >= g || (rM >= U && rm <= (U >> 1)) || (cM >= U && cm <= (U >> 1));
            if (!dot)
                return 0;
        } else if (!(rM < g || cM < g)) {
            return 0;
        }
    }

    if ((flags & 2) && right) {
        // A thin line at the edge of a filled block is no repeat sign.
        const int e = U > 4 ? (U + 1) >> 1 : 3;
        const TShortRect wide = ProfileBox(boxLeft, y2, boxRight + 2 * U, y4, &mn, &mx, &mean, work);
        const int w = wide.right - wide.left;
        int c = 0;
        while (c + 1 < w && work[c + 1] <= work[c])
            ++c;
        while (c + 1 < w && work[c + 1] >= work[c])
            ++c;
        while (c + 1 < w && work[c + 1] < work[c])
            ++c;
        const int R = wide.left + c;
        for (const auto& rows : {std::pair<int, int>(y2, y4), std::pair<int, int>(y4, y5)}) {
            int rm, rM, ra;
            const TShortRect cols = ProfileBox(wide.left, rows.first, R, rows.second, &mn, &mx, &mean, work);
            if (IsShortRectEmpty(&cols))
                continue;
            RowProfileBox(wide.left, rows.first, R, rows.second, &rm, &rM, &ra, work);
            if (mx > (rows.second - rows.first) - e && rm > 0)
                return 0;
        }
    }
    entry[4] = static_cast<int16_t>(entry[4] | kBarDots);
    return 1;
}

int CBarlineStage::FindBracketsAndBraces() {
    const int U = lineUnit_;
    const int W = Width();
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    int16_t* profile = BarProfile(0);
    int16_t* heights = BarProfile(1);
    int16_t leftTable[kMaxStaves][kIntervalWords] = {};
    int16_t gapTable[kMaxStaves][kIntervalWords] = {};
    bool leftCurve[kMaxStaves] = {};
    bool gapCurve[kMaxStaves] = {};
    int mn, mx, mean;

    // The curve test over a strip: intervals at a high level first, then once more at a lower one.
    auto curveIn = [&](const TShortRect& box, int16_t* table, bool gap) {
        const int h = box.bottom - box.top;
        if (IsShortRectEmpty(&box) || h < 4)
            return false;
        rle_.ProfileColumns(box, &mn, &mx, &mean, profile);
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
    };

    for (int m = 0; m < staves; ++m) {
        TStaveRecord& s = page_->staves[m];
        s.reserved3 = s.leftEndFlags = s.reserved5 = s.reserved6 = 0;
        const TStaveSample& first = s.samples[0];
        const int t = first.y[4] - first.y[0];
        const TShortRect strip =
            ClippedBox(std::max(0, first.x - t), first.y[0], std::min(W, first.x + U), first.y[4]);
        leftCurve[m] = curveIn(strip, leftTable[m], false);
        if (m > 0 && (s.connection & kStaveJoinedAbove)) {
            const TStaveRecord& a = page_->staves[m - 1];
            const int ta = a.samples[0].y[4] - a.samples[0].y[0];
            const int x0 = std::max(first.x, a.samples[0].x);
            const TShortRect gapStrip = ClippedBox(std::max(0, x0 - std::max(t, ta)), a.samples[0].y[4] + U,
                                                   std::min(W, x0 + U), first.y[0] - U);
            gapTable[m][0] = kIntervalWords;
            gapCurve[m] = curveIn(gapStrip, gapTable[m], true);
        }
    }

    for (int m = 1; m < staves; ++m) {
        TStaveRecord& s = page_->staves[m];
        TStaveRecord& a = page_->staves[m - 1];
        if (!(s.connection & kStaveJoinedAbove) || gapTable[m][0] >= kIntervalWords || gapTable[m][0] < 2)
            continue;
        auto quarter = [](const TStaveRecord& st) {
            const TStaveSample& smp = st.samples[std::min(1, std::max(st.sampleCount - 1, 0))];
            return (smp.y[4] - smp.y[0] + 2) >> 2;
        };
        const int q = std::max(quarter(a), quarter(s));
        const int leftEnd = std::min(a.left, s.left);
        // The leftmost interval is the bracket; when it stands at the staves' ends it is their own line.
        int pos = gapTable[m][0];
        int il = gapTable[m][pos], ir = gapTable[m][pos + 1];
        if (std::abs(il - a.left) <= U || std::abs(ir - s.left) <= U) {
            il = gapTable[m][kIntervalWords - 2];
            ir = gapTable[m][kIntervalWords - 1];
        }
        if (ir > a.left || ir > s.left)
            continue;
        const int width = ir - il + 1;
        const int distance = leftEnd - ir;
        if ((width < q && distance <= q) || (width <= q && std::abs(distance) <= q)) {
            a.reserved3 |= 4;
            s.reserved3 |= 8;
        }
    }
    for (int m = 1; m < staves; ++m)
        if (leftCurve[m] && gapCurve[m] && leftCurve[m - 1]) {
            page_->staves[m - 1].reserved5 |= 4;
            page_->staves[m].reserved5 |= 8;
        }
    return 1;
}

} // namespace recognition
