#pragma once
// The base of every MIDI message of a model: one event in the sorted list of one MIDI measure.
#include "midi/MidiObject.h"

class CMidiMeasure;

// TODO: status, times, instrument, attach and detach and the event family come with the MIDI events.
class CMidiTrackEvent : public CMidiObject {
public:
    explicit CMidiTrackEvent(int32_t id) : CMidiObject(id) {}

    CMidiMeasure* GetMeasure() const { return measure; }
    void SetMeasure(CMidiMeasure* value) { measure = value; }

private:
    CMidiMeasure* measure = nullptr;
};
