#pragma once
// A MIDI part whose second track runs over four 4/4 columns at 120 ticks a quarter (480 a measure), for tests
// that place events by column.
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "tests/undo/FakeDocument.h"

#include <memory>

namespace bvtest {

struct MidiGrid {
    // The instruments outlive the events that play through them.
    CMidiInstrumentSet set;
    FakeDocument doc;
    CMidiPart* part;
    CMidiTrack* track;
    MidiGrid() {
        doc.midi.SetOwnInstrumentSet(&set);
        part = doc.midi.CreatePart(0);
        part->AppendTrack(std::make_unique<CMidiTrack>(doc.midi.NewObjectId(), part, false));
        track = part->GetTrack(1);
        for (int i = 0; i < 4; ++i)
            part->AddSystem(true);
    }
    CMidiMeasure* Measure(int column) const { return part->GetSystem(column)->GetMeasureOfTrack(track); }
    // A note at a time of a column, `length` ticks long (a tie chain over the barlines it crosses).
    CMidiNote* Note(int column, int32_t time, int32_t length, int32_t pitch = 60) {
        auto note = std::make_unique<CMidiNote>(doc.midi.NewObjectId(), pitch, 90, time, 0);
        note->SetTimes(time, time);
        auto* raw = static_cast<CMidiNote*>(Measure(column)->AddEvent(std::move(note)));
        track->SetNoteDuration(raw, length);
        return raw;
    }
};

} // namespace bvtest
