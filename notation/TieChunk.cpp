#include "notation/TieChunk.h"

#include "notation/LongChunkOperations.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {
constexpr uint32_t kNoteheadTag = MakeTag("note");
constexpr size_t kMemberRow = 2;
// Curve heights by length in staff spaces: under 1, under 4, up to 8, up to 16, beyond.
constexpr int32_t kHeightTiny = 48;
constexpr int32_t kHeightShort = 128;
constexpr int32_t kHeightMedium = 256;
constexpr int32_t kHeightLong = 512;
constexpr int32_t kHeightVeryLong = 768;
} // namespace

CTieChunkData::CTieChunkData(int32_t id) : CArcChunkData(kTagTieData, id) {}

CTieChunkData::~CTieChunkData() {
    RemoveNote(secondNote_);
    RemoveNote(firstNote_);
}

int32_t CTieChunkData::CurveHeight(int32_t unit, int32_t length, bool below) {
    int32_t height = kHeightVeryLong;
    if (length < unit)
        height = kHeightTiny;
    else if (length < 4 * unit)
        height = kHeightShort;
    else if (length <= 8 * unit)
        height = kHeightMedium;
    else if (length <= 16 * unit)
        height = kHeightLong;
    return below ? -height : height;
}

std::unique_ptr<CLongChunk> CTieChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CTieChunk>(id, this);
}

bool CTieChunkData::GetSavedSelection() const {
    return firstNote_ && secondNote_ && firstNote_->GetSavedSelection() && secondNote_->GetSavedSelection();
}

bool CTieChunkData::SaveSelection() {
    CScoreObject::SetSavedSelection(false);
    if (firstNote_ && secondNote_ && firstNote_->IsSelected() && secondNote_->IsSelected()) {
        firstNote_->SetSavedSelection(true);
        secondNote_->SetSavedSelection(true);
        CScoreObject::SetSavedSelection(true);
    }
    return GetSavedSelection();
}

void CTieChunkData::SizeLinkTable() {
    CLongChunkData::SizeLinkTable();
    PendingLinks()[kMemberRow].assign(2, 0);
}

void CTieChunkData::SetPendingNoteId(bool atStart, int32_t id) {
    if (PendingLinks().size() < 3 || PendingLinks()[kMemberRow].size() < 2)
        SizeLinkTable();
    PendingLinks()[kMemberRow][atStart ? 0 : 1] = id;
}

void CTieChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    WriteArcBody(writer);
    // A tie that lost a notehead writes 0 there and is dropped when read back.
    writer.WriteInt(static_cast<uint32_t>(firstNote_ ? firstNote_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(secondNote_ ? secondNote_->GetId() : 0), 4);
    writer.WriteInt(below_ ? 1 : 0, 1);
}

void CTieChunkData::ReadBody(CZazReader& reader) {
    CArcChunkData::ReadBody(reader);
    PendingLinks()[kMemberRow].assign(2, 0);
    PendingLinks()[kMemberRow][0] = reader.ReadI32();
    PendingLinks()[kMemberRow][1] = reader.ReadI32();
    below_ = reader.ReadByte() != 0;
}

void CTieChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    const auto& rows = PendingLinks();
    if (object->GetTag() != kNoteheadTag || rows.size() < 3 || rows[kMemberRow].size() < 2)
        return;
    auto* note = dynamic_cast<CChunk*>(object);
    if (!note)
        return;
    if (rows[kMemberRow][0] == object->GetId() && !firstNote_)
        SetNote(0, note);
    else if (rows[kMemberRow][1] == object->GetId() && !secondNote_)
        SetNote(1, note);
}

bool CTieChunkData::DropIfIncomplete(CScoreObjectList* list) {
    if (firstNote_ && secondNote_)
        return false;
    DetachAndDelete(list);
    return true;
}

bool CTieChunkData::IsHidden() const {
    return !firstNote_ || !secondNote_ || firstNote_->IsHidden() || secondNote_->IsHidden();
}

int CTieChunkData::GetVoice() const {
    return firstNote_ ? firstNote_->GetVoice() : -1;
}

CMeasure* CTieChunkData::GetFirstMeasure() const {
    // TODO: the measure of the first notehead's stem once noteheads know their stem.
    return nullptr;
}

CMeasure* CTieChunkData::GetLastMeasure() const {
    // TODO: the measure of the second notehead's stem once noteheads know their stem.
    return nullptr;
}

void CTieChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
}

void CTieChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    // TODO: the ends are the x of the noteheads' stems (CStemChunk::GetStemX) once stems exist; the
    // segment widths run from the measure edges until then.
    points_[kEndPoint].x = LayoutSegmentWidths();
    ComputeDefaultShape();
}

void CTieChunkData::ComputeDefaultShape() {
    // TODO: the side factors come from the noteheads' side flags once noteheads exist (a new notehead
    // has its flag set: 0.2 at the start, 1.2 at the end).
    startFactor_ = 0.2;
    endFactor_ = 1.2;
    // TODO: the mean staff space of the two noteheads' measures once noteheads know their measure.
    const int32_t unit = CMeasure::kDefaultStaffSpace;
    const int32_t total = std::max(1, points_[kEndPoint].x);
    const int32_t height = CurveHeight(unit, total, below_);
    points_[kControl1] = {total / 3, height};
    points_[kControl2] = {total / 3, height};
    // TODO: the end heights are the noteheads' height words x 256 -/+ 288 once noteheads report them.
}

int32_t CTieChunkData::GetProperty(int code) const {
    return code == kPropertyBelow ? (below_ ? 1 : 0) : CLongChunkData::GetProperty(code);
}

void CTieChunkData::SetProperty(int code, int32_t value) {
    if (code == kPropertyBelow)
        below_ = value != 0;
    else
        CLongChunkData::SetProperty(code, value);
}

void CTieChunkData::AddNote(CChunk* note) {
    SetNote(firstNote_ ? 1 : 0, note);
}

void CTieChunkData::SetNote(int index, CChunk* note) {
    if (index == 0)
        firstNote_ = note;
    else if (index == 1)
        secondNote_ = note;
    // TODO: set the notehead's starting (ending) tie pointer, which joins the MIDI notes, once noteheads
    // keep them.
}

void CTieChunkData::RemoveNote(CChunk* note) {
    if (!note)
        return;
    if (note == firstNote_)
        firstNote_ = nullptr;
    if (note == secondNote_)
        secondNote_ = nullptr;
    // TODO: clear the notehead's starting (ending) tie pointer once noteheads keep them.
}

bool CTieChunkData::ChainContains(const CChunk* note, int) const {
    // TODO: follow the ties ending at the first notehead and starting at the second once noteheads keep
    // their tie pointers.
    return note && (note == firstNote_ || note == secondNote_);
}

bool CTieChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        recorder->Begin(kCaptionDeleteTie);
        ChangePropertyWithUndo(recorder, kPropertyBelow, below_ ? 1 : 0);
        SetHiddenWithUndo(recorder, false);
        CArcChunkData::DeleteWithUndo(recorder);
        // TODO: COpLongChunkDeassociate of the second, then the first notehead once noteheads give the path
        // to themselves; the data's removal releases them meanwhile.
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
        recorder->End();
    } else {
        DetachAndDelete(nullptr);
    }
    return true;
}

void CTieChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    if (!firstNote_ || !secondNote_ || !recorder)
        return;
    // TODO: move the tie to its noteheads' staff (COpLongChunkChangeStaff) or delete it when they are on
    // different staves, once noteheads know their measure.
}

void CTieChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                              int32_t) {
    if (!staff || !recorder)
        return;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagTieData, id, 0));
    CLongChunkData* copy = staff->FindAttachedObject(id);
    if (!copy)
        return;
    for (CChunk* note : {firstNote_, secondNote_}) {
        CChunk* copied = note ? map.MapChunk(note->GetId()) : nullptr;
        if (!copied)
            continue;
        // TODO: COpLongChunkAssociate (copy, copied notehead) once noteheads give the path to themselves.
    }
}

// ---------------------------------------------------------------------------------------------------------
// CTieChunk

CTieChunk::CTieChunk(int32_t id, CTieChunkData* data) : CArcChunk(kTagTieSegment, id, data) {}

int CTieChunk::GetVoice() const {
    return GetData() ? GetData()->GetVoice() : -1;
}

void CTieChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t, std::vector<int32_t>& list) {
    CTieChunkData* data = GetTieData();
    if (!pool || !data)
        return;
    const int32_t a = data->GetPoint(CArcChunkData::kStartPoint).y;
    const int32_t b = data->GetPoint(CArcChunkData::kEndPoint).y;
    const int32_t heights[] = {a, a + data->GetPoint(CArcChunkData::kControl1).y, b,
                               b + data->GetPoint(CArcChunkData::kControl2).y};
    const int32_t low = *std::min_element(std::begin(heights), std::end(heights));
    const int32_t high = *std::max_element(std::begin(heights), std::end(heights));
    const int32_t index = pool->Take();
    // TODO: the record's two row widths start as "not yet computed" (-1) once hit rectangles carry them.
    pool->Get(index).Set(this, measureX + startX, low, measureX + endX, high, measureX + startX);
    list.push_back(index);
}
