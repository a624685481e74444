/*
 * Keeps an ossia's segments in step with its two markers, and hides or shows the measures of an
 * ossia staff to match. A rebuild walks the segments afresh and then lays them out: first the x
 * range of each one, then the running widths on either side. Marker moves and deletion go through
 * the recorder, with a moved marker snapped to nearby measure ends. TidyOssiaStaffWithUndo finds
 * the covered measures through the segments, so these must be up to date before it runs.
 */
#include "notation/OssiaChunk.h"

#include "notation/MeasureChunkOperations.h"
#include "notation/StemSpanData.h"
#include "notation/SymbolFilters.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <set>

COssiaChunkData::COssiaChunkData(int32_t id) : CLongChunkData(kTagOssiaData, id) {}

std::unique_ptr<CLongChunk> COssiaChunkData::MakeSegment(int32_t id) {
    return std::make_unique<COssiaChunk>(id, this);
}

void COssiaChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
    LayoutSegments();
}

void COssiaChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    LayoutSegmentWidths();
    // A marker at a measure's very start or end leaves the segment the whole measure there.
    CLongChunk* first = segments_.front();
    CLongChunk* last = segments_.back();
    first->startX = beginMarker_ && beginMarker_->GetPosition() != 0 ? beginMarker_->GetX() : 0;
    // With an end marker inside the measure, endX keeps the value it already has; a segment
    // without a measure ends at 0. Both ends must be final here, because the sums below read them.
    if (!endMarker_ || endMarker_->GetPosition() == kMeasureEnd)
        last->endX = last->GetMeasure() ? last->GetMeasure()->GetSystemWidth() : 0;
    int32_t sum = 0;
    for (CLongChunk* segment : segments_) {
        // Segments 300, 500 and 200 wide get widthBefore 0, 300 and 800, and from the backward
        // pass widthAfter 700, 200 and 0.
        segment->widthBefore = sum;
        sum += segment->endX - segment->startX;
    }
    int32_t after = 0;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        (*it)->widthAfter = after;
        after += (*it)->endX - (*it)->startX;
    }
}

void COssiaChunkData::OnMarkerMoved(COperationRecorder* recorder) {
    if (!recorder)
        return;
    for (CLongChunkEnd* marker : {beginMarker_, endMarker_}) {
        if (!marker)
            continue;
        // Position 1637 snaps to 0 while 1638 stays. A marker already at 0 is skipped, so no move
        // that changes nothing is recorded.
        if (marker->GetPosition() < kSnapDistance && marker->GetPosition() != 0)
            recorder->Execute(std::make_unique<COpMeasureChunkMove>(marker, 0));
        else if (marker->GetPosition() > kMeasureSpan - kSnapDistance && marker->GetPosition() != kMeasureEnd)
            recorder->Execute(std::make_unique<COpMeasureChunkMove>(marker, kMeasureEnd));
    }
    if (beginMarker_ && endMarker_ && beginMarker_->GetMeasure() == endMarker_->GetMeasure() &&
        beginMarker_->GetPosition() >= endMarker_->GetPosition()) {
        // Both positions are read before the first move changes one of them. With begin at 500 and
        // end at 400, begin goes to 399 and end to 501, so the markers swap sides and stay apart
        // even if they had met.
        const int32_t begin = beginMarker_->GetPosition();
        const int32_t end = endMarker_->GetPosition();
        recorder->Execute(std::make_unique<COpMeasureChunkMove>(beginMarker_, end - 1));
        recorder->Execute(std::make_unique<COpMeasureChunkMove>(endMarker_, begin + 1));
    }
}

bool COssiaChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording)
        recorder->Begin(0);
    DeleteMarkersAndData(recorder);
    if (recording)
        recorder->End();
    return true;
}

COssiaChunk::COssiaChunk(int32_t id, COssiaChunkData* data) : CLongChunk(kTagOssiaSegment, id, data) {}

bool COssiaChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int, uint32_t flags) const {
    if (flags & 1)
        return false;
    return (modeWord & symfilter::kModeSelect) != 0;
}

void COssiaChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t, std::vector<int32_t>& list) {
    if (!pool || !GetData())
        return;
    const int32_t index = pool->Take();
    // The band reaches 256 units to either side of kHeight. The record stays in the pool and the
    // list receives just its index.
    pool->Get(index).Set(this, measureX + startX, COssiaChunkData::kHeight - 256, measureX + endX,
                         COssiaChunkData::kHeight + 256, measureX + startX);
    list.push_back(index);
}

COssiaChunkData* CreateOssiaWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                     int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition) {
    return dynamic_cast<COssiaChunkData*>(CreateKindSpanWithUndo(recorder, kTagOssiaData, 0, beginMeasure,
                                                                 beginPosition, endMeasure, endPosition));
}

void TidyOssiaStaffWithUndo(COperationRecorder& recorder, CStaff& staff) {
    // Without this test an ordinary staff, which has no ossia to cover its measures, would have
    // them hidden.
    if (!staff.IsOssia())
        return;
    std::set<const CMeasure*> covered;
    for (const auto& data : staff.AttachedObjects())
        if (data->GetTag() == kTagOssiaData)
            for (const CLongChunk* segment : data->Segments())
                covered.insert(segment->GetMeasure());
    for (int i = 0; i < staff.GetMeasureCount(); ++i) {
        CMeasure* measure = staff.GetMeasure(i);
        const bool shown = covered.count(measure) != 0;
        // Measures already in the right state get no operation. The operation takes a hide flag,
        // hence the negation.
        if (measure && measure->IsShown() != shown)
            recorder.Execute(std::make_unique<COpHideMeasure>(measure, !shown));
    }
}
