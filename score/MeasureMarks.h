#pragma once
// What a measure's notation holds beyond its sounding notes, read off the measure itself before it is
// written again from its notes, so that an edit copies nothing but the measures it writes again.
#include "notation/ArticulationRecord.h"
#include "notation/LyricSyllable.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CMeasure;

struct CMeasureMarks {
    // The voice slots of a vertical event.
    static constexpr int kSlots = 4;

    // A rest's or stem's marks in one voice slot.
    struct Voice {
        bool present = false;
        bool stem = false;
        // The fermata, the fermata tempo and the voice order.
        std::array<int32_t, 3> params{};
        CArticulationRecord articulations;
        int noteValue = 0;
        int32_t stemLength = 0;
    };
    // A main event's lyric syllables and voices.
    struct Event {
        std::vector<CLyricSyllable> syllables;
        std::array<Voice, kSlots> voices;
    };

    // The first main event at each event time.
    std::map<int32_t, Event> events;
    // Per voice slot: whether a main event holds a stem there, and the time spans (first and last stem)
    // of the beams that begin in the measure.
    std::array<bool, kSlots> stemmed{};
    std::array<std::vector<std::pair<uint32_t, uint32_t>>, kSlots> beamSpans;

    static CMeasureMarks Of(const CMeasure& measure);
};
