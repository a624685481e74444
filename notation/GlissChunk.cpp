#include "notation/GlissChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

namespace {
constexpr int32_t kCaptionDeleteGlissando = 44080;
constexpr size_t kMemberRow = 2;
} // namespace

CGlissChunkData::CGlissChunkData(int32_t id) : CLongChunkData(kTagGlissandoData, id) {
    // Its MIDI renderer is made and fed by the conversion of the measures the span lies in.
}

CGlissChunkData::~CGlissChunkData() {
    RemoveNote(secondNote_);
    RemoveNote(firstNote_);
}

std::unique_ptr<CLongChunk> CGlissChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CGlissChunk>(id, this);
}

bool CGlissChunkData::GetSavedSelection() const {
    return firstNote_ && secondNote_ && firstNote_->GetSavedSelection() && secondNote_->GetSavedSelection();
}

bool CGlissChunkData::SaveSelection() {
    CScoreObject::SetSavedSelection(false);
    for (CNoteChunk* note : {firstNote_, secondNote_})
        if (note && note->IsSelected()) {
            note->SetSavedSelection(true);
            CScoreObject::SetSavedSelection(true);
        }
    return CScoreObject::GetSavedSelection();
}

void CGlissChunkData::SizeLinkTable() {
    CLongChunkData::SizeLinkTable();
    PendingLinks()[kMemberRow].assign(2, 0);
}

void CGlissChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    PendingLinks()[kMemberRow].assign(2, 0);
    PendingLinks()[kMemberRow][0] = reader.ReadI32();
    PendingLinks()[kMemberRow][1] = reader.ReadI32();
}

void CGlissChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    // A glissando that lost a notehead writes 0 there and is dropped when read back.
    writer.WriteInt(static_cast<uint32_t>(firstNote_ ? firstNote_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(secondNote_ ? secondNote_->GetId() : 0), 4);
}

void CGlissChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    const CLinkRowsView rows = LinkRows();
    if (object->GetTag() != kTagNote || rows.size() < 3 || rows[kMemberRow].size() < 2)
        return;
    auto* note = dynamic_cast<CNoteChunk*>(object);
    if (!note)
        return;
    if (rows[kMemberRow][0] == object->GetId() && !firstNote_)
        SetNote(false, note);
    else if (rows[kMemberRow][1] == object->GetId() && !secondNote_)
        SetNote(true, note);
}

bool CGlissChunkData::NamesMissingMember() const {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() < 3 || rows[kMemberRow].size() < 2)
        return false;
    // A zero is a head the glissando lost before it was saved; it is dropped, not damaged.
    auto missing = [](int32_t id, const CNoteChunk* note) {
        return id != 0 && (!note || note->GetId() != id);
    };
    return missing(rows[kMemberRow][0], firstNote_) || missing(rows[kMemberRow][1], secondNote_);
}

bool CGlissChunkData::DropIfIncomplete(CScoreObjectList* list) {
    if (firstNote_ && secondNote_)
        return false;
    DetachAndDelete(list);
    return true;
}

void CGlissChunkData::SetNote(bool second, CNoteChunk* note) {
    CNoteChunk*& slot = second ? secondNote_ : firstNote_;
    const CNoteChunk::Link link = second ? CNoteChunk::kIncomingGlissando : CNoteChunk::kOutgoingGlissando;
    if (slot == note)
        return;
    if (slot && slot->GetLink(link) == this)
        slot->SetLink(link, nullptr);
    // A head starts (ends) one glissando: one that held it before lets go.
    if (note) {
        if (auto* previous = dynamic_cast<CGlissChunkData*>(note->GetLink(link));
            previous && previous != this)
            (second ? previous->secondNote_ : previous->firstNote_) = nullptr;
        note->SetLink(link, this);
    }
    slot = note;
    // The MIDI model follows through the score change that the operation reported.
}

void CGlissChunkData::AddNote(CChunk* chunk) {
    auto* note = dynamic_cast<CNoteChunk*>(chunk);
    if (!note)
        return;
    SetNote(firstNote_ != nullptr, note);
}

void CGlissChunkData::RemoveNote(CChunk* chunk) {
    if (!chunk)
        return;
    // The MIDI model follows through the score change that the operation reported.
    if (chunk == secondNote_)
        SetNote(true, nullptr);
    if (chunk == firstNote_)
        SetNote(false, nullptr);
}

CMeasure* CGlissChunkData::GetFirstMeasure() const {
    return firstNote_ && secondNote_ ? MeasureOfMember(firstNote_) : nullptr;
}

CMeasure* CGlissChunkData::GetLastMeasure() const {
    return firstNote_ && secondNote_ ? MeasureOfMember(secondNote_) : nullptr;
}

int32_t CGlissChunkData::GetStartX() const {
    return StemXOfMember(firstNote_);
}

int32_t CGlissChunkData::GetEndX() const {
    return StemXOfMember(secondNote_);
}

void CGlissChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
    LayoutSegments();
}

void CGlissChunkData::LayoutSegments() {
    if (!segments_.empty())
        totalLength_ = LayoutSegmentWidths();
    // A head on the far side of its stem starts the line later and ends it earlier.
    startFactor_ = firstNote_ && firstNote_->IsLeft() ? 0.3 : 1.3;
    endFactor_ = secondNote_ && secondNote_->IsLeft() ? 1.3 : 0.3;
}

void CGlissChunkData::RefreshMidi() {
    // The MIDI model follows through the score change that the operation reported: converting the measures
    // again feeds the span's renderer its notes.
}

bool CGlissChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    if (!IsRecording(recorder)) {
        DetachAndDelete(nullptr);
        return true;
    }
    recorder->Begin(kCaptionDeleteGlissando);
    for (CNoteChunk* note : {secondNote_, firstNote_})
        if (note)
            recorder->Execute(std::make_unique<COpLongChunkDeassociate>(this, note));
    recorder->Execute(std::make_unique<COpLongChunkDel>(this));
    recorder->End();
    return true;
}

void CGlissChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    FollowMembersStaff(recorder, firstNote_, secondNote_);
}

void CGlissChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                                int32_t) {
    CloneBetweenMembers(staff, recorder, map, kTagGlissandoData, firstNote_, secondNote_);
}

// ---------------------------------------------------------------------------------------------------------
// CGlissChunk

CGlissChunk::CGlissChunk(int32_t id, CGlissChunkData* data) : CLongChunk(kTagGlissandoSegment, id, data) {}

int CGlissChunk::GetVoice() const {
    const CGlissChunkData* data = GetGlissData();
    return data && data->GetFirstNote() ? data->GetFirstNote()->GetVoice() : -1;
}

void CGlissChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t, std::vector<int32_t>& list) {
    if (!pool || !GetData())
        return;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, measureX + startX, 0x801000, measureX + endX, 0x801100, measureX + startX);
    list.push_back(index);
}
