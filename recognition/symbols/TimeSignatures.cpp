// Time signatures: stacked digits, the common-time and cut-time signs after each stave's signatures, and
// the vote of a system's staves, which share one time signature.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/SignProfiles.h"
#include "recognition/symbols/SignStage.h"
#include "recognition/symbols/Signatures.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace recognition {

using signs::AlignedColumns;
using signs::AlignedRows;

int CSignStage::RecognizeTimeSignatures(TStaveSignsView* staves, int count, int16_t* buffer) {
    if (!page_)
        return 1;
    const int u = std::max<int>(lineUnit_, 1);
    for (const TSystemSpan& system : CollectSystems(*page_)) {
        const int first = system.first;
        const int last = std::min(system.last, count - 1);
        if (first > last)
            continue;
        const int n = last - first + 1;
        int16_t words[kMaxStaves] = {};
        int positions[kMaxStaves];
        auto accidentals = [&](int s) {
            const int c = *staves[s].key > 0 ? *staves[s].key & 0xFF : 0;
            return c >= 8 ? 0 : c;
        };
        for (int s = first; s <= last; ++s) {
            SetCurrentStave(s);
            TShortRect* boxes = staves[s].boxes;
            const int c = accidentals(s);
            boxes[8] = boxes[c];
            TShortRect box = boxes[8];
            const int t = ReadTimeSignature(&box, buffer);
            *staves[s].time = static_cast<int16_t>(t);
            positions[s] = -1;
            if (t != 0) {
                boxes[8] = box;
                positions[s] = box.left;
            }
            words[s - first] = static_cast<int16_t>(t);
        }
        const TTimeVote vote = VoteSystemTime(words, n);
        if (!vote.found) {
            for (int s = first; s <= last; ++s) {
                *staves[s].time = 0;
                staves[s].boxes[8] = staves[s].boxes[accidentals(s)];
            }
            continue;
        }
        // Every stave takes the system's time signature; a sign is checked again on each stave.
        int reference = -1;
        for (int s = first; s <= last && reference < 0; ++s)
            if (positions[s] >= 0 && TimeWordMatches(vote, *staves[s].time, true))
                reference = s;
        for (int s = first; s <= last && reference < 0; ++s)
            if (positions[s] >= 0 && TimeWordMatches(vote, *staves[s].time, false))
                reference = s;
        const int word = vote.sign ? vote.denominator : vote.numerator * 256 + vote.denominator;
        for (int s = first; s <= last; ++s)
            *staves[s].time = static_cast<int16_t>(word);
        if (vote.sign) {
            bool any = false;
            TShortRect united{};
            for (int s = first; s <= last; ++s)
                if (positions[s] >= 0) {
                    const TShortRect& b = staves[s].boxes[8];
                    united =
                        any ? TShortRect{std::min(united.left, b.left), 0, std::max(united.right, b.right), 0}
                            : b;
                    any = true;
                }
            if (any) {
                for (int s = first; s <= last; ++s) {
                    SetCurrentStave(s);
                    int32_t lines[6] = {united.left - 2 * u};
                    GetCurrentStaveLinesAtX(lines);
                    const TShortRect box = {
                        static_cast<int16_t>(united.left - 2 * u), static_cast<int16_t>(lines[1] - 2 * u),
                        static_cast<int16_t>(united.right + 2 * u), static_cast<int16_t>(lines[5] + 2 * u)};
                    const int ok = vote.denominator == kTimeCut ? VerifyCutTime(box, lines, buffer)
                                                                : VerifyCommonTime(box, lines, buffer);
                    if (!ok)
                        *staves[s].time = 0;
                }
            }
        }
        int withTime = 0;
        for (int s = first; s <= last; ++s)
            withTime += *staves[s].time != 0 ? 1 : 0;
        if (4 * withTime < n || withTime == 0) {
            for (int s = first; s <= last; ++s) {
                TShortRect* boxes = staves[s].boxes;
                const int c = accidentals(s);
                const int edge = *staves[s].key != 0 ? boxes[c].right : -boxes[0].right;
                boxes[8].left = boxes[8].right = static_cast<int16_t>(edge);
                *staves[s].time = 0;
            }
            continue;
        }
        if (reference < 0)
            for (int s = first; s <= last && reference < 0; ++s)
                if (positions[s] >= 0)
                    reference = s;
        const int first2 = vote.sign ? 0 : vote.numerator;
        bool created = false;
        for (int s = first; s <= last; ++s) {
            TShortRect& b = staves[s].boxes[8];
            if (positions[s] < 0 && reference >= 0) {
                b.left = staves[reference].boxes[8].left;
                b.right = staves[reference].boxes[8].right;
            }
            if (*staves[s].time == 0)
                continue;
            Localizer().timeSignatures.AddTimeSignature(
                created ? 0 : 1, first, {b.left, b.top, b.right, b.bottom}, first2, vote.denominator);
            created = true;
        }
    }
    return 1;
}

} // namespace recognition

namespace recognition {

namespace {

int Max(const int16_t* p, int a, int b, int* at = nullptr) {
    if (b < a)
        return 0;
    return signs::MaxOf(p, a, b, at);
}

// A stretch of columns above a threshold that rises to v - v / 4 for each column v that allows it.
int WalkRising(const int16_t* p, int from, int n, int* threshold) {
    int i = from;
    while (i < n && p[i] > *threshold) {
        *threshold = std::max(*threshold, p[i] - p[i] / 4);
        ++i;
    }
    return i; // exclusive end
}

// Stretches of columns above a threshold: starts and ends (exclusive) into the arrays, their number.
int Stretches(const int16_t* p, int n, int threshold, int* starts, int* ends, int capacity) {
    int count = 0;
    for (int i = 0; i < n && count < capacity;) {
        if (p[i] <= threshold) {
            ++i;
            continue;
        }
        starts[count] = i;
        while (i < n && p[i] > threshold)
            ++i;
        ends[count++] = i;
    }
    return count;
}

} // namespace

int CSignStage::CheckStackedDigits(const TShortRect& box, int16_t* buffer) const {
    const int u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {box.left};
    GetCurrentStaveLinesAtX(lines);
    const int H = lines[5] - lines[1];
    const int left = box.left - u, right = box.right + u;
    const probe::TProfileStats s = AlignedColumns(rle_, left, lines[1], right, lines[5] + 1, buffer);
    if (s.maximum <= H - H / 8)
        return 1;
    int starts[2], ends[2];
    const int n = Stretches(buffer, s.length, s.mean, starts, ends, 2);
    if (n == 0)
        return 1;
    auto peak = [&](int k) { return Max(buffer, starts[k], ends[k] - 1); };
    if (right - (left + ends[0]) <= u && 4 * peak(0) > 3 * s.maximum)
        return 0; // one full-height stroke
    if (n == 2 && 2 * (starts[1] - ends[0]) < 3 * u && 4 * peak(0) > 3 * s.maximum &&
        4 * peak(1) > 3 * s.maximum)
        return 0; // a double stroke
    return 1;
}

int CSignStage::VerifyCommonTime(const TShortRect& box, const int32_t lines[6], int16_t* buffer) const {
    const int u = std::max<int>(lineUnit_, 1);
    const int H = lines[5] - lines[1];
    const int d = (H + 8) / 16, h = (H + 4) / 8;
    const int l = box.left, r = box.right;
    const int L1 = lines[1], L2 = lines[2], L3 = lines[3], L4 = lines[4], L5 = lines[5];
    probe::TProfileStats s = AlignedRows(rle_, l, L1 + d, r, L2 - d, buffer);
    if (s.mean != 0) {
        s = AlignedRows(rle_, l, L1 + d + (u + 2) / 4, r, L2 - d - (u + 2) / 4, buffer);
        if (s.mean != 0)
            return 0;
    }
    s = AlignedColumns(rle_, l, L1 + h, r, L2, buffer);
    if (s.maximum > s.mean + 4)
        return 0;
    if (AlignedRows(rle_, l, L4 + d, r, L5 - d, buffer).mean != 0)
        return 0;
    s = AlignedColumns(rle_, l, L4, r, L5 - h, buffer);
    if (s.maximum > s.mean + 4)
        return 0;
    if (AlignedRows(rle_, l, L2 + d, r, L4 - d, buffer).mean < d)
        return 0;
    // The lower arc's end in the right half stands two rows above the mean; on staves of half the usual
    // height (150 dpi) that arc is a diagonal one pixel thick, and one row must do.
    s = AlignedColumns(rle_, (l + r) / 2, L3 + d, r, L4, buffer);
    if (s.maximum < s.mean + std::clamp((H + 20) / 40, 1, 2))
        return 0;
    if (AlignedRows(rle_, l, L2, (l + r) / 2, L3, buffer).minimum <= 0 ||
        AlignedRows(rle_, l, L3, (l + r) / 2, L4, buffer).minimum <= 0)
        return 0;
    return 1;
}

int CSignStage::VerifyCutTime(const TShortRect& box, const int32_t lines[6], int16_t* buffer) const {
    const int u = std::max<int>(lineUnit_, 1);
    const int H = lines[5] - lines[1];
    const int l = box.left, r = box.right;
    const int L1 = lines[1], L3 = lines[3], L4 = lines[4], L5 = lines[5];
    const probe::TProfileStats s = AlignedColumns(rle_, l, box.top, r, box.bottom, buffer);
    if (s.maximum < L4 - L1)
        return 0;
    int stroke = 0;
    while (stroke < s.length && buffer[stroke] != s.maximum)
        ++stroke;
    int strokeEnd = stroke;
    while (strokeEnd < s.length && buffer[strokeEnd] == s.maximum)
        ++strokeEnd;
    if (Max(buffer, 0, stroke - 1) < (L5 - L1 + 4) / 4)
        return 0;
    int upperAt = 0, lowerAt = 0;
    const probe::TProfileStats up = AlignedColumns(rle_, l, L1 - (H + 4) / 8, r, L3, buffer);
    Max(buffer, 0, up.length - 1, &upperAt);
    if (up.maximum < (H + 8) / 16 || up.maximum > (H + 8) / 16 + (H + 1) / 2 + (L3 - L1))
        return 0;
    const probe::TProfileStats low = AlignedColumns(rle_, l, L3, r, L5 + (H + 4) / 8, buffer);
    Max(buffer, 0, low.length - 1, &lowerAt);
    if (low.maximum < (H + 8) / 16)
        return 0;
    const int tolerance = std::max(u / 2, strokeEnd - stroke);
    return std::abs(upperAt - stroke) <= tolerance && std::abs(lowerAt - stroke) <= tolerance ? 1 : 0;
}

int CSignStage::CheckTimeSignatureAt(TShortRect* box, int16_t* buffer) const {
    const int u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {box->left};
    GetCurrentStaveLinesAtX(lines);
    const int H = lines[5] - lines[1];
    box->top = static_cast<int16_t>(lines[1] + 1);
    box->bottom = static_cast<int16_t>(lines[5] - 1);
    const int S = (H + 2) / 4, F = (H + 1) / 2, G = 2 * S;
    const int left = box->left;
    const int stripRight = std::min<int>(left + H / 4 - (H + 8) / 16, box->right);
    if (stripRight <= left || H < 8)
        return 0;
    const int L3 = lines[3];
    // The three bands over the strip: the middle one about the middle line, the outer ones about the
    // outer lines. Each keeps its inked rows and its column profile.
    struct TBand {
        int inked = 0;
        probe::TProfileStats columns;
        std::vector<int16_t> profile;
    };
    const int n = stripRight - left;
    auto band = [&](int top) {
        TBand b;
        const probe::TProfileStats rows = AlignedRows(rle_, left, top, stripRight, top + G, buffer);
        int empty = 0;
        for (int i = 0; i < rows.length; ++i)
            empty += buffer[i] == 0;
        b.inked = G - empty;
        b.columns = AlignedColumns(rle_, left, top, stripRight, top + G, buffer);
        b.profile.assign(buffer, buffer + n);
        b.profile.push_back(0);
        return b;
    };
    const TBand middle = band(L3 - S), upper = band(L3 - S - F), lower = band(L3 - S + F);
    const int Im = middle.inked, Iu = upper.inked, Il = lower.inked;

    // 1. A sign standing between the outer lines: one thick stroke at its left.
    const int outer = H / 4 - H / 16;
    if (Im >= G - u && Iu < std::min(outer, upper.columns.mean + upper.columns.minimum) &&
        Il < std::min(outer, lower.columns.mean + lower.columns.minimum)) {
        const int16_t* p = middle.profile.data();
        int T = Im / 2 + Im / 16;
        int i = 0;
        while (i < n && p[i] <= T)
            ++i;
        if (i >= n)
            return kTimeCommon;
        const int firstStart = i;
        const int firstEnd = WalkRising(p, i, n, &T);
        const int widest =
            std::max(u + u / 2, std::min((upper.columns.minimum + lower.columns.minimum) / 2, 2 * u));
        if (firstEnd - firstStart > widest)
            return kTimeCommon;
        int j = firstEnd;
        while (j < n && p[j] <= T)
            ++j;
        if (j == firstEnd)
            return kTimeCommon;
        if (j < n) {
            int T2 = T;
            const int secondEnd = WalkRising(p, j, n, &T2);
            if (secondEnd - j > u + u / 2)
                return kTimeCommon;
        }
    }

    // 2. Stacked digits fill the three bands about equally.
    if (Im > G - u && Iu >= (G - u + 1) / 2 && Iu <= (G + 2 * u + 1) / 2 && Il >= (G - u + 1) / 2 &&
        Il <= (G + 2 * u + 1) / 2) {
        TShortRect digits = {box->left, static_cast<int16_t>(lines[1]),
                             static_cast<int16_t>(box->left + H / 2 + H / 8),
                             static_cast<int16_t>(lines[5] + 1)};
        int numerator = 0, denominator = 0;
        if (ReadTimeSignatureDigits(digits, buffer, &numerator, &denominator))
            return numerator * 256 + denominator;
        return 0;
    }

    // 3. A thin stroke through all three bands, right of the strip's left edge: the stroke of a cut-time
    // sign. Its left neighbourhood is left to the final test.
    auto lastStretch = [&](const TBand& b, int threshold, int* start, int* end) {
        int i = n - 1;
        while (i >= 0 && b.profile[i] <= threshold)
            --i;
        if (i < 0)
            return false;
        *end = i + 1;
        while (i >= 0 && b.profile[i] > threshold)
            --i;
        *start = i + 1;
        return true;
    };
    int us = 0, ue = 0, ms = 0, me = 0, ls = 0, le = 0;
    const int thin = u + (u + 1) / 2;
    if (!(std::abs(Iu - Il) < H / 8 && Im >= G - u && lastStretch(upper, Iu - Iu / 4, &us, &ue) &&
          lastStretch(middle, Im - Im / 8, &ms, &me) && lastStretch(lower, Il - Il / 4, &ls, &le) &&
          ue - us < thin && me - ms < thin && le - ls < thin && std::abs(ue - me) <= u &&
          std::abs(me - le) <= u && ms > u))
        return 0;

    // 4. The final test over the middle region, grown on every side.
    const int grow = (H + 4) / 8;
    const int rl = left - grow, rr = stripRight + grow;
    const int rt = std::max(0, L3 - S - grow), rb = std::min(Height(), L3 + S + grow);
    const int rh = rb - rt;
    if (rr - rl <= 0 || rh <= 0)
        return 0;
    const probe::TProfileStats region = AlignedColumns(rle_, rl, rt, rr, rb, buffer);
    const int16_t* q = buffer;
    const int rn = region.length;
    int starts[2] = {-1, -1}, ends[2] = {-1, -1}, peaks[2] = {0, 0};
    for (int k = 0, i = 0; k < 2 && i < rn; ++k) {
        while (i < rn && q[i] < H / 2)
            ++i;
        if (i >= rn)
            break;
        starts[k] = i;
        while (i < rn && q[i] >= H / 2)
            ++i;
        ends[k] = i;
        peaks[k] = Max(q, starts[k], ends[k] - 1);
        i += u;
    }
    const int M = region.maximum;
    if (starts[0] >= 0 && ends[0] - starts[0] < 2 * u && rh - M < (H + 16) / 32) {
        const int d = (H + 8) / 16;
        if (starts[1] < 0 || ends[1] - starts[1] >= 2 * u || std::abs(peaks[0] - peaks[1]) >= d ||
            rh - peaks[0] >= d || rh - peaks[1] >= d)
            return kTimeCut;
    }
    int e = 0;
    if (starts[0] >= 0 && starts[1] >= 0 && ends[1] - starts[0] > H / 4 + H / 16) {
        e = rl + rn / 2;
    } else {
        int i = 0;
        while (i < rn && q[i] < M)
            ++i;
        int j = i;
        while (j < rn && q[j] >= M)
            ++j;
        e = rl + (i + j) / 2;
    }
    const int half = S + (H + 16) / 32;
    const int vr = (H + 8) / 16 + (H + 4) / 8;
    const int wl = e - half, wr = e + half + 1;
    const probe::TProfileStats w = AlignedColumns(rle_, wl, L3 - vr, wr, L3 + vr + 1, buffer);
    const int wn = w.length;
    const int initial = std::max({(2 * vr + 1 + 1) / 2, (w.maximum + 1) / 2, (w.maximum + w.mean + 1) / 2});
    auto stretchAbove = [&](int from, int* start, int* end) {
        int A = initial;
        int i = from;
        while (i < wn && q[i] <= A)
            ++i;
        if (i >= wn)
            return false;
        *start = i;
        while (i < wn && q[i] > A) {
            const int further = i + 4 < wn ? q[i + 4] : 0;
            A = std::max(A, q[i] - further / 8);
            ++i;
        }
        *end = i;
        return true;
    };
    int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
    if (!stretchAbove(0, &s1, &e1) || !stretchAbove(e1 + u, &s2, &e2))
        return 0;
    const int w1 = e1 - s1, w2 = e2 - s2;
    if (std::abs(w1 - w2) >= u && w1 > thin && w2 <= thin && s2 - e1 >= u)
        return kTimeCut;
    return 0;
}

// A two-digit number may stand over a single digit (12 over 8, 9 over 16): where only one half holds ink,
// the whole glyph's columns fall to the level of the narrower digit and its walk stops inside the wider
// one. The glyph goes on over every column where either half holds ink beyond its staff lines.
static void GrowOverEitherHalf(const CRleImage& rle, int gl, int gr, int L1, int L3, int L5, int u, int* left,
                               int* right) {
    if (gr <= gl)
        return;
    std::vector<int16_t> upper(static_cast<size_t>(gr - gl) + 16), lower(upper.size());
    const probe::TProfileStats a = AlignedColumns(rle, gl, L1, gr, L3, upper.data());
    const probe::TProfileStats b = AlignedColumns(rle, gl, L3, gr, L5, lower.data());
    const int n = std::min(a.length, b.length);
    // A digit's thinnest joins hold a few pixels of ink: half a pixel unit above the lines, at least 2.
    const int margin = std::max(2, u / 2);
    auto ink = [&](int x) {
        const int i = x - gl;
        return i >= 0 && i < n && (upper[i] > a.minimum + margin || lower[i] > b.minimum + margin);
    };
    while (*left > gl && ink(*left - 1))
        --*left;
    while (*right < gl + n && ink(*right))
        ++*right;
}

int CSignStage::ReadTimeSignature(TShortRect* box, int16_t* buffer) const {
    const int u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {box->right};
    GetCurrentStaveLinesAtX(lines);
    const int H = lines[5] - lines[1];
    if (H < 8)
        return 0;
    const int L1 = lines[1], L2 = lines[2], L3 = lines[3], L4 = lines[4], L5 = lines[5];
    // 1. The window after the signatures and the glyph's start.
    const int wl = box->right + 2 * u, wr = std::min(box->right + 2 * H, Width() - u);
    if (wr - wl < H / 4)
        return 0;
    int16_t* p = buffer;
    int16_t* q = buffer + std::max(Width(), Height()) + 16;
    const probe::TProfileStats s = AlignedColumns(rle_, wl, L2, wr, L4 + 1, p);
    int x1 = -1;
    for (int i = 0; i < s.length && x1 < 0; ++i)
        if (p[i] > s.maximum - s.maximum / 4)
            x1 = wl + i;
    if (x1 < 0 || s.maximum <= 0)
        return 0;
    // 2. The narrowed window and the end of the first ink stretch.
    const int nl = std::max(x1 - H / 4, wl), nr = std::min(x1 + H / 2, wr);
    const probe::TProfileStats ns = AlignedColumns(rle_, nl, L2, nr, L4 + 1, p);
    int threshold = std::min<int>(p[x1 - nl] + 1, ns.maximum - ns.maximum / 4);
    threshold = std::min(threshold, static_cast<int>(p[x1 - nl]) - 1);
    const int x2 = nl + WalkRising(p, x1 - nl, ns.length, &threshold);
    // 3. The common-time and cut-time signs.
    {
        const int gt = L2 - (H + 4) / 8, gb = L4 + 1 + (H + 4) / 8;
        const int gh = gb - gt;
        const probe::TProfileStats g = AlignedColumns(rle_, nl, gt, nr, gb, q);
        if (g.maximum >= gh - H / 8) {
            int first = 0;
            while (first < g.length && q[first] != g.maximum)
                ++first;
            int a = first;
            while (a > 0 && q[a - 1] >= g.maximum / 2)
                --a;
            int t2 = g.maximum / 2;
            const int e = WalkRising(q, first, g.length, &t2);
            if (nl + a > x2 - 1 && e - a < 2 * u) {
                // Cut time: a stroke through the sign, the sign's right half after it.
                int k = e + u / 2;
                while (k < g.length && q[k] < H / 4)
                    ++k;
                if (k < g.length) {
                    int t3 = H / 4 - 1;
                    const int R = WalkRising(q, k, g.length, &t3);
                    const TShortRect sign = {static_cast<int16_t>(nl), static_cast<int16_t>(gt),
                                             static_cast<int16_t>(nl + R), static_cast<int16_t>(gb)};
                    // The stroke stands out of the sign by less than a staff space, so it reaches neither
                    // outer line: the staff spaces nearest them stay all but empty, and the sign's right half
                    // is open between its arcs.
                    const int thin = u + (u + 1) / 2, d = (H + 8) / 16;
                    auto nearlyEmpty = [&](int centre) {
                        const probe::TProfileStats b =
                            AlignedRows(rle_, sign.left, centre - d, sign.right, centre + d + 1, p);
                        return b.length > 0 && b.minimum < thin && b.mean < thin;
                    };
                    bool open = false;
                    if (nearlyEmpty((L1 + L2 + 1) / 2) && nearlyEmpty((L4 + L5 + 1) / 2) && nl + R > nl + k) {
                        const probe::TProfileStats o = AlignedRows(rle_, nl + k, L2, nl + R, L4 + 1, p);
                        open = o.length > 0 && o.minimum == 0;
                    }
                    if (open) {
                        *box = sign;
                        return kTimeCut;
                    }
                }
            }
        } else if (x2 > x1) {
            // Common time: a C, open to the right.
            const TShortRect sign = {static_cast<int16_t>(x1), static_cast<int16_t>(L1 - u),
                                     static_cast<int16_t>(std::min(x1 + (H + 1) / 2, nr)),
                                     static_cast<int16_t>(L5 + u)};
            const probe::TProfileStats c = AlignedColumns(rle_, sign.left, L1, sign.right, L5, q);
            int last = c.length - 1;
            while (last > 0 && q[last] <= H / 8)
                --last;
            const TShortRect tight = {sign.left, sign.top, static_cast<int16_t>(sign.left + last + 1),
                                      sign.bottom};
            if (tight.right - tight.left > H / 4 && VerifyCommonTime(tight, lines, q)) {
                *box = tight;
                return kTimeCommon;
            }
        }
    }
    // 4. Stacked digits: ink in the upper and the lower half that starts together.
    int us[8], ue[8], ls[8], le[8];
    AlignedColumns(rle_, wl, L1, wr, L3, q);
    const int nu = Stretches(q, wr - wl, H / 4, us, ue, 8);
    AlignedColumns(rle_, wl, L3, wr, L5, q);
    const int nlw = Stretches(q, wr - wl, H / 4, ls, le, 8);
    for (int i = 0, j = 0; i < nu && j < nlw;) {
        if (std::abs(us[i] - ls[j]) > H / 4) {
            if (us[i] < ls[j])
                ++i;
            else
                ++j;
            continue;
        }
        const int xc = wl + (us[i] + ls[j]) / 2;
        const int gl = std::max(xc - H / 4, wl), gr = xc + H / 2;
        const probe::TProfileStats g = AlignedColumns(rle_, gl, L1, gr, L5, q);
        const int V = std::max(g.minimum + g.minimum / 2, (g.minimum + g.mean) / 2);
        int a = xc - gl, e = xc - gl;
        while (a > 0 && q[a - 1] > V)
            --a;
        while (e < g.length && q[e] > V)
            ++e;
        int left = gl + a, right = gl + e;
        GrowOverEitherHalf(rle_, gl, gr, L1, L3, L5, u, &left, &right);
        if (right - left < H / 4)
            right += 3 * u;
        if (right - left < H / 8) {
            ++i;
            ++j;
            continue;
        }
        // Each staff space holds digit ink.
        bool spaces = true;
        for (int k = 0; k < 4 && spaces; ++k) {
            const int mid = (lines[1 + k] + lines[2 + k]) / 2;
            const int band = (H + 8) / 16;
            const probe::TProfileStats r =
                AlignedRows(rle_, left - u, mid - band, right + u, mid + band + 1, q);
            spaces = r.mean > u - (u + 4) / 8;
        }
        if (!spaces) {
            ++i;
            ++j;
            continue;
        }
        const TShortRect digits = {static_cast<int16_t>(left), static_cast<int16_t>(L1),
                                   static_cast<int16_t>(right), static_cast<int16_t>(L5 + 1)};
        if (!CheckStackedDigits(digits, q)) {
            return 0;
        }
        int numerator = 0, denominator = 0;
        const int ok = ReadTimeSignatureDigits(digits, q, &numerator, &denominator);
        if (!ok)
            return 0;
        *box = {digits.left, static_cast<int16_t>(L1), digits.right, static_cast<int16_t>(L5)};
        return numerator * 256 + denominator;
    }
    return 0;
}

} // namespace recognition
