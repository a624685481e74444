// In-stave line tests of the system pass: whether a system line stands free in a stave like a barline, and
// whether it ends at the stave's top or bottom as a barline drawn stave by stave does.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

// Gives -1 when ink runs on past the top or bottom of r, 0 when a later test fails and 1 when the
// line passes. The tests share mn, mx and mean, so each result has to be used or saved before the
// next profile call overwrites it.
int CBarlineStage::VerifySystemLineInStave(const TStaveRecord* stave, const TShortRect& r, int limit) {
    (void)limit;
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    int16_t* strip = BarProfile(2);
    int mn, mx, mean;
    // True only when the box is not empty and its emptiest row still has ink, so a single white
    // row is enough to break the continuation.
    auto noEmptyRow = [&](int left, int top, int right, int bottom) {
        const TShortRect box = RowProfileBox(left, top, right, bottom, &mn, &mx, &mean, strip);
        return !IsShortRectEmpty(&box) && mn > 0;
    };
    const int colLeft = std::max(0, L - U);
    const int colRight = std::min(W, R + std::max(2, U >> 1));
    if (noEmptyRow(colLeft, std::max(0, T - 8 * U), colRight, T + U) ||
        noEmptyRow(colLeft, B - U, colRight, std::min(H, B + 8 * U)))
        return -1;
    // At 192 dpi or less the continuation test alone decides; the finer measurements below are
    // skipped.
    if (dpi_ <= 192)
        return 1;
    const int sp = stave->spacing;
    const int lw = stave->lineWeight;
    const int hs = sp >> 1;
    TShortRect box = ProfileBox(std::max(0, L), std::max(0, T - U - sp), std::min(W, R), std::max(0, T), &mn,
                                &mx, &mean, strip);
    // The rows left white in the best filled column of the band above. With U = 4 and sp = 20 the
    // band has 24 rows, so a column with 20 inked rows leaves 4, which is not more than U, and the
    // line fails. A band cut to U rows or fewer at the page edge fails too.
    const int gapA = (box.bottom - box.top) - mx;
    box = ProfileBox(std::max(0, L), std::min(H, B), std::min(W, R), std::min(H, B + U + sp), &mn, &mx, &mean,
                     strip);
    const int gapB = (box.bottom - box.top) - mx;
    if (std::min(gapA, gapB) <= U)
        return 0;
    // The negative codes of IsFreeStandingLine become 0 here, which keeps -1 for a line that runs
    // on past the stave.
    if (IsFreeStandingLine(stave, r, sp) <= 0)
        return 0;
    auto sideMinima = [&](int top, int bottom, int* mL, int* mR) {
        ProfileBox(std::max(0, L - U), top, L, bottom, mL, &mx, &mean, strip);
        ProfileBox(R, top, std::min(W, R + U), bottom, mR, &mx, &mean, strip);
    };
    int mL, mR;
    // Half a space below the centre: T = 100, B = 180 and sp = 20 give 150, between lines lying at
    // 140 and 160, so the split does not cut through a stave line.
    const int middle = ((T + B) >> 1) + hs;
    sideMinima(std::max(0, T - sp), middle, &mL, &mR);
    // Uneven sides alone do not reject the line; the rows around its top must also be inked
    // without a break. For lw = 4 the sides may differ by up to 6.
    if (std::abs(mL - mR) > lw + (lw >> 1) &&
        noEmptyRow(std::max(0, L - U), std::max(0, T - hs), std::min(W, R + U), T + U))
        return 0;
    sideMinima(middle, std::min(H, B + sp), &mL, &mR);
    if (std::abs(mL - mR) > U && noEmptyRow(std::max(0, L - U), B, std::min(W, R + U), std::min(H, B + sp)))
        return 0;
    const TShortRect lowQuarter =
        ProfileBox(L - (U >> 1), B - ((B - T) >> 2), R + (U >> 1), B, &mn, &mx, &mean, strip);
    const int hq = lowQuarter.bottom - lowQuarter.top;
    int vq = hq;
    // When the gap below takes up most of the quarter's height, its columns must differ by at
    // least U, so that a stroke stands out from its surroundings. With U = 4, a quarter of 20 rows
    // and gapB = 14, 6 is within 8 and the contrast is tested.
    if (hq - gapB <= 2 * U) {
        if (mx - mn < U)
            return 0;
        vq = mx - mn;
    }
    const TShortRect topQuarter =
        ProfileBox(L - (U >> 1), T, R + (U >> 1), T + ((B - T) >> 2), &mn, &mx, &mean, strip);
    int vu = hq;
    if ((topQuarter.bottom - topQuarter.top) - gapB <= 2 * U) {
        if (mx - mn < U)
            return 0;
        vu = mx - mn;
    }
    return vu + vq < U ? 0 : 1;
}

// Compares the line's columns with the strips on either side, first over the inner rows, then over
// the upper and the lower half. 1 means free-standing and 0 not; -2 and -1 report ink on the
// sides. K matters only for a line at the stave's right end.
int CBarlineStage::IsFreeStandingLine(const TStaveRecord* stave, const TShortRect& r, int K) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    const int lw = stave->lineWeight;
    const int sp = stave->spacing;
    int16_t* strip = BarProfile(2);
    int mn, mx, mean;
    int mL, mR;
    ProfileBox(std::max(0, L - 2 * U), std::max(0, T + U), std::max(0, L), std::min(H, B - U), &mL, &mx,
               &mean, strip);
    ProfileBox(std::min(W, R), std::max(0, T + U), std::min(W, R + 2 * U), std::min(H, B - U), &mR, &mx,
               &mean, strip);
    // Even the emptiest column of one side holds more than a line's weight. With lw = 4 a count of
    // 5 gives -2; from 6 on, nearly equal sides give -1, while sides differing by U or more go on
    // to the tests below.
    if (std::max(mL, mR) > lw) {
        if (std::max(mL, mR) < lw + ((lw + 1) >> 1))
            return -2;
        if (std::abs(mL - mR) < U)
            return -1;
    }
    int d = std::abs(mL - mR);
    if (d >= U) {
        // At the stave's right end the two sides naturally differ, so the height of the tallest
        // column decides instead: with K = 20 and lw = 4 it must exceed 26 rows.
        if (std::abs(R - stave->right) < 2 * U) {
            ProfileBox(std::max(0, L - (U >> 1)), std::max(0, T), std::min(W, R + (U >> 1)), std::min(H, B),
                       &mn, &mx, &mean, strip);
            return mx > K + lw + (lw >> 1) ? 1 : 0;
        }
        if (d > U + (U >> 1) && std::max(mL, mR) > lw - (d >> 2) - U)
            return 0;
    }
    const int middle = (T + B) >> 1;
    int ML;
    ProfileBox(L - U, T, L, middle, &mL, &mx, &mean, strip);
    ProfileBox(R, T, R + U, middle, &mR, &mx, &mean, strip);
    ProfileBox(L, T, R, middle, &mn, &ML, &mean, strip);
    d = std::abs(mL - mR);
    if (d > 3 * U)
        return 0;
    // A difference between 2U and 3U is tolerated only if the tallest column, read with 2U more
    // rows at each end, is within U of the stave's height of four spaces. The emptiest column of
    // that wider box then stands in for the left side.
    if (d > 2 * U) {
        ProfileBox(L - (U >> 1), std::max(0, T - 2 * U), R + (U >> 1), std::min(H, B + 2 * U), &mn, &mx,
                   &mean, strip);
        if (std::abs(mx - 4 * sp) > U)
            return 0;
        mL = mn;
    }
    if (ML - std::max(mL, mR) < 2 * U)
        return 0;
    ProfileBox(L - U, middle, L, B, &mL, &mx, &mean, strip);
    ProfileBox(R, middle, R + U, B, &mR, &mx, &mean, strip);
    ProfileBox(L, middle, R, B, &mn, &ML, &mean, strip);
    // The lower half is judged more strictly: for lw = 4 the sides may differ by at most 2 and the
    // line must exceed the fuller one by at least 3.
    if (std::abs(mL - mR) > (lw >> 1) || ML - std::max(mL, mR) <= (lw >> 1))
        return 0;
    return 1;
}

// 1 when the line ends at the top of the current stave, 0 when it goes on upward.
// page_->currentStave must be set, since it is read without a check.
int CBarlineStage::LineEndsAtStaveTop(const TShortRect& r) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const TStaveRecord& s = *page_->currentStave;
    const int sp = s.spacing;
    const int hs = sp >> 1;
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    int16_t* strip = BarProfile(2);
    int mn, mx, mean;
    if (dpi_ <= 192) {
        const TShortRect rows = RowProfileBox(std::max(0, L - sp), std::max(0, T - 2 * U),
                                              std::min(W, R + sp), T, &mn, &mx, &mean, strip);
        // An empty box, as at the page's top edge, counts as a white row and so as an end.
        const bool e = IsShortRectEmpty(&rows) || mn == 0;
        const TShortRect box = ProfileBox(std::max(0, L - U), std::max(0, T - 2 * sp - U), std::min(W, R + U),
                                          T - U, &mn, &mx, &mean, strip);
        const int h = box.bottom - box.top;
        return (!e && mx > (h >> 2)) ? 0 : 1;
    }
    const int colLeft = std::max(0, L - U);
    const int colRight = std::min(W, R + U);
    auto covers = [&](int top, int bottom) {
        const TShortRect box = ProfileBox(colLeft, top, colRight, bottom, &mn, &mx, &mean, strip);
        return mx > ((box.bottom - box.top) >> 1) && !IsShortRectEmpty(&box);
    };
    bool e;
    int ml = 0, mr = 0;
    const TShortRect rows = RowProfileBox(std::max(0, L - sp), std::max(0, T - 2 * U), std::min(W, R + sp),
                                          T + 2 * U, &mn, &mx, &mean, strip);
    // Saved now because covers() overwrites mn.
    const bool rowsFull = !IsShortRectEmpty(&rows) && mn > 0;
    // The line goes on upward only if bands of one, two and four spaces each have a column more
    // than half inked and no row around the top is white.
    if (covers(std::max(0, T - sp), T) && covers(std::max(0, T - 2 * sp - U), T - U) &&
        covers(std::max(0, T - 4 * sp - U), T - U) && rowsFull) {
        e = false;
    } else {
        if (!(s.endFlags & kStavePairUpper))
            return 1;
        const TShortRect box =
            ProfileBox(colLeft, T + sp, colRight, std::min(H, B + 3 * sp), &mn, &mx, &mean, strip);
        const int h = box.bottom - box.top;
        // About five eighths of the height: h = 120 needs 120 - 15 - 30 = 75 inked rows in one
        // column.
        e = mx >= h - ((h + 4) >> 3) - ((h + 2) >> 2);
        ProfileBox(std::max(0, L - 2 * U), std::max(0, T - hs), (L + R) >> 1, std::min(H, B + hs), &ml, &mx,
                   &mean, strip);
        ProfileBox((L + R) >> 1, std::max(0, T - hs), std::min(W, R + 2 * U), std::min(H, B + hs), &mr, &mx,
                   &mean, strip);
        if (e)
            return 1;
    }
    // ml and mr are still 0 if the line was found to go on upward, so that case is tested here
    // too. One column inked over at least 15/16 of the height, from just above the stave to four
    // spaces below it, still gives 1; h > 0 keeps an empty box from passing.
    if (std::abs(ml - mr) <= 4 * U) {
        const TShortRect box =
            ProfileBox(colLeft, std::max(0, T - U), colRight, B + 4 * sp, &mn, &mx, &mean, strip);
        const int h = box.bottom - box.top;
        if (h > 0 && mx >= h - (h >> 4))
            return 1;
    }
    return e ? 1 : 0;
}

// The counterpart of LineEndsAtStaveTop for the lower edge, with the same meaning of 1 and 0, but
// above 192 dpi it neither looks for white rows nor compares the two sides.
int CBarlineStage::LineEndsAtStaveBottom(const TShortRect& r) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const TStaveRecord& s = *page_->currentStave;
    const int sp = s.spacing;
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    int16_t* strip = BarProfile(2);
    int mn, mx, mean;
    if (dpi_ <= 192) {
        const TShortRect rows = RowProfileBox(std::max(0, L - sp), B + U, std::min(W, R + sp),
                                              std::min(H, B + 2 * U), &mn, &mx, &mean, strip);
        const bool e = IsShortRectEmpty(&rows) || mn == 0;
        const TShortRect box = ProfileBox(std::max(0, L - U), B + U, std::min(W, R + U),
                                          std::min(H, B + 2 * sp + U), &mn, &mx, &mean, strip);
        const int h = box.bottom - box.top;
        return (!e && mx > (h >> 2)) ? 0 : 1;
    }
    const int colLeft = std::max(0, L - U);
    const int colRight = std::min(W, R + U);
    auto covers = [&](int top, int bottom) {
        const TShortRect box = ProfileBox(colLeft, top, colRight, bottom, &mn, &mx, &mean, strip);
        return mx > ((box.bottom - box.top) >> 1) && !IsShortRectEmpty(&box);
    };
    bool e = !(covers(B, std::min(H, B + sp)) && covers(std::min(H, B + U), std::min(H, B + U + 2 * sp)) &&
               covers(B + U, std::min(H, B + U + 4 * sp)));
    // Without the pair flag a missing continuation settles the answer. With it, a column must also
    // be about five eighths inked from three spaces above the stave to one space above its bottom;
    // otherwise the last test decides.
    if (!(s.endFlags & kStavePairLower)) {
        if (e)
            return 1;
    } else if (e) {
        const TShortRect box = ProfileBox(std::max(0, L - 2 * U), std::max(0, T - 3 * sp), std::min(W, R + U),
                                          B - sp, &mn, &mx, &mean, strip);
        const int h = box.bottom - box.top;
        e = mx >= h - ((h + 4) >> 3) - ((h + 2) >> 2);
        if (e)
            return 1;
    }
    const TShortRect box =
        ProfileBox(colLeft, std::max(0, T - 4 * sp), colRight, B + U, &mn, &mx, &mean, strip);
    const int h = box.bottom - box.top;
    // With h = 164 a column of 154 or more inked rows gives 1, even for a line that goes on
    // downward.
    return mx < h - (h >> 4) ? 0 : 1;
}

} // namespace recognition
