#pragma once
// One track of a MIDI part (one staff of the score); owns its measures, one per column at most, and keeps
// the bookkeeping the model relies on: its end-of-track event, per-instrument counts, name and pitch range.
#include "midi/MidiObject.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CLongChunkData;
class CMidiPart;
class CMidiMeasure;
class CMidiSystem;
class CMidiInstrument;
class CMidiMetaEOT;
class CMidiNote;
class CMidiTrackEvent;
class COperationRecorder;
class CScoreSyncObject;

// An event that stands where it is on its own, with its tick counted from an origin and, for a note-on,
// the length of its whole tie chain. Duration ends follow their owners and tied-on notes the chain's
// first, so neither is one.
struct CMidiPlacedEvent {
    CMidiTrackEvent* event;
    int64_t tick;
    int64_t length;
};
// Appends the placed events of a measure, in its order; `origin` is the tick of the measure's start.
void CollectPlacedEvents(const CMidiMeasure& measure, int64_t origin, std::vector<CMidiPlacedEvent>& placed);

class CMidiTrack : public CMidiRangeSelectionObject {
public:
    CMidiTrack(int32_t id, CMidiPart* part, bool tempoTrack);
    ~CMidiTrack() override;

    CMidiPart* GetPart() const { return part; }
    void SetPart(CMidiPart* value) { part = value; }
    int32_t GetIndex() const { return index; }
    void SetIndex(int32_t value) { index = value; }
    bool IsTempoTrack() const { return tempoTrack; }
    bool IsDrumTrack() const;
    int32_t GetGlobalNumber() const;

    // Measures.
    CMidiMeasure* GetFirstMeasure() const { return measures.empty() ? nullptr : measures.front().get(); }
    CMidiMeasure* GetLastMeasure() const { return measures.empty() ? nullptr : measures.back().get(); }
    CMidiMeasure* GetNextMeasure(const CMidiMeasure* measure) const;
    CMidiMeasure* GetPreviousMeasure(const CMidiMeasure* measure) const;
    int32_t GetMeasureCount() const { return int32_t(measures.size()); }
    CMidiMeasure* GetMeasureAt(int32_t n) const;
    int32_t GetMeasureIndex(const CMidiMeasure* measure) const;
    CMidiMeasure* FindMeasureByLink(const CScoreSyncObject* scoreObject) const;
    CMidiMeasure* FindMeasureById(int32_t id) const;
    CMidiMeasure* FindMeasureAtTick(int32_t tick, bool strict) const;
    bool InsertMeasure(int32_t measureIndex, std::unique_ptr<CMidiMeasure> measure, CMidiSystem* system);
    bool AppendMeasure(std::unique_ptr<CMidiMeasure> measure, CMidiSystem* system);
    // Takes the measure out; with `shift` the later columns' measures of this track move one column up.
    // Returns the measure unless `destroy` deleted it; null for a measure of another track.
    std::unique_ptr<CMidiMeasure> RemoveMeasure(CMidiMeasure* measure, bool shift, bool destroy);
    // Places the track's own measures into the part's columns after the track was inserted.
    void FillSlots();

    // Searching along the track.
    CMidiTrackEvent* FindEventBefore(int32_t tick, int32_t status, int32_t subType) const;
    CMidiTrackEvent* FindControlEvent(const CMidiTrackEvent* after, int32_t status, int32_t subType) const;
    CMidiTrackEvent* FindPreviousMatching(const CMidiTrackEvent* before, int32_t status,
                                          int32_t subType) const;
    CMidiTrackEvent* FindNextEvent(const CMidiTrackEvent* event) const;
    CMidiTrackEvent* FindPreviousEvent(const CMidiTrackEvent* event) const;
    CMidiTrackEvent* FindEventAtTick(int32_t tick, int32_t status, int32_t subType) const;
    // The first event of the status and sub-type at or after the event's tick (the event itself included).
    CMidiTrackEvent* FindEventAtOrAfter(const CMidiTrackEvent* event, int32_t status, int32_t subType) const;
    CMidiTrackEvent* FindFirstEvent(int32_t status, int32_t subType) const;
    void SortAllEvents(int32_t kind);
    // Gives every event its old tick again after a division change (score tracks re-render instead).
    void Rescale(int32_t oldDivision);

    // The note and its tied continuations carry `length` ticks in total, split at the measure lines.
    bool SetNoteDuration(CMidiNote* note, int32_t length);
    // The event to an absolute tick, into another column's measure of this track when the tick lies there
    // (columns appended as needed); `allowEnd` lets it stand at the very end of its column. A note goes to
    // MoveNote with its chain's length.
    bool MoveEvent(CMidiTrackEvent* event, int32_t tick, bool allowEnd);
    // The note to an absolute tick with a new total length (-1 keeps the chain's).
    bool MoveNote(CMidiNote* note, int32_t tick, int32_t length);

    // End of track.
    CMidiMetaEOT* GetEndOfTrack() const { return endOfTrack; }
    void SetEndOfTrack(int32_t tick);
    void KeepEndOfTrackAtEnd();
    int32_t GetLastUsedTick() const;
    void ForgetEndOfTrack(const CMidiTrackEvent* event);
    // Takes the event as the end of track when the track has none.
    void AdoptEndOfTrack(CMidiMetaEOT* event) {
        if (!endOfTrack)
            endOfTrack = event;
    }
    // The end of track follows the last used tick (with `toMeasureEnd` the end of its column), moved or
    // made through undoable steps; a score part's track keeps it at the end of the last column.
    void UpdateEndOfTrack(COperationRecorder& recorder, bool toMeasureEnd);

    // Instrument bookkeeping.
    int32_t CountInstrumentUses(const CMidiInstrument* instrument) const;
    int32_t CountNoteOns(const CMidiInstrument* instrument) const;
    const std::map<CMidiInstrument*, int32_t>& GetInstrumentUses() const { return instrumentUses; }
    void ChannelEventAdded(CMidiInstrument* instrument);
    void ChannelEventRemoved(CMidiInstrument* instrument);
    void NoteOnAdded(CMidiInstrument* instrument);
    void NoteOnRemoved(CMidiInstrument* instrument);
    void EnsureAutoProgramChange(CMidiInstrument* instrument);
    void RemoveAutoProgramChange(CMidiInstrument* instrument);
    CMidiInstrument* GetInitialInstrument() const;

    // Names and captions.
    const std::string& GetName() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    // One step "Change staff name": a staff track renames its staff, another track its track-name event
    // (made in the first measure when missing).
    void SetName(COperationRecorder& recorder, const std::string& value);
    void SetNameDirect(const std::string& value);
    // The text of the first track-name event, skipping `leaving` (an event on its way out).
    void RefreshNameFromEvent(const CMidiTrackEvent* leaving = nullptr);
    std::string FormatCaption(bool shortForm) const;

    // Pitch range over the measures that have notes; -1 and -1 when none has.
    void ComputePitchRange();
    int32_t GetLowestPitch() const { return lowestPitch; }
    int32_t GetHighestPitch() const { return highestPitch; }
    void FlushUpdateQueue();
    // Range selection of the children.
    void SelectRange(int32_t from, int32_t to, int32_t channelMask) override;
    bool HasSelection() const;
    // Refills the automatic drum track from the column on; nothing for another track or without a plan.
    void RefreshDrumMeasures(CMidiSystem* column);
    // Deletes the track as one undo step: a staff's track deletes its staff, another track "Remove midi
    // track" takes its events, measures and the track. Destroys this track.
    void Delete(COperationRecorder& recorder);

protected:
    void VisitChildren(const std::function<void(CMidiObject&)>& visit) const override;
    // A span datum of the linked staff feeds its renderer in this track's part (through the conversion).
    void FeedSpanRenderer(CLongChunkData& data) override;

private:
    // The end of track leaving with the measure at the index: in a score's part it moves to the end of
    // the measure before; elsewhere it goes.
    void StepEndOfTrackBack(int32_t measureIndex);
    void RenumberMeasures(size_t from);
    bool EnsureAutoProgramsHere() const;

    std::vector<std::unique_ptr<CMidiMeasure>> measures;
    CMidiPart* part;
    CMidiMetaEOT* endOfTrack = nullptr;
    std::map<CMidiInstrument*, int32_t> instrumentUses;
    std::map<CMidiInstrument*, int32_t> noteOnCounts;
    std::string name;
    int32_t lowestPitch = -1;
    int32_t highestPitch = -1;
    bool tempoTrack;
    int32_t index = -1;
};
