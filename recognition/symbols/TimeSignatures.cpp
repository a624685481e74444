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

namespace {

// A system keeps its time signature when at least this share of its staves still carry it after the
// checks: one stave in kConfirmingShare.
constexpr int kConfirmingShare = 4;
// The common or cut sign is checked again in a box this many line units wider and higher than the signs
// of the system's staves united.
constexpr int kSignCheckMargin = 2; // U
// A time signature is read in a window from this far after the signatures...
constexpr int kTimeWindowGap = 2; // U
// ...to this far after them.
constexpr int kTimeWindowReach = 2; // stave heights
// A stave lower than this carries no readable time signature.
constexpr int kMinTimeStaveHeight = 8; // pixels

// The key's accidentals of a stave: the index of its box after the last accidental (none past 7).
int KeyAccidentals(const TStaveSignsView& stave) {
    const int c = *stave.key > 0 ? *stave.key & 0xFF : 0;
    return c >= 8 ? 0 : c;
}

// No time signature on the system's staves: each time box falls back to the end of the key.
void ForgetSystemTime(TStaveSignsView* staves, int first, int last) {
    for (int s = first; s <= last; ++s) {
        *staves[s].time = 0;
        staves[s].boxes[8] = staves[s].boxes[KeyAccidentals(staves[s])];
    }
}

// The first stave whose own reading agrees with the vote, both numbers before one; -1 when none.
int AgreeingStave(const TTimeVote& vote, const TStaveSignsView* staves, int first, int last,
                  const int* positions) {
    for (bool both : {true, false})
        for (int s = first; s <= last; ++s)
            if (positions[s] >= 0 && TimeWordMatches(vote, *staves[s].time, both))
                return s;
    return -1;
}

// Whether too few of the system's staves kept the time signature for the system to keep it.
bool TooFewStavesKeepTime(const TStaveSignsView* staves, int first, int last) {
    int withTime = 0;
    for (int s = first; s <= last; ++s)
        withTime += *staves[s].time != 0 ? 1 : 0;
    return kConfirmingShare * withTime < last - first + 1 || withTime == 0;
}

// The system's staves without a time signature: each time box shrinks to the end of the key (or, without a
// key, to the end of the clef, negated).
void DropSystemTime(TStaveSignsView* staves, int first, int last) {
    for (int s = first; s <= last; ++s) {
        TShortRect* boxes = staves[s].boxes;
        const int edge = *staves[s].key != 0 ? boxes[KeyAccidentals(staves[s])].right : -boxes[0].right;
        boxes[8].left = boxes[8].right = static_cast<int16_t>(edge);
        *staves[s].time = 0;
    }
}

} // namespace

int CSignStage::RecognizeTimeSignatures(TStaveSignsView* staves, int count, int16_t* buffer) {
    if (!page_)
        return 1;
    for (const TSystemSpan& system : CollectSystems(*page_)) {
        const int first = system.first;
        const int last = std::min(system.last, count - 1);
        if (first > last)
            continue;
        int16_t words[kMaxStaves] = {};
        int positions[kMaxStaves];
        ReadSystemTimeWords(staves, first, last, words, positions, buffer);
        const TTimeVote vote = VoteSystemTime(words, last - first + 1);
        if (!vote.found) {
            ForgetSystemTime(staves, first, last);
            continue;
        }
        // Every stave takes the system's time signature; a sign is checked again on each stave.
        int reference = AgreeingStave(vote, staves, first, last, positions);
        const int word = vote.sign ? vote.denominator : vote.numerator * 256 + vote.denominator;
        for (int s = first; s <= last; ++s)
            *staves[s].time = static_cast<int16_t>(word);
        if (vote.sign)
            CheckSystemTimeSign(vote, staves, first, last, positions, buffer);
        if (TooFewStavesKeepTime(staves, first, last)) {
            DropSystemTime(staves, first, last);
            continue;
        }
        for (int s = first; s <= last && reference < 0; ++s)
            if (positions[s] >= 0)
                reference = s;
        FileSystemTime(vote, staves, first, last, positions, reference);
    }
    return 1;
}

void CSignStage::ReadSystemTimeWords(TStaveSignsView* staves, int first, int last, int16_t* words,
                                     int* positions, int16_t* buffer) {
    for (int s = first; s <= last; ++s) {
        SetCurrentStave(s);
        TShortRect* boxes = staves[s].boxes;
        boxes[8] = boxes[KeyAccidentals(staves[s])];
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
}

void CSignStage::CheckSystemTimeSign(const TTimeVote& vote, TStaveSignsView* staves, int first, int last,
                                     const int* positions, int16_t* buffer) {
    const int u = std::max<int>(lineUnit_, 1);
    bool any = false;
    TShortRect united{};
    for (int s = first; s <= last; ++s)
        if (positions[s] >= 0) {
            const TShortRect& b = staves[s].boxes[8];
            united =
                any ? TShortRect{std::min(united.left, b.left), 0, std::max(united.right, b.right), 0} : b;
            any = true;
        }
    if (!any)
        return;
    const int margin = kSignCheckMargin * u;
    for (int s = first; s <= last; ++s) {
        SetCurrentStave(s);
        int32_t lines[6] = {united.left - margin};
        GetCurrentStaveLinesAtX(lines);
        const TShortRect box = {
            static_cast<int16_t>(united.left - margin), static_cast<int16_t>(lines[1] - margin),
            static_cast<int16_t>(united.right + margin), static_cast<int16_t>(lines[5] + margin)};
        const int ok = vote.denominator == kTimeCut ? VerifyCutTime(box, lines, buffer)
                                                    : VerifyCommonTime(box, lines, buffer);
        if (!ok)
            *staves[s].time = 0;
    }
}

void CSignStage::FileSystemTime(const TTimeVote& vote, TStaveSignsView* staves, int first, int last,
                                const int* positions, int reference) {
    const int numerator = vote.sign ? 0 : vote.numerator;
    bool created = false;
    for (int s = first; s <= last; ++s) {
        TShortRect& b = staves[s].boxes[8];
        // A stave that read nothing takes the columns of the reference stave's signature.
        if (positions[s] < 0 && reference >= 0) {
            b.left = staves[reference].boxes[8].left;
            b.right = staves[reference].boxes[8].right;
        }
        if (*staves[s].time == 0)
            continue;
        Localizer().timeSignatures.AddTimeSignature(
            created ? 0 : 1, first, {b.left, b.top, b.right, b.bottom}, numerator, vote.denominator);
        created = true;
    }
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

namespace {

// The strip at a would-be time signature's left edge, between the outer lines, and what it is measured
// in: S a staff space, F half the stave height (from one band's top to the next), G a band's height.
struct TTimeStrip {
    int u = 1;
    int H = 0;
    int S = 0;
    int F = 0;
    int G = 0;
    int L3 = 0; // the middle line
    int left = 0;
    int right = 0;
    int n = 0; // columns
};

// One band of the strip: its inked rows and its column profile (with a zero past its end).
struct TTimeBand {
    int inked = 0;
    probe::TProfileStats columns;
    std::vector<int16_t> profile;
};

TTimeBand ReadTimeBand(const CRleImage& rle, const TTimeStrip& t, int top, int16_t* buffer) {
    TTimeBand b;
    const probe::TProfileStats rows = AlignedRows(rle, t.left, top, t.right, top + t.G, buffer);
    int empty = 0;
    for (int i = 0; i < rows.length; ++i)
        empty += buffer[i] == 0;
    b.inked = t.G - empty;
    b.columns = AlignedColumns(rle, t.left, top, t.right, top + t.G, buffer);
    b.profile.assign(buffer, buffer + t.n);
    b.profile.push_back(0);
    return b;
}

// Step 1: a sign standing between the outer lines with one thick stroke at its left, the left side of a
// common-time sign.
bool IsCommonTimeStroke(const TTimeStrip& t, const TTimeBand& middle, const TTimeBand& upper,
                        const TTimeBand& lower) {
    const int u = t.u, n = t.n, Im = middle.inked;
    const int outer = t.H / 4 - t.H / 16;
    if (!(Im >= t.G - u && upper.inked < std::min(outer, upper.columns.mean + upper.columns.minimum) &&
          lower.inked < std::min(outer, lower.columns.mean + lower.columns.minimum)))
        return false;
    const int16_t* p = middle.profile.data();
    int T = Im / 2 + Im / 16;
    int i = 0;
    while (i < n && p[i] <= T)
        ++i;
    if (i >= n)
        return true;
    const int firstStart = i;
    const int firstEnd = WalkRising(p, i, n, &T);
    const int widest =
        std::max(u + u / 2, std::min((upper.columns.minimum + lower.columns.minimum) / 2, 2 * u));
    if (firstEnd - firstStart > widest)
        return true;
    int j = firstEnd;
    while (j < n && p[j] <= T)
        ++j;
    if (j == firstEnd)
        return true;
    if (j < n) {
        int T2 = T;
        const int secondEnd = WalkRising(p, j, n, &T2);
        if (secondEnd - j > u + u / 2)
            return true;
    }
    return false;
}

// Step 2: stacked digits fill the three bands about equally, the outer ones about half.
bool BandsHoldStackedDigits(const TTimeStrip& t, int Im, int Iu, int Il) {
    const int u = t.u, G = t.G;
    return Im > G - u && Iu >= (G - u + 1) / 2 && Iu <= (G + 2 * u + 1) / 2 && Il >= (G - u + 1) / 2 &&
           Il <= (G + 2 * u + 1) / 2;
}

// The last stretch of a band's columns above the threshold: false when none.
bool LastStretch(const TTimeBand& b, int n, int threshold, int* start, int* end) {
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
}

// Step 3: a thin stroke through all three bands, right of the strip's left edge: the stroke of a cut-time
// sign. Its left neighbourhood is left to the final test.
bool HasThinStrokeThroughBands(const TTimeStrip& t, const TTimeBand& middle, const TTimeBand& upper,
                               const TTimeBand& lower) {
    const int u = t.u, Im = middle.inked, Iu = upper.inked, Il = lower.inked;
    const int thin = u + (u + 1) / 2;
    int us = 0, ue = 0, ms = 0, me = 0, ls = 0, le = 0;
    return std::abs(Iu - Il) < t.H / 8 && Im >= t.G - u && LastStretch(upper, t.n, Iu - Iu / 4, &us, &ue) &&
           LastStretch(middle, t.n, Im - Im / 8, &ms, &me) &&
           LastStretch(lower, t.n, Il - Il / 4, &ls, &le) && ue - us < thin && me - ms < thin &&
           le - ls < thin && std::abs(ue - me) <= u && std::abs(me - le) <= u && ms > u;
}

// The first two stretches of columns at least half a stave height tall, a line unit apart at least.
struct TTallStretches {
    int starts[2] = {-1, -1};
    int ends[2] = {-1, -1};
    int peaks[2] = {0, 0};
};

TTallStretches FindTallStretches(const int16_t* q, int n, int tall, int u) {
    TTallStretches f;
    for (int k = 0, i = 0; k < 2 && i < n; ++k) {
        while (i < n && q[i] < tall)
            ++i;
        if (i >= n)
            break;
        f.starts[k] = i;
        while (i < n && q[i] >= tall)
            ++i;
        f.ends[k] = i;
        f.peaks[k] = Max(q, f.starts[k], f.ends[k] - 1);
        i += u;
    }
    return f;
}

// A lone narrow stroke through the whole grown region, with no second stroke of the same height beside it.
bool IsLoneCutStroke(const TTallStretches& f, int u, int H, int regionHeight, int maximum) {
    if (!(f.starts[0] >= 0 && f.ends[0] - f.starts[0] < 2 * u && regionHeight - maximum < (H + 16) / 32))
        return false;
    const int d = (H + 8) / 16;
    return f.starts[1] < 0 || f.ends[1] - f.starts[1] >= 2 * u || std::abs(f.peaks[0] - f.peaks[1]) >= d ||
           regionHeight - f.peaks[0] >= d || regionHeight - f.peaks[1] >= d;
}

// The column the arms are measured about: the region's middle when two strokes stand wide apart, else the
// middle of its tallest columns.
int StrokeColumn(const int16_t* q, int n, int maximum, const TTallStretches& f, int H) {
    if (f.starts[0] >= 0 && f.starts[1] >= 0 && f.ends[1] - f.starts[0] > H / 4 + H / 16)
        return n / 2;
    int i = 0;
    while (i < n && q[i] < maximum)
        ++i;
    int j = i;
    while (j < n && q[j] >= maximum)
        ++j;
    return (i + j) / 2;
}

// A cut-time sign about column e: about the middle line, a thick arm left of the stroke and a thin one
// after it, apart by a line unit at least.
int CutTimeArmsAbout(const CRleImage& rle, const TTimeStrip& t, int e, int16_t* q) {
    const int u = t.u, H = t.H;
    const int half = t.S + (H + 16) / 32;
    const int vr = (H + 8) / 16 + (H + 4) / 8;
    const probe::TProfileStats w = AlignedColumns(rle, e - half, t.L3 - vr, e + half + 1, t.L3 + vr + 1, q);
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
    const int thin = u + (u + 1) / 2;
    const int w1 = e1 - s1, w2 = e2 - s2;
    if (std::abs(w1 - w2) >= u && w1 > thin && w2 <= thin && s2 - e1 >= u)
        return kTimeCut;
    return 0;
}

// Step 4: the final test over the middle region, grown on every side by an eighth of the stave height.
int CutTimeInMiddleRegion(const CRleImage& rle, const TTimeStrip& t, int pageHeight, int16_t* buffer) {
    const int grow = (t.H + 4) / 8;
    const int rl = t.left - grow, rr = t.right + grow;
    const int rt = std::max(0, t.L3 - t.S - grow), rb = std::min(pageHeight, t.L3 + t.S + grow);
    const int rh = rb - rt;
    if (rr - rl <= 0 || rh <= 0)
        return 0;
    const probe::TProfileStats region = AlignedColumns(rle, rl, rt, rr, rb, buffer);
    const TTallStretches f = FindTallStretches(buffer, region.length, t.H / 2, t.u);
    if (IsLoneCutStroke(f, t.u, t.H, rh, region.maximum))
        return kTimeCut;
    const int e = rl + StrokeColumn(buffer, region.length, region.maximum, f, t.H);
    return CutTimeArmsAbout(rle, t, e, buffer);
}

} // namespace

int CSignStage::CheckTimeSignatureAt(TShortRect* box, int16_t* buffer) const {
    TTimeStrip t;
    t.u = std::max<int>(lineUnit_, 1);
    int32_t lines[6] = {box->left};
    GetCurrentStaveLinesAtX(lines);
    t.H = lines[5] - lines[1];
    box->top = static_cast<int16_t>(lines[1] + 1);
    box->bottom = static_cast<int16_t>(lines[5] - 1);
    t.S = (t.H + 2) / 4;
    t.F = (t.H + 1) / 2;
    t.G = 2 * t.S;
    t.left = box->left;
    t.right = std::min<int>(t.left + t.H / 4 - (t.H + 8) / 16, box->right);
    if (t.right <= t.left || t.H < kMinTimeStaveHeight)
        return 0;
    t.L3 = lines[3];
    t.n = t.right - t.left;
    // The three bands over the strip: the middle one about the middle line, the outer ones about the
    // outer lines.
    const int middleTop = t.L3 - t.S;
    const TTimeBand middle = ReadTimeBand(rle_, t, middleTop, buffer);
    const TTimeBand upper = ReadTimeBand(rle_, t, middleTop - t.F, buffer);
    const TTimeBand lower = ReadTimeBand(rle_, t, middleTop + t.F, buffer);
    if (IsCommonTimeStroke(t, middle, upper, lower))
        return kTimeCommon;
    if (BandsHoldStackedDigits(t, middle.inked, upper.inked, lower.inked)) {
        const TShortRect digits = {box->left, static_cast<int16_t>(lines[1]),
                                   static_cast<int16_t>(box->left + t.H / 2 + t.H / 8),
                                   static_cast<int16_t>(lines[5] + 1)};
        int numerator = 0, denominator = 0;
        if (ReadTimeSignatureDigits(digits, buffer, &numerator, &denominator))
            return numerator * 256 + denominator;
        return 0;
    }
    if (!HasThinStrokeThroughBands(t, middle, upper, lower))
        return 0;
    return CutTimeInMiddleRegion(rle_, t, Height(), buffer);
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

// The window after a stave's signatures where a time signature is read, with its stave's lines at the
// window's start; `p` and `q` are two profiles of the page's larger side.
struct CSignStage::TTimeWindow {
    int u = 1;
    int32_t lines[6] = {};
    int H = 0;
    int L1 = 0, L2 = 0, L3 = 0, L4 = 0, L5 = 0;
    int wl = 0, wr = 0; // the window's columns
    int nl = 0, nr = 0; // the window narrowed about the glyph's start x1
    int x1 = 0;         // the glyph's start
    int x2 = 0;         // the end of its first ink stretch
    int16_t* p = nullptr;
    int16_t* q = nullptr;
};

int CSignStage::ReadTimeSignature(TShortRect* box, int16_t* buffer) const {
    TTimeWindow w;
    w.u = std::max<int>(lineUnit_, 1);
    w.lines[0] = box->right;
    GetCurrentStaveLinesAtX(w.lines);
    w.H = w.lines[5] - w.lines[1];
    if (w.H < kMinTimeStaveHeight)
        return 0;
    w.L1 = w.lines[1], w.L2 = w.lines[2], w.L3 = w.lines[3], w.L4 = w.lines[4], w.L5 = w.lines[5];
    const int u = w.u, H = w.H;
    // 1. The window after the signatures and the glyph's start.
    w.wl = box->right + kTimeWindowGap * u, w.wr = std::min(box->right + kTimeWindowReach * H, Width() - u);
    if (w.wr - w.wl < H / 4)
        return 0;
    w.p = buffer;
    w.q = buffer + std::max(Width(), Height()) + 16;
    const probe::TProfileStats s = AlignedColumns(rle_, w.wl, w.L2, w.wr, w.L4 + 1, w.p);
    w.x1 = -1;
    for (int i = 0; i < s.length && w.x1 < 0; ++i)
        if (w.p[i] > s.maximum - s.maximum / 4)
            w.x1 = w.wl + i;
    if (w.x1 < 0 || s.maximum <= 0)
        return 0;
    // 2. The narrowed window and the end of the first ink stretch.
    w.nl = std::max(w.x1 - H / 4, w.wl), w.nr = std::min(w.x1 + H / 2, w.wr);
    const probe::TProfileStats ns = AlignedColumns(rle_, w.nl, w.L2, w.nr, w.L4 + 1, w.p);
    int threshold = std::min<int>(w.p[w.x1 - w.nl] + 1, ns.maximum - ns.maximum / 4);
    threshold = std::min(threshold, static_cast<int>(w.p[w.x1 - w.nl]) - 1);
    w.x2 = w.nl + WalkRising(w.p, w.x1 - w.nl, ns.length, &threshold);
    // 3. The common-time and cut-time signs.
    if (const int sign = ReadTimeSign(w, box))
        return sign;
    // 4. Stacked digits.
    return ReadStackedTimeDigits(w, box);
}

int CSignStage::ReadTimeSign(const TTimeWindow& w, TShortRect* box) const {
    const int H = w.H;
    const int gt = w.L2 - (H + 4) / 8, gb = w.L4 + 1 + (H + 4) / 8;
    const probe::TProfileStats g = AlignedColumns(rle_, w.nl, gt, w.nr, gb, w.q);
    if (g.maximum >= gb - gt - H / 8)
        return ReadCutTimeSign(w, g.length, g.maximum, gt, gb, box);
    if (w.x2 > w.x1)
        return ReadCommonTimeSign(w, box);
    return 0;
}

int CSignStage::ReadCutTimeSign(const TTimeWindow& w, int length, int maximum, int gt, int gb,
                                TShortRect* box) const {
    const int u = w.u, H = w.H, nl = w.nl;
    const int16_t* q = w.q;
    int first = 0;
    while (first < length && q[first] != maximum)
        ++first;
    int a = first;
    while (a > 0 && q[a - 1] >= maximum / 2)
        --a;
    int t2 = maximum / 2;
    const int e = WalkRising(q, first, length, &t2);
    if (!(nl + a > w.x2 - 1 && e - a < 2 * u))
        return 0;
    // Cut time: a stroke through the sign, the sign's right half after it.
    int k = e + u / 2;
    while (k < length && q[k] < H / 4)
        ++k;
    if (k >= length)
        return 0;
    int t3 = H / 4 - 1;
    const int R = WalkRising(q, k, length, &t3);
    const TShortRect sign = {static_cast<int16_t>(nl), static_cast<int16_t>(gt), static_cast<int16_t>(nl + R),
                             static_cast<int16_t>(gb)};
    // The stroke stands out of the sign by less than a staff space, so it reaches neither outer line: the
    // staff spaces nearest them stay all but empty, and the sign's right half is open between its arcs.
    const int thin = u + (u + 1) / 2, d = (H + 8) / 16;
    auto nearlyEmpty = [&](int centre) {
        const probe::TProfileStats b =
            AlignedRows(rle_, sign.left, centre - d, sign.right, centre + d + 1, w.p);
        return b.length > 0 && b.minimum < thin && b.mean < thin;
    };
    bool open = false;
    if (nearlyEmpty((w.L1 + w.L2 + 1) / 2) && nearlyEmpty((w.L4 + w.L5 + 1) / 2) && nl + R > nl + k) {
        const probe::TProfileStats o = AlignedRows(rle_, nl + k, w.L2, nl + R, w.L4 + 1, w.p);
        open = o.length > 0 && o.minimum == 0;
    }
    if (!open)
        return 0;
    *box = sign;
    return kTimeCut;
}

int CSignStage::ReadCommonTimeSign(const TTimeWindow& w, TShortRect* box) const {
    const int u = w.u, H = w.H;
    // Common time: a C, open to the right.
    const TShortRect sign = {static_cast<int16_t>(w.x1), static_cast<int16_t>(w.L1 - u),
                             static_cast<int16_t>(std::min(w.x1 + (H + 1) / 2, w.nr)),
                             static_cast<int16_t>(w.L5 + u)};
    const probe::TProfileStats c = AlignedColumns(rle_, sign.left, w.L1, sign.right, w.L5, w.q);
    int last = c.length - 1;
    while (last > 0 && w.q[last] <= H / 8)
        --last;
    const TShortRect tight = {sign.left, sign.top, static_cast<int16_t>(sign.left + last + 1), sign.bottom};
    if (tight.right - tight.left > H / 4 && VerifyCommonTime(tight, w.lines, w.q)) {
        *box = tight;
        return kTimeCommon;
    }
    return 0;
}

int CSignStage::ReadStackedTimeDigits(const TTimeWindow& w, TShortRect* box) const {
    const int H = w.H, wl = w.wl, wr = w.wr;
    int16_t* q = w.q;
    // Ink in the upper and the lower half that starts together.
    int us[8], ue[8], ls[8], le[8];
    AlignedColumns(rle_, wl, w.L1, wr, w.L3, q);
    const int nu = Stretches(q, wr - wl, H / 4, us, ue, 8);
    AlignedColumns(rle_, wl, w.L3, wr, w.L5, q);
    const int nlw = Stretches(q, wr - wl, H / 4, ls, le, 8);
    for (int i = 0, j = 0; i < nu && j < nlw;) {
        if (std::abs(us[i] - ls[j]) > H / 4) {
            if (us[i] < ls[j])
                ++i;
            else
                ++j;
            continue;
        }
        TShortRect digits;
        if (!DigitsGlyphAt(w, wl + (us[i] + ls[j]) / 2, &digits)) {
            ++i;
            ++j;
            continue;
        }
        if (!CheckStackedDigits(digits, q))
            return 0;
        int numerator = 0, denominator = 0;
        if (!ReadTimeSignatureDigits(digits, q, &numerator, &denominator))
            return 0;
        *box = {digits.left, static_cast<int16_t>(w.L1), digits.right, static_cast<int16_t>(w.L5)};
        return numerator * 256 + denominator;
    }
    return 0;
}

bool CSignStage::DigitsGlyphAt(const TTimeWindow& w, int xc, TShortRect* digits) const {
    const int u = w.u, H = w.H;
    int16_t* q = w.q;
    const int gl = std::max(xc - H / 4, w.wl), gr = xc + H / 2;
    const probe::TProfileStats g = AlignedColumns(rle_, gl, w.L1, gr, w.L5, q);
    const int V = std::max(g.minimum + g.minimum / 2, (g.minimum + g.mean) / 2);
    int a = xc - gl, e = xc - gl;
    while (a > 0 && q[a - 1] > V)
        --a;
    while (e < g.length && q[e] > V)
        ++e;
    int left = gl + a, right = gl + e;
    GrowOverEitherHalf(rle_, gl, gr, w.L1, w.L3, w.L5, u, &left, &right);
    if (right - left < H / 4)
        right += 3 * u;
    if (right - left < H / 8)
        return false;
    // Each staff space holds digit ink.
    for (int k = 0; k < 4; ++k) {
        const int mid = (w.lines[1 + k] + w.lines[2 + k]) / 2;
        const int band = (H + 8) / 16;
        const probe::TProfileStats r = AlignedRows(rle_, left - u, mid - band, right + u, mid + band + 1, q);
        if (!(r.mean > u - (u + 4) / 8))
            return false;
    }
    *digits = {static_cast<int16_t>(left), static_cast<int16_t>(w.L1), static_cast<int16_t>(right),
               static_cast<int16_t>(w.L5 + 1)};
    return true;
}

} // namespace recognition
