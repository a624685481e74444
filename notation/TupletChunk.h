#pragma once
// Tuplets: the notes between a begin and an end marker last normal/actual of their written value. Each
// segment draws the bracket with its label in its measure.
#include "notation/DurationChunk.h"
#include "notation/LongChunk.h"

#include <string>
#include <vector>

class CHitRectPool;

class CTupletChunkData : public CLongChunkData, public ITupletGroup {
public:
    // Own staff, step 16: four staff spaces above the top line.
    static constexpr int32_t kDefaultHeight = 0x8801000;
    // File versions from which the record holds the bracket heights, and (above) the voice.
    static constexpr uint16_t kVersionWithHeights = 514;
    static constexpr uint16_t kVersionWithVoice = 523;
    // Document preference "Triplet Angle": 0 flat, 1 beamed, 2 round, 3 none.
    static constexpr uint32_t kStylePreference = 8208;
    // Palette tools.
    static constexpr int kToolDuplet = 16498;
    static constexpr int kToolTriplet = 16499;
    static constexpr int kToolQuadruplet = 16500;
    static constexpr int kToolQuintuplet = 16501;
    static constexpr int kToolSextuplet = 16502;
    static constexpr int kToolCustom = 16503;
    static constexpr int kToolSeptuplet = 16561;
    // The bracket lies below the middle line of its staff under this height.
    static constexpr int32_t kMiddleLineHeight = 0x8800401;

    explicit CTupletChunkData(int32_t id);
    ~CTupletChunkData() override;

    void RebuildSegments() override;
    bool IsComplete() const override { return true; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void ReadBody(CZazReader& reader) override;
    int GetVoice() const override { return voice_; }
    void SetVoice(int voice) override { voice_ = voice; }
    int32_t GetEndExtension(int32_t u) const override { return u * 9 / 8 + u * 9 / 16; }
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;
    void CollectMembers() override;

    int32_t GetActual() const { return actual_; }
    int32_t GetNormal() const { return normal_; }
    const std::string& GetLabel() const { return label_; }
    void SetData(int32_t actual, int32_t normal, const std::string& label);
    void SetDataWithUndo(COperationRecorder* recorder, int32_t actual, int32_t normal,
                         const std::string& label);
    int32_t GetBracketPosition(int end) const;
    void SetBracketPosition(int end, int32_t height);
    void SetBracketPositionWithUndo(COperationRecorder* recorder, int end, int32_t height);
    // The document's tuplet style (0..3); 0 without a document.
    int GetStyle() const;
    // Flat and no-bracket styles keep the bracket level.
    bool IsLevelStyle() const { return GetStyle() == 0 || GetStyle() == 3; }

    const std::vector<CDurationChunk*>& Members() const { return members_; }
    void ClearMembers();
    // The member side of the duration protocol: the rests and stems call these as they join and leave.
    int32_t GetActualCount() const override { return actual_; }
    int32_t GetNormalCount() const override { return normal_; }
    void AddMember(CDurationChunk* member) override;
    void RemoveMember(CDurationChunk* member) override;
    bool StartsAtEvent(const CChunk* event) const;
    void UpdateVoiceFromMembers();

    // The palette tool of a pair of counts, and the label a new tuplet of them shows.
    static int SymbolIdFor(int32_t actual, int32_t normal);
    static std::string DefaultLabel(int32_t actual, int32_t normal);

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;

private:
    std::vector<CDurationChunk*> members_;
    int32_t actual_ = 3;
    int32_t normal_ = 2;
    std::string label_ = "3";
    int voice_ = -1;
    int32_t startHeight_ = kDefaultHeight;
    int32_t endHeight_ = kDefaultHeight;
};

class CTupletChunk : public CLongChunk {
public:
    CTupletChunk(int32_t id, CTupletChunkData* data);

    CTupletChunkData* GetTupletData() const { return static_cast<CTupletChunkData*>(GetData()); }
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    int GetSymbolId(CHitRect* rect) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

CTupletChunkData* CreateTupletWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                       int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition);
