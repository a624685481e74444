/*
 * Creates, deletes, moves and edits spanning objects such as slurs, ties, beams and tuplets as
 * undoable operations that hold ids and look the span up again when they run. A value change reads
 * the old value in its constructor and writes the new one through Apply, so it must be built
 * before the span is altered. Creation, deletion and membership go through free functions that
 * pick the concrete class by tag. COpLongChunkCreate makes a bare span from tag, id and kind;
 * members, markers and values are added by later operations, and must be taken off by operations
 * before a deletion if undo is to restore them.
 */
#include "notation/LongChunkOperations.h"

#include "notation/ArcChunk.h"
#include "notation/BeamChunk.h"
#include "notation/LongChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/StemSpanData.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/Tags.h"

// ---------------------------------------------------------------------------------------------------------
// Factory and workers

std::unique_ptr<CLongChunkData> CreateSpanData(uint32_t tag, int32_t id, int32_t kind) {
    switch (tag) {
    case kTagSlurData:
        return std::make_unique<CSlurChunkData>(id);
    case kTagTieData:
        return std::make_unique<CTieChunkData>(id);
    case kTagBeamData:
        return std::make_unique<CBeamChunkData>(id);
    case kTagTupletData:
        return std::make_unique<CTupletChunkData>(id);
    case kTagTremoloData:
        return std::make_unique<CLongTremoloChunkData>(id);
    default:
        // The kind matters only on this route, since the classes above are built from the id
        // alone. A null result makes CreateLongChunkData return false before the staff is touched.
        return CreateExpressionSpanData(tag, id, kind);
    }
}

// Ownership of the new span passes to SetStaff and only a bool comes back, so a caller that needs
// the object finds it afterwards by its id on the staff. An index of -1 appends it to the staff's
// list.
bool CreateLongChunkData(CStaff* staff, uint32_t tag, int32_t id, int32_t kind, int index) {
    if (!staff)
        return false;
    std::unique_ptr<CLongChunkData> data = CreateSpanData(tag, id, kind);
    if (!data)
        return false;
    return CLongChunkData::SetStaff(std::move(data), staff, index);
}

// Membership is changed on the span's side, and the tag decides which static_cast is valid, so a
// tag must match its class. Do not call this with a recorder in mind: it changes live objects and
// records nothing, which is why COpLongChunkAssociate wraps it.
bool AssociateLongChunkData(CLongChunkData* data, CChunk* member) {
    if (!data || !member)
        return false;
    switch (data->GetTag()) {
    case kTagBeamData:
        static_cast<CBeamChunkData*>(data)->AddStem(member);
        return true;
    case kTagTremoloData:
        static_cast<CLongTremoloChunkData*>(data)->AddStem(member);
        // A changed end changes the measures the span crosses and its shape.
        data->RebuildSegments();
        return true;
    case kTagTieData:
        static_cast<CTieChunkData*>(data)->AddNote(member);
        data->RebuildSegments();
        return true;
    default:
        // The last argument is the direction: true joins the member to the span, and
        // DeassociateLongChunkData passes false to the same function to part them.
        return AssociateExpressionSpan(data, member, true);
    }
}

bool DeassociateLongChunkData(CLongChunkData* data, CChunk* member) {
    if (!data || !member)
        return false;
    switch (data->GetTag()) {
    case kTagBeamData:
        static_cast<CBeamChunkData*>(data)->RemoveStem(member);
        return true;
    case kTagTremoloData:
        static_cast<CLongTremoloChunkData*>(data)->RemoveStem(member);
        // Rebuilding comes after the stem has left, because a tremolo with one stem reports no
        // first or last measure and its segments must be worked out from that state.
        data->RebuildSegments();
        return true;
    case kTagTieData:
        static_cast<CTieChunkData*>(data)->RemoveNote(member);
        data->RebuildSegments();
        return true;
    default:
        return AssociateExpressionSpan(data, member, false);
    }
}

bool RemoveLongChunkData(CLongChunkData* data) {
    // A null span counts as already removed, so the result is true either way.
    if (data)
        data->DetachAndDelete(nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Addressing span data

void CLongChunkOperation::SetPathFromData(const CLongChunkData* data) {
    // Null data still yields a complete path, with no staff and id 0, so the constructors below
    // can call this without a check of their own.
    SetPathFromStaff(data ? data->GetStaff() : nullptr);
    SetLevelId(kChunk1, data ? data->GetId() : 0);
    // Depth 0 keeps path resolution from looking for the span's id among the chunks of a measure;
    // it is the staff that knows the span.
    depth = 0;
}

// Searching by id instead of keeping a pointer lets the operation work after an undo has deleted
// the span and made another object with the same id.
CLongChunkData* CLongChunkOperation::FindData() {
    if (!EnsureResolved())
        return nullptr;
    auto* staff = static_cast<CStaff*>(GetObject(kStaff));
    return staff ? staff->FindAttachedObject(ids[kChunk1]) : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Value changes

COpArcChangePoint::COpArcChangePoint(CArcChunkData* data, int index, int32_t x, int32_t y) {
    mergeKey = kMergeKeyPoint;
    SetPathFromData(data);
    // The point index travels in code, which Apply reads back, so the inverse must carry the same
    // code to reach the same point. The beam, property and tuplet operations use code in this way
    // for their end or property number.
    code = index;
    newValue = {x, y};
    if (data) {
        const auto old = data->GetPoint(index);
        oldValue = {old.x, old.y};
    }
}
void COpArcChangePoint::Apply(CArcChunkData& data, const CArcPoint& point) {
    data.SetPoint(code, point.x, point.y);
}

COpBeamPitchEx::COpBeamPitchEx(CBeamChunkData* data, int startEnd, int32_t height) {
    mergeKey = kMergeKeyPoint;
    SetPathFromData(data);
    code = startEnd;
    newValue = height;
    // Any startEnd other than kStartEnd selects the end height, and Apply makes the same choice,
    // so the old value is written back to the side it was read from.
    if (data)
        oldValue = startEnd == CBeamChunkData::kStartEnd ? data->GetStartHeight() : data->GetEndHeight();
}
void COpBeamPitchEx::Apply(CBeamChunkData& data, int32_t height) {
    if (code == CBeamChunkData::kStartEnd)
        data.SetStartPosition(height);
    else
        data.SetEndPosition(height);
}

COpHideLongChunk::COpHideLongChunk(CLongChunkData* data, bool hidden) {
    SetPathFromData(data);
    newValue = hidden;
    oldValue = data ? data->GetHiddenFlag() : false;
}
void COpHideLongChunk::Apply(CLongChunkData& data, bool hidden) {
    data.SetHidden(hidden);
}

COpLongChunkBasePitchEx::COpLongChunkBasePitchEx(CLongChunkData* data, int32_t height) {
    mergeKey = kMergeKeyPitch;
    SetPathFromData(data);
    newValue = height;
    oldValue = data ? data->GetBaseHeight() : 0;
}
void COpLongChunkBasePitchEx::Apply(CLongChunkData& data, int32_t height) {
    data.SetBaseHeight(height);
}

COpLongChunkProperty::COpLongChunkProperty(CLongChunkData* data, int propertyCode, int32_t value) {
    mergeKey = kMergeKeyLongChunkProperty;
    SetPathFromData(data);
    code = propertyCode;
    newValue = value;
    oldValue = data ? data->GetProperty(propertyCode) : 0;
}
void COpLongChunkProperty::Apply(CLongChunkData& data, int32_t value) {
    data.SetProperty(code, value);
}

COpLongChunkVoice::COpLongChunkVoice(CLongChunkData* data, int voice) {
    SetPathFromData(data);
    newValue = voice;
    // Without data the old voice is -1, the value a tremolo also reports when it has no stem to
    // take a voice from.
    oldValue = data ? data->GetVoice() : -1;
}
void COpLongChunkVoice::Apply(CLongChunkData& data, int32_t voice) {
    data.SetVoice(voice);
    // The members are collected after SetVoice so that the collection runs with the new voice in
    // place. Undo comes through here too, which gathers them again for the old voice.
    data.CollectMembers();
}

COpSlurExtendDurationValue::COpSlurExtendDurationValue(CSlurChunkData* data, int32_t value, bool enabled) {
    SetPathFromData(data);
    newValue = {value, enabled};
    if (data)
        oldValue = {data->GetExtendDuration(), !data->IsExtendDurationOff()};
}
void COpSlurExtendDurationValue::Apply(CSlurChunkData& data, const CSlurExtend& extend) {
    data.SetExtendDuration(extend.value, extend.enabled);
}

COpTupletParam::COpTupletParam(CTupletChunkData* data, int startEnd, int32_t height) {
    SetPathFromData(data);
    code = startEnd;
    newValue = height;
    oldValue = data ? data->GetBracketPosition(startEnd) : 0;
}
void COpTupletParam::Apply(CTupletChunkData& data, int32_t height) {
    data.SetBracketPosition(code, height);
}

COpTupletSetData::COpTupletSetData(CTupletChunkData* data, int32_t actual, int32_t normal,
                                   const std::string& label) {
    SetPathFromData(data);
    newValue = {actual, normal, label};
    // The three values are saved and restored as one, so undoing a change from 3 against 2 to 5
    // against 4 also brings back the label that went with 3 against 2.
    if (data)
        oldValue = {data->GetActual(), data->GetNormal(), data->GetLabel()};
}
void COpTupletSetData::Apply(CTupletChunkData& data, const CTupletNumbers& numbers) {
    data.SetData(numbers.actual, numbers.normal, numbers.label);
}

// ---------------------------------------------------------------------------------------------------------
// Creating and deleting span data

COpLongChunkCreate::COpLongChunkCreate(CStaff* staff, uint32_t tag, int32_t newId, int32_t kind)
    : tag(tag), kind(kind) {
    SetPathFromStaff(staff);
    SetLevelId(kChunk1, newId);
    depth = 0;
}

bool COpLongChunkCreate::Execute() {
    if (!EnsureResolved())
        return false;
    auto* staff = static_cast<CStaff*>(GetObject(kStaff));
    // An id already present on the staff makes the creation fail, because later operations find
    // the span by this id alone and a duplicate would make them ambiguous.
    if (!staff || staff->FindAttachedObject(ids[kChunk1]))
        return false;
    return CreateLongChunkData(staff, tag, ids[kChunk1], kind, index);
}

// The deletion needs tag and kind although it finds the span by id: they are what its own inverse
// uses to create the span again on redo and undo.
std::unique_ptr<COperation> COpLongChunkCreate::CreateInverse() {
    auto inverse = std::make_unique<COpLongChunkDel>();
    CopyPathTo(*inverse);
    inverse->tag = tag;
    inverse->kind = kind;
    return inverse;
}

COpLongChunkDel::COpLongChunkDel(CLongChunkData* data) {
    SetPathFromData(data);
    if (data) {
        tag = data->GetTag();
        kind = data->GetKind();
    }
}

// A span that is already gone is not an error: the run succeeds and index keeps its former value.
// Only a path that cannot be resolved fails.
bool COpLongChunkDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* staff = static_cast<CStaff*>(GetObject(kStaff));
    if (CLongChunkData* data = staff ? staff->FindAttachedObject(ids[kChunk1]) : nullptr) {
        // The position must be read before the removal, since afterwards the span is no longer in
        // the list.
        index = staff->IndexOfAttachedObject(data);
        RemoveLongChunkData(data);
    }
    return true;
}

// The index is filled in by Execute, so the inverse has to be made after the run. For example, a
// span deleted from place 2 is created again at place 2; an inverse made earlier would carry -1
// and append it.
std::unique_ptr<COperation> COpLongChunkDel::CreateInverse() {
    auto inverse = std::make_unique<COpLongChunkCreate>();
    CopyPathTo(*inverse);
    inverse->tag = tag;
    inverse->kind = kind;
    inverse->index = index;
    return inverse;
}

// ---------------------------------------------------------------------------------------------------------
// Markers

namespace {

// The data on the path's staff, or on any staff of the path's part.
CLongChunkData* FindDataInPart(CStaff* staff, CPart* part, int32_t id) {
    // The path's own staff is tried first, which settles the usual case without a walk. The loop
    // below then covers the part's staves, passing over the own staff a second time with the same
    // negative result.
    if (staff)
        if (CLongChunkData* data = staff->FindAttachedObject(id))
            return data;
    CSystemManager* manager = part ? part->GetSystemManager() : nullptr;
    if (!manager)
        return nullptr;
    for (int k = 0; k < manager->GetStaffCount(); ++k)
        if (CStaff* other = manager->GetStaff(k))
            if (CLongChunkData* data = other->FindAttachedObject(id))
                return data;
    return nullptr;
}

} // namespace

COpLongChunkEndCreate::COpLongChunkEndCreate(CLongChunkData* data, CMeasure* measure, uint32_t tag,
                                             int32_t newMarkerId, int32_t position)
    : tag(tag), position(position) {
    SetPathFromMeasure(measure);
    // At depth 0 the marker's id is carried in the path but not resolved, as the marker does not
    // exist yet. The inverse raises the depth to 1, because for a deletion the marker has to be
    // found.
    SetLevelId(kChunk1, newMarkerId);
    SetLevelId(kChunk2, data ? data->GetId() : 0);
    depth = 0;
}

bool COpLongChunkEndCreate::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    if (!measure || measure->FindChunkById(ids[kChunk1]))
        return false;
    // The span is looked up before the marker is made, so a missing span fails the operation with
    // the measure unchanged.
    CLongChunkData* data = FindDataInPart(static_cast<CStaff*>(GetObject(kStaff)),
                                          static_cast<CPart*>(GetObject(kPart)), ids[kChunk2]);
    if (!data)
        return false;
    auto marker = std::make_unique<CLongChunkEnd>(tag, ids[kChunk1]);
    // The plain pointer is taken before the move, which leaves marker empty; the measure owns the
    // object from then on and the span merely refers to it.
    CLongChunkEnd* raw = marker.get();
    marker->SetPosition(position);
    measure->AddChunkDirect(std::move(marker));
    data->AttachMarker(raw);
    // Segments are rebuilt last, when the marker is both in its measure and attached, since either
    // can change where the span begins or ends.
    data->RebuildSegments();
    return true;
}

std::unique_ptr<COperation> COpLongChunkEndCreate::CreateInverse() {
    auto inverse = std::make_unique<COpLongChunkEndDel>();
    CopyPathTo(*inverse);
    inverse->SetDepth(1);
    inverse->tag = tag;
    inverse->position = position;
    return inverse;
}

COpLongChunkEndDel::COpLongChunkEndDel(CLongChunkEnd* marker) {
    SetPathFromMeasure(marker ? marker->GetMeasure() : nullptr);
    SetLevel(kChunk1, marker);
    SetLevelId(kChunk2, marker && marker->GetData() ? marker->GetData()->GetId() : 0);
    depth = 1;
    if (marker) {
        tag = marker->GetTag();
        position = marker->GetPosition();
    }
}

bool COpLongChunkEndDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    // A chunk with this id that is no end marker gives null here and the operation fails without
    // removing it.
    auto* marker = dynamic_cast<CLongChunkEnd*>(static_cast<CChunk*>(GetObject(kChunk1)));
    if (!measure || !marker)
        return false;
    // The span is fetched while the marker is alive, as the marker can no longer be asked once it
    // is destroyed. The rebuild waits until after the reset so that it no longer counts this
    // marker.
    CLongChunkData* data = marker->GetData();
    // The marker leaves its data as it is destroyed.
    std::unique_ptr<CMeasureChunk> owned = measure->TakeChunk(marker);
    owned.reset();
    if (data)
        data->RebuildSegments();
    return true;
}

std::unique_ptr<COperation> COpLongChunkEndDel::CreateInverse() {
    auto inverse = std::make_unique<COpLongChunkEndCreate>();
    CopyPathTo(*inverse);
    inverse->SetDepth(0);
    inverse->tag = tag;
    inverse->position = position;
    return inverse;
}

// ---------------------------------------------------------------------------------------------------------
// Members

COpLongChunkAssociate::COpLongChunkAssociate(CLongChunkData* data, CMeasure* measure, CChunk* event,
                                             CChunk* stem, CChunk* note)
    : dataId(data ? data->GetId() : 0) {
    SetMemberPath(measure, event, stem, note);
}

void COpLongChunkAssociate::SetMemberPath(CMeasure* measure, CChunk* event, CChunk* stem, CChunk* note) {
    SetPathFromMeasure(measure);
    SetLevel(kChunk1, event);
    SetLevel(kChunk2, stem);
    SetLevel(kChunk3, note);
    // The deepest level given is the member itself: a notehead gives 3, a stem without a note 2, a
    // lone event 1. FindMember turns this back into a level, so depth 3 reads kChunk1 + 2.
    depth = note ? 3 : stem ? 2 : 1;
}

namespace {
// The chain of parents a span member sits under: its measure, its vertical event, its stem and, for a
// notehead, itself. Levels stay empty where the member is not attached.
struct CMemberPath {
    CMeasure* measure = nullptr;
    CChunk* event = nullptr;
    CChunk* stem = nullptr;
    CChunk* note = nullptr;
};

// The walk goes upward from the member and stops at the first missing parent, leaving the levels
// above it null. A stem fills no note level, and a chunk that is neither notehead nor stem gives
// an empty path.
CMemberPath PathOfMember(CChunk* member) {
    CMemberPath path;
    CStemChunk* stem = nullptr;
    if (auto* note = dynamic_cast<CNoteChunk*>(member)) {
        path.note = note;
        stem = note->GetStem();
    } else {
        stem = dynamic_cast<CStemChunk*>(member);
    }
    path.stem = stem;
    CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    path.event = event;
    path.measure = event ? event->GetMeasure() : nullptr;
    return path;
}
} // namespace

COpLongChunkAssociate::COpLongChunkAssociate(CLongChunkData* data, CChunk* member)
    : dataId(data ? data->GetId() : 0) {
    const CMemberPath path = PathOfMember(member);
    SetMemberPath(path.measure, path.event, path.stem, path.note);
}

COpLongChunkDeassociate::COpLongChunkDeassociate(CLongChunkData* data, CChunk* member)
    : COpLongChunkAssociate(data, member) {}

CChunk* COpLongChunkAssociate::FindMember() {
    // A depth of 0 would make the index below point to the level before kChunk1, which is not a
    // chunk, so it is refused.
    if (!EnsureResolved() || depth < 1)
        return nullptr;
    return static_cast<CChunk*>(GetObject(kChunk1 + depth - 1));
}

CLongChunkData* COpLongChunkAssociate::FindDataOnPath() {
    // A member moved to another staff of the part still reaches the span it belongs to.
    return FindDataInPart(static_cast<CStaff*>(GetObject(kStaff)), static_cast<CPart*>(GetObject(kPart)),
                          dataId);
}

bool COpLongChunkAssociate::Execute() {
    CChunk* member = FindMember();
    // The member is resolved first because that also resolves the path, and FindDataOnPath reads
    // staff and part from it without resolving anything itself.
    CLongChunkData* data = member ? FindDataOnPath() : nullptr;
    return data && AssociateLongChunkData(data, member);
}

// The inverse of an association keeps the path and the span's id but not the member's place in the
// span. Undoing several removals therefore relies on running them in reverse order.
std::unique_ptr<COperation> COpLongChunkAssociate::CreateInverse() {
    auto inverse = std::make_unique<COpLongChunkDeassociate>();
    CopyPathTo(*inverse);
    inverse->dataId = dataId;
    return inverse;
}

COpLongChunkDeassociate::COpLongChunkDeassociate(CLongChunkData* data, CMeasure* measure, CChunk* event,
                                                 CChunk* stem, CChunk* note)
    : COpLongChunkAssociate(data, measure, event, stem, note) {}

bool COpLongChunkDeassociate::Execute() {
    CChunk* member = FindMember();
    CLongChunkData* data = member ? FindDataOnPath() : nullptr;
    return data && DeassociateLongChunkData(data, member);
}

std::unique_ptr<COperation> COpLongChunkDeassociate::CreateInverse() {
    auto inverse = std::make_unique<COpLongChunkAssociate>();
    CopyPathTo(*inverse);
    inverse->dataId = dataId;
    return inverse;
}

// ---------------------------------------------------------------------------------------------------------
// Moving span data to another staff

COpLongChunkChangeStaff::COpLongChunkChangeStaff(CLongChunkData* data, CStaff* destination) {
    SetPathFromData(data);
    CPart* part = destination ? destination->GetPart() : nullptr;
    // The destination is stored as ids of part and staff, not as a pointer, and looked up from the
    // score at each run.
    destinationPartId = part ? part->GetId() : 0;
    destinationStaffId = destination ? destination->GetId() : 0;
}

bool COpLongChunkChangeStaff::Execute() {
    if (!EnsureResolved())
        return false;
    auto* staff = static_cast<CStaff*>(GetObject(kStaff));
    CLongChunkData* data = staff ? staff->FindAttachedObject(ids[kChunk1]) : nullptr;
    CPart* part = score ? score->FindPartById(destinationPartId) : nullptr;
    CSystemManager* manager = part ? part->GetSystemManager() : nullptr;
    CStaff* destination = manager ? manager->FindStaffById(destinationStaffId) : nullptr;
    // Both ends are checked before anything is moved, so a failed run leaves the span on its
    // staff.
    if (!data || !destination)
        return false;
    // The old place is noted before removal; between the next two lines the span belongs to no
    // staff and is held by owned alone.
    sourceIndex = staff->IndexOfAttachedObject(data);
    std::unique_ptr<CLongChunkData> owned = staff->RemoveAttachedObject(data);
    return CLongChunkData::SetStaff(std::move(owned), destination, destinationIndex);
}

// Source and destination change places. A span moved from staff 2, place 3, to staff 5 gets an
// inverse whose path names staff 5 and whose destination is staff 2 at index 3. That index comes
// from Execute, so the inverse must be made after the run.
std::unique_ptr<COperation> COpLongChunkChangeStaff::CreateInverse() {
    auto inverse = std::make_unique<COpLongChunkChangeStaff>();
    inverse->SetScore(score);
    inverse->ids.fill(0);
    inverse->ids[kPart] = destinationPartId;
    inverse->ids[kStaff] = destinationStaffId;
    inverse->ids[kChunk1] = ids[kChunk1];
    inverse->depth = 0;
    inverse->destinationPartId = ids[kPart];
    inverse->destinationStaffId = ids[kStaff];
    inverse->destinationIndex = sourceIndex;
    return inverse;
}
