#include "midi/MidiMeasure.h"

#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/MidiTrackEvent.h"

CMidiMeasure::CMidiMeasure(int32_t id) : CMidiRangeSelectionObject(id) {}

CMidiMeasure::~CMidiMeasure() {
    // TODO: leave the note groups that render into this measure (note groups).
}

CMidiMeasure* CMidiMeasure::GetNext() const {
    return track ? track->GetNextMeasure(this) : nullptr;
}

CMidiMeasure* CMidiMeasure::GetPrevious() const {
    return track ? track->GetPreviousMeasure(this) : nullptr;
}

int32_t CMidiMeasure::GetLengthTicks() const {
    return system ? system->GetLengthTicks() : 0;
}

int32_t CMidiMeasure::ScoreDurationToTicks(int32_t units) const {
    return system ? system->ScoreDurationToTicks(units) : 0;
}

bool CMidiMeasure::AddEvent(std::unique_ptr<CMidiTrackEvent> event) {
    if (!event)
        return false;
    event->SetMeasure(this);
    // TODO: keep the list in event order (CompareMidiEvents) and register the event's instrument
    // (measure event lists).
    events.push_back(std::move(event));
    return true;
}

std::unique_ptr<CMidiTrackEvent> CMidiMeasure::RemoveEvent(CMidiTrackEvent* event, bool destroy) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->get() == event) {
            std::unique_ptr<CMidiTrackEvent> removed = std::move(*it);
            events.erase(it);
            removed->SetMeasure(nullptr);
            if (destroy)
                removed.reset();
            return removed;
        }
    }
    return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindEventById(int32_t id) const {
    for (const auto& event : events) {
        if (event->GetId() == id)
            return event.get();
    }
    return nullptr;
}

void CMidiMeasure::QueueUpdate(bool notify) {
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (part)
        part->GetUpdateQueue().Add(this);
    if (notify) {
        // TODO: tell the track's listener and let every note group of the measure rebuild its events
        // (MIDI views, note groups).
    }
}

void CMidiMeasure::FlushUpdateQueue(bool flag) {
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (part)
        part->GetUpdateQueue().Flush(flag);
}

void CMidiMeasure::RebuildEvents(bool render) {
    // TODO: drop the removed events and rebuild the sorted event list (measure event lists).
    if (render)
        Render();
}

void CMidiMeasure::Render() {
    // TODO: tell the track's listener, let every element render its events again, recompute the derived
    // data and sort the events (score-to-MIDI conversion, measure event lists).
}
