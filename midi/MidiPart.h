#pragma once
// One part of the MIDI model: an ordered list of measure columns and an ordered list of tracks. It
// corresponds to one score part, or to one part of a MIDI file.
#include "midi/MidiObject.h"
#include "midi/MidiUpdateQueue.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CMidi;
class CMidiSystem;
class CMidiInstrument;
class CMidiTrack;
class CMidiTrackEvent;
class COperationRecorder;
class CMidiNoteGroup;
class CPlayOrderList;

class CMidiPart : public CMidiRangeSelectionObject {
public:
    CMidiPart(int32_t id, CMidi* model);
    ~CMidiPart() override;

    CMidi* GetModel() const { return model; }
    int32_t GetIndex() const { return index; }
    void SetIndex(int32_t value) { index = value; }
    int32_t GetFirstTrackNumber() const { return firstTrackNumber; }
    void SetFirstTrackNumber(int32_t value) { firstTrackNumber = value; }
    const std::string& GetName() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    // True when the part plays a score part.
    bool HasScorePart() const { return GetScoreObject() != nullptr; }
    // Lets the linked score part lay itself out again after edits made on this side; nothing without one.
    void UpdateScorePart();
    // After a MIDI view's edit step the linked part lays itself out again (once: a pagination is final).
    void UpdateScorePartAfterEdit();

    // Tracks.
    // Null outside the list.
    CMidiTrack* GetTrack(int32_t trackIndex) const {
        return trackIndex >= 0 && size_t(trackIndex) < tracks.size() ? tracks[size_t(trackIndex)].get()
                                                                     : nullptr;
    }
    // With the flag a non-empty part counts one less (its first track).
    int32_t GetTrackCount(bool withoutFirstTrack = false) const;
    int32_t GetTrackIndex(const CMidiTrack* track) const;
    CMidiTrack* FindTrackById(int32_t id) const;
    CMidiTrack* GetFirstTrack() const { return tracks.empty() ? nullptr : tracks.front().get(); }
    CMidiTrack* GetDrumTrack() const { return drumTrack; }
    void SetDrumTrack(CMidiTrack* track) { drumTrack = track; }
    bool InsertTrack(int32_t trackIndex, std::unique_ptr<CMidiTrack> track);
    void AppendTrack(std::unique_ptr<CMidiTrack> track);
    // Takes the track out; returns it unless `destroy` deleted it. Null for a track of another part.
    std::unique_ptr<CMidiTrack> RemoveTrack(CMidiTrack* track, bool destroy);
    // Leaves the part with one new tempo track and no columns.
    void ResetTracks();
    bool CanDeleteTrack(const CMidiTrack* track) const;

    // Measure columns.
    int32_t GetSystemCount() const { return int32_t(systems.size()); }
    CMidiSystem* GetFirstSystem() const { return systems.empty() ? nullptr : systems.front().get(); }
    CMidiSystem* GetLastSystem() const { return systems.empty() ? nullptr : systems.back().get(); }
    // Null past the end.
    CMidiSystem* GetSystem(int32_t n) const;
    int32_t GetSystemIndex(const CMidiSystem* system) const;
    CMidiSystem* FindSystemById(int32_t id) const;
    // The last column whose start is at or before the tick (before it when strict); the first column
    // when none is.
    CMidiSystem* FindSystemAtTick(int32_t tick, bool strict) const;
    // Measure counts of the columns before it added up; -1 for a column of another part.
    int32_t GetMeasureOffset(const CMidiSystem* system) const;
    int32_t GetLastMeasureNumber() const;
    int32_t GetEndTick() const;
    CMidiSystem* InsertSystem(int32_t id, int32_t systemIndex, bool forEveryTrack);
    CMidiSystem* AddSystem(bool forEveryTrack);
    void RemoveSystem(CMidiSystem* system, bool allMeasures);
    void EnsureSystemAtTick(int32_t tick, bool strict);

    // The same search as FindSystemAtTick, started at a column and moving forward, then back.
    CMidiSystem* FindSystemAtTickFrom(CMidiSystem* from, int32_t tick, bool strict) const;

    // Range selection of the children.
    void SelectRange(int32_t from, int32_t to, int32_t channelMask) override;
    bool HasSelection() const;
    CMidiUpdateQueue& GetUpdateQueue() { return updateQueue; }
    void StopForEdit();

    // Time positions: 0-based (measure, beat, tick in beat) triples and the time text.
    void SplitTicks(int32_t tick, int32_t& measure, int32_t& beat, int32_t& tickInBeat) const;
    int32_t JoinTicks(int32_t measure, int32_t beat, int32_t tick) const;
    // Mode 1 plain ticks, anything else measure:beat:tick; without a mode the program setting decides.
    std::string FormatTime(int32_t tick) const;
    std::string FormatTime(int32_t tick, int32_t mode) const;
    std::string FormatTicks(int32_t measure, int32_t beat, int32_t tick, int32_t mode) const;
    // -1 for a text that names no position.
    int32_t ParseTime(const std::string& text) const;
    int32_t ParseTime(const std::string& text, int32_t mode) const;
    bool ParseTicks(const std::string& text, int32_t mode, int32_t& measure, int32_t& beat,
                    int32_t& tick) const;

    // Names and captions.
    std::string GetDisplayName() const;
    std::string FormatCaption(bool shortForm) const;

    // Part-wide operations.
    void SortAllEvents(int32_t kind);
    // Moves the events of the first track into one track per channel (or one further track).
    void SeparateTracks(bool byChannel);
    // Re-places every event at its tick under a new division.
    void ApplyTicksPerQuarter(int32_t oldDivision, int32_t newDivision);
    // The selected run of systems, else the score part's whole play order; null without a score part.
    std::unique_ptr<CPlayOrderList> CreatePlayOrder() const;
    // The automatic drum track, made when missing, refilled from the first column.
    CMidiTrack* GetOrCreateDrumTrack();
    // Groups of spanning marks that reach across measures, held for the span's data object.
    CMidiNoteGroup* FindSpanGroup(const void* data) const;
    CMidiNoteGroup* AdoptSpanGroup(const void* data, std::unique_ptr<CMidiNoteGroup> group);
    void DestroySpanGroup(const void* data);
    // Every channel event takes the instrument that the latest program change on its port and channel
    // selects (its own track's first, then the part's); one step "Change midi channel".
    void UpdateEventInstruments(COperationRecorder* recorder);
    // The instrument of the latest program change on the port and channel at or before the event's time:
    // in the event's own track first, then in the whole part; null when there is none.
    CMidiInstrument* FindProgramInstrument(const CMidiTrackEvent& event, int32_t channel, int32_t port) const;
    // Columns appended through undoable steps until one holds the tick (and reaches past it when strict);
    // that column, or null for a tick outside the model's timeline.
    CMidiSystem* EnsureSystemAt(COperationRecorder* recorder, int32_t tick, bool strict);
    // Before a paste: the part reaches past the range from `tick` for `length` ticks; its first column, or
    // null as above.
    CMidiSystem* PrepareRange(COperationRecorder* recorder, int32_t tick, int32_t length);

protected:
    // Multi-measure rests of the score that the ticks from..to touch are split, in one step, so that the
    // range has plain columns of its own; false when none is touched.
    bool SplitMultiRests(COperationRecorder& recorder, int32_t from, int32_t to);
    void VisitChildren(const std::function<void(CMidiObject&)>& visit) const override;

private:
    friend class CMidiTrack;
    // A new column at the index with empty slots for every track.
    CMidiSystem* InsertEmptySystem(int32_t id, int32_t systemIndex);
    void RenumberTracks(int32_t from);
    void RenumberSystems(int32_t from);

    CMidi* model;
    std::string name;
    std::vector<std::unique_ptr<CMidiSystem>> systems;
    std::vector<std::unique_ptr<CMidiTrack>> tracks;
    CMidiTrack* drumTrack = nullptr;
    int32_t index = -1;
    int32_t firstTrackNumber = 0;
    CMidiUpdateQueue updateQueue;
    std::vector<std::pair<const void*, std::unique_ptr<CMidiNoteGroup>>> spanGroups;
};
