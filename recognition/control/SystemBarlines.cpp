// The system pass: every merged space-barline of a system is followed through the system's staves,
// measured and judged in each, and committed to all of them together or to none.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

void CPageRecognizer::FindSystemBarlines() {
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    if (staves < 2)
        return;
    int i = 0;
    while (i < staves && i != staves - 1) {
        int j = i + 1;
        while (j < staves && (page_->staves[j].connection & kStaveJoinedAbove))
            ++j;
        for (int k = i; k < j; ++k)
            barlines_.Block(k)[0] = 1;
        bool spaceAbove = false;
        for (int k = i + 1; k < j; ++k)
            spaceAbove |= (page_->staves[k].barlineFlags & 8) != 0;
        if (spaceAbove) {
            TraceSystemBarlines(i, j, 0);
        } else {
            for (int k = i; k < j; ++k) {
                page_->staves[k].endFlags &= ~(kStaveGroupMember | kStavePairLower | kStavePairUpper);
                page_->staves[k].barlineFlags &= ~(2 | 8 | 4);
            }
            if (j == staves && j - i >= 2)
                TraceSystemBarlines(i, j, 1);
        }
        i = j;
    }
}

void CPageRecognizer::TraceSystemBarlines(int first, int end, int settle) {
    const int16_t* G = spaceBarlines_.Block(first);
    int32_t points[6] = {BlockEntry(const_cast<int16_t*>(G), 1)[0]};
    CPageRecognizer::GetStaveLinesAtX(points, &page_->staves[first]);
    const int Y = points[1];
    for (int k = first; k < end; ++k) {
        barlines_.Block(k)[1] = 0;
        barlines_.Block(k)[2] = 0;
    }
    const int lines = std::clamp<int>(G[0], 0, kBarlineEntries);
    for (int n = 1; n < lines; ++n)
        if (BlockEntry(const_cast<int16_t*>(G), n)[4] != 0)
            TraceBarlineThroughSystem(n, first, end, Y, settle);

    auto clearSystem = [&]() {
        for (int k = first; k < end; ++k) {
            page_->staves[k].endFlags &= ~(kStaveGroupMember | kStavePairLower | kStavePairUpper);
            page_->staves[k].barlineFlags &= ~(2 | 8 | 4);
        }
    };
    if (page_->staves[first].endFlags & kStaveGroupMember) {
        for (int k = first; k < end; ++k) {
            TStaveRecord& s = page_->staves[k];
            const int16_t* block = barlines_.Block(k);
            int c = block[0];
            if (s.connection != 0) {
                s.connection |= 2;
                --c;
            }
            if (s.endFlags != 0) {
                s.endFlags |= 2;
                --c;
            }
            if (c < 1) {
                clearSystem();
                break;
            }
            if (block[1] > (c >> 1)) {
                s.barlineFlags &= ~8;
                s.endFlags &= ~kStavePairLower;
                if (k != first) {
                    page_->staves[k - 1].barlineFlags &= ~4;
                    page_->staves[k - 1].endFlags &= ~kStavePairLower;
                }
            }
            if (block[2] > (c >> 1)) {
                s.barlineFlags &= ~4;
                s.endFlags &= ~kStavePairUpper;
                if (k + 1 < end) {
                    page_->staves[k + 1].barlineFlags &= ~8;
                    page_->staves[k + 1].endFlags &= ~kStavePairUpper;
                }
            }
        }
    }
    ConsolidateBarlineWidths(first, end);
}

void CPageRecognizer::TraceBarlineThroughSystem(int n, int f, int end, int referenceY, int settle) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int dpi = dpi_;
    int16_t* G = spaceBarlines_.Block(f);
    const int lines = std::clamp<int>(G[0], 0, kBarlineEntries);
    const int gx = BlockEntry(G, n)[0];
    const int gr = BlockEntry(G, n)[2];
    const bool lastLine = n >= lines - 1;
    const int mode = page_->staves[f].systemPass[2];
    const int c = barlines_.Block(f)[0];
    if (c < 1 || c >= kBarlineEntries)
        return;
    int16_t* profile = BarProfile(3);
    int offsets[kMaxStaves] = {};
    int off = 0;
    int mn, M, mean;

    for (int k = f; k < end; ++k) {
        SetCurrentStave(k);
        TStaveRecord& s = page_->staves[k];
        int16_t* entry = BlockEntry(barlines_.Block(k), c);
        if (settle == 0)
            s.barlineFlags |= 2;
        int32_t P[6] = {gx};
        GetCurrentStaveLinesAtX(P);
        const int sp = s.spacing;
        const int hs = sp >> 1;
        int xk;
        if (P[0] - s.left < sp) {
            xk = s.left;
        } else if (mode == 1) {
            const int R = s.rise;
            xk = R == 0 ? gx : gx - (std::abs(R >> 1) + (P[1] - referenceY)) / R;
        } else {
            const int span = std::max(1, s.right - s.left);
            xk = gx + (s.systemPass[0] * std::max(0, s.right - P[0]) +
                       s.systemPass[1] * std::max(0, P[0] - s.left)) /
                          span;
        }
        int left = std::max(0, std::min(gx, xk + off - hs));
        int right = std::min(W, std::max(gr, xk + off + hs + (gr - gx)));
        if (!lastLine && right > BlockEntry(G, n + 1)[0]) {
            const int d = (right - BlockEntry(G, n + 1)[0] + 1) >> 1;
            left = std::max(0, left - d);
            right = std::max(0, right - d);
        } else if (n > 1 && left < BlockEntry(G, n - 1)[2]) {
            const int prevRight = BlockEntry(G, n - 1)[2];
            left = std::min(W, left + ((prevRight - left + 1) >> 1));
            right = std::min(W, right + ((prevRight - left + 1) >> 1));
        }
        const TShortRect box = ProfileBox(left, P[1] - U, right, P[5] + U, &mn, &M, &mean, profile);
        const bool tall = dpi > 192 ? M > 2 * sp + hs : M > 2 * sp - hs;
        const int t = tall ? M - (M >> 4) - U : sp + (sp >> 1);
        int x = 0, w = 0;
        int kind = IsShortRectEmpty(&box) ? 0 : MeasureSystemLine(box, profile, t, &x, &w);
        if (kind == 0 || (kind == kBarThick && M < 4 * sp - hs) ||
            (c > 1 && std::abs(x - BlockEntry(barlines_.Block(k), c - 1)[0]) < (U >> 1))) {
            entry[4] = 0;
            continue;
        }
        if (x + U < s.left) {
            kind = kBarThin;
            x = s.left;
            w = std::max(U, 3);
        }
        entry[0] = static_cast<int16_t>(x);
        entry[1] = static_cast<int16_t>(P[1] - U);
        entry[2] = static_cast<int16_t>(x + w);
        entry[3] = static_cast<int16_t>(P[5] + U);
        if (x - s.left >= sp && s.right - w - x >= sp &&
            !(s.endFlags & (kStavePairUpper | kStavePairLower)) &&
            (n == 1 || gx - BlockEntry(G, n - 1)[2] >= 2 * U) &&
            (lastLine || BlockEntry(G, n + 1)[0] - gr >= 2 * U)) {
            TShortRect r;
            SetShortRect(&r, x, P[1], x + w, P[5]);
            const int v = VerifySystemLineInStave(&s, r, (s.lineWeight >> 3) + sp);
            if (v <= 0) {
                entry[4] = 0;
                continue;
            }
            kind |= v;
        }
        if (x - 2 * U < s.left && kind != 0)
            kind = kBarStaveStart;
        entry[4] = static_cast<int16_t>(kind);
        off = x - xk;
        offsets[k - f] = off;
    }

    // The staves must agree on where the line stands.
    int mean0 = 0;
    for (int k = f + 1; k < end; ++k)
        mean0 += offsets[k - f];
    mean0 /= std::max(1, end - f);
    for (int k = f + 1; k < end; ++k)
        offsets[k - f] -= mean0;
    const int16_t* firstEntry = BlockEntry(barlines_.Block(f), c);
    const int xf = firstEntry[0];
    const int Yf = firstEntry[1];
    int D = 0;
    int sp = page_->staves[end - 1].spacing;
    for (int k = f + 1; k < end; ++k) {
        const TStaveRecord& s = page_->staves[k];
        const int16_t* e = BlockEntry(barlines_.Block(k), c);
        if (e[0] == 0)
            continue;
        int a;
        if (mode == 1) {
            const int R = s.rise;
            a = R == 0 ? 0 : (std::abs(R >> 1) + (e[1] - Yf)) / R;
        } else {
            const int span = std::max(1, s.right - s.left);
            a = -(s.systemPass[0] * std::max(0, s.right - e[0]) +
                  s.systemPass[1] * std::max(0, e[0] - s.left)) /
                span;
        }
        D = std::max(D, std::abs(e[0] + a - xf - offsets[k - f]));
        sp = s.spacing;
    }
    if (D >= (sp >> 1) + (sp >> 2))
        return;

    // Verdicts of the staves.
    const int hs = sp >> 1;
    const int q = (end - f) >> 2;
    int A = q, Z = q;
    bool all = true;
    for (int k = f; k < end; ++k) {
        SetCurrentStave(k);
        const TStaveRecord& s = page_->staves[k];
        int16_t* block = barlines_.Block(k);
        const int16_t* e = BlockEntry(block, c);
        const int L = e[0], T = e[1], R = e[2], B = e[3];
        const int lwp = s.lineWeight + (s.lineWeight >> 2);
        const int colLeft = std::max(0, L - hs);
        const int colRight = std::min(W, R + hs);
        auto measure = [&](int top, int bottom, int* height) {
            const TShortRect r = ProfileBox(colLeft, top, colRight, bottom, &mn, &M, &mean, profile);
            *height = r.bottom - r.top;
            return r;
        };
        const bool closeToPrevious = c > 2 && L - BlockEntry(block, c - 1)[2] <= U;
        auto standsOut = [&](const TShortRect& r) {
            return ClassifyLineWidth(r, profile, lwp, M) != 0 || s.right - L < 4 * s.spacing ||
                   closeToPrevious;
        };
        int h;
        if (s.endFlags & kStaveGroupMember) {
            A = q + ((end - f) >> 1);
            const TShortRect r = measure(T, B, &h);
            if (M > h - 2 * U && ClassifyLineWidth(r, profile, lwp, M) == 0)
                --A;
        }
        if (std::abs(L - s.left) <= 2 * s.spacing) {
            block[3] = block[4] = 0;
            continue;
        }
        auto mark = [&](int top, int bottom) {
            const TShortRect r = measure(top, bottom, &h);
            if (M <= h - (U >> 1) - U)
                return 1;
            return standsOut(r) ? 0 : 1;
        };
        block[3] = static_cast<int16_t>(mark(std::max(0, T - s.spacing), B));
        block[4] = static_cast<int16_t>(mark(T, std::min(H, B + s.spacing)));
        auto stripEmpty = [&](int top, int bottom) {
            ProfileBox(colLeft, top, colRight, bottom, &mn, &M, &mean, profile);
            return M < U;
        };
        auto passesShortcut = [&](int top, int bottom) {
            const TShortRect r = measure(top, bottom, &h);
            return M > h - (U >> 1) - U && standsOut(r);
        };
        bool passed = false;
        if (!(s.barlineFlags & 8) && stripEmpty(std::max(0, T - U - s.spacing), std::max(0, T - U))) {
            if (s.barlineFlags & 4)
                passed = passesShortcut(T, std::min(H, B + s.spacing));
            else if (stripEmpty(std::min(H, B + U), std::min(H, B + U + s.spacing)))
                passed = passesShortcut(std::max(0, T - U), std::min(H, B + U));
        }
        if (!passed && !(s.barlineFlags & 4) &&
            stripEmpty(std::min(H, B + U), std::min(H, B + U + s.spacing))) {
            if (s.barlineFlags & 8)
                passed = passesShortcut(std::max(0, T - s.spacing), B);
            else if (stripEmpty(std::max(0, T - U - s.spacing), std::max(0, T - U)))
                passed = passesShortcut(std::max(0, T - U), std::min(H, B + U));
        }
        if (!passed) {
            TShortRect r;
            SetShortRect(&r, L, T, R, B);
            const bool ok = ((s.barlineFlags & 8) || LineEndsAtStaveTop(r)) &&
                            ((s.barlineFlags & 4) || LineEndsAtStaveBottom(r));
            if (!ok) {
                --A;
                all = false;
            }
        }
        if (dpi > 192) {
            ProfileBox(std::max(0, L - U), T, std::min(W, R + U), B, &mn, &M, &mean, profile);
            if (M <= s.lineWeight + 2 * s.spacing)
                --Z;
        }
    }
    const bool commit = Z >= 0 && (all || A >= 0);
    for (int k = f; k < end; ++k) {
        int16_t* block = barlines_.Block(k);
        if (commit) {
            ++block[0];
            block[1] = static_cast<int16_t>(block[1] + block[3]);
            block[2] = static_cast<int16_t>(block[2] + block[4]);
        }
        block[3] = block[4] = 0;
    }
}

} // namespace recognition
