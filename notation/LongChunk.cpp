/*
 * Implements spans that run over one or more measures, each made of a data object, a begin and an
 * end marker, and one segment for each measure crossed. The staff owns the data, while the
 * measures own the markers and segments, so the raw pointers between them must be cleared on both
 * sides whenever one goes. A drag on a segment moves a marker, and the data then rebuilds and lays
 * out its segments. Edits run as recorder operations when one is recording, and many act directly
 * otherwise. Loading stores ids first, turns them into pointers in ResolveLink and drops one-sided
 * links in AfterLoad.
 */
#include "notation/LongChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/Measure.h"
#include "score/OwnEventTimes.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <array>

namespace {

// The dash ends the tag of a span's data. SpanTagWith puts '[' or ']' in its place to get the tags
// of the begin and end markers.
constexpr std::array<const char*, 13> kSpanDataTags{"acc-", "al8-", "bea-", "cre-", "dyn-", "gli-", "oss-",
                                                    "ped-", "slu-", "tie-", "tre-", "tri-", "tup-"};

// Rows of the pending-link table of span data and markers.
constexpr size_t kStaffRow = 0;
// The data keeps two ids in this row, begin and then end; a marker keeps one, that of its data.
constexpr size_t kMarkerRow = 1;
constexpr size_t kMemberRow = 2;

CIdCounter* StaffIdCounter(const CStaff* staff) {
    CSystemManager* manager = staff ? staff->GetManager() : nullptr;
    return manager ? manager->GetIdCounter() : nullptr;
}

} // namespace

bool IsKnownSpanDataTag(uint32_t tag) {
    return std::any_of(kSpanDataTags.begin(), kSpanDataTags.end(),
                       [tag](const char* t) { return MakeTag(t[0], t[1], t[2], t[3]) == tag; });
}

// ---------------------------------------------------------------------------------------------------------
// CLongChunk

CLongChunk::CLongChunk(uint32_t tag, int32_t id, CLongChunkData* data) : CMeasureChunk(tag, id), data_(data) {
    // The constructor only points at the data. The segment is listed there by RebuildSegmentsWalk,
    // once a measure has taken it.
    SetPosition(kNewPosition);
}

// Code that destroys segments while walking the data's list clears data_ first, so that this does
// not change the list under it.
CLongChunk::~CLongChunk() {
    if (data_)
        data_->RemoveSegment(this);
}

bool CLongChunk::IsHidden() const {
    return data_ ? data_->IsHidden() : false;
}

void CLongChunk::SetHidden(bool hidden) {
    if (data_)
        data_->SetHidden(hidden);
}

// The segments of a span all answer with the id of their data, so they count as one object; a
// segment without data answers with its own.
int32_t CLongChunk::GetChunkId() const {
    return data_ ? data_->GetId() : GetId();
}

// subKind is a set of bits, so one drag can change the base height and move a marker together. If
// both marker bits were set, the end would win.
void CLongChunk::Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) {
    if (!handle || !data_)
        return;
    const int32_t flags = handle->subKind;
    if (flags & kDragBaseHeight)
        data_->SetBaseHeightWithUndo(recorder, y);
    CLongChunkEnd* marker = nullptr;
    if (flags & kDragEnd)
        marker = data_->GetEndMarker();
    else if (flags & kDragBegin)
        marker = data_->GetBeginMarker();
    if (marker)
        marker->MoveToX(x - handle->extra, handle->row, recorder);
}

// Only the outer edges of the span get handles: the first segment the begin handle, the last one
// the end handle. A span within one measure has a single segment, which gets both.
void CLongChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (!pool || !rect)
        return;
    const int32_t u = rect->row ? rect->row->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
    auto add = [&](int32_t x, int32_t subKind, int32_t offset) {
        const int32_t index = pool->Take();
        CHandleRecord& handle = pool->Get(index);
        handle.Attach(x, GetHandleHeight(), kSpanHandleKind, this, subKind);
        handle.row = rect->row;
        handle.extra = offset;
        handle.flags |= CHandleRecord::kFlagRawX;
        editorHandles.push_back(index);
    };
    if (StartsHere())
        add(rect->left, kDragBegin | kDragBaseHeight, GetStartOffset(u));
    if (EndsHere())
        add(rect->right, kDragEnd | kDragBaseHeight, GetEndOffset(u));
}

bool CLongChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    return data_ ? data_->DeleteWithUndo(recorder) : false;
}

void CLongChunk::ChangeVoiceWithUndo(COperationRecorder* recorder, int voice) {
    if (data_)
        data_->SetVoiceWithUndo(recorder, voice);
}

// Segments are not saved, because they can be made again from the data and its markers.
void CLongChunk::WriteZaz(CZazWriter&, bool) const {}

bool CLongChunk::StartsHere() const {
    return data_ && data_->GetFirstSegment() == this;
}

bool CLongChunk::EndsHere() const {
    return data_ && data_->GetLastSegment() == this;
}

int32_t CLongChunk::GetHandleHeight() const {
    return data_ ? data_->GetBaseHeight() : 0;
}

// Distance from this segment's left edge back to the drawn start of the span. With 300 of earlier
// segments and a start extension of 20 it is 280, since the extension moves the start to the
// right. The first segment leaves the extension out here and reports it through GetStartOffset.
int32_t CLongChunk::GetLeftReach(int32_t staffSpace) const {
    if (StartsHere() || !data_)
        return widthBefore;
    return widthBefore - data_->GetStartExtension(staffSpace);
}

// The mirror of GetLeftReach: an end extension to the right lengthens the reach, so it is added.
int32_t CLongChunk::GetRightReach(int32_t staffSpace) const {
    if (EndsHere() || !data_)
        return widthAfter;
    return widthAfter + data_->GetEndExtension(staffSpace);
}

int32_t CLongChunk::GetStartOffset(int32_t staffSpace) const {
    return StartsHere() && data_ ? data_->GetStartExtension(staffSpace) : 0;
}

int32_t CLongChunk::GetEndOffset(int32_t staffSpace) const {
    return EndsHere() && data_ ? data_->GetEndExtension(staffSpace) : 0;
}

CScore* CLongChunk::GetScore() const {
    const CMeasure* measure = GetMeasure();
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    return system ? system->GetScore() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// CLongChunkEnd

CLongChunkEnd::CLongChunkEnd(uint32_t tag, int32_t id) : CMeasureChunk(tag, id) {}

CLongChunkEnd::~CLongChunkEnd() {
    if (data_)
        data_->DetachMarker(this);
}

bool CLongChunkEnd::IsBeginMarker() const {
    return data_ && data_->GetBeginMarker() == this;
}

bool CLongChunkEnd::IsEndMarker() const {
    return data_ && data_->GetEndMarker() == this;
}

// Marker and data pass the flag to each other. Each stores its own value before it compares the
// other's, so the calls stop once both agree.
void CLongChunkEnd::SetSavedSelection(bool value) {
    CScoreObject::SetSavedSelection(value);
    if (data_ && data_->GetSavedSelection() != value)
        data_->SetSavedSelection(value);
}

void CLongChunkEnd::SizeLinkTable() {
    // The base call comes first because it lays out the rows that the next line indexes.
    CMeasureChunk::SizeLinkTable();
    PendingLinks()[kMarkerRow].assign(1, 0);
}

void CLongChunkEnd::ReadBody(CZazReader& reader) {
    // A marker that had no data was written with an empty body.
    if (reader.Remaining() == 0) {
        // The table is still sized, so the link pass finds a marker row that holds 0.
        SizeLinkTable();
        return;
    }
    CMeasureChunk::ReadBody(reader);
    // The data id follows the common measure chunk body, as WriteZazBody writes it.
    PendingLinks()[kMarkerRow].assign(1, reader.ReadI32());
}

void CLongChunkEnd::SetPendingDataId(int32_t id) {
    if (PendingLinks().size() < 3)
        SizeLinkTable();
    PendingLinks()[kMarkerRow].assign(1, id);
}

// Sets only the marker's side of the link. The data finds its markers in its own ResolveLink, and
// AfterLoad checks that the two agree.
void CLongChunkEnd::ResolveLink(CScoreObject* object) {
    CMeasureChunk::ResolveLink(object);
    const CLinkRowsView rows = LinkRows();
    if (rows.size() < 2 || rows[kMarkerRow].empty() || rows[kMarkerRow][0] != object->GetId())
        return;
    // Only the data of the marker's own kind takes it.
    if (object->GetTag() != SpanTagWith(GetTag(), '-'))
        return;
    if (auto* data = dynamic_cast<CLongChunkData*>(object))
        data_ = data;
}

// Works together with ReconcileMarkers in either order: a mutual link passes both tests, and a
// one-sided link fails on the side that holds it.
void CLongChunkEnd::AfterLoad() {
    // The data and the marker must name each other; one-sided links are dropped on both sides.
    if (data_ && data_->GetBeginMarker() != this && data_->GetEndMarker() != this)
        data_ = nullptr;
}

void CLongChunkEnd::AbandonLoad() {
    if (data_)
        data_->DetachMarker(this);
    data_ = nullptr;
}

// Deleting either marker deletes the whole span. When nothing is recording, this marker can be
// destroyed inside the call, so it must not be used afterwards.
bool CLongChunkEnd::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    return data_ ? data_->DeleteWithUndo(recorder) : false;
}

int CLongChunkEnd::GetVoice() const {
    return data_ ? data_->GetVoice() : -1;
}

void CLongChunkEnd::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    // A marker without data keeps its measure and position, with data id 0: an empty body would leave it
    // in its measure's list without a measure when read back, and the whole file would read as damaged.
    // Readers take an empty body as well.
    CMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint32_t>(data_ ? data_->GetId() : 0), 4);
}

void CLongChunkEnd::SelectByVoices(const int* voices, int count, bool) {
    const int own = GetVoice();
    for (int i = 0; i < count; ++i)
        if (voices[i] == own) {
            // This also selects the data, which in turn selects the other marker.
            SetSavedSelection(true);
            return;
        }
}

// Turns a drag position into a position within the measure, moves the marker there and brings the
// segments up to date. A width of zero or less is refused, since it is the divisor below.
void CLongChunkEnd::MoveToX(int32_t x, const CBlockStaffRow* row, COperationRecorder* recorder) {
    CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    const int32_t usable = measure->GetSystemUsableWidth();
    if (usable <= 0)
        return;
    // x from the row's left edge becomes x from the measure's left edge.
    if (row && row->GetMeasureStart(measure) >= 0)
        x = row->XOfMeasure(measure, x + row->x);
    // With an indent of 40 and a usable width of 800, x = 440 gives 0.5, half of kMeasureSpan. An
    // x left of the indent gives a negative fraction, which ComputeMarkerTarget can carry into the
    // measure before.
    const double fraction = double(x - measure->GetSystemLeftIndent()) / double(usable);
    const auto position = static_cast<int32_t>(fraction * kMeasureSpan);
    MoveToPosition(position, row, recorder);
    if (data_) {
        // The marker may now be in another measure, so the list of segments has to be right before
        // their widths are laid out.
        data_->RebuildSegments();
        data_->LayoutSegments();
    }
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

// Works out where a marker would land without moving it. Positions run from 0 to kMeasureSpan
// inclusive, and a marker passes at most one barline in a call. At the row's own edge the position
// is kept as given; where the staff has no neighbour it stops at 0 or kMeasureSpan.
CMarkerTarget ComputeMarkerTarget(const CLongChunkEnd& marker, int32_t position, bool firstOfRow,
                                  bool lastOfRow) {
    CMarkerTarget target{marker.GetMeasure(), position};
    CMeasure* measure = marker.GetMeasure();
    CStaff* staff = measure ? measure->GetStaff() : nullptr;
    if (position < 0 && !firstOfRow) {
        CMeasure* previous = nullptr;
        if (staff) {
            const int k = staff->IndexOfMeasure(measure);
            previous = k > 0 ? staff->GetMeasure(k - 1) : nullptr;
        }
        if (previous) {
            target.measure = previous;
            // The mask needs kMeasureSpan to be a power of two. A position of -10 then becomes
            // kMeasureSpan - 10 in the previous measure.
            target.position = position & (kMeasureSpan - 1);
        } else {
            target.position = 0;
        }
    } else if (position > kMeasureSpan && !lastOfRow) {
        CMeasure* next = staff ? staff->GetNextMeasure(measure) : nullptr;
        if (next) {
            target.measure = next;
            // Shifting by one around the remainder maps onto 1..kMeasureSpan: kMeasureSpan + 10
            // becomes 10, while twice kMeasureSpan becomes kMeasureSpan and not 0.
            target.position = ((position - 1) % kMeasureSpan) + 1;
        } else {
            target.position = kMeasureSpan;
        }
    }
    // The two markers of one measure keep their order.
    const CLongChunkData* data = marker.GetData();
    if (data) {
        const CLongChunkEnd* end = data->GetEndMarker();
        const CLongChunkEnd* begin = data->GetBeginMarker();
        // The test uses the target measure, not the present one, so it also holds when a marker is
        // carried into its partner's measure. With the end at 500, a begin marker dragged to 620
        // stops at 499; equal positions are left alone.
        if (&marker == begin && end && end->GetMeasure() == target.measure &&
            target.position > end->GetPosition())
            target.position = end->GetPosition() - 1;
        if (&marker == end && begin && begin->GetMeasure() == target.measure &&
            target.position < begin->GetPosition())
            target.position = begin->GetPosition() + 1;
    }
    return target;
}

void CLongChunkEnd::MoveToPosition(int32_t position, const CBlockStaffRow* row,
                                   COperationRecorder* recorder) {
    // A marker does not carry out of its row's first or last measure; without a row it carries into its
    // neighbours everywhere.
    const CMeasure* measure = GetMeasure();
    const bool firstOfRow = row && !row->Measures().empty() && row->Measures().front() == measure;
    const bool lastOfRow = row && !row->Measures().empty() && row->Measures().back() == measure;
    const CMarkerTarget target = ComputeMarkerTarget(*this, position, firstOfRow, lastOfRow);
    if (!recorder)
        return;
    // The change of measure runs before the move, because the new position counts from the start
    // of the target measure.
    if (target.measure && target.measure != GetMeasure()) {
        recorder->Execute(std::make_unique<COpMeasureChunkChangeMeasure>(this, target.measure));
        // A marker that lands in a measure that is not shown makes it visible, as a separate
        // recorded operation.
        if (!target.measure->IsShown())
            recorder->Execute(std::make_unique<COpHideMeasure>(target.measure, false));
    }
    recorder->Execute(std::make_unique<COpMeasureChunkMove>(this, target.position));
    if (data_)
        data_->OnMarkerMoved(recorder);
}

// ---------------------------------------------------------------------------------------------------------
// CLongChunkData

CLongChunkData::CLongChunkData(uint32_t tag, int32_t id) : CScoreObject(tag, id) {}

// The markers outlive the data, since their measures own them; they only forget it. Each is
// cleared only if it still names this data, because it may have been attached to another by now.
CLongChunkData::~CLongChunkData() {
    DetachAllSegments();
    if (beginMarker_ && beginMarker_->GetData() == this)
        beginMarker_->SetData(nullptr);
    if (endMarker_ && endMarker_->GetData() == this)
        endMarker_->SetData(nullptr);
    beginMarker_ = endMarker_ = nullptr;
    // A span's note group lives in its MIDI part and is fed again whenever a measure the span covers is
    // converted.
}

// Destroys every segment of the span. The list is moved aside first, and each data_ is cleared so
// that the segment's destructor does not call RemoveSegment.
void CLongChunkData::DetachAllSegments() {
    std::vector<CLongChunk*> segments = std::move(segments_);
    segments_.clear();
    for (CLongChunk* segment : segments) {
        segment->data_ = nullptr;
        if (CMeasure* measure = segment->GetMeasure()) {
            // The measure owns the segment and gives it up here. If the measure does not list it
            // after all, nothing is returned and the plain delete below takes over.
            std::unique_ptr<CMeasureChunk> owned = measure->TakeChunk(segment);
            if (owned)
                continue; // destroyed here
        }
        // A segment outside every measure belongs to nobody else.
        delete segment;
    }
}

void CLongChunkData::RemoveSegment(CLongChunk* segment) {
    segments_.erase(std::remove(segments_.begin(), segments_.end(), segment), segments_.end());
}

// The five kinds named here take no markers. AttachMarker, the marker part of ResolveLink and
// CloneInto do nothing for them.
bool CLongChunkData::IsMarkerAnchored() const {
    const uint32_t tag = GetTag();
    return tag != kTagBeamData && tag != kTagTieData && tag != kTagGlissandoData && tag != kTagTremoloData &&
           tag != kTagPedalData;
}

// The marker's tag decides which end it becomes. A marker of another kind of span matches neither
// tag and is ignored.
void CLongChunkData::AttachMarker(CLongChunkEnd* marker) {
    if (!marker || !IsMarkerAnchored())
        return;
    if (marker->GetTag() == SpanTagWith(GetTag(), '[')) {
        beginMarker_ = marker;
        marker->SetData(this);
    } else if (marker->GetTag() == SpanTagWith(GetTag(), ']')) {
        endMarker_ = marker;
        marker->SetData(this);
    }
}

// Clears both directions, but only pointers that really join these two, so a call for a marker
// that belongs elsewhere changes nothing.
void CLongChunkData::DetachMarker(CLongChunkEnd* marker) {
    if (!marker)
        return;
    if (beginMarker_ == marker)
        beginMarker_ = nullptr;
    if (endMarker_ == marker)
        endMarker_ = nullptr;
    if (marker->GetData() == this)
        marker->SetData(nullptr);
}

// Both markers are needed before either measure is reported. A half-linked span therefore crosses
// no measures, and a rebuild removes its segments.
CMeasure* CLongChunkData::GetFirstMeasure() const {
    return beginMarker_ && endMarker_ ? beginMarker_->GetMeasure() : nullptr;
}

CMeasure* CLongChunkData::GetLastMeasure() const {
    return beginMarker_ && endMarker_ ? endMarker_->GetMeasure() : nullptr;
}

// True when the segments match the measures from first to last one for one. A span over the third
// to fifth measures needs exactly three segments in that order. With no last measure, only an
// empty list matches.
bool CLongChunkData::SegmentsFollowWalk(CMeasure* first, CMeasure* last) const {
    size_t k = 0;
    for (CMeasure* measure = last ? first : nullptr; measure; measure = measure->GetNextSystemMeasure()) {
        if (k == segments_.size() || segments_[k]->GetMeasure() != measure)
            return false;
        ++k;
        if (measure == last)
            break;
    }
    return k == segments_.size();
}

void CLongChunkData::RebuildSegmentsWalk() {
    CMeasure* first = GetFirstMeasure();
    CMeasure* last = GetLastMeasure();
    // Segments already one to each measure crossed, in order, are what the walk would keep: nearly every
    // rebuild of a pagination finds them so.
    if (SegmentsFollowWalk(first, last))
        return;
    // A segment is no event: filing one in a measure, or taking one out, leaves every event time as it was,
    // which each measure would otherwise work out again for each segment.
    const CNoEventTimes untimed;
    CIdCounter* counter = StaffIdCounter(staff_);
    // The old segments wait here to be reused by measure, so those that stay keep their ids. If a
    // span over three measures loses its first, two are taken back and one is left over to be
    // destroyed.
    std::vector<CLongChunk*> spare = std::move(segments_);
    segments_.clear();
    CMeasure* measure = last ? first : nullptr;
    while (measure) {
        auto reused = std::find_if(spare.begin(), spare.end(),
                                   [measure](CLongChunk* s) { return s->GetMeasure() == measure; });
        if (reused != spare.end()) {
            segments_.push_back(*reused);
            // Taking a reused segment out of the spare list protects it from the clean-up after
            // the walk.
            spare.erase(reused);
        } else if (counter) {
            // New segments need a fresh id, so without a counter the walk only keeps those that
            // already exist.
            std::unique_ptr<CLongChunk> segment = MakeSegment(TakeNextId(*counter));
            CLongChunk* raw = segment.get();
            measure->AddChunkDirect(std::move(segment));
            segments_.push_back(raw);
        }
        if (measure == last)
            break;
        measure = measure->GetNextSystemMeasure();
    }
    for (CLongChunk* segment : spare) {
        // Cleared first so that the destructor does not come back to this data. The pointer that
        // TakeChunk returns is not kept, which destroys the segment at once.
        segment->data_ = nullptr;
        if (CMeasure* owner = segment->GetMeasure()) {
            if (owner->TakeChunk(segment))
                continue;
        }
        delete segment;
    }
}

int32_t CLongChunkData::GetStartX() const {
    return beginMarker_ ? beginMarker_->GetX() : 0;
}

int32_t CLongChunkData::GetEndX() const {
    return endMarker_ ? endMarker_->GetX() : 0;
}

// Sets the edges of each segment and returns the total width. The result is at least 1, also for a
// span without segments, so it can be used as a divisor.
int32_t CLongChunkData::LayoutSegmentWidths() {
    if (segments_.empty())
        return 1;
    SpanSegmentsOverMeasures();
    const int32_t startX = GetStartX();
    return SumSegmentWidths(startX, GetEndX());
}

// Each segment first covers its whole measure. SumSegmentWidths then trims the outer edges, so
// this has to run before it.
void CLongChunkData::SpanSegmentsOverMeasures() {
    for (CLongChunk* segment : segments_) {
        segment->startX = 0;
        segment->endX = segment->GetMeasure() ? segment->GetMeasure()->GetSystemWidth() : 0;
    }
}

// Three measures of 200 with startX 50 and endX 120 give widths of 150, 200 and 120. widthBefore
// becomes 0, 150, 350, widthAfter becomes 320, 120, 0, and the sum is 470. With a single segment
// both edges fall on the same one.
int32_t CLongChunkData::SumSegmentWidths(int32_t startX, int32_t endX) {
    if (segments_.empty())
        return 1;
    segments_.front()->startX = startX;
    segments_.back()->endX = endX;
    int32_t sum = 0;
    for (CLongChunk* segment : segments_) {
        segment->widthBefore = sum;
        sum += segment->endX - segment->startX;
    }
    int32_t after = 0;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        (*it)->widthAfter = after;
        after += (*it)->endX - (*it)->startX;
    }
    return std::max(1, sum);
}

void CLongChunkData::LayoutSegments() {
    LayoutSegmentWidths();
}

void CLongChunkData::CollectSegments(CScoreObjectList& list) {
    for (CLongChunk* segment : segments_)
        list.push_back(segment);
}

CLongChunk* CLongChunkData::GetFirstSegment() const {
    return segments_.empty() ? nullptr : segments_.front();
}

CLongChunk* CLongChunkData::GetLastSegment() const {
    return segments_.empty() ? nullptr : segments_.back();
}

// Drops any pending ids and starts again with one staff id, two marker ids and an empty member
// row.
void CLongChunkData::SizeLinkTable() {
    auto& rows = PendingLinks();
    rows.assign(3, {});
    rows[kStaffRow].assign(1, 0);
    rows[kMarkerRow].assign(2, 0);
}

// The table is sized only if that has not happened yet, so the pending setters can be called in
// any order without wiping each other's ids.
void CLongChunkData::SetPendingStaffId(int32_t id) {
    if (PendingLinks().size() < 3)
        SizeLinkTable();
    PendingLinks()[kStaffRow].assign(1, id);
}

void CLongChunkData::SetPendingEndIds(int32_t beginId, int32_t endId) {
    if (PendingLinks().size() < 3)
        SizeLinkTable();
    PendingLinks()[kMarkerRow] = {beginId, endId};
}

void CLongChunkData::AddPendingMemberId(int32_t id) {
    if (PendingLinks().size() < 3)
        SizeLinkTable();
    PendingLinks()[kMemberRow].push_back(id);
}

int CLongChunkData::GetPendingMemberCount() const {
    return LinkRows().size() < 3 ? 0 : static_cast<int>(LinkRows()[kMemberRow].size());
}

void CLongChunkData::WriteZaz(CZazWriter& writer, bool selectionOnly) const {
    writer.BeginRecord(GetTag(), static_cast<uint32_t>(GetId()));
    WriteZazBody(writer, selectionOnly);
    writer.EndRecord();
}

// Thirteen bytes: three ids of four bytes each and the hidden flag, with id 0 for a missing link.
// ReadBody reads them in the same order.
void CLongChunkData::WriteCommonBody(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(staff_ ? staff_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(beginMarker_ ? beginMarker_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(endMarker_ ? endMarker_->GetId() : 0), 4);
    writer.WriteInt(hidden_ ? 1 : 0, 1);
}

void CLongChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
}

void CLongChunkData::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    auto& rows = PendingLinks();
    rows[kStaffRow][0] = reader.ReadI32();
    rows[kMarkerRow][0] = reader.ReadI32();
    rows[kMarkerRow][1] = reader.ReadI32();
    hidden_ = reader.ReadByte() != 0;
}

// Called with a candidate object, and keeps it only if both the id and the tag fit. A marker found
// here still has to name this data in return, or ReconcileMarkers drops it.
void CLongChunkData::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() < 2)
        return;
    const int32_t id = object->GetId();
    const uint32_t tag = object->GetTag();
    if (tag == kTagStaff) {
        // The staff that lists the data is its owner; the stored staff id only fills in when none has.
        if (!staff_ && !rows[kStaffRow].empty() && rows[kStaffRow][0] == id)
            staff_ = static_cast<CStaff*>(object);
        return;
    }
    if (!IsMarkerAnchored() || rows[kMarkerRow].size() < 2)
        return;
    auto* marker = dynamic_cast<CLongChunkEnd*>(object);
    if (!marker)
        return;
    if (tag == SpanTagWith(GetTag(), '[') && rows[kMarkerRow][0] == id)
        beginMarker_ = marker;
    else if (tag == SpanTagWith(GetTag(), ']') && rows[kMarkerRow][1] == id)
        endMarker_ = marker;
}

void CLongChunkData::ReconcileMarkers() {
    if (beginMarker_ && beginMarker_->GetData() != this)
        beginMarker_ = nullptr;
    if (endMarker_ && endMarker_->GetData() != this)
        endMarker_ = nullptr;
}

void CLongChunkData::AfterLoad() {
    ReconcileMarkers();
}

void CLongChunkData::AbandonLoad() {
    // The markers and segments go their own way: each side forgets the other.
    if (beginMarker_ && beginMarker_->GetData() == this)
        beginMarker_->SetData(nullptr);
    if (endMarker_ && endMarker_->GetData() == this)
        endMarker_->SetData(nullptr);
    beginMarker_ = endMarker_ = nullptr;
    DetachAllSegments();
}

void CLongChunkData::AddToList(CScoreObjectList& list) {
    list.push_back(this);
    CollectSegments(list);
}

void CLongChunkData::SetSavedSelection(bool value) {
    CScoreObject::SetSavedSelection(value);
    if (beginMarker_ && beginMarker_->GetSavedSelection() != value)
        beginMarker_->SetSavedSelection(value);
    if (endMarker_ && endMarker_->GetSavedSelection() != value)
        endMarker_->SetSavedSelection(value);
}

// A span counts as selected when it is selected itself, or when either marker or a marker's whole
// measure is. Selecting one end therefore takes in the other.
bool CLongChunkData::SaveSelection() {
    // The base version is called so that the markers keep their flags, which are read just below;
    // the override would clear them too.
    CScoreObject::SetSavedSelection(false);
    auto counts = [](const CLongChunkEnd* marker) {
        if (!marker)
            return false;
        const CMeasure* measure = marker->GetMeasure();
        return (measure && measure->IsMeasureSelected()) || marker->GetSavedSelection();
    };
    if (IsSelected() || counts(beginMarker_) || counts(endMarker_)) {
        if (beginMarker_ || endMarker_) {
            // The base call sets the flag without the override passing it back to the data. A span
            // with neither marker is not flagged.
            if (beginMarker_)
                beginMarker_->CScoreObject::SetSavedSelection(true);
            if (endMarker_)
                endMarker_->CScoreObject::SetSavedSelection(true);
            CScoreObject::SetSavedSelection(true);
        }
    }
    return GetSavedSelection();
}

// Ownership passes to the staff. If there is no staff, the data is destroyed on return, because
// the pointer was taken by value.
bool CLongChunkData::SetStaff(std::unique_ptr<CLongChunkData> data, CStaff* staff, int index) {
    if (!data || !staff)
        return false;
    staff->AttachObject(std::move(data), index);
    return true;
}

void CLongChunkData::SetHiddenWithUndo(COperationRecorder* recorder, bool hidden) {
    // The pattern of the WithUndo methods here: with no active recording the change is made at
    // once, otherwise an operation makes it and can take it back.
    if (!IsRecording(recorder)) {
        SetHidden(hidden);
        return;
    }
    recorder->Begin(kCaptionChangeChunkVisibility);
    recorder->Execute(std::make_unique<COpHideLongChunk>(this, hidden));
    recorder->End();
}

void CLongChunkData::ChangePropertyWithUndo(COperationRecorder* recorder, int code, int32_t value) {
    if (!IsRecording(recorder)) {
        SetProperty(code, value);
        return;
    }
    recorder->Execute(std::make_unique<COpLongChunkProperty>(this, code, value));
}

void CLongChunkData::RefreshMidiTrack() {
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

// Takes the data from its staff and destroys it when self goes out of scope, together with its
// segments. The list entries then only identify what was removed.
void CLongChunkData::DetachAndDelete(CScoreObjectList* list) {
    if (list)
        CollectSegments(*list);
    std::unique_ptr<CLongChunkData> self;
    if (staff_)
        self = staff_->RemoveAttachedObject(this);
    if (list)
        list->push_back(this);
    // A span no staff holds (one dropped while loading) is owned by nobody else.
    if (!self)
        self.reset(this);
}

void CLongChunkData::SetBaseHeightWithUndo(COperationRecorder* recorder, int32_t height) {
    if (!IsRecording(recorder)) {
        SetBaseHeight(height);
        return;
    }
    recorder->Execute(std::make_unique<COpLongChunkBasePitchEx>(this, height));
}

// Code 0 is the only property handled here; other codes read as 0 and are ignored when set.
int32_t CLongChunkData::GetProperty(int code) const {
    return code == 0 ? GetValueProperty() : 0;
}

void CLongChunkData::SetProperty(int code, int32_t value) {
    if (code == 0)
        SetValueProperty(value);
}

void CLongChunkData::SetValuePropertyWithUndo(COperationRecorder* recorder, int32_t value) {
    ChangePropertyWithUndo(recorder, 0, value);
}

void CLongChunkData::SetVoiceWithUndo(COperationRecorder* recorder, int voice) {
    if (!IsRecording(recorder)) {
        SetVoice(voice);
        // Members are picked by voice, so they have to be collected again after the change.
        CollectMembers();
        return;
    }
    recorder->Execute(std::make_unique<COpLongChunkVoice>(this, voice));
}

// A span whose voice is -1 matches whatever voices are given, but an empty list still selects
// nothing.
void CLongChunkData::SelectByVoices(const int* voices, int count, bool) {
    for (int i = 0; i < count; ++i)
        if (GetVoice() == -1 || GetVoice() == voices[i])
            SetSavedSelection(true);
}

bool CLongChunkData::IsRecording(const COperationRecorder* recorder) {
    return Records(recorder);
}

bool CLongChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    DeleteMarkersAndData(recorder);
    return true;
}

// Removes the markers first and the data last, because without recording the final step destroys
// this object and nothing may touch it afterwards.
void CLongChunkData::DeleteMarkersAndData(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    // The braces copy both pointers before the loop starts. Destroying a marker clears the
    // matching member, which would otherwise change under the loop.
    for (CLongChunkEnd* marker : {beginMarker_, endMarker_}) {
        if (!marker)
            continue;
        if (recording) {
            recorder->Execute(std::make_unique<COpLongChunkEndDel>(marker));
        } else if (CMeasure* measure = marker->GetMeasure()) {
            std::unique_ptr<CMeasureChunk> owned = measure->TakeChunk(marker);
        }
    }
    if (recording)
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
    else
        DetachAndDelete(nullptr);
}

// Follows markers that have moved to another staff. If both are on the same new staff, the span is
// made again there with new ids and copied properties, and the old one is deleted. If the markers
// are on different staves, it is only deleted.
void CLongChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    if (!beginMarker_ || !endMarker_ || !recorder)
        return;
    CMeasure* beginMeasure = beginMarker_->GetMeasure();
    CMeasure* endMeasure = endMarker_->GetMeasure();
    CStaff* beginStaff = beginMeasure ? beginMeasure->GetStaff() : nullptr;
    CStaff* endStaff = endMeasure ? endMeasure->GetStaff() : nullptr;
    if (beginStaff && beginStaff == endStaff) {
        if (beginStaff == staff_)
            return;
        CIdCounter* counter = StaffIdCounter(beginStaff);
        if (!counter)
            return;
        const int32_t id = TakeNextId(*counter);
        recorder->Execute(std::make_unique<COpLongChunkCreate>(beginStaff, GetTag(), id, GetKind()));
        // The operation creates the object, so it is looked up by the id chosen beforehand.
        if (CLongChunkData* copy = beginStaff->FindAttachedObject(id)) {
            recorder->Execute(
                std::make_unique<COpLongChunkEndCreate>(copy, beginMeasure, beginMarker_->GetTag(),
                                                        TakeNextId(*counter), beginMarker_->GetPosition()));
            recorder->Execute(std::make_unique<COpLongChunkEndCreate>(
                copy, endMeasure, endMarker_->GetTag(), TakeNextId(*counter), endMarker_->GetPosition()));
            copy->CopyPropertiesWithUndo(recorder, *this);
        }
    }
    // Comes last because the copy reads its positions, tags and properties from this span and its
    // markers.
    DeleteWithUndo(recorder);
}

// Finds where both ends of a pasted copy land. False means that a marker is missing, a measure has
// no counterpart in the map, or the shift runs past the first or last measure.
bool CLongChunkData::FindCloneTargets(const IPasteMap& map, int32_t shift, CMeasure*& beginMeasure,
                                      int32_t& beginPosition, CMeasure*& endMeasure,
                                      int32_t& endPosition) const {
    beginMeasure = endMeasure = nullptr;
    if (!beginMarker_ || !endMarker_)
        return false;
    auto target = [&](const CLongChunkEnd* marker, int32_t& position) -> CMeasure* {
        const CMeasure* source = marker->GetMeasure();
        CMeasure* measure = source ? map.MapMeasure(source->GetId(), marker->GetPosition()) : nullptr;
        position = shift + marker->GetPosition();
        // A paste that moves music earlier shifts by a negative amount: the end may land a measure before.
        while (measure && position < 0) {
            position += kMeasureSpan;
            measure = measure->GetPreviousSystemMeasure();
        }
        while (measure && position > kMeasureSpan) {
            position -= kMeasureSpan;
            measure = measure->GetNextSystemMeasure();
        }
        return measure;
    };
    beginMeasure = target(beginMarker_, beginPosition);
    endMeasure = target(endMarker_, endPosition);
    if (!beginMeasure || !endMeasure)
        return false;
    // An end that falls before its begin in the same measure is moved to the end of that measure,
    // so the copy does not run backwards.
    if (beginMeasure == endMeasure && endPosition < beginPosition)
        endPosition = kMeasureSpan;
    return true;
}

void CLongChunkData::CreateCloneMarkers(CLongChunkData* copy, COperationRecorder* recorder,
                                        CMeasure* beginMeasure, int32_t beginPosition, CMeasure* endMeasure,
                                        int32_t endPosition) const {
    CIdCounter* counter = StaffIdCounter(copy->GetStaff());
    if (!counter)
        return;
    recorder->Execute(std::make_unique<COpLongChunkEndCreate>(copy, beginMeasure, SpanTagWith(GetTag(), '['),
                                                              TakeNextId(*counter), beginPosition));
    recorder->Execute(std::make_unique<COpLongChunkEndCreate>(copy, endMeasure, SpanTagWith(GetTag(), ']'),
                                                              TakeNextId(*counter), endPosition));
}

void CLongChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                               int32_t shift) {
    if (!staff || !recorder || !IsMarkerAnchored())
        return;
    const int32_t id = recorder->NextObjectId();
    // The data has to exist before its markers, since each marker operation is given the data it
    // belongs to.
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, GetTag(), id, GetKind()));
    CLongChunkData* copy = staff->FindAttachedObject(id);
    if (!copy)
        return;
    CMeasure *beginMeasure = nullptr, *endMeasure = nullptr;
    int32_t beginPosition = 0, endPosition = 0;
    if (!FindCloneTargets(map, shift, beginMeasure, beginPosition, endMeasure, endPosition))
        return;
    CreateCloneMarkers(copy, recorder, beginMeasure, beginPosition, endMeasure, endPosition);
    // Properties are copied after the markers are in place.
    copy->CopyPropertiesWithUndo(recorder, *this);
}

// ---------------------------------------------------------------------------------------------------------
// Members

void CLongChunkData::ForEachDurationBetweenMarkers(int voice,
                                                   const std::function<void(CDurationChunk*)>& visit) const {
    // Visits the duration chunks listed between the two markers, measure by measure. The order of
    // the chunks in each measure decides what lies between, not a comparison of positions. Voice
    // -1 visits every slot, another value only its own.
    if (!beginMarker_ || !endMarker_)
        return;
    CMeasure* measure = beginMarker_->GetMeasure();
    bool started = false;
    // A damaged staff could chain its measures in a circle: never walk more measures than it has.
    const int limit = staff_ ? staff_->GetMeasureCount() + 1 : 1;
    for (int walked = 0; measure && walked < limit; ++walked) {
        for (const auto& chunk : measure->Chunks()) {
            if (chunk.get() == beginMarker_) {
                started = true;
                continue;
            }
            // Chunks listed before the begin marker are outside the span. The flag stays set in
            // later measures, which are taken from their first chunk.
            if (!started)
                continue;
            if (chunk.get() == endMarker_)
                return;
            if (chunk->GetTag() != kTagVerticalEvent)
                continue;
            auto* event = static_cast<CVerticalEventChunk*>(chunk.get());
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                if (voice != -1 && slot != voice)
                    continue;
                if (CDurationChunk* member = event->GetVoiceChunk(slot))
                    visit(member);
            }
        }
        // A begin marker that its measure does not list leaves nothing to collect.
        if (!started)
            return;
        measure = measure->GetNextSystemMeasure();
    }
}

namespace {
// A member's stem: the member itself, or a notehead's. Only stems and noteheads carry their tags: the tag
// names the class, at a fraction of a cast's cost (a tie's layout asks four times).
const CStemChunk* StemOfMember(const CChunk* member) {
    if (!member)
        return nullptr;
    if (member->GetTag() == kTagStem)
        return static_cast<const CStemChunk*>(member);
    if (member->GetTag() == kTagNote)
        return static_cast<const CNoteChunk*>(member)->GetStem();
    return nullptr;
}
} // namespace

// Goes from the member to its stem, then to the vertical event and its measure. A break anywhere
// on that path gives null.
CMeasure* CLongChunkData::MeasureOfMember(const CChunk* member) {
    const CStemChunk* stem = StemOfMember(member);
    const CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    return event ? event->GetMeasure() : nullptr;
}

void CLongChunkData::FollowMembersStaff(COperationRecorder* recorder, const CChunk* first,
                                        const CChunk* second) {
    if (!first || !second || !recorder)
        return;
    CMeasure* firstMeasure = MeasureOfMember(first);
    CMeasure* secondMeasure = MeasureOfMember(second);
    CStaff* staff = firstMeasure ? firstMeasure->GetStaff() : nullptr;
    if (!staff || !secondMeasure)
        return;
    // Members on two different staves end the span. If both have moved to the same other staff,
    // the data changes staff and keeps its id, unlike FollowMarkersStaff, which makes a new span.
    if (secondMeasure->GetStaff() != staff)
        DeleteWithUndo(recorder);
    else if (staff != GetStaff())
        recorder->Execute(std::make_unique<COpLongChunkChangeStaff>(this, staff));
}

void CLongChunkData::CloneBetweenMembers(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map,
                                         uint32_t tag, const CChunk* first, const CChunk* second) {
    if (!staff || !recorder)
        return;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, tag, id, 0));
    CLongChunkData* copy = staff->FindAttachedObject(id);
    if (!copy)
        return;
    // A member that was not pasted has no entry in the map and is left out, so the copy may be
    // tied to one member only.
    for (const CChunk* member : {first, second})
        if (CChunk* copied = member ? map.MapChunk(member->GetId()) : nullptr)
            recorder->Execute(std::make_unique<COpLongChunkAssociate>(copy, copied));
}

// A stem that is not part of a vertical event gives 0, the same as no stem at all.
int32_t CLongChunkData::StemXOfMember(const CChunk* member) {
    const CStemChunk* stem = StemOfMember(member);
    const CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    if (!event)
        return 0;
    return stem->GetStemX(-1);
}

// Creates the data on the begin measure's staff, then the begin marker and the end marker. Null is
// returned if the recorder, that staff or the end measure is missing, or if the data cannot be
// found after its operation. Segments are not built here.
CLongChunkData* CreateMarkedSpanWithUndo(COperationRecorder* recorder, uint32_t dataTag, uint32_t beginTag,
                                         uint32_t endTag, CMeasure* beginMeasure, int32_t beginPosition,
                                         CMeasure* endMeasure, int32_t endPosition) {
    CStaff* staff = beginMeasure ? beginMeasure->GetStaff() : nullptr;
    if (!recorder || !staff || !endMeasure)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, dataTag, id, 0));
    CLongChunkData* data = staff->FindAttachedObject(id);
    if (!data)
        return nullptr;
    recorder->Execute(std::make_unique<COpLongChunkEndCreate>(data, beginMeasure, beginTag,
                                                              recorder->NextObjectId(), beginPosition));
    recorder->Execute(std::make_unique<COpLongChunkEndCreate>(data, endMeasure, endTag,
                                                              recorder->NextObjectId(), endPosition));
    return data;
}
