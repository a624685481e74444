#pragma once
// Pedal lines: the bracket under a staff while the sustain pedal is held. The line owns an ordered list of
// steps instead of two markers: the first presses the pedal, the last releases it, and every step between
// them releases and presses it again at once. Each step produces sustain controller events.
#include "notation/LongChunk.h"

#include <vector>

class CHitRectPool;
class CLongPedalStepChunk;
class CMidiMeasure;

class CLongPedalChunkData : public CLongChunkData {
public:
    static constexpr int kPlain = 7;
    static constexpr int kNotched = 8;
    static constexpr int32_t kDefaultBaseHeight = 0x87FF000;
    // Nine staff steps from the baseline to the tips of the end hooks.
    static constexpr int32_t kDefaultBracketHeight = 0x900;

    CLongPedalChunkData(int32_t id, int kind);
    ~CLongPedalChunkData() override;

    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    bool NamesMissingMember() const override;
    void AfterLoad() override;
    void AbandonLoad() override;
    void RebuildSegments() override;
    void LayoutSegments() override;
    bool IsComplete() const override { return steps_.size() > 1; }
    void AttachMarker(CLongChunkEnd*) override {}
    void DetachMarker(CLongChunkEnd* marker) override;
    int GetKind() const override { return kind_; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool HasBaseHeight() const override { return true; }
    int32_t GetBaseHeight() const override { return baseHeight_; }
    void SetBaseHeight(int32_t height) override { baseHeight_ = height; }
    int32_t GetValueProperty() const override { return bracketHeight_; }
    void SetValueProperty(int32_t value) override { bracketHeight_ = value; }
    void CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int spare,
                   int32_t shift) override;
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;

    const std::vector<CLongPedalStepChunk*>& Steps() const { return steps_; }
    // Appends the step, keeps the list in staff order (system, then position) and gives the step its line.
    void AddStep(CLongPedalStepChunk* step);
    void RemoveStep(CLongPedalStepChunk* step);
    CLongPedalStepChunk* FirstStep() const { return steps_.empty() ? nullptr : steps_.front(); }
    CLongPedalStepChunk* LastStep() const { return steps_.empty() ? nullptr : steps_.back(); }
    int32_t GetBracketHeight() const { return bracketHeight_; }
    int32_t GetTotalLength() const { return totalLength_; }
    bool IsNotched() const { return kind_ != kPlain; }

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
    CMeasure* GetFirstMeasure() const override;
    CMeasure* GetLastMeasure() const override;
    int32_t GetStartX() const override;
    int32_t GetEndX() const override;

private:
    void SortSteps();

    std::vector<CLongPedalStepChunk*> steps_;
    // The step ids as the record lists them, kept from reading to AfterLoad: a load lets go of its link
    // rows before AfterLoad, and the steps keep the file's order.
    std::vector<int32_t> fileOrder_;
    int kind_ = kNotched;
    int32_t baseHeight_ = kDefaultBaseHeight;
    int32_t bracketHeight_ = kDefaultBracketHeight;
    int32_t totalLength_ = 1;
};

class CLongPedalChunk : public CLongChunk {
public:
    static constexpr int kPlainSymbolId = 16535;
    static constexpr int kNotchedSymbolId = 16534;

    CLongPedalChunk(int32_t id, CLongPedalChunkData* data);
    CLongPedalChunkData* GetLine() const { return static_cast<CLongPedalChunkData*>(GetData()); }
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;

    // The line's steps in this segment's measure, dealt out by the layout.
    std::vector<CLongPedalStepChunk*> steps;
};

class CLongPedalStepChunk : public CLongChunkEnd, public IControlChange {
public:
    static constexpr int kSustainController = 64;
    // Drag flags of a step's handles.
    static constexpr int32_t kDragMove = 1;
    static constexpr int32_t kDragBase = 2;
    static constexpr int32_t kDragHook = 4;

    explicit CLongPedalStepChunk(int32_t id);
    ~CLongPedalStepChunk() override;

    CLongPedalChunkData* GetLine() const;
    // Gives the step its line (null: none); the controller events follow.
    void SetLine(CLongPedalChunkData* line);
    void AfterLoad() override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;

    int GetEventCount() const override;
    int GetEventVoice(int index) const override;
    int GetController(int) const override { return kSustainController; }
    int GetControllerValue(int index) const override;
    void OnMidiValueChanged(COperationRecorder*, int) override {}
    int GetEventTime(int) const override { return GetTime(); }
    void OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int time) override;

private:
    // 0 first (or only), 1 inner, 2 last; -1 without a line.
    int Role() const;
};

CLongPedalChunkData* CreatePedalLineWithUndo(COperationRecorder* recorder, int kind, CMeasure* firstMeasure,
                                             int32_t firstPosition, CMeasure* secondMeasure,
                                             int32_t secondPosition);
CLongPedalStepChunk* CreatePedalStepWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                             int32_t position, CLongPedalChunkData* line);
