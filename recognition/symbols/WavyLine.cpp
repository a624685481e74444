// The wavy-line test: a tall narrow box holds a vertical wavy line (an arpeggio) when both edges of its ink
// swing regularly from side to side, with a period of at most one and a half staff spaces.
#include "recognition/control/BarlineStage.h"
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <vector>

namespace recognition {

namespace {

constexpr int16_t kMissing = -1;

// Two measures are alike when neither is more than this many times the other.
constexpr double kAlikeFactor = 2;
// A box for the line is at least this many times as tall as wide.
constexpr int kMinBoxHeightPerWidth = 2;
// The stroke's core holds ink in more than 1/kCoreBandDivisor of the band's rows.
constexpr int kCoreBandDivisor = 3;
// The line is at least this many times as tall as the columns its waves swing across.
constexpr int kMinHeightPerSpan = 3;
// 1/kEndTrimDivisor of the traced rows at each end is left out of the amplitude.
constexpr int kEndTrimDivisor = 10;
// A swing reaches back at least 1/kSwingAmplitudeDivisor of the edge's amplitude, and kMinSwing pixels.
constexpr int kSwingAmplitudeDivisor = 4;
constexpr int kMinSwing = 2;
// The longest wave, crest to crest, in staff spaces.
constexpr double kMaxWavePeriod = 1.5;
// The share of the traced rows the counted waves (and one more at each end) cover at least.
constexpr double kMinWaveCover = 0.8;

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
    return a <= kAlikeFactor * b && b <= kAlikeFactor * a;
}

// The columns the stroke may swing across, in pixels from the page's left edge.
struct TStrokeSpan {
    int left = 0, right = 0;
};

// Finds the stroke's columns from the box's column profile, after checking that the box is tall and narrow
// and that every row of its middle holds ink. `buffer` takes the profiles.
bool FindStrokeSpan(const CRleImage& rle, const TLocRect& box, int16_t* buffer, int length,
                    TStrokeSpan* span) {
    const int W = box.right - box.left;
    const int h = box.bottom - box.top;
    // A vertical line stands at least twice as tall as wide; anything squatter is some other sign.
    if (W <= 0 || h <= 0 || kMinBoxHeightPerWidth * W > h || !buffer)
        return false;
    // The ends may curl or taper; only the band between them must be unbroken.
    const int bandTop = box.top + W / 2;
    const int bandBottom = box.bottom - W / 2;
    const int band = bandBottom - bandTop;
    if (band <= 0 || band > length)
        return false;
    const probe::TProfileStats rows = probe::Rows(rle, box.left, bandTop, box.right, bandBottom, buffer);
    // A row without ink breaks the line: two signs stacked, not one wavy stroke.
    if (rows.length != band || rows.minimum == 0)
        return false;
    const probe::TProfileStats columns =
        probe::Columns(rle, box.left, box.top, box.right, box.bottom, buffer);
    if (columns.length != W)
        return false;
    int peak = 0;
    while (peak < W && buffer[peak] != columns.maximum)
        ++peak;
    // The stroke's core is the columns around the fullest one that hold ink in more than a third of the
    // band; the waves then swing out by up to half that core on either side.
    const int core = band / kCoreBandDivisor;
    int a = peak, b = peak;
    while (a > 0 && buffer[a] > core)
        --a;
    while (b < W - 1 && buffer[b] > core)
        ++b;
    const int half = (b - a) / 2;
    span->left = box.left + a - half;
    span->right = box.left + b + half;
    const int wide = span->right - span->left;
    // Waves need room to repeat: the line stands at least three swing widths tall.
    return wide > 0 && h >= kMinHeightPerSpan * wide;
}

// The rows where the stroke has ink within its span, and its two edges on each, in pixels from the span's
// left; kMissing where a row has none.
struct TEdgeTrace {
    int top = 0, bottom = 0, n = 0;
    int16_t* lefts = nullptr;
    int16_t* rights = nullptr;
};

// Trims rows without the stroke from both ends of the box and traces its edges on the rows between, into
// `buffer`. `contour` narrows a row to the stroke's run, false when it finds none.
template <typename Contour>
bool TraceEdges(Contour contour, const TLocRect& box, const TStrokeSpan& span, int16_t* buffer, int length,
                TEdgeTrace* trace) {
    int top = box.top, bottom = box.bottom - 1;
    int l = 0, r = 0;
    while (top <= bottom && !contour(top, &l, &r))
        ++top;
    while (bottom >= top && !contour(bottom, &l, &r))
        --bottom;
    const int n = bottom - top + 1;
    // Shorter than its swing width is a blob, not a line; the edges must also fit the buffer.
    if (n < span.right - span.left || 2 * n > length)
        return false;
    int16_t* lefts = buffer;
    int16_t* rights = buffer + n;
    for (int i = 0; i < n; ++i) {
        if (contour(top + i, &l, &r)) {
            lefts[i] = static_cast<int16_t>(l - span.left);
            rights[i] = static_cast<int16_t>(r - span.left);
        } else {
            lefts[i] = rights[i] = kMissing;
        }
    }
    CSignStage::CleanProfile(lefts, n, 0, false);
    CSignStage::CleanProfile(rights, n, 0, false);
    *trace = {top, bottom, n, lefts, rights};
    return true;
}

// Whether both edges swing alike and regularly, with waves at most `kMaxWavePeriod` staff spaces apart
// running along most of the line. `s` is the staff space in pixels.
bool EdgesWave(const TEdgeTrace& trace, int s) {
    const int n = trace.n;
    // The ends may hook or taper; their amplitude says nothing of the waves.
    const int from = n / kEndTrimDivisor;
    const int to = n - n / kEndTrimDivisor;
    if (to - from < 2)
        return false;
    auto amplitude = [&](const int16_t* v) {
        const auto [mn, mx] = std::minmax_element(v + from, v + to);
        return *mx - *mn;
    };
    const int ampL = amplitude(trace.lefts);
    const int ampR = amplitude(trace.rights);
    // The two edges of one stroke swing together; one edge straight and one swinging is a stem beside ink.
    if (!WithinFactor2(ampL, ampR))
        return false;
    double means[4] = {};
    int counts[4] = {};
    for (int k = 0; k < 2; ++k) {
        const int amp = k == 0 ? ampL : ampR;
        // A swing counts when it reaches back a quarter of the edge's amplitude, and never less than the
        // pixel noise of a straight edge.
        int j = amp / kSwingAmplitudeDivisor;
        if (j == 0)
            return false;
        j = std::max(j, kMinSwing);
        const TSwings sw = CountSwings(k == 0 ? trace.lefts : trace.rights, n, j);
        // Two spacings at least on each side: one could be chance.
        if (sw.maxCount <= 1 || sw.minCount <= 1)
            return false;
        means[2 * k] = static_cast<double>(sw.maxSum) / sw.maxCount;
        means[2 * k + 1] = static_cast<double>(sw.minSum) / sw.minCount;
        counts[2 * k] = sw.maxCount;
        counts[2 * k + 1] = sw.minCount;
    }
    // Crests and troughs of one edge are as far apart as each other in a regular wave.
    for (int k = 0; k < 2; ++k)
        if (!WithinFactor2(means[2 * k], means[2 * k + 1]))
            return false;
    // Waves longer than the period are a bent line; waves covering too little of it are a few wobbles.
    for (int k = 0; k < 4; ++k)
        if (means[k] > kMaxWavePeriod * s || (counts[k] + 2) * means[k] < kMinWaveCover * n)
            return false;
    return true;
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
    TStrokeSpan span;
    if (!FindStrokeSpan(rle_, *box, buffer, length, &span))
        return 0;
    auto contour = [&](int y, int* l, int* r) {
        *l = span.left;
        *r = span.right;
        FindContourRun(l, r, y);
        return *l >= 0;
    };
    TEdgeTrace trace;
    if (!TraceEdges(contour, *box, span, buffer, length, &trace))
        return 0;
    if (!EdgesWave(trace, s))
        return 0;
    *box = {span.left, trace.top, span.right, trace.bottom + 1};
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
