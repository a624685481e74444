// Barline verification: whether a column run that crosses a stave is a barline rather than a stem, a clef
// stroke, a brace or a letter. A barline is as tall as the stave, its ink stops at the stave's top and
// bottom (unless it runs on into a joined stave), and it stands free: no note head or flag clings to one
// side of it.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

int CPageRecognizer::VerifyLoneStaveBarline(int k, int n, int q, int16_t* entry) {
    return VerifyBarline(k, n, q, entry, true);
}

int CPageRecognizer::VerifyBarline(int k, int n, int q, int16_t* entry, bool lone) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int dpi = dpi_;
    const TStaveRecord& s = *page_->currentStave;
    const int sp = s.spacing;
    const int lw = s.lineWeight;
    const int16_t* runs = columnRuns_.data();
    const int count = runs[0] / 2;
    if (k < 1 || k > count)
        return 0;
    const int x = runs[2 * k];
    const int rw = runs[2 * k + 1];
    const bool hasPrev = k > 1;
    const bool hasNext = k < count;
    const int prevEnd = hasPrev ? runs[2 * k - 2] + runs[2 * k - 1] : 0;
    const int nextX = hasNext ? runs[2 * k + 2] : W;
    int16_t* profile = BarProfile(1);
    int16_t* strip = BarProfile(2);
    auto answer = [&](int kind) {
        entry[4] = static_cast<int16_t>(kind);
        return kind;
    };
    auto setEntry = [&](int left, int top, int right, int bottom) {
        entry[0] = static_cast<int16_t>(left);
        entry[1] = static_cast<int16_t>(top);
        entry[2] = static_cast<int16_t>(right);
        entry[3] = static_cast<int16_t>(bottom);
    };
    int mn, mx, mean;
    auto columnMin = [&](int l, int t, int r, int b) {
        ProfileBox(l, t, r, b, &mn, &mx, &mean, strip);
        return mn;
    };

    int32_t points[6] = {x};
    GetCurrentStaveLinesAtX(points);
    const int y1 = points[1];
    const int y5 = points[5];
    const int half = q >> 1;

    int left = std::max(0, x - half);
    if (hasPrev && prevEnd > left)
        left = prevEnd;
    int right = std::min({W, x + rw + half, nextX});
    if (left >= right) {
        const int g = std::max(1, U >> 1);
        const int oldLeft = left;
        left = std::max(0, right - g);
        right = std::min(W, oldLeft + g);
    }
    const int top = std::max(0, y1 - U);
    const int bottom = std::min(H, y5 + U);

    // A line through the stave and a spacing beyond it: measured on the outer box at once.
    if (x > s.left + 4 * q) {
        int m1, M1, a1;
        ProfileBox(std::max(0, x - half), std::max(0, y1), std::min(W, x + rw + half), std::min(H, y5), &m1,
                   &M1, &a1, profile);
        int m2, M2, A2;
        const TShortRect outer =
            ProfileBox(std::max(0, x - half), std::max(0, y1 - q), std::min(W, x + rw + half),
                       std::min(H, y5 + q), &m2, &M2, &A2, profile);
        const int h2 = outer.bottom - outer.top;
        const int tol = U + (U >> 1);
        if (h2 > 0 && M2 >= h2 - tol && M2 <= h2 + tol && M1 >= (h2 - 2 * U) - U && M1 <= (h2 - 2 * U) + U) {
            const int t = lone ? lw + (lw >> 2) : std::max(lw + (lw >> 2), A2);
            int x0, w;
            const int kind = MeasureThroughLine(outer, profile, t, M2, &x0, &w);
            if (kind != 0) {
                setEntry(x0, std::max(0, y1 - U), x0 + w, std::min(H, y5 + U));
                if (n > 1 && std::abs(x0 - BlockEntry(entry, -1)[0]) < U)
                    return 0;
                return answer(kind);
            }
        }
    }

    if (right - left >= 2000)
        return answer(0);
    int m, M, A;
    const TShortRect box = ProfileBox(left, top, right, bottom, &m, &M, &A, profile);
    if (IsShortRectEmpty(&box))
        return answer(0);
    int t = 2 * lw - (lw >> 2);
    if (lw > sp)
        t += U >> 1;
    if (dpi > 192)
        t = std::max(t, 2 * sp);
    int x0, w;
    int kind = lone ? MeasureLineWidthOrZero(box, profile, t, M, A, &x0, &w)
                    : MeasureLineWidth(box, profile, t, M, A, &x0, &w);
    if (kind < 0)
        return answer(0);
    setEntry(x0, std::max(0, y1 - U), x0 + w, box.top + M);
    if (lone) {
        TShortRect r = ClippedBox(std::max(0, x0 - U), std::max(0, y1 - U), std::min(W, x0 + w + U),
                                  std::min(H, y5 + U));
        TLinePoint a, b;
        if (IsShortRectEmpty(&r))
            kind = 0;
        else {
            rle_.TraceLongestVerticalLine(r, sp >> 1, &a, &b);
            if (b.y - a.y < 4 * sp - (sp >> 1))
                kind = 0;
        }
        // The barline of a lone stave runs from its top line to its bottom line and ends there; a stem starts
        // inside the stave or runs on to its note head beyond it.
        r = ClippedBox(std::max(0, x0 - U), std::max(0, y1 - sp), std::min(W, x0 + w + U),
                       std::min(H, y5 + sp));
        if (kind != 0 && !IsShortRectEmpty(&r)) {
            rle_.TraceLongestVerticalLine(r, sp >> 1, &a, &b);
            if (a.y < y1 - 2 * U || b.y > y5 + 2 * U || a.y > y1 + (sp >> 2) || b.y < y5 - (sp >> 2))
                kind = 0;
        }
    }

    // At the start of the stave the width decides the kind; elsewhere an unmeasured line is no barline.
    if (!lone && x0 - 4 * U < s.left) {
        kind = w < std::max(lw >> 1, 2 * U) ? kBarThin : kBarThick;
    } else if (lone && x0 - 2 * U < s.left && w >= 4 * U) {
        kind = kBarThick;
    } else if (kind == 0) {
        return answer(0);
    }
    if (x0 - 2 * U < s.left)
        return answer(M >= lw + 2 * sp ? kind : kBarWeak);
    if (M < sp + (sp >> 1) + lw) {
        if (kind != kBarThin)
            return answer(0);
        kind = kBarWeak;
    }
    const int h = box.bottom - box.top;
    if (M < (h >> 1) - (h >> 3))
        return answer(0);
    // The clef stands here.
    if (x0 > s.left + (sp >> 1) && x0 < s.left + 2 * sp)
        return answer(0);

    // A stem's ink goes on beyond the stave: each end band must have a row without ink.
    {
        const int g = (U >> 1) < 2 ? 2 : U >> 1;
        int rm1, rM1, ra1, rm2, rM2, ra2;
        RowProfileBox(std::max(0, x0 - U), std::max(0, y1 - 8 * U), std::min(W, x0 + w + g), y1 + U, &rm1,
                      &rM1, &ra1, strip);
        RowProfileBox(std::max(0, x0 - U), y5 - U, std::min(W, x0 + w + g), std::min(H, y5 + 8 * U), &rm2,
                      &rM2, &ra2, strip);
        if (rm1 != 0 || rm2 != 0)
            return answer(0);
    }
    if (dpi <= 192)
        return answer(kind);

    int gapAbove, gapBelow;
    {
        const TShortRect above = ProfileBox(std::max(0, x0), std::max(0, y1 - U - sp), std::min(W, x0 + w),
                                            std::max(0, y1), &mn, &mx, &mean, strip);
        gapAbove = (above.bottom - above.top) - mx;
        const TShortRect below = ProfileBox(std::max(0, x0), std::min(H, y5), std::min(W, x0 + w),
                                            std::min(H, y5 + U + sp), &mn, &mx, &mean, strip);
        gapBelow = (below.bottom - below.top) - mx;
    }
    if (gapAbove > U && gapBelow > U) {
        // Ink beside the line: note heads, flags and dots cling to one side, a barline stands free.
        const int rowTop = std::max(0, y1 - ((U + 1) >> 1));
        const int rowBottom = std::min(H, y5 + ((U + 1) >> 1));
        int mL, xL, mR, xR;
        ProfileBox(std::max(0, x0 - 2 * U), rowTop, std::max(0, x0), rowBottom, &mL, &xL, &mean, strip);
        ProfileBox(std::min(W, x0 + w), rowTop, std::min(W, x0 + w + 2 * U), rowBottom, &mR, &xR, &mean,
                   strip);
        if (std::max(mL, mR) > lw + (lw >> 1))
            return answer(0);
        bool judged = false;
        if (!lone) {
            const int Q = std::max((4 * sp + 3) / 5, (6 * lw + 3) / 5);
            const bool leftClose = hasPrev && x - prevEnd < U + ((U + 1) >> 1);
            const bool rightClose = hasNext && nextX - (x + rw) < U + ((U + 1) >> 1);
            const int limitL = leftClose ? std::max(sp, lw) : Q;
            const int limitR = rightClose ? std::max(sp, lw) : Q;
            if (mL > limitL || mR > limitR)
                return answer(0);
            if (leftClose) {
                const int d = mR - mL;
                if (d > 0 && d < sp && d >= U)
                    return answer(0);
                judged = true;
            } else if (rightClose) {
                const int d = mL - mR;
                if (d > 0 && d < sp && d >= U)
                    return answer(0);
                judged = true;
            }
        }
        if (!judged) {
            const int d = std::abs(mL - mR);
            if (!lone) {
                int Wd = (lw > 0 && lw <= ((sp + 1) >> 1)) ? (lw + 3) / 5 : 2 * U;
                Wd = std::max(Wd, U + (U >> 1));
                if (d >= Wd && std::abs(x - s.right) > U && std::abs(x + rw - s.right) > U)
                    return answer(0);
            }
            if (d >= U) {
                if (std::abs(x0 + w - s.right) < 2 * U) {
                    ProfileBox(std::max(0, x0 - (U >> 1)), std::max(0, y1), std::min(W, x0 + w + (U >> 1)),
                               std::min(H, y5), &mn, &mx, &mean, strip);
                    return answer(mx > lw + (lw >> 1) + sp ? kind : 0);
                }
                if (d > U + (U >> 1)) {
                    if (std::max(mL, mR) > lw - (d >> 2) - U)
                        return answer(0);
                } else if (std::max(xL, xR) < ((y5 - y1) >> 1)) {
                    kind = kBarWeak;
                }
            }
        }
    }

    // Note heads at the ends of the line.
    const int c = (y1 + y5) >> 1;
    {
        const int mL1 = columnMin(std::max(0, x0 - U), std::max(0, y1 - sp), x0, c + (sp >> 1));
        const int mR1 = columnMin(x0 + w, std::max(0, y1 - sp), std::min(W, x0 + w + U), c + (sp >> 1));
        if (std::abs(mL1 - mR1) > (lw >> 1)) {
            int rm, rM, ra;
            RowProfileBox(std::max(0, x0 - U), std::max(0, y1 - (sp >> 1)), std::min(W, x0 + w + U), y1 + U,
                          &rm, &rM, &ra, strip);
            if (rm != 0)
                return answer(0);
        }
        const int mL2 = columnMin(std::max(0, x0 - U), c - (sp >> 1), x0, std::min(H, y5 + sp));
        const int mR2 = columnMin(x0 + w, c - (sp >> 1), std::min(W, x0 + w + U), std::min(H, y5 + sp));
        if (std::abs(mL2 - mR2) > (lw >> 1)) {
            int rm, rM, ra;
            RowProfileBox(std::max(0, x0 - U), std::max(0, y5 - U), std::min(W, x0 + w + U),
                          std::min(H, y5 + (sp >> 1)), &rm, &rM, &ra, strip);
            if (rm != 0)
                return answer(0);
        }
    }

    // Symmetry of the ink on both sides, upper half then lower half.
    int ML = 0;
    const bool skipSymmetry = !lone && !hasNext && std::abs(x + rw - s.right) <= U;
    if (!skipSymmetry) {
        auto sides = [&](int rowTop, int rowBottom, int* mL, int* mR) {
            *mL = columnMin(x0 - U, rowTop, x0, rowBottom);
            *mR = columnMin(x0 + w, rowTop, x0 + w + U, rowBottom);
            ProfileBox(x0, rowTop, x0 + w, rowBottom, &mn, &ML, &mean, strip);
        };
        int mL, mR;
        sides(y1, c, &mL, &mR);
        bool passed = std::abs(mR - mL) <= U && ML - std::max(mL, mR) >= 2 * U;
        if (passed) {
            sides(c, y5, &mL, &mR);
            passed = std::abs(mR - mL) <= (lw >> 1) && ML - std::max(mL, mR) > (lw >> 1);
            if (!passed && !lone) {
                const int qTop = (c + y5) >> 1;
                mL = columnMin(x0 - U, qTop, x0, y5);
                mR = columnMin(x0 + w, qTop, x0 + w + U, y5);
                passed = std::abs(mR - mL) <= (lw >> 1);
            }
        }
        if (!passed)
            return answer(0);
    }

    // Contrast at the ends of the line.
    const int e = (y5 - y1) >> 2;
    const TShortRect low = ProfileBox(x0 - (U >> 1), y5 - e, x0 + w + (U >> 1), y5, &mn, &mx, &mean, strip);
    const int hLow = low.bottom - low.top;
    int c1 = hLow;
    if (2 * U >= hLow - ML) {
        c1 = mx - mn;
        if (c1 < U)
            return answer(0);
    }
    ProfileBox(x0 - (U >> 1), y1, x0 + w + (U >> 1), y1 + e, &mn, &mx, &mean, strip);
    int c2 = hLow;
    if (2 * U >= hLow - ML) {
        c2 = mx - mn;
        if (c2 < U)
            return answer(0);
    }
    return answer(c1 + c2 >= U ? kind : 0);
}

} // namespace recognition
