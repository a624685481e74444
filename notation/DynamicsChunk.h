#pragma once
// Gradual dynamics: the hairpin (a wedge opening or closing) and the crescendo text (the word followed by
// a dashed extent line). Both carry a kind, a base height, a voice and the MIDI velocities at their two
// ends, and collect the stems they cover.
#include "notation/StemSpanData.h"

class CDynamicsChunkData : public CStemSpanData {
public:
    static constexpr int kCrescendo = 1;
    static constexpr int kDecrescendo = 2;
    // Files after this version store the voice.
    static constexpr uint16_t kVersionWithVoice = 523;
    // Factory values of the document settings that give a new span its velocities.
    static constexpr int32_t kDefaultLowVelocity = 50;
    static constexpr int32_t kDefaultHighVelocity = 105;

    CDynamicsChunkData(uint32_t tag, int32_t id, int kind, int32_t baseHeight);

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void RefreshMidi() override;

    void CopyMembers(std::vector<CStemChunk*>& list) const;
    int32_t GetBeginVelocity() const { return beginVelocity_; }
    int32_t GetEndVelocity() const { return endVelocity_; }
    void SetBeginVelocity(int32_t velocity);
    void SetEndVelocity(int32_t velocity);
    void SetBeginEndVelocityWithUndo(COperationRecorder* recorder, int32_t begin, int32_t end);
    bool IsCrescendo() const { return kind_ == kCrescendo; }

protected:
    void OnMemberAdded(CStemChunk* stem) override;
    void OnMemberRemoved(CStemChunk* stem) override;
    // What follows the velocities in the body (the hairpin's opening).
    virtual void ReadTail(CZazReader&) {}
    virtual void WriteTail(CZazWriter&) const {}
    void RecordDynamicsForDelete(COperationRecorder& recorder);

    int32_t beginVelocity_ = kDefaultLowVelocity;
    int32_t endVelocity_ = kDefaultHighVelocity;
};

class CCrescendoChunkData : public CDynamicsChunkData {
public:
    static constexpr int32_t kDefaultHeight = 0x8801000;
    CCrescendoChunkData(int32_t id, int kind);

    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
};

class CHairpinChunkData : public CDynamicsChunkData {
public:
    static constexpr int32_t kDefaultHeight = 0x8801300;
    static constexpr int32_t kDefaultOpening = 512;
    static constexpr int32_t kMinimumOpening = 128;
    CHairpinChunkData(int32_t id, int kind);

    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;
    bool HasOpening() const override { return true; }
    int32_t GetValueProperty() const override { return opening_; }
    void SetValueProperty(int32_t opening) override { opening_ = opening; }
    int32_t GetOpening() const { return opening_; }

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
    void ReadTail(CZazReader& reader) override;
    void WriteTail(CZazWriter& writer) const override;

private:
    int32_t opening_ = kDefaultOpening;
};

class CCrescendoChunk : public CStemSpanSegment {
public:
    CCrescendoChunk(int32_t id, CCrescendoChunkData* data);
    CDynamicsChunkData* GetDynamicsData() const { return static_cast<CDynamicsChunkData*>(GetData()); }
    int GetSymbolId(CHitRect* rect) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

// The class name is spelled so in the file format's documentation of kinds.
class CHarpinChunk : public CStemSpanSegment {
public:
    // Drag flags of the hairpin's handles beyond those of every span.
    static constexpr int32_t kDragOpening = 8;
    static constexpr int32_t kDragUpper = 16;
    static constexpr int32_t kDragLower = 32;

    CHarpinChunk(int32_t id, CHairpinChunkData* data);
    CHairpinChunkData* GetHairpinData() const { return static_cast<CHairpinChunkData*>(GetData()); }
    int GetSymbolId(CHitRect* rect) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
};

CCrescendoChunkData* CreateCrescendoWithUndo(COperationRecorder* recorder, int kind, CMeasure* beginMeasure,
                                             int32_t beginPosition, CMeasure* endMeasure,
                                             int32_t endPosition);
CHairpinChunkData* CreateHairpinWithUndo(COperationRecorder* recorder, int kind, CMeasure* beginMeasure,
                                         int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition);
