/*
 * Places symbols within a measure by a horizontal position, which runs from 0 to kPositionEnd
 * across the system's usable width, and for some kinds by a height too. The setters and moves
 * ending in WithUndo change the chunk directly when the recorder is null and otherwise hand it an
 * atom. Dragging resolves the handle to its line of measures, turns x into a position and ends in
 * those same methods. Loading takes two passes: ReadBody keeps the measure's id in the link table,
 * and ResolveLink later turns it into the pointer.
 */
#include "notation/MeasureChunk.h"

#include "notation/MeasureChunkOperations.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/MidiSyncObject.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Returned by reference so that SetHandleLineResolver can replace the one resolver that the Drag
// methods share.
HandleLineResolver& LineResolver() {
    // The handle's own layout row tells its line unless the view sets a resolver of its own.
    static HandleLineResolver resolver = ResolveHandleLineFromRow;
    return resolver;
}

// The long symbols a measure's range delete leaves alone unless forced.
constexpr std::array<uint32_t, 9> kKeptByRangeDelete{MakeTag("acc~"), MakeTag("cre~"), MakeTag("dyn~"),
                                                     MakeTag("gli~"), MakeTag("oss~"), MakeTag("ped~"),
                                                     MakeTag("slu~"), MakeTag("tre~"), MakeTag("tri~")};

// Runs one atom inside a step of its own when none is open, so that direct callers need not open one.
bool ExecuteAtom(COperationRecorder& recorder, std::unique_ptr<CAtomOperation> operation) {
    if (recorder.IsStepOpen())
        return recorder.Execute(std::move(operation));
    recorder.Begin(0);
    // The result is held back so that the step is closed even when the atom fails.
    const bool done = recorder.Execute(std::move(operation));
    recorder.End();
    return done;
}

// Truncated toward zero, as the position of an x; a system without usable width has no positions.
int32_t PositionOfX(const CMeasure* measure, int32_t x) {
    const int32_t usable = measure ? measure->GetSystemUsableWidth() : 0;
    if (usable == 0)
        return 0;
    // With an indent of 100 and a usable width of 1000, an x of 350 gives 250 / 1000 * 32768 =
    // 8192. An x left of the indent gives a negative position, which MoveFreely relies on to
    // notice that the symbol has left its measure.
    const double p = double(x - measure->GetSystemLeftIndent()) / double(usable) * 32768.0;
    // Clamped while still a double, because converting a double outside the int32_t range is
    // undefined.
    return static_cast<int32_t>(std::clamp(std::trunc(p), double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

void SetHandleLineResolver(HandleLineResolver resolver) {
    LineResolver() = resolver;
}

HandleLineResolver GetHandleLineResolver() {
    return LineResolver();
}

// ---------------------------------------------------------------------------------------------------------
// CMeasureChunk

CMeasureChunk::CMeasureChunk(uint32_t tag, int32_t id) : CChunk(tag, id) {}

// Row 0 holds a single slot, the id of the owning measure, with 0 for none. The other two rows
// start out empty.
void CMeasureChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
    PendingLinks()[0].push_back(0);
}

// Reads the fields in the order WriteZazBody writes them: the measure's id, then the position,
// four bytes each. Subclasses call this first and read their own fields after it.
void CMeasureChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    PendingLinks()[0][0] = static_cast<int32_t>(reader.ReadU32());
    position_ = reader.ReadI32();
}

void CMeasureChunk::WriteZazBody(CZazWriter& writer, bool) const {
    // The id comes from the resolved pointer and not from the link table, so a chunk that stands
    // in no measure is stored with 0.
    writer.WriteInt(static_cast<uint32_t>(measure_ ? measure_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(position_), 4);
}

void CMeasureChunk::ResolveLink(CScoreObject* object) {
    // The tag is tested as well as the id, since the cast below is valid only for a measure.
    if (object->GetTag() == kTagMeasure && object->GetId() == GetPendingMeasureId())
        measure_ = static_cast<CMeasure*>(object);
}

void CMeasureChunk::SetPendingMeasureId(int32_t id) {
    // The table may not have been sized yet when the id is set without a preceding ReadBody.
    if (PendingLinks().empty() || PendingLinks()[0].empty())
        SizeLinkTable();
    PendingLinks()[0][0] = id;
}

int32_t CMeasureChunk::GetPendingMeasureId() const {
    const CLinkRowsView rows = LinkRows();
    return rows.empty() || rows[0].empty() ? 0 : rows[0][0];
}

bool CMeasureChunk::IsKeptByRangeDelete() const {
    return std::find(kKeptByRangeDelete.begin(), kKeptByRangeDelete.end(), GetTag()) !=
           kKeptByRangeDelete.end();
}

void CMeasureChunk::ClearMarks() {
    Unhighlight();
}

void CMeasureChunk::SetUncommonName(const std::string&) {}

std::string CMeasureChunk::GetUncommonName() const {
    return {};
}

// Sets the back pointer and enters the chunk in the measure's list; false means that nothing
// changed. It does not take the chunk out of a former measure, so the caller detaches it first, as
// ChangeMeasureWithUndo does.
bool CMeasureChunk::AttachToMeasure(CMeasure* measure) {
    if (measure == measure_)
        return false;
    measure_ = measure;
    if (measure)
        measure->AddChunk(this);
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    return true;
}

// Refuses any measure but the one the chunk stands in, so a second detach does nothing and returns
// false.
bool CMeasureChunk::DetachFromMeasure(CMeasure* measure, bool deleteIt, CScoreObjectList* detached) {
    if (measure == nullptr || measure != measure_)
        return false;
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    measure_ = nullptr;
    // May destroy this chunk: nothing of it is touched afterwards.
    measure->RemoveChunk(this, deleteIt, detached);
    return true;
}

void CMeasureChunk::AddHitRects(CHitRectPool*, int32_t, int32_t, std::vector<int32_t>&) {}

// The two calls record separate atoms. A caller that wants them undone together opens a step
// first; otherwise ExecuteAtom gives each a step of its own.
void CMeasureChunk::ChangeMeasureAndPositionWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                                     int32_t position) {
    ChangeMeasureWithUndo(recorder, measure);
    MoveWithUndo(recorder, position);
}

void CMeasureChunk::MoveWithUndo(COperationRecorder* recorder, int32_t position) {
    if (recorder == nullptr) {
        // Without a recorder the same operation class does the move, so the direct and the
        // recorded path share one implementation.
        COpMeasureChunkMove().Apply(*this, position);
        return;
    }
    ExecuteAtom(*recorder, std::make_unique<COpMeasureChunkMove>(this, position));
}

// The base class accepts every position and leaves the proposal untouched. An override that
// returns false puts the position it would accept into the proposal, which AlignWithUndo and
// MoveByHandle then use.
bool CMeasureChunk::CheckPosition(int32_t, int32_t&) const {
    return true;
}

void CMeasureChunk::ChangeMeasureWithUndo(COperationRecorder* recorder, CMeasure* measure) {
    if (measure == nullptr || measure == measure_)
        return;
    if (recorder == nullptr) {
        // The chunk is taken out of the old measure with deleteIt false, because it is attached to
        // the new one right afterwards.
        if (measure_)
            DetachFromMeasure(measure_, false, nullptr);
        AttachToMeasure(measure);
        return;
    }
    ExecuteAtom(*recorder, std::make_unique<COpMeasureChunkChangeMeasure>(this, measure));
}

// Looks for a position that both chunks accept, in at most three tries: the other's present
// position, then the one this chunk proposes instead, then the one the other proposes in answer.
// Nothing moves until a try succeeds, so a false result leaves both where they were.
bool CMeasureChunk::AlignWithUndo(COperationRecorder* recorder, CMeasureChunk* other) {
    if (other == nullptr)
        return false;
    int32_t proposal = 0;
    const int32_t p = other->GetPosition();
    if (CheckPosition(p, proposal)) {
        MoveWithUndo(recorder, p);
        return true;
    }
    const int32_t q = proposal;
    int32_t otherProposal = 0;
    if (other->CheckPosition(q, otherProposal)) {
        // Both chunks move here, since the agreed position is this chunk's proposal and not where
        // the other one stands.
        other->MoveWithUndo(recorder, q);
        MoveWithUndo(recorder, q);
        return true;
    }
    const int32_t r = otherProposal;
    int32_t unused = 0;
    if (CheckPosition(r, unused)) {
        MoveWithUndo(recorder, r);
        other->MoveWithUndo(recorder, r);
        return true;
    }
    return false;
}

bool CMeasureChunk::HasSelectedContent(uint32_t) const {
    return IsSelected();
}

IPropertiesOwner* CMeasureChunk::GetPreferences() const {
    return measure_ ? measure_->GetPreferences() : nullptr;
}

void CMeasureChunk::PasteWithUndo(CMeasure*, COperationRecorder*, CPasteAssociationsMap*, uint32_t, int32_t) {
}

// Interpolates between the nearest vertical events on either side. Where one is missing, the
// measure's own edge stands in: position 0 at time 0 on the left, kPositionEnd at the nominal
// length on the right. Between events at position 8192, time 480 and position 16384, time 960, a
// chunk at 12288 gets 480 + 4096 * 480 / 8192 = 720.
int32_t CMeasureChunk::GetTime() const {
    if (measure_ == nullptr)
        return 0;
    int64_t a = 0;
    int64_t b = 0;
    // The events' own times, which the timing pass sets.
    if (const CMeasureChunk* previous = measure_->FindPreviousChunk(this, kTagVerticalEvent)) {
        a = previous->GetPosition();
        b = static_cast<const CVerticalEventChunk*>(previous)->GetEventTime();
    }
    int64_t d = kPositionEnd;
    int64_t c = measure_->GetNominalLength();
    if (const CMeasureChunk* next = measure_->FindNextChunk(this, kTagVerticalEvent)) {
        d = next->GetPosition();
        c = static_cast<const CVerticalEventChunk*>(next)->GetEventTime();
    }
    // Neighbours at the same position leave no span to divide by.
    if (d - a <= 0)
        return 0;
    // 64 bits: a long measure without events multiplies two large spans.
    return static_cast<int32_t>(b + (int64_t(position_) - a) * (c - b) / (d - a));
}

// Goes the opposite way to PositionOfX: position 0 lies at the system's left indent and
// kPositionEnd at the far end of the usable width. The result is cut toward zero and limited to
// the int32_t range before the conversion.
int32_t CMeasureChunk::GetX() const {
    if (measure_ == nullptr)
        return 0;
    const double x = double(measure_->GetSystemLeftIndent()) +
                     double(measure_->GetSystemUsableWidth()) * double(position_) / double(kPositionEnd);
    return static_cast<int32_t>(std::clamp(std::trunc(x), double(INT32_MIN), double(INT32_MAX)));
}

// The system index fills the upper 32 bits and the position the lower 32, so the system outweighs
// any position. A chunk without a measure counts as system -1 and comes before those of system 0.
int64_t CMeasureChunk::GetOrderKey() const {
    const int64_t system = measure_ ? measure_->GetSystemIndex() : -1;
    return (system << 32) | int64_t(uint32_t(position_));
}

void CMeasureChunk::SetHiddenWithUndo(COperationRecorder* recorder, bool hidden) {
    if (recorder == nullptr) {
        SetHidden(hidden);
        return;
    }
    // Opens its step explicitly instead of going through ExecuteAtom, which would leave the step
    // with caption 0.
    recorder->Begin(kCaptionChangeChunkVisibility);
    recorder->Execute(std::make_unique<COpHideChunk>(this, hidden));
    recorder->End();
}

void CMeasureChunk::SetUncommonNameWithUndo(COperationRecorder* recorder, const std::string& text) {
    if (recorder == nullptr) {
        SetUncommonName(text);
        return;
    }
    ExecuteAtom(*recorder, std::make_unique<COpMeasureChunkSetUncommonName>(this, text));
}

void CMeasureChunk::Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) {
    if (handle == nullptr)
        return;
    CHandleLine line;
    HandleLineResolver resolver = GetHandleLineResolver();
    // Without a line there is nothing to measure the drag against, so the chunk stays where it is.
    if (resolver == nullptr || !resolver(*handle, line))
        return;
    MoveByHandle(handle->subKind, x, y, line, recorder);
}

int32_t CMeasureChunk::ClampedPositionOfX(int32_t x) const {
    return std::clamp(PositionOfX(measure_, x), 0, kPositionEnd);
}

// A horizontal handle moves the chunk within its measure; a position that CheckPosition refuses is
// replaced by its proposal. A kHandleLineParam3 handle leaves the chunk alone and sets parameter 3
// of the line's first measure to y, so the change belongs to the line and not to this symbol.
void CMeasureChunk::MoveByHandle(int32_t subKind, int32_t x, int32_t y, const CHandleLine& line,
                                 COperationRecorder* recorder) {
    if (subKind == kHandleHorizontal) {
        int32_t position = ClampedPositionOfX(x);
        int32_t proposal = position;
        if (!CheckPosition(position, proposal))
            position = proposal;
        MoveWithUndo(recorder, position);
    } else if (subKind == kHandleLineParam3 && line.first != nullptr) {
        if (recorder == nullptr)
            line.first->SetParam(3, y);
        else
            ExecuteAtom(*recorder, std::make_unique<COpMeasureParam>(line.first, 3, y));
    }
}

bool CMeasureChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    // When nothing is recorded the chunk is removed at once, and it must not be used after this
    // call.
    if (!Records(recorder)) {
        RemoveMeasureChunk(this);
        return true;
    }
    // One step, unless the caller's step holds it (the outermost caption names the step).
    recorder->Begin(kCaptionDeleteSymbol);
    // Done before the deletion, while the chunk is still in place, so that the step also records
    // its visibility.
    SetHiddenWithUndo(recorder, false);
    recorder->Execute(std::make_unique<COpMeasureChunkDel>(this));
    recorder->End();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// CMeasureSimplePosChunk

CMeasureSimplePosChunk::CMeasureSimplePosChunk(uint32_t tag, int32_t id) : CMeasureChunk(tag, id) {}

void CMeasureSimplePosChunk::SetHeightWithUndo(COperationRecorder* recorder, int32_t height) {
    if (recorder == nullptr) {
        height_ = height;
        return;
    }
    ExecuteAtom(*recorder, std::make_unique<COpMeasureChunkSimplePosPitch>(this, height));
}

void CMeasureSimplePosChunk::ReadBody(CZazReader& reader) {
    CMeasureChunk::ReadBody(reader);
    height_ = static_cast<int32_t>(reader.ReadU32());
    // The height value also carries bits that select a staff. A stored value with none of them set
    // is given the chunk's own staff.
    if ((height_ & kHeightStaffSelectorMask) == 0)
        height_ += kHeightOwnStaff;
}

void CMeasureSimplePosChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint32_t>(height_), 4);
}

void CMeasureSimplePosChunk::Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) {
    // Only this class's own handle kind is accepted; other kinds are ignored and not passed on to
    // the base class.
    if (handle == nullptr || handle->subKind != kHandleSimplePos)
        return;
    CHandleLine line;
    HandleLineResolver resolver = GetHandleLineResolver();
    if (resolver == nullptr || !resolver(*handle, line))
        return;
    MoveFreely(x, y, line, recorder);
}

// Applies the height first, then a change of measure if the symbol has left its own, and the
// position last, so that the position is set in the measure it was worked out for. These are up to
// three atoms, which share one undo step only if the caller has opened it.
void CMeasureSimplePosChunk::MoveFreely(int32_t x, int32_t y, const CHandleLine& line,
                                        COperationRecorder* recorder) {
    CMeasure* measure = GetMeasure();
    if (measure == nullptr)
        return;
    SetHeightWithUndo(recorder, y);
    // The unclamped conversion is needed here, because a value below 0 or above kPositionEnd is
    // what tells that the symbol has crossed a barline.
    int32_t position = PositionOfX(measure, x);
    // A symbol dragged beyond its measure moves into the neighbour, by one measure at most; the first and
    // last measures of a line keep it outside, where it is drawn beside the line.
    if (position < 0 && measure != line.first) {
        if (CMeasure* previous = measure->GetPreviousSystemMeasure()) {
            ChangeMeasureWithUndo(recorder, previous);
            // The remainder of a negative number is negative in C++, hence the added kPositionEnd
            // and the second remainder: -1 becomes kPositionEnd - 1, close to the previous
            // measure's end.
            position = ((position % kPositionEnd) + kPositionEnd) % kPositionEnd;
        } else {
            position = 0;
        }
    } else if (position > kPositionEnd && measure != line.last) {
        if (CMeasure* next = measure->GetNextSystemMeasure()) {
            ChangeMeasureWithUndo(recorder, next);
            // Shifting by one around the remainder keeps the result between 1 and kPositionEnd:
            // kPositionEnd + 1 becomes 1, and twice kPositionEnd becomes kPositionEnd instead of
            // 0.
            position = ((position - 1) % kPositionEnd) + 1;
        } else {
            position = kPositionEnd;
        }
    }
    MoveWithUndo(recorder, position);
}

void CMeasureSimplePosChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles,
                                        CHitRect* rect) {
    if (pool == nullptr || rect == nullptr)
        return;
    const int32_t index = pool->Take();
    CHandleRecord& handle = pool->Get(index);
    // The kind given here is the one that Drag checks for.
    handle.Attach(rect->value, height_, 3, this, kHandleSimplePos);
    // The default line resolver works from the handle's row, so the row has to come along from the
    // hit rectangle.
    handle.row = rect->row;
    editorHandles.push_back(index);
}

bool CMeasureSimplePosChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    // The measure chunk's delete records the visibility.
    if (Records(recorder))
        SetHeightWithUndo(recorder, height_);
    return CMeasureChunk::DeleteWithUndo(recorder, rect);
}

// ---------------------------------------------------------------------------------------------------------
// CSimpleMeasureChunk

CSimpleMeasureChunk::CSimpleMeasureChunk(uint32_t tag, int32_t id, uint16_t type)
    : CMeasureSimplePosChunk(tag, id), type_(type) {}

void CSimpleMeasureChunk::ReadBody(CZazReader& reader) {
    CMeasureSimplePosChunk::ReadBody(reader);
    type_ = reader.ReadU16();
}

void CSimpleMeasureChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureSimplePosChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(type_, 2);
}

// Uses a delete operation of its own instead of the base class's, and reports whether it
// succeeded. The height is recorded ahead of it in the same step.
bool CSimpleMeasureChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    if (!Records(recorder))
        return RemoveMeasureChunk(this);
    recorder->Begin(kCaptionDeleteSymbol);
    SetHeightWithUndo(recorder, GetHeight());
    const bool deleted = recorder->Execute(std::make_unique<COpSimpleMeasureChunkDel>(this));
    recorder->End();
    return deleted;
}

void CSimpleMeasureChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                                      std::vector<int32_t>& hitList) {
    if (pool == nullptr)
        return;
    const int32_t x = GetX() + xOffset;
    const int32_t index = pool->Take();
    // The box starts half a staff space left of the symbol's x and ends width_ staff spaces right
    // of it; the extents count in units of 256 of height. With x 500, a staff space of 20 and a
    // width of 2 it spans 490 to 540.
    pool->Get(index).Set(this, x - staffSpace / 2, GetHeight() - GetExtentBelow() * 256,
                         x + width_ * staffSpace, GetHeight() + GetExtentAbove() * 256, x);
    hitList.push_back(index);
}

void CSimpleMeasureChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                        CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    PasteCopyWithUndo(measure, recorder, map, positionOffset);
}

// Inserts a new chunk of the same tag and type into the measure and returns it, or null when the
// measure or recorder is missing or the insertion fails. This chunk itself is not changed.
CSimpleMeasureChunk* CSimpleMeasureChunk::PasteCopyWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                                            CPasteAssociationsMap* map,
                                                            int32_t positionOffset) {
    if (measure == nullptr || recorder == nullptr)
        return nullptr;
    // The id is reserved before the insertion because it is the only way to find the new chunk
    // afterwards.
    const int32_t id = recorder->NextObjectId();
    if (!ExecuteAtom(*recorder, std::make_unique<COpSimpleMeasureChunkIns>(measure, GetTag(), type_, id,
                                                                           GetPosition() + positionOffset)))
        return nullptr;
    auto* copy = dynamic_cast<CSimpleMeasureChunk*>(measure->FindChunkById(id));
    if (copy == nullptr)
        return nullptr;
    if (map)
        map->Insert(GetId(), copy);
    // The insert operation takes no height, so the height follows as a separate atom.
    copy->SetHeightWithUndo(recorder, GetHeight());
    return copy;
}

// ---------------------------------------------------------------------------------------------------------
// IControlChange

IControlChange::~IControlChange() {
    // The list is emptied before the events are told, so that a call back into RemoveMidiEvent
    // cannot alter the vector being walked. The events are not owned here: they only drop their
    // reference to this source.
    std::vector<CMidiSyncObject*> events;
    events.swap(events_);
    for (CMidiSyncObject* event : events)
        event->ForgetControlSource();
}

// Null and already listed events are ignored, so the destructor notifies each event once.
void IControlChange::AddMidiEvent(CMidiSyncObject* event, int) {
    // The event keeps the index itself (CMidiControlEvent::SetControlChange).
    if (event == nullptr || std::find(events_.begin(), events_.end(), event) != events_.end())
        return;
    events_.push_back(event);
}

void IControlChange::RemoveMidiEvent(CMidiSyncObject* event) {
    events_.erase(std::remove(events_.begin(), events_.end(), event), events_.end());
}
