// Space-barlines: the pieces of barlines drawn through the gaps between the joined staves of a system, and
// their merge onto the x scale of the system's first stave.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// Pixels along x per pixel of rise of the stave's top line; `flat` when the line does not rise.
int SkewRatio(const TStaveRecord& s, int flat) {
    const int n = std::max(s.sampleCount, 1);
    const int rise = s.samples[n - 1].y[0] - s.samples[0].y[0];
    if (rise == 0)
        return flat;
    return ((s.right - s.left) + std::abs(rise >> 1)) / rise;
}

} // namespace

int CBarlineStage::VerifySpaceBarline(int k, int n, int sp, int16_t* entry) {
    (void)n;
    (void)sp;
    const int U = lineUnit_;
    const int W = Width();
    const int dpi = dpi_;
    const int current = page_->currentIndex;
    if (current < 1)
        return 0;
    const TStaveRecord& s = page_->staves[current];
    const TStaveRecord& above = page_->staves[current - 1];
    const int16_t* runs = columnRuns.data();
    const int count = runs[0] / 2;
    if (k < 1 || k > count)
        return 0;
    const int x = runs[2 * k];
    const int w = runs[2 * k + 1];
    const int spCur = s.spacing;

    int prevEnd = 0;
    if (k > 1)
        prevEnd = runs[2 * k - 1] > 0 ? runs[2 * k - 2] + runs[2 * k - 1] : runs[2 * k - 2];
    const int nextX = k < count ? runs[2 * k + 2] : W;
    int left = std::max(0, x - (spCur >> 1));
    if (left <= prevEnd)
        left = prevEnd;
    int right = std::min({x + w + (spCur >> 1), W, nextX});
    if (right - left < 1) {
        const int g = std::max(1, U >> 1);
        const int oldLeft = left;
        left = std::max(0, right - g);
        right = std::min(W, oldLeft + g);
    }
    int32_t points[6] = {x};
    CPageRecognizer::GetStaveLinesAtX(points, &above);
    const int top = points[5] + U;
    points[0] = x;
    GetCurrentStaveLinesAtX(points);
    const int bottom = points[1] - U;

    TShortRect box = ClippedBox(left, top, right, bottom);
    if (IsShortRectEmpty(&box))
        return 0;
    const int r = (spCur + above.spacing) >> 1;
    const bool freeLeft = k == 1 || x - prevEnd >= 3;
    const bool freeRight = k == count || nextX - (x + w) >= 3;
    if (freeLeft && freeRight && IsConnectingLine(&s, box, r) <= 0)
        return 0;

    int16_t* profile = BarProfile(1);
    int m, M, a;
    box = ProfileBox(box.left, box.top, box.right, box.bottom, &m, &M, &a, profile);
    // An arpeggio sign standing in the gap is no barline.
    if (IsWavyBarlineCandidate(box))
        return 0;
    entry[0] = static_cast<int16_t>(x);
    entry[1] = box.top;
    entry[2] = static_cast<int16_t>(x + w);
    entry[3] = static_cast<int16_t>(box.top + M);
    const int h = box.bottom - box.top;
    if (M < (h >> 2) || m > (M >> 1) || (a > 2 * m && a > 3 * M / 4) ||
        (dpi > 192 && M < (h >> 1) + (h >> 3)))
        return 0;
    auto at = [&](int column) { return profile[column - box.left]; };
    const int g = std::max(4, 2 * U);
    if (h - M < (h >> 2)) {
        int c = 0;
        for (int col = x + 1; col < box.right && col >= box.left && at(col) > (M >> 1); ++col)
            ++c;
        for (int col = x; col >= box.left && col < box.right && at(col) > (M >> 1); --col)
            ++c;
        if (c <= g)
            return kBarThin;
        return c > std::max(U, 3) + 2 * g ? 0 : kBarThick;
    }
    if (M - 4 * U < 2 * U)
        return 0;
    const int hi = M - 2 * U;
    const int mid = M >> 1;
    int ct = 0, cm = 0, ch = 0;
    auto take = [&](int col) {
        const int v = at(col);
        ++ct;
        cm += v > mid;
        ch += v > hi;
    };
    for (int col = x + 1; col < box.right && col >= box.left && at(col) > 2 * U; ++col)
        take(col);
    for (int col = x; col >= box.left && col < box.right && at(col) > 2 * U; --col)
        take(col);
    if (ct - ch > U || std::abs(cm - ct) + std::abs(ch - cm) + std::abs(ch - ct) > 2 * U)
        return 5;
    if (ch <= 2 * U) {
        if (cm > 2 * U || ct > 2 * U)
            return 6;
        return w > 4 * U ? 3 : 1;
    }
    if (cm <= 2 * U || ct <= 2 * U || ch > 4 * U || cm > 4 * U || ct > 4 * U)
        return 6;
    return w > 4 * U ? 3 : 2;
}

void CBarlineStage::AlignSystemSpaceBarlines() {
    const int U = lineUnit_;
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    if (staves < 2)
        return;
    int f = 0;
    while (f < staves && f != staves - 1) {
        int end = f + 1;
        while (end < staves && (page_->staves[end].connection & kStaveJoinedAbove))
            ++end;
        TStaveRecord& first = page_->staves[f];
        first.systemPass[0] = first.systemPass[1] = 0;
        first.rise = SkewRatio(first, 0);
        first.systemPass[2] = 2;
        int prevLeftShift = 0, prevRightShift = 0;
        for (int t = f + 1; t < end; ++t) {
            TStaveRecord& st = page_->staves[t];
            spaceBarlines.Block(t)[1] = 1;
            st.systemPass[0] = st.left - first.left;
            st.systemPass[1] = st.right - first.right;
            st.rise = SkewRatio(st, 32767);
            if (std::abs(st.systemPass[0] - prevLeftShift) >= 2 * U ||
                std::abs(st.systemPass[1] - prevRightShift) >= 2 * U)
                first.systemPass[2] = 1;
            prevLeftShift = st.systemPass[0];
            prevRightShift = st.systemPass[1];
        }
        const int mode = first.systemPass[2];
        const int tol = end - f >= 3 ? U + (U >> 1) : U;
        const int Y0 = first.samples[0].y[0] - U;
        // The correction that carries an entry of stave t onto the first stave's scale.
        auto correction = [&](const TStaveRecord& st, const int16_t* e) {
            if (mode == 1) {
                const int R = st.rise;
                if (R == 0)
                    return 0;
                return -(e[1] - Y0 + std::abs(R >> 1)) / R;
            }
            const int span = st.right - st.left;
            if (span == 0)
                return 0;
            return (st.systemPass[0] * std::max(0, st.right - e[0]) +
                    st.systemPass[1] * std::max(0, e[0] - st.left)) /
                   span;
        };
        auto position = [&](const TStaveRecord& st, const int16_t* e) {
            return mode == 1 ? e[0] - correction(st, e) : e[0] - correction(st, e);
        };
        int16_t* G = spaceBarlines.Block(f);
        G[1] = 0;
        int Lx = 32767;
        // Each pass copies at most one line and consumes at least one entry in the next; the bound only
        // guards against a block whose words were spoilt.
        for (int guard = 0; guard < 4 * kBarlineEntries * kMaxStaves; ++guard) {
            bool anyInside = false;
            int best = 32767, bestStave = -1, bestEntry = 0;
            for (int t = f + 1; t < end; ++t) {
                int16_t* block = spaceBarlines.Block(t);
                const int count = std::clamp<int>(block[0], 0, kBarlineEntries);
                const TStaveRecord& st = page_->staves[t];
                while (block[1] >= 1 && block[1] < count) {
                    const int16_t* e = BlockEntry(block, block[1]);
                    const int xp = position(st, e);
                    if (e[2] < st.left || e[4] == 0 || std::abs(Lx - xp) < tol || std::abs(best - xp) < tol) {
                        ++block[1];
                        continue;
                    }
                    if (xp < best) {
                        best = xp;
                        bestStave = t;
                        bestEntry = block[1];
                    }
                    break;
                }
                anyInside |= block[1] >= 1 && block[1] < count;
            }
            if (bestStave >= 0 && G[1] + 1 < kBarlineEntries) {
                const TStaveRecord& st = page_->staves[bestStave];
                const int16_t* e = BlockEntry(spaceBarlines.Block(bestStave), bestEntry);
                const int s = correction(st, e);
                const int copyIndex = G[1] + 1;
                int16_t* copy = BlockEntry(G, copyIndex);
                copy[0] = static_cast<int16_t>(e[0] - std::abs(s));
                copy[1] = static_cast<int16_t>(Y0);
                copy[2] = static_cast<int16_t>(e[2] + std::abs(s));
                copy[3] = static_cast<int16_t>(e[3] - (e[1] - Y0));
                copy[4] = kBarThick;
                if (copyIndex > 1) {
                    int16_t* prev = BlockEntry(G, copyIndex - 1);
                    if (copy[0] - prev[0] < 8 * U) {
                        if (s < 0) {
                            prev[0] = static_cast<int16_t>(prev[0] - U);
                            prev[2] = static_cast<int16_t>(prev[2] - U);
                        } else if (s > 0) {
                            copy[0] = static_cast<int16_t>(copy[0] + U);
                            copy[2] = static_cast<int16_t>(copy[2] + U);
                        }
                    }
                }
                G[1] = static_cast<int16_t>(copyIndex);
                Lx = best;
            }
            if (!anyInside)
                break;
        }
        if (G[1] > 0)
            G[0] = static_cast<int16_t>(G[1] + 1);
        f = end;
    }
}

} // namespace recognition
