#pragma once
// Ossias: on an ossia staff, the stretch of measures where the alternative version applies. The span draws
// nothing itself; the ossia staff shows its measures only where an ossia runs through them.
#include "notation/LongChunk.h"

class CHitRectPool;

class COssiaChunkData : public CLongChunkData {
public:
    // The middle line of a five-line staff.
    static constexpr int32_t kHeight = 0x08800400;
    // Markers within 5 % of a measure end snap to it.
    static constexpr int32_t kSnapDistance = 1638;
    static constexpr int32_t kMeasureEnd = 0x7FFF;

    explicit COssiaChunkData(int32_t id);

    void RebuildSegments() override;
    void LayoutSegments() override;
    bool IsComplete() const override { return true; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void OnMarkerMoved(COperationRecorder* recorder) override;
    bool HasBaseHeight() const override { return true; }
    int32_t GetBaseHeight() const override { return kHeight; }
    void SetBaseHeightWithUndo(COperationRecorder*, int32_t) override {}

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
};

class COssiaChunk : public CLongChunk {
public:
    COssiaChunk(int32_t id, COssiaChunkData* data);
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect*) const override { return 0; }
    int32_t GetHandleHeight() const override { return COssiaChunkData::kHeight; }
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

COssiaChunkData* CreateOssiaWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                     int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition);
// Shows the ossia staff's measures where an ossia runs through them and hides the others (with undo).
void TidyOssiaStaffWithUndo(COperationRecorder& recorder, CStaff& staff);
