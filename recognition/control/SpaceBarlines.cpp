// Space-barlines: the pieces of barlines drawn through the gaps between the joined staves of a system, and
// their merge onto the x scale of the system's first stave.
#include "recognition/control/BarlineStageNames.h"
#include "recognition/control/BarlineWidthRule.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

// Runs closer than this many pixels to a neighbour do not stand free: the connecting-line test is left to
// the profile tests.
constexpr int kFreeRunPixels = 3;
// A line that does not fill the gap must stand this many U beyond the four its ends may miss.
constexpr int kPartialLeastUnits = 2;
constexpr int kPartialMissUnits = 4;
// Widths of a partial line, in U, at the three levels measured: narrow up to two, broad beyond four.
constexpr int kPartialNarrowUnits = 2;
constexpr int kPartialBroadUnits = 4;
// A run wider than this many U is a wide run whatever its levels say.
constexpr int kWideRunUnits = 4;

// Kinds a partial line answers, besides none. They are kept and merged like the kinds of a full one.
enum : int {
    kPartialNarrow = 1,  // narrow at every level
    kPartialMedium = 2,  // between narrow and broad at every level
    kPartialWideRun = 3, // narrow or medium, but its run is wider than kWideRunUnits
    kPartialUneven = 5,  // its widths at the three levels disagree by over 2 U
    kPartialBroad = 6,   // broad at some level, or narrow at the top but not below
};

// The system pass's words of a stave record (as in SystemBarlines): how far its left and right ends lie
// from the first stave's, and (on the first stave) how a line's x carries from stave to stave.
constexpr int kPassLeftShift = 0;
constexpr int kPassRightShift = 1;
constexpr int kPassMode = 2;
// Staves whose ends step unevenly carry an x by the page's rise; otherwise by their ends' shifts.
constexpr int kCarryByRise = 1;
constexpr int kCarryByEnds = 2;
// Ends of two staves that differ by this many U step unevenly.
constexpr int kUnevenEndUnits = 2;
// Two merged lines closer than this many U are one barline's lines: the one that carried furthest moves a U
// off the other.
constexpr int kBarlineGroupUnits = 8;
// No rise: the ratio that keeps the correction 0.
constexpr int kNoRise = 32767;

// Pixels along x per pixel of rise of the stave's top line; `flat` when the line does not rise.
int SkewRatio(const TStaveRecord& s, int flat) {
    const int n = std::max(s.sampleCount, 1);
    const int rise = s.samples[n - 1].y[0] - s.samples[0].y[0];
    if (rise == 0)
        return flat;
    return ((s.right - s.left) + std::abs(rise >> 1)) / rise;
}

// The run under test in the gap's column-run list, with where its neighbours end and start.
struct TGapRun {
    int x = 0;
    int width = 0;
    bool first = false;
    bool last = false;
    int prevEnd = 0; // where the run before it ends (0 for the first)
    int nextX = 0;   // where the run after it starts, or the page width
    int End() const { return x + width; }
};

TGapRun ReadGapRun(const int16_t* runs, int run, int pageWidth) {
    const int count = runs[0] / 2;
    TGapRun gap;
    gap.x = runs[2 * run];
    gap.width = runs[2 * run + 1];
    gap.first = run == 1;
    gap.last = run == count;
    if (run > 1)
        gap.prevEnd = runs[2 * run - 1] > 0 ? runs[2 * run - 2] + runs[2 * run - 1] : runs[2 * run - 2];
    gap.nextX = run < count ? runs[2 * run + 2] : pageWidth;
    return gap;
}

// A column profile of the gap's search box: the box and the least, most and mean ink count of its columns.
struct TGapProfile {
    TShortRect box{};
    int least = 0;
    int most = 0;
    int mean = 0;
    const int16_t* counts = nullptr;
    int Height() const { return box.bottom - box.top; }
    int At(int column) const { return counts[column - box.left]; }
};

// Visits the columns from x rightward and then from x leftward (x itself once) while their ink count stays
// above `floor` and they lie inside the box.
template <class Visit> void VisitColumnsAround(const TGapProfile& profile, int x, int floor, Visit visit) {
    const TShortRect& box = profile.box;
    for (int column = x + 1; column < box.right && column >= box.left && profile.At(column) > floor; ++column)
        visit(profile.At(column));
    for (int column = x; column >= box.left && column < box.right && profile.At(column) > floor; --column)
        visit(profile.At(column));
}

// A profile that cannot be a line: too short, broken (its least column over half the most), smeared (the
// mean well over the least and near the most), or on a fine page short of five eighths of the gap.
bool IsNoLineProfile(const TGapProfile& p, int dpi) {
    const int h = p.Height();
    return p.most < (h >> 2) || p.least > (p.most >> 1) ||
           (p.mean > 2 * p.least && p.mean > 3 * p.most / 4) ||
           (dpi > kLowResolutionDpi && p.most < (h >> 1) + (h >> 3));
}

// A line that fills the gap (its tallest column misses at most a quarter of the gap's height), by its
// width where the ink stays above half its height: the system pass's width rule, a too wide line no barline.
int FullLineKind(const TGapProfile& p, int x, int unit) {
    int width = 0;
    VisitColumnsAround(p, x, p.most >> 1, [&](int) { ++width; });
    const int kind = SystemBarKindOfWidth(width, unit);
    return kind == kBarTooWide ? 0 : kind;
}

// A line that stops short of the gap's height, by its widths at three levels: above 2 U (its whole run),
// above half its height and above its top less 2 U.
int PartialLineKind(const TGapProfile& p, int x, int runWidth, int unit) {
    if (p.most - kPartialMissUnits * unit < kPartialLeastUnits * unit)
        return 0;
    const int high = p.most - 2 * unit;
    const int middle = p.most >> 1;
    int total = 0, aboveMiddle = 0, aboveHigh = 0;
    VisitColumnsAround(p, x, 2 * unit, [&](int count) {
        ++total;
        aboveMiddle += count > middle;
        aboveHigh += count > high;
    });
    const int spread =
        std::abs(aboveMiddle - total) + std::abs(aboveHigh - aboveMiddle) + std::abs(aboveHigh - total);
    if (total - aboveHigh > unit || spread > 2 * unit)
        return kPartialUneven;
    const int narrow = kPartialNarrowUnits * unit;
    const int broad = kPartialBroadUnits * unit;
    const int wideRunKind = runWidth > kWideRunUnits * unit ? kPartialWideRun : 0;
    if (aboveHigh <= narrow) {
        if (aboveMiddle > narrow || total > narrow)
            return kPartialBroad;
        return wideRunKind ? wideRunKind : kPartialNarrow;
    }
    if (aboveMiddle <= narrow || total <= narrow || aboveHigh > broad || aboveMiddle > broad || total > broad)
        return kPartialBroad;
    return wideRunKind ? wideRunKind : kPartialMedium;
}

// The columns of a gap run's search box: half a spacing either side of the run, kept off its neighbours,
// and when they leave no room, half a U either side of where they meet.
struct TColumnSpan {
    int left = 0;
    int right = 0;
};
TColumnSpan SearchColumns(const TGapRun& run, int spacing, int unit, int pageWidth) {
    int left = std::max(0, run.x - (spacing >> 1));
    if (left <= run.prevEnd)
        left = run.prevEnd;
    int right = std::min({run.End() + (spacing >> 1), pageWidth, run.nextX});
    if (right - left < 1) {
        const int half = std::max(1, unit >> 1);
        const int oldLeft = left;
        left = std::max(0, right - half);
        right = std::min(pageWidth, oldLeft + half);
    }
    return {left, right};
}

// A run with no neighbour close on either side stands free; it must then connect the two staves.
bool StandsFree(const TGapRun& run) {
    const bool freeLeft = run.first || run.x - run.prevEnd >= kFreeRunPixels;
    const bool freeRight = run.last || run.nextX - run.End() >= kFreeRunPixels;
    return freeLeft && freeRight;
}

// Measures a system's staves against its first: the shifts of their ends from the first's, their rise, and
// how a line's x carries between them. Rewinds the cursor of every lower stave's block. Answers the carry.
int MeasureSystemShifts(TPageRecord& page, TBarlineTable& table, int first, int end, int unit) {
    TStaveRecord& top = page.staves[first];
    top.systemPass[kPassLeftShift] = top.systemPass[kPassRightShift] = 0;
    top.rise = SkewRatio(top, 0);
    top.systemPass[kPassMode] = kCarryByEnds;
    int prevLeftShift = 0, prevRightShift = 0;
    for (int t = first + 1; t < end; ++t) {
        TStaveRecord& stave = page.staves[t];
        table.Block(t)[kHeaderCursor] = 1;
        stave.systemPass[kPassLeftShift] = stave.left - top.left;
        stave.systemPass[kPassRightShift] = stave.right - top.right;
        stave.rise = SkewRatio(stave, kNoRise);
        if (std::abs(stave.systemPass[kPassLeftShift] - prevLeftShift) >= kUnevenEndUnits * unit ||
            std::abs(stave.systemPass[kPassRightShift] - prevRightShift) >= kUnevenEndUnits * unit)
            top.systemPass[kPassMode] = kCarryByRise;
        prevLeftShift = stave.systemPass[kPassLeftShift];
        prevRightShift = stave.systemPass[kPassRightShift];
    }
    return top.systemPass[kPassMode];
}

// Merges the space-barlines of one system's lower staves into the first stave's block, left to right, each
// carried onto the first stave's x scale. The block's cursor word counts the merged lines as they come.
class CSpaceBarlineMerge {
public:
    CSpaceBarlineMerge(TPageRecord& page, TBarlineTable& table, int first, int end, int unit)
        : page_(page), table_(table), first_(first), end_(end), U_(unit),
          mode_(MeasureSystemShifts(page, table, first, end, unit)),
          tolerance_(end - first >= 3 ? unit + (unit >> 1) : unit),
          topY_(page.staves[first].samples[0].y[0] - unit), merged_(table.Block(first)) {}

    void Run() {
        merged_[kHeaderCursor] = 0;
        // Each pass copies at most one line and consumes at least one entry in the next; the bound only
        // guards against a block whose words were spoilt.
        for (int guard = 0; guard < 4 * kBarlineEntries * kMaxStaves; ++guard) {
            const TPick pick = PickLeftmost();
            if (pick.stave >= 0 && merged_[kHeaderCursor] + 1 < kBarlineEntries)
                Append(pick);
            if (!pick.anyInside)
                break;
        }
        if (merged_[kHeaderCursor] > 0)
            merged_[kHeaderCount] = static_cast<int16_t>(merged_[kHeaderCursor] + 1);
    }

private:
    // The leftmost next line over the lower staves, and whether any stave has entries left.
    struct TPick {
        int x = 32767;
        int stave = -1;
        int entry = 0;
        bool anyInside = false;
    };

    // How far stave `stave` shifts an entry from the first stave's scale: by the rise of its top line over
    // the rows from the first stave's top, or by its ends' shifts weighed by where the entry stands.
    int Correction(const TStaveRecord& stave, const TBarlineEntry& entry) const {
        if (mode_ == kCarryByRise) {
            const int rise = stave.rise;
            if (rise == 0)
                return 0;
            return -(entry.top - topY_ + std::abs(rise >> 1)) / rise;
        }
        const int span = stave.right - stave.left;
        if (span == 0)
            return 0;
        return (stave.systemPass[kPassLeftShift] * std::max(0, stave.right - entry.left) +
                stave.systemPass[kPassRightShift] * std::max(0, entry.left - stave.left)) /
               span;
    }

    // Each stave's cursor skips the entries that are no line, stand left of the stave, or repeat the line
    // just merged or the best so far; the first one left is that stave's candidate.
    TPick PickLeftmost() const {
        TPick pick;
        for (int t = first_ + 1; t < end_; ++t) {
            int16_t* block = table_.Block(t);
            const int count = std::clamp<int>(block[kHeaderCount], 0, kBarlineEntries);
            const TStaveRecord& stave = page_.staves[t];
            while (block[kHeaderCursor] >= 1 && block[kHeaderCursor] < count) {
                const TBarlineEntry entry = ReadEntry(BlockEntry(block, block[kHeaderCursor]));
                const int x = entry.left - Correction(stave, entry);
                if (entry.right < stave.left || entry.kind == 0 || std::abs(lastX_ - x) < tolerance_ ||
                    std::abs(pick.x - x) < tolerance_) {
                    ++block[kHeaderCursor];
                    continue;
                }
                if (x < pick.x)
                    pick = {x, t, block[kHeaderCursor], pick.anyInside};
                break;
            }
            pick.anyInside |= block[kHeaderCursor] >= 1 && block[kHeaderCursor] < count;
        }
        return pick;
    }

    // The picked line, widened by its correction and set on the first stave's top, as a thick line. A line
    // close after the one before moves a U away from it, on the side its correction came from.
    void Append(const TPick& pick) {
        const TStaveRecord& stave = page_.staves[pick.stave];
        const TBarlineEntry entry = ReadEntry(BlockEntry(table_.Block(pick.stave), pick.entry));
        const int shift = Correction(stave, entry);
        const int index = merged_[kHeaderCursor] + 1;
        int16_t* copy = BlockEntry(merged_, index);
        WriteEntry(copy, {entry.left - std::abs(shift), topY_, entry.right + std::abs(shift),
                          entry.bottom - (entry.top - topY_), kBarThick});
        if (index > 1) {
            int16_t* prev = BlockEntry(merged_, index - 1);
            if (copy[kEntryLeft] - prev[kEntryLeft] < kBarlineGroupUnits * U_) {
                int16_t* moved = shift < 0 ? prev : shift > 0 ? copy : nullptr;
                const int by = shift < 0 ? -U_ : U_;
                if (moved) {
                    moved[kEntryLeft] = static_cast<int16_t>(moved[kEntryLeft] + by);
                    moved[kEntryRight] = static_cast<int16_t>(moved[kEntryRight] + by);
                }
            }
        }
        merged_[kHeaderCursor] = static_cast<int16_t>(index);
        lastX_ = pick.x;
    }

    TPageRecord& page_;
    TBarlineTable& table_;
    const int first_;
    const int end_;
    const int U_;
    const int mode_;
    // Lines closer than this after carrying are one line: a U, or a U and a half over three staves or more,
    // since each stave carries its own error.
    const int tolerance_;
    const int topY_;    // a U above the first stave's top line at its first sample
    int16_t* merged_;   // the first stave's block
    int lastX_ = 32767; // the carried x of the line merged last
};

} // namespace

int CBarlineStage::VerifySpaceBarline(int run, int16_t* entry) {
    const int U = lineUnit_;
    const int current = page_->currentIndex;
    if (current < 1)
        return 0;
    const TStaveRecord& stave = page_->staves[current];
    const TStaveRecord& above = page_->staves[current - 1];
    const int16_t* runs = columnRuns.data();
    if (run < 1 || run > runs[0] / 2)
        return 0;
    const TGapRun gap = ReadGapRun(runs, run, Width());

    // The gap from a U below the stave above to a U above this stave.
    int32_t points[6] = {gap.x};
    CPageRecognizer::GetStaveLinesAtX(points, &above);
    const int top = points[5] + U;
    points[0] = gap.x;
    GetCurrentStaveLinesAtX(points);
    const int bottom = points[1] - U;
    const TColumnSpan columns = SearchColumns(gap, stave.spacing, U, Width());
    const TShortRect box = ClippedBox(columns.left, top, columns.right, bottom);
    if (IsShortRectEmpty(&box))
        return 0;
    if (StandsFree(gap) && IsConnectingLine(&stave, box, (stave.spacing + above.spacing) >> 1) <= 0)
        return 0;

    int16_t* counts = BarProfile(1);
    TGapProfile profile;
    profile.box = ProfileBox(box.left, box.top, box.right, box.bottom, &profile.least, &profile.most,
                             &profile.mean, counts);
    profile.counts = counts;
    // An arpeggio sign standing in the gap is no barline.
    if (IsWavyBarlineCandidate(profile.box))
        return 0;
    SetEntryBox(entry, gap.x, profile.box.top, gap.End(), profile.box.top + profile.most);
    if (IsNoLineProfile(profile, dpi_))
        return 0;
    const int h = profile.Height();
    if (h - profile.most < (h >> 2))
        return FullLineKind(profile, gap.x, U);
    return PartialLineKind(profile, gap.x, gap.width, U);
}

void CBarlineStage::AlignSystemSpaceBarlines() {
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    if (staves < 2)
        return;
    // A system is a stave and the staves joined below it; a last stave alone has nothing to merge.
    for (int first = 0; first < staves && first != staves - 1;) {
        int end = first + 1;
        while (end < staves && (page_->staves[end].connection & kStaveJoinedAbove))
            ++end;
        CSpaceBarlineMerge(*page_, spaceBarlines, first, end, lineUnit_).Run();
        first = end;
    }
}

} // namespace recognition
