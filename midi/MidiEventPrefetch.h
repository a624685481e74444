#pragma once
// A walk over a measure's events waits on every event that lies cold in memory, one after the other. Asked
// for all at once before the walk, the events of a measure are fetched side by side instead.
#include "midi/MidiMeasure.h"

#include <cstddef>

// The lines of an event that walks read: kind and times in the first, a note's length, pitch, ties and
// voice in the next two. Fetching never faults, also past the end of a shorter event.
inline void PrefetchMeasureEvents(const CMidiMeasure& measure) {
    constexpr std::size_t kLine = 64;
    for (const auto& e : measure.GetEvents()) {
        const char* event = reinterpret_cast<const char*>(e.get());
        __builtin_prefetch(event);
        __builtin_prefetch(event + kLine);
        __builtin_prefetch(event + 2 * kLine);
    }
}
