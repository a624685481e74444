/*
 * Implements what every MIDI event shares: its place in a measure, its two times, its note group
 * and the view boxes that show it. Track, model and column start are not stored but reached
 * through the measure pointer, so they follow the event's measure. Subclasses override the status,
 * message and file methods, whose versions here are neutral defaults.
 */
#include "midi/MidiTrackEvent.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

CMidiTrackEvent::CMidiTrackEvent(int32_t id) : CMidiObject(id) {}

CMidiTrackEvent::~CMidiTrackEvent() {
    // The group and the boxes hold raw pointers to this event, so both are told before it goes.
    // EventGone must not call UnregisterViewBox on this event, which would erase from the vector
    // being walked.
    if (group)
        group->ForgetEvent(this);
    if (viewBoxes)
        for (auto& [view, box] : *viewBoxes)
            box->EventGone();
}

void CMidiTrackEvent::RegisterViewBox(const void* view, IMidiEventBox* box) {
    if (!viewBoxes)
        viewBoxes = std::make_unique<std::vector<std::pair<const void*, IMidiEventBox*>>>();
    for (auto& entry : *viewBoxes)
        if (entry.first == view) {
            // A second registration for the same view replaces its box, which keeps FindViewBox
            // unambiguous.
            entry.second = box;
            return;
        }
    viewBoxes->emplace_back(view, box);
}

void CMidiTrackEvent::UnregisterViewBox(const void* view) {
    if (!viewBoxes)
        return;
    std::erase_if(*viewBoxes, [view](const auto& entry) { return entry.first == view; });
    // Dropping the empty vector returns the event to its state before the first registration.
    if (viewBoxes->empty())
        viewBoxes.reset();
}

IMidiEventBox* CMidiTrackEvent::FindViewBox(const void* view) const {
    if (viewBoxes)
        for (const auto& [v, box] : *viewBoxes)
            if (v == view)
                return box;
    return nullptr;
}

CMidiTrack* CMidiTrackEvent::GetTrack() const {
    return measure ? measure->GetTrack() : nullptr;
}

CMidi* CMidiTrackEvent::GetMidi() const {
    CMidiTrack* track = GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    return part ? part->GetModel() : nullptr;
}

int32_t CMidiTrackEvent::GetAbsoluteTime() const {
    CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
    return (system ? system->GetStartTick() : 0) + time;
}

int32_t CMidiTrackEvent::GetAbsoluteAltTime() const {
    CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
    return system ? system->GetStartTick() + altTime : 0;
}

int32_t CMidiTrackEvent::GetAbsoluteTimeOfKind(int32_t kind) const {
    return kind == 1 ? GetAbsoluteAltTime() : GetAbsoluteTime();
}

void CMidiTrackEvent::SetTimes(int32_t newTime, int32_t newAltTime) {
    // Both calls are virtual, so a subclass that reacts to a time change is reached from here too;
    // the results are ignored.
    SetTime(newTime);
    SetAltTime(newAltTime);
}

bool CMidiTrackEvent::SetTime(int32_t ticks) {
    time = ticks;
    return true;
}

bool CMidiTrackEvent::SetAltTime(int32_t ticks) {
    altTime = ticks;
    return true;
}

uint32_t CMidiTrackEvent::GetStatusWord(int32_t) const {
    return uint32_t(status);
}

uint32_t CMidiTrackEvent::GetPackedMessage(int32_t) const {
    return 0;
}

bool CMidiTrackEvent::WriteToFile(CMidiByteStream&, int32_t) const {
    return false;
}

bool CMidiTrackEvent::IsIncluded(int32_t kind) const {
    // Kind 0 takes every event, any other kind just those without a note group.
    return kind == 0 || group == nullptr;
}

std::unique_ptr<CMidiTrackEvent> CMidiTrackEvent::DetachFromMeasure(bool destroy) {
    if (!measure)
        return nullptr;
    // With destroy set, this object may be deleted when the call returns, so nothing here touches
    // it afterwards.
    return measure->RemoveEvent(this, destroy);
}
