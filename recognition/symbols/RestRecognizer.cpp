/*
 * Decides whether a candidate box on a stave holds a rest, and of which kind, from ink runs and
 * profiles of a run-length page image. Recognize first tries the whole and half block test on the
 * box as given, then fits the box to the ink and runs the eighth, sixteenth, thirty-second and
 * quarter tests in that order; the first to accept wins. Each of those four trims its own copy of
 * the box, measures the shape in staff spaces and averages its closeness to a table of ranges.
 * SetStave has to succeed before the tests run, because it fills the spacing, line weight, reach
 * and box size that they share, and the tests overwrite the box size as they trim.
 */
#include "recognition/symbols/RestRecognizer.h"

#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <vector>

namespace recognition {

namespace {

// Acceptance of each classifier's score.
constexpr double kWholeHalfAccept = 0.85;
// The quarter score averages 13 terms of at most 1 each (12 table rows and the thin stretch). Two
// misses still leave up to 11/13 = 0.846, which can pass, while three leave at most 10/13 = 0.769.
constexpr double kQuarterAccept = 0.835;
// A quarter score from here up to kQuarterAccept earns a second scoring on the box as it was
// given; below it the quarter test gives up at once.
constexpr double kQuarterRetry = 0.7;
// With 9 features one miss leaves at most 8/9 = 0.889, so a single feature may fall outside its
// range if the others are nearly exact.
constexpr double kEighthAccept = 0.87;
// With 12 features two misses cap the mean at 10/12 = 0.833, so at most one may miss.
constexpr double kSixteenthAccept = 0.85;
// With 15 features two misses cap the mean at 13/15 = 0.867, so at most one may miss.
constexpr double kThirtySecondAccept = 0.88;
// Staves a rest may stand on.
constexpr int kLastStave = 35;

// Each row is lo, hi, target, and the row order must match the values array in QuarterTest. Here
// the solid-row feature L comes before the solid-column feature C, the reverse of the other three
// tables.
constexpr CRestRecognizer::TFeatureRow kQuarter[] = {
    {0.79, 1.432, 1.16},   {0.526, 1.006, 0.91},  {0.923, 1.01, 0.999},  {0.69, 1.01, 0.98},
    {0.133, 0.843, 0.429}, {0.699, 1.725, 1.274}, {0.022, 0.615, 0.374}, {0.601, 1.288, 1.001},
    {-0.01, 0.43, 0.24},   {-0.01, 0.724, 0.271}, {0.01, 0.524, 0.313},  {0.305, 1.14, 0.725},
};
// Rows pair by position with the values array in EighthTest: relative height, W, C, L, three head
// features, two stroke features.
constexpr CRestRecognizer::TFeatureRow kEighth[] = {
    {0.84, 1.31, 1.034}, {0.57, 1.01, 0.926}, {0.93, 1.01, 1}, {0.86, 1.01, 1},       {0.19, 1.83, 0.664},
    {0.29, 0.93, 0.586}, {0.7, 1.01, 1},      {0.39, 1.51, 1}, {-0.01, 0.456, 0.242},
};
// Rows pair by position with the values in SixteenthTest; the upper head's three features come
// before the lower head's.
constexpr CRestRecognizer::TFeatureRow kSixteenth[] = {
    {0.83, 1.245, 1.098}, {0.64, 1.01, 0.882}, {0.99, 1.01, 1},      {0.79, 1.01, 1},
    {0.46, 0.851, 0.625}, {0.39, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.39, 0.82, 0.631},
    {0.39, 0.973, 0.599}, {0.69, 1.01, 0.836}, {0.89, 1.91, 1.611},  {0.08, 0.41, 0.21},
};
// Rows pair by position with the values in ThirtySecondTest: four box features, then height, width
// and fill of the top, middle and bottom heads, then the stroke.
constexpr CRestRecognizer::TFeatureRow kThirtySecond[] = {
    {0.99, 1.31, 1.15},   {0.49, 0.91, 0.882},  {0.99, 1.01, 1},      {0.99, 1.01, 1},
    {0.34, 0.76, 0.625},  {0.434, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.34, 0.81, 0.625},
    {0.434, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.34, 0.76, 0.625},  {0.434, 0.81, 0.567},
    {0.732, 1.01, 0.865}, {0.79, 1.31, 0.9},    {0.09, 0.41, 0.21},
};

// Taking the table by reference fixes N at compile time, so the count follows the table. The
// values array is a bare pointer and must hold at least N entries.
template <size_t N> double ScoreTable(const CRestRecognizer::TFeatureRow (&rows)[N], const double* values) {
    return CRestRecognizer::Score(rows, values, static_cast<int>(N));
}

// Ink per row, with entry i standing for row r.top + i even when the box begins above the page.
// Two spare zeros follow the last row, so p[0] can be read even for an empty box.
std::vector<int16_t> RowProfile(const CRleImage& rle, const TLocBox& r) {
    std::vector<int16_t> p(static_cast<size_t>(std::max(r.bottom - r.top, 0)) + 2, 0);
    if (r.bottom > r.top && r.right > r.left) {
        std::vector<int16_t> clipped(p.size() + static_cast<size_t>(std::max(0, -r.top)), 0);
        const probe::TProfileStats st = probe::Rows(rle, r.left, r.top, r.right, r.bottom, clipped.data());
        // The probe's first entry is taken as page row 0 when r.top is negative, so it is shifted
        // down. With r.top = -3 and r.bottom = 5, p[0] to p[2] stay zero and the first measured
        // row lands in p[3].
        const int offset = std::max(0, -r.top);
        for (int i = 0; i < st.length && offset + i < static_cast<int>(p.size()); ++i)
            p[offset + i] = clipped[i];
    }
    return p;
}

// The same as RowProfile turned by a quarter: entry i is the ink of column r.left + i, with
// columns left of the page held at zero.
std::vector<int16_t> ColumnProfile(const CRleImage& rle, const TLocBox& r) {
    std::vector<int16_t> p(static_cast<size_t>(std::max(r.right - r.left, 0)) + 2, 0);
    if (r.bottom > r.top && r.right > r.left) {
        std::vector<int16_t> clipped(p.size() + static_cast<size_t>(std::max(0, -r.left)), 0);
        const probe::TProfileStats st = probe::Columns(rle, r.left, r.top, r.right, r.bottom, clipped.data());
        const int offset = std::max(0, -r.left);
        for (int i = 0; i < st.length && offset + i < static_cast<int>(p.size()); ++i)
            p[offset + i] = clipped[i];
    }
    return p;
}

// The quarter rest's rules, in staff spaces unless said.
// A quarter rest fills its rows: at most this share of them may be white.
constexpr double kQuarterMostEmptyRows = 0.05;
// A lowest row's run narrower than this belongs to the rest's own contour (a staff line is longer).
constexpr double kQuarterContourRun = 2;
// A run this narrow is the rest's thin zigzag stroke.
constexpr double kQuarterThinRun = 0.3;
// An edge moving more than this (and more than a pixel) between rows leaves the thin stroke.
constexpr double kQuarterEdgeJump = 0.05;
// The hook is looked for from this far below the top.
constexpr double kQuarterHookFrom = 1.5;
// Rows narrower than this may be the hook's or the upper zigzag's fullest.
constexpr double kQuarterNarrowRow = 1.3;
// The upper zigzag is looked for from this far below the top.
constexpr double kQuarterUpperFrom = 0.3;
// A quarter rest's height.
constexpr double kQuarterHeight = 2.55;
// The thin stretch's expected length.
constexpr double kQuarterThinTarget = 0.2;
// Off the staff only this many rows at either end of the box may be white.
constexpr double kQuarterWhiteEnds = 0.1;

// The ink run of row y from `left`, or the first one after the white gap there when it ends before `right`.
void RunFromLeft(const CRleImage& rle, int left, int right, int y, int* s, int* e) {
    // On white, RowRun leaves *e at the end of the gap, which is where the next run begins. If the
    // gap reaches `right`, *s and *e go on describing the gap, so a caller measuring *e - *s gets
    // a white width.
    if (!probe::RowRun(rle, left, y, s, e) && *e < right)
        probe::RowRun(rle, *e, y, s, e);
}

// The rows at the top whose ink spans the whole box (or whose next two rows' ink does) are a staff line
// or a beam, not the rest: they go.
void DropSpanningTopRows(const CRleImage& rle, TLocBox* R) {
    // The run has to pass the right edge, not just touch it, so ink that exactly fills the box is
    // not taken for a line.
    auto spans = [&](int y) {
        int start = 0, end = 0;
        return probe::RowRun(rle, R->left, y, &start, &end) && start <= R->left && end > R->right;
    };
    // Looking two rows ahead removes thin ink lying just above a line together with it: a line on
    // rows top + 2 and top + 3 moves the top by four rows. The box may end up empty, which
    // QuarterTest checks before going on.
    while (R->top < R->bottom && (spans(R->top) || spans(R->top + 1) || spans(R->top + 2)))
        ++R->top;
}

// False when too many rows are white for a quarter rest; else the bottom rows at least half full (a
// staff line under the rest) go.
bool TrimFullBottomRows(const CRleImage& rle, TLocBox* R) {
    // The profile is taken once. Only the bottom moves below, so indices counted from R->top stay
    // valid. The box must have at least one row, since n is a divisor.
    const std::vector<int16_t> rows = RowProfile(rle, *R);
    const int n = R->bottom - R->top;
    int empty = 0;
    for (int i = 0; i < n; ++i)
        empty += rows[i] == 0;
    // With 40 rows, two white ones (0.05) are still accepted and three (0.075) are not.
    if (static_cast<double>(empty) / n > kQuarterMostEmptyRows)
        return false;
    const int half = (R->right - R->left) / 2;
    while (R->bottom - R->top > 1 && rows[R->bottom - 1 - R->top] >= half)
        --R->bottom;
    return true;
}

// Where the lowest rows are narrow (the rest's own contour, under the row above it), the box widens to
// the runs of the rows above them.
void WidenToContour(const CRleImage& rle, double s, TLocBox* R) {
    // Walks from the bottom up to the second row. The box is widened in place, so each later row
    // is read from the new left edge.
    for (int y = R->bottom - 1; y > R->top; --y) {
        int rs = 0, re = 0;
        int x = R->left;
        if (!probe::RowRun(rle, x, y, &rs, &re)) {
            // The row is white across the whole box and has no run to follow.
            if (re >= R->right)
                continue;
            x = re;
            if (!probe::RowRun(rle, x, y, &rs, &re))
                continue;
        }
        if (re - rs >= kQuarterContourRun * s)
            continue;
        // The run may stick out of the box, so its middle is taken from the part inside; the row
        // above is then probed at that column to find the ink joined to it.
        const int mid = (std::max(rs, R->left) + std::min(re, R->right)) / 2;
        int s2 = 0, e2 = 0;
        if (!probe::RowRun(rle, mid, y - 1, &s2, &e2) || e2 - s2 >= kQuarterContourRun * s)
            continue;
        R->right = std::max(R->right, e2);
        R->left = std::min(R->left, s2);
    }
}

// The rows of the longest stretch of a thin run going down straight that ends in the lower half: the
// stretch ends where both edges jump or where the run is no longer thin.
int ThinStretchRows(const CRleImage& rle, double s, const TLocBox& R) {
    const int h = R.bottom - R.top;
    // The pixel floor keeps one-pixel steps from ending a stretch on small staves. At a spacing of
    // 20 both limits are 1 pixel, and a run counts as thin up to 6 pixels.
    const double jump = std::max(1.0, kQuarterEdgeJump * s);
    int best = 0, current = 0;
    bool in = false;
    int ps = 0, pe = 0;
    RunFromLeft(rle, R.left, R.right, R.top, &ps, &pe);
    if (pe - ps <= kQuarterThinRun * s)
        in = true, current = 1;
    for (int y = R.top + 1; y < R.bottom; ++y) {
        int rs = 0, re = 0;
        // The run is followed from the middle of the previous one; where that column is white, the
        // row's first run from the left takes over.
        if (!probe::RowRun(rle, (ps + pe) / 2, y, &rs, &re))
            RunFromLeft(rle, R.left, R.right, y, &rs, &re);
        // For a run that leaves the box the left edge is treated as unmoved, so the two-edge jump
        // cannot fire and only the width can end the stretch on this row.
        if (rs < R.left || re > R.right)
            rs = ps;
        const bool jumped =
            (std::abs(rs - ps) > jump && std::abs(re - pe) > jump) || re - rs > kQuarterThinRun * s;
        if (in && jumped) {
            // Row y - 1 was the stretch's last; a stretch that ended in the upper half is dropped.
            if (y - 1 >= R.top + h / 2)
                best = std::max(best, current);
            in = false;
            current = 0;
        } else if (in) {
            ++current;
        }
        // This comes after the ending step so that a thin run that has just jumped starts a new
        // stretch on the same row.
        if (!in && re - rs <= kQuarterThinRun * s) {
            in = true;
            current = 1;
        }
        ps = rs, pe = re;
    }
    // A stretch still open here reaches the bottom row, so it ends in the lower half by itself.
    if (in)
        best = std::max(best, current);
    return best;
}

// A row of a band (its index from the band's top, -1 for none) and its ink.
struct TFullestRow {
    int row = -1, count = -1;
};

// The fullest narrow row of rows [top, bottom), the lowest on a tie: a row as wide as the rest is not
// its hook. `fromLeft` reads each row's run from the box's left edge, else at column `x`.
TFullestRow FullestNarrowRow(const CRleImage& rle, double s, const TLocBox& R, int top, int bottom, int x,
                             bool fromLeft) {
    // The width limit looks at the one run found in the row, but the rows are ranked by all their
    // ink inside the box.
    const std::vector<int16_t> rows = RowProfile(rle, {R.left, top, R.right, bottom});
    TFullestRow best;
    for (int i = bottom - top - 1; i >= 0; --i) {
        int rs = 0, re = 0;
        if (fromLeft)
            RunFromLeft(rle, R.left, R.right, top + i, &rs, &re);
        else
            probe::RowRun(rle, x, top + i, &rs, &re);
        if (re - rs < kQuarterNarrowRow * s && rows[i] > best.count)
            best = {i, rows[i]};
    }
    return best;
}

// The shape of a quarter rest's lower half and upper zigzag, each a row's place (in two staff spaces) and
// its ink (in staff spaces): the hook's fullest row from the bottom, the waist's thinnest row in the
// space above it from that space's top, and the upper zigzag's fullest row from the waist's top.
struct TQuarterShape {
    double hookRow = 0, hookInk = 0;
    double waistRow = 0, waistInk = 0;
    double upperRow = 0, upperInk = 0;
};

// Works from the bottom up, each step bounding the next: the hook sets the band for the waist, and
// that band's top is the floor for the upper zigzag. Without a hook bandTop stays at R.top, the
// upper search is skipped too and all six values remain 0. Four of them then miss their table
// ranges, capping the score at 9/13 = 0.69, below even the retry limit.
TQuarterShape QuarterShapeOf(const CRleImage& rle, double s, const TLocBox& R) {
    TQuarterShape shape;
    const int from = R.top + static_cast<int>(kQuarterHookFrom * s);
    int bandTop = R.top;
    if (from < R.bottom) {
        const int n = R.bottom - from;
        const TFullestRow hook = FullestNarrowRow(rle, s, R, from, R.bottom, (R.left + R.right) / 2, false);
        if (hook.row >= 0) {
            // Counted from the bottom of the band: at a spacing of 20, row 12 of 21 gives (20 -
            // 12) / 40 = 0.2.
            shape.hookRow = (n - 1 - hook.row) / (2 * s);
            shape.hookInk = hook.count / s;
            const int at = from + hook.row;
            // The band is one staff space high and ends with the hook's own row, unless the box's
            // top cuts it short.
            bandTop = std::max(R.top, at - static_cast<int>(s) + 1);
            const std::vector<int16_t> band = RowProfile(rle, {R.left, bandTop, R.right, at + 1});
            int minAt = 0;
            // The strict comparison keeps the topmost of equally thin rows.
            for (int i = 1; i < at + 1 - bandTop; ++i)
                if (band[i] < band[minAt])
                    minAt = i;
            shape.waistRow = minAt / (2 * s);
            shape.waistInk = band[minAt] / s;
        }
    }
    const int upperTop = R.top + static_cast<int>(kQuarterUpperFrom * s);
    if (upperTop < bandTop) {
        const int n = bandTop - upperTop;
        const TFullestRow upper = FullestNarrowRow(rle, s, R, upperTop, bandTop, R.left, true);
        if (upper.row >= 0) {
            shape.upperRow = (n - 1 - upper.row) / (2 * s);
            shape.upperInk = upper.count / s;
        }
    }
    return shape;
}

// The fullest column of the box, the last on a tie: its index and its ink.
void FullestColumn(const CRleImage& rle, const TLocBox& R, int* last, int* most) {
    const std::vector<int16_t> columns = ColumnProfile(rle, R);
    *most = 0;
    *last = 0;
    // The >= moves to later columns on a tie; for a box without ink *most stays 0 and *last ends
    // on the final column.
    for (int i = 0; i < R.right - R.left; ++i)
        if (columns[i] >= *most)
            *most = columns[i], *last = i;
}

// Whether a row inside the box, but for a tenth of a space at either end, is white: off the staff a
// rest is one piece.
bool HasWhiteRowInside(const CRleImage& rle, double s, const TLocBox& R) {
    const int h = R.bottom - R.top;
    // Truncated to whole rows: 2 at a spacing of 20, and 0 below 10, where each row of the box
    // must then hold ink.
    const int cut = static_cast<int>(kQuarterWhiteEnds * s);
    const std::vector<int16_t> rows = RowProfile(rle, R);
    for (int i = cut; i < h - cut; ++i)
        if (rows[i] == 0)
            return true;
    return false;
}

} // namespace

// The mean closeness of the values to their targets. A value strictly between lo and hi adds 1
// minus its distance from the target, and one outside adds 0 but still counts in the divisor.
// Against the first row of kEighth, 1.0 adds 1 - 0.034 = 0.966, while 1.4 adds nothing.
double CRestRecognizer::Score(const TFeatureRow* rows, const double* values, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
        if (rows[i].lo < values[i] && values[i] < rows[i].hi)
            sum += 1 - std::fabs(values[i] - rows[i].target);
    return n > 0 ? sum / n : 0;
}

// The image and page are kept as pointers, so both must outlive the recognizer. A null page makes
// SetStave refuse each stave.
CRestRecognizer::CRestRecognizer(const CRleImage* rle, const TPageRecord* page, int16_t* buffer, int length)
    : rle_(rle), page_(page), buffer_(buffer), length_(length) {}

// Loads the state shared by the other methods for one stave and box. On a stave out of range it
// returns false before touching any of it, so values from an earlier call remain.
bool CRestRecognizer::SetStave(const TLocBox& box, int stave) {
    if (stave > kLastStave || stave < 0 || !page_ || stave >= page_->staveCount)
        return false;
    stave_ = &page_->staves[stave];
    // The spacing divides nearly every feature, hence the floor of 1.
    s_ = std::max(stave_->spacing, 1);
    ink_ = stave_->lineWeight;
    // The farthest a rest may extend, in pixels: four spaces and the line weight. It bounds the
    // box fitting, the accepted box size and the head sizes.
    reach_ = ink_ + static_cast<int>(4 * s_);
    h_ = box.bottom - box.top;
    w_ = box.right - box.left;
    return true;
}

// Slot 0 carries the column in; slots 1 to 5 are read afterwards as the rows of the five lines,
// from the top one down.
void CRestRecognizer::Lines(int x, int32_t y[6]) const {
    y[0] = x;
    CPageRecognizer::GetStaveLinesAtX(y, stave_);
}

int CRestRecognizer::NearestLineDistance(int y, const int32_t lines[6]) const {
    int best = INT_MAX;
    // Starts at 1 because slot 0 holds the column, not a line.
    for (int l = 1; l <= 5; ++l)
        best = std::min(best, std::abs(y - lines[l]));
    return best;
}

// Returns 0 for a row white from left to right, 1 for one black all the way and 2 for a mixed one.
// A single probe is enough: if the run at `left` does not cover the span, the row has both
// colours.
int CRestRecognizer::RowKind(int y, int left, int right) const {
    int start = 0, end = 0;
    const bool ink = probe::RowRun(*rle_, left, y, &start, &end);
    if (start <= left && end >= right)
        return ink ? 1 : 0;
    return 2;
}

bool CRestRecognizer::ColumnWhite(int x, int top, int bottom) const {
    // An empty span counts as white. TrimColumns relies on this when a space between two lines
    // lies outside the box.
    if (bottom <= top)
        return true;
    int start = 0, end = 0;
    return !probe::ColumnRun(*rle_, x, top, &start, &end) && end >= bottom;
}

bool CRestRecognizer::RowBlackAcross(int y, int left, int right) const {
    int start = 0, end = 0;
    return probe::RowRun(*rle_, left, y, &start, &end) && start <= left && end >= right;
}

int CRestRecognizer::CountInk(const TLocBox& r) const {
    if (r.right <= r.left || r.bottom <= r.top)
        return 0;
    int total = 0;
    for (int16_t v : RowProfile(*rle_, r))
        total += v;
    return total;
}

// On success *kind is 2 for whole, 3 for half, 4 for quarter, 5 for eighth, 6 for sixteenth and 7
// for thirty-second, and *score is the closeness in hundredths, cut down (0.874 gives 87). On
// failure both are 0 and *box is unchanged. A whole or half rest also leaves *box as it was.
bool CRestRecognizer::Recognize(TLocBox* box, int stave, int* kind, int* score) {
    *kind = 0;
    *score = 0;
    TLocBox R = *box;
    if (!SetStave(R, stave))
        return false;
    bool whole = false;
    double value = 0;
    // Runs on the unfitted box, because the fitting below passes over solid rows near staff lines,
    // and a whole or half rest is a solid block beside one.
    if (WholeHalfTest(R, &whole, &value)) {
        *kind = whole ? 2 : 3;
        *score = static_cast<int>(value * 100);
        return true;
    }
    FitRestBox(&R);
    // The second pass starts from the first one's columns: rows are judged across the full width,
    // so a changed width can change which rows count as white, solid or mixed.
    FitRestBox(&R);
    TrimColumns(&R);
    R.right += 1;
    // Refreshes h_ and w_ for the fitted box; the stave was already accepted above.
    SetStave(R, stave);
    int32_t lines[6];
    Lines((R.left + R.right) / 2, lines);
    const int s4 = static_cast<int>(4 * s_);
    // More than four spaces above the top line or below the bottom one is too far from the stave.
    if (R.bottom < lines[1] - s4 || R.top > lines[5] + s4)
        return false;
    // With a spacing of 20 and a line weight of 10 the reach is 90, so heights of 21 to 89 and
    // widths of 11 to 89 go on.
    if (h_ >= reach_ || w_ >= reach_ || h_ <= s_ || w_ <= 0.5 * s_)
        return false;
    struct TTest {
        int kind;
        double (CRestRecognizer::*test)(TLocBox*);
    };
    // The order decides between shapes that would pass more than one test, since scores are not
    // compared across tests.
    static constexpr TTest kTests[] = {{5, &CRestRecognizer::EighthTest},
                                       {6, &CRestRecognizer::SixteenthTest},
                                       {7, &CRestRecognizer::ThirtySecondTest},
                                       {4, &CRestRecognizer::QuarterTest}};
    for (const TTest& t : kTests) {
        TLocBox tried = R;
        // Each test changes h_ and w_ while trimming, so they are set back to the fitted box
        // before the next one.
        SetStave(R, stave);
        const double v = (this->*t.test)(&tried);
        if (v >= 0) {
            *kind = t.kind;
            *score = static_cast<int>(v * 100);
            *box = tried;
            return true;
        }
    }
    return false;
}

// Takes the box by value, so the growth to the right stays local. The position gives the kind, and
// the height, width and density of the block give the score.
bool CRestRecognizer::WholeHalfTest(TLocBox R, bool* whole, double* score) {
    *whole = false;
    *score = 0;
    const double s = s_;
    if (h_ > 5 * s || h_ <= 0 || w_ <= 0)
        return false;
    int32_t y[6];
    Lines((R.left + R.right) / 2, y);
    bool wholeFlag = false, halfFlag = false;
    const int m = static_cast<int16_t>((R.top + R.bottom) / 2);
    const int d = static_cast<int>(0.5 * s);
    const int t = (ink_ / 5 + 2) / 4;
    // The middle of a whole rest lies just below the second line, that of a half rest just above
    // the third. With a spacing of 20 and a line weight of 10, d is 10 and t is 1: for lines at
    // rows 100 and 120, middles of 100 to 109 mean whole and 111 to 120 half.
    if (m - y[2] < d && m - y[2] > -t)
        wholeFlag = true;
    if (y[3] - m < d && y[3] - m > -t)
        halfFlag = true;
    // The block may reach past the candidate to the right.
    for (int grown = 0; grown < reach_; ++grown) {
        int start = 0, end = 0;
        // A column belongs to the block if its ink through the middle row is taller than 0.85 of
        // the box.
        if (!probe::ColumnRun(*rle_, R.right, m, &start, &end) || end - start <= 0.85 * h_)
            break;
        ++R.right;
    }
    if (!wholeFlag && !halfFlag) {
        // Away from those two lines the block must have a line of its own: a run near its top
        // reaching half a space past the box means it hangs (whole), one near its bottom means it
        // sits (half). Rows within about a fifth of a space of each edge are tried.
        for (int k = static_cast<int>(-0.2 * s); k < 0.2 * s; ++k) {
            int start = 0, end = 0;
            if (probe::RowRun(*rle_, R.left, R.top - k, &start, &end) && end - R.left > w_ + 0.5 * s)
                wholeFlag = true;
            if (probe::RowRun(*rle_, R.left, R.bottom + k, &start, &end) && end - R.left > w_ + 0.5 * s)
                halfFlag = true;
        }
        // Long runs at both edges leave the kind undecided.
        if (wholeFlag && halfFlag)
            return false;
    }
    // w_ still holds the width before the growth, so it is measured again.
    const int w = R.right - R.left;
    const double hs = h_ / s;
    const double ws = w / s;
    const double density = static_cast<double>(CountInk(R)) / (static_cast<double>(w) * h_);
    double sum = 0;
    // Each feature inside its range adds up to 1. A block 0.6 spaces high and 1.4 wide with
    // density 0.97 scores (0.95 + 0.9 + 0.97) / 3 = 0.94. One feature out of range leaves at most
    // 0.67, so all three must fit.
    if (0.44 < hs && hs < 0.91)
        sum += 1 - std::fabs(hs - 0.65);
    if (0.923 < ws && ws < 1.96)
        sum += 1 - std::fabs(ws - 1.5);
    if (0.89 < density && density < 1.01)
        sum += 1 - std::fabs(density - 1);
    *score = sum / 3;
    *whole = wholeFlag;
    return *score > kWholeHalfAccept && (wholeFlag || halfFlag);
}

// Moves the rows first and the columns second, because the column bands are cut from the new top
// and bottom. While the rows move, `bottom` is the last row inside the box.
void CRestRecognizer::FitRestBox(TLocBox* R) const {
    if (R->right <= R->left || R->bottom <= R->top)
        return;
    int32_t lines[6];
    Lines((R->left + R->right) / 2, lines);
    const double near = 0.3 * s_;
    auto onLine = [&](int c) { return NearestLineDistance(c, lines) < near; };
    const int L = R->left, Rr = R->right;
    // Rows: the walk passes white rows and staff lines and stops at the sign's ink.
    int bottom = R->bottom - 1;
    while (bottom > R->top) {
        const int kind = RowKind(bottom, L, Rr);
        if (kind == 0) {
            --bottom;
            continue;
        }
        if (kind == 1) {
            if (!onLine(bottom))
                break;
            --bottom;
            continue;
        }
        // A mixed row is taken as the sign's when the row above is mixed too, or when it lies away
        // from a line with a solid row above. Otherwise it is passed over, such as a broken edge
        // row of a staff line.
        const int next = RowKind(bottom - 1, L, Rr);
        if (next == 2 || (next == 1 && !onLine(bottom)))
            break;
        --bottom;
    }
    int top = R->top;
    while (top < bottom) {
        const int kind = RowKind(top, L, Rr);
        if (kind == 0) {
            ++top;
            continue;
        }
        if (kind == 1) {
            if (!onLine(top))
                break;
            ++top;
            continue;
        }
        const int next = RowKind(top + 1, L, Rr);
        if (next == 2 || (next == 1 && !onLine(top)))
            break;
        ++top;
    }
    // The walk may have started inside the sign, so the edge moves back out over mixed rows, up to
    // the reach.
    while (RowKind(bottom + 1, L, Rr) == 2 && bottom + 1 - top < reach_)
        ++bottom;
    // From here on `bottom` is exclusive, like the box's own.
    ++bottom;
    while (RowKind(top - 1, L, Rr) == 2 && bottom - (top - 1) < reach_)
        --top;
    R->top = top;
    R->bottom = std::max(bottom, top);

    // Columns: the edges move out to white columns, looked at between the staff lines only.
    const int c = static_cast<int>(0.3 * s_);
    std::vector<std::pair<int, int>> bands;
    // True when the box, with a margin of 0.3 spaces, overlaps the staff; a box wholly above or
    // below it has no lines to avoid and is looked at over its full height.
    const bool reaches = (R->top >= lines[1] - c || R->bottom >= lines[1] - c) &&
                         (R->top <= lines[5] + c || R->bottom <= lines[5] + c);
    if (reaches) {
        if (R->top < lines[1])
            bands.emplace_back(R->top, lines[1] - c);
        // Staff lines would make every column look inked, so each band keeps clear of them: at a
        // spacing of 20, lines at 100 and 120 give rows 106 to 113. Spaces outside the box produce
        // empty or reversed bands, which are skipped below.
        for (int l = 1; l < 5; ++l)
            bands.emplace_back(std::max(R->top, lines[l] + c), std::min(R->bottom, lines[l + 1] - c));
        if (lines[5] < R->bottom)
            bands.emplace_back(lines[5] + c, R->bottom);
    } else {
        bands.emplace_back(R->top, R->bottom);
    }
    const int left0 = R->left;
    for (const auto& [a, b] : bands) {
        if (b <= a)
            continue;
        // Both limits are measured from the left edge before any growth, so they do not drift from
        // band to band.
        while (!ColumnWhite(R->right, a, b) && R->right < left0 + reach_)
            ++R->right;
        while (!ColumnWhite(R->left, a, b) && left0 - R->left < reach_)
            --R->left;
    }
    // The walk leaves the left edge on a white column, which is not part of the sign; the right
    // edge is exclusive and needs no such step.
    R->left += 1;
}

// Drops columns at either side that hold nothing but staff line. A column is empty when the spaces
// between the lines, kept 0.35 spaces clear of them, are white and no run through a line goes far
// below it.
void CRestRecognizer::TrimColumns(TLocBox* R) const {
    int32_t y[6];
    Lines((R->left + R->right) / 2, y);
    const int d = static_cast<int>(0.35 * s_);
    auto empty = [&](int x) {
        if (!ColumnWhite(x, R->top, std::min(R->bottom, y[1] - d)))
            return false;
        for (int l = 1; l < 5; ++l)
            if (!ColumnWhite(x, std::max(R->top, y[l] + d), std::min(R->bottom, y[l + 1] - d)))
                return false;
        if (!ColumnWhite(x, std::max(R->top, y[5] + d), R->bottom))
            return false;
        // Catches ink hidden by the margins around the lines: a run through line y[l] ending more
        // than 10 pixels below it is more than the line itself.
        for (int l = 1; l <= 5; ++l) {
            if (y[l] < R->top || y[l] >= R->bottom)
                continue;
            int start = 0, end = 0;
            if (probe::ColumnRun(*rle_, x, y[l], &start, &end) && end > y[l] + 10)
                return false;
        }
        return true;
    };
    while (R->left < R->right && empty(R->left))
        ++R->left;
    // Stops with one column left, so this side cannot empty the box.
    while (R->right - 1 > R->left && empty(R->right - 1))
        --R->right;
}

// Tells whether the ink per column swings too much for the eighth and quarter tests: one large
// step between neighbouring columns, or two separate rises. A box of one column is not ragged.
bool CRestRecognizer::IsRagged(const TLocBox& R) {
    const std::vector<int16_t> p = ColumnProfile(*rle_, R);
    const int n = R.right - R.left;
    if (n <= 0)
        return false;
    // The largest step allowed between neighbours is a full space on small staves and three
    // quarters of one from a spacing of 20 up, where it is 15 pixels.
    const int c = s_ >= 20 ? static_cast<int>(0.75 * s_) : static_cast<int>(s_);
    const int d = static_cast<int>(0.3 * s_);
    for (int i = 1; i < n; ++i)
        if (std::abs(p[i] - p[i - 1]) > c)
            return true;
    // A rise counts once the ink climbs more than d above the lowest value since the last fall,
    // and a fall must drop more than d before another rise can count, so small ripples are
    // ignored. At a spacing of 20, d is 6: columns 4, 12, 5, 13 rise by 8, fall by 7 and rise by
    // 8, which makes two rises.
    int rises = 0;
    bool seekRise = true;
    int low = p[0], high = p[0];
    for (int i = 1; i < n; ++i) {
        if (seekRise) {
            low = std::min<int>(low, p[i]);
            if (p[i] - low > d) {
                if (++rises >= 2)
                    return true;
                seekRise = false;
                high = p[i];
            }
        } else {
            high = std::max<int>(high, p[i]);
            if (high - p[i] > d) {
                seekRise = true;
                low = p[i];
            }
        }
    }
    return false;
}

// Fills the three features used by all four table tests: W for the width, C for the share of
// columns not black from top to bottom, and L for the share of rows not black from side to side. C
// and L near 1 mean an open shape, not a block or a beam.
void CRestRecognizer::SharedFeatures(const TLocBox& R, double* W, double* C, double* L) {
    const int w = R.right - R.left;
    const int h = R.bottom - R.top;
    // A scaled width above 1 is replaced by its inverse, so W never exceeds 1 and falls off on
    // both sides of the expected width. At a spacing of 20, 20 pixels give 0.893, while 28 pixels
    // give 1.25 and so 0.8.
    const double r = (w / s_) * 0.8928571428571428;
    *W = r <= 1 ? r : (r > 0 ? 1 / r : 0);
    const std::vector<int16_t> columns = ColumnProfile(*rle_, R);
    int full = 0;
    for (int i = 0; i < w; ++i)
        full += columns[i] >= h;
    *C = w > 0 ? 1 - static_cast<double>(full) / w : 0;
    if (w <= 0 || h <= 0) {
        *L = 0;
        return;
    }
    int32_t lines[6];
    Lines((R.left + R.right) / 2, lines);
    int rows = 0;
    // Solid rows within 0.3 spaces of a staff line are put down to the line and do not lower L.
    // Two other solid rows in 40 give 0.95.
    for (int y = R.top; y < R.bottom; ++y)
        if (RowBlackAcross(y, R.left, R.right) && NearestLineDistance(y, lines) >= 0.3 * s_)
            ++rows;
    *L = 1 - static_cast<double>(rows) / h;
}

double CRestRecognizer::HeadFill(const TLocBox& head) const {
    const double area = static_cast<double>(head.right - head.left) * (head.bottom - head.top);
    return area > 0 ? CountInk(head) / area : 0;
}

// Looks for a thin stroke rising from the foot of the box, trying the lowest rows one by one and
// the runs in each from left to right. The first trace that is long and thin enough is returned,
// not the longest.
CRestRecognizer::TStroke CRestRecognizer::TraceStroke(const TLocBox& R) const {
    TStroke out;
    // Serves twice: as the number of rows above the last one where a trace may start, and as the
    // pixels a run may widen from one row to the next.
    const int g = std::max(5, ink_ / 5 + 2);
    const int h = R.bottom - R.top;
    // A staff line crossing the stem is not where the stem ends: the trace goes on through it.
    int32_t lines[6];
    Lines((R.left + R.right) / 2, lines);
    const int lineRows = std::max(1, ink_ / 5);
    auto onStaffLine = [&](int y, int start, int end) {
        return end - start >= R.right - R.left && NearestLineDistance(y, lines) <= lineRows;
    };
    for (int row = R.bottom - 1; row >= R.bottom - 1 - g && row >= R.top; --row) {
        int x = static_cast<int>(R.left - 0.3 * s_);
        while (x < R.right) {
            int start = 0, end = 0;
            if (!probe::RowRun(*rle_, x, row, &start, &end)) {
                x = std::max(end, x + 1);
                continue;
            }
            // A start: follow the run upwards through the middle of each previous run.
            int prevStart = start, prevEnd = end;
            int total = end - start;
            int rows = 1;
            int y = row - 1;
            int crossed = 0;
            for (; y >= R.top; --y) {
                int s = 0, e = 0;
                if (!probe::RowRun(*rle_, (prevStart + prevEnd) / 2, y, &s, &e))
                    break;
                // A line's rows are skipped without touching the previous run or the mean, so the
                // stem is picked up below its old middle. The cap keeps a thick solid block from
                // being skipped as a line.
                if (onStaffLine(y, s, e) && ++crossed <= lineRows + 2)
                    continue;
                crossed = 0;
                const int width = e - s;
                const int prev = prevEnd - prevStart;
                // The trace ends where the stroke opens into a head or flag: a run much wider than
                // the last one, or, after five rows, a last run at least twice the mean width.
                if (width > prev + g || (prev > 1 && width >= 2 * prev) ||
                    (prev > 4 && width >= 1.6 * prev) || (rows > 5 && prev >= 2.0 * total / rows))
                    break;
                total += width;
                ++rows;
                prevStart = s;
                prevEnd = e;
            }
            const int untraced = y + 1 - R.top;
            // The mean width is rounded up: 150 pixels over 39 rows give 4. The length is taken
            // from the foot of the box even if the trace began a few rows higher; with 60 rows, 20
            // of them untraced, at a spacing of 20, it is 39 / 20 = 1.95.
            const int mean = (total + rows - 1) / rows;
            const double length = (h - untraced - 1) / s_;
            const double width = mean / s_;
            if (length > 0.4 && width < 0.5) {
                out.found = true;
                out.length = length;
                out.width = width;
                // The box is upright at the lowest run's left edge and one mean width wide; a
                // slanting stroke leaves it further up.
                out.box = {start, y + 1, start + mean, row + 1};
                return out;
            }
            // Moving on by at least one column guarantees that the scan ends.
            x = std::max(end, x + 1);
        }
    }
    return out;
}

// Searches the left 55 percent or so of the box's width in its top 0.7 spaces. The box may be
// filled in while `found` stays false, as for an oversized blob, so callers must test `found`.
CRestRecognizer::THead CRestRecognizer::EighthHead(const TLocBox& R) const {
    THead head;
    const int w = R.right - R.left;
    const int limit = R.right - static_cast<int>(0.45 * w);
    const TLocBox band{R.left, R.top, limit, R.top + static_cast<int>(0.7 * s_) + 1};
    if (band.right <= band.left || band.bottom <= band.top)
        return head;
    // The blob at the upper left end of the flag: the rows around the fullest one that keep half its ink.
    const std::vector<int16_t> rows = RowProfile(*rle_, band);
    const int n = band.bottom - band.top;
    int peak = 0;
    for (int i = 1; i < n; ++i)
        if (rows[i] > rows[peak])
            peak = i;
    if (rows[peak] == 0)
        return head;
    int a = peak, b = peak;
    while (a > 0 && 2 * rows[a - 1] >= rows[peak])
        --a;
    while (b + 1 < n && 2 * rows[b + 1] >= rows[peak])
        ++b;
    const TLocBox strip{band.left, band.top + a, band.right, band.top + b + 1};
    const std::vector<int16_t> columns = ColumnProfile(*rle_, strip);
    int l = 0, r = strip.right - strip.left - 1;
    while (l <= r && columns[l] == 0)
        ++l;
    while (r >= l && columns[r] == 0)
        --r;
    if (l > r)
        return head;
    head.box = {strip.left + l, strip.top, strip.left + r + 1, strip.bottom};
    if (head.box.Width() > reach_ / 2 || head.box.Height() > reach_ / 2)
        return head;
    head.found = true;
    head.height = head.box.Height() / s_;
    head.width = head.box.Width() / s_;
    head.fill = HeadFill(head.box);
    return head;
}

// Finds the head of one flag within the given rows. The tightened rows are stored in the box
// before later steps can fail.
CRestRecognizer::THead CRestRecognizer::BandHead(const TLocBox& R, int top, int bottom) const {
    THead head;
    const int mid = (R.left + R.right) / 2;
    top = std::max(top, R.top);
    bottom = std::min(bottom, R.bottom);
    if (bottom - top > reach_ || bottom <= top)
        return head;
    // The band's rows tightened to the ink of the box's left half.
    while (top < bottom && RowKind(top, R.left, mid) == 0)
        ++top;
    while (bottom > top && RowKind(bottom - 1, R.left, mid) == 0)
        --bottom;
    head.box.top = top;
    head.box.bottom = bottom;
    if (bottom <= top)
        return head;
    const TLocBox band{R.left, top, R.right, bottom};
    const std::vector<int16_t> columns = ColumnProfile(*rle_, band);
    const int n = band.right - band.left;
    int highest = 0;
    for (int i = 0; i < n; ++i)
        highest = std::max<int>(highest, columns[i]);
    int l = 0;
    // The head starts at the first column with at least half the ink of the fullest one. Columns
    // of 1, 3, 6, 8, 7, 3, 2 give l = 2, and the loop after it gives r = 5, so the head can cover
    // columns 2 to 4.
    while (l < n && 2 * columns[l] < highest)
        ++l;
    if (l >= n || highest == 0)
        return head;
    // The flag's arm leaves the head to the right, a few rows thick: the head's rows end where their
    // columns thin out to less than half the band's fullest column, as its left edge begins.
    int r = l + 1;
    while (r < n && 2 * columns[r] >= highest)
        ++r;
    // The right edge is the farthest end of the runs crossing the head's first column, capped
    // where the columns thin out.
    int right = band.left + l + 1;
    for (int y = top; y < bottom; ++y) {
        int s = 0, e = 0;
        if (probe::RowRun(*rle_, band.left + l, y, &s, &e))
            right = std::max(right, std::min(e, band.left + r));
    }
    head.box = {band.left + l, top, right, bottom};
    if (head.box.Width() <= 0 || head.box.Width() > reach_)
        return head;
    head.found = true;
    head.height = head.box.Height() / s_;
    head.width = head.box.Width() / s_;
    head.fill = HeadFill(head.box);
    return head;
}

// Returns the new exclusive bottom. With the bottom at 60 and a line on rows 57 and 58 the walk
// stops at row 56, since 56, 55 and 54 are clear, and returns 57.
int CRestRecognizer::StaffLineRows(int bottom, int top, int left, int right, int) const {
    // From the bottom row up, the first row from which three rows hold no staff line (a row black over
    // more than 0.85 of the width).
    const int w = right - left;
    auto lineRow = [&](int y) { return CountInk({left, y, right, y + 1}) > 0.85 * w; };
    int b = bottom - 1;
    while (b - 2 >= top && (lineRow(b) || lineRow(b - 1) || lineRow(b - 2)))
        --b;
    return b + 1;
}

double CRestRecognizer::EighthTest(TLocBox* R) {
    const int h = R->bottom - R->top;
    if (h <= 0 || R->right <= R->left)
        return -1;
    // The trimming works from the foot up, then from the top down, and both read `rows`, which is
    // indexed from the top as it was on entry.
    int bottom = StaffLineRows(R->bottom, R->top, R->left, R->right, 0);
    const std::vector<int16_t> rows = RowProfile(*rle_, *R);
    int nonEmpty = 0;
    // Cuts off scraps under the sign: each white row becomes the new bottom until four inked rows
    // in a row are met. Three inked rows below a white one are dropped with it.
    for (int y = bottom - 1; y >= R->top; --y) {
        if (rows[y - R->top] == 0) {
            bottom = y;
            nonEmpty = 0;
        } else if (++nonEmpty > 3) {
            break;
        }
    }
    int top = R->top;
    // Within the top fifth, the last row with less than 0.2 spaces of ink becomes the new top,
    // removing faint ink above the head.
    const int first = static_cast<int>(0.2 * (h - 1));
    for (int i = 0; i < first; ++i)
        if (rows[i] < 0.2 * s_)
            top = R->top + i;
    R->top = top;
    R->bottom = bottom;
    if (R->bottom - R->top <= 0)
        return -1;
    // White rows are counted in a box a fifth wider to the right, so ink just past the edge still
    // fills its row. Of 40 rows, three may be white but not four.
    const TLocBox wide{R->left, R->top, R->right + static_cast<int>(0.2 * (R->right - R->left)), R->bottom};
    const std::vector<int16_t> wideRows = RowProfile(*rle_, wide);
    int empty = 0;
    const int height = R->bottom - R->top;
    for (int i = 0; i < height; ++i)
        empty += wideRows[i] == 0;
    if (empty > 0 && empty >= static_cast<int>(0.1 * height))
        return -1;
    if (IsRagged(*R))
        return -1;
    h_ = R->bottom - R->top;
    w_ = R->right - R->left;
    const THead head = EighthHead(*R);
    const TStroke stroke = TraceStroke(*R);
    if (!stroke.found || !head.found)
        return -1;
    // The stroke must begin no more than half a space below the head, and be both narrower and
    // taller than it.
    if (stroke.box.top > head.box.bottom + 0.5 * s_ || stroke.box.Width() >= head.box.Width() ||
        head.box.Height() >= stroke.box.Height())
        return -1;
    int32_t y[6];
    Lines((R->left + R->right) / 2, y);
    if (R->bottom >= y[1] && R->top >= y[5] &&
        (RowBlackAcross(R->top, R->left, R->left + static_cast<int>(0.9 * w_) + 1) ||
         RowBlackAcross(R->top + 1, R->left, R->left + static_cast<int>(0.9 * w_) + 1)))
        return -1;
    // More than two white-side pixels between the head's right edge and the stroke mean that they
    // do not join.
    if (head.box.right + 2 < stroke.box.left)
        return -1;
    double W = 0, C = 0, L = 0;
    SharedFeatures(*R, &W, &C, &L);
    // Order as in kEighth. The height is relative to 1.7 spaces, so 34 pixels at a spacing of 20
    // give 1.0.
    const double values[] = {h_ / (1.7 * s_), W,           C, L, head.height, head.width, head.fill,
                             stroke.length,   stroke.width};
    const double score = ScoreTable(kEighth, values);
    return score >= kEighthAccept ? score : -1;
}

// Expects two heads about one space apart, with the stroke running down from the lower one. The
// box keeps its bottom cut above any staff line, and that box reaches the caller when the test
// accepts.
double CRestRecognizer::SixteenthTest(TLocBox* R) {
    R->bottom = StaffLineRows(R->bottom, R->top, R->left, R->right, 0);
    h_ = R->bottom - R->top;
    w_ = R->right - R->left;
    if (h_ <= 0 || w_ <= 0)
        return -1;
    const TStroke stroke = TraceStroke(*R);
    const int s1 = static_cast<int>(s_);
    const int band = static_cast<int>(0.7 * s_);
    THead upper = BandHead(*R, R->top, R->top + band + 1);
    if (upper.box.Height() == 0)
        upper = BandHead(*R, R->top, R->top + band + 1);
    const int low = static_cast<int>(0.6 * s_);
    THead lower = BandHead(*R, R->top + s1, R->top + s1 + low + 1);
    if (lower.found && upper.found && lower.box.top == upper.box.top)
        lower = BandHead(*R, R->top + 2 * s1, R->top + 2 * s1 + low + 1);
    if (!stroke.found || !upper.found || !lower.found)
        return -1;
    const int wu = upper.box.Width(), wl = lower.box.Width();
    // The heads' widths must differ by less than half the larger (12 and 7 pass, 12 and 6 do not),
    // and the upper one may not start left of the lower, as the sign leans to the right.
    if (std::abs(wu - wl) >= std::max(wu, wl) / 2.0 || upper.box.left < lower.box.left)
        return -1;
    // The trace stops where the stroke widens into the lower head, so its top must lie within half
    // a space of that head's bottom.
    if (std::abs(stroke.box.top - lower.box.bottom) >= 0.5 * s_)
        return -1;
    if (!(stroke.box.Width() < lower.box.Width() && stroke.box.Height() >= lower.box.Height()))
        return -1;
    double W = 0, C = 0, L = 0;
    SharedFeatures(*R, &W, &C, &L);
    // Order as in kSixteenth; the height is relative to 2.55 spaces, 51 pixels at a spacing of 20.
    const double values[] = {h_ / (2.55 * s_),
                             W,
                             C,
                             L,
                             upper.height,
                             upper.width,
                             upper.fill,
                             lower.height,
                             lower.width,
                             lower.fill,
                             stroke.length,
                             stroke.width};
    const double score = ScoreTable(kSixteenth, values);
    return score >= kSixteenthAccept ? score : -1;
}

// The same scheme with three heads, searched in bands that start one space apart. Missing any head
// or the stroke rejects the box before scoring.
double CRestRecognizer::ThirtySecondTest(TLocBox* R) {
    R->bottom = StaffLineRows(R->bottom, R->top, R->left, R->right, 0);
    h_ = R->bottom - R->top;
    w_ = R->right - R->left;
    if (h_ <= 0 || w_ <= 0)
        return -1;
    const TStroke stroke = TraceStroke(*R);
    const int s1 = static_cast<int>(s_);
    const int band = static_cast<int>(0.7 * s_);
    const int low = static_cast<int>(0.6 * s_);
    THead top = BandHead(*R, R->top, R->top + band + 1);
    if (top.box.Height() == 0)
        top = BandHead(*R, R->top, R->top + band + 1);
    int shift = 0;
    THead middle = BandHead(*R, R->top + s1, R->top + s1 + low + 1);
    if (middle.found && top.found && middle.box.top == top.box.top) {
        shift = s1;
        middle = BandHead(*R, R->top + 2 * s1, R->top + 2 * s1 + low + 1);
    }
    THead bottom = BandHead(*R, R->top + 2 * s1 + shift, R->top + 2 * s1 + shift + low + 1);
    if (bottom.found && middle.found && bottom.box.top == middle.box.top)
        bottom = BandHead(*R, R->top + 3 * s1 + shift, R->top + 3 * s1 + shift + low + 1);
    if (!stroke.found || !top.found || !middle.found || !bottom.found)
        return -1;
    // Tighter than for the sixteenth: the stroke's top must be within 0.3 spaces of the lowest
    // head's bottom.
    if (std::abs(stroke.box.top - bottom.box.bottom) > 0.3 * s_)
        return -1;
    double W = 0, C = 0, L = 0;
    SharedFeatures(*R, &W, &C, &L);
    // Order as in kThirtySecond; the height is relative to 3.4 spaces, 68 pixels at a spacing of
    // 20.
    const double values[] = {h_ / (3.4 * s_),
                             W,
                             C,
                             L,
                             top.height,
                             top.width,
                             top.fill,
                             middle.height,
                             middle.width,
                             middle.fill,
                             bottom.height,
                             bottom.width,
                             bottom.fill,
                             stroke.length,
                             stroke.width};
    const double score = ScoreTable(kThirtySecond, values);
    return score >= kThirtySecondAccept ? score : -1;
}

// Has neither heads nor a stroke to find, so it judges the zigzag by its profiles. On acceptance
// *R is the box that scored: the fitted one, or the given one if the second attempt passed.
double CRestRecognizer::QuarterTest(TLocBox* R) {
    const TLocBox given = *R;
    DropSpanningTopRows(*rle_, R);
    // The empty check has to come before TrimFullBottomRows, which divides by the number of rows.
    if (R->bottom - R->top <= 0 || IsRagged(*R) || !TrimFullBottomRows(*rle_, R))
        return -1;
    WidenToContour(*rle_, s_, R);
    int32_t lines[6];
    Lines((R->left + R->right) / 2, lines);
    // A box that scores close to a quarter rest is scored once more as it was given: the fitting may have
    // cut into the rest.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1)
            *R = given;
        const int h = R->bottom - R->top;
        const int w = R->right - R->left;
        if (h <= 0 || w <= 0)
            return -1;
        h_ = h;
        w_ = w;
        double W = 0, C = 0, L = 0;
        SharedFeatures(*R, &W, &C, &L);
        // A thin straight stretch over a space long is a stem, not the rest's zigzag.
        const double E = ThinStretchRows(*rle_, s_, *R) / s_;
        // This rejects outright, without the second attempt on the given box.
        if (E > 1)
            return -1;
        const TQuarterShape shape = QuarterShapeOf(*rle_, s_, *R);
        int last = 0, m = 0;
        FullestColumn(*rle_, *R, &last, &m);
        // Order as in kQuarter, with L ahead of C. The fullest column's place is in single spaces,
        // but its ink is in double spaces.
        const double values[] = {h / (kQuarterHeight * s_),
                                 W,
                                 L,
                                 C,
                                 last / s_,
                                 m / (2 * s_),
                                 shape.hookRow,
                                 shape.hookInk,
                                 shape.waistRow,
                                 shape.waistInk,
                                 shape.upperRow,
                                 shape.upperInk};
        // The mean over the table's features and the thin stretch's closeness to its expected length.
        constexpr int kFeatures = static_cast<int>(std::size(kQuarter));
        // The table's mean is turned back into a sum so that the thin stretch weighs as much as
        // any one feature: a mean of 0.9 gives 10.8, a stretch of 0.3 spaces adds 0.9, and 11.7 /
        // 13 = 0.9.
        double score = ScoreTable(kQuarter, values) * kFeatures;
        score = (score + 1 - std::fabs(E - kQuarterThinTarget)) / (kFeatures + 1);
        if (score > kQuarterAccept) {
            // Off the staff a white row between pieces overrules even a passing score. The lines
            // were read at the centre of the fitted box and are used for both attempts.
            if ((R->top >= lines[5] || R->bottom <= lines[1]) && HasWhiteRowInside(*rle_, s_, *R))
                return -1;
            return score;
        }
        if (score < kQuarterRetry)
            return -1;
    }
    return -1;
}

} // namespace recognition
