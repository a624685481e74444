/*
 * Gathers consecutive systems into one line of a page, fits them to the usable width and stacks
 * one row for each shown staff. Systems are added first, since the scale factor, the shown staves
 * and the rows come from the entries. Layout then builds the rows, and Relayout needs them because
 * the header and trailer room is measured in the largest staff space. Arranging the rows rebuilds
 * the staff labels, whose hit areas are measured afterwards. A stored height of 0 means it has to
 * be summed again.
 */
#include "score/SystemBlock.h"

#include "notation/BarlineChunk.h"
#include "notation/BarlineKinds.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cmath>

namespace {

// Room a left repeat sign needs after the line-start signatures, and its part inside the first system, in
// largest staff spaces.
constexpr double kRepeatClefRoom = 1.5;

// A missing system or barline gives style 0, so the repeat test needs no null checks of its own.
int StartBarlineStyle(const CSystem* system) {
    const CBarlineChunk* b = system ? system->GetStartBarline() : nullptr;
    return b ? b->GetType() : 0;
}

// Sums are built in 64 bits and narrowed here, so an extreme value stops at the limit instead of
// wrapping to the other sign.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// A score holds a block for every line of every page: its lists take the room their systems and staves need,
// not a fixed ten entries each.
CSystemBlock::CSystemBlock(CStaffLabelPool* labelPool) : labelPool_(labelPool) {}

// Label records are borrowed from the pool, so a pool passed to the constructor must outlive the
// block.
CSystemBlock::~CSystemBlock() {
    ReleaseStaffLabels();
    rows_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Building

void CSystemBlock::AddSystem(CSystem* system) {
    if (!system)
        return;
    // The first system alone decides the margins, indents and space above for the whole line; the
    // values of later systems are not read here.
    if (entries_.empty()) {
        verticalMargin_ = system->GetFavSysParam(0);
        leftIndent_ = system->GetFavSysParam(1);
        rightIndent_ = system->GetFavSysParam(2);
        param3_ = system->GetFavSysParam(3);
        spaceAbove_ = system->GetFavSysParam(4);
    }
    CBlockSystemEntry entry;
    entry.system = system;
    entries_.push_back(entry);
    // The list only grows, and bits already set are kept, so a staff shown in one system gets a
    // row across the whole line.
    if (shownStaves_.size() < static_cast<size_t>(system->GetMeasureCount()))
        shownStaves_.resize(static_cast<size_t>(system->GetMeasureCount()), false);
    system->CollectVisibleStaves(shownStaves_);
    height_ = 0;
    totalWidth_ = ClampToInt32(int64_t(totalWidth_) + system->GetLaidOutLayoutWidth());
}

void CSystemBlock::SetWidth(int32_t usableWidth) {
    // With a usable width of 10000 and indents of 500 and 300, 9200 is left; systems totalling
    // 4600 are then scaled by 2. Once ComputeHeader has added room for a repeat sign to the total,
    // the factor comes out smaller.
    const int64_t a = int64_t(usableWidth) - leftIndent_ - rightIndent_;
    availableWidth_ = ClampToInt32(a);
    // A line of nothing but zero widths keeps its zero widths rather than dividing by zero.
    const double factor = totalWidth_ > 0 ? double(availableWidth_) / totalWidth_ : 0.0;
    for (CBlockSystemEntry& e : entries_)
        e.system->ScaleWidth(factor);
}

void CSystemBlock::Layout(const CLayoutPools& pools) {
    // The label records point at rows, so they go back to the pool before the rows are destroyed.
    ReleaseStaffLabels();
    rows_.clear();
    // The height is the new rows' (a line laid out again after an edit may have grown or lost gaps).
    height_ = 0;
    const CSystem* first = GetFirstSystem();
    if (!first)
        return;
    // When every staff is hidden, the first regular staff is shown anyway so that the line does
    // not vanish. The index stays -1 when there is no manager to ask.
    if (std::none_of(shownStaves_.begin(), shownStaves_.end(), [](bool b) { return b; })) {
        int index = -1;
        if (CSystemManager* manager = first->GetManager())
            manager->GetRegularStaff(0, &index);
        if (index >= 0) {
            if (shownStaves_.size() <= static_cast<size_t>(index))
                shownStaves_.resize(static_cast<size_t>(index) + 1, false);
            shownStaves_[static_cast<size_t>(index)] = true;
        }
    }
    rows_.reserve(static_cast<size_t>(std::max(first->GetMeasureCount(), 0)));
    // Rows follow the slots of the first system, so a row's staff comes from there and a staff
    // beyond its measure count gets no row.
    for (int i = 0; i < first->GetMeasureCount(); ++i) {
        // The measures of a hidden staff are unmarked in every system of the line, which clears a
        // mark left by an earlier layout.
        if (!IsStaffShown(i)) {
            for (const CBlockSystemEntry& e : entries_)
                if (CMeasure* m = e.system->GetMeasure(i))
                    m->SetLaidOut(false);
            continue;
        }
        CMeasure* firstMeasure = first->GetMeasure(i);
        auto row =
            std::make_unique<CBlockStaffRow>(firstMeasure ? firstMeasure->GetStaff() : nullptr, this, pools);
        row->ReserveMeasures(entries_.size());
        for (const CBlockSystemEntry& e : entries_) {
            if (CMeasure* m = e.system->GetMeasure(i)) {
                row->AddMeasure(m);
                m->SetLaidOut(true);
            }
        }
        if (!row->GetStaff() && !row->Measures().empty())
            continue; // a measure without a staff has no row to stand in
        rows_.push_back(std::move(row));
    }
    // This waits until all rows exist because each one also needs the staff below it. Dropped
    // staves are skipped over, and the top and bottom rows get null on their open side.
    for (size_t k = 0; k < rows_.size(); ++k)
        rows_[k]->SetConnections(k > 0 ? rows_[k - 1]->GetStaff() : nullptr,
                                 k + 1 < rows_.size() ? rows_[k + 1]->GetStaff() : nullptr);
}

// The result is at least 1, even without rows.
int32_t CSystemBlock::GetLargestStaffSpace() const {
    int32_t a = 1;
    for (const auto& row : rows_)
        a = std::max(a, row->GetStaffSpace());
    return a;
}

// Each end position builds on the one before: gap, clef, key, time, header. For a later system
// with a left repeat, its own time signature, no key and a largest staff space of 100, the gap is
// 50, the clef end 50 + 150 = 200, and the time and header ends 200 + 200 = 400.
void CSystemBlock::ComputeHeader() {
    const int32_t a = GetLargestStaffSpace();
    for (size_t i = 0; i < entries_.size(); ++i) {
        CBlockSystemEntry& e = entries_[i];
        const bool first = i == 0;
        const bool leftRepeat = barlinekind::BeginsRepeat(StartBarlineStyle(e.system));
        e.startGap = a / 2;
        if (first) {
            // Only the first system of the line reserves clef room. The widest clef of all rows
            // counts, so the signatures after it start at the same place on every staff.
            int32_t clefEnd = e.startGap;
            for (const auto& row : rows_) {
                const CMeasure* m = row->Measures().empty() ? nullptr : row->Measures().front();
                const int32_t clef = m && m->GetStartClef() ? ClefWidth(row->GetStaffSpace(), false) : 0;
                clefEnd = std::max(clefEnd, e.startGap + clef);
            }
            e.clefEnd = clefEnd;
        } else {
            e.clefEnd = e.startGap + (leftRepeat ? static_cast<int32_t>(kRepeatClefRoom * a) : 0);
        }
        // The widest key signature among the staves sets the room for all of them.
        int32_t key = 0;
        for (const auto& row : rows_) {
            const auto& measures = row->Measures();
            const CMeasure* m = i < measures.size() ? measures[i] : nullptr;
            if (m)
                key = std::max(key, m->GetKeySignatureWidth(row->GetStaffSpace(), first));
        }
        e.keyEnd = e.clefEnd + key;
        e.timeEnd = e.keyEnd + e.system->GetTimeSignatureAllowance(a);
        e.headerEnd = e.timeEnd;
        // With a space of 100 the header ends 200 later while the line total grows by 100. A
        // second run subtracts the stored 100 before adding it again.
        if (first && leftRepeat) {
            // The line counts the repeat sign's room once, however often its header is computed again.
            totalWidth_ = ClampToInt32(int64_t(totalWidth_) - repeatRoom_ + a);
            repeatRoom_ = a;
            e.headerEnd = e.timeEnd + 2 * a;
        } else if (first && repeatRoom_ != 0) {
            // The repeat sign is gone, so its room leaves the total; the reset to 0 keeps the next
            // run from subtracting it twice.
            totalWidth_ = ClampToInt32(int64_t(totalWidth_) - repeatRoom_);
            repeatRoom_ = 0;
        }
        e.system->SetHeaderWidth(e.headerEnd);
    }
}

// Returns the next system's time signature when it should be announced at the end of this one.
// Values are compared, not pointers: 4/4 followed by another 4/4 gives null, and a system without
// a signature counts as a change.
CTimeSignatureChunk* CSystemBlock::CourtesyTimeSignature(const CSystem* system) {
    const CSystem* next = system ? system->GetNext() : nullptr;
    CTimeSignatureChunk* theirs = next ? next->GetTimeSignature() : nullptr;
    if (!theirs || !theirs->GetShowChangeAtEnd())
        return nullptr;
    const CTimeSignatureChunk* mine = system->GetTimeSignature();
    const bool changes = !mine || mine->GetNumerator() != theirs->GetNumerator() ||
                         mine->GetDenominator() != theirs->GetDenominator();
    return changes ? theirs : nullptr;
}

// The same test for one staff, by key instead of by numbers. A missing measure on either side
// gives null.
CKeySignatureChunk* CSystemBlock::CourtesyKeySignature(const CMeasure* measure, const CMeasure* next) {
    CKeySignatureChunk* theirs = measure && next ? next->GetKeySignature() : nullptr;
    if (!theirs || !theirs->GetShowChangeAtEnd())
        return nullptr;
    const CKeySignatureChunk* mine = measure->GetKeySignature();
    return !mine || mine->GetMidiKey() != theirs->GetMidiKey() ? theirs : nullptr;
}

void CSystemBlock::ComputeTrailer() {
    // Only the last system of the line gets a trailer, so all are reset first; otherwise a system
    // that used to stand last would keep its old reserve.
    for (CBlockSystemEntry& e : entries_) {
        e.courtesyTimeWidth = e.courtesyKeyEnd = e.trailerEnd = e.trailerWidth = 0;
        e.system->SetTrailerWidth(0);
    }
    if (entries_.empty())
        return;
    CBlockSystemEntry& last = entries_.back();
    const CSystem* next = last.system->GetNext();
    if (!next)
        return;
    // With a largest space of 100, a courtesy time signature takes 200. A key signature 150 wide
    // moves the end to 350, and the half space after it makes the trailer 400.
    const int32_t a = GetLargestStaffSpace();
    if (CourtesyTimeSignature(last.system))
        last.courtesyTimeWidth = 2 * a;
    last.courtesyKeyEnd = last.courtesyTimeWidth;
    // Each key is measured in its own staff's space and the widest one wins. A slot missing from
    // either system reads as null and adds nothing.
    for (const auto& row : rows_) {
        const int staff = row->GetStaffIndex();
        const CMeasure* here = last.system->GetMeasure(staff);
        const CMeasure* there = next->GetMeasure(staff);
        if (const CKeySignatureChunk* key = CourtesyKeySignature(here, there))
            last.courtesyKeyEnd = std::max(
                last.courtesyKeyEnd, last.courtesyTimeWidth + key->GetWidth(row->GetStaffSpace(), true));
    }
    // The closing half space is added only when a key signature widened the trailer; a time
    // signature alone ends at its own width.
    last.trailerEnd =
        last.courtesyKeyEnd == last.courtesyTimeWidth ? last.courtesyKeyEnd : last.courtesyKeyEnd + a / 2;
    last.trailerWidth = last.trailerEnd;
    last.system->SetTrailerWidth(last.trailerWidth);
}

void CSystemBlock::Relayout(bool partial) {
    // Header and trailer come first because the hit rectangles are built from the entries these
    // two fill in.
    ComputeHeader();
    ComputeTrailer();
    for (auto& row : rows_) {
        row->BuildHitRects(entries_, partial);
        row->BuildHandles();
    }
}

void CSystemBlock::ClearRows() {
    // The header and trailer are still computed, so the systems keep correct start and end
    // reserves although the rows lose their handles and rectangles.
    ComputeHeader();
    ComputeTrailer();
    for (auto& row : rows_) {
        row->ClearHandles();
        row->ClearHitRects(true);
        row->ClearTempoHandles();
        row->ClearVelocityHandles();
    }
}

int32_t CSystemBlock::GetHeight() {
    // With space above 100, margin 50 and two rows of gaps 30 and 20 and body 400, the height is
    // 100 + 100 + 900 = 1100. Whatever changes rows or gaps must set the stored height back to 0.
    if (height_ == 0) {
        int64_t h = int64_t(spaceAbove_) + 2 * int64_t(verticalMargin_);
        for (const auto& row : rows_)
            h += int64_t(row->GetGapAbove()) + row->GetGapBelow() + row->GetStaffBodyHeight();
        height_ = ClampToInt32(h);
    }
    return height_;
}

// Takes the excess out of the gaps in proportion to their size; staff bodies and margins stay.
// Gaps summing to 400 with an excess of 100 give a factor of 0.75, so a gap of 40 becomes 30.
void CSystemBlock::ShrinkGaps(int32_t excess) {
    if (rows_.empty())
        return;
    int64_t sum = 0;
    for (const auto& row : rows_)
        sum += int64_t(row->GetGapAbove()) + row->GetGapBelow();
    // Nothing changes when the gaps cannot absorb the whole excess, so the caller has to check the
    // height afterwards. The test also keeps a zero sum out of the division.
    if (sum <= 0 || sum < excess)
        return;
    const double factor = 1.0 - double(excess) / double(sum);
    for (auto& row : rows_)
        row->SetGaps(static_cast<int32_t>(row->GetGapAbove() * factor),
                     static_cast<int32_t>(row->GetGapBelow() * factor));
    height_ = 0;
}

bool CSystemBlock::StartsWithForcedBreak() const {
    const CSystem* first = GetFirstSystem();
    return first && first->StartsNewPage();
}

bool CSystemBlock::IsFirstOfPart() const {
    // A block not yet placed on a page is not the first of its part.
    return page_ && page_->IsFirstPage() && page_->IsFirstBlock(this);
}

bool CSystemBlock::IsStaffShown(int staffIndex) const {
    // An index outside the list counts as hidden, so callers may pass -1 or a staff the line has
    // never seen.
    return staffIndex >= 0 && static_cast<size_t>(staffIndex) < shownStaves_.size() &&
           shownStaves_[static_cast<size_t>(staffIndex)];
}

// ---------------------------------------------------------------------------------------------------------
// Look-ups

int CSystemBlock::CountRegularRows() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const auto& r) { return !r->IsOssia(); }));
}

CBlockStaffRow* CSystemBlock::GetRegularRow(int n) const {
    // The countdown moves only on regular rows, because the ossia test comes first and cuts the
    // condition short. A negative n finds nothing.
    for (const auto& row : rows_)
        if (!row->IsOssia() && n-- == 0)
            return row.get();
    return nullptr;
}

CBlockStaffRow* CSystemBlock::GetFirstRow() const {
    return rows_.empty() ? nullptr : rows_.front().get();
}

CBlockStaffRow* CSystemBlock::GetLastRow() const {
    return rows_.empty() ? nullptr : rows_.back().get();
}

int CSystemBlock::IndexOfRow(const CBlockStaffRow* row) const {
    for (size_t k = 0; k < rows_.size(); ++k)
        if (rows_[k].get() == row)
            return static_cast<int>(k);
    return -1;
}

CBlockStaffRow* CSystemBlock::FindRowOfStaff(const CStaff* staff) const {
    for (const auto& row : rows_)
        if (row->GetStaff() == staff)
            return row.get();
    return nullptr;
}

CSystem* CSystemBlock::GetFirstSystem() const {
    return entries_.empty() ? nullptr : entries_.front().system;
}

CSystem* CSystemBlock::GetLastSystem() const {
    return entries_.empty() ? nullptr : entries_.back().system;
}

// The pointer leads into the entry list and is no longer valid once another system is added.
const CBlockSystemEntry* CSystemBlock::FindEntry(const CSystem* system) const {
    for (const CBlockSystemEntry& e : entries_)
        if (e.system == system)
            return &e;
    return nullptr;
}

// Gives the top of the staff body, below the row's own upper gap. With a block top of 1000, space
// above 100, margin 50, a first row of 30 + 400 + 20 and an upper gap of 30, the second row stands
// at 1630. A null row gives the position below all rows.
int32_t CSystemBlock::GetRowTop(const CBlockStaffRow* row) const {
    int64_t y = int64_t(page_ ? page_->GetBlockTop(this) : 0) + spaceAbove_ + verticalMargin_;
    for (const auto& r : rows_) {
        if (r.get() == row)
            break;
        y += int64_t(r->GetGapAbove()) + r->GetStaffBodyHeight() + r->GetGapBelow();
    }
    if (row)
        y += row->GetGapAbove();
    return ClampToInt32(y);
}

int32_t CSystemBlock::GetRowTopOnPage() const {
    return ClampToInt32(int64_t(page_ ? page_->GetBlockTop(this) : 0) + spaceAbove_);
}

// ---------------------------------------------------------------------------------------------------------
// Editing the line's systems

void CSystemBlock::CopyParamsToFollowing(COperationRecorder& recorder, CSystem* source) {
    if (!source)
        return;
    // The line's first system is left out and keeps its own values. Passing false lets parameter 4
    // be copied along with 0 to 3.
    for (size_t i = 1; i < entries_.size(); ++i)
        if (entries_[i].system != source)
            source->CopyParamsTo(entries_[i].system, recorder, false);
}

void CSystemBlock::CopyParamsFromFollowing(COperationRecorder& recorder) {
    CSystem* last = GetLastSystem();
    if (!last)
        return;
    CSystem* next = last->GetNext();
    // The source is the system that opens the next line; at the end of the score the line's own
    // first system stands in.
    CopyParamsToFollowing(recorder, next ? next : GetFirstSystem());
}

void CSystemBlock::ScaleSystemWidths(COperationRecorder& recorder, double factor) {
    // Written as a negated comparison so that NaN is refused along with zero and negative factors;
    // infinity needs the second test.
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    for (const CBlockSystemEntry& e : entries_) {
        // Clamping happens in floating point before the conversion, so a large factor cannot
        // overflow the integer, and no system shrinks below a width of 1.
        const double w =
            std::clamp(e.system->GetLayoutWidth() * factor, 1.0, double(CSystem::kMaxLayoutWidth));
        e.system->Resize(recorder, static_cast<int32_t>(w));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Arrangement and staff labels

void CSystemBlock::Arrange(IPageArrangement& arrangement) {
    // The margin is applied here and again after the rows, which matches the two margins counted
    // in the height.
    arrangement.AdvanceStaffCursor(ClampToInt32(int64_t(spaceAbove_) + verticalMargin_));
    for (const auto& row : rows_)
        row->Arrange(arrangement);
    arrangement.AdvanceStaffCursor(verticalMargin_);
    RebuildStaffLabels();
}

// Clearing the list after the release means a second call gives no index back twice.
void CSystemBlock::ReleaseStaffLabels() {
    if (labelPool_)
        for (int32_t index : staffLabels_)
            labelPool_->Release(index);
    staffLabels_.clear();
}

// Takes a record for every staff of the part, places those that have a row, spreads the others
// between them and finally gives back the ossia ones.
void CSystemBlock::RebuildStaffLabels() {
    ReleaseStaffLabels();
    if (!labelPool_ || rows_.empty())
        return;
    CSystemManager* manager = rows_.front()->GetStaff() ? rows_.front()->GetStaff()->GetManager() : nullptr;
    if (!manager)
        return;
    const int staffCount = manager->GetStaffCount();
    std::vector<int32_t> records(static_cast<size_t>(staffCount), -1);
    for (int s = 0; s < staffCount; ++s) {
        const int32_t index = labelPool_->Take();
        CStaffLabelRecord& r = labelPool_->Get(index);
        r.staff = manager->GetStaff(s);
        r.block = this;
        records[static_cast<size_t>(s)] = index;
    }
    std::vector<bool> hasRow(static_cast<size_t>(staffCount), false);
    // Label heights are measured from the body top of the first row, so that row's upper gap is
    // left out and its label lies at 0.
    int64_t h = 0;
    for (size_t k = 0; k < rows_.size(); ++k) {
        const CBlockStaffRow& row = *rows_[k];
        if (k > 0)
            h += row.GetGapAbove();
        const int s = row.GetStaffIndex();
        if (s >= 0 && s < staffCount) {
            CStaffLabelRecord& r = labelPool_->Get(records[static_cast<size_t>(s)]);
            r.row = rows_[k].get();
            r.y = ClampToInt32(h);
            hasRow[static_cast<size_t>(s)] = true;
        }
        h += int64_t(row.GetStaffBodyHeight()) + row.GetGapBelow();
    }
    // Staves without a row in this line are spread evenly between the rows around them.
    int anchor = 0;
    // Staves above the first row need a start point as well. With an upper gap of 30 and a body of
    // 400 it is -230; if staves 0 and 1 have no row and staff 2 lies at 0, they land at -230 and
    // -115.
    int64_t y0 = -int64_t(rows_.front()->GetGapAbove()) - rows_.front()->GetStaffBodyHeight() / 2;
    for (int i = 0; i < staffCount; ++i) {
        if (hasRow[static_cast<size_t>(i)]) {
            anchor = i;
            y0 = labelPool_->Get(records[static_cast<size_t>(i)]).y;
            continue;
        }
        // Looks for the next staff with a row; after the last one the bottom of the line serves as
        // the end. With the anchor at staff 2 and height 0, five staves and a bottom of 600,
        // staves 3 and 4 land at 200 and 400.
        int j = i + 1;
        while (j < staffCount && !hasRow[static_cast<size_t>(j)])
            ++j;
        const int64_t y1 = j < staffCount ? labelPool_->Get(records[static_cast<size_t>(j)]).y : h;
        const int64_t span = std::max(j - anchor, 1);
        labelPool_->Get(records[static_cast<size_t>(i)]).y =
            ClampToInt32(y0 + ((y1 - y0) / span) * (i - anchor));
    }
    // Ossia records are released only now because they took part in the spacing above.
    for (int s = 0; s < staffCount; ++s) {
        const int32_t index = records[static_cast<size_t>(s)];
        const CStaffLabelRecord& r = labelPool_->Get(index);
        if (r.staff && r.staff->IsOssia())
            labelPool_->Release(index);
        else
            staffLabels_.push_back(index);
    }
}

CStaffLabelRecord* CSystemBlock::FindStaffLabelAt(int32_t x, int32_t y) const {
    if (!labelPool_)
        return nullptr;
    for (int32_t index : staffLabels_) {
        CStaffLabelRecord& r = labelPool_->Get(index);
        // Left and top edges belong to the area, right and bottom do not, so two labels that touch
        // never both claim a point.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return &r;
    }
    return nullptr;
}

void CSystemBlock::MeasureStaffLabels(IPageArrangement& arrangement) {
    CBlockStaffRow* first = GetFirstRow();
    if (!first || !labelPool_)
        return;
    // The first row is the reference for all labels, since their stored heights count from its
    // body top.
    arrangement.SelectStaff(first);
    const CStaffGeometry g = arrangement.GetCurrentStaffGeometry();
    const double scale = arrangement.GetZoomPercent() * 0.01;
    // Limits the scaled length before converting it, as an out-of-range double has no defined
    // integer value.
    auto device = [scale](int64_t length) {
        const double v = double(length) * scale;
        return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)) : 0;
    };
    // A name stands in the line's indent, or reaches into the page's left margin when the indent is too
    // narrow for it: its area is all the page holds left of the row. The row's left edge stands the
    // line's left indent right of the page's left margin.
    const int64_t margin = page_ ? std::max(page_->GetFormat().leftMargin, 0) : 0;
    // At 50 percent zoom, a row edge of 2000, an indent of 600 and a margin of 400 give an area
    // from 500 to 1000.
    const int32_t left = device(int64_t(g.left) - leftIndent_ - margin);
    const int32_t right = device(g.left);
    for (int32_t index : staffLabels_) {
        CStaffLabelRecord& r = labelPool_->Get(index);
        // A staff without a row in this line has no geometry of its own and borrows the first
        // row's line spacing.
        int32_t spacing = g.lineSpacing;
        if (r.row && r.row != first) {
            arrangement.SelectStaff(r.row);
            spacing = arrangement.GetCurrentStaffGeometry().lineSpacing;
        }
        // The area reaches half a spacing beyond the outer staff lines: five lines spaced 10 apart
        // run from 5 above the top line to 45 below it. At least one line is assumed, so the area
        // is not turned upside down.
        const int lines = std::max(r.staff ? r.staff->GetLineCount() : 1, 1);
        const int64_t top = int64_t(g.topLine) + device(r.y);
        r.left = left;
        r.right = right;
        r.top = ClampToInt32(top - spacing / 2);
        r.bottom = ClampToInt32(top + int64_t(lines - 1) * spacing + spacing / 2);
    }
    // The loop may have selected other rows, so the first one is selected again for whatever uses
    // the arrangement next.
    arrangement.SelectStaff(first);
}
