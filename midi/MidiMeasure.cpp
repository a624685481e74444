#include "midi/MidiMeasure.h"

#include "midi/MidiEvent.h"
#include "midi/MidiEventOrder.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <algorithm>
#include <map>
#include <vector>

CMidiMeasure::CMidiMeasure(int32_t id) : CMidiRangeSelectionObject(id) {}

CMidiMeasure::~CMidiMeasure() {
    // TODO: leave the note groups that render into this measure (note groups).
    // The events die with the measure: none of them may call back into it or count in the track.
    for (auto& event : events)
        event->measure = nullptr;
    for (auto& event : events)
        event->PrepareTeardown();
    MidiEventList dying;
    dying.swap(events);
    dying.clear();
}

CMidiMeasure* CMidiMeasure::GetNext() const {
    return track ? track->GetMeasureAt(indexInTrack + 1) : nullptr;
}

CMidiMeasure* CMidiMeasure::GetPrevious() const {
    return track && indexInTrack > 0 ? track->GetMeasureAt(indexInTrack - 1) : nullptr;
}

int32_t CMidiMeasure::GetLengthTicks() const {
    return system ? system->GetLengthTicks() : 0;
}

int32_t CMidiMeasure::GetTicksPerBeat() const {
    return system ? system->GetTicksPerBeat() : 0;
}

int32_t CMidiMeasure::ScoreDurationToTicks(int32_t units) const {
    return system ? system->ScoreDurationToTicks(units) : 0;
}

void CMidiMeasure::GetTimeSignatureValues(int32_t& numerator, int32_t& denominator, int32_t& clocks,
                                          int32_t& thirtySeconds) const {
    numerator = system ? system->GetNumerator() : 4;
    denominator = system ? system->GetDenominator() : 4;
    clocks = system ? system->GetClocksPerClick() : 120;
    thirtySeconds = system ? system->GetThirtySecondsPerQuarter() : 8;
}

void CMidiMeasure::CountEvent(CMidiTrackEvent* event, bool add) {
    auto* channelEvent = dynamic_cast<CMidiEvent*>(event);
    if (!track || !channelEvent || !channelEvent->GetInstrument())
        return;
    CMidiInstrument* instrument = channelEvent->GetInstrument();
    if (channelEvent->CountsAsNoteOn()) {
        if (add)
            track->NoteOnAdded(instrument);
        else
            track->NoteOnRemoved(instrument);
    } else {
        if (add)
            track->ChannelEventAdded(instrument);
        else
            track->ChannelEventRemoved(instrument);
    }
}

CMidiTrackEvent* CMidiMeasure::AddEvent(std::unique_ptr<CMidiTrackEvent> event) {
    if (!event)
        return nullptr;
    CMidiMeasure* target = event->RedirectMeasure(this);
    if (target && target != this)
        return target->AddEvent(std::move(event));
    if (event->measure)
        return nullptr;
    CMidiTrackEvent* added = event.get();
    // Walking back from the end finds the place at once for events that come in time order; equal-ranked
    // events keep the order in which they came.
    auto place = events.end();
    while (place != events.begin()) {
        auto previous = std::prev(place);
        if (!(CompareMidiEvents(added, previous->get()) && !CompareMidiEvents(previous->get(), added)))
            break;
        place = previous;
    }
    added->node = events.insert(place, std::move(event));
    added->measure = this;
    CountEvent(added, true);
    added->OnAttached();
    return added;
}

void CMidiMeasure::RepositionEvent(CMidiTrackEvent* event, CMidiTrackEvent* after) {
    if (!event || event->measure != this)
        return;
    std::unique_ptr<CMidiTrackEvent> owned = std::move(*event->node);
    events.erase(event->node);
    bool afterHere = after && after != event && after->measure == this;
    auto place = events.end();
    if (!afterHere && after) {
        event->node = events.insert(place, std::move(owned));
        return;
    }
    auto stop = afterHere ? std::next(after->node) : events.begin();
    while (place != stop) {
        auto previous = std::prev(place);
        if (!(CompareMidiEvents(event, previous->get()) && !CompareMidiEvents(previous->get(), event)))
            break;
        place = previous;
    }
    event->node = events.insert(place, std::move(owned));
    if (auto* durationEvent = dynamic_cast<CMidiDurationEvent*>(event)) {
        CMidiTrackEvent* end = durationEvent->GetEndEvent();
        if (end && end->measure == this)
            RepositionEvent(end, event);
    }
}

std::unique_ptr<CMidiTrackEvent> CMidiMeasure::RemoveEvent(CMidiTrackEvent* event, bool destroy) {
    if (!event || event->measure != this)
        return nullptr;
    event->OnDetaching(destroy);
    // TODO: tell the model's playback controller that the event leaves (playback).
    CountEvent(event, false);
    std::unique_ptr<CMidiTrackEvent> removed = std::move(*event->node);
    events.erase(event->node);
    event->measure = nullptr;
    if (destroy)
        removed.reset();
    return removed;
}

void CMidiMeasure::RemoveAllEvents(bool destroy) {
    while (!events.empty())
        RemoveEvent(events.front().get(), destroy);
}

void CMidiMeasure::SortEvents() {
    events.sort([](const auto& a, const auto& b) { return CompareMidiEvents(a.get(), b.get()); });
}

void CMidiMeasure::SortEventsByAltTime() {
    events.sort([](const auto& a, const auto& b) { return CompareMidiEventsByAltTime(a.get(), b.get()); });
}

void CMidiMeasure::SortEventsBy(int32_t kind) {
    if (kind == 1)
        SortEventsByAltTime();
    else
        SortEvents();
}

void CMidiMeasure::UnlinkAllEvents() {
    for (auto& event : events)
        event->Unlink();
}

void CMidiMeasure::CollectUsedVoices() {
    usedVoices.fill(false);
    for (auto& event : events) {
        if (event->GetStatus() != kStatusNoteOn)
            continue;
        int32_t voice = static_cast<CMidiNote*>(event.get())->GetVoice();
        if (voice >= 0 && voice < 4)
            usedVoices[size_t(voice)] = true;
    }
}

void CMidiMeasure::ComputePitchRange() {
    lowestPitch = highestPitch = -1;
    for (auto& event : events) {
        if (event->GetStatus() != kStatusNoteOn)
            continue;
        int32_t pitch = static_cast<CMidiNote*>(event.get())->GetPitch();
        if (lowestPitch < 0 || pitch < lowestPitch)
            lowestPitch = pitch;
        if (highestPitch < 0 || pitch > highestPitch)
            highestPitch = pitch;
    }
}

void CMidiMeasure::AccumulatePitchSum(int64_t& sum, int32_t& count) const {
    for (auto& event : events) {
        if (event->GetStatus() == kStatusNoteOn) {
            sum += static_cast<CMidiNote*>(event.get())->GetPitch();
            ++count;
        }
    }
}

namespace {
bool Matches(const CMidiTrackEvent* e, int32_t status, int32_t subType) {
    return e->GetStatus() == status && e->GetSubType() == subType;
}
} // namespace

CMidiTrackEvent* CMidiMeasure::FindLastEventBefore(int32_t time, int32_t status, int32_t subType) const {
    CMidiTrackEvent* found = nullptr;
    for (auto& event : events) {
        if (event->GetTime() >= time)
            break;
        if (Matches(event.get(), status, subType))
            found = event.get();
    }
    return found;
}

CMidiTrackEvent* CMidiMeasure::FindFirstMatching(int32_t time, int32_t status, int32_t subType) const {
    for (auto& event : events) {
        if (event->GetTime() >= time && Matches(event.get(), status, subType))
            return event.get();
    }
    return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindNextMatching(const CMidiTrackEvent* after, int32_t status,
                                                int32_t subType) const {
    auto it = after && after->measure == this ? std::next(after->node) : events.begin();
    for (; it != events.end(); ++it) {
        if (Matches(it->get(), status, subType))
            return it->get();
    }
    return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindPreviousMatching(const CMidiTrackEvent* before, int32_t status,
                                                    int32_t subType) const {
    auto it = before && before->measure == this ? before->node : events.end();
    while (it != events.begin()) {
        --it;
        if (Matches(it->get(), status, subType))
            return it->get();
    }
    return nullptr;
}

CMidiTrackEvent* CMidiMeasure::GetNextEvent(const CMidiTrackEvent* event) const {
    if (!event)
        return events.empty() ? nullptr : events.front().get();
    if (event->measure != this)
        return nullptr;
    auto next = std::next(event->node);
    return next == events.end() ? nullptr : next->get();
}

CMidiTrackEvent* CMidiMeasure::GetPreviousEvent(const CMidiTrackEvent* event) const {
    if (!event)
        return events.empty() ? nullptr : events.back().get();
    if (event->measure != this || event->node == events.begin())
        return nullptr;
    return std::prev(event->node)->get();
}

CMidiTrackEvent* CMidiMeasure::FindFirstAtOrAfter(int32_t time, int32_t kind) const {
    for (auto& event : events) {
        if (event->GetTimeOfKind(kind) >= time)
            return event.get();
    }
    return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindLastBefore(int32_t time, int32_t kind) const {
    CMidiTrackEvent* found = nullptr;
    for (auto& event : events) {
        if (event->GetTimeOfKind(kind) < time)
            found = event.get();
    }
    return found;
}

CMidiNote* CMidiMeasure::FindNote(int32_t time, int32_t pitch) const {
    for (auto& event : events) {
        if (event->GetStatus() == kStatusNoteOn && event->GetTime() == time &&
            static_cast<CMidiNote*>(event.get())->GetPitch() == pitch)
            return static_cast<CMidiNote*>(event.get());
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

void CMidiMeasure::RegisterEventInstruments() {
    for (auto& event : events)
        CountEvent(event.get(), true);
}

void CMidiMeasure::UnregisterEventInstruments() {
    for (auto& event : events)
        CountEvent(event.get(), false);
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
    SortEvents();
    if (render)
        Render();
}

void CMidiMeasure::Render() {
    // TODO: tell the track's listener and let every element render its events again (score-to-MIDI
    // conversion).
    SortEvents();
}

void CMidiMeasure::RemoveDuplicateTempos() {
    std::vector<CMidiTrackEvent*> group;
    auto flush = [&]() {
        // The last of a tick's tempos stays; of the others only what note groups made goes.
        for (size_t i = 0; i + 1 < group.size(); ++i) {
            if (group[i]->GetGroup())
                RemoveEvent(group[i], true);
        }
        group.clear();
    };
    std::vector<CMidiTrackEvent*> tempos;
    for (auto& event : events) {
        if (event->GetStatus() == kStatusMeta && event->GetSubType() == kMetaTempo)
            tempos.push_back(event.get());
    }
    for (CMidiTrackEvent* tempo : tempos) {
        if (!group.empty() && group.front()->GetTime() != tempo->GetTime())
            flush();
        group.push_back(tempo);
    }
    flush();
}
