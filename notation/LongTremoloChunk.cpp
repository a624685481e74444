#include "notation/LongTremoloChunk.h"

#include "notation/LongChunkOperations.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

namespace {
constexpr uint32_t kStemTag = MakeTag("stem");
constexpr size_t kMemberRow = 2;
// The band a tremolo segment's hit rectangle covers.
constexpr int32_t kHitLow = 0x800F00;
constexpr int32_t kHitHigh = 0x801000;
} // namespace

CLongTremoloChunkData::CLongTremoloChunkData(int32_t id) : CLongChunkData(kTagTremoloData, id) {
    // TODO: create the MIDI alternation group and link it as the MIDI partner once the MIDI model has one.
}

CLongTremoloChunkData::~CLongTremoloChunkData() {
    RemoveStem(firstStem_);
    RemoveStem(secondStem_);
}

std::unique_ptr<CLongChunk> CLongTremoloChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CLongTremoloChunk>(id, this);
}

bool CLongTremoloChunkData::GetSavedSelection() const {
    return firstStem_ && secondStem_ && firstStem_->GetSavedSelection() && secondStem_->GetSavedSelection();
}

void CLongTremoloChunkData::SizeLinkTable() {
    CLongChunkData::SizeLinkTable();
    PendingLinks()[kMemberRow].assign(2, 0);
}

void CLongTremoloChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    writer.WriteInt(static_cast<uint32_t>(firstStem_ ? firstStem_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(secondStem_ ? secondStem_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(strokes_) & 0xFF, 1);
}

void CLongTremoloChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    PendingLinks()[kMemberRow].assign(2, 0);
    PendingLinks()[kMemberRow][0] = reader.ReadI32();
    PendingLinks()[kMemberRow][1] = reader.ReadI32();
    strokes_ = reader.ReadByte();
}

void CLongTremoloChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    const auto& rows = PendingLinks();
    if (object->GetTag() != kStemTag || rows.size() < 3 || rows[kMemberRow].size() < 2)
        return;
    auto* stem = dynamic_cast<CChunk*>(object);
    if (!stem)
        return;
    if (rows[kMemberRow][0] == object->GetId() && !firstStem_)
        firstStem_ = stem;
    else if (rows[kMemberRow][1] == object->GetId() && !secondStem_)
        secondStem_ = stem;
    // TODO: the stem points back at the tremolo (CStemChunk::SetTremolo) once stems exist.
}

bool CLongTremoloChunkData::IsHidden() const {
    return !firstStem_ || !secondStem_ || firstStem_->IsHidden() || secondStem_->IsHidden();
}

int CLongTremoloChunkData::GetVoice() const {
    if (firstStem_)
        return firstStem_->GetVoice();
    return secondStem_ ? secondStem_->GetVoice() : -1;
}

bool CLongTremoloChunkData::IsFirstSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.front() == segment;
}

bool CLongTremoloChunkData::IsLastSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.back() == segment;
}

int32_t CLongTremoloChunkData::GetProperty(int code) const {
    return code == kPropertyStrokes ? strokes_ : CLongChunkData::GetProperty(code);
}

void CLongTremoloChunkData::SetProperty(int code, int32_t value) {
    if (code != kPropertyStrokes) {
        CLongChunkData::SetProperty(code, value);
        return;
    }
    strokes_ = value;
    RefreshMidi();
    RefreshMidiTrack();
}

void CLongTremoloChunkData::AddStem(CChunk* stem) {
    if (!stem)
        return;
    if (!firstStem_)
        firstStem_ = stem;
    else if (!secondStem_)
        secondStem_ = stem;
    else
        return;
    // TODO: set the stem's tremolo and add its highest notehead's MIDI note to the MIDI group once stems
    // and the group exist.
}

void CLongTremoloChunkData::RemoveStem(CChunk* stem) {
    if (!stem)
        return;
    if (stem == firstStem_)
        firstStem_ = nullptr;
    else if (stem == secondStem_)
        secondStem_ = nullptr;
    // TODO: clear the stem's tremolo and take its notes out of the MIDI group once both exist.
}

void CLongTremoloChunkData::AssociateWithUndo(COperationRecorder* recorder, CChunk* stem) {
    // TODO: COpLongChunkAssociate (data, stem) when recording, once stems give the path to themselves.
    (void)recorder;
    AddStem(stem);
}

CChunk* CLongTremoloChunkData::GetOtherStem(const CChunk* stem) const {
    return stem == firstStem_ ? secondStem_ : firstStem_;
}

bool CLongTremoloChunkData::StemsPointDown() const {
    // TODO: the first (else second) stem's effective length is at most 0, once stems exist.
    return false;
}

CMeasure* CLongTremoloChunkData::GetFirstMeasure() const {
    // TODO: the first stem's measure once stems know their vertical event.
    return nullptr;
}

CMeasure* CLongTremoloChunkData::GetLastMeasure() const {
    // TODO: the second stem's measure once stems know their vertical event.
    return nullptr;
}

void CLongTremoloChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
}

void CLongTremoloChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    // TODO: the ends are the stems' x (CStemChunk::GetStemX) and the beam ends their top or bottom
    // (GetTopY / GetBottomY) once stems exist.
    totalWidth_ = LayoutSegmentWidths();
}

void CLongTremoloChunkData::RefreshMidi() {
    // TODO: refill the MIDI alternation group from both stems' highest noteheads and render it, once the
    // group exists.
}

bool CLongTremoloChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        ChangePropertyWithUndo(recorder, kPropertyStrokes, 1);
        // TODO: COpLongChunkDeassociate of the second, then the first stem once stems give the path to
        // themselves; the data's removal releases them meanwhile.
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
    } else {
        DetachAndDelete(nullptr);
    }
    return true;
}

void CLongTremoloChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    if (!firstStem_ || !secondStem_ || !recorder)
        return;
    // TODO: move the tremolo to its stems' staff or delete it when they are on different staves, once
    // stems know their measure.
}

void CLongTremoloChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                                      int32_t) {
    if (!staff || !recorder)
        return;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagTremoloData, id, 0));
    auto* copy = dynamic_cast<CLongTremoloChunkData*>(staff->FindAttachedObject(id));
    if (!copy)
        return;
    copy->ChangePropertyWithUndo(recorder, kPropertyStrokes, strokes_);
    for (CChunk* stem : {firstStem_, secondStem_})
        if (CChunk* copied = stem ? map.MapChunk(stem->GetId()) : nullptr)
            copy->AssociateWithUndo(recorder, copied);
}

CLongTremoloChunkData* CreateTwoNoteTremoloWithUndo(COperationRecorder* recorder, CStaff* staff,
                                                    CChunk* firstStem, CChunk* secondStem) {
    // TODO: the staff is the first stem's measure's staff once stems know their measure.
    if (!recorder || !staff)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    if (recorder->HasHistory())
        recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagTremoloData, id, 0));
    else
        CreateLongChunkData(staff, kTagTremoloData, id, 0);
    auto* data = dynamic_cast<CLongTremoloChunkData*>(staff->FindAttachedObject(id));
    if (!data)
        return nullptr;
    data->AssociateWithUndo(recorder, firstStem);
    data->AssociateWithUndo(recorder, secondStem);
    return data;
}

// ---------------------------------------------------------------------------------------------------------
// CLongTremoloChunk

CLongTremoloChunk::CLongTremoloChunk(int32_t id, CLongTremoloChunkData* data)
    : CLongChunk(kTagTremoloSegment, id, data) {}

bool CLongTremoloChunk::StartsHere() const {
    return GetTremoloData() && GetTremoloData()->IsFirstSegment(this);
}

bool CLongTremoloChunk::EndsHere() const {
    return GetTremoloData() && GetTremoloData()->IsLastSegment(this);
}

void CLongTremoloChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t,
                                    std::vector<int32_t>& list) {
    if (!pool)
        return;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, measureX + startX, kHitLow, measureX + endX, kHitHigh, measureX + startX);
    list.push_back(index);
}
