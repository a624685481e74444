#include "recognition/notes/WholeNoteRecognizer.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/MomentFeatures.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

constexpr int kLastStave = 35;
// Lines a hole is measured across when the head sits on a line: their thickness in pixels.
constexpr int kThickLine = 9;
// Walls thinner than this many pixels beside the hole mark a half note's head.
constexpr int kThinWall = 5;
constexpr int kThinWallRows = 5;
// Vertical runs through a head's middle row up to this share of a space are line ends or a head's tips.
constexpr double kThinRun = 0.4;
// The widest head the test takes, in spaces.
constexpr double kWidestHead = 2.51;

bool Between(double v, double lo, double hi) {
    return lo < v && v < hi;
}

} // namespace

CWholeNoteRecognizer::CWholeNoteRecognizer(const CRleImage* rle, const TPageRecord* page, int16_t* buffer,
                                           int length, CLocalizer* localizer)
    : rle_(rle), page_(page), buffer_(buffer), length_(length), localizer_(localizer) {}

int CWholeNoteRecognizer::VerticalRun(int x, int y) const {
    int s = 0, e = 0;
    return probe::ColumnRun(*rle_, x, y, &s, &e, &runHint_) ? e - s : 0;
}

bool CWholeNoteRecognizer::Recognize(const TLocRect& box, int stave, int* out, const CStaveParams& params) {
    (void)params;
    *out = 0;
    count_ = 0;
    if (stave > kLastStave || stave < 0 || !page_ || stave >= page_->staveCount)
        return false;
    stave_ = &page_->staves[stave];
    staveIndex_ = stave;
    s_ = std::max(stave_->spacing, 1);
    ink_ = stave_->lineWeight;
    TLocRect r = box;
    const int slots = static_cast<int>((r.bottom - r.top) / (0.9 * s_));
    if (slots <= 0 || r.right <= r.left)
        return false;
    for (;;) {
        int s = 0, e = 0;
        if (r.top >= r.bottom || probe::RowRun(*rle_, r.left, r.top, &s, &e) || e < r.right)
            break;
        ++r.top;
    }
    const int slot = (r.bottom - r.top) / slots;
    if (slot <= 0)
        return false;
    for (int i = 0; i < slots; ++i) {
        TLocRect part{r.left, r.top + i * slot, r.right, r.top + (i + 1) * slot};
        TLocRect tried = part;
        if (TryBox(&tried)) {
            TryNeighbours(tried);
            continue;
        }
        if (part.Width() <= 2)
            continue;
        const probe::TProfileStats st =
            probe::Columns(*rle_, part.left, part.top, part.right, part.bottom, buffer_);
        int k = 0;
        while (k < st.length && buffer_[k] != st.minimum)
            ++k;
        tried = part;
        tried.left = part.left + k + 1;
        if (tried.left < tried.right && TryBox(&tried))
            TryNeighbours(tried);
    }
    return count_ > 0;
}

bool CWholeNoteRecognizer::TryBox(TLocRect* box) {
    int position = 0;
    if (!Refine(box) || !Test(*box, &position))
        return false;
    if (count_ < kMaxResults) {
        boxes_[count_] = *box;
        positions_[count_] = position;
        ++count_;
    }
    return true;
}

bool CWholeNoteRecognizer::TryNeighbours(const TLocRect& box) {
    const int w = box.Width();
    const int f = box.Height() / 2;
    const int near = static_cast<int>(0.7 * w);
    auto attempt = [&](int dx, int dy) {
        TLocRect r{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
        return TryBox(&r);
    };
    // Chord members a second apart sit beside the head, half a head higher or lower.
    if (!attempt(-w, f))
        attempt(-near, f);
    if (!attempt(w, f))
        attempt(near, f);
    if (!attempt(w, -f) && !attempt(near, -f))
        return false;
    return attempt(-w, -f) || attempt(-near, -f);
}

bool CWholeNoteRecognizer::Refine(TLocRect* box) const {
    if (box->Width() < 1.3 * s_) {
        box->right = box->left + static_cast<int>(meanCount_ > 0 ? meanWidth_ : 2 * s_);
        // The cut often parts a head at its hole and the width is a guess: a guess that ends inside the
        // right wall takes the rest of the wall, up to the widest head.
        const int mid = (box->top + box->bottom) / 2;
        const int limit = box->left + static_cast<int>(kWidestHead * s_);
        while (box->right < limit && VerticalRun(box->right, mid) > static_cast<int>(kThinRun * s_))
            ++box->right;
    }
    auto trimRows = [&]() {
        const int mid = (box->top + box->bottom) / 2;
        const int half = box->Width() / 2;
        auto wideGap = [&](int y, bool fromLeft) {
            int s = 0, e = 0;
            const int x = fromLeft ? box->left : box->right - 1;
            if (probe::RowRun(*rle_, x, y, &s, &e))
                return false;
            return fromLeft ? std::min(e, box->right) - box->left > half
                            : box->right - std::max(s, box->left) > half;
        };
        for (bool fromLeft : {true, false}) {
            int top = box->top;
            bool any = false;
            for (int y = box->top; y < mid; ++y)
                if (wideGap(y, fromLeft))
                    top = y + 1, any = true;
            if (any) {
                box->top = top;
                break;
            }
        }
        for (bool fromLeft : {true, false}) {
            int bottom = box->bottom;
            bool any = false;
            for (int y = box->bottom - 1; y >= mid; --y)
                if (wideGap(y, fromLeft))
                    bottom = y, any = true;
            if (any) {
                box->bottom = bottom;
                break;
            }
        }
    };
    auto trimColumns = [&]() {
        const int mid = (box->top + box->bottom) / 2;
        const int thin = static_cast<int>(kThinRun * s_);
        const int grow = std::max(2, static_cast<int>(s_ / 10));
        // Each column's run is read once: the one just stepped onto is the next one tested.
        for (int run = VerticalRun(box->left, mid); box->left < box->right && run <= thin;) {
            ++box->left;
            const int next = VerticalRun(box->left, mid);
            if (next - run > grow)
                break;
            run = next;
        }
        for (int run = VerticalRun(box->right - 1, mid); box->right > box->left && run <= thin;) {
            --box->right;
            const int next = VerticalRun(box->right - 1, mid);
            if (next - run > grow)
                break;
            run = next;
        }
    };
    auto extendRows = [&]() {
        const int cx = (box->left + box->right) / 2;
        for (int k = 0; k < s_ && box->Height() < s_; ++k) {
            int s = 0, e = 0;
            bool grew = false;
            if (probe::RowRun(*rle_, cx, box->top - 1, &s, &e) && s >= box->left && e <= box->right)
                --box->top, grew = true;
            if (box->Height() < s_ && probe::RowRun(*rle_, cx, box->bottom, &s, &e) && s >= box->left &&
                e <= box->right)
                ++box->bottom, grew = true;
            if (!grew)
                break;
        }
        // A box cut flush with its ink loses the head's last row to the cut; the outline narrows towards
        // the head's top and bottom, so a row outside whose run is no wider than the edge row's still
        // belongs to the head, and a wider one is a neighbour's wall.
        auto width = [&](int y) {
            int s = 0, e = 0;
            return probe::RowRun(*rle_, cx, y, &s, &e) && s >= box->left && e <= box->right ? e - s : 0;
        };
        for (int k = 0; k < s_ / 2; ++k) {
            const int edge = width(box->bottom - 1), next = width(box->bottom);
            if (next <= 0 || next > edge)
                break;
            ++box->bottom;
        }
        for (int k = 0; k < s_ / 2; ++k) {
            const int edge = width(box->top), next = width(box->top - 1);
            if (next <= 0 || next > edge)
                break;
            --box->top;
        }
    };
    trimRows();
    trimColumns();
    trimRows();
    extendRows();
    trimColumns();
    return box->Height() > s_ / 2 && box->Width() > s_ / 2;
}

int CWholeNoteRecognizer::LedgerLinesBetween(const TLocRect& box, int position, const int32_t lines[6]) {
    const int widen = box.Width() / 10;
    const int narrow = static_cast<int>(0.3 * s_);
    const int half = static_cast<int>(s_ / 2);
    TShortRect area;
    int steps = 0;
    if (position > 136) {
        steps = position - 136;
        area = {static_cast<int16_t>(box.left - widen), static_cast<int16_t>(box.top + narrow),
                static_cast<int16_t>(box.right + widen), static_cast<int16_t>(lines[1] + half)};
    } else {
        steps = 128 - position;
        area = {static_cast<int16_t>(box.left - widen), static_cast<int16_t>(lines[5] - half),
                static_cast<int16_t>(box.right + widen), static_cast<int16_t>(box.bottom - narrow)};
    }
    if (!localizer_ || area.bottom <= area.top)
        return 0;
    CLocStem scratch;
    return localizer_->FindLedgerLines(scratch, area, lines, std::min(steps / 2 + 2, 20), staveIndex_);
}

bool CWholeNoteRecognizer::Test(const TLocRect& b, int* position) {
    const int a = b.left, top = b.top, c = b.right, d = b.bottom;
    const int w = c - a, h = d - top;
    if (w <= 0 || h <= 2)
        return false;
    const int mid = (top + d) / 2;
    const int cx = (a + c) / 2;
    // 1. A staff or ledger line through the box.
    auto spans = [&](int y) {
        int s = 0, e = 0;
        return probe::RowRun(*rle_, a, y, &s, &e) && s <= a && e >= c;
    };
    bool onLine = false;
    int lineTop = 0, lineBottom = 0;
    for (int i = 0; i <= h / 4 && !onLine; ++i)
        for (int y : {mid - i, mid + i})
            if (spans(y)) {
                lineTop = lineBottom = y;
                while (lineTop - 1 >= top && spans(lineTop - 1))
                    --lineTop;
                while (lineBottom + 1 < d && spans(lineBottom + 1))
                    ++lineBottom;
                const int centre = (lineTop + lineBottom) / 2;
                onLine = std::abs(centre - mid) < std::min(centre - top, d - centre);
                break;
            }
    // 2. Ink in every inner row.
    {
        const probe::TProfileStats st = probe::Rows(*rle_, a, top, c, d, buffer_);
        for (int i = 1; i + 1 < st.length; ++i)
            if (buffer_[i] == 0)
                return false;
    }
    // 3. The hole.
    double holeHeight = 0, holeWidth = 0, meanHoleWidth = 0, irregular = 0;
    auto measureHole = [&](int from, int to, double* height, double* widest, double* mean, double* ragged,
                           int* thinRows) {
        // The white gap of the middle column between `from` and `to` that the walls enclose.
        int y = from;
        int s = 0, e = 0;
        while (y < to && probe::ColumnRun(*rle_, cx, y, &s, &e))
            y = e;
        if (y >= to)
            return;
        probe::ColumnRun(*rle_, cx, y, &s, &e);
        const int gapTop = std::max(s, from), gapBottom = std::min(e, to);
        if (s < from || e > to)
            return;
        *height = gapBottom - gapTop;
        double total = 0;
        int rows = 0;
        int holeLeft = INT_MAX, holeRight = INT_MIN;
        for (int yy = gapTop; yy < gapBottom; ++yy) {
            int rs = 0, re = 0;
            probe::RowRun(*rle_, cx, yy, &rs, &re);
            if (rs <= a || re >= c)
                continue;
            *widest = std::max<double>(*widest, re - rs);
            total += re - rs;
            ++rows;
            holeLeft = std::min(holeLeft, rs);
            holeRight = std::max(holeRight, re);
            int ws = 0, we = 0;
            if (probe::RowRun(*rle_, rs - 1, yy, &ws, &we) && we - ws < kThinWall)
                ++*thinRows;
        }
        *mean = rows > 0 ? total / rows : 0;
        // Irregularity: how often the hole's upper edge turns back along its width (no row inside the
        // walls: no hole edge to follow).
        if (rows > 0 && holeRight - holeLeft > 2) {
            const int centreRow = (gapTop + gapBottom) / 2;
            int previous = INT_MIN, direction = 0, turns = 0, columns = 0;
            for (int x = holeLeft; x < holeRight; ++x) {
                int cs = 0, ce = 0;
                if (probe::ColumnRun(*rle_, x, centreRow, &cs, &ce))
                    continue;
                ++columns;
                if (previous != INT_MIN && cs != previous) {
                    const int now = cs < previous ? -1 : 1;
                    if (direction != 0 && now != direction)
                        ++turns;
                    direction = now;
                }
                previous = cs;
            }
            *ragged = columns > 0 ? std::max(0, turns - 1) / static_cast<double>(columns) : 0;
        }
    };
    if (!onLine) {
        int thinRows = 0;
        measureHole(top, d, &holeHeight, &holeWidth, &meanHoleWidth, &irregular, &thinRows);
        if (thinRows > kThinWallRows)
            return false;
        // An open shape: a wide white run just inside the top or the bottom row.
        for (int y : {top + 1, d - 2}) {
            int x = a + 1;
            while (x < c - 1) {
                int s = 0, e = 0;
                if (!probe::RowRun(*rle_, x, y, &s, &e) && s > a && e < c && e - s > 0.4 * w)
                    return false;
                x = std::max(e, x + 1);
            }
        }
    } else {
        const int crossable = ink_ / 5 > 6 ? ink_ / 5 + 2 : kThickLine;
        if (lineBottom - lineTop + 1 > crossable)
            return false;
        double upper = 0, lower = 0, wu = 0, wl = 0, mu = 0, ml = 0, ru = 0, rl = 0;
        int thin = 0;
        measureHole(top, lineTop, &upper, &wu, &mu, &ru, &thin);
        measureHole(lineBottom + 1, d, &lower, &wl, &ml, &rl, &thin);
        if (upper <= 0 || lower <= 0 || upper > 0.8 * s_ || lower > 0.8 * s_)
            return false;
        holeHeight = upper + lower + (lineBottom - lineTop + 1);
        holeWidth = std::max(wu, wl);
        meanHoleWidth = std::max(mu, ml);
        irregular = std::max(upper < 0.3 * s_ ? 0.0 : ru, lower < 0.3 * s_ ? 0.0 : rl);
    }
    // 4. The staff position of the middle row.
    int32_t lines[6] = {cx};
    CPageRecognizer::GetStaveLinesAtX(lines, stave_);
    const double halfSpace = s_ / 2;
    const int steps = static_cast<int>(std::ceil((lines[5] - mid) / halfSpace - 0.5));
    int pos = 128 + steps;
    if ((steps % 2 == 0) != onLine) {
        if (mid >= lines[1] - halfSpace && mid <= lines[5] + halfSpace) {
            if (onLine) {
                for (int i = 0; i < 5; ++i)
                    if (std::abs(mid - lines[i + 1]) < halfSpace) {
                        pos = 136 - 2 * i;
                        break;
                    }
            } else {
                for (int i = 0; i < 4; ++i)
                    if (mid >= lines[i + 1] && mid < lines[i + 2]) {
                        pos = 135 - 2 * i;
                        break;
                    }
            }
        } else {
            pos = steps - 1 + 128;
        }
    }
    for (int i = 0; i < count_; ++i)
        if (positions_[i] == pos)
            return false;
    // 5. Strokes crossing the head.
    int strokes = 0;
    for (int k = 1; k <= 3; ++k) {
        const int y = top + k * h / 4;
        int count = 0;
        int x = a;
        while (x < c) {
            int s = 0, e = 0;
            if (!probe::RowRun(*rle_, x, y, &s, &e)) {
                x = std::max(e, x + 1);
                continue;
            }
            const int rs = std::max(s, a), re = std::min(e, c);
            const int vertical = VerticalRun((rs + re) / 2, y);
            if (re - rs > 2) {
                if (k == 2 && (!onLine || vertical > 0.2 * s_)) {
                    const int end = rs < cx ? rs : re;
                    count += std::abs(end - cx) < std::min(std::abs(end - a), std::abs(c - end)) ? 9 : 1;
                } else if (k != 2) {
                    ++count;
                }
            } else if (vertical > 0.2 * s_) {
                ++count;
            }
            x = std::max(e, x + 1);
        }
        strokes = std::max(strokes, count);
    }
    // 6. The notehead's measures.
    if (!(116 < pos && pos < 146) || strokes >= 3)
        return false;
    if (!Between(holeHeight / s_, 0.49, 1.01) || irregular >= 0.4 || (!onLine && meanHoleWidth < 4))
        return false;
    if (!Between(holeWidth / s_, 0.24, 0.91))
        return false;
    if (!Between(w / s_, onLine ? 1.29 : 1.32, 2.51) || !Between(h / s_, 0.49, 1.51))
        return false;
    CMomentFeatures moments(rle_);
    moments.Compute(a, top, c, d);
    const double phi = moments.Invariant1();
    const double psi = moments.Invariant2Root();
    if (!onLine && !(Between(phi, 0.31, 0.422) && Between(psi, 0.02, 0.236)))
        return false;
    if (onLine &&
        !(Between(phi, 0.24, 0.37) && (Between(psi, 0.06, 0.205) || (Between(psi, 0.2, 0.23) && count_ > 0))))
        return false;
    if (pos < 127 || pos > 137) {
        const int expected = pos > 136 ? (pos - 136) / 2 : (128 - pos) / 2;
        if (LedgerLinesBetween(b, pos, lines) != expected)
            return false;
    }
    ++meanCount_;
    meanHeight_ += (h - meanHeight_) / meanCount_;
    meanWidth_ += (w - meanWidth_) / meanCount_;
    *position = pos;
    return true;
}

} // namespace recognition
