#pragma once
// Gradual tempo changes ("accel.", "decel.", "rit."): a marker-anchored span over the vertical events from
// its begin marker up to its end marker. Only the word is printed, at the start; the extent shows as a
// dashed line while editing.
#include "notation/LongChunk.h"

#include <vector>

class CHitRectPool;
class CVerticalEventChunk;

// The base of tempo spans: the covered events and the height of the word.
class CTempoChunkData : public CLongChunkData {
public:
    static constexpr int32_t kDefaultHeight = 0x8801000;

    CTempoChunkData(uint32_t tag, int32_t id);
    ~CTempoChunkData() override;

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool HasBaseHeight() const override { return true; }
    int32_t GetBaseHeight() const override { return height_; }
    void SetBaseHeight(int32_t height) override { height_ = height; }
    void RefreshMidi() override;
    void MarkMembers(bool flag) override;

    virtual int32_t GetBeginValue() const = 0;
    virtual int32_t GetEndValue() const = 0;
    virtual void SetBeginValue(int32_t value) = 0;
    virtual void SetEndValue(int32_t value) = 0;

    const std::vector<CVerticalEventChunk*>& Events() const { return events_; }
    CVerticalEventChunk* GetFirstEvent() const { return events_.empty() ? nullptr : events_.front(); }
    CVerticalEventChunk* GetLastEvent() const { return events_.empty() ? nullptr : events_.back(); }
    // The span's side of the event's list of tempo spans (the event calls these).
    void AddEvent(CVerticalEventChunk* event);
    void RemoveEvent(CVerticalEventChunk* event);
    void ClearEvents();
    void AnchorToEvents();
    // Ticks of the first covered event and of the end of the last one, for the MIDI renderer; -1 without
    // a converted MIDI model.
    int32_t GetStartTick() const;
    int32_t GetEndTick() const;

protected:
    int32_t height_ = kDefaultHeight;

private:
    std::vector<CVerticalEventChunk*> events_;
};

class CAccelerandoChunkData : public CTempoChunkData {
public:
    static constexpr int kAccelerando = 3;
    static constexpr int kDecelerando = 4;
    static constexpr int kRitenuto = 9;

    CAccelerandoChunkData(int32_t id, int kind);

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void RebuildSegments() override;
    void LayoutSegments() override;
    bool IsComplete() const override { return true; }
    int GetKind() const override { return kind_; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    int32_t GetEndExtension(int32_t u) const override { return u * 9 / 8; }
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;

    int32_t GetBeginValue() const override { return beginValue_; }
    int32_t GetEndValue() const override { return endValue_; }
    void SetBeginValue(int32_t value) override;
    void SetEndValue(int32_t value) override;
    void SetBeginEndValuesWithUndo(COperationRecorder* recorder, int32_t begin, int32_t end);
    // The palette id of the kind.
    int GetSymbolId() const;

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;

private:
    int kind_ = kAccelerando;
    int32_t beginValue_ = 100;
    int32_t endValue_ = 150;
};

class CAccelerandoChunk : public CLongChunk {
public:
    CAccelerandoChunk(int32_t id, CAccelerandoChunkData* data);
    CAccelerandoChunkData* GetAccelerandoData() const {
        return static_cast<CAccelerandoChunkData*>(GetData());
    }
    int GetSymbolId(CHitRect* rect) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

CAccelerandoChunkData* CreateAccelerandoWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                                 int32_t beginPosition, CMeasure* endMeasure,
                                                 int32_t endPosition, int kind);
