#pragma once
// MIDI events placed in the score without a notation symbol: channel and key pressure, controllers,
// pitch bends, program changes, meta and system-exclusive events. Each is an invisible measure chunk whose
// whole editable state is one event record; every change goes through a copy of that record.
#include "notation/MeasureChunk.h"
#include "score/ScoreOperations.h"
#include "score/Tags.h"

#include <cstdint>
#include <string>
#include <vector>

class CMidiSyncObject;

inline constexpr uint32_t kTagChanPressure = MakeTag("chpr");
inline constexpr uint32_t kTagKeyPressure = MakeTag("kepr");
inline constexpr uint32_t kTagControlEvent = MakeTag("ctrl");
inline constexpr uint32_t kTagPitchBend = MakeTag("bend");
inline constexpr uint32_t kTagProgramChange = MakeTag("pchg");
inline constexpr uint32_t kTagMetaEvent = MakeTag("meta");
inline constexpr uint32_t kTagSysExEvent = MakeTag("sysx");

// Undo-step captions the callers open around the creators.
inline constexpr int32_t kCaptionInsertMidiEvent = 44181;
inline constexpr int32_t kCaptionChangeControllerValue = 44147;

// The meta type of the staff's own track-name event.
inline constexpr int32_t kMetaTypeTrackName = 3;

struct CMidiChunkEventData {
    uint32_t tag = 0;
    // From the start of the measure, in score duration units (a whole note is 0x2a000).
    int32_t time = 0;
    // Voice 0..3 whose instrument (and channel) the event uses; -1 none.
    int32_t voice = -1;
    // Meta type (meta), status byte 240 or 247 (sysx), else 0.
    int32_t eventType = 0;
    // Key (kepr), controller (ctrl), bend with 0 the centre (bend), program in the low byte (pchg).
    int32_t param = 0;
    // Pressure (chpr, kepr), controller value (ctrl).
    int32_t value = 0;
    // Meta and system-exclusive data.
    std::vector<uint8_t> data;

    friend bool operator==(const CMidiChunkEventData&, const CMidiChunkEventData&) = default;
};

class CMidiChunk : public CMeasureChunk {
public:
    // The data bytes a record of the score file can hold with the event's other fields; longer data is
    // cut to this when set.
    static constexpr size_t kMaxDataBytes = 0xFFFF - 64;

    CMidiChunk(uint32_t tag, int32_t id, int32_t eventType = 0);

    // --- chunk protocol ---------------------------------------------------------------------------
    int32_t GetCreateParam() const override { return event_.eventType; }
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    // Invisible and never hit.
    void AddHandles(CHandlePool*, std::vector<int32_t>&, CHitRect*) override {}
    void Draw(CScoreDrawContext&, CHitRect*, unsigned, bool) override {}
    void AddHitRects(CHitRectPool*, int32_t, int32_t, std::vector<int32_t>&) override {}
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    // A chunk that is deleted takes its MIDI event along.
    bool DetachFromMeasure(CMeasure* measure, bool deleteIt, CScoreObjectList* detached) override;
    void ChangeVoiceWithUndo(COperationRecorder* recorder, int voice) override;
    // A copy of the same kind and record under the recorder's next id, at the time of the position moved
    // by the offset; the position carries on into the next systems' measures.
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) final;
    int GetVoice() const override { return event_.voice; }
    bool MatchesFilter(CHitRect*, uint32_t, int, uint32_t) const override { return false; }
    int GetSymbolId(CHitRect*) const override { return 0; }

    // --- the event record -------------------------------------------------------------------------
    CMidiChunkEventData GetEventData() const { return event_; }
    const CMidiChunkEventData& EventData() const { return event_; }
    // Data bytes beyond kMaxDataBytes are cut. The linked MIDI event follows through the score change the
    // operation reported.
    virtual void SetEventData(const CMidiChunkEventData& data);
    // Runs COpMidiChunkChg from the current record to `data`; false when it could not run.
    bool ApplyEventDataWithUndo(COperationRecorder* recorder, const CMidiChunkEventData& data);
    void SetDataBytesWithUndo(COperationRecorder* recorder, const std::vector<uint8_t>& bytes);
    int32_t GetEventTime() const { return event_.time; }
    // Without undo: the time, and the position that goes with it in the measure (0 without one).
    void SetTime(int32_t time);
    // Follows the linked MIDI event to a time, into the staff's measure of the score system the MIDI
    // system stands for when that is another one. Stops silently at a missing link.
    void MoveToTimeWithUndo(COperationRecorder* recorder, const CMidiSyncObject* midiSystem, int32_t time);
    // The MIDI event made from the chunk, or null.
    virtual CMidiSyncObject* GetLinkedEvent() const;

protected:
    virtual bool IsPasted() const { return true; }
    void ApplyField(COperationRecorder* recorder, int32_t CMidiChunkEventData::*field, int32_t value);
    // Asks the linked MIDI model to render the chunk's event again.
    void ReportToMidi();
    CMidiChunkEventData event_;
};

class CChanPressureChunk : public CMidiChunk {
public:
    explicit CChanPressureChunk(int32_t id, uint32_t tag = kTagChanPressure);
    void SetValueWithUndo(COperationRecorder* recorder, int32_t value);
    int32_t GetValue() const { return event_.value; }
};

class CKeyPressureChunk : public CChanPressureChunk {
public:
    explicit CKeyPressureChunk(int32_t id);
    void SetKeyWithUndo(COperationRecorder* recorder, int32_t key);
    int32_t GetKey() const { return event_.param; }
};

class CControlEvChunk : public CMidiChunk, public IControlChange {
public:
    explicit CControlEvChunk(int32_t id);
    // The first MIDI control event made from it.
    CMidiSyncObject* GetLinkedEvent() const override;

    // --- IControlChange: one event; the index is ignored -------------------------------------------
    int GetEventCount() const override { return 1; }
    int GetEventVoice(int) const override { return event_.voice; }
    int GetController(int) const override { return event_.param; }
    int GetControllerValue(int) const override { return event_.value; }
    void OnMidiValueChanged(COperationRecorder* recorder, int value) override;
    int GetEventTime(int) const override { return event_.time; }
    void OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int time) override;
};

class CPitchBendChunk : public CMidiChunk {
public:
    explicit CPitchBendChunk(int32_t id);
    void SetBendWithUndo(COperationRecorder* recorder, int32_t bend);
    int32_t GetBend() const { return event_.param; }
};

class CProgramChangeChunk : public CMidiChunk {
public:
    explicit CProgramChangeChunk(int32_t id);
    // Compared and stored as one byte.
    void SetProgramWithUndo(COperationRecorder* recorder, int32_t program);
    int32_t GetProgram() const { return event_.param & 0xFF; }
};

class CMetaEvChunk : public CMidiChunk {
public:
    CMetaEvChunk(int32_t id, int32_t type);
    // The data as text: stored in the score's code page, given out as UTF-8.
    std::string GetText() const;
    void SetText(const std::string& text);
    void SetTextWithUndo(COperationRecorder* recorder, const std::string& text);
    static std::vector<uint8_t> TextToBytes(const std::string& text);
    // The staff keeps its own track name: that one is never pasted.
    bool IsPasted() const override { return event_.eventType != kMetaTypeTrackName; }
};

class CSysExEvChunk : public CMidiChunk {
public:
    // Status 240 (0xF0) or 247 (0xF7).
    CSysExEvChunk(int32_t id, int32_t status);
};

// Creators with undo: insert the kind at position 0 of the measure under the given id, then give it its
// record. The caller opens the step (and takes the id from the recorder). Null when the chunk cannot be
// found in the measure afterwards.
CChanPressureChunk* CreatePressureWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                           int32_t time, int32_t voice, int32_t pressure);
CKeyPressureChunk* CreateKeyPressureWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                             int32_t time, int32_t voice, int32_t pressure, int32_t key);
CControlEvChunk* CreateControlEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                            int32_t time, int32_t voice, int32_t controller, int32_t value);
CPitchBendChunk* CreatePitchBendWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                         int32_t time, int32_t voice, int32_t bend);
CProgramChangeChunk* CreateProgramChangeWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                                 int32_t time, int32_t voice, int32_t program);
CMetaEvChunk* CreateMetaEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                      int32_t type, int32_t time, const std::vector<uint8_t>& bytes);
CMetaEvChunk* CreateMetaTextEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                          int32_t type, int32_t time, const std::string& text);
CSysExEvChunk* CreateSysExEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                        int32_t status, int32_t time, const std::vector<uint8_t>& bytes);

class COpMidiChunkChg
    : public CValueOperation<COpMidiChunkChg, CMidiChunk, CMidiChunkEventData, CScoreAtomOperation::kChunk1> {
public:
    COpMidiChunkChg() = default;
    COpMidiChunkChg(CMidiChunk* chunk, const CMidiChunkEventData& data);
    void Apply(CMidiChunk& chunk, const CMidiChunkEventData& data);
};

// The measure chunks' creators and the object factory's entries of the MIDI kinds.
class CObjectFactory;
void RegisterMidiChunkKinds(CObjectFactory& factory);
