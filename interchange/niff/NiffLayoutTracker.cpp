/*
 * Walks a part's laid-out pages from page to line to staff row and turns the selected row into a
 * flat list of entries with rectangles. Each selection drops the ones below it, so callers select
 * page, system and staff in that order and then call BuildRow. BuildRow notes where each measure
 * starts, then goes through the measures from left to right, adding barlines, signatures, events
 * with their stems and heads, and markings. Pages, rows and objects are held as plain pointers
 * into the score, so the entries are usable only while the score keeps those objects.
 */
#include "interchange/niff/NiffLayoutTracker.h"

#include "notation/ArcChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"

#include <algorithm>

namespace niff {

namespace {

// Room reserved for a row's objects: most rows hold fewer, so the array rarely grows.
constexpr size_t kRowReserve = 1000;
// Fine heights: 256 per staff step; the own staff's bottom line is step 0x8000 with the staff bits.
constexpr int64_t kStepUnits = height::kUnit;
// At 256 units per step the low 24 bits are 0x8000 x 256 = 0x800000, the figure YOfFine subtracts
// to get a height's distance from the bottom line.
constexpr int64_t kOwnBottomFine = int64_t{height::kOwnStaff | 0x8000} * kStepUnits;

// Spans whose markers enter the row with their reach: accelerando lines, ottavas, crescendo words,
// hairpins, slurs and trills.
bool IsReachingSpan(uint32_t dataTag) {
    return dataTag == kTagAccelerandoData || dataTag == kTagOttavaData || dataTag == kTagCrescendoData ||
           dataTag == kTagHairpinData || dataTag == kTagSlurData || dataTag == kTagTrillData;
}

} // namespace

void CFinLayoutTracker::SetPart(CPart* part) {
    part_ = part;
    page_ = nullptr;
    block_ = nullptr;
    row_ = nullptr;
    entries_.clear();
}

// The line and the row are dropped even when the index is bad, because their pointers belong to
// the page selected before.
bool CFinLayoutTracker::SelectPage(int i) {
    block_ = nullptr;
    row_ = nullptr;
    page_ = part_ && i >= 0 && i < part_->GetPageCount() ? part_->GetPage(i) : nullptr;
    return page_ != nullptr;
}

bool CFinLayoutTracker::SelectSystem(int i) {
    row_ = nullptr;
    block_ = page_ && i >= 0 && i < int(page_->Blocks().size()) ? page_->Blocks()[size_t(i)].get() : nullptr;
    return block_ != nullptr;
}

// Entries() is not touched here: it still describes the earlier row until BuildRow runs.
bool CFinLayoutTracker::SelectStaff(int i) {
    row_ = RowAt(i);
    return row_ != nullptr;
}

int CFinLayoutTracker::RowCount() const {
    return block_ ? int(block_->Rows().size()) : 0;
}

CBlockStaffRow* CFinLayoutTracker::RowAt(int row) const {
    return block_ && row >= 0 && row < RowCount() ? block_->Rows()[size_t(row)].get() : nullptr;
}

int CFinLayoutTracker::StaffIndex(int row) const {
    const CBlockStaffRow* r = RowAt(row);
    return r ? r->GetStaffIndex() : -1;
}

// The edges are worked out in page layout units and scaled last. With a = 300 a left edge at 4572
// becomes 4572 x 300 / 9144 = 150. A missing row or page gives an all-zero rectangle.
CFinRect CFinLayoutTracker::StaffRect(int32_t a, int row) const {
    const CBlockStaffRow* r = RowAt(row);
    if (!r || !page_)
        return {};
    const CPageFormat& f = page_->GetFormat();
    const int64_t left = int64_t(f.leftMargin) + block_->GetLeftIndent();
    const int64_t right = int64_t(f.width) - f.rightMargin - block_->GetRightIndent();
    const int64_t top = block_->GetRowTop(r);
    const int64_t bottom = top + r->GetStaffBodyHeight();
    return {ScaleLayout(left, a), ScaleLayout(top, a), ScaleLayout(right, a), ScaleLayout(bottom, a)};
}

CFinRect CFinLayoutTracker::SystemRect(int32_t a) const {
    if (RowCount() == 0)
        return {};
    const CFinRect first = StaffRect(a, 0);
    const CFinRect last = StaffRect(a, RowCount() - 1);
    return {std::min(first.left, last.left), std::min(first.top, last.top), std::max(first.right, last.right),
            std::max(first.bottom, last.bottom)};
}

// The two gaps are added before scaling, so truncation happens once: with a = 300, gaps of 50 and
// 50 give 3, where scaling each first would give 1 + 1.
int32_t CFinLayoutTracker::StaffGap(int32_t a, int row) const {
    const CBlockStaffRow* r = RowAt(row);
    if (!r)
        return 0;
    int64_t gap = r->GetGapBelow();
    if (const CBlockStaffRow* next = RowAt(row + 1)) {
        gap += next->GetGapAbove();
    } else if (page_) {
        const int k = page_->IndexOfBlock(block_);
        const auto& blocks = page_->Blocks();
        if (k >= 0 && size_t(k) + 1 < blocks.size() && !blocks[size_t(k) + 1]->Rows().empty())
            gap += blocks[size_t(k) + 1]->Rows().front()->GetGapAbove();
    }
    return ScaleLayout(gap, a);
}

int32_t CFinLayoutTracker::StaffHeight() const {
    return row_ ? row_->GetStaffBodyHeight() : 0;
}

int32_t CFinLayoutTracker::YOfFine(int32_t fineHeight) const {
    if (!row_)
        return 0;
    // Only the step counts: a head drawn on a neighbouring staff is placed as if on this one.
    const int64_t fine = kOwnBottomFine + (int64_t(uint32_t(fineHeight) & 0xFFFFFFu) - 0x800000);
    // Neighbouring lines are two steps apart, so y is the distance below the top line in fine
    // units, times the staff space, over 512. On five lines the bottom line is 8 steps down: 8 x
    // 256 = 2048, and 2048 / 512 = 4 spaces. Heights above the top line give a negative y.
    const int64_t top = kOwnBottomFine + int64_t(2) * std::max(row_->GetLineCount() - 1, 0) * kStepUnits;
    return RowCoordinate((top - fine) * row_->GetStaffSpace() / (2 * kStepUnits));
}

int32_t CFinLayoutTracker::YOfStep(int32_t heightWord) const {
    return YOfFine(static_cast<int32_t>(uint32_t(height::Step(heightWord)) * kStepUnits));
}

// The two heights may come in either order and a negative width counts as zero, so callers need
// not sort them.
CFinRect CFinLayoutTracker::RectOfHeights(int32_t x, int32_t width, int32_t top, int32_t bottom) const {
    return {x, std::min(top, bottom), RowCoordinate(int64_t{x} + std::max(width, 0)), std::max(top, bottom)};
}

// All entries are made here, so the clamping covers whatever the callers computed. The curve
// points stay zero unless AddSpanMarker fills them.
void CFinLayoutTracker::AddEntry(uint32_t kind, CChunk* object, int32_t x, const CFinRect& rect) {
    CFinRowEntry e;
    e.kind = kind;
    e.object = object;
    e.x = RowCoordinate(x);
    e.rect = {RowCoordinate(rect.left), RowCoordinate(rect.top), RowCoordinate(rect.right),
              RowCoordinate(rect.bottom)};
    entries_.push_back(e);
}

// The cast is unchecked: only barline chunks may be passed. The barline's jumps follow it as
// entries of their own, in the band above the staff; for a staff 400 high that is y from -200 to
// 0.
void CFinLayoutTracker::AddBarline(CChunk* chunk, int32_t x) {
    auto* barline = static_cast<CBarlineChunk*>(chunk);
    const int32_t h = RowCoordinate(StaffHeight());
    AddEntry(kTagBarline, barline, x, {x, 0, x, h});
    for (int j = 0; j < barline->GetJumpCount(); ++j)
        if (CJumpChunk* jump = barline->GetJump(j))
            AddEntry(kTagJump, jump, x, {x, -h / 2, x, 0});
}

void CFinLayoutTracker::BuildRow() {
    entries_.clear();
    entries_.reserve(kRowReserve);
    if (!row_ || !block_ || block_->Entries().empty())
        return;
    // The measure offsets need a pass of their own, because a span marker in an early measure may
    // ask for the x of an end marker in a later one.
    measureX_.clear();
    int64_t width = 0;
    for (size_t k = 0; k < block_->Entries().size(); ++k) {
        const auto& measures = row_->Measures();
        if (k < measures.size() && measures[k])
            measureX_.emplace_back(measures[k], RowCoordinate(width));
        const CSystem* system = block_->Entries()[k].system;
        // A column without a measure in this row is left out of the table, but its width still
        // counts. Widths of 2000, 1500 and 1800 give starts at 0, 2000 and 3500 and a row width of
        // 5300.
        width += system ? system->GetWidth() : 0;
    }
    rowWidth_ = RowCoordinate(width);
    const CSystem* first = block_->Entries().front().system;
    if (CBarlineChunk* start = first ? first->GetStartBarline() : nullptr)
        AddBarline(start, 0);
    int64_t offset = 0;
    for (size_t k = 0; k < block_->Entries().size(); ++k) {
        const CSystem* system = block_->Entries()[k].system;
        AddMeasure(int(k), RowCoordinate(offset));
        offset += system ? system->GetWidth() : 0;
        // The offset already includes this measure's width, so the barline lands on its right
        // edge.
        if (CBarlineChunk* end = system ? system->GetEndBarline() : nullptr)
            AddBarline(end, RowCoordinate(offset));
    }
}

void CFinLayoutTracker::AddMeasure(int k, int32_t offset) {
    const auto& measures = row_->Measures();
    CMeasure* measure = size_t(k) < measures.size() ? measures[size_t(k)] : nullptr;
    if (!measure)
        return;
    CSystem* system = measure->GetSystem();
    const int32_t h = RowCoordinate(StaffHeight());
    // The clef in force at the measure's start: at every line start, or where it is placed.
    CClefChunk* clef = measure->GetClefAt(0);
    if (clef && (k == 0 || (clef->GetMeasure() == measure && clef->GetPosition() == 0))) {
        const int32_t x = RowCoordinate(int64_t{offset} + clef->GetX());
        AddEntry(kTagClef, clef, x, {x, 0, x, h});
    }
    CKeySignatureChunk* key = measure->GetKeySignature();
    if (key && (k == 0 || key->StartsAt(measure)))
        AddEntry(kTagKeySignature, key, offset, {offset, 0, offset, h});
    // Unlike the clef and the key, a time signature is not repeated at the start of a line; it
    // enters only in the measure where it starts.
    CTimeSignatureChunk* time = system ? system->GetTimeSignature() : nullptr;
    if (time && time->StartsAt(system))
        AddEntry(kTagTimeSignature, time, offset, {offset, 0, offset, h});
    for (const auto& owned : measure->Chunks()) {
        CMeasureChunk* chunk = owned.get();
        const uint32_t tag = chunk->GetTag();
        const int32_t x = RowCoordinate(int64_t{offset} + chunk->GetX());
        if (tag == kTagVerticalEvent) {
            AddEvent(chunk, offset);
        } else if (tag == kTagBeamSegment) {
            // Beams enter the row at their stems.
            continue;
        } else if (tag == kTagClef) {
            // Only clef changes stand among the measure's objects; the start clef came first.
            if (chunk->GetPosition() != 0)
                AddEntry(tag, chunk, x, {x, 0, x, h});
        } else if (auto* marker = dynamic_cast<CLongChunkEnd*>(chunk);
                   marker && marker->GetData() && IsReachingSpan(marker->GetData()->GetTag())) {
            AddSpanMarker(marker, x);
        } else if (auto* simple = dynamic_cast<CMeasureSimplePosChunk*>(chunk)) {
            // An object with a single height gets a flat rectangle, top and bottom both at that
            // height, and has a width only when it is of the sized kind.
            const int32_t y = YOfStep(simple->GetHeight());
            const auto* sized = dynamic_cast<CSimpleMeasureChunk*>(chunk);
            AddEntry(tag, chunk, x, RectOfHeights(x, sized ? sized->GetWidth() : 0, y, y));
        } else {
            AddEntry(tag, chunk, x, {x, 0, x, h});
        }
    }
}

// The order within an event is fixed: the event itself, then for each filled voice slot either its
// rest, or its stem, beam mark and heads.
void CFinLayoutTracker::AddEvent(CChunk* chunk, int32_t offset) {
    auto* event = static_cast<CVerticalEventChunk*>(chunk);
    const int32_t x = RowCoordinate(int64_t{offset} + event->GetX());
    AddEntry(kTagVerticalEvent, event, x, {x, 0, x, RowCoordinate(StaffHeight())});
    // The space is bounded so that adding it to a bounded coordinate, or subtracting it, stays
    // within 32 bits.
    const int32_t space = std::clamp(row_->GetStaffSpace(), 0, kMaxRowCoordinate);
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        CDurationChunk* d = event->GetVoiceChunk(slot);
        if (!d)
            continue;
        if (d->GetTag() == kTagRest) {
            const auto* rest = static_cast<CRestChunk*>(d);
            const int32_t y = YOfStep(rest->GetHeight());
            AddEntry(kTagRest, d, x, {x, y - space, x + space, y + space});
            continue;
        }
        if (d->GetTag() != kTagStem)
            continue;
        auto* stem = static_cast<CStemChunk*>(d);
        const int32_t sx = RowCoordinate(int64_t{offset} + stem->GetStemX(space));
        const int32_t top = YOfFine(stem->GetTopY(false));
        const int32_t bottom = YOfFine(stem->GetBottomY(false));
        AddEntry(kTagStem, stem, sx, RectOfHeights(sx, 0, top, bottom));
        // A beamed stem is entered twice, the second time under the beam kind but still with the
        // stem as its object. IndexOf of that stem returns the first of the two, the stem entry.
        if (stem->IsBeamed())
            AddEntry(kTagBeamSegment, stem, sx, RectOfHeights(sx, 0, top, bottom));
        for (const auto& head : stem->Noteheads()) {
            // Heads take the event's x, not the stem's. With a space of 100, a head at y 200
            // covers 150 to 250.
            const int32_t y = YOfStep(head->GetHeight());
            AddEntry(kTagNote, head.get(), x, {x, y - space / 2, x + space, y + space / 2});
        }
    }
}

int32_t CFinLayoutTracker::MarkerX(const CLongChunkEnd* marker, int32_t elsewhere) const {
    if (!marker)
        return elsewhere;
    for (const auto& [measure, offset] : measureX_)
        if (measure == marker->GetMeasure())
            return RowCoordinate(int64_t{offset} + marker->GetX());
    return elsewhere;
}

// The begin and end markers of one span give entries with the same rectangle when they share a
// row; only their x differs. In a row 5300 wide, a slur that starts at 4000 and ends on the next
// line reaches from 4000 to 5300, and on that next line it starts at 0.
void CFinLayoutTracker::AddSpanMarker(CLongChunkEnd* marker, int32_t x) {
    const CLongChunkData* span = marker->GetData();
    const int32_t left = MarkerX(span->GetBeginMarker(), 0);
    // The maximum keeps the right edge from falling left of the left one when the end marker
    // stands before the begin marker.
    const int32_t right = std::max(MarkerX(span->GetEndMarker(), rowWidth_), left);
    const int32_t space = std::clamp(row_->GetStaffSpace(), 0, kMaxRowCoordinate);
    const int32_t base = span->GetBaseHeight();
    const int32_t y = base != 0 ? YOfStep(base) : 0;
    AddEntry(marker->GetTag(), marker, x, {left, y, right, RowCoordinate(int64_t{y} + space)});
    const auto* arc = dynamic_cast<const CArcChunkData*>(span);
    if (!arc)
        return;
    // The curve: its ends at the entry's edges and the control points at their offsets from them.
    using P = CArcChunkData;
    const P::Point start = arc->GetPoint(P::kStartPoint), end = arc->GetPoint(P::kEndPoint);
    const P::Point c1 = arc->GetPoint(P::kControl1), c2 = arc->GetPoint(P::kControl2);
    auto y0 = [&](int64_t heightWord) {
        return YOfStep(static_cast<int32_t>(std::clamp<int64_t>(heightWord, INT32_MIN, INT32_MAX)));
    };
    // The reference is to the entry just added; appending another one before the points are filled
    // could leave it dangling.
    CFinRowEntry& e = entries_.back();
    e.points[0] = {e.rect.left, y0(start.y)};
    // Control offsets run inward from each end: with edges at 1000 and 3000 and both x offsets
    // 400, the control points stand at 1400 and 2600. The y offsets are added in staff steps
    // before conversion, so a positive one raises the curve.
    e.points[1] = {RowCoordinate(int64_t{e.rect.left} + c1.x), y0(int64_t{start.y} + c1.y)};
    e.points[2] = {RowCoordinate(int64_t{e.rect.right} - c2.x), y0(int64_t{end.y} + c2.y)};
    e.points[3] = {e.rect.right, y0(end.y)};
}

// The 0 returned for a bad index is also the value NextOfKind takes as matching any kind, so test
// it before searching with it.
uint32_t CFinLayoutTracker::Kind(int i) const {
    return i >= 0 && size_t(i) < entries_.size() ? entries_[size_t(i)].kind : 0;
}

// Start with i = -1 to include the first entry; passing each result back in walks the matches in
// row order.
int CFinLayoutTracker::NextOfKind(int i, uint32_t kind) const {
    for (size_t j = size_t(std::max(i + 1, 0)); j < entries_.size(); ++j)
        if (kind == 0 || entries_[j].kind == kind)
            return int(j);
    return -1;
}

int CFinLayoutTracker::IndexOf(const CChunk* object) const {
    for (size_t j = 0; j < entries_.size(); ++j)
        if (entries_[j].object == object)
            return int(j);
    return -1;
}

} // namespace niff
