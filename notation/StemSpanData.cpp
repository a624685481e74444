/*
 * Links marker-anchored spans with the stems they cover, and creates, deletes and associates such
 * spans. The link is held at both ends, in members_ and in the stem's own list, so AddMember and
 * RemoveMember change the two together and then call the hook of the derived kind. Rebuilding runs
 * the segment walk, collects the stems between the markers afresh and lays the segments out.
 * Creation and deletion go through an operation recorder, and the factory at the end picks the
 * data class by tag.
 */
#include "notation/StemSpanData.h"

#include "notation/AccelerandoChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/GlissChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/OssiaChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/StemChunk.h"
#include "notation/TrillChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------
// CStemSpanData

CStemSpanData::CStemSpanData(uint32_t tag, int32_t id, int kind, int32_t baseHeight)
    : CLongChunkData(tag, id), kind_(kind), baseHeight_(baseHeight) {}

// The derived part is already destroyed here, so a virtual OnMemberRemoved would reach only the
// base version; the stems are unlinked without it. Each stem leaves members_ before it is told, so
// the list never holds one that has dropped the span.
CStemSpanData::~CStemSpanData() {
    while (!members_.empty()) {
        CStemChunk* stem = members_.back();
        members_.pop_back();
        stem->RemoveSpanOver(this);
    }
}

void CStemSpanData::RebuildSegments() {
    RebuildSegmentsWalk();
    CollectMembers();
    LayoutSegments();
}

void CStemSpanData::LayoutSegments() {
    if (segments_.empty())
        return;
    // Without segments this is not reached and totalLength_ keeps its last value, which is 1 at
    // the start.
    totalLength_ = LayoutSegmentWidths();
}

// A null stem or one already listed is ignored, so a stem appears once and its hook runs once per
// joining. The hook comes last, when both ends of the link have been set.
void CStemSpanData::AddMember(CStemChunk* stem) {
    if (!stem || std::find(members_.begin(), members_.end(), stem) != members_.end())
        return;
    members_.push_back(stem);
    stem->AddSpanOver(this);
    OnMemberAdded(stem);
}

void CStemSpanData::RemoveMember(CStemChunk* stem) {
    auto it = std::find(members_.begin(), members_.end(), stem);
    if (it == members_.end())
        return;
    // Erasing comes before the stem is told, so a nested call for the same stem would find nothing
    // and return. The hook again runs last.
    members_.erase(it);
    stem->RemoveSpanOver(this);
    OnMemberRemoved(stem);
}

void CStemSpanData::ClearMembers() {
    // Taking from the back keeps the other members from shifting, and going through RemoveMember
    // runs the hook for each.
    while (!members_.empty())
        RemoveMember(members_.back());
}

// Everything is cleared first, so a stem that stays covered also leaves and joins again, with both
// hooks run. The stems are listed in the order of the walk, on which the first and last member
// tests depend.
void CStemSpanData::CollectMembers() {
    ClearMembers();
    ForEachDurationBetweenMarkers(voice_, [this](CDurationChunk* member) {
        // The walk also yields durations that are not stems; the tag check is what makes the
        // static cast valid.
        if (member->GetTag() == kTagStem)
            AddMember(static_cast<CStemChunk*>(member));
    });
}

void CStemSpanData::MarkMembers(bool flag) {
    for (CStemChunk* member : members_) {
        if (flag)
            member->Highlight();
        else
            member->Unhighlight();
    }
}

bool CStemSpanData::IsFirstMemberEvent(const CChunk* event) const {
    // The test for null keeps a null event from matching a member that stands in no event.
    return event && !members_.empty() && members_.front()->GetVerticalEvent() == event;
}

bool CStemSpanData::IsLastMemberEvent(const CChunk* event) const {
    return event && !members_.empty() && members_.back()->GetVerticalEvent() == event;
}

// The properties are recorded only while recording, but the deletion happens either way and the
// result is true in both cases.
bool CStemSpanData::DeleteSpanWithUndo(COperationRecorder* recorder, int32_t caption,
                                       const std::function<void(COperationRecorder&)>& recordProperties) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        recorder->Begin(caption);
        recordProperties(*recorder);
    }
    // The data is gone after this.
    DeleteMarkersAndData(recorder);
    // Only the parameter and a local are used here, because the object's own fields no longer
    // exist.
    if (recording)
        recorder->End();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// CStemSpanSegment

CStemSpanSegment::CStemSpanSegment(uint32_t tag, int32_t id, CStemSpanData* data)
    : CLongChunk(tag, id, data) {}

// A segment detached from its data reports -1, the same value a span has before its voice is set.
int CStemSpanSegment::GetVoice() const {
    return GetData() ? GetData()->GetVoice() : -1;
}

void CStemSpanSegment::AddRangeRect(CHitRectPool* pool, int32_t measureX, int32_t extraRight, int32_t top,
                                    int32_t bottom, std::vector<int32_t>& list) {
    if (!pool || !GetData())
        return;
    const int32_t index = pool->Take();
    // startX and endX are relative to the measure. With measureX 100, startX 20, endX 80 and
    // extraRight 5 the rectangle runs from 120 to 185 and carries the value 120.
    pool->Get(index).Set(this, measureX + startX, top, measureX + endX + extraRight, bottom,
                         measureX + startX);
    list.push_back(index);
}

// ---------------------------------------------------------------------------------------------------------
// Creation

void RejectRecord(CZazReader& reader) {
    reader.Seek(reader.Limit() + 1);
}

// The operations are executed without a Begin or End of their own, so grouping them into one undo
// step is up to the caller.
CLongChunkData* CreateKindSpanWithUndo(COperationRecorder* recorder, uint32_t dataTag, int kind,
                                       CMeasure* beginMeasure, int32_t beginPosition, CMeasure* endMeasure,
                                       int32_t endPosition) {
    CStaff* staff = beginMeasure ? beginMeasure->GetStaff() : nullptr;
    if (!recorder || !staff || !endMeasure)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, dataTag, id, kind));
    // The operation creates the object itself, so the new data is looked up by the id reserved for
    // it. Both marker operations need this pointer, hence the order.
    CLongChunkData* data = staff->FindAttachedObject(id);
    if (!data)
        return nullptr;
    recorder->Execute(std::make_unique<COpLongChunkEndCreate>(data, beginMeasure, SpanTagWith(dataTag, '['),
                                                              recorder->NextObjectId(), beginPosition));
    recorder->Execute(std::make_unique<COpLongChunkEndCreate>(data, endMeasure, SpanTagWith(dataTag, ']'),
                                                              recorder->NextObjectId(), endPosition));
    return data;
}

// The kind is passed on only where the class takes one; for trills, glissandos and ossias it is
// ignored.
std::unique_ptr<CLongChunkData> CreateExpressionSpanData(uint32_t tag, int32_t id, int32_t kind) {
    switch (tag) {
    case kTagAccelerandoData:
        return std::make_unique<CAccelerandoChunkData>(id, kind);
    case kTagHairpinData:
        return std::make_unique<CHairpinChunkData>(id, kind);
    case kTagCrescendoData:
        return std::make_unique<CCrescendoChunkData>(id, kind);
    case kTagOttavaData:
        return std::make_unique<CAll8ChunkData>(id, kind);
    case kTagTrillData:
        return std::make_unique<CTrillChunkData>(id);
    case kTagGlissandoData:
        return std::make_unique<CGlissChunkData>(id);
    case kTagPedalData:
        return std::make_unique<CLongPedalChunkData>(id, kind);
    case kTagOssiaData:
        return std::make_unique<COssiaChunkData>(id);
    default:
        return nullptr;
    }
}

bool AssociateExpressionSpan(CLongChunkData* data, CChunk* member, bool associate) {
    if (!data || !member)
        return false;
    // The tag decides the static cast. The segments are rebuilt after each change, since they
    // depend on the linked notes.
    if (data->GetTag() == kTagGlissandoData) {
        auto* gliss = static_cast<CGlissChunkData*>(data);
        if (associate)
            gliss->AddNote(member);
        else
            gliss->RemoveNote(member);
        gliss->RebuildSegments();
        return true;
    }
    if (data->GetTag() == kTagPedalData) {
        // A member that is no pedal step is refused before the line is touched, so false means
        // nothing has changed.
        auto* step = dynamic_cast<CLongPedalStepChunk*>(member);
        if (!step)
            return false;
        auto* line = static_cast<CLongPedalChunkData*>(data);
        if (associate)
            line->AddStep(step);
        else
            line->RemoveStep(step);
        line->RebuildSegments();
        return true;
    }
    return false;
}
