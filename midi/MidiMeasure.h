#pragma once
// One measure of a MIDI track in one column; owns its events, kept in event order.
#include "midi/MidiObject.h"
#include "midi/MidiTrackEvent.h"

#include <array>
#include <list>
#include <memory>
#include <vector>

class CMidiTrack;
class CMidiSystem;
class CMidiNote;
class CMidiNoteGroup;
class CDrumPatternCursor;
class COperationRecorder;

class CMidiMeasure : public CMidiRangeSelectionObject {
public:
    explicit CMidiMeasure(int32_t id);
    ~CMidiMeasure() override;
    // The model's objects come from its pool (MidiPool.h); a virtual destructor hands back the size.
    static void* operator new(std::size_t size) { return midipool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { midipool::Release(block, size); }

    CMidiTrack* GetTrack() const { return track; }
    void SetTrack(CMidiTrack* value) { track = value; }
    CMidiSystem* GetSystem() const { return system; }
    void SetSystem(CMidiSystem* value) { system = value; }
    // The neighbours in the track, in constant time.
    CMidiMeasure* GetNext() const;
    CMidiMeasure* GetPrevious() const;
    int32_t GetIndexInTrack() const { return indexInTrack; }
    void SetIndexInTrack(int32_t value) { indexInTrack = value; }
    int32_t GetLengthTicks() const;
    int32_t GetTicksPerBeat() const;
    // ticks = units x ticks per quarter / 43008, those of its column.
    int32_t ScoreDurationToTicks(int32_t units) const;
    void GetTimeSignatureValues(int32_t& numerator, int32_t& denominator, int32_t& clocks,
                                int32_t& thirtySeconds) const;

    // Entering, moving, leaving. An event added goes to the measure its kind redirects it to (tempo and
    // time signatures to the part's first track), at its place in event order; the raw pointer stays
    // valid while the event lives.
    CMidiTrackEvent* AddEvent(std::unique_ptr<CMidiTrackEvent> event);
    // AddEvent for events that come in time order into a measure whose events are in time order (see
    // IsInTimeOrder): the search for the place starts at `hint`, the event added before, instead of at the
    // end, so that filling a measure stays linear however many events share a tick. The place is the one
    // AddEvent finds.
    CMidiTrackEvent* AddEventInTimeOrder(std::unique_ptr<CMidiTrackEvent> event, const CMidiTrackEvent* hint);
    bool IsInTimeOrder() const;
    // AddEvent, then RepositionEvent behind `after`, in one pass.
    CMidiTrackEvent* AddEventBehind(std::unique_ptr<CMidiTrackEvent> event, CMidiTrackEvent* after);
    // Places the event again after a change of its time, behind `after` when that is in the list.
    void RepositionEvent(CMidiTrackEvent* event, CMidiTrackEvent* after);
    std::unique_ptr<CMidiTrackEvent> RemoveEvent(CMidiTrackEvent* event, bool destroy);
    void RemoveAllEvents(bool destroy);
    void SortEvents();
    void SortEventsByAltTime();
    void SortEventsBy(int32_t kind);
    void UnlinkAllEvents();
    const MidiEventList& GetEvents() const { return events; }
    int32_t GetEventCount() const { return int32_t(events.size()); }

    // Voices and pitches.
    void CollectUsedVoices();
    bool UsesVoice(int32_t voice) const { return voice >= 0 && voice < 4 && usedVoices[size_t(voice)]; }
    void ComputePitchRange();
    int32_t GetLowestPitch() const { return lowestPitch; }
    int32_t GetHighestPitch() const { return highestPitch; }

    // Searching this measure; time kind 1 reads the notated times.
    CMidiTrackEvent* FindLastEventBefore(int32_t time, int32_t status, int32_t subType) const;
    CMidiTrackEvent* FindFirstMatching(int32_t time, int32_t status, int32_t subType) const;
    CMidiTrackEvent* FindNextMatching(const CMidiTrackEvent* after, int32_t status, int32_t subType) const;
    CMidiTrackEvent* FindPreviousMatching(const CMidiTrackEvent* before, int32_t status,
                                          int32_t subType) const;
    CMidiTrackEvent* GetNextEvent(const CMidiTrackEvent* event) const;
    CMidiTrackEvent* GetPreviousEvent(const CMidiTrackEvent* event) const;
    CMidiTrackEvent* FindFirstAtOrAfter(int32_t time, int32_t kind) const;
    CMidiTrackEvent* FindLastBefore(int32_t time, int32_t kind) const;
    CMidiNote* FindNote(int32_t time, int32_t pitch) const;
    CMidiTrackEvent* FindEventById(int32_t id) const;

    // Counting the events' instruments in the track when the measure joins or leaves it.
    void RegisterEventInstruments();
    void UnregisterEventInstruments();

    // The key from this measure on, with undo: on a score measure its key signature, else the measure's
    // own key event (made when the key in force comes from an earlier measure).
    void ChangeKeySignature(COperationRecorder& recorder, int32_t fifths, int32_t mode);

    // Adds the measure to its part's update queue; with `notify` the track's listener is told and the
    // measure's note groups rebuild their events.
    void QueueUpdate(bool notify);
    void FlushUpdateQueue(bool flag);
    // Drops removed events and rebuilds the sorted event list; with `render` it also renders.
    void RebuildEvents(bool render);
    // Lets every element of the measure render its events again.
    void Render();
    // Tempo events that note groups made twice at one tick: only the last stays.
    void RemoveDuplicateTempos();
    // Notes of one pitch in one staff voice must not overlap: a note-off would cut the later one short.
    // What note groups made gives way to written notes.
    void ResolveNoteOverlaps();
    // Every event linked to a score object takes its written values again; what the measure's groups
    // generated for it goes first.
    void RefreshFromScore();
    // The track's style, then every group in group order.
    void RenderNoteGroups();

    // Note groups registered with the measure (non-owning), and the groups it owns for the score objects
    // of its score measure (stem articulations, fermatas, arpeggios).
    const std::vector<CMidiNoteGroup*>& GetNoteGroups() const { return noteGroups; }
    void AddNoteGroup(CMidiNoteGroup* group);
    void RemoveNoteGroup(CMidiNoteGroup* group);
    CMidiNoteGroup* AdoptNoteGroup(std::unique_ptr<CMidiNoteGroup> group);
    void DestroyOwnedGroups();
    const std::vector<std::unique_ptr<CMidiNoteGroup>>& GetOwnedGroups() const { return ownedGroups; }

    // Range selection of the children.
    void SelectRange(int32_t from, int32_t to, int32_t channelMask) override;
    bool HasSelection() const;
    bool HasMarkedEvents() const;
    // Rebuilds the measure of the automatic drum track from a pattern (emptied without one); the first
    // measure of the track keeps its pan and volume controllers.
    void FillFromDrumPattern(CDrumPatternCursor* cursor);

    bool RepeatsPrevious() const { return repeatsPrevious; }
    void SetRepeatsPrevious(bool value) override { repeatsPrevious = value; }

protected:
    void VisitChildren(const std::function<void(CMidiObject&)>& visit) const override;

private:
    void CountEvent(CMidiTrackEvent* event, bool add);
    // Files the event at its place, walking back from `from` no further than `stop`.
    CMidiTrackEvent* InsertEvent(std::unique_ptr<CMidiTrackEvent> event, MidiEventList::iterator stop,
                                 MidiEventList::iterator from);

    CMidiTrack* track = nullptr;
    CMidiSystem* system = nullptr;
    MidiEventList events;
    int32_t indexInTrack = -1;
    int32_t lowestPitch = -1;
    int32_t highestPitch = -1;
    std::array<bool, 4> usedVoices{};
    // Plays the previous measure again in its place.
    bool repeatsPrevious = false;
    std::vector<CMidiNoteGroup*> noteGroups;
    std::vector<std::unique_ptr<CMidiNoteGroup>> ownedGroups;
};
