#include "notation/SlurChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Edit-mode bits the span segments react to.

// A control point never comes within one step of its end's height.
int32_t AwayFromEnd(int32_t d) {
    if (std::abs(d) < CArcChunkData::kStep)
        return d <= 0 ? -CArcChunkData::kStep : CArcChunkData::kStep;
    return d;
}

int32_t WithOwnStaffMode(int32_t height) {
    return (height & kHeightModeMask) == 0 ? height + kHeightOwnStaff : height;
}

const CVerticalEventChunk* EventOf(const CChunk* member) {
    const auto* stem = dynamic_cast<const CStemChunk*>(member);
    return stem ? stem->GetVerticalEvent() : nullptr;
}

// The first notehead's height word without its staff bits; 0 without one.
int32_t FirstHeadStep(const CChunk* member) {
    const auto* stem = dynamic_cast<const CStemChunk*>(member);
    const CNoteChunk* head = stem ? stem->GetNoteHeadAt(0) : nullptr;
    return head ? head->GetStep() : 0;
}

} // namespace

bool SpanSegmentMatchesFilter(uint32_t modeWord, int paletteId, uint32_t flags, const int* kindIds,
                              int count) {
    if (flags & 1)
        return true;
    if (modeWord & symfilter::kModeDelete) {
        if (paletteId == 0 || std::find(kindIds, kindIds + count, paletteId) != kindIds + count)
            return true;
    }
    if (modeWord & (symfilter::kModeSelect | symfilter::kModeVoice | symfilter::kModeProperties))
        return true;
    return (modeWord & symfilter::kModeInsert) && (modeWord & symfilter::kModeHiddenSymbols) &&
           paletteId == 0;
}

// ---------------------------------------------------------------------------------------------------------
// CSlurChunkData

CSlurChunkData::CSlurChunkData(int32_t id) : CArcChunkData(kTagSlurData, id) {
    points_[kStartPoint].y = kDefaultHeight;
    points_[kEndPoint].y = kDefaultHeight;
    points_[kControl1] = {kDefaultControlDx, kDefaultControlDy};
    points_[kControl2] = {kDefaultControlDx, kDefaultControlDy};
    // A new slur plays with the user's chosen extension; a loaded one reads its own over this.
    IPropertiesOwner* owner = GetProgramOwner();
    const int32_t stored = owner ? prefs::GetSettingInt(owner, ProgSetting::kSlurPlayback) : -1;
    if (stored >= 0)
        extendDuration_ = stored & 0xFF;
    // Its MIDI renderer is made and fed by the conversion of the measures the span lies in.
}

CSlurChunkData::~CSlurChunkData() {
    ClearMembers();
}

std::unique_ptr<CLongChunk> CSlurChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CSlurChunk>(id, this);
}

void CSlurChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
    CollectMembers();
    LayoutSegments();
}

void CSlurChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    points_[kEndPoint].x = LayoutSegmentWidths();
}

void CSlurChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    WriteArcBody(writer);
    writer.WriteInt(static_cast<uint8_t>(int8_t(voice_)), 1);
    writer.WriteInt(static_cast<uint32_t>(extendDuration_ & 0xFF), 1);
    writer.WriteInt(auxFlag_ ? 1 : 0, 1);
}

void CSlurChunkData::ReadBody(CZazReader& reader) {
    CArcChunkData::ReadBody(reader);
    points_[kStartPoint].y = WithOwnStaffMode(points_[kStartPoint].y);
    points_[kEndPoint].y = WithOwnStaffMode(points_[kEndPoint].y);
    voice_ = int8_t(reader.ReadByte());
    extendDuration_ = reader.ReadByte();
    auxFlag_ = reader.ReadByte() != 0;
}

void CSlurChunkData::SetExtendDuration(int32_t value, bool enabled) {
    extendDuration_ = (value & 0x7F) | (enabled ? 0 : kExtendOffBit);
    RefreshMidi();
    RefreshMidiTrack();
}

void CSlurChunkData::SetExtendDurationWithUndo(COperationRecorder* recorder, int32_t value, bool enabled) {
    if (!IsRecording(recorder)) {
        SetExtendDuration(value, enabled);
        return;
    }
    recorder->Begin(kCaptionSlurProperties);
    recorder->Execute(std::make_unique<COpSlurExtendDurationValue>(this, value, enabled));
    recorder->End();
}

bool CSlurChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        recorder->Begin(kCaptionDeleteLegato);
        SetVoiceWithUndo(recorder, -1);
        SetHiddenWithUndo(recorder, false);
        CArcChunkData::DeleteWithUndo(recorder);
    }
    for (CLongChunkEnd* marker : {beginMarker_, endMarker_}) {
        if (!marker)
            continue;
        if (recording) {
            recorder->Execute(std::make_unique<COpLongChunkEndDel>(marker));
        } else if (CMeasure* measure = marker->GetMeasure()) {
            std::unique_ptr<CMeasureChunk> owned = measure->TakeChunk(marker);
        }
    }
    if (recording) {
        // The extension is recorded as it is; undo gives it back with the data.
        recorder->Execute(
            std::make_unique<COpSlurExtendDurationValue>(this, GetExtendDuration(), !IsExtendDurationOff()));
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
        recorder->End();
    } else {
        DetachAndDelete(nullptr);
    }
    return true;
}

void CSlurChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) {
    const auto* slur = dynamic_cast<const CSlurChunkData*>(&source);
    if (!slur)
        return;
    for (int i = 0; i < 4; ++i) {
        const Point p = slur->GetPoint(i);
        ChangePoint(recorder, i, p.x, p.y);
    }
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpSlurExtendDurationValue>(this, slur->GetExtendDuration(),
                                                                       !slur->IsExtendDurationOff()));
    else
        SetExtendDuration(slur->GetExtendDuration(), !slur->IsExtendDurationOff());
}

void CSlurChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                               int32_t shift) {
    if (!staff || !recorder)
        return;
    CMeasure *beginMeasure = nullptr, *endMeasure = nullptr;
    int32_t beginPosition = 0, endPosition = 0;
    if (!FindCloneTargets(map, shift, beginMeasure, beginPosition, endMeasure, endPosition))
        return;
    const CStaff* beginStaff = beginMeasure->GetStaff();
    const CStaff* endStaff = endMeasure->GetStaff();
    if (!beginStaff || !endStaff ||
        endStaff->IndexOfMeasure(endMeasure) < beginStaff->IndexOfMeasure(beginMeasure))
        return;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagSlurData, id, 0));
    auto* copy = dynamic_cast<CSlurChunkData*>(staff->FindAttachedObject(id));
    if (!copy)
        return;
    CreateCloneMarkers(copy, recorder, beginMeasure, beginPosition, endMeasure, endPosition);
    copy->CopyPropertiesWithUndo(recorder, *this);
    copy->CollectMembers();
    if (members_.empty() || copy->members_.empty())
        return;
    // The copy keeps its shape relative to its notes: a paste at another pitch moves both ends with it.
    // Heights wrap rather than overflow when a damaged file gave the heads absurd positions.
    const uint32_t d = (static_cast<uint32_t>(FirstHeadStep(copy->members_.front())) -
                        static_cast<uint32_t>(FirstHeadStep(members_.front()))) *
                       uint32_t(kStep);
    copy->SetEndHeightWithUndo(recorder, true, static_cast<int32_t>(uint32_t(GetEndHeight(true)) + d));
    copy->SetEndHeightWithUndo(recorder, false, static_cast<int32_t>(uint32_t(GetEndHeight(false)) + d));
}

void CSlurChunkData::AddMember(CChunk* chunk) {
    // Only stems carry the stem tag: the tag names the class.
    if (!chunk || chunk->GetTag() != kTagStem ||
        std::find(members_.begin(), members_.end(), chunk) != members_.end())
        return;
    auto* stem = static_cast<CStemChunk*>(chunk);
    members_.push_back(stem);
    // Both sides keep the link, so that the stem that goes takes itself out of the slur.
    stem->AddSlur(this);
    // The MIDI model follows through the score change that the operation reported.
}

void CSlurChunkData::RemoveMember(CChunk* chunk) {
    auto it = std::find(members_.begin(), members_.end(), chunk);
    if (it == members_.end())
        return;
    members_.erase(it);
    if (auto* stem = dynamic_cast<CStemChunk*>(chunk))
        stem->RemoveSlur(this);
    // The MIDI model follows through the score change that the operation reported.
}

void CSlurChunkData::ClearMembers() {
    while (!members_.empty())
        RemoveMember(members_.back());
}

void CSlurChunkData::CollectMembers() {
    ClearMembers();
    // The stems are found first, so that the list takes their room at once instead of growing stem by stem.
    thread_local std::vector<CStemChunk*> found;
    found.clear();
    ForEachDurationBetweenMarkers(voice_, [](CDurationChunk* member) {
        if (member->GetTag() == kTagStem)
            found.push_back(static_cast<CStemChunk*>(member));
    });
    members_.reserve(found.size());
    for (CStemChunk* stem : found)
        stem->AddSlur(this);
}

void CSlurChunkData::RefreshMidi() {
    // The MIDI model follows through the score change that the operation reported: converting the measures
    // again feeds the span's renderer its notes.
}

void CSlurChunkData::MarkMembers(bool flag) {
    for (CChunk* member : members_) {
        if (flag)
            member->Highlight();
        else
            member->Unhighlight();
    }
}

bool CSlurChunkData::IsFirstMemberEvent(const CChunk* event) const {
    return !members_.empty() && event && EventOf(members_.front()) == event;
}

bool CSlurChunkData::IsLastMemberEvent(const CChunk* event) const {
    return !members_.empty() && event && EventOf(members_.back()) == event;
}

int CSlurChunkData::CountMemberEvents() const {
    int count = 0;
    const CVerticalEventChunk* previous = nullptr;
    for (size_t i = 0; i < members_.size(); ++i) {
        const CVerticalEventChunk* event = EventOf(members_[i]);
        if (i == 0 || event != previous)
            ++count;
        previous = event;
    }
    return count;
}

void CSlurChunkData::SetDirectionWithUndo(COperationRecorder* recorder, bool below) {
    if (CStaff* staff = GetStaff())
        staff->RebuildSpanSegments();
    if (members_.empty())
        return;
    SetCurveSideWithUndo(recorder, !below);
    // Two steps beyond the outermost notes of the first and the last slurred events.
    constexpr int32_t kClearance = 2 * kStep;
    const auto endHeight = [below](const CChunk* member, int32_t fallback) {
        const CVerticalEventChunk* event = EventOf(member);
        if (!event)
            return fallback;
        return below ? event->GetBottom(false) - kClearance : event->GetTop(false) + kClearance;
    };
    SetEndHeightWithUndo(recorder, true, endHeight(members_.front(), GetEndHeight(true)));
    SetEndHeightWithUndo(recorder, false, endHeight(members_.back(), GetEndHeight(false)));
    FitControlPointsWithUndo(recorder);
}

CSlurChunkData* CreateSlurWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                   int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition) {
    return dynamic_cast<CSlurChunkData*>(CreateMarkedSpanWithUndo(recorder, kTagSlurData, kTagSlurBegin,
                                                                  kTagSlurEnd, beginMeasure, beginPosition,
                                                                  endMeasure, endPosition));
}

// ---------------------------------------------------------------------------------------------------------
// CSlurChunk

CSlurChunk::CSlurChunk(int32_t id, CSlurChunkData* data) : CArcChunk(kTagSlurSegment, id, data) {}

int CSlurChunk::GetSymbolId(CHitRect*) const {
    return CSlurChunkData::kSymbolId;
}

bool CSlurChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    const int ids[] = {CSlurChunkData::kSymbolId};
    return SpanSegmentMatchesFilter(modeWord, paletteId, flags, ids, 1);
}

int CSlurChunk::GetVoice() const {
    return GetData() ? GetData()->GetVoice() : -1;
}

void CSlurChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t u, std::vector<int32_t>& list) {
    CSlurChunkData* data = GetSlurData();
    if (!pool || !data)
        return;
    const auto [low, high] = data->GetHeightRange();
    int32_t left = measureX + startX - GetStartOffset(u);
    int32_t right = measureX + endX + GetEndOffset(u);
    if (right < left)
        left = right = measureX + startX;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, left, low, right, high, measureX + startX);
    list.push_back(index);
}

void CSlurChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    CSlurChunkData* data = GetSlurData();
    if (!pool || !rect || !data)
        return;
    const int32_t u = rect->row ? rect->row->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
    const auto c1 = data->GetPoint(CArcChunkData::kControl1);
    const auto c2 = data->GetPoint(CArcChunkData::kControl2);
    const int32_t a = data->GetPoint(CArcChunkData::kStartPoint).y;
    const int32_t b = data->GetPoint(CArcChunkData::kEndPoint).y;
    const int32_t p0x = rect->left - widthBefore;
    const int32_t p3x = rect->right + widthAfter;
    auto add = [&](int32_t x, int32_t y, int32_t subKind, int32_t offset) {
        const int32_t index = pool->Take();
        CHandleRecord& handle = pool->Get(index);
        handle.Attach(x, y, kSpanHandleKind, this, subKind);
        handle.row = rect->row;
        handle.extra = offset;
        handle.flags |= CHandleRecord::kFlagRawX;
        editorHandles.push_back(index);
        return index;
    };
    if (StartsHere()) {
        const int32_t end = add(p0x, a, 0, GetStartOffset(u));
        const int32_t control = add(p0x + c1.x, a + c1.y, 1, GetStartOffset(u));
        pool->Get(end).LinkPartner(control);
    }
    if (EndsHere()) {
        const int32_t control = add(p3x - c2.x, b + c2.y, 2, GetEndOffset(u));
        const int32_t end = add(p3x, b, 3, GetEndOffset(u));
        pool->Get(control).LinkPartner(end);
    }
}

void CSlurChunk::Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) {
    CSlurChunkData* data = GetSlurData();
    if (!handle || !data || !recorder)
        return;
    const auto start = data->GetPoint(CArcChunkData::kStartPoint);
    const auto end = data->GetPoint(CArcChunkData::kEndPoint);
    const auto c1 = data->GetPoint(CArcChunkData::kControl1);
    const auto c2 = data->GetPoint(CArcChunkData::kControl2);
    switch (handle->subKind) {
    case 0:
        recorder->Execute(std::make_unique<COpArcChangePoint>(data, CArcChunkData::kStartPoint, start.x, y));
        if (CLongChunkEnd* marker = data->GetBeginMarker())
            marker->MoveToX(x + handle->extra, handle->row, recorder);
        break;
    case 1:
        recorder->Execute(std::make_unique<COpArcChangePoint>(
            data, CArcChunkData::kControl1, std::max(0, c1.x + x - handle->x), AwayFromEnd(y - start.y)));
        break;
    case 2:
        recorder->Execute(std::make_unique<COpArcChangePoint>(
            data, CArcChunkData::kControl2, std::max(0, c2.x + handle->x - x), AwayFromEnd(y - end.y)));
        break;
    case 3:
        recorder->Execute(std::make_unique<COpArcChangePoint>(data, CArcChunkData::kEndPoint, end.x, y));
        if (CLongChunkEnd* marker = data->GetEndMarker())
            marker->MoveToX(x - handle->extra, handle->row, recorder);
        break;
    default:
        break;
    }
}
