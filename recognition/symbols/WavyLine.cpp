// The wavy-line test: a tall narrow box holds a vertical wavy line (an arpeggio) when both edges of its ink
// swing regularly from side to side, with a period of at most one and a half staff spaces.
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <vector>

namespace recognition {

namespace {

constexpr int16_t kMissing = -1;

// Alternating maxima and minima of a series, each confirmed by a swing of more than j back; the spacings
// between successive maxima and between successive minima are summed and counted.
struct TSwings {
    int maxSum = 0, maxCount = 0;
    int minSum = 0, minCount = 0;
};

TSwings CountSwings(const int16_t* v, int n, int j) {
    TSwings out;
    bool seekMax = true;
    int best = v[0];
    int bestAt = 0;
    int lastMax = -1, lastMin = -1;
    // The first extreme may be either kind: the walk starts looking for whichever is confirmed first.
    int runMax = v[0], runMaxAt = 0, runMin = v[0], runMinAt = 0;
    bool started = false;
    for (int i = 1; i < n; ++i) {
        if (!started) {
            if (v[i] > runMax)
                runMax = v[i], runMaxAt = i;
            if (v[i] < runMin)
                runMin = v[i], runMinAt = i;
            if (runMax - v[i] > j) {
                started = true;
                lastMax = runMaxAt;
                seekMax = false;
                best = v[i];
                bestAt = i;
            } else if (v[i] - runMin > j) {
                started = true;
                lastMin = runMinAt;
                seekMax = true;
                best = v[i];
                bestAt = i;
            }
            continue;
        }
        if (seekMax) {
            if (v[i] > best)
                best = v[i], bestAt = i;
            else if (best - v[i] > j) {
                if (lastMax >= 0)
                    out.maxSum += bestAt - lastMax, ++out.maxCount;
                lastMax = bestAt;
                seekMax = false;
                best = v[i];
                bestAt = i;
            }
        } else {
            if (v[i] < best)
                best = v[i], bestAt = i;
            else if (v[i] - best > j) {
                if (lastMin >= 0)
                    out.minSum += bestAt - lastMin, ++out.minCount;
                lastMin = bestAt;
                seekMax = true;
                best = v[i];
                bestAt = i;
            }
        }
    }
    return out;
}

bool WithinFactor2(double a, double b) {
    return a <= 2 * b && b <= 2 * a;
}

} // namespace

void CPageStage::FindContourRun(int* left, int* right, int row) const {
    const int l = *left, r = *right;
    const int x = l + (r - l) / 4;
    int start = 0, end = 0;
    bool ink = probe::RowRun(rle_, x, row, &start, &end);
    if (!ink && end < r && end > x)
        ink = probe::RowRun(rle_, end, row, &start, &end);
    if (ink && end - start <= r - l && start >= l && end <= r) {
        *left = start;
        *right = end;
        return;
    }
    *left = *right = -1;
}

int CPageStage::TestWavyLine(TLocRect* box, int16_t* buffer, int length, int s) const {
    const int W = box->right - box->left;
    const int h = box->bottom - box->top;
    if (W <= 0 || h <= 0 || 2 * W > h || !buffer)
        return 0;
    const int bandTop = box->top + W / 2;
    const int bandBottom = box->bottom - W / 2;
    const int band = bandBottom - bandTop;
    if (band <= 0 || band > length)
        return 0;
    const probe::TProfileStats rows = probe::Rows(rle_, box->left, bandTop, box->right, bandBottom, buffer);
    if (rows.length != band || rows.minimum == 0)
        return 0;
    const probe::TProfileStats columns =
        probe::Columns(rle_, box->left, box->top, box->right, box->bottom, buffer);
    if (columns.length != W)
        return 0;
    int peak = 0;
    while (peak < W && buffer[peak] != columns.maximum)
        ++peak;
    const int third = band / 3;
    int a = peak, b = peak;
    while (a > 0 && buffer[a] > third)
        --a;
    while (b < W - 1 && buffer[b] > third)
        ++b;
    const int half = (b - a) / 2;
    const int left = box->left + a - half;
    const int right = box->left + b + half;
    const int wide = right - left;
    if (wide <= 0 || h < 3 * wide)
        return 0;
    auto contour = [&](int y, int* l, int* r) {
        *l = left;
        *r = right;
        FindContourRun(l, r, y);
        return *l >= 0;
    };
    int top = box->top, bottom = box->bottom - 1;
    int l = 0, r = 0;
    while (top <= bottom && !contour(top, &l, &r))
        ++top;
    while (bottom >= top && !contour(bottom, &l, &r))
        --bottom;
    const int n = bottom - top + 1;
    if (n < wide || 2 * n > length)
        return 0;
    int16_t* lefts = buffer;
    int16_t* rights = buffer + n;
    for (int i = 0; i < n; ++i) {
        if (contour(top + i, &l, &r)) {
            lefts[i] = static_cast<int16_t>(l - left);
            rights[i] = static_cast<int16_t>(r - left);
        } else {
            lefts[i] = rights[i] = kMissing;
        }
    }
    CPageRecognizer::CleanProfile(lefts, n, 0, false);
    CPageRecognizer::CleanProfile(rights, n, 0, false);
    const int from = n / 10;
    const int to = n - n / 10;
    if (to - from < 2)
        return 0;
    auto amplitude = [&](const int16_t* v) {
        const auto [mn, mx] = std::minmax_element(v + from, v + to);
        return *mx - *mn;
    };
    const int ampL = amplitude(lefts);
    const int ampR = amplitude(rights);
    if (!WithinFactor2(ampL, ampR))
        return 0;
    double means[4] = {};
    int counts[4] = {};
    for (int k = 0; k < 2; ++k) {
        const int amp = k == 0 ? ampL : ampR;
        int j = amp / 4;
        if (j == 0)
            return 0;
        j = std::max(j, 2);
        const TSwings sw = CountSwings(k == 0 ? lefts : rights, n, j);
        if (sw.maxCount <= 1 || sw.minCount <= 1)
            return 0;
        means[2 * k] = static_cast<double>(sw.maxSum) / sw.maxCount;
        means[2 * k + 1] = static_cast<double>(sw.minSum) / sw.minCount;
        counts[2 * k] = sw.maxCount;
        counts[2 * k + 1] = sw.minCount;
    }
    for (int k = 0; k < 2; ++k)
        if (!WithinFactor2(means[2 * k], means[2 * k + 1]))
            return 0;
    for (int k = 0; k < 4; ++k)
        if (means[k] > 1.5 * s || (counts[k] + 2) * means[k] < 0.8 * n)
            return 0;
    *box = {left, top, right, bottom + 1};
    return 1;
}

int CBarlineStage::IsWavyBarlineCandidate(const TShortRect& box) {
    TLocRect r{box.left, box.top, box.right, box.bottom};
    const size_t need = 2 * static_cast<size_t>(std::max(Height(), 1)) + 16;
    if (wavyBuffer.size() < need)
        wavyBuffer.assign(need, 0);
    return TestWavyLine(&r, wavyBuffer.data(), static_cast<int>(wavyBuffer.size()), r.Height() / 5);
}

} // namespace recognition
