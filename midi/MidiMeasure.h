#pragma once
// One measure of a MIDI track in one column; owns its events, kept in time order.
#include "midi/MidiObject.h"

#include <list>
#include <memory>

class CMidiTrack;
class CMidiSystem;
class CMidiTrackEvent;

class CMidiMeasure : public CMidiRangeSelectionObject {
public:
    explicit CMidiMeasure(int32_t id);
    ~CMidiMeasure() override;

    CMidiTrack* GetTrack() const { return track; }
    void SetTrack(CMidiTrack* value) { track = value; }
    CMidiSystem* GetSystem() const { return system; }
    void SetSystem(CMidiSystem* value) { system = value; }
    CMidiMeasure* GetNext() const;
    CMidiMeasure* GetPrevious() const;
    int32_t GetLengthTicks() const;
    // ticks = units x ticks per quarter / 43008, those of its column.
    int32_t ScoreDurationToTicks(int32_t units) const;

    // Events.
    bool AddEvent(std::unique_ptr<CMidiTrackEvent> event);
    std::unique_ptr<CMidiTrackEvent> RemoveEvent(CMidiTrackEvent* event, bool destroy);
    CMidiTrackEvent* FindEventById(int32_t id) const;
    const std::list<std::unique_ptr<CMidiTrackEvent>>& GetEvents() const { return events; }

    // Adds the measure to its part's update queue; with `notify` the track's listener is told and the
    // measure's note groups rebuild their events.
    void QueueUpdate(bool notify);
    void FlushUpdateQueue(bool flag);
    // Drops removed events and rebuilds the sorted event list; with `render` it also renders.
    void RebuildEvents(bool render);
    // Lets every element of the measure render its events again.
    void Render();

    bool RepeatsPrevious() const { return repeatsPrevious; }
    void SetRepeatsPrevious(bool value) { repeatsPrevious = value; }

private:
    CMidiTrack* track = nullptr;
    CMidiSystem* system = nullptr;
    std::list<std::unique_ptr<CMidiTrackEvent>> events;
    // Plays the previous measure again in its place.
    bool repeatsPrevious = false;
};
