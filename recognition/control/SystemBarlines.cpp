// The system pass: every merged space-barline of a system is followed through the system's staves,
// measured and judged in each, and committed to all of them together or to none.
#include "recognition/control/BarlineStageNames.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// Words of a barline block's header entry that the system pass counts in: the committed lines that stop at
// the stave's top and at its bottom, and the two marks of the line being traced (0 between traces).
constexpr int kHeaderStopsAtTop = 1;
constexpr int kHeaderStopsAtBottom = 2;
constexpr int kHeaderLineStopsAtTop = 3;
constexpr int kHeaderLineStopsAtBottom = 4;

// The system pass's words of a stave record: how far its left and right ends lie from the first stave's,
// and (on the first stave) how a line's x carries from stave to stave.
constexpr int kPassLeftShift = 0;
constexpr int kPassRightShift = 1;
constexpr int kPassMode = 2;
// Staves whose ends step unevenly carry an x by the page's rise; otherwise by their ends' shifts.
constexpr int kCarryByRise = 1;

constexpr int kPairFlags = kStaveGroupMember | kStavePairLower | kStavePairUpper;
constexpr int kSystemPassBarlineFlags = kBarlinesSettledBySystem | kSpaceBarlinesAbove | kSpaceBarlinesBelow;

// The review marks each of a stave's connection and end flags that is in use with this bit, and counts
// one entry fewer for each: the entry that the joined stave's line brings.
constexpr int kReviewedFlag = 2;

// The merged line n of the first stave's space-barline block, with the ends of its neighbours.
struct TMergedLine {
    int left = 0;
    int right = 0;
    bool hasPrev = false;
    bool isLast = false;
    int prevRight = 0; // right of line n - 1, when there is one
    int nextLeft = 0;  // left of line n + 1, unless this is the last line
};

TMergedLine MergedLine(int16_t* block, int n) {
    const int lines = std::clamp<int>(block[0], 0, kBarlineEntries);
    TMergedLine line;
    line.left = BlockEntry(block, n)[kEntryLeft];
    line.right = BlockEntry(block, n)[kEntryRight];
    line.hasPrev = n > 1;
    line.isLast = n >= lines - 1;
    if (line.hasPrev)
        line.prevRight = BlockEntry(block, n - 1)[kEntryRight];
    if (!line.isLast)
        line.nextLeft = BlockEntry(block, n + 1)[kEntryLeft];
    return line;
}

// How far stave `s` shifts an x from the first stave's scale, by the rise of line 1 over `dy` rows, or by
// its ends' shifts weighed by where `x` stands between them.
int ShiftByRise(const TStaveRecord& s, int dy) {
    const int R = s.rise;
    return R == 0 ? 0 : (std::abs(R >> 1) + dy) / R;
}
int ShiftByEnds(const TStaveRecord& s, int x) {
    const int span = std::max(1, s.right - s.left);
    return (s.systemPass[kPassLeftShift] * std::max(0, s.right - x) +
            s.systemPass[kPassRightShift] * std::max(0, x - s.left)) /
           span;
}

// A box before it is clipped to the page.
struct TBox {
    int left, top, right, bottom;
};

void ClearPairFlags(TStaveRecord& s) {
    s.endFlags &= ~kPairFlags;
    s.barlineFlags &= ~kSystemPassBarlineFlags;
}

} // namespace

// One merged line followed through one system: measured in every stave, checked for agreement between the
// staves, judged in each, and committed to all of them or to none.
class CSystemLineTracer {
public:
    CSystemLineTracer(CBarlineStage& r, int n, int first, int end, int referenceY, int settle)
        : r_(r), U_(r.lineUnit_), W_(r.Width()), H_(r.Height()), first_(first), end_(end),
          referenceY_(referenceY), settle_(settle), line_(MergedLine(r.spaceBarlines.Block(first), n)), n_(n),
          mode_(r.page_->staves[first].systemPass[kPassMode]), c_(r.barlines.Block(first)[0]),
          profile_(r.BarProfile(3)) {}

    void Trace();

private:
    TStaveRecord& Stave(int k) { return r_.page_->staves[k]; }
    int16_t* Entry(int k, int i) { return BlockEntry(r_.barlines.Block(k), i); }
    int MaxOf(int left, int top, int right, int bottom, TShortRect* box = nullptr) {
        int mn, mx, mean;
        const TShortRect r = r_.ProfileBox(left, top, right, bottom, &mn, &mx, &mean, profile_);
        if (box)
            *box = r;
        return mx;
    }

    void MeasureInStave(int k, int* off);
    int ExpectedX(const TStaveRecord& s, const int32_t lines[6]);
    TBox SearchBox(int xk, int off, int hs, const int32_t lines[6]);
    bool StavesAgree(int* sp);
    bool JudgeInStave(int k, int sp);
    bool TallEnough(int k);

    CBarlineStage& r_;
    const int U_, W_, H_, first_, end_, referenceY_, settle_;
    const TMergedLine line_;
    const int n_, mode_;
    const int c_; // the new entry's number in every block of the system
    int16_t* profile_;
    int offsets_[kMaxStaves] = {}; // found x minus expected x, per stave of the system
    // Allowances of the verdicts: staves whose ends are wrong, staves whose line is short.
    int endsAllowance_ = 0;
    int heightAllowance_ = 0;
    bool allEndsRight_ = true;
};

// Where the line should stand in stave `s` at the lines `lines` found at the merged line's x.
int CSystemLineTracer::ExpectedX(const TStaveRecord& s, const int32_t lines[6]) {
    const int gx = line_.left;
    if (lines[0] - s.left < s.spacing)
        return s.left;
    if (mode_ == kCarryByRise)
        return s.rise == 0 ? gx : gx - ShiftByRise(s, lines[1] - referenceY_);
    return gx + ShiftByEnds(s, lines[0]);
}

// The box to measure in: half a spacing each side of the expected x and the last offset, not into the
// neighbouring merged lines, a unit beyond the stave's top and bottom lines.
TBox CSystemLineTracer::SearchBox(int xk, int off, int hs, const int32_t lines[6]) {
    const int gx = line_.left, gr = line_.right;
    int left = std::max(0, std::min(gx, xk + off - hs));
    int right = std::min(W_, std::max(gr, xk + off + hs + (gr - gx)));
    if (!line_.isLast && right > line_.nextLeft) {
        const int d = (right - line_.nextLeft + 1) >> 1;
        left = std::max(0, left - d);
        right = std::max(0, right - d);
    } else if (line_.hasPrev && left < line_.prevRight) {
        left = std::min(W_, left + ((line_.prevRight - left + 1) >> 1));
        right = std::min(W_, right + ((line_.prevRight - left + 1) >> 1));
    }
    return {left, lines[1] - U_, right, lines[5] + U_};
}

// First pass in stave k: entry c of k gets the line's rectangle and kind, or kind 0 when it is not there.
void CSystemLineTracer::MeasureInStave(int k, int* off) {
    r_.SetCurrentStave(k);
    TStaveRecord& s = Stave(k);
    int16_t* entry = Entry(k, c_);
    if (settle_ == 0)
        s.barlineFlags |= kBarlinesSettledBySystem;
    int32_t P[6] = {line_.left};
    r_.GetCurrentStaveLinesAtX(P);
    const int sp = s.spacing;
    const int hs = sp >> 1;
    const int xk = ExpectedX(s, P);
    const TBox search = SearchBox(xk, *off, hs, P);
    TShortRect box;
    const int M = MaxOf(search.left, search.top, search.right, search.bottom, &box);
    // A line as tall as the stave is measured just below its height; else at a spacing and a half.
    const bool tall = r_.dpi_ > kLowResolutionDpi ? M > 2 * sp + hs : M > 2 * sp - hs;
    const int t = tall ? M - (M >> 4) - U_ : sp + (sp >> 1);
    int x = 0, w = 0;
    int kind = IsShortRectEmpty(&box) ? kBarRejected : r_.MeasureSystemLine(box, profile_, t, &x, &w);
    // Not there, a thick line short of the stave, or the line the entry before already holds.
    if (kind == kBarRejected || (kind == kBarThick && M < 4 * sp - hs) ||
        (c_ > 1 && std::abs(x - Entry(k, c_ - 1)[kEntryLeft]) < (U_ >> 1))) {
        entry[kEntryKind] = kBarRejected;
        return;
    }
    // Found left of the stave's start: the start line, thin.
    if (x + U_ < s.left) {
        kind = kBarThin;
        x = s.left;
        w = std::max(U_, 3);
    }
    SetEntryBox(entry, x, P[1] - U_, x + w, P[5] + U_);
    // Inside the stave and clear of the neighbouring merged lines, the stave itself must confirm it.
    if (x - s.left >= sp && s.right - w - x >= sp && !(s.endFlags & (kStavePairUpper | kStavePairLower)) &&
        (!line_.hasPrev || line_.left - line_.prevRight >= 2 * U_) &&
        (line_.isLast || line_.nextLeft - line_.right >= 2 * U_)) {
        TShortRect r;
        SetShortRect(&r, x, P[1], x + w, P[5]);
        const int v = r_.VerifySystemLineInStave(&s, r, (s.lineWeight >> 3) + sp);
        if (v <= 0) {
            entry[kEntryKind] = kBarRejected;
            return;
        }
        kind |= v;
    }
    if (x - 2 * U_ < s.left && kind != kBarRejected)
        kind = kBarStaveStart;
    entry[kEntryKind] = static_cast<int16_t>(kind);
    *off = x - xk;
    offsets_[k - first_] = *off;
}

// The staves must agree on where the line stands: after the mean offset is taken out, no stave's line may
// lie three quarters of a spacing from where the first stave's carries to. `sp` becomes the spacing of the
// last stave looked at.
bool CSystemLineTracer::StavesAgree(int* sp) {
    int mean0 = 0;
    for (int k = first_ + 1; k < end_; ++k)
        mean0 += offsets_[k - first_];
    mean0 /= std::max(1, end_ - first_);
    for (int k = first_ + 1; k < end_; ++k)
        offsets_[k - first_] -= mean0;
    const int16_t* firstEntry = Entry(first_, c_);
    const int xf = firstEntry[kEntryLeft];
    const int Yf = firstEntry[kEntryTop];
    int D = 0;
    *sp = Stave(end_ - 1).spacing;
    for (int k = first_ + 1; k < end_; ++k) {
        const TStaveRecord& s = Stave(k);
        const int16_t* e = Entry(k, c_);
        if (e[kEntryLeft] == 0)
            continue;
        const int a =
            mode_ == kCarryByRise ? ShiftByRise(s, e[kEntryTop] - Yf) : -ShiftByEnds(s, e[kEntryLeft]);
        D = std::max(D, std::abs(e[kEntryLeft] + a - xf - offsets_[k - first_]));
        *sp = s.spacing;
    }
    return D < (*sp >> 1) + (*sp >> 2);
}

// Second pass in stave k: the marks of the line's ends and the verdict on them; false for the start line,
// which needs none.
bool CSystemLineTracer::JudgeInStave(int k, int sp) {
    r_.SetCurrentStave(k);
    const TStaveRecord& s = Stave(k);
    int16_t* block = r_.barlines.Block(k);
    const int16_t* e = BlockEntry(block, c_);
    const int L = e[kEntryLeft], T = e[kEntryTop], R = e[kEntryRight], B = e[kEntryBottom];
    const int hs = sp >> 1;
    const int lwp = s.lineWeight + (s.lineWeight >> 2);
    const int colLeft = std::max(0, L - hs);
    const int colRight = std::min(W_, R + hs);
    int M = 0, h = 0;
    auto measure = [&](int top, int bottom) {
        TShortRect r;
        M = MaxOf(colLeft, top, colRight, bottom, &r);
        h = r.bottom - r.top;
        return r;
    };
    // A line stands out from the stave when it measures as a line, stands near the stave's end, or follows
    // the entry before closely.
    const bool closeToPrevious = c_ > 2 && L - BlockEntry(block, c_ - 1)[kEntryRight] <= U_;
    auto standsOut = [&](const TShortRect& r) {
        return r_.ClassifyLineWidth(r, profile_, lwp, M) != 0 || s.right - L < 4 * s.spacing ||
               closeToPrevious;
    };
    // In a group, half the staves more may fail, less one for a line that fills the stave but is no line.
    if (s.endFlags & kStaveGroupMember) {
        endsAllowance_ = ((end_ - first_) >> 2) + ((end_ - first_) >> 1);
        const TShortRect r = measure(T, B);
        if (M > h - 2 * U_ && r_.ClassifyLineWidth(r, profile_, lwp, M) == 0)
            --endsAllowance_;
    }
    // The start line needs no verdict.
    if (std::abs(L - s.left) <= 2 * s.spacing) {
        block[kHeaderLineStopsAtTop] = block[kHeaderLineStopsAtBottom] = 0;
        return false;
    }
    // A mark is 1 when the line stops at that end: it does not fill the box a spacing beyond it.
    auto mark = [&](int top, int bottom) {
        const TShortRect r = measure(top, bottom);
        if (M <= h - (U_ >> 1) - U_)
            return 1;
        return standsOut(r) ? 0 : 1;
    };
    block[kHeaderLineStopsAtTop] = static_cast<int16_t>(mark(std::max(0, T - s.spacing), B));
    block[kHeaderLineStopsAtBottom] = static_cast<int16_t>(mark(T, std::min(H_, B + s.spacing)));
    auto stripEmpty = [&](int top, int bottom) { return MaxOf(colLeft, top, colRight, bottom) < U_; };
    auto passesShortcut = [&](int top, int bottom) {
        const TShortRect r = measure(top, bottom);
        return M > h - (U_ >> 1) - U_ && standsOut(r);
    };
    const bool spaceAbove = s.barlineFlags & kSpaceBarlinesAbove;
    const bool spaceBelow = s.barlineFlags & kSpaceBarlinesBelow;
    const int aboveTop = std::max(0, T - U_ - s.spacing), aboveBottom = std::max(0, T - U_);
    const int belowTop = std::min(H_, B + U_), belowBottom = std::min(H_, B + U_ + s.spacing);
    bool passed = false;
    if (!spaceAbove && stripEmpty(aboveTop, aboveBottom)) {
        if (spaceBelow)
            passed = passesShortcut(T, std::min(H_, B + s.spacing));
        else if (stripEmpty(belowTop, belowBottom))
            passed = passesShortcut(std::max(0, T - U_), std::min(H_, B + U_));
    }
    if (!passed && !spaceBelow && stripEmpty(belowTop, belowBottom)) {
        if (spaceAbove)
            passed = passesShortcut(std::max(0, T - s.spacing), B);
        else if (stripEmpty(aboveTop, aboveBottom))
            passed = passesShortcut(std::max(0, T - U_), std::min(H_, B + U_));
    }
    // Without a shortcut, the line must end at the stave's top and bottom where no space-barline goes on.
    if (!passed) {
        TShortRect r;
        SetShortRect(&r, L, T, R, B);
        const bool ok =
            (spaceAbove || r_.LineEndsAtStaveTop(r)) && (spaceBelow || r_.LineEndsAtStaveBottom(r));
        if (!ok) {
            --endsAllowance_;
            allEndsRight_ = false;
        }
    }
    return true;
}

// At 300 dpi the line must stand two spacings above the lines' weight.
bool CSystemLineTracer::TallEnough(int k) {
    const TStaveRecord& s = Stave(k);
    const int16_t* e = Entry(k, c_);
    return MaxOf(std::max(0, e[kEntryLeft] - U_), e[kEntryTop], std::min(W_, e[kEntryRight] + U_),
                 e[kEntryBottom]) > s.lineWeight + 2 * s.spacing;
}

void CSystemLineTracer::Trace() {
    if (c_ < 1 || c_ >= kBarlineEntries)
        return;
    int off = 0;
    for (int k = first_; k < end_; ++k)
        MeasureInStave(k, &off);
    int sp = 0;
    if (!StavesAgree(&sp))
        return;
    // A quarter of the staves may fail each verdict.
    const int q = (end_ - first_) >> 2;
    endsAllowance_ = q;
    heightAllowance_ = q;
    allEndsRight_ = true;
    for (int k = first_; k < end_; ++k)
        if (JudgeInStave(k, sp) && r_.dpi_ > kLowResolutionDpi && !TallEnough(k))
            --heightAllowance_;
    const bool commit = heightAllowance_ >= 0 && (allEndsRight_ || endsAllowance_ >= 0);
    for (int k = first_; k < end_; ++k) {
        int16_t* block = r_.barlines.Block(k);
        if (commit) {
            ++block[0];
            block[kHeaderStopsAtTop] =
                static_cast<int16_t>(block[kHeaderStopsAtTop] + block[kHeaderLineStopsAtTop]);
            block[kHeaderStopsAtBottom] =
                static_cast<int16_t>(block[kHeaderStopsAtBottom] + block[kHeaderLineStopsAtBottom]);
        }
        block[kHeaderLineStopsAtTop] = block[kHeaderLineStopsAtBottom] = 0;
    }
}

void CBarlineStage::FindSystemBarlines() {
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    if (staves < 2)
        return;
    int i = 0;
    while (i < staves && i != staves - 1) {
        int j = i + 1;
        while (j < staves && (page_->staves[j].connection & kStaveJoinedAbove))
            ++j;
        for (int k = i; k < j; ++k)
            barlines.Block(k)[0] = 1;
        bool spaceAbove = false;
        for (int k = i + 1; k < j; ++k)
            spaceAbove |= (page_->staves[k].barlineFlags & kSpaceBarlinesAbove) != 0;
        if (spaceAbove) {
            TraceSystemBarlines(i, j, 0);
        } else {
            for (int k = i; k < j; ++k)
                ClearPairFlags(page_->staves[k]);
            // A last system without space-barlines is still traced, but leaves its staves to the
            // per-stave pass.
            if (j == staves && j - i >= 2)
                TraceSystemBarlines(i, j, 1);
        }
        i = j;
    }
}

void CBarlineStage::TraceSystemBarlines(int first, int end, int settle) {
    int16_t* merged = spaceBarlines.Block(first);
    int32_t points[6] = {BlockEntry(merged, 1)[kEntryLeft]};
    CPageRecognizer::GetStaveLinesAtX(points, &page_->staves[first]);
    const int Y = points[1];
    for (int k = first; k < end; ++k) {
        barlines.Block(k)[kHeaderStopsAtTop] = 0;
        barlines.Block(k)[kHeaderStopsAtBottom] = 0;
    }
    const int lines = std::clamp<int>(merged[0], 0, kBarlineEntries);
    for (int n = 1; n < lines; ++n)
        if (BlockEntry(merged, n)[kEntryKind] != 0)
            TraceBarlineThroughSystem(n, first, end, Y, settle);

    // Review of a group: a pair whose committed lines mostly stop at the stave between them is no pair.
    if (page_->staves[first].endFlags & kStaveGroupMember) {
        for (int k = first; k < end; ++k) {
            TStaveRecord& s = page_->staves[k];
            const int16_t* block = barlines.Block(k);
            int c = block[0];
            if (s.connection != 0) {
                s.connection |= kReviewedFlag;
                --c;
            }
            if (s.endFlags != 0) {
                s.endFlags |= kReviewedFlag;
                --c;
            }
            if (c < 1) {
                for (int m = first; m < end; ++m)
                    ClearPairFlags(page_->staves[m]);
                break;
            }
            if (block[kHeaderStopsAtTop] > (c >> 1)) {
                s.barlineFlags &= ~kSpaceBarlinesAbove;
                s.endFlags &= ~kStavePairLower;
                if (k != first) {
                    page_->staves[k - 1].barlineFlags &= ~kSpaceBarlinesBelow;
                    page_->staves[k - 1].endFlags &= ~kStavePairLower;
                }
            }
            if (block[kHeaderStopsAtBottom] > (c >> 1)) {
                s.barlineFlags &= ~kSpaceBarlinesBelow;
                s.endFlags &= ~kStavePairUpper;
                if (k + 1 < end) {
                    page_->staves[k + 1].barlineFlags &= ~kSpaceBarlinesAbove;
                    page_->staves[k + 1].endFlags &= ~kStavePairUpper;
                }
            }
        }
    }
    ConsolidateBarlineWidths(first, end);
}

void CBarlineStage::TraceBarlineThroughSystem(int n, int first, int end, int referenceY, int settle) {
    CSystemLineTracer(*this, n, first, end, referenceY, settle).Trace();
}

} // namespace recognition
