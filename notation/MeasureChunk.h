#pragma once
// The two bases of the freely placed measure symbols, and the interface of the symbols that produce MIDI
// controller events. CMeasureChunk itself is declared with the chunk protocol (Chunk.h).
#include "notation/Chunk.h"

#include <cstdint>
#include <vector>

class CMidiMeasure;
class CMidiSyncObject;

// Height words: 0x08000000 | ((0x8000 + staff step) << 8), step 0 the bottom line of the staff.
inline constexpr int32_t kHeightOwnStaff = 0x08000000;
inline constexpr int32_t kHeightStaffSelectorMask = 0x2F000000;
constexpr int32_t MakeHeightWord(int32_t staffStep) {
    return kHeightOwnStaff | ((0x8000 + staffStep) << 8);
}

// A measure symbol with a free vertical position above or below the staff.
class CMeasureSimplePosChunk : public CMeasureChunk {
public:
    CMeasureSimplePosChunk(uint32_t tag, int32_t id);

    int32_t GetHeight() const { return height_; }
    void SetHeight(int32_t height) { height_ = height; }
    void SetHeightWithUndo(COperationRecorder* recorder, int32_t height);

    // Measure chunk body, then the height; a height read without a staff selector is the own staff's.
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    // Sub-kind 7: a new height and position; the symbol may cross into the neighbouring measure.
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;

    // The sub-kind 7 drag once the handle's line is known: x in the frame of GetX, y a height word.
    void MoveFreely(int32_t x, int32_t y, const CHandleLine& line, COperationRecorder* recorder);

private:
    int32_t height_ = kHeightOwnStaff | (0x8000 << 8);
};

// The family of simple measure symbols (breath marks, dynamics, expressions, pedal marks, rehearsal marks,
// tempo words): a symbol type within the class and the width of its hit area.
class CSimpleMeasureChunk : public CMeasureSimplePosChunk {
public:
    CSimpleMeasureChunk(uint32_t tag, int32_t id, uint16_t type);

    uint16_t GetType() const { return type_; }
    int32_t GetCreateParam() const override { return type_; }
    // Width of the hit area in staff spaces, right of the symbol's x.
    int32_t GetWidth() const { return width_; }
    void SetWidth(int32_t width) { width_ = width; }

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool IsSimpleSymbol() const override { return true; }
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                     std::vector<int32_t>& hitList) override;
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) override;
    void AfterLoad() override { Refresh(); }

    // Steps the hit area reaches above and below the height.
    virtual int GetExtentAbove() const { return 1; }
    virtual int GetExtentBelow() const { return 1; }
    // Brings derived state (text, MIDI) up to date after loading or a change; each kind has its own.
    virtual void Refresh() {}
    // The value a tempo word or dynamics symbol carries (its tempo, its volume); 0 for the others.
    virtual int32_t GetValue() const { return 0; }
    virtual void SetValue(int32_t) {}

protected:
    // Inserts a copy of this symbol (kind, type, height) at its position plus `positionOffset` and records it
    // in the paste map; the copy, or null when it could not be made. Kinds with more state copy it after.
    CSimpleMeasureChunk* PasteCopyWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                           CPasteAssociationsMap* map, int32_t positionOffset);

private:
    int32_t width_ = 2;
    uint16_t type_ = 0;
};

// Symbols that produce MIDI controller events (dynamics symbols, pedal marks, pedal steps, controllers).
// The events are not owned: each tells the symbol when it goes, and hears when the symbol goes.
class IControlChange {
public:
    IControlChange() = default;
    IControlChange(const IControlChange&) = delete;
    IControlChange& operator=(const IControlChange&) = delete;
    // Lets go of every event still produced.
    virtual ~IControlChange();

    virtual int GetEventCount() const = 0;
    // Voice 0..3 whose track receives event `index`; other values leave the track unassigned.
    virtual int GetEventVoice(int index) const = 0;
    virtual int GetController(int index) const = 0;
    virtual int GetControllerValue(int index) const = 0;
    virtual void OnMidiValueChanged(COperationRecorder* recorder, int value) = 0;
    virtual int GetEventTime(int index) const = 0;
    virtual void OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int time) = 0;

    // Each event at most once, in the order they came.
    void AddMidiEvent(CMidiSyncObject* event, int index);
    void RemoveMidiEvent(CMidiSyncObject* event);
    const std::vector<CMidiSyncObject*>& MidiEvents() const { return events_; }

private:
    std::vector<CMidiSyncObject*> events_;
};
