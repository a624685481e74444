#include "notation/BeamChunk.h"

#include "notation/LongChunkOperations.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {
constexpr uint32_t kStemTag = MakeTag("stem");
constexpr size_t kMemberRow = 2;
// The band a beam segment's hit rectangle covers.
constexpr int32_t kHitLow = 0x800C00;
constexpr int32_t kHitHigh = 0x800E00;
// Beam handles: kind 1, x converted through the row.
constexpr int32_t kBeamHandleKind = 1;

int32_t WithModeOf(int32_t height, int32_t modeSource) {
    return (height & ~kHeightModeMask) | (modeSource & kHeightModeMask);
}
} // namespace

CBeamChunkData::CBeamChunkData(int32_t id) : CLongChunkData(kTagBeamData, id) {}

CBeamChunkData::~CBeamChunkData() {
    // TODO: every stem forgets its beam (its set-beam operation with none) once stems keep their beam.
    stems_.clear();
}

std::unique_ptr<CLongChunk> CBeamChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CBeamChunk>(id, this);
}

bool CBeamChunkData::GetSavedSelection() const {
    return std::count_if(stems_.begin(), stems_.end(),
                         [](const CChunk* s) { return s->GetSavedSelection(); }) >= 2;
}

void CBeamChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    std::vector<uint32_t> ids;
    for (const CChunk* stem : stems_)
        ids.push_back(static_cast<uint32_t>(stem->GetId()));
    writer.WriteIdList(ids);
    writer.WriteInt(static_cast<uint32_t>(startHeight_), 4);
    writer.WriteInt(static_cast<uint32_t>(endHeight_), 4);
}

void CBeamChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    ReadLinkRow(reader, kMemberRow);
    startHeight_ = reader.ReadI32();
    endHeight_ = reader.ReadI32();
}

void CBeamChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    if (object->GetTag() != kStemTag || !FindInLinkRow(int(kMemberRow), object->GetId()))
        return;
    auto* stem = dynamic_cast<CChunk*>(object);
    if (stem && std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        stems_.push_back(stem);
}

void CBeamChunkData::AfterLoad() {
    CLongChunkData::AfterLoad();
    // TODO: sort the stems by (system index, event position) once stems know their vertical event.
}

bool CBeamChunkData::IsHidden() const {
    return stems_.empty() || stems_.front()->IsHidden();
}

int CBeamChunkData::GetVoice() const {
    return stems_.empty() ? -1 : stems_.front()->GetVoice();
}

bool CBeamChunkData::IsFirstSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.front() == segment;
}

bool CBeamChunkData::IsLastSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.back() == segment;
}

CChunk* CBeamChunkData::GetNextStem(const CChunk* stem) const {
    auto it = std::find(stems_.begin(), stems_.end(), stem);
    return it == stems_.end() || it + 1 == stems_.end() ? nullptr : *(it + 1);
}

CChunk* CBeamChunkData::GetPreviousStem(const CChunk* stem) const {
    auto it = std::find(stems_.begin(), stems_.end(), stem);
    return it == stems_.end() || it == stems_.begin() ? nullptr : *(it - 1);
}

void CBeamChunkData::AddStem(CChunk* stem) {
    if (!stem)
        return;
    // TODO: tell the stem its beam (its set-beam operation) and leave it out when it refuses, once stems
    // keep their beam.
    if (std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        stems_.push_back(stem);
    RebuildSegments();
}

void CBeamChunkData::RemoveStem(CChunk* stem) {
    // TODO: tell the stem it has no beam once stems keep their beam.
    stems_.erase(std::remove(stems_.begin(), stems_.end(), stem), stems_.end());
    RebuildSegments();
}

void CBeamChunkData::AssociateWithUndo(COperationRecorder* recorder, CChunk* stem) {
    // TODO: COpLongChunkAssociate (beam, stem) when recording, once stems give the path to themselves.
    (void)recorder;
    AddStem(stem);
}

void CBeamChunkData::MoveStemTo(COperationRecorder* recorder, CChunk* stem, CBeamChunkData* target) {
    // TODO: COpLongChunkDeassociate (this, stem) when recording, once stems give the path to themselves.
    RemoveStem(stem);
    target->AssociateWithUndo(recorder, stem);
}

bool CBeamChunkData::IsFirstStemDown() const {
    // TODO: the first stem's signed length is at most 0, once stems exist.
    return false;
}

bool CBeamChunkData::IsFirstStemGrace() const {
    // TODO: the first stem's grace query, once stems exist.
    return false;
}

void CBeamChunkData::SetStartPosition(int32_t height) {
    startHeight_ = height;
    if ((endHeight_ & kHeightModeMask) != (height & kHeightModeMask))
        endHeight_ = WithModeOf(endHeight_, height);
}

void CBeamChunkData::SetEndPosition(int32_t height) {
    endHeight_ = height;
    if ((startHeight_ & kHeightModeMask) != (height & kHeightModeMask))
        startHeight_ = WithModeOf(startHeight_, height);
}

void CBeamChunkData::SetStartPositionWithUndo(COperationRecorder* recorder, int32_t height) {
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpBeamPitchEx>(this, kStartEnd, height));
    else
        SetStartPosition(height);
}

void CBeamChunkData::SetEndPositionWithUndo(COperationRecorder* recorder, int32_t height) {
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpBeamPitchEx>(this, kEndEnd, height));
    else
        SetEndPosition(height);
}

void CBeamChunkData::AutoPositionWithUndo(COperationRecorder* recorder) {
    if (stems_.empty())
        return;
    // TODO: place both ends three steps beyond the stems' outermost noteheads (and flip the last stem to
    // the first one's direction) once stems report their direction, top and bottom.
    (void)recorder;
    LayoutSegments();
}

void CBeamChunkData::MirrorWithUndo(COperationRecorder* recorder) {
    // TODO: mirror the line about the first and last stems' noteheads once stems report their top and
    // bottom.
    (void)recorder;
}

void CBeamChunkData::SplitAfterWithUndo(COperationRecorder* recorder, CChunk* stem) {
    if (stems_.empty() || stems_.back() == stem ||
        std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        return;
    CBeamChunkData* other = CreateBeamDataWithUndo(recorder, GetStaff());
    if (!other)
        return;
    while (!stems_.empty() && stems_.back() != stem)
        MoveStemTo(recorder, stems_.back(), other);
    other->AutoPositionWithUndo(recorder);
    AutoPositionWithUndo(recorder);
}

void CBeamChunkData::SplitBeforeWithUndo(COperationRecorder* recorder, CChunk* stem) {
    if (stems_.empty() || stems_.front() == stem ||
        std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        return;
    CBeamChunkData* other = CreateBeamDataWithUndo(recorder, GetStaff());
    if (!other)
        return;
    while (!stems_.empty() && stems_.front() != stem)
        MoveStemTo(recorder, stems_.front(), other);
    other->AutoPositionWithUndo(recorder);
    AutoPositionWithUndo(recorder);
}

void CBeamChunkData::MergeWithUndo(COperationRecorder* recorder, CBeamChunkData* other) {
    if (!other || other == this)
        return;
    const std::vector<CChunk*> moving = other->stems_;
    for (CChunk* stem : moving)
        other->MoveStemTo(recorder, stem, this);
    other->DeleteWithUndo(recorder);
}

CBeamChunkData* CBeamChunkData::CreateBeamDataWithUndo(COperationRecorder* recorder, CStaff* staff) {
    if (!recorder || !staff)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagBeamData, id, 0));
    else
        CreateLongChunkData(staff, kTagBeamData, id, 0);
    return dynamic_cast<CBeamChunkData*>(staff->FindAttachedObject(id));
}

bool CBeamChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        SetStartPositionWithUndo(recorder, startHeight_);
        SetEndPositionWithUndo(recorder, endHeight_);
    }
    // TODO: COpLongChunkDeassociate (beam, stem) for every stem once stems give the path to themselves;
    // the data's removal releases them meanwhile.
    if (recording)
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
    else
        DetachAndDelete(nullptr);
    return true;
}

void CBeamChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    if (stems_.empty() || !recorder)
        return;
    // TODO: move the beam to its stems' staff or delete it when they are on several staves, once stems
    // know their measure.
}

void CBeamChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                               int32_t) {
    if (!staff || !recorder)
        return;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagBeamData, id, 0));
    auto* copy = dynamic_cast<CBeamChunkData*>(staff->FindAttachedObject(id));
    if (!copy)
        return;
    for (CChunk* stem : stems_)
        if (CChunk* copied = map.MapChunk(stem->GetId()))
            copy->AssociateWithUndo(recorder, copied);
    // TODO: shift both heights by the pitch difference of the first stems' first noteheads once noteheads
    // report their height words.
    copy->SetStartPositionWithUndo(recorder, startHeight_);
    copy->SetEndPositionWithUndo(recorder, endHeight_);
}

CMeasure* CBeamChunkData::GetFirstMeasure() const {
    // TODO: the measure of the first stem once stems know their vertical event.
    return nullptr;
}

CMeasure* CBeamChunkData::GetLastMeasure() const {
    // TODO: the measure of the last stem once stems know their vertical event.
    return nullptr;
}

void CBeamChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
    // TODO: distribute the stems over the segments by their measures once stems know their vertical event.
    for (CLongChunk* segment : segments_)
        static_cast<CBeamChunk*>(segment)->segmentStems.clear();
}

void CBeamChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    totalLength_ = LayoutSegmentWidths();
    // TODO: hand every stem its beam height (HeightAt at its x along the beam) and compute each segment's
    // level table with its neighbours' levels once stems report their x and note value.
    for (CLongChunk* segment : segments_) {
        auto* beam = static_cast<CBeamChunk*>(segment);
        beam->levels = ComputeLevels({}, 0, 0, beam->endX - beam->startX);
    }
}

int32_t CBeamChunkData::HeightAt(int32_t startHeight, int32_t endHeight, int32_t totalLength, int32_t along) {
    if (totalLength <= 0)
        return startHeight;
    return startHeight + int32_t(double(along) / double(totalLength) * double(endHeight - startHeight));
}

std::vector<CBeamLevel> CBeamChunkData::ComputeLevels(const std::vector<CBeamStemInfo>& stems,
                                                      int32_t previousLevels, int32_t nextLevels,
                                                      int32_t width) {
    const size_t count = stems.size();
    std::vector<CBeamLevel> levels(count + 2);
    if (previousLevels > 0)
        levels[0].right = levels[0].own = previousLevels;
    if (nextLevels > 0)
        levels[count + 1].left = levels[count + 1].own = nextLevels;
    levels[count + 1].x = width;
    for (size_t i = 0; i < count; ++i) {
        levels[i + 1].own = stems[i].levels;
        levels[i + 1].x = stems[i].x;
        levels[i + 1].previousSide = stems[i].hookSide == 0;
    }
    for (size_t i = 1; i <= count; ++i) {
        levels[i].left = std::min(levels[i - 1].own, levels[i].own);
        levels[i].right = std::min(levels[i + 1].own, levels[i].own);
    }
    // A stem with more levels than both neighbours gets partial lines on one side.
    for (size_t i = 1; i <= count; ++i) {
        CBeamLevel& level = levels[i];
        if (level.own == level.left || level.own == level.right)
            continue;
        if (i == count && levels[count + 1].left == 0)
            level.left = level.own;
        else if (i == 1 && levels[0].right == 0)
            level.right = level.own;
        else if (level.previousSide)
            level.left = level.own;
        else
            level.right = level.own;
    }
    return levels;
}

// ---------------------------------------------------------------------------------------------------------
// CBeamChunk

CBeamChunk::CBeamChunk(int32_t id, CBeamChunkData* data) : CLongChunk(kTagBeamSegment, id, data) {}

bool CBeamChunk::StartsHere() const {
    return GetBeamData() && GetBeamData()->IsFirstSegment(this);
}

bool CBeamChunk::EndsHere() const {
    return GetBeamData() && GetBeamData()->IsLastSegment(this);
}

void CBeamChunk::Drag(CHandleRecord* handle, int32_t, int32_t y, COperationRecorder* recorder) {
    CBeamChunkData* data = GetBeamData();
    if (!handle || !data)
        return;
    if (handle->subKind == 0)
        data->SetStartPositionWithUndo(recorder, y);
    else if (handle->subKind == 1)
        data->SetEndPositionWithUndo(recorder, y);
}

void CBeamChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    CBeamChunkData* data = GetBeamData();
    if (!pool || !rect || !data)
        return;
    auto add = [&](int32_t x, int32_t y, int32_t subKind) {
        const int32_t index = pool->Take();
        CHandleRecord& handle = pool->Get(index);
        handle.Attach(x, y, kBeamHandleKind, this, subKind);
        handle.row = rect->row;
        handle.flags = (handle.flags | CHandleRecord::kFlagBeam) & ~CHandleRecord::kFlagRawX;
        editorHandles.push_back(index);
    };
    if (StartsHere())
        add(rect->left, data->GetStartHeight(), 0);
    if (EndsHere())
        add(rect->right, data->GetEndHeight(), 1);
}

void CBeamChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t, std::vector<int32_t>& list) {
    if (!pool)
        return;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, measureX + startX, kHitLow, measureX + endX, kHitHigh, measureX + startX);
    list.push_back(index);
}
