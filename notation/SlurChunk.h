#pragma once
// Slurs: an arc from a begin marker to an end marker over the notes of one voice (or of all voices). The
// slur collects the stems it covers and extends their notes for playback by a percentage.
#include "notation/ArcChunk.h"

#include <vector>

class CHitRectPool;

class CSlurChunkData : public CArcChunkData {
public:
    // The palette tool "Legato".
    static constexpr int kSymbolId = 16436;
    // Bit 7 of the extension byte switches the extension off.
    static constexpr int32_t kExtendOffBit = 0x80;
    static constexpr int32_t kDefaultExtend = 25;
    // A new slur's end heights: own staff, step 10.
    static constexpr int32_t kDefaultHeight = 0x8800A00;
    static constexpr int32_t kDefaultControlDx = 600;
    static constexpr int32_t kDefaultControlDy = 375;

    explicit CSlurChunkData(int32_t id);
    ~CSlurChunkData() override;

    void RebuildSegments() override;
    void LayoutSegments() override;
    // The rebuild ends with the layout.
    void RebuildAndLayoutSegments() override { RebuildSegments(); }
    bool IsComplete() const override { return beginMarker_ && endMarker_; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void ReadBody(CZazReader& reader) override;
    int GetVoice() const override { return voice_; }
    void SetVoice(int voice) override { voice_ = voice; }
    // u is the staff space of the row being laid out.
    int32_t GetStartExtension(int32_t u) const override { return -(9 * u / 16); }
    int32_t GetEndExtension(int32_t u) const override { return 9 * u / 32; }
    void CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int spare,
                   int32_t shift) override;
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;
    void CollectMembers() override;
    void RefreshMidi() override;
    void MarkMembers(bool flag) override;

    int32_t GetExtendDuration() const { return extendDuration_ & 0x7F; }
    bool IsExtendDurationOff() const { return (extendDuration_ & kExtendOffBit) != 0; }
    void SetExtendDuration(int32_t value, bool enabled);
    void SetExtendDurationWithUndo(COperationRecorder* recorder, int32_t value, bool enabled);
    int32_t GetExtendByte() const { return extendDuration_; }
    bool GetAuxFlag() const { return auxFlag_; }
    void SetAuxFlag(bool flag) { auxFlag_ = flag; }

    void SetDirectionWithUndo(COperationRecorder* recorder, bool below);
    const std::vector<CChunk*>& Members() const { return members_; }
    void AddMember(CChunk* stem);
    void RemoveMember(CChunk* stem);
    void ClearMembers();
    bool IsFirstMemberEvent(const CChunk* event) const;
    bool IsLastMemberEvent(const CChunk* event) const;
    int CountMemberEvents() const;

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;

private:
    std::vector<CChunk*> members_;
    int voice_ = -1;
    int32_t extendDuration_ = kDefaultExtend;
    bool auxFlag_ = false;
};

class CSlurChunk : public CArcChunk {
public:
    CSlurChunk(int32_t id, CSlurChunkData* data);

    CSlurChunkData* GetSlurData() const { return static_cast<CSlurChunkData*>(GetData()); }
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    int GetSymbolId(CHitRect* rect) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetVoice() const override;
    int32_t GetHandleHeight() const override { return 0; }
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

// The filter rule every span segment shares, with the kind's palette ids.
bool SpanSegmentMatchesFilter(uint32_t modeWord, int paletteId, uint32_t flags, const int* kindIds,
                              int count);

// Creates a slur between two places with undo (importers); no undo step of its own.
CSlurChunkData* CreateSlurWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                   int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition);
