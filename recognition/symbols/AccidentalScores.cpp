// Scores of the accidental signs: integer points for measurements of a box's column and row profiles, a
// score above the sign's threshold mapped to a confidence in per mille. Shared by the accidentals in front
// of noteheads and by key signatures; the callers find the box, the scorers judge it.
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// Scores a sign must exceed, and the spans that map the rest of the score onto a confidence.
constexpr int kNaturalThreshold = 28, kNaturalSpan = 24;
// A full sharp reaches 50 points: 17 for each half, 8 for the crossing and 8 for the two strokes
// in the middle row. Adding or removing a point in those helpers shifts what this threshold and
// span mean.
constexpr int kSharpThreshold = 33, kSharpSpan = 27;
constexpr int kFlatThreshold = 18, kFlatSpan = 9;
// Unlike the other signs, the double sharp is admitted at the threshold itself, and its confidence
// is measured from zero against the 22 points it can reach.
constexpr int kDoubleSharpThreshold = 18, kDoubleSharpTop = 22;

// The margins are strict and the statistics are integers, so a mean of 6 needs a minimum of 4 or
// less and a maximum of 8 or more. An empty profile is refused.
bool Varies(const probe::TProfileStats& p) {
    return p.length > 0 && p.minimum < p.mean - 1 && p.mean + 1 < p.maximum;
}

// Ties go to the leftmost entry, so {3, 7, 7, 2} gives 1. An empty range gives back `from`, so the
// caller must make sure that index exists.
int FirstMaximum(const int16_t* p, int from, int to) {
    int best = from;
    for (int i = from; i < to; ++i)
        if (p[i] > p[best])
            best = i;
    return best;
}
// The mirror of FirstMaximum: ties go to the rightmost entry, so {3, 7, 7, 2} gives 2. Together
// they pick the outermost of equally tall columns on either side.
int LastMaximum(const int16_t* p, int from, int to) {
    int best = to - 1;
    for (int i = to - 1; i >= from; --i)
        if (p[i] > p[best])
            best = i;
    return best;
}

// Both stops belong to the stroke, so Length() is one less than its number of columns: stops 3 and
// 5 cover three columns and give 2.
struct TExtent {
    int left, right; // the stops
    int Length() const { return right - left; }
};
// The stroke around a peak: entries above t (or at least t) on both sides.
TExtent Extent(const int16_t* p, int n, int peak, int t, bool atLeast) {
    // The peak itself is not tested against t. When t is not below the peak's value, the result
    // may be the single column at the peak, with length 0.
    auto in = [&](int i) { return atLeast ? p[i] >= t : p[i] > t; };
    int l = peak;
    while (l > 0 && in(l - 1))
        --l;
    int r = peak;
    while (r < n - 1 && in(r + 1))
        ++r;
    return {l, r};
}

TShortRect Box(int left, int top, int right, int bottom) {
    return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
            static_cast<int16_t>(bottom)};
}

} // namespace

// The half-box points of the natural and the sharp: stroke positions, heights and widths.
namespace {

// wl and wr are indices into the half's column profile, counted from the left edge of the box, so
// box.left must be added before they are used as page columns.
struct THalf {
    int wl = 0, wr = 0;
    int points = 0;
};

// Up to 17 points for one half. The left stroke is sought in columns [0, e) and the right one in
// [e, 2e), so e acts as half the width of the sign. Needs e > 0 and n > 0, which the callers
// check; a profile shorter than e puts wr on its last column.
THalf NaturalHalf(const int16_t* q, int n, int e, const probe::TProfileStats& st, bool upper) {
    THalf h;
    h.wl = FirstMaximum(q, 0, std::min(e, n));
    h.wr = LastMaximum(q, std::min(e, n - 1), std::min(2 * e, n));
    // The upper half measures its strokes strictly above the midpoint of mean and maximum, the
    // lower half from the mean upward, so the same profile gives strokes at least as wide in the
    // lower half.
    const int t = upper ? (st.mean + st.maximum) / 2 : st.mean;
    // A natural's left stroke rises above and its right stroke hangs below, so the taller side
    // swaps between the halves. Equal strokes earn nothing here.
    if (upper ? q[h.wr] < q[h.wl] : q[h.wl] < q[h.wr])
        h.points += 5;
    if (h.wl <= e - e / 4)
        h.points += 2;
    if (h.wr >= e + e / 4)
        h.points += 2;
    const TExtent l = Extent(q, n, h.wl, t, !upper);
    const TExtent r = Extent(q, n, h.wr, t, !upper);
    // Two tiers for thin strokes: with e = 12 a length up to 7 earns one point and a length up to
    // 5 earns both.
    for (const TExtent& x : {l, r}) {
        h.points += x.Length() <= e / 4 + 4 ? 1 : 0;
        h.points += x.Length() <= e / 8 + 4 ? 1 : 0;
    }
    // The strokes of a natural form its outer edges, so they must touch the first column and
    // column 2e - 1. SharpHalf rewards the opposite, and this helps tell the two signs apart.
    h.points += l.left == 0 ? 2 : 0;
    h.points += r.right >= 2 * e - 1 ? 2 : 0;
    return h;
}

// Same search and stroke widths as NaturalHalf, also up to 17 points, but the strokes must be of
// similar height and set in from the edges, because a sharp's crossbars stick out past them.
THalf SharpHalf(const int16_t* q, int n, int e, const probe::TProfileStats& st, bool upper) {
    THalf h;
    h.wl = FirstMaximum(q, 0, std::min(e, n));
    h.wr = LastMaximum(q, std::min(e, n - 1), std::min(2 * e, n));
    const int t = upper ? (st.mean + st.maximum) / 2 : st.mean;
    const int a = q[h.wl], b = q[h.wr];
    // In the upper half the right stroke may be up to 2 shorter than the left and at most twice as
    // tall: for a = 20, b may be 18 to 40. In the lower half the left stroke must be at least as
    // tall as the right, and at most twice as tall.
    if (upper ? b + 2 >= a && 2 * a >= b : a >= b && 2 * b >= a)
        h.points += 5;
    // With e = 16 the left stroke must peak in columns 4 to 12, or 13 in the upper half, and the
    // right one in columns 20 to 28.
    if (h.wl >= e / 4 && h.wl <= e - e / 4 + (upper ? 1 : 0))
        h.points += 2;
    if (h.wr >= e + e / 4 && h.wr <= 2 * e - e / 4)
        h.points += 2;
    const TExtent l = Extent(q, n, h.wl, t, !upper);
    const TExtent r = Extent(q, n, h.wr, t, !upper);
    for (const TExtent& x : {l, r}) {
        h.points += x.Length() <= e / 4 + 4 ? 1 : 0;
        h.points += x.Length() <= e / 8 + 4 ? 1 : 0;
    }
    h.points += l.left >= e / 8 ? 2 : 0;
    h.points += r.right <= 2 * e - e / 8 ? 2 : 0;
    return h;
}

// The points both the natural and the sharp take between their halves: the strokes stand apart across
// the middle band, and a crossbar shows an eighth of a staff height either side of the middle.
int CrossingPoints(const CRleImage& rle, const TShortRect& box, const THalf& a, const THalf& b, int y, int v,
                   int H, int16_t* p) {
    int points = 0;
    // The innermost stroke positions of both halves bound the band, so a stroke that leans between
    // the halves does not fill the gap being measured.
    const int from = box.left + std::max(a.wl, b.wl), to = box.left + std::min(a.wr, b.wr);
    const probe::TProfileStats mid = probe::Columns(rle, from, y - v / 4, to, y + v / 4, p);
    if (mid.length > 0) {
        // The emptiest column must lie more than an eighth below the fullest: with a maximum of 16
        // the minimum must be under 14.
        points += mid.minimum + mid.maximum / 8 < mid.maximum ? 2 : 0;
        int below = 0;
        for (int i = 0; i < mid.length; ++i)
            below += p[i] < mid.mean ? 1 : 0;
        points += 2 * below >= mid.length ? 2 : 0;
    }
    // This overwrites p, so the count over the middle band has to be finished before it.
    const probe::TProfileStats rows = probe::Rows(rle, box.left, box.top, box.right, box.bottom, p);
    // The centres index the row profile, so v counts here from the top of the box. With v = 24 and
    // H = 32 the bars are sought around rows 20 and 28, one row of tolerance either side.
    for (const int centre : {v - H / 8, v + H / 8}) {
        bool bar = false;
        for (int r = centre - 1; r <= centre + 1; ++r)
            bar = bar || (r >= 0 && r < rows.length && p[r] > rows.mean);
        points += bar ? 2 : 0;
    }
    return points;
}

// Points of a flat for its stem in the band of its bowl (from a quarter of the stave height above row y to
// an eighth below, its right quarter left out): *strong when the stem stands out there, with its extent.
int FlatStemBandScore(const CRleImage& rle, const TShortRect& box, int y, int H, int pageHeight, int16_t* p,
                      bool* strong, int* strongExtent) {
    const int width = box.right - box.left;
    const int bandRight = box.right - width / 4;
    const probe::TProfileStats band = probe::Columns(rle, box.left, y - H / 4, bandRight, y + H / 8, p);
    const int bw = band.length;
    if (bw <= 0 || band.maximum <= 0)
        return 0;
    const int i = CSignStage::FindFirstPeak(p, band.maximum, 3);
    // The peak has to leave 3/16 of H free to its right for the bowl. With H = 32 and bw = 12 room
    // is 6, so a peak in columns 0 to 5 passes; the other two conditions keep narrow bands from
    // being refused outright.
    const int room = bw - H / 16 - H / 8;
    if (!(i < room || (room <= 4 && i < 5) || i < bw / 4))
        return 0;
    int score = 2;
    // The band is cut to the page because rows outside it can hold no ink. With y = 5 and H = 32
    // it runs from row 0 to 9, so the stem needs more than 3 pixels instead of more than 4.
    const int bandHeight = std::min(y + H / 8, pageHeight) - std::max(y - H / 4, 0);
    if (p[i] > band.mean + 1 && p[i] > bandHeight / 3) {
        *strong = true;
        if (p[i] >= H / 16)
            score = 4;
        // Length() + 2 is one more than the number of columns. ScoreFlat measures the stem of the
        // whole box in the same way, so the two extents can be compared; change both together.
        const TExtent x = Extent(p, bw, i, (band.mean + band.maximum) / 2, false);
        *strongExtent = x.Length() + 2;
        if (*strongExtent >= bw / 8 && *strongExtent <= bw / 2)
            score += 2;
    }
    return score;
}

// Points of a flat for its rows: in each half about row y, between a quarter and three quarters of the
// rows narrower than half the box; above the box, narrow rows and less ink than in the box.
int FlatRowScore(const CRleImage& rle, const TShortRect& box, int y, int H, int16_t* p) {
    const int L = box.left, R = box.right, T = box.top, B = box.bottom;
    const int width = R - L;
    int score = 0;
    int rowMeans[2] = {};
    for (int half = 0; half < 2; ++half) {
        // Row y splits the box without overlap. The means of both halves are kept as the yardstick
        // for the ink above the box.
        const probe::TProfileStats rows =
            half == 0 ? probe::Rows(rle, L, T, R, y, p) : probe::Rows(rle, L, y, R, B, p);
        int narrow = 0;
        for (int i = 0; i < rows.length; ++i)
            narrow += p[i] < width / 2 ? 1 : 0;
        // Both ends count: of 20 rows, 5 to 15 must be narrow. All narrow would be a bare stem,
        // none narrow a solid blob.
        if (rows.length > 0 && narrow >= rows.length / 4 && narrow <= 3 * rows.length / 4)
            ++score;
        rowMeans[half] = rows.mean;
    }
    // A flat has at most its stem above the box. At the top edge of the page no rows are left, and
    // these 3 points are simply not given.
    const probe::TProfileStats above = probe::Rows(rle, L, T - H / 4, R, T, p);
    int narrow = 0;
    for (int i = 0; i < above.length; ++i)
        narrow += p[i] < width / 2 ? 1 : 0;
    if (above.length > 0) {
        score += narrow >= above.length / 2 ? 1 : 0;
        score += above.mean < (rowMeans[0] + rowMeans[1]) / 2 ? 2 : 0;
    }
    return score;
}

// Points of a double sharp for its mirror symmetry: its column profile left to right and its row profile top
// to bottom.
int DoubleSharpMirrorScore(const CRleImage& rle, const TShortRect& sign, int16_t* p) {
    const int w = sign.right - sign.left, h = sign.bottom - sign.top;
    int score = 0;
    probe::Columns(rle, sign.left, sign.top, sign.right, sign.bottom, p);
    int alike = 0;
    for (int k = 0; k < w / 2; ++k)
        alike += std::abs(p[k] - p[w - 1 - k]) <= 1 ? 1 : 0;
    // Only w / 2 pairs are compared, so this asks for two thirds of them: with w = 12, 4 of the 6
    // pairs must differ by at most 1.
    score += 3 * alike >= w ? 2 : 0;
    const probe::TProfileStats rows = probe::Rows(rle, sign.left, sign.top, sign.right, sign.bottom, p);
    alike = 0;
    for (int k = 0; k < h / 2 && k < rows.length; ++k)
        alike += std::abs(p[k] - p[h - 1 - k]) <= 1 ? 1 : 0;
    score += 3 * alike >= h ? 2 : 0;
    return score;
}

// Points of a double sharp whose upper and lower halves, and left and right halves, have alike profiles.
int DoubleSharpHalvesScore(const CRleImage& rle, const TShortRect& sign, int16_t* p) {
    const int sl = sign.left, sr = sign.right, top = sign.top, bottom = sign.bottom;
    const int w = sr - sl, h = bottom - top;
    int score = 0;
    // Both profiles share the caller's buffer, the second starting 4 entries behind the first, so
    // p must hold at least 2w + 4 entries here and 2h + 4 for the rows below.
    int16_t* q = p + w + 4;
    probe::Columns(rle, sl, top, sr, top + h / 2, p);
    probe::Columns(rle, sl, bottom - h / 2, sr, bottom, q);
    int alike = 0;
    for (int k = 0; k < w; ++k)
        alike += std::abs(p[k] - q[k]) <= 3 ? 1 : 0;
    // With w = 12 at least 10 columns must agree within 3. With an odd height the middle row
    // belongs to neither half.
    score += alike >= w - w / 8 - 1 ? 2 : 0;
    q = p + h + 4;
    probe::Rows(rle, sl, top, sl + w / 2, bottom, p);
    probe::Rows(rle, sr - w / 2, top, sr, bottom, q);
    alike = 0;
    for (int k = 0; k < h; ++k)
        alike += std::abs(p[k] - q[k]) <= 3 ? 1 : 0;
    score += alike >= h - h / 8 - 1 ? 2 : 0;
    return score;
}

// Points of a double sharp for the notches in the middle of each of its four edges.
int DoubleSharpNotchScore(const CRleImage& rle, const TShortRect& sign) {
    const int sl = sign.left, sr = sign.right, top = sign.top, bottom = sign.bottom;
    const int w = sr - sl, h = bottom - top;
    const int mx = (sl + sr - 1) / 2;
    const int my = (top + bottom - 1) / 2;
    // A notch is a white pixel in the middle column whose white gap is shorter than three quarters
    // of the width, so ink must close it in at the sides. An entirely blank row does not count.
    auto rowNotch = [&](int from, int to) {
        for (int r = from; r < to; ++r) {
            int s = 0, e = 0;
            if (!probe::RowRun(rle, mx, r, &s, &e) && e - s < 3 * w / 4)
                return true;
        }
        return false;
    };
    // Seven rows around the middle are tried instead of one, since the box's top and bottom are
    // set from the note's row and not fitted to the ink, so the notch may sit off centre.
    auto columnNotch = [&](int from, int to) {
        for (int c = from; c < to; ++c)
            for (int r = my - 3; r <= my + 3; ++r) {
                int s = 0, e = 0;
                if (!probe::ColumnRun(rle, c, r, &s, &e) && e - s < 3 * h / 4)
                    return true;
            }
        return false;
    };
    // The notches weigh 12 of the 22 points. With one missing the sign reaches 19 and passes only
    // if all other checks hold; with two missing it stops at 16 and fails.
    int score = 0;
    score += rowNotch(top, top + h / 3) ? 3 : 0;
    score += rowNotch(bottom - h / 3, bottom) ? 3 : 0;
    score += columnNotch(sl, sl + w / 3) ? 3 : 0;
    score += columnNotch(sr - w / 3, sr) ? 3 : 0;
    return score;
}

} // namespace

// Returns 0 for a refusal and writes *out only on acceptance. y splits the box into its halves,
// and p is scratch space that each profile overwrites, so a half must be scored before the next
// profile is taken.
int CSignStage::ScoreNatural(const TShortRect& box, int y, int e, int v, int H, int16_t* p,
                             TShortRect* out) const {
    const int L = box.left, R = box.right, T = box.top, B = box.bottom;
    const int h = B - T;
    if (e <= 0 || h < 3 || R - L < 2)
        return 0;
    // Cheap early refusal: both the top and the bottom third must show distinct strokes. h >= 3
    // ensures each third has at least one row.
    if (!Varies(probe::Columns(rle_, L, T, R, T + h / 3, p)) ||
        !Varies(probe::Columns(rle_, L, B - h / 3, R, B, p)))
        return 0;
    const probe::TProfileStats up = probe::Columns(rle_, L, T, R, y, p);
    if (!Varies(up))
        return 0;
    const THalf a = NaturalHalf(p, up.length, e, up, true);
    const probe::TProfileStats low = probe::Columns(rle_, L, y, R, B, p);
    if (!Varies(low))
        return 0;
    const THalf b = NaturalHalf(p, low.length, e, low, false);
    int score = a.points + b.points + CrossingPoints(rle_, box, a, b, y, v, H, p);
    if (score <= kNaturalThreshold)
        return 0;
    *out = box;
    // A score of 29 gives 41 and the full 42 points give 583, so a natural does not reach 1000.
    // Keep this in mind when comparing it with the confidence of a flat.
    return (score - kNaturalThreshold) * 1000 / kNaturalSpan;
}

int CSignStage::ScoreSharp(const TShortRect& box, int y, int e, int v, int H, int16_t* p,
                           TShortRect* out) const {
    const int L = box.left, R = box.right, T = box.top, B = box.bottom;
    const int h = B - T;
    const int width = R - L;
    if (e <= 0 || h < 4 || width < 2)
        return 0;
    if (!Varies(probe::Columns(rle_, L, T, R, T + h / 3, p)) ||
        !Varies(probe::Columns(rle_, L, B - h / 3, R, B, p)))
        return 0;
    // The crossbars and strokes of a sharp leave no blank row in the middle half of the box, so a
    // single empty row refuses it whatever its other points.
    const probe::TProfileStats middleRows = probe::Rows(rle_, L, T + h / 4, R, B - h / 4, p);
    for (int i = 0; i < middleRows.length; ++i)
        if (p[i] == 0)
            return 0;
    const probe::TProfileStats up = probe::Columns(rle_, L, T, R, y, p);
    if (!Varies(up))
        return 0;
    const THalf a = SharpHalf(p, up.length, e, up, true);
    const probe::TProfileStats low = probe::Columns(rle_, L, y, R, B, p);
    if (!Varies(low))
        return 0;
    const THalf b = SharpHalf(p, low.length, e, low, false);
    int score = a.points + b.points + CrossingPoints(rle_, box, a, b, y, v, H, p);
    // Two separate vertical strokes through the middle row.
    int m = 0, least = 0;
    ProfileVerticalRunsBridged(L, R, y, 4, H / 8, p, &m, &least);
    // The longest run through row y should be between H / 4 and about 7/8 of H: 8 to 28 with H =
    // 32.
    if (m >= H / 4) {
        ++score;
        if (m <= H / 8 + H / 4 + H / 2)
            ++score;
    }
    if (m > 0) {
        const int f = FindFirstPeak(p, m, m / 4);
        const int l = FindLastPeak(p, width - 1, m, m / 4);
        // The first and last peak must be different columns, otherwise there is only one stroke.
        // The check for negative indices comes before p is read between them.
        if (f != l && f >= 0 && l >= 0) {
            ++score;
            if (f <= width / 2) {
                ++score;
                if (l >= width / 2)
                    ++score;
            }
            // Some column between the peaks must drop below three quarters of m, for example under
            // 15 with m = 20; otherwise they are two ends of one thick blob.
            bool apart = false;
            for (int i = std::min(f, l) + 1; i < std::max(f, l); ++i)
                apart = apart || p[i] < 3 * m / 4;
            score += apart ? 3 : 0;
        }
    }
    if (score <= kSharpThreshold)
        return 0;
    *out = box;
    // A score of 34 gives 37 and the full 50 points give 629.
    return (score - kSharpThreshold) * 1000 / kSharpSpan;
}

int CSignStage::ScoreFlat(const TShortRect& box, int y, int H, int16_t* p, TShortRect* out) const {
    const int L = box.left, R = box.right, T = box.top, B = box.bottom;
    const int width = R - L;
    const int h = B - T;
    if (width < 3 || h < 3 || H < 8)
        return 0;
    const probe::TProfileStats up = probe::Columns(rle_, L, T, R, y, p);
    const probe::TProfileStats down = probe::Columns(rle_, L, y, R, B, p);
    // A looser test than Varies: the mean only has to differ from both extremes. Both profiles
    // went into the same p, so only their statistics are still usable here.
    for (const probe::TProfileStats& s : {up, down})
        if (s.length == 0 || s.mean == s.minimum || s.mean == s.maximum)
            return 0;

    // The flat's stem in the band of its bowl.
    bool strong = false;
    int strongExtent = 0;
    int score = FlatStemBandScore(rle_, box, y, H, Height(), p, &strong, &strongExtent);
    // The stem in the whole box, and the bowl falling away to its right.
    const probe::TProfileStats all = probe::Columns(rle_, L, T, R, B, p);
    if (all.maximum > 0) {
        const int c = FindFirstPeak(p, all.maximum, 1);
        score += c <= width / 4 ? 3 : 0;
        // The stem is measured at the mean of the whole box. With width 16 its extent b should be
        // 2 to 6, and the extent found in the bowl's band must be at least half of b and less than
        // twice b.
        const TExtent x = Extent(p, all.length, c, all.mean, false);
        const int b = x.Length() + 2;
        if (b >= width / 8 && b <= width / 4 + width / 8)
            score += 2;
        if (strong && 2 * strongExtent >= b && strongExtent < 2 * b)
            score += 2;
    }
    {
        // This still reads the profile of the whole box, so it must run before p is filled again
        // below. Any rise, even of one pixel, loses the points.
        bool steady = true;
        for (int i = width / 2 + width / 8 + 1; i < all.length; ++i)
            steady = steady && p[i] <= p[i - 1];
        score += steady ? 2 : 0;
    }
    {
        const probe::TProfileStats right = probe::Columns(rle_, L + width / 2, T, R, B, p);
        // Dropping the lowest bit forgives one pixel for odd heights: 20 passes against a height
        // of 21.
        if ((((right.mean + right.maximum) / 2) & ~1) >= (h & ~1))
            score += 1;
    }
    score += FlatRowScore(rle_, box, y, H, p);
    {
        int m = 0, least = 0;
        ProfileVerticalRunsBridged(L, R, y, 3, H / 8, p, &m, &least);
        if (m >= H / 4) {
            ++score;
            if (m <= 3 * H / 4) {
                ++score;
                int most = 0, smallest = 0;
                // The profile is taken again without bridging, replacing the bridged one, so the
                // checks for a second stem and for the bowl compare plain runs with each other.
                ProfileVerticalRuns(L, R, y, p, &most, &smallest);
                // A column in the right half reaching three quarters of the longest run would be a
                // second stem, as in a natural or sharp, and costs the last 4 points.
                bool tall = false;
                for (int i = width / 2; i < width; ++i)
                    tall = tall || p[i] >= 3 * most / 4;
                if (!tall) {
                    ++score;
                    bool bowl = false;
                    for (int i = width - width / 4; i < width; ++i)
                        bowl = bowl || p[i] > 2 * smallest + 1;
                    score += bowl ? 3 : 0;
                }
            }
        }
    }
    if (score <= kFlatThreshold)
        return 0;
    *out = box;
    // The points add up to at most 27, which gives 1000; the lowest accepted score, 19, gives 111.
    return (score - kFlatThreshold) * 1000 / kFlatSpan;
}

// Finds the sign itself instead of judging a given box: it looks just left of column x, in a
// window H / 2 + 1 wide and H / 4 high around row y. *out receives the columns found, with the
// window's rows.
int CSignStage::ScoreDoubleSharp(int x, int y, int H, int16_t* p, TShortRect* out) const {
    if (H < 8)
        return 0;
    const int left = x - H / 2 - 1;
    const int top = y - H / 8;
    const int bottom = y + H / 8;
    const probe::TProfileStats box = probe::Columns(rle_, left, top, x, bottom, p);
    // A window cut off at the left would shift the profile against `left`, and the columns
    // computed from it below would be wrong, so windows leaving the page are refused.
    if (box.length < 3 || left < 0 || top < 0 || bottom > Height())
        return 0;
    // The search starts H / 4 columns in from the window's right end. With H = 32 the window has
    // 17 columns and the start is index 8, which must hold more than 2 pixels.
    const int start = box.length - 1 - H / 4;
    if (start < 0 || start >= box.length || p[start] <= H / 16)
        return 0;
    int a = start, b = start;
    while (a > 0 && p[a - 1] > H / 16)
        --a;
    while (b + 1 < box.length && p[b + 1] > H / 16)
        ++b;
    // a and b are both inside the sign, hence the + 1 here and in sr, which is exclusive. With H =
    // 32 widths of 4 to 12 are accepted.
    const int w = b - a + 1;
    if (w < H / 8 || w > H / 8 + H / 4)
        return 0;
    const int sl = left + a, sr = left + b + 1;
    const int h = bottom - top;
    // A solid crossing in the middle.
    const probe::TProfileStats inner =
        probe::Columns(rle_, sl + w / 4, top + h / 3, sr - w / 4, bottom - h / 3, p);
    // The rows left after removing a third at each end: for h = 8 that is 4, so the mean column
    // must hold at least 2 pixels of ink.
    const int innerHeight = h - 2 * (h / 3);
    if (inner.length <= 0 || inner.mean < innerHeight / 2)
        return 0;
    const probe::TProfileStats cols = probe::Columns(rle_, sl, top, sr, bottom, p);
    if (cols.mean == cols.minimum || cols.mean == cols.maximum)
        return 0;
    const TShortRect sign = Box(sl, top, sr, bottom);
    int score = DoubleSharpMirrorScore(rle_, sign, p);
    {
        int16_t* q = p + w + 4;
        int m1 = 0, m2 = 0, least = 0;
        ProfileSlantedRuns(sign, 1, p, &m1, &least);
        ProfileSlantedRuns(sign, -1, q, &m2, &least);
        // A slanted run longer than 3/8 of H, 12 with H = 32, belongs to something larger than the
        // sign, so it refuses the candidate instead of just costing points.
        if (m1 > H / 8 + H / 4 || m2 > H / 8 + H / 4)
            return 0;
        int alike = 0;
        for (int k = 0; k < w; ++k)
            alike += std::abs(p[k] - q[k]) <= 5 ? 1 : 0;
        score += alike >= w - w / 8 - 1 ? 2 : 0;
    }
    score += DoubleSharpHalvesScore(rle_, sign, p);
    score += DoubleSharpNotchScore(rle_, sign);
    if (score < kDoubleSharpThreshold)
        return 0;
    *out = sign;
    // The lowest accepted score, 18, already gives 818, so an accepted double sharp ranks above
    // any natural or sharp.
    return score * 1000 / kDoubleSharpTop;
}

} // namespace recognition
