/*
 * Holds one staff's run of measures within a system block, works out where each measure starts,
 * and manages the hit rectangles and drag handles that lie over them. The row keeps only indexes;
 * the records live in shared pools, so readers look them up again and clearing hands them back.
 * Measures are added first, BuildHitRects then files the rectangles, and BuildHandles and
 * BuildVelocityHandles derive their handles from those lists. Hit tests, drags and velocity
 * heights read the same lists. Arrange registers the row with the page arrangement, and Measure
 * later reads back where it landed.
 */
#include "score/BlockStaffRow.h"

#include "notation/Chunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// The staff space a row falls back to when its first measure has none.
constexpr int32_t kMinStaffSpace = 1;
constexpr int kLargestVelocity = 127;

// Sides are taken as absolute values in 64 bits, so an inverted rectangle still gets a positive
// area. Each side is capped before the multiplication, so two rectangles beyond the cap both ways
// compare as equal.
int64_t SortArea(const CHitRect& r) {
    const int64_t w = std::min<int64_t>(std::llabs(int64_t(r.right) - r.left), CBlockStaffRow::kMaxSortSide);
    const int64_t h = std::min<int64_t>(std::llabs(int64_t(r.bottom) - r.top), CBlockStaffRow::kMaxSortSide);
    return w * h;
}

// The displayed width of a measure: its system's width on the page.
int32_t MeasureWidth(const CMeasure* m) {
    const CSystem* s = m ? m->GetSystem() : nullptr;
    // A measure without a system, or with a negative width, counts as 0, so the running starts
    // summed from these widths never step backwards.
    return s ? std::max(s->GetWidth(), 0) : 0;
}

void ReleaseAll(std::vector<int32_t>& list, CHitRectPool* pool) {
    // The indexes are moved out before the first release, so the row's list is already empty if
    // anything looks at it while records are being released.
    std::vector<int32_t> indexes;
    indexes.swap(list);
    if (!pool)
        return;
    for (int32_t index : indexes) {
        if (CHitRect* rect = pool->Find(index)) {
            // A record no longer in use is skipped, so an index that was released elsewhere isn't
            // released a second time.
            if (!rect->IsInUse())
                continue;
            rect->row = nullptr; // the row is letting go itself
            pool->Release(index);
        }
    }
}

// Works like ReleaseAll, but hands each index straight to the pool without looking the record up
// or cutting its row pointer.
void ReleaseControllers(std::vector<int32_t>& list, CControllerHandlePool* pool) {
    std::vector<int32_t> indexes;
    indexes.swap(list);
    if (!pool)
        return;
    for (int32_t index : indexes)
        pool->Release(index);
}

} // namespace

// Takes the ends of the line from the row's first and last measure. On false, the passed line is
// left untouched.
bool ResolveHandleLineFromRow(const CHandleRecord& handle, CHandleLine& line) {
    const CBlockStaffRow* row = handle.row;
    if (!row || row->Measures().empty())
        return false;
    line.first = row->Measures().front();
    line.last = row->Measures().back();
    return true;
}

CBlockStaffRow::CBlockStaffRow(CStaff* staff, CSystemBlock* block, const CLayoutPools& pools)
    : pools_(pools), staff_(staff), block_(block) {
    // Every row counts as a member of group 0, whatever its staff says, so SetConnections always
    // settles at least that group.
    connections_ = (staff ? staff->GetBracketing() : 0) | kGroupMember[0];
    measures_.reserve(4);
}

// Returns one shared empty set while the row has no lists of its own, so readers can loop without
// a null test.
const CBlockStaffRow::CLists& CBlockStaffRow::ListsRead() const {
    static const CLists kNone;
    return lists_ ? *lists_ : kNone;
}

CBlockStaffRow::~CBlockStaffRow() {
    // The records belong to pools that the row doesn't own, so each list has to be handed back
    // before the row goes. Otherwise hit rectangles and handles would keep pointing at a destroyed
    // row.
    ClearHandles();
    ClearHitRects(true);
    ClearTempoHandles();
    ClearVelocityHandles();
}

// ---------------------------------------------------------------------------------------------------------
// Structure

void CBlockStaffRow::AddMeasure(CMeasure* measure) {
    // Nulls are kept out at this point because the other methods call through the entries of
    // measures_ without testing them.
    if (!measure)
        return;
    // The first measure decides the staff space and gaps for the whole row. Later measures are
    // given that staff space as their effective one, even if their own differs. A first measure
    // reporting 0 yields 1.
    if (measures_.empty()) {
        staffSpace_ = std::max(measure->GetStaffSpace(), kMinStaffSpace);
        gapAbove_ = measure->GetParam(0);
        gapBelow_ = measure->GetParam(1);
    }
    measures_.push_back(measure);
    measure->SetEffectiveStaffSpace(staffSpace_);
}

bool CBlockStaffRow::IsOssia() const {
    return staff_ && staff_->IsOssia();
}

int CBlockStaffRow::GetStaffIndex() const {
    return staff_ ? staff_->GetIndex() : -1;
}

int CBlockStaffRow::GetLineCount() const {
    return staff_ ? staff_->GetLineCount() : CStaff::kLineCount;
}

int32_t CBlockStaffRow::GetStaffBodyHeight() const {
    // There is one space fewer than there are lines: five lines at a staff space of 200 give 800,
    // and a single line gives 0.
    return (GetLineCount() - 1) * staffSpace_;
}

void CBlockStaffRow::SetConnections(const CStaff* previousStaff, const CStaff* nextStaff) {
    const int32_t own = staff_ ? staff_->GetBracketing() : 0;
    // The flags are rebuilt from the staff's own bracketing on each call, so first and last marks
    // from an earlier arrangement of neighbours don't linger.
    connections_ = own | kGroupMember[0];
    for (int g = 0; g < 3; ++g) {
        if (!(connections_ & kGroupMember[g]))
            continue;
        // The first visible staff of the group in this line opens the bracket, even when the group's
        // own first staff is not shown here.
        if (!(connections_ & kGroupFirst[g])) {
            bool reachedPrevious = false;
            if (previousStaff) {
                for (const CStaff* s = staff_ ? staff_->GetPreviousStaff() : nullptr; s;
                     s = s->GetPreviousStaff()) {
                    // The neighbour is compared before its group flag is read, because a previous
                    // staff that itself opens the group is still inside it, and the bracket then
                    // runs on from there. If the group opener is met before the neighbour, the
                    // neighbour lies outside the group and this row opens the bracket.
                    if (s == previousStaff) {
                        reachedPrevious = true;
                        break;
                    }
                    if (s->GetBracketing() & kGroupFirst[g])
                        break;
                }
            }
            // Without a previous staff the walk is skipped, so the topmost row opens the bracket
            // of each group it belongs to.
            if (!reachedPrevious)
                connections_ |= kGroupFirst[g];
        }
        // The same walk in the other direction: the row closes the bracket unless the next staff
        // is reached before, or at, the group's last staff.
        if (!(connections_ & kGroupLast[g])) {
            bool reachedNext = false;
            if (nextStaff) {
                for (const CStaff* s = staff_ ? staff_->GetNextStaff() : nullptr; s; s = s->GetNextStaff()) {
                    if (s == nextStaff) {
                        reachedNext = true;
                        break;
                    }
                    if (s->GetBracketing() & kGroupLast[g])
                        break;
                }
            }
            if (!reachedNext)
                connections_ |= kGroupLast[g];
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Horizontal geometry

CMeasure* CBlockStaffRow::MeasureAtX(int32_t px, bool clamp, int32_t* offset) const {
    // The position is made relative to the row's left edge, in 64 bits because the difference of
    // two distant 32-bit values could overflow.
    const int64_t rx = int64_t(px) - x;
    if (measures_.empty())
        return nullptr;
    if (rx < 0) {
        if (!clamp)
            return nullptr;
        // A clamped position left of the row gives a negative offset: with x at 100 and px at 80,
        // the first measure is returned with -20.
        if (offset)
            *offset = static_cast<int32_t>(rx);
        return measures_.front();
    }
    // A boundary belongs to the measure that starts there, so every x inside the row finds a measure.
    int64_t start = 0;
    for (CMeasure* m : measures_) {
        const int64_t w = MeasureWidth(m);
        // The range excludes its right end, so a measure of width 0 can't match and the search
        // passes on to the next one.
        if (rx >= start && rx < start + w) {
            if (offset)
                *offset = static_cast<int32_t>(rx - start);
            return m;
        }
        start += w;
    }
    if (!clamp)
        return nullptr;
    // Past the end, the offset still counts from the start of the last measure and so reaches or
    // exceeds its width. With widths 300 and 200 and a position of 550, the last start is 300 and
    // the offset 250.
    const int64_t lastStart = start - MeasureWidth(measures_.back());
    if (offset)
        *offset = static_cast<int32_t>(rx - lastStart);
    return measures_.back();
}

int32_t CBlockStaffRow::GetMeasureStart(const CMeasure* measure) const {
    int64_t start = 0;
    for (CMeasure* m : measures_) {
        if (m == measure)
            return static_cast<int32_t>(start);
        start += MeasureWidth(m);
    }
    // Starts are never negative, so -1 clearly marks a measure that isn't in this row.
    return -1;
}

int32_t CBlockStaffRow::XOfMeasure(const CMeasure* measure, int32_t px) const {
    const int32_t start = GetMeasureStart(measure);
    // For a measure outside the row the -1 is raised to 0, and the result is then simply the
    // distance from the row's left edge.
    return px - x - std::max(start, 0);
}

int32_t CBlockStaffRow::GetWidth() const {
    int64_t sum = 0;
    for (CMeasure* m : measures_)
        sum += MeasureWidth(m);
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// ---------------------------------------------------------------------------------------------------------
// Hit rectangles and handles

void CBlockStaffRow::ClearHitRects(bool all) {
    if (all)
        hitRectsBuilt_ = false;
    if (!lists_)
        return;
    ReleaseAll(lists_->barRects, pools_.hitRects);
    // A partial clear ends after the bar rectangles: object and span rectangles stay filed and
    // hitRectsBuilt_ keeps its value.
    if (!all)
        return;
    ReleaseAll(lists_->objectRects, pools_.hitRects);
    ReleaseAll(lists_->spanRects, pools_.hitRects);
}

void CBlockStaffRow::FileHitRect(int32_t index) {
    CHitRect* rect = pools_.hitRects ? pools_.hitRects->Find(index) : nullptr;
    if (!rect)
        return;
    rect->SetRow(this);
    // Each index goes into exactly one list, and the span flag wins when a rectangle carries both
    // flags. ForgetHitRect relies on this when it stops at the first match.
    if (rect->flags & kSpanRectFlag)
        Lists().spanRects.push_back(index);
    else if (rect->flags & kBarRectFlag)
        Lists().barRects.push_back(index);
    else
        Lists().objectRects.push_back(index);
}

// The line offsets a measure's hit areas are placed by: the columns of the line's start (clef, key, time,
// the left-repeat sign, the end of the start area) and the courtesy signatures' distances from the end.
void CBlockStaffRow::LineOffsets(const CBlockSystemEntry& e, int32_t a, int32_t* offsets) {
    offsets[0] = 0;
    offsets[1] = e.startGap;
    offsets[2] = e.clefEnd;
    offsets[3] = e.keyEnd;
    offsets[4] = e.timeEnd + a;
    offsets[5] = e.headerEnd;
    offsets[6] = e.trailerEnd;
    // Trailer values are distances back from the end, so taking off the courtesy time's width
    // gives a point nearer the end: 500 and 200 give 300.
    offsets[7] = e.trailerEnd - e.courtesyTimeWidth;
}

void CBlockStaffRow::AddMeasureHitRects(const std::vector<CBlockSystemEntry>& entries) {
    // Neither the pool nor block_ is tested in this method; BuildHitRects calls it only when both
    // are present.
    CHitRectPool* pool = pools_.hitRects;
    const int32_t a = block_->GetLargestStaffSpace();
    // Barlines take half a staff space either side of their line.
    const int32_t halfWidth = std::max<int32_t>(1, a / 2);
    std::vector<int32_t> hits, events;
    const uint32_t mode = symfilter::HitAreaMode();
    // A rectangle whose chunk is a barline goes to the bar list whatever its flags say; the rest
    // are filed by flag. The list is emptied afterwards because the caller reuses it for the next
    // measure.
    auto fileBarlineAreas = [&](std::vector<int32_t>& list) {
        for (int32_t index : list) {
            CHitRect& rect = pool->Get(index);
            if (rect.chunk && rect.chunk->GetTag() == kTagBarline) {
                rect.SetRow(this);
                Lists().barRects.push_back(index);
            } else {
                FileHitRect(index);
            }
        }
        list.clear();
    };
    // This local x hides the row's own x. It starts at 0 for the first measure, so the positions
    // passed on are relative to the row, not the page.
    int64_t x = 0;
    for (size_t i = 0; i < measures_.size(); ++i) {
        CMeasure* m = measures_[i];
        // A measure beyond the supplied entries gets zero offsets and no trailer, instead of
        // reading past the end.
        const CBlockSystemEntry* entry = i < entries.size() ? &entries[i] : nullptr;
        int32_t offsets[CMeasure::kLineOffsetCount] = {};
        if (entry)
            LineOffsets(*entry, a, offsets);
        const bool first = i == 0;
        const bool last = i + 1 == measures_.size();
        const auto at = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
        if (first) {
            // Only the first measure gets an opening barline. After that each measure adds the one
            // at its end, so a shared boundary isn't covered twice by this loop.
            m->AddBarlineHitRects(pool, true, at, halfWidth, 0, hits, true, true, false, offsets, mode);
            fileBarlineAreas(hits);
        }
        m->AddHitRects(pool, at, staffSpace_, hits, events, first, last, offsets, mode);
        for (int32_t index : hits)
            FileHitRect(index);
        // The buffer must be empty before the closing barline is added, or this measure's indexes
        // would be filed a second time.
        hits.clear();
        const int32_t width = MeasureWidth(m);
        // The closing barline stands before the trailer: a measure at 0 with width 3000 and a
        // trailer of 400 has it at 2600. The next measure still starts after the full width, at
        // 3000.
        const auto end = static_cast<int32_t>(
            std::clamp<int64_t>(x + width - (entry ? entry->trailerEnd : 0), INT32_MIN, INT32_MAX));
        m->AddBarlineHitRects(pool, false, end, halfWidth, 0, hits, true, false, last, offsets, mode);
        fileBarlineAreas(hits);
        x += width;
    }
}

void CBlockStaffRow::BuildHitRects(const std::vector<CBlockSystemEntry>& entries, bool partial) {
    // Old indexes go back to the pool before new ones are filed, so a rebuild doesn't pile up
    // rectangles.
    ClearHitRects(!partial);
    if (partial)
        return;
    if (pools_.hitRects && block_)
        AddMeasureHitRects(entries);
    if (pools_.hitRects) {
        CHitRectPool& pool = *pools_.hitRects;
        // Smallest areas come first because HitTestObject returns the first match: a 100 by 100
        // object lying over a 1000 by 400 one is the one that gets hit. The stable sort leaves
        // equal areas in the order they were filed.
        std::stable_sort(
            Lists().objectRects.begin(), Lists().objectRects.end(),
            [&pool](int32_t a, int32_t b) { return SortArea(pool.Get(a)) < SortArea(pool.Get(b)); });
        for (int32_t i : ListsRead().objectRects)
            pool.Get(i).SetRow(this);
        for (int32_t i : ListsRead().spanRects)
            pool.Get(i).SetRow(this);
        for (int32_t i : ListsRead().barRects)
            pool.Get(i).SetRow(this);
    }
    // Trimming after the sort is enough, since the rectangles that stay keep their relative order.
    if (IsOssia())
        KeepOssiaRects();
    hitRectsBuilt_ = true;
}

void CBlockStaffRow::KeepOssiaRects() {
    // Ranges from an earlier build are dropped even when there is no pool, because Arrange passes
    // on whatever is stored.
    Lists().ossiaRanges.clear();
    CHitRectPool* pool = pools_.hitRects;
    if (!pool)
        return;
    auto isOssia = [](const CHitRect& r) { return r.chunk && r.chunk->GetTag() == kTagOssiaSegment; };
    for (const auto* list : {&ListsRead().objectRects, &ListsRead().spanRects})
        for (int32_t i : *list)
            if (const CHitRect* r = pool->Find(i); r && isOssia(*r))
                Lists().ossiaRanges.push_back(COssiaRange{r->left, r->right, r->value});
    // An ossia staff shows only what its ossias cover; the ossias' own rectangles stay.
    std::vector<int32_t> kept;
    // All ranges must be known before the first object is judged, so the lists are walked once to
    // collect them and again to split them. Span and bar rectangles aren't trimmed.
    std::vector<int32_t> dropped;
    for (int32_t i : ListsRead().objectRects) {
        // Partial overlap or a shared edge is enough to stay. With a range from 1000 to 2000, an
        // object from 1900 to 2300 is kept and one starting at 2001 is dropped. Without any range,
        // only ossia rectangles remain.
        const CHitRect* r = pool->Find(i);
        const bool inside =
            r && (isOssia(*r) ||
                  std::any_of(Lists().ossiaRanges.begin(), Lists().ossiaRanges.end(),
                              [r](const COssiaRange& o) { return r->right >= o.from && r->left <= o.to; }));
        (inside ? kept : dropped).push_back(i);
    }
    Lists().objectRects.swap(kept);
    // By now the row's list holds only the kept indexes, so it never refers to a rectangle that is
    // being released.
    ReleaseAll(dropped, pool);
}

// Only removes the index from the row's lists; the record isn't released to the pool. An index
// that isn't filed is ignored.
void CBlockStaffRow::ForgetHitRect(int32_t index) {
    if (!lists_)
        return;
    for (auto* list : {&lists_->objectRects, &lists_->spanRects, &lists_->barRects}) {
        auto it = std::find(list->begin(), list->end(), index);
        if (it != list->end()) {
            list->erase(it);
            return;
        }
    }
}

void CBlockStaffRow::ForgetHandle(int32_t index) {
    if (!lists_)
        return;
    std::vector<int32_t>& handles = lists_->handleIndices;
    auto it = std::find(handles.begin(), handles.end(), index);
    if (it != handles.end())
        handles.erase(it);
}

void CBlockStaffRow::BuildHandles() {
    ClearHandles();
    // Without both pools the row ends up with no handles and handlesBuilt_ stays false.
    if (!pools_.hitRects || !pools_.handles)
        return;
    for (auto* list : {&Lists().objectRects, &Lists().spanRects, &Lists().barRects}) {
        // The walk uses a copy, so a change to the row's list during AddHandles can't invalidate
        // the loop.
        const std::vector<int32_t> indexes = *list;
        for (int32_t i : indexes) {
            CHitRect* rect = pools_.hitRects->Find(i);
            if (!rect || !rect->chunk)
                continue;
            // AddHandles appends to the common list, so the size noted beforehand tells which
            // handles came from this rectangle and still need their row set.
            const size_t before = Lists().handleIndices.size();
            rect->AddHandles(pools_.handles, Lists().handleIndices);
            for (size_t k = before; k < Lists().handleIndices.size(); ++k)
                if (CHandleRecord* h = pools_.handles->Find(Lists().handleIndices[k]))
                    h->row = this;
        }
    }
    handlesBuilt_ = true;
}

void CBlockStaffRow::ClearHandles() {
    handlesBuilt_ = false;
    if (!lists_)
        return;
    std::vector<int32_t> indexes;
    indexes.swap(lists_->handleIndices);
    if (!pools_.handles)
        return;
    for (int32_t index : indexes) {
        CHandleRecord* h = pools_.handles->Find(index);
        if (!h || !h->IsInUse())
            continue;
        // The row pointer is cut before Detach and Release, so neither can get back to this row
        // through the record.
        h->row = nullptr;
        h->Detach();
        pools_.handles->Release(index);
    }
}

void CBlockStaffRow::ClearTempoHandles() {
    if (lists_)
        ReleaseControllers(lists_->tempoHandles, pools_.tempoHandles);
    tempoHandlesBuilt_ = false;
    tempoRange_ = {-1, -1};
}

void CBlockStaffRow::ClearVelocityHandles() {
    if (lists_)
        ReleaseControllers(lists_->velocityHandles, pools_.velocityHandles);
    velocityHandlesBuilt_ = false;
}

// Makes one handle for each filed event rectangle with note heads, so the hit rectangles have to
// be built first.
void CBlockStaffRow::BuildVelocityHandles() {
    ClearVelocityHandles();
    if (!pools_.velocityHandles || !pools_.hitRects)
        return;
    for (int32_t index : ListsRead().objectRects) {
        const CHitRect* rect = pools_.hitRects->Find(index);
        if (!rect || !rect->chunk || rect->chunk->GetTag() != kTagVerticalEvent)
            continue;
        // The tag test above is what makes this static cast valid.
        auto* event = static_cast<CVerticalEventChunk*>(rect->chunk);
        if (event->CountNoteHeads() == 0)
            continue;
        const int32_t h = pools_.velocityHandles->Take();
        CControllerHandle& handle = pools_.velocityHandles->Get(h);
        // Handle heights are height words of the row's own staff.
        constexpr int32_t kBandLow = 0x87FF900;
        constexpr int32_t kBandHigh = 0x8800F00;
        // The handle is a strip 4 wide just left of the event: for a rectangle starting at 1000 it
        // runs from 996 to 1000. DragVelocities adds 2 to the left edge to get its centre, 998.
        handle.left = rect->left - 4;
        handle.right = rect->left;
        handle.top = std::min(kBandLow, kBandHigh);
        handle.bottom = std::max(kBandLow, kBandHigh);
        handle.event = event;
        handle.row = this;
        Lists().velocityHandles.push_back(h);
    }
    velocityHandlesBuilt_ = true;
}

// Treats the two points as a line across the row and gives each event whose handle centre it
// passes the velocity at the line's height there. Returns true only if some velocity changed.
bool CBlockStaffRow::DragVelocities(COperationRecorder* recorder, int32_t x1, int32_t h1, int32_t x2,
                                    int32_t h2) {
    // A vertical line has no single height per position, and the interpolation below would divide
    // by zero.
    if (x1 == x2 || !pools_.velocityHandles)
        return false;
    // The staff selector bits are dropped: the line is drawn in the band of this row.
    constexpr uint32_t kHeightMask = 0xD0FFFFFF;
    h1 = static_cast<int32_t>(static_cast<uint32_t>(h1) & kHeightMask);
    h2 = static_cast<int32_t>(static_cast<uint32_t>(h2) & kHeightMask);
    // The ends are swapped as pairs, so the line keeps its slope while the range test and the
    // divisor can count on x1 being the smaller.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(h1, h2);
    }
    bool changed = false;
    const std::vector<int32_t> indexes = ListsRead().velocityHandles;
    for (int32_t index : indexes) {
        const CControllerHandle* handle = pools_.velocityHandles->Find(index);
        if (!handle || !handle->event || handle->event->GetTag() != kTagVerticalEvent)
            continue;
        const int64_t x = int64_t(handle->left) + 2;
        if (x < x1 || x > x2)
            continue;
        // Straight interpolation in floating point: with x1 at 0 and x2 at 100, a handle centre at
        // 25 takes the height a quarter of the way from h1 to h2.
        const double at = h1 + (double(h2) - h1) * double(x - x1) / (double(x2) - x1);
        // Clamping before the conversion keeps a steep line inside the band and the velocity from
        // going below 0. The division that follows rounds down, so a height two and a half steps
        // above the bottom gives velocity 2.
        const auto height =
            static_cast<int32_t>(std::clamp<double>(std::trunc(at), kVelocityBandBottom, kVelocityBandTop));
        // The band's top step would be 128, one past the largest MIDI velocity.
        const int v = std::min((height - kVelocityBandBottom) / kVelocityStep, kLargestVelocity);
        auto* event = static_cast<CVerticalEventChunk*>(handle->event);
        // An event that already averages this velocity is left alone, so this loop passes nothing
        // to the recorder for it.
        if (v != event->GetAverageVelocity()) {
            event->SetVelocityWithUndo(recorder, v);
            changed = true;
        }
    }
    return changed;
}

// Returns pairs of hit rectangle index and height. A first pass places each event by its own
// average velocity; a second one replaces the heights of default-velocity events under a changing
// span. Ossia rows give an empty list.
std::vector<std::pair<int32_t, int32_t>> CBlockStaffRow::ComputeVelocityHeights() {
    std::vector<std::pair<int32_t, int32_t>> heights;
    if (!pools_.hitRects || IsOssia())
        return heights;
    if (!velocityHandlesBuilt_)
        BuildVelocityHandles();
    // The rectangle of each event with notes, by its event.
    std::map<const CVerticalEventChunk*, size_t> slotOf;
    for (int32_t index : ListsRead().objectRects) {
        const CHitRect* rect = pools_.hitRects->Find(index);
        if (!rect || !rect->chunk || rect->chunk->GetTag() != kTagVerticalEvent)
            continue;
        const auto* event = static_cast<const CVerticalEventChunk*>(rect->chunk);
        // An event gets one entry even if several rectangles refer to it: the first in list order
        // counts.
        if (event->CountNoteHeads() == 0 || slotOf.count(event))
            continue;
        slotOf.emplace(event, heights.size());
        // This is the reverse of the division in DragVelocities: velocity 64 lies 64 steps above
        // the bottom of the band.
        heights.emplace_back(index, kVelocityBandBottom + kVelocityStep * event->GetAverageVelocity());
    }
    // Events left at the default velocity under a crescendo or a hairpin show the span's value at their
    // time instead.
    for (const auto* list : {&ListsRead().objectRects, &ListsRead().spanRects}) {
        for (int32_t index : *list) {
            const CHitRect* rect = pools_.hitRects->Find(index);
            if (!rect || !rect->chunk)
                continue;
            const uint32_t tag = rect->chunk->GetTag();
            if (tag != kTagHairpinSegment && tag != kTagCrescendoSegment)
                continue;
            // The tag tells only the segment type. Span data that is missing or of another type
            // gives null and the segment is skipped.
            const auto* data = dynamic_cast<const CDynamicsChunkData*>(
                static_cast<const CStemSpanSegment*>(rect->chunk)->GetSpanData());
            if (!data)
                continue;
            const int64_t s = data->GetBeginVelocity();
            const int64_t e = data->GetEndVelocity();
            // A span with equal ends or no members has nothing to interpolate, so the heights of
            // the first pass stand.
            if (s == e || data->Members().empty())
                continue;
            // Member events in order with their times along the span: each system's times start at 0, so
            // the length of the system left behind is added whenever the walk enters another one.
            std::vector<std::pair<const CVerticalEventChunk*, int64_t>> events;
            int64_t offset = 0;
            const CMeasure* previousMeasure = nullptr;
            for (const CStemChunk* stem : data->Members()) {
                const CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
                // Neighbouring stems of the same event count once; the comparison looks only at
                // the event added last.
                if (!event || (!events.empty() && events.back().first == event))
                    continue;
                const CMeasure* measure = event->GetMeasure();
                // If the system left behind has a length of 4000, an event at time 0 in the next
                // one is placed at 4000. This has to run before previousMeasure moves on, or the
                // length of the wrong system would be added.
                if (previousMeasure && measure && measure->GetSystem() != previousMeasure->GetSystem())
                    offset += previousMeasure->GetTimeLength();
                if (measure)
                    previousMeasure = measure;
                // The grace delay is taken off so that events sharing an event time but differing
                // in delay get separate places along the span.
                events.emplace_back(event, offset + int64_t(event->GetEventTime()) - event->GetGraceDelay());
            }
            if (events.empty())
                continue;
            // The value runs from the first member event to the last, so those two take the begin
            // and end velocity exactly when their times differ.
            const int64_t t0 = events.front().second;
            const int64_t t1 = events.back().second;
            for (const auto& [event, t] : events) {
                const auto slot = slotOf.find(event);
                if (slot == slotOf.end() || event->GetAverageVelocity() != CNoteChunk::kDefaultVelocity)
                    continue;
                // Times from a damaged file may be far apart: the arithmetic is taken wide, the height
                // clamped.
                __int128 v = s;
                // If all members fall on one time, they keep the begin velocity and nothing is
                // divided by zero. From 40 to 100 over times 0 to 300, an event at 100 gets 40 +
                // 60 * 100 / 300 = 60; from 100 down to 40 it gets 80.
                if (t1 > t0) {
                    const __int128 step = static_cast<__int128>(std::llabs(e - s)) * (t - t0) / (t1 - t0);
                    v = e >= s ? s + step : s - step;
                }
                const __int128 height = kVelocityBandBottom + kVelocityStep * v;
                heights[slot->second].second =
                    static_cast<int32_t>(std::clamp<__int128>(height, INT32_MIN, INT32_MAX));
            }
        }
    }
    // Sorting has to come last, because slotOf holds positions in this list. The result is ordered
    // by rectangle index, no longer by area.
    std::sort(heights.begin(), heights.end());
    return heights;
}

CHitRect* CBlockStaffRow::HitTestObject(int32_t px, int32_t height, HitFilter filter, void* data) {
    if (!pools_.hitRects)
        return nullptr;
    // Objects are tried before spans, so an object wins over a span at the same point. Bar
    // rectangles aren't tested. Edges count as inside, and a rectangle the filter refuses lets the
    // search go on.
    for (const auto* list : {&ListsRead().objectRects, &ListsRead().spanRects}) {
        for (int32_t i : *list) {
            CHitRect* r = pools_.hitRects->Find(i);
            if (!r || !r->IsInUse())
                continue;
            if (px >= r->left && px <= r->right && height >= r->top && height <= r->bottom &&
                (!filter || filter(*r, data)))
                return r;
        }
    }
    return nullptr;
}

CHandleRecord* CBlockStaffRow::FindHandleNear(int32_t px, int32_t py) {
    if (!pools_.handles)
        return nullptr;
    for (int32_t i : ListsRead().handleIndices) {
        CHandleRecord* h = pools_.handles->Find(i);
        // The slack forms a square around the point, and the first handle in list order is
        // returned, not the nearest.
        if (h && h->IsInUse() && std::abs(h->x - px) <= kHandleSlack && std::abs(h->y - py) <= kHandleSlack)
            return h;
    }
    return nullptr;
}

CHandleRecord* CBlockStaffRow::FindHandle(CChunk* chunk, int32_t kind, int32_t subKind) {
    if (!pools_.handles)
        return nullptr;
    for (int32_t i : ListsRead().handleIndices) {
        CHandleRecord* h = pools_.handles->Find(i);
        if (h && h->IsInUse() && h->chunk == chunk && h->kind == kind && h->subKind == subKind)
            return h;
    }
    return nullptr;
}

CHandleRecord* CBlockStaffRow::FindHandle(const CHandleKey& key) {
    if (!pools_.handles)
        return nullptr;
    for (int32_t i : ListsRead().handleIndices) {
        CHandleRecord* h = pools_.handles->Find(i);
        // The whole key has to match, whereas MoveHandlesByKey compares only kind and subkind.
        if (h && h->IsInUse() && h->GetInfo() == key)
            return h;
    }
    return nullptr;
}

void CBlockStaffRow::MoveHandlesByKey(COperationRecorder* recorder, int32_t dx, int32_t dy,
                                      const CHandleKey& key) {
    // The pool, like the score and counter below, is held in a local, so the loop needs no member
    // of the row once a drag has begun.
    CHandlePool* pool = pools_.handles;
    if (!pool)
        return;
    std::vector<int32_t> picked;
    for (int32_t i : ListsRead().handleIndices) {
        const CHandleRecord* h = pool->Find(i);
        // The key's object isn't compared: one drag moves the matching handle of every selected
        // object in the row.
        if (h && h->IsInUse() && h->kind == key.kind && h->subKind == key.subKind && h->IsChunkSelected())
            picked.push_back(i);
    }
    // Moving one object may lay its line out again, which rebuilds this row and releases its handles:
    // once the layout changed, the walk stops without touching the row again.
    const CPart* part = staff_ ? staff_->GetPart() : nullptr;
    const CScore* score = part ? part->GetScore() : nullptr;
    const int32_t counter = score ? score->GetLayoutCounter() : 0;
    for (int32_t i : picked) {
        // The handle is looked up again for each step, since an earlier drag may have released it.
        CHandleRecord* h = pool->Find(i);
        if (!h || !h->IsInUse())
            continue;
        h->DragBy(dx, dy, recorder);
        if (score && score->GetLayoutCounter() != counter)
            return;
    }
}

CMeasureChunk* CBlockStaffRow::FindVerticalEvent() const {
    return FindNextChunk(nullptr, kTagVerticalEvent);
}

// Searches from the chunk after the given one to the end of the row, or from the start when given
// null.
CMeasureChunk* CBlockStaffRow::FindNextChunk(const CMeasureChunk* after, uint32_t tag) const {
    bool searching = after == nullptr;
    for (CMeasure* m : measures_) {
        if (!searching) {
            // Measures before the one holding the starting chunk are skipped. If that measure
            // isn't in this row, the search ends with null.
            if (after->GetMeasure() != m)
                continue;
            searching = true;
            if (CMeasureChunk* next = m->FindNextChunk(after, tag))
                return next;
            continue;
        }
        if (CMeasureChunk* first = m->FindNextChunk(nullptr, tag))
            return first;
    }
    return nullptr;
}

// Returns a position in the object list, not a pool index. Objects are ordered by area, so the
// position can change with each rebuild.
int CBlockStaffRow::IndexOfControllerEvent(const CMeasureChunk* event) const {
    if (!pools_.hitRects)
        return -1;
    for (size_t k = 0; k < ListsRead().objectRects.size(); ++k) {
        const CHitRect* r = pools_.hitRects->Find(ListsRead().objectRects[k]);
        if (r && r->chunk == event)
            return static_cast<int>(k);
    }
    return -1;
}

bool CBlockStaffRow::HasLyrics() const {
    return std::any_of(measures_.begin(), measures_.end(),
                       [](CMeasure* m) { return m->GetLyricLineCount() > 0; });
}

int32_t CBlockStaffRow::GetLyricsHeight() const {
    // The first measure speaks for the whole row, as it does for the staff gaps in AddMeasure.
    return measures_.empty() ? CMeasure::kDefaultParam3 : measures_.front()->GetParam(3);
}

// ---------------------------------------------------------------------------------------------------------
// The page arrangement

void CBlockStaffRow::Arrange(IPageArrangement& arrangement) const {
    const bool first = block_ && block_->GetFirstRow() == this;
    const bool last = block_ && block_->GetLastRow() == this;
    // A row without a block is registered as a single row that is neither first nor last.
    const int rowCount = block_ ? static_cast<int>(block_->Rows().size()) : 1;
    // The ranges come from KeepOssiaRects, so an ossia row needs its hit rectangles built before
    // it is arranged.
    CShownRanges ranges;
    ranges.reserve(ListsRead().ossiaRanges.size());
    for (const COssiaRange& r : ListsRead().ossiaRanges)
        ranges.emplace_back(r.from, r.to);
    // The two negated flags say whether the group 0 bracket continues from the staff above and
    // into the staff below, so SetConnections must have run for the current neighbours.
    arrangement.RegisterStaff(GetStaffIndex(), this, block_ ? block_->GetLeftIndent() : 0, gapAbove_,
                              GetLineCount(), staffSpace_, gapBelow_, rowCount,
                              !(connections_ & kGroupFirst[0]), !(connections_ & kGroupLast[0]), first, last,
                              IsOssia(), ranges);
}

void CBlockStaffRow::Measure(IPageArrangement& arrangement) {
    arrangement.SelectStaff(this);
    const CStaffGeometry g = arrangement.GetCurrentStaffGeometry();
    // A zoom below 1 percent is raised to 1, which keeps the divisions below from dividing by
    // zero.
    const double zoom = std::max(arrangement.GetZoomPercent(), 1.0);
    x = g.left;
    // The zoom is divided out again: a line spacing of 12 at 150 percent is stored as 8.
    drawnSpace = static_cast<int32_t>(g.lineSpacing * 100.0 / zoom);
    // The height is computed from the unrounded spacing, so it can differ from a multiple of
    // drawnSpace: five lines spaced 12.5 at 150 percent give 33, while the space is 8.
    drawnHeight = static_cast<int32_t>((g.lines - 1) * g.lineSpacing * 100.0 / zoom);
    // Depends on x having been set above; the sum is taken in 64 bits and capped so that a very
    // wide row can't wrap round to a negative edge.
    right = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + GetWidth(), INT32_MAX));
}
