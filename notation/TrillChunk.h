#pragma once
// Trill lines: the trill sign (with an optional accidental) at the start, then a wavy line. The stems
// under the line are played with the number of subnotes of its level.
#include "notation/StemSpanData.h"

class CTrillChunkData : public CStemSpanData {
public:
    static constexpr int32_t kDefaultHeight = 0x8801000;
    // Files from this version store the accidental; after the second also the voice and base height.
    static constexpr uint16_t kVersionWithAccidental = 520;
    static constexpr uint16_t kVersionWithVoice = 528;
    static constexpr int32_t kLevelMask = 0x3F;
    // Factory value of the document setting that gives a new trill its level.
    static constexpr int32_t kDefaultLevel = 5;

    explicit CTrillChunkData(int32_t id);

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;
    int GetAccidental() const override { return accidental_; }
    void RefreshMidi() override;

    int32_t GetTrillLevel() const { return trillLevel_ & kLevelMask; }
    int32_t GetTrillLevelField() const { return trillLevel_; }
    void SetTrillLevel(int32_t level);
    void SetAccidental(int32_t accidental) { accidental_ = accidental & 0xFF; }
    void SetPropertiesWithUndo(COperationRecorder* recorder, int32_t level);
    void SetAccidentalWithUndo(COperationRecorder* recorder, int32_t accidental);
    // Puts the begin marker just before the nearest event of its measure (and a same-measure end marker
    // just after it); nothing when no event is near enough.
    void SnapToEvent();

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
    void OnMemberAdded(CStemChunk* stem) override;
    void OnMemberRemoved(CStemChunk* stem) override;

private:
    int32_t trillLevel_ = kDefaultLevel;
    int32_t accidental_ = 0;
};

class CTrillChunk : public CStemSpanSegment {
public:
    static constexpr int kSymbolId = 16440;
    CTrillChunk(int32_t id, CTrillChunkData* data);
    CTrillChunkData* GetTrillData() const { return static_cast<CTrillChunkData*>(GetData()); }
    int GetSymbolId(CHitRect*) const override { return kSymbolId; }
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
    void SetAccidentalWithUndo(COperationRecorder* recorder, int32_t accidental);
};

CTrillChunkData* CreateTrillWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                     int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition);
