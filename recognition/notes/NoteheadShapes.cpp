// The shape tests of one notehead candidate: the head's width from a smoothed column profile, then the
// open-head test (rim, balance and the hole inside) and the black-head test (fill, outline and what
// crosses it). Each feature becomes a trapezoid membership and the weighted mean decides.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// Acceptance levels of the two tests.
constexpr double kOpenGate = 0.75;  // the rim features f0-f3 must reach this before the hole is traced
constexpr double kOpenAccept = 0.9; // all seven features must exceed this
constexpr double kBlackAccept = 0.85;
constexpr double kSolidFill = 0.975; // a box filled beyond this is a black head without further tests

int RoundedMean(const int16_t* p, int n) {
    if (n <= 0)
        return 0;
    long sum = 0;
    for (int i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<int>((sum + n / 2) / n);
}

struct THead {
    int L, T, R, B; // the box, right and bottom exclusive
    bool leftOfStem;
    bool onLine;
};

// A fuzzy feature of a head test: its weight in the mean, and the trapezoid that turns its value into a
// membership (none at or below `low`, full over the plateau, none again at or above `high`).
struct TFeatureShape {
    double weight, low, plateauStart, plateauEnd, high;
};

TTrapezoidRow Row(const TFeatureShape& f, double value) {
    return {f.weight, f.low, f.high, f.plateauStart, f.plateauEnd, value, 0.0};
}

// The open head's features: the first four look at its rim, the last three at the hole inside it.
enum : int {
    kOpenWidth,         // the head's width to the expected width of an open head
    kOpenCentralInk,    // the central columns' mean ink to the head's height
    kOpenBalance,       // the lesser half's mean ink to the greater's
    kOpenOuterContacts, // rows where ink touches the rim from outside, per row
    kOpenHoleWidth,     // the traced hole's width to the head's
    kOpenHoleTop,       // steps of the hole's top in the expected direction, per row
    kOpenHoleBottom,    // steps of the hole's bottom in the expected direction, per row
    kOpenFeatures,
};
constexpr int kOpenRimFeatures = kOpenHoleWidth;
constexpr TFeatureShape kOpenShapes[kOpenFeatures] = {
    {1, 0.66, 0.75, 1.25, 1.5}, // width
    {1, 0.2, 0.25, 0.75, 0.9},  // central ink
    {1, 0.44, 0.66, 1.0, 1.0},  // balance
    {1, 0.0, 0.0, 0.25, 0.33},  // outer contacts
    {1, 0.33, 0.5, 0.95, 1.0},  // hole width
    {1, 0.1, 0.25, 1.0, 1.0},   // hole top
    {1, 0.1, 0.25, 1.0, 1.0},   // hole bottom
};

// The black head's features.
enum : int {
    kBlackWidth,       // the head's width to the expected width of a black head
    kBlackColumnShape, // column counts rising toward the centre, less those falling, per column
    kBlackRowShape,    // row counts widening toward the stem's widest row, per row
    kBlackMiddleInk,   // the middle half's mean ink to the head's height
    kBlackCoreFill,    // the filled share of the head's core
    kBlackCrossings,   // strokes through the head and rows with several gaps
    kBlackStemSide,    // gaps on the stem's side, per row
    kBlackFeatures,
};
constexpr TFeatureShape kBlackShapes[kBlackFeatures] = {
    {1.15, 0.6, 0.75, 1.3, 1.55},   // width
    {1, -0.2, -0.15, 1.0, 1.0},     // column shape
    {1, -0.15, 0.0, 1.0, 1.0},      // row shape
    {0.5, 0.6, 0.8, 1.0, 1.0},      // middle ink
    {1.75, 0.91, 0.96, 1.0, 1.0},   // core fill
    {1, 0.0, 0.0, 2.5, 1.5},        // crossings: full up to 1.5, none above (the plateau ends past `high`)
    {1.15, 0.0, 0.0, 0.425, 0.525}, // stem side
};

// Rows where ink touches the open head's rim from outside, read along the row through a column near the
// stem's side: a gap reaching past the outer edge or past the middle, and a short gap that ink closes.
int OuterContacts(const CRleImage& rle, const THead& h) {
    const int u = h.R - h.L;
    const int m = (u + 3) / 5;
    const int x = h.leftOfStem ? h.R - 1 - m : h.L + m;
    const int cx = (h.L + h.R) / 2;
    const int middle = (h.T + h.B) / 2;
    int contacts = 0;
    for (int y = h.T; y < h.B; ++y) {
        int s = 0, e = 0;
        if (!probe::RowRun(rle, x, y, &s, &e)) {
            // A white gap [s, e).
            const bool pastOuter = h.leftOfStem ? s < h.L - 2 : e - 1 > h.R - 1 + 2;
            const bool pastStem = h.leftOfStem ? e - 1 > h.R - 1 + 2 && s < cx : s < h.L - 2 && e - 1 > cx;
            contacts += pastOuter ? 1 : 0;
            contacts += pastStem ? 1 : 0;
            const int point = h.leftOfStem ? h.L + m : h.R - 1 - m;
            const bool gapShort = h.leftOfStem ? s > point : e - 1 < point;
            if (gapShort) {
                int bs = 0, be = 0;
                const int beyond = h.leftOfStem ? s - 1 : e;
                if (probe::RowRun(rle, beyond, y, &bs, &be) && (h.leftOfStem ? bs > point : be - 1 < point))
                    ++contacts;
            }
        } else if (!h.leftOfStem && y > middle && s > h.L + 2) {
            ++contacts;
        }
    }
    return contacts;
}

// The open head's rim features from the smoothed column profile `p`, against the expected open width `o`
// and the stave's line weight `T1`, over the central columns c0..c1.
void OpenRimFeatures(const CRleImage& rle, const THead& h, const int16_t* p, int o, int T1, int c0, int c1,
                     TTrapezoidRow* rows) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    rows[kOpenWidth] = Row(kOpenShapes[kOpenWidth], double(u) / o);

    // On a line, the line's ink (three tenths of its weight, rounded) is not the rim's.
    const int central = c1 - c0 + 1;
    const int lineLoss = h.onLine ? (T1 + 3) / 10 : 0;
    long sum = 0;
    for (int i = c0; i <= c1; ++i)
        sum += std::max(0, p[i] - lineLoss);
    rows[kOpenCentralInk] = Row(kOpenShapes[kOpenCentralInk], double((sum + central / 2) / central) / v);

    const int half = central / 2;
    double leftMean = 0, rightMean = 0;
    if (half > 0) {
        long a = 0, b = 0;
        for (int i = 0; i < half; ++i)
            a += p[c0 + i];
        for (int i = half; i < central; ++i)
            b += p[c0 + i];
        leftMean = double(a) / half;
        rightMean = double(b) / (central - half);
    }
    const double balance =
        leftMean <= 0 || rightMean <= 0 ? 0.0 : std::min(leftMean, rightMean) / std::max(leftMean, rightMean);
    rows[kOpenBalance] = Row(kOpenShapes[kOpenBalance], balance);
    rows[kOpenOuterContacts] = Row(kOpenShapes[kOpenOuterContacts], double(OuterContacts(rle, h)) / v);
}

// The hole of an open head, traced column by column: each traced column's top and bottom row.
struct THole {
    int16_t* tops;
    int16_t* bottoms;
    int16_t* traced;  // 1 where the column was traced
    int reprobes = 0; // columns probed a second time, one row higher
};

// Traces the hole from the left, probing below the middle first and following its middle from column to
// column; false when there is none, or none in the head's left half.
bool TraceHole(const CRleImage& rle, const THead& h, THole& hole, int* near) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    const int middle = (h.T + h.B) / 2;
    std::fill(hole.traced, hole.traced + u, 0);
    const int firstProbe = h.B - v / 4;
    int probeRow = firstProbe;
    int holeColumns = 0;
    for (int cx2 = h.L + 3; cx2 <= h.R - 2; ++cx2) {
        bool reprobe = false;
        bool stop = false;
        for (;;) {
            int s = 0, e = 0;
            if (!probe::ColumnRun(rle, cx2, probeRow, &s, &e, near)) {
                if (holeColumns == 0 && cx2 - h.L >= u / 2)
                    return false;
                const int i = cx2 - h.L;
                hole.tops[i] = static_cast<int16_t>(s);
                hole.bottoms[i] = static_cast<int16_t>(e - 1);
                hole.traced[i] = 1;
                ++holeColumns;
                const bool inside = s > h.T && e - 1 < h.B - 1;
                if (!reprobe || inside)
                    probeRow = (std::max(s, h.T) + std::min(e - 1, h.B - 1)) / 2;
                else
                    probeRow = firstProbe;
                break;
            }
            if (!reprobe && probeRow > middle + 2) {
                --probeRow;
                reprobe = true;
                ++hole.reprobes;
                continue;
            }
            if (holeColumns > 0)
                stop = true;
            else
                probeRow = firstProbe;
            break;
        }
        if (stop)
            break;
    }
    return holeColumns > 0;
}

// The line crosses the hole: its upper part is traced again from the right, each column read just above
// the line's ink, as long as the rim closes it within the box. A thick ledger line leaves only a thin
// tilted sliver there, which a probe row carried over from the column before soon misses.
void RetraceHoleAboveLine(const CRleImage& rle, const THead& h, THole& hole, int* near) {
    const int u = h.R - h.L;
    const int middle = (h.T + h.B) / 2;
    for (int i = 0; i < u; ++i)
        if (hole.traced[i])
            hole.tops[i] = static_cast<int16_t>(middle);
    bool any = false;
    for (int cx2 = h.R - 4; cx2 >= h.L + 3; --cx2) {
        int s = 0, e = 0;
        const int row = probe::ColumnRun(rle, cx2, middle, &s, &e, near) ? s - 1 : middle;
        if (row < h.T || probe::ColumnRun(rle, cx2, row, &s, &e, near) || s < h.T - 2) {
            if (any)
                break;
            continue;
        }
        any = true;
        const int i = cx2 - h.L;
        hole.tops[i] = static_cast<int16_t>(s);
        if (!hole.traced[i]) {
            hole.bottoms[i] = static_cast<int16_t>(std::max(e - 1, middle));
            hole.traced[i] = 1;
        }
    }
}

// The hole's width: its traced columns whose ends stay within two pixels of the box, each end counting a
// half; on a line an eighth of the width more, as the line hides part of the hole.
double HoleWidth(const THead& h, const THole& hole) {
    const int u = h.R - h.L;
    int ends = 0;
    for (int i = 0; i < u; ++i) {
        if (!hole.traced[i])
            continue;
        ends += hole.tops[i] >= h.T - 2 ? 1 : 0;
        ends += hole.bottoms[i] <= h.B + 2 ? 1 : 0;
    }
    double J = ends / 2.0;
    if (h.onLine) {
        J += (u + 4) / 8;
        return std::min(J / u, 0.95);
    }
    return J / u;
}

// The hole's edges: its top rises to the right and falls over the last few columns, its bottom the
// mirror; each step the other way counts against it, and so does an edge that leaks far out of the box.
void HoleEdgeFeatures(const THead& h, const THole& hole, TTrapezoidRow* rows) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    const int l = std::clamp(u / 20, 1, 2);
    const int far = (3 * v + 4) / 8;
    // Steps between neighbouring traced columns, left to right.
    int order[512];
    int n = 0;
    for (int i = 0; i < u && n < 512; ++i)
        if (hole.traced[i])
            order[n++] = i;
    {
        int expected = 0, contrary = 0, high = 0;
        for (int q = 0; q < n; ++q)
            high += hole.tops[order[q]] < h.T - far ? 1 : 0;
        for (int q = n - 1; q >= 1; --q) {
            const int right = hole.tops[order[q]];
            const int left = hole.tops[order[q - 1]];
            const bool tail = q >= n - l; // the last l columns
            const bool rises = right < left;
            const bool falls = right > left;
            if ((rises && !tail) || (falls && tail))
                ++expected;
            else if (rises || falls)
                ++contrary;
        }
        if (h.onLine && contrary < 3)
            expected = std::min(expected + 3 - contrary, n);
        rows[kOpenHoleTop] = Row(kOpenShapes[kOpenHoleTop], (expected - contrary - 1.5 * high) / v);
    }
    {
        int expected = (hole.reprobes + 1) / 2, contrary = 0, leaks = 0;
        for (int q = 0; q < n; ++q)
            leaks += hole.bottoms[order[q]] > h.B + far ? 1 : 0;
        for (int q = 1; q < n; ++q) {
            const int right = hole.bottoms[order[q]];
            const int left = hole.bottoms[order[q - 1]];
            const bool head = q <= l; // the first l columns
            const bool rises = right < left;
            const bool falls = right > left;
            if ((rises && !head) || (falls && head))
                ++expected;
            else if (rises || falls)
                ++contrary;
        }
        rows[kOpenHoleBottom] = Row(kOpenShapes[kOpenHoleBottom], (expected - contrary - 1.5 * leaks) / v);
    }
}

// The open-head test; the score when accepted, else a negative value. The rim must pass before the hole
// is traced.
double OpenTest(const CRleImage& rle, const THead& h, const int16_t* p, int o, int T1, int16_t* work) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    if (u <= 1 || v <= 1 || o <= 1)
        return -1;
    // The central columns leave out an eighth of the width at each side.
    const int k = u / 8;
    const int c0 = k;
    const int c1 = u - k - 1;
    if (c1 < c0)
        return -1;
    TTrapezoidRow rows[kOpenFeatures + 1];
    OpenRimFeatures(rle, h, p, o, T1, c0, c1, rows);
    if (WeightedTrapezoidScore(rows, kOpenRimFeatures + 1) < kOpenGate)
        return -1;
    THole hole{work, work + u, work + 2 * u};
    int near = 0; // neighbouring columns cross the same strokes
    if (!TraceHole(rle, h, hole, &near))
        return -1;
    if (h.onLine)
        RetraceHoleAboveLine(rle, h, hole, &near);
    rows[kOpenHoleWidth] = Row(kOpenShapes[kOpenHoleWidth], HoleWidth(h, hole));
    HoleEdgeFeatures(h, hole, rows);
    const double score = WeightedTrapezoidScore(rows, kOpenFeatures + 1);
    return score > kOpenAccept ? score : -1;
}

// Row shape: widest at 3/8 of the height from the bottom left of the stem, from the top right of it.
double BlackRowShape(const CRleImage& rle, const THead& h, int16_t* work) {
    const int v = h.B - h.T;
    const int inset = (v + 5) / 8;
    const int top = h.T + inset;
    const int bottom = h.B - inset;
    const probe::TProfileStats st = probe::Rows(rle, h.L, top, h.R, bottom, work);
    const int K = h.leftOfStem ? h.B - 3 * v / 8 : h.T + 3 * v / 8;
    const int middle = (h.T + h.B) / 2;
    int count = 0, bad = 0;
    for (int i = 1; i < st.length; ++i) {
        const int y = top + i;
        const int d = work[i] - work[i - 1];
        if (d == 0)
            continue;
        const bool good = y <= K ? d > 0 : d < 0;
        if (good)
            ++count;
        else if ((y < middle) == (K < middle))
            ++bad;
    }
    if (bad < 3)
        count += 3 - bad;
    return double(count - 2 * bad) / v;
}

// The ink of the middle half of the columns, and the filled share of the core that leaves a quarter of
// the height out at the top and the bottom.
void BlackFill(const CRleImage& rle, const THead& h, const int16_t* p, TTrapezoidRow* rows) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    const int x0 = h.L + u / 4;
    const int x1 = h.R - u / 4;
    long inkMiddle = 0;
    for (int x = x0; x < x1; ++x)
        inkMiddle += p[x - h.L];
    const int columns = std::max(x1 - x0, 1);
    rows[kBlackMiddleInk] = Row(kBlackShapes[kBlackMiddleInk], double(inkMiddle) / (double(v) * columns));
    const int y0 = h.T + 2 * (v / 8);
    const int y1 = h.B - 2 * (v / 8) - 1;
    long core = 0;
    for (int y = y0; y < y1; ++y) {
        const TShortRect r = probe::Clip(rle, x0, y, x1, y + 1);
        if (r.right > r.left)
            core += CRleImage::CountBlackInSpan(r.left, r.right, rle.GetRow(y));
    }
    const long area = static_cast<long>(std::max(x1 - x0, 1)) * std::max(y1 - y0, 1);
    rows[kBlackCoreFill] = Row(kBlackShapes[kBlackCoreFill], double(core) / area);
}

// Crossings: solid columns that rise sharply (a stroke through the head) count two, rows with three gaps
// or more one.
int BlackCrossings(const CRleImage& rle, const THead& h, int16_t* work) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    const probe::TProfileStats st =
        probe::Columns(rle, h.L - u / 8, h.T - v / 2, h.R + u / 8, h.B + v / 2, work);
    const TShortRect wide = probe::Clip(rle, h.L - u / 8, h.T - v / 2, h.R + u / 8, h.B + v / 2);
    const int hw = wide.bottom - wide.top;
    const int threshold = (7 * hw + 4) / 8;
    const int margin = (u + 2) / 4 + 1;
    int count = 0;
    for (int j = std::max(margin, 2); j + 1 < st.length && j <= st.length - margin; ++j) {
        if (work[j] < threshold || work[j - 1] >= threshold)
            continue;
        if ((work[j] + work[j + 1]) / 2.0 - (work[j - 2] + work[j - 1]) / 2.0 > v / 2)
            count += 2;
    }
    for (int y = h.T; y < h.B; ++y) {
        int gaps = 0;
        for (int x = h.L; x < h.R && gaps < 3;) {
            int s = 0, e = 0;
            if (!probe::RowRun(rle, x, y, &s, &e))
                ++gaps;
            x = std::max(e, x + 1);
        }
        count += gaps >= 3 ? 1 : 0;
    }
    return count;
}

// The stem side: a head touches its stem over its whole height. Rows that miss it count one, columns of
// the stem's quarter that are open at both ends two.
double BlackStemSideGaps(const CRleImage& rle, const THead& h) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    const int x = h.leftOfStem ? h.R - 1 - u / 4 : h.L + u / 4;
    int gaps = 0;
    for (int y = h.T; y < h.B; ++y) {
        int s = 0, e = 0;
        if (!probe::RowRun(rle, x, y, &s, &e))
            ++gaps;
        else if (h.leftOfStem ? e - 1 < h.R - 1 : s > h.L + 2)
            ++gaps;
    }
    const int middle = (h.T + h.B) / 2;
    const int spare = (v + 4) / 8;
    const int from = h.leftOfStem ? h.R - 1 - u / 4 : h.L;
    const int to = h.leftOfStem ? h.R - 1 : h.L + u / 4;
    for (int cx = from; cx <= to; ++cx) {
        int s = 0, e = 0;
        probe::ColumnRun(rle, cx, middle, &s, &e);
        if (s - h.T > spare && h.B - e > spare)
            gaps += 2;
    }
    return double(gaps) / v;
}

// The black-head test; the score when accepted, else a negative value. `b` is the expected width of a
// black head and `H` the stave's height.
double BlackTest(const CRleImage& rle, const THead& h, const int16_t* p, int b, int H, int16_t* work) {
    const int u = h.R - h.L;
    const int v = h.B - h.T;
    if (u <= 1 || v <= 1 || b <= 1)
        return -1;
    // The ink of the columns but the first and the last two: nearly full is a head at once, under half is
    // none, and a head at least 3/4 as wide as it is tall and a sixth of the stave.
    long S = 0;
    for (int i = 1; i <= u - 3; ++i)
        S += p[i];
    const long A = static_cast<long>(u - 3) * v;
    if (S > kSolidFill * A)
        return 1.0;
    if (S < A / 2)
        return -1;
    if (u < 3 * v / 4 || u < H / 6)
        return -1;
    TTrapezoidRow rows[kBlackFeatures + 1];

    // A head narrower than a quarter of the stave is measured against a widened expectation.
    const double divisor = u < H / 4 ? H / 4 + b - u - 1 : b;
    rows[kBlackWidth] = Row(kBlackShapes[kBlackWidth], divisor > 0 ? u / divisor : 0.0);

    // Column shape: counts rise toward the centre from both edges.
    const int centre = u / 2;
    int rising = 0, falling = 0;
    for (int i = 0; i < centre; ++i) {
        rising += p[i + 1] > p[i] ? 1 : 0;
        falling += p[i + 1] < p[i] ? 1 : 0;
    }
    for (int i = u - 1; i > centre; --i) {
        rising += p[i - 1] > p[i] ? 1 : 0;
        falling += p[i - 1] < p[i] ? 1 : 0;
    }
    rows[kBlackColumnShape] = Row(kBlackShapes[kBlackColumnShape], double(rising - falling) / u);
    rows[kBlackRowShape] = Row(kBlackShapes[kBlackRowShape], BlackRowShape(rle, h, work));
    BlackFill(rle, h, p, rows);
    rows[kBlackCrossings] = Row(kBlackShapes[kBlackCrossings], BlackCrossings(rle, h, work));
    rows[kBlackStemSide] = Row(kBlackShapes[kBlackStemSide], BlackStemSideGaps(rle, h));
    const double score = WeightedTrapezoidScore(rows, kBlackFeatures + 1);
    return score > kBlackAccept ? score : -1;
}

} // namespace

int NoteheadBlackWidth(const int16_t* p, int n, int x, int h) {
    if (n <= 0)
        return 0;
    const int m = std::min(RoundedMean(p, n), (h + 1) / 2 + 1);
    int i = (h + 2) / 4;
    while (i < n && p[i] >= m)
        ++i;
    const int width1 = i;
    if (width1 < 4 * x / 3)
        return width1;
    for (int j = (3 * x + 2) / 4; j <= std::min((5 * x + 2) / 4, n - 4); ++j) {
        if (j < 3)
            continue;
        int below = 0, above = 0;
        for (int d = 1; d <= 3; ++d)
            for (int q : {j - d, j + d}) {
                below += p[j] < p[q] ? 1 : 0;
                above += p[j] > p[q] ? 1 : 0;
            }
        if (below - above > 3)
            return j + 1;
    }
    return width1;
}

int NoteheadOpenWidth(const int16_t* p, int n, int x) {
    if (n <= 0)
        return 0;
    const int a = RoundedMean(p, n);
    int d = 0;
    bool dropped = false;
    bool inside = false;
    int r = n - 1;
    for (int i = 0; i < n; ++i) {
        if (p[i] >= a - 1) {
            inside = true;
            continue;
        }
        if (inside) {
            if (dropped && i >= (3 * x + 3) / 5) {
                r = i;
                break;
            }
            d = i;
            dropped = true;
        }
        inside = false;
    }
    if (d > 0 && std::abs(r - x) >= std::abs(d - x) - 1)
        r = d;
    if (r < (3 * x - 1) / 2)
        return r;
    for (int j = std::max((3 * x + 2) / 4, 1); j < n; ++j)
        if (p[j] > p[j - 1])
            return j;
    return r;
}

int TLocNote::TestCandidate(bool a, int k, const TLocRect& Q, CStaveParams& P, int16_t* prof, int16_t* work) {
    accepted = 0;
    if (!localizer || !localizer->Rle() || !P.stave)
        throw CLocExc_BadStaveParams();
    const CRleImage& rle = *localizer->Rle();
    const int W = rle.Width();
    const int w = Q.Width();
    if (w <= 1 || Q.Height() <= 1)
        return 0;
    TLocRect ext = Q;
    if (a)
        ext.left = std::max(0, Q.left - 3 * w / 4);
    else
        ext.right = std::min(W - 1, Q.right + 3 * w / 4);
    const probe::TProfileStats st = probe::Columns(rle, ext.left, ext.top, ext.right, ext.bottom, prof);
    const int n = st.length;
    if (n < 2 || ext.left < 0 || ext.right > W)
        return 0;
    for (int i = 1; i < n; ++i)
        prof[i] = static_cast<int16_t>((prof[i - 1] + prof[i]) / 2);
    leftOfStem = a ? 1 : 0;
    position = k;
    const int h = Q.Height();
    for (int i = 0; i < n; ++i)
        work[i] = a ? prof[n - 1 - i] : prof[i];
    const int most = (3 * w - 1) / 2 + 1;
    int lb = NoteheadBlackWidth(work, n, P.avg1, h);
    const bool blackOut = lb <= w / 2 || lb > most;
    const int lo = NoteheadOpenWidth(work, n, P.avg2);
    if (blackOut)
        lb = lo;
    const int T1 = P.stave->lineWeight;
    const bool onLine = k % 2 == 0;
    auto attempt = [&](int width, bool open, bool ranged) {
        if (ranged && !(w / 2 < width && width <= most))
            return false;
        TLocRect r = Q;
        if (a)
            r.left = Q.right - width;
        else
            r.right = Q.left + width;
        r.left = std::max(r.left, ext.left);
        r.right = std::min(r.right, ext.left + n);
        if (r.Width() <= 1)
            return false;
        box = {static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
               static_cast<int16_t>(r.bottom)};
        const THead head{r.left, r.top, r.right, r.bottom, a, onLine};
        const int16_t* p = prof + (r.left - ext.left);
        const double result =
            open ? OpenTest(rle, head, p, P.avg2, T1, work) : BlackTest(rle, head, p, P.avg1, P.height, work);
        if (result < 0)
            return false;
        accepted = 1;
        black = open ? 0 : 1;
        score = result;
        return true;
    };
    if (attempt(lo, true, true) || attempt(lb, false, true))
        return 1;
    if (lo - lb > h / 6 && attempt(lb, true, false))
        return 1;
    return 0;
}

} // namespace recognition
