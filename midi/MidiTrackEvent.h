#pragma once
// The base of every MIDI message of a model: one event in the sorted list of one MIDI measure. Times are
// ticks from the start of the measure's column, each held twice: kind 0 as played (changed by note groups
// and swing), kind 1 as notated.
#include "midi/MidiObject.h"
#include "midi/MidiPool.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CMidi;
class CMidiByteStream;
class CMidiEvent;
class CMidiMeasure;
class CMidiNote;
class CMidiNoteGroup;
class CMidiParam;
class CMidiTrack;
class COperationRecorder;
class CChunk;

// Status bytes without channel.
enum : int32_t {
    kStatusNoteOff = 0x80,
    kStatusNoteOn = 0x90,
    kStatusKeyPressure = 0xA0,
    kStatusControl = 0xB0,
    kStatusProgram = 0xC0,
    kStatusChannelPressure = 0xD0,
    kStatusPitchBend = 0xE0,
    kStatusSysEx = 0xF0,
    kStatusSysCommon = 0xF7,
    kStatusMeta = 0xFF,
};

class CMidiTrackEvent;
// A view's box of an event (a note box of a MIDI view): told when its event goes, so that no box keeps a
// pointer to a deleted event.
class IMidiEventBox {
public:
    virtual void EventGone() = 0;

protected:
    ~IMidiEventBox() = default;
};

using MidiEventList =
    std::list<std::unique_ptr<CMidiTrackEvent>, midipool::Allocator<std::unique_ptr<CMidiTrackEvent>>>;

class CMidiTrackEvent : public CMidiObject {
public:
    explicit CMidiTrackEvent(int32_t id);
    ~CMidiTrackEvent() override;
    // The model's objects come from its pool (MidiPool.h); a virtual destructor hands back the size.
    static void* operator new(std::size_t size) { return midipool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { midipool::Release(block, size); }

    int32_t GetStatus() const { return status; }
    int32_t GetTime() const { return time; }
    int32_t GetAltTime() const { return altTime; }
    int32_t GetTimeOfKind(int32_t kind) const { return kind == 1 ? altTime : time; }
    CMidiMeasure* GetMeasure() const { return measure; }
    CMidiTrack* GetTrack() const;
    CMidi* GetMidi() const;
    // Start of the measure's column plus the time; only for an event in a measure (0 otherwise).
    int32_t GetAbsoluteTime() const;
    int32_t GetAbsoluteAltTime() const;
    int32_t GetAbsoluteTimeOfKind(int32_t kind) const;
    void SetTimes(int32_t newTime, int32_t newAltTime);
    CMidiNoteGroup* GetGroup() const { return group; }
    void SetGroup(CMidiNoteGroup* value) { group = value; }

    // The event as a channel event (one that plays through an instrument); null for the others. Cheaper
    // than a cast on the model's hot paths.
    virtual CMidiEvent* AsChannelEvent() { return nullptr; }
    // The same for notes (of any status) and for the end events that stand for note-offs.
    virtual CMidiNote* AsNote() { return nullptr; }
    virtual bool IsEndEvent() const { return false; }
    virtual std::unique_ptr<CMidiTrackEvent> Clone() const { return nullptr; }
    virtual int32_t GetSubType() const { return 0; }
    virtual bool HasEndEvent() const { return false; }
    virtual CMidiTrackEvent* GetSourceEvent() { return this; }
    virtual bool SetTime(int32_t ticks);
    virtual bool SetAltTime(int32_t ticks);
    virtual int32_t GetMessageCount() const { return 1; }
    virtual uint32_t GetStatusWord(int32_t message) const;
    virtual uint32_t GetPackedMessage(int32_t message) const;
    virtual std::string GetLabel() const { return {}; }
    // Writes the event after its delta time; false when the stream cannot grow.
    virtual bool WriteToFile(CMidiByteStream& stream, int32_t kind) const;
    // Whether the event belongs to the given time kind: kind 1 leaves out what note groups made.
    virtual bool IsIncluded(int32_t kind) const;
    // The measure that takes the event when it is added to `target` (tempo and time signatures live in
    // the part's first track).
    virtual CMidiMeasure* RedirectMeasure(CMidiMeasure* target) { return target; }

    // Takes the event out of its measure; returns it unless `destroy` deleted it.
    std::unique_ptr<CMidiTrackEvent> DetachFromMeasure(bool destroy);

    // The score object the event was made for has been destroyed: the next conversion of its measure drops
    // the event, which nothing in the score makes any longer.
    bool IsScoreObjectGone() const { return scoreObjectGone; }
    void ScoreObjectGone() override { scoreObjectGone = true; }

    // Undoable edits, each one step of the recorder (without a history made directly). Moving clamps the
    // tick to the model's timeline and records nothing for the event's own tick.
    virtual void MoveTo(COperationRecorder& recorder, int32_t tick);
    // The move of an event made for a score object (a score MIDI event, a tempo mark): the object moves in
    // the score, which renders the event again. False for an event of the MIDI road.
    bool MoveInScore(COperationRecorder& recorder, int32_t tick);
    virtual void Delete(COperationRecorder& recorder);
    // The deletion inside a step the caller opened.
    virtual void DeleteInStep(COperationRecorder& recorder);
    // The score object whose deletion takes the event along: the score MIDI event or, for a meta event,
    // the symbol it was made for, or for a signature in a column of the score the score's own signature
    // there. Null on the MIDI road.
    CChunk* ScoreSideOf() const;
    // A copy of the event at `time` in `target`, made as one undo step; null for a kind that is not copied
    // this way or when the insertion failed.
    virtual CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time);
    // A channel event takes the instrument of the program change in force for it.
    virtual void ResolveInstrument(COperationRecorder& /*recorder*/) {}

    // The cells of the event grid, one per parameter index: 0 status, 1 channel or voice, 2 time,
    // 3 duration, 4 pitch, 5 and up the kind's own (MidiParam.h).
    virtual int32_t GetParamCount() const { return 6; }
    virtual std::string GetParamCaption(int32_t index) const;
    virtual std::string GetParamText(int32_t index, int32_t kind) const;
    // A parameter for the cell, owned by the caller; null for a cell that cannot be edited.
    virtual std::unique_ptr<CMidiParam> CreateParam(int32_t index);
    // Applies an edited parameter as one undo step; false (no step) for an index the kind does not own or a
    // parameter of the wrong class.
    virtual bool ApplyParam(COperationRecorder& recorder, CMidiParam* param);
    // The text of cell 0.
    virtual std::string GetStatusName() const;
    // Whether the event's measure is linked to a score measure.
    bool IsInScoreMeasure() const;
    // The box that each view (by its address) shows the event with; one box per view.
    void RegisterViewBox(const void* view, IMidiEventBox* box);
    void UnregisterViewBox(const void* view);
    IMidiEventBox* FindViewBox(const void* view) const;

protected:
    friend class CMidiMeasure;
    // Called by the measure after the event joined its list, and before it leaves it.
    virtual void OnAttached() {}
    virtual void OnDetaching(bool /*destroy*/) {}
    // The measure dies with its events: links among them are dropped without calling back.
    virtual void PrepareTeardown() {}

    int32_t status = 0;
    int32_t time = 0;
    int32_t altTime = 0;
    bool scoreObjectGone = false;
    CMidiNoteGroup* group = nullptr;
    CMidiMeasure* measure = nullptr;
    // The event's place in its measure's list, valid while `measure` is set.
    MidiEventList::iterator node;

private:
    // Made on the first registration: most events are never shown in a MIDI view.
    std::unique_ptr<std::vector<std::pair<const void*, IMidiEventBox*>>> viewBoxes;
};
