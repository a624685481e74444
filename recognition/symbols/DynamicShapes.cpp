// The dynamic and pedal symbols: the size gates, template distances and letter tests by which each decides
// whether a fitted box holds its mark, and their emission into the page score.
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/DynamicsRecognizer.h"
#include "recognition/symbols/LocMgr.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace recognition {

namespace {

struct TBoxSize {
    int w, h;
    double s;
};

TBoxSize Size(const TLocBox& B, int stave, const CDynamicsRecognizer& r) {
    return {B.right - B.left, B.bottom - B.top, static_cast<double>(r.StaffSpace(stave))};
}

// Profiles of a box into a vector with two spare zero entries for the scans that look past the end.
std::vector<int16_t> Columns(const CRleImage& rle, int left, int top, int right, int bottom,
                             int* minimum = nullptr, int* maximum = nullptr) {
    std::vector<int16_t> p(static_cast<size_t>(std::max(right - left, 0)) + 2, 0);
    const probe::TProfileStats st = probe::Columns(rle, left, top, right, bottom, p.data());
    if (minimum)
        *minimum = st.length == right - left ? st.minimum : 0;
    if (maximum)
        *maximum = st.maximum;
    return p;
}

std::vector<int16_t> Rows(const CRleImage& rle, int left, int top, int right, int bottom,
                          int* minimum = nullptr, int* maximum = nullptr) {
    std::vector<int16_t> p(static_cast<size_t>(std::max(bottom - top, 0)) + 2, 0);
    const probe::TProfileStats st = probe::Rows(rle, left, top, right, bottom, p.data());
    if (minimum)
        *minimum = st.length == bottom - top ? st.minimum : 0;
    if (maximum)
        *maximum = st.maximum;
    return p;
}

// The black run of the row at x, or the first one after the white gap at x.
bool InkRunFrom(const CRleImage& rle, int x, int y, int* start, int* end) {
    if (probe::RowRun(rle, x, y, start, end))
        return true;
    const int next = *end;
    return next < rle.Width() && probe::RowRun(rle, next, y, start, end);
}

// The distance of the recogniser's features F1..F6 from a template.
double TemplateDistance(const CDynamicsRecognizer& r, const int* t) {
    double sum = 0;
    for (int k = 0; k < 6; ++k) {
        const double d = r.Feature(k + 1) - t[k];
        sum += d * d;
    }
    return std::sqrt(sum);
}

int TopLine(const TStaveRecord& stave, int x) {
    int32_t lines[6] = {x};
    CPageRecognizer::GetStaveLinesAtX(lines, &stave);
    return lines[1];
}

// The p's rules, in staff spaces unless said.
// The stem's column holds at least this much ink; a later peak needs this share of it.
constexpr double kPStemInk = 0.8;
constexpr double kPLaterPeakShare = 0.8;
// Peaks closer than this are one stroke.
constexpr double kPPeakGap = 0.5;
// Below the bowl's right side the column is white to within this of the box's bottom.
constexpr double kPClearBelowBowl = 0.3;
// The hole's rows widen on both sides at most this many times; a row is at most this many pixels wider
// than the hole's mean width; the walk up the hole stops after this many rows.
constexpr double kPMostWidenings = 0.6;
constexpr double kPHoleJump = 3.3; // pixels
constexpr double kPHoleRows = 0.8;
// The hole is followed up this many rows before a row with ink at its middle may close it.
constexpr int kPLeastHoleRows = 3;
// The hole's width is held to its mean from this many rows on.
constexpr int kPSteadyHoleRows = 4;
// The stem's left side steps right at most this many times in the box's lower half.
constexpr double kPStemSteps = 0.2;
// The p's column profile starts this many columns into the box (its indices count from the box's left).
constexpr int kPProfileInset = 2;

// The columns of a p's two peaks, counted from the box's left: its stem and its bowl's right side.
struct TPPeaks {
    int stem = -1, bowl = -1;
};

// The box's width up to its first white column, the box's right edge moved there.
int TrimAtWhiteColumn(const std::vector<int16_t>& P, TLocBox* B) {
    int n = B->right - B->left;
    const int cols = std::max(B->right - B->left - kPProfileInset, 0);
    for (int i = 0; i < cols; ++i)
        if (P[i] == 0) {
            B->right = B->left + i;
            n = B->right - B->left;
            break;
        }
    return n;
}

// The p's column profile has its highest peak first (the stem, at least kPStemInk high) and one more,
// no higher, kPPeakGap or more away (the bowl's right side); a third peak is another letter.
bool FindPPeaks(const std::vector<int16_t>& P, int n, int maximum, double s, TPPeaks* out) {
    auto at = [&](int i) { return i >= 0 && i < static_cast<int>(P.size()) ? P[i] : 0; };
    int T = static_cast<int>(kPStemInk * s);
    int q = -1, peaks = 0, lastPeak = -1, a = -1;
    for (int j = 2; j < n; ++j) {
        const int v = at(j);
        if (q < 0) {
            if (j < n - 2 && v == maximum && v >= T) {
                q = j;
                lastPeak = j;
                peaks = 1;
                T = static_cast<int>(T * kPLaterPeakShare);
            }
            continue;
        }
        const bool left = v >= at(j - 1) && v >= at(j - 2);
        const bool right = j >= n - 2 || (v >= at(j + 1) && v >= at(j + 2));
        if (!left || !right || v < T || j - lastPeak <= kPPeakGap * s)
            continue;
        if (v > P[q])
            return false;
        ++peaks;
        lastPeak = j;
        if (peaks == 2)
            a = j;
        if (peaks > 2)
            return false;
    }
    if (peaks < 2 || a < 0)
        return false;
    *out = {q, a};
    return true;
}

// The bowl's right side, column xa, ends (at *bowlBottom) no lower than a quarter of the box below its
// middle, and white follows it to near the box's bottom: the stem alone goes down.
bool BowlEndsAboveTail(const CRleImage& rle, const TLocBox& B, int xa, double s, int* bowlBottom) {
    const int midRow = (B.top + B.bottom) / 2;
    const int h = B.bottom - B.top;
    int start = 0, end = 0;
    if (!probe::ColumnRun(rle, xa, midRow, &start, &end)) {
        if (!probe::ColumnRun(rle, xa, start - 1, &start, &end))
            return false;
    }
    const int yb = end;
    if (yb > midRow + h / 4)
        return false;
    int gs = 0, ge = 0;
    if (probe::ColumnRun(rle, xa, yb, &gs, &ge) || ge < B.bottom - kPClearBelowBowl * s)
        return false;
    *bowlBottom = yb;
    return true;
}

// The white run [*hs, *he) of the bowl's hole, halfway up from the bowl's bottom between the stem and
// the bowl's side (when ink is met there, the white beside it toward the nearer peak); it lies right of
// the stem and inside the box.
bool FindBowlHole(const CRleImage& rle, const TLocBox& B, const TPPeaks& peaks, int yb, int* hs, int* he) {
    const int holeRow = (yb + B.top) / 2;
    const int probeX = B.left + (peaks.stem + peaks.bowl) / 2;
    if (probe::RowRun(rle, probeX, holeRow, hs, he)) {
        const int middle = (*hs + *he) / 2;
        const bool nearStem =
            std::abs(middle - (B.left + peaks.stem)) < std::abs(middle - (B.left + peaks.bowl));
        const int x = nearStem ? *he : *hs - 1;
        if (probe::RowRun(rle, x, holeRow, hs, he))
            return false;
    }
    return *hs > B.left + peaks.stem && *he <= B.right;
}

// The hole, followed up its middle column from the bowl's bottom: enclosed in the box, no row wider on
// both sides than the one below more than kPMostWidenings times, none far wider than the mean, and more
// than kPLeastHoleRows rows before ink closes it.
bool HoleIsClosed(const CRleImage& rle, const TLocBox& B, int yb, int hs, int he, double s) {
    const int xh = (hs + he) / 2;
    int widenings = 0, holeRows = 0, previousStart = hs, previousEnd = he;
    double meanWidth = 0;
    for (int y = yb; y > B.top; --y) {
        int s1 = 0, e1 = 0;
        if (probe::RowRun(rle, xh, y, &s1, &e1)) {
            if (holeRows >= kPLeastHoleRows)
                break;
            holeRows = 0;
            meanWidth = 0;
            continue;
        }
        if (s1 < B.left)
            return false;
        if (holeRows > 0 && s1 <= previousStart && e1 >= previousEnd &&
            (s1 < previousStart || e1 > previousEnd))
            if (++widenings > kPMostWidenings * s)
                return false;
        const int width = e1 - s1;
        if (holeRows >= kPSteadyHoleRows && width > meanWidth + kPHoleJump)
            return false;
        ++holeRows;
        meanWidth += (width - meanWidth) / holeRows;
        previousStart = s1;
        previousEnd = e1;
        if (holeRows > kPHoleRows * s)
            break;
    }
    return meanWidth != 0 && holeRows > kPLeastHoleRows;
}

// The stem's left side is straight in the box's lower half: it steps right at most kPStemSteps times.
bool StemSideIsStraight(const CRleImage& rle, const TLocBox& B, double s) {
    int steps = 0, previous = B.left;
    for (int y = (B.top + B.bottom) / 2; y < B.bottom; ++y) {
        int s1 = 0, e1 = 0;
        int x = B.left;
        if (!probe::RowRun(rle, B.left, y, &s1, &e1))
            x = e1;
        if (x > previous && ++steps > kPStemSteps * s)
            return false;
        previous = x;
    }
    return true;
}

// The s of sf, in staff spaces: its top row has more ink than this in the box's left half; it is
// followed down from this far below its top; its right side is looked for this far left of the box's
// middle; its strokes' rows are this close to its top or bottom; its stroke rows reach at most this
// far past its right side.
constexpr double kSTopInk = 0.2;
// Within this of the box's bottom the s ends where its white reached farthest.
constexpr double kSBottomMargin = 0.2;
constexpr double kSLeastHeight = 0.5;
constexpr double kSRightSearch = 0.3;
constexpr double kSStrokeRows = 0.3;
constexpr double kSReachPastRight = 0.2;
// The s is at most this wide and high, at least this wide and high, and at most this wide from its
// right side when widened to the left.
constexpr double kSMostWidth = 1.4, kSMostHeight = 1.5, kSLeast = 0.8, kSWidest = 2;

// The s's box inside the sf's box.
struct TSBox {
    int left = 0, top = -1, right = 0, bottom = -1;
};

// The s's top: the first row with some ink in the box's left half whose row from the box's left is ink
// there or white only to the left quarter `q`; -1 when none.
int STop(const CRleImage& rle, const TLocBox& B, int m, int q, double s) {
    const std::vector<int16_t> rows = Rows(rle, B.left, B.top, m, B.bottom);
    for (int y = B.top; y < B.bottom; ++y) {
        if (rows[y - B.top] <= kSTopInk * s)
            continue;
        int s1 = 0, e1 = 0;
        if (probe::RowRun(rle, B.left, y, &s1, &e1) || e1 <= q)
            return y;
    }
    return -1;
}

// The s's bottom: the first row at least half a space under its top that is white from the box's left
// past the left quarter `q`; near the box's bottom, the row whose white reached farthest (the box's top
// when none did).
int SBottom(const CRleImage& rle, const TLocBox& B, int sTop, int q, double s) {
    int farthest = -1, farthestEnd = INT_MIN;
    for (int y = sTop + static_cast<int>(kSLeastHeight * s); y < B.bottom; ++y) {
        int s1 = 0, e1 = 0;
        const bool ink = probe::RowRun(rle, B.left, y, &s1, &e1);
        if (!ink && e1 > q)
            return y;
        if (!ink && e1 > farthestEnd)
            farthestEnd = e1, farthest = y;
        if (B.bottom - y < kSBottomMargin * s)
            return farthest >= 0 ? farthest : B.top;
    }
    return -1;
}

// The s's right side: the emptiest column up to kSRightSearch left of the box's middle `m` (the gap
// before the f), moved left to the first white column of the s's right half. False when a column there
// is as high as the s (the s touches the f).
bool FindSRight(const CRleImage& rle, const TLocBox& B, int m, double s, TSBox* z) {
    z->right = m;
    const int from = static_cast<int>(m - kSRightSearch * s);
    int minimum = 0;
    const std::vector<int16_t> P = Columns(rle, from, z->top, m + 1, z->bottom, &minimum);
    for (int x = m; x >= from; --x) {
        const int i = x - from;
        if (P[i] == minimum) {
            z->right = x;
            if (i > 0 && P[i - 1] > minimum)
                break;
        }
    }
    const int a = (B.left + z->right) / 2;
    const std::vector<int16_t> R = Columns(rle, a, z->top, z->right, z->bottom, &minimum);
    if (minimum == 0)
        for (int i = 0; i < z->right - a; ++i) {
            if (R[i] >= z->bottom - z->top)
                return false;
            if (R[i] == 0) {
                z->right = a + i;
                break;
            }
        }
    return true;
}

// The s's left side: from the box's left, widened left over columns with ink in the s's top row or
// reaching below its rows, while the s stays at most kSWidest wide.
int FindSLeft(const CRleImage& rle, const TLocBox& B, const TSBox& z, double s) {
    int sLeft = B.left;
    while (z.right - (sLeft - 1) <= kSWidest * s) {
        int s1 = 0, e1 = 0;
        if (!probe::ColumnRun(rle, sLeft - 1, z.top, &s1, &e1) && e1 >= z.bottom)
            break;
        --sLeft;
    }
    return sLeft;
}

// The rows of the s, each read from where the row above began: the top and bottom strokes are at least
// as wide as anything between them (an engraved s's spine is cut as wide as its terminals), and no row
// above the bottom stroke reaches past the s's right side (into the f).
bool SStrokesFrameSpine(const CRleImage& rle, const TSBox& z, double s) {
    int topWidth = 0, bottomWidth = 0, middle = 0;
    int x = z.left;
    for (int y = z.top; y < z.bottom; ++y) {
        int s1 = 0, e1 = 0;
        if (!InkRunFrom(rle, x, y, &s1, &e1))
            continue;
        if (e1 > z.right + kSReachPastRight * s) {
            if (bottomWidth > 0)
                break;
            return false;
        }
        const int width = e1 - s1;
        if (y - z.top < kSStrokeRows * s)
            topWidth = std::max(topWidth, width);
        else if (z.bottom - y < kSStrokeRows * s)
            bottomWidth = std::max(bottomWidth, width);
        else if (width > middle) {
            if (width > topWidth)
                return false;
            middle = width;
        }
        x = s1;
    }
    return middle <= bottomWidth;
}

// The s is a letter's size: between kSLeast and kSMostWidth wide, between kSLeast and kSMostHeight high.
bool SHasLetterSize(const TSBox& z, double s) {
    const int sw = z.right - z.left, sh = z.bottom - z.top;
    return !(sw > kSMostWidth * s || sh > kSMostHeight * s || sw < kSLeast * s || sh < kSLeast * s);
}

} // namespace

CDynamicSymbol::CDynamicSymbol(int symbolCode, std::initializer_list<int> features, int limit) {
    code = symbolCode;
    threshold = limit;
    std::copy(features.begin(), features.end(), templ);
}

CPedalSymbol::CPedalSymbol(int symbolCode, std::initializer_list<int> features, int limit) {
    code = symbolCode;
    threshold = limit;
    std::copy(features.begin(), features.end(), templ);
}

int CSymbol::Distance(const CDynamicsRecognizer& r) const {
    const double d = TemplateDistance(r, templ);
    return d > threshold ? -1 : static_cast<int>(d);
}

int CDynamicSymbol::DynamicKind() const {
    switch (code) {
    case 16508:
        return 3;
    case 16509:
        return 4;
    case 16511:
        return 6;
    case 16512:
        return 7;
    case 16513:
        return 8;
    case 16514:
        return 9;
    case 16515:
        return 10;
    case 16554:
        return 13;
    case 16555:
        return 14;
    case 16558:
        return 15;
    default:
        return 5;
    }
}

void CDynamicSymbol::EmitAll(IPageScoreEmitter& builder, int cursor) {
    Sort();
    for (int i = 0; i < GetCount(); ++i) {
        if (i == 0 || GetItem(i).key != GetItem(i - 1).key)
            builder.SeekCursor(cursor, GetItem(i).key);
        builder.AddDynamic(cursor, GetItem(i).box, DynamicKind());
    }
}

void CPedalSymbol::EmitAll(IPageScoreEmitter& builder, int cursor) {
    Sort();
    for (int i = 0; i < GetCount(); ++i) {
        if (i == 0 || GetItem(i).key != GetItem(i - 1).key)
            builder.SeekCursor(cursor, GetItem(i).key);
        builder.AddPedal(cursor, GetItem(i).box, code == 16532 ? 1 : 0);
    }
}

// --- letter tests ------------------------------------------------------------------------------------------

bool CDynamicSymbol::MLegsTest(const TLocBox& B, int stave, CDynamicsRecognizer& r) {
    const CRleImage& rle = r.Rle();
    const double s = r.StaffSpace(stave);
    const int w = B.right - B.left;
    const std::vector<int16_t> P = Columns(rle, B.left, B.top, (B.left + B.right) / 2 + 1, B.bottom);
    const int T = static_cast<int>(0.8 * s);
    if (w / 2 <= 2)
        return false;
    const int n = static_cast<int>(P.size());
    auto at = [&](int i) { return i >= 0 && i < n ? P[i] : 0; };
    int legs = 0, previous = -1, y0 = 0;
    for (int i = 2; i < w / 2; ++i) {
        if (legs >= 1 && at(i) == 0)
            return false;
        const int v = at(i);
        if (v < at(i - 2) || v < at(i - 1) || v < at(i + 1) || v < at(i + 2) || v < T)
            continue;
        if (legs > 0 && i - previous <= 0.3 * s)
            continue;
        if (legs == 3)
            return false;
        int start = 0, end = 0;
        if (legs == 0) {
            if (!probe::ColumnRun(rle, B.left + i, B.top, &start, &end))
                if (!probe::ColumnRun(rle, B.left + i, end, &start, &end))
                    return false;
            y0 = start;
        } else {
            const int x = B.left + (i + previous) / 2;
            if (!probe::ColumnRun(rle, x, y0, &start, &end))
                if (!probe::ColumnRun(rle, x, end, &start, &end))
                    return false;
            if (std::abs(start - y0) > 0.3 * s)
                return false;
        }
        ++legs;
        previous = i;
    }
    return legs == 3;
}

bool CDynamicSymbol::FStemTest(const TLocBox& B, int stave, CDynamicsRecognizer& r) {
    const CRleImage& rle = r.Rle();
    const double s = r.StaffSpace(stave);
    int minimum = 0;
    const int from = (B.left + (B.left + B.right) / 2) / 2;
    Rows(rle, from, B.top, B.right, B.bottom, &minimum);
    if (minimum == 0)
        return false;
    const int m = (B.left + B.right) / 2;
    int heavy = 0;
    for (int y = B.top; y < B.top + 0.5 * s; ++y) {
        int start = 0, end = 0;
        bool left = false;
        if (probe::RowRun(rle, B.left, y, &start, &end)) {
            int gs = 0, ge = 0;
            left = end - start >= 0.3 * s || (!probe::RowRun(rle, end, y, &gs, &ge) && ge <= m);
        } else if (end <= m) {
            int bs = 0, be = 0;
            if (probe::RowRun(rle, end, y, &bs, &be)) {
                int gs = 0, ge = 0;
                const bool gap = !probe::RowRun(rle, be, y, &gs, &ge);
                left = be - bs >= 0.3 * s || (gap && (ge <= m || ge >= B.right - 0.5 * s));
            }
        }
        if (left && ++heavy > 0.3 * s)
            return false;
    }
    if (minimum >= 0.3 * s)
        return true;
    // The stroke that reaches the top row at the right, followed down.
    int start = 0, end = 0;
    if (!probe::RowRun(rle, B.right, B.top, &start, &end)) {
        if (start - 1 < B.left || !probe::RowRun(rle, start - 1, B.top, &start, &end))
            return false;
    }
    long long sum = 0;
    int longest = 0, rows = 0;
    for (int y = B.top; y <= B.bottom; ++y) {
        int s1 = 0, e1 = 0;
        if (!probe::RowRun(rle, start, y, &s1, &e1) && !probe::RowRun(rle, (start + end) / 2, y, &s1, &e1))
            break;
        sum += e1 - s1;
        longest = std::max(longest, e1 - s1);
        ++rows;
        start = s1;
        end = e1;
    }
    if (rows == 0)
        return false;
    return static_cast<int>(sum / rows) >= static_cast<int>(std::floor(0.3 * s)) &&
           longest >= static_cast<int>(std::floor(0.4 * s));
}

bool CDynamicSymbol::PLetterTest(const TLocBox& box, int stave, CDynamicsRecognizer& r) {
    const CRleImage& rle = r.Rle();
    const double s = r.StaffSpace(stave);
    TLocBox B = box;
    int maximum = 0;
    const std::vector<int16_t> P =
        Columns(rle, B.left + kPProfileInset, B.top, B.right, B.bottom, nullptr, &maximum);
    const int n = TrimAtWhiteColumn(P, &B);
    TPPeaks peaks;
    int yb = 0, hs = 0, he = 0;
    return FindPPeaks(P, n, maximum, s, &peaks) && BowlEndsAboveTail(rle, B, B.left + peaks.bowl, s, &yb) &&
           FindBowlHole(rle, B, peaks, yb, &hs, &he) && HoleIsClosed(rle, B, yb, hs, he, s) &&
           StemSideIsStraight(rle, B, s);
}

bool CDynamicSymbol::LeftPTest(const TLocBox& B, int stave, CDynamicsRecognizer& r) {
    const int c = (B.left + B.right) / 2;
    const int right = (B.right + c) / 2;
    const int bottom = (B.bottom + (B.bottom + B.top) / 2) / 2;
    int minimum = 0;
    const std::vector<int16_t> P = Columns(r.Rle(), c, B.top, right, bottom, &minimum);
    int edge = B.right;
    for (int i = 0; i < right - c; ++i)
        if (P[i] == minimum) {
            edge = c + i;
            break;
        }
    return PLetterTest({B.left, B.top, edge, B.bottom}, stave, r);
}

bool CDynamicSymbol::RightPTest(const TLocBox& B, int stave, CDynamicsRecognizer& r) {
    return PLetterTest({(B.left + B.right) / 2, B.top, B.right, B.bottom}, stave, r);
}

// --- the symbols -------------------------------------------------------------------------------------------

int CDynamicPP::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 2.4 * z.s || z.h < 1.4 * z.s)
        return -1;
    const int d = Distance(*r);
    if (d < 0 || !RightPTest(B, stave, *r) || !LeftPTest(B, stave, *r))
        return -1;
    return d;
}

int CDynamicP::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < z.s || z.w >= 2.8 * z.s || z.h < 1.4 * z.s || r->Feature(6) == 0)
        return -1;
    const int d = Distance(*r);
    if (d < 0 || !PLetterTest(B, stave, *r))
        return -1;
    return d;
}

int CDynamicMP::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 2.6 * z.s || z.w > 3.8 * z.s || z.h < 1.5 * z.s)
        return -1;
    const int d = Distance(*r);
    if (d < 0 || !MLegsTest(B, stave, *r) || !RightPTest(B, stave, *r))
        return -1;
    return d;
}

int CDynamicMF::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 2 * z.s || z.h < 2 * z.s)
        return -1;
    const int d = Distance(*r);
    if (d < 0 || !MLegsTest(B, stave, *r) || !FStemTest(B, stave, *r))
        return -1;
    return d;
}

int CDynamicFP::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 2 * z.s || z.h < 2 * z.s)
        return -1;
    const int d = Distance(*r);
    if (d < 0)
        return -1;
    const CRleImage& rle = r->Rle();
    const double s = z.s;
    // The f is cut off where the white gap in the bottom row ends.
    const int m = (B.left + B.right) / 2;
    int u = m;
    int gs = 0, ge = 0;
    if (!probe::RowRun(rle, m, B.bottom - 1, &gs, &ge) && ge < B.right)
        u = ge;
    int top = B.top;
    for (int y = B.top; y < B.bottom; ++y) {
        int s1 = 0, e1 = 0;
        if (probe::RowRun(rle, B.right, y, &s1, &e1) || B.right - s1 < 0.1 * s) {
            top = y;
            break;
        }
    }
    int bottom = B.bottom;
    for (;;) {
        int s1 = 0, e1 = 0;
        if (bottom - 1 <= top || probe::RowRun(rle, u, bottom - 1, &s1, &e1) || e1 < B.right)
            break;
        --bottom;
    }
    if (!PLetterTest({u, top, B.right, bottom}, stave, *r))
        return -1;
    if (u - B.left < 2)
        return d;
    const std::vector<int16_t> P = Columns(rle, B.left, B.top, u, B.bottom);
    for (int i = 1; i < u - B.left; ++i)
        if (P[i] - P[i - 1] > s)
            return -1;
    return d;
}

int CDynamicF::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < z.s || z.h < 2 * z.s || z.h > 4 * z.s || z.w >= 1.5 * z.h)
        return -1;
    const int d = Distance(*r);
    if (d < 0)
        return -1;
    const CRleImage& rle = r->Rle();
    const std::vector<int16_t> columns = Columns(rle, B.left, B.top, B.right, B.bottom);
    for (int i = 0; i < z.w; ++i)
        if (columns[i] >= z.h)
            return -1;
    int minimum = 0, maximum = 0;
    const std::vector<int16_t> rows = Rows(rle, B.left, B.top, B.right, B.bottom, &minimum, &maximum);
    if (minimum == 0 || maximum < 0.5 * z.s)
        return -1;
    int thin = 0;
    for (int i = 0; i < z.h; ++i)
        thin += rows[i] < 0.2 * z.s;
    return thin > z.s ? -1 : d;
}

int CDynamicFF::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 2 * z.s || z.h < 2.1 * z.s || z.w > 1.5 * z.h)
        return -1;
    const CRleImage& rle = r->Rle();
    int minimum = 0, maximum = 0;
    Rows(rle, B.left, B.top, B.right, B.bottom, &minimum);
    if (minimum == 0)
        return -1;
    Columns(rle, B.left, B.top, B.right, B.bottom, &minimum, &maximum);
    if (minimum == 0 || maximum >= z.h - 2)
        return -1;
    if (r->Feature(7) < 0.2 * z.w * z.h)
        return -1;
    // Two templates: the two f's joined and apart.
    static constexpr int kJoined[6] = {265, 156, 11, 12, 0, 4};
    static constexpr int kApart[6] = {250, 164, 11, 10, 0, 0};
    const double d = std::min(TemplateDistance(*r, kJoined), TemplateDistance(*r, kApart));
    return d > threshold ? -1 : static_cast<int>(d);
}

int CDynamicSF::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    // An sf is at least two spaces wide and high.
    if (z.w < 2 * z.s || z.h < 2 * z.s)
        return -1;
    const int d = Distance(*r);
    if (d < 0)
        return -1;
    const CRleImage& rle = r->Rle();
    const double s = z.s;
    const int m = (B.left + B.right) / 2;
    const int q = (B.left + m) / 2;
    // The s: its top, bottom, right and left edges.
    TSBox letter;
    letter.top = STop(rle, B, m, q, s);
    if (letter.top < 0)
        return -1;
    letter.bottom = SBottom(rle, B, letter.top, q, s);
    if (letter.bottom <= letter.top || !FindSRight(rle, B, m, s, &letter))
        return -1;
    letter.left = FindSLeft(rle, B, letter, s);
    if (!SStrokesFrameSpine(rle, letter, s) || !FStemTest(B, stave, *r) || !SHasLetterSize(letter, s))
        return -1;
    return d;
}

int CDynamicSFZ::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 2.8 * z.s)
        return -1;
    // The letters set apart, in a mark at least 2.8 spaces high.
    double d = z.h < 2.8 * z.s ? HUGE_VAL : TemplateDistance(*r, templ);
    // The letters kerned as engravers set them, the s under the f's foot and the z under its arm: a rounder,
    // more compact mark, as high as its f (about 2.5 spaces), which the f and sf marks take from 2 spaces.
    // Its own template, as ff has one for its two f's joined; a Ped., near the first template, is far from
    // it.
    static constexpr int kKerned[6] = {250, 95, 39, 12, 0, 3};
    if (z.h >= 2 * z.s)
        d = std::min(d, TemplateDistance(*r, kKerned));
    return d > threshold ? -1 : static_cast<int>(d);
}

int CPedalPed::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 2.9 * z.s || z.w > 3.8 * z.s || z.h < 1.62 * z.s || z.h > 2.3 * z.s)
        return -1;
    const int d = Distance(*r);
    if (d < 0)
        return -1;
    const CRleImage& rle = r->Rle();
    const int cx = (B.left + B.right) / 2;
    const TPageRecord& page = r->Page();
    if (B.bottom < TopLine(page.staves[0], cx) || B.bottom < TopLine(page.staves[stave], cx))
        return -1;
    int maximum = 0;
    const std::vector<int16_t> rows = Rows(rle, B.left, B.top, B.right, B.bottom, nullptr, &maximum);
    if (maximum < 1.6 * z.s - 3)
        return -1;
    bool low = false;
    for (int i = static_cast<int>(0.75 * z.h); i < z.h; ++i)
        low = low || rows[i] + 3 >= maximum;
    if (!low)
        return -1;
    int minimum = 0;
    const std::vector<int16_t> columns = Columns(rle, B.left, B.top, B.right, B.bottom, &minimum, &maximum);
    // The P's stroke stands in the first third; an engraved d's ascender may be a little taller than it, so
    // the stroke need only reach three quarters of the tallest column.
    bool early = false;
    for (int i = 0; i < z.w / 3; ++i)
        early = early || 4 * columns[i] >= 3 * maximum;
    if (!early)
        return -1;
    if (minimum == 0) {
        int limit = static_cast<int>(0.9 * z.h);
        int stretches = 0, lastMax = -1;
        bool inGap = false;
        for (int i = 0; i < z.w; ++i) {
            const int v = columns[i];
            if (v == maximum) {
                stretches = 0;
                lastMax = i;
            }
            if (v == 0) {
                if (!inGap && ++stretches > 1)
                    return -1;
                inGap = true;
                if (lastMax >= 0 && i > lastMax)
                    limit = static_cast<int>(0.5 * z.s);
            } else {
                inGap = false;
            }
            if (v > limit)
                return -1;
        }
    }
    // The first row below the top third that is open from the left past the middle must lie near the
    // bottom; a mark without such a row passes.
    for (int y = B.top + z.h / 3; y <= B.bottom; ++y) {
        int s1 = 0, e1 = 0;
        if (!probe::RowRun(rle, B.left, y, &s1, &e1) && e1 > cx)
            return B.bottom - y > 0.2 * z.s ? -1 : d;
    }
    return d;
}

int CPedalStar::Recognize(const TLocBox& B, int stave, CDynamicsRecognizer* r) {
    const TBoxSize z = Size(B, stave, *r);
    if (z.w < 0.7 * z.s || z.h < 0.7 * z.s)
        return -1;
    const int d = Distance(*r);
    if (d < 0)
        return -1;
    if (r->Feature(7) < 0.4 * z.w * z.h)
        return -1;
    const CRleImage& rle = r->Rle();
    const int cx = (B.left + B.right) / 2;
    if (B.bottom < TopLine(r->Page().staves[0], cx))
        return -1;
    int minimum = 0, maximum = 0;
    Rows(rle, B.left, B.top, B.right, B.bottom, &minimum, &maximum);
    if (minimum == 0 || maximum >= z.w)
        return -1;
    const int cy = (B.top + B.bottom) / 2;
    int s1 = 0, e1 = 0;
    if (!InkRunFrom(rle, B.left, cy, &s1, &e1))
        return -1;
    for (int x = s1; x < e1; ++x) {
        int a = 0, b = 0;
        if (probe::ColumnRun(rle, x, cy, &a, &b) && b - a > 2 * z.s)
            return -1;
    }
    return d;
}

} // namespace recognition
