#pragma once
// The update hint with which the MIDI views align their time ranges: a MIDI view that scrolled tells the
// other views of its document the tick now at its left edge. The score view ignores it. It lives on the
// sender's stack for the one update call.
#include "midi/MidiHints.h"

#include <cstdint>

class CMidiObject;

class CSynchronizeHint : public CHint {
public:
    CSynchronizeHint(CMidiObject* object, int32_t tick)
        : CHint(kHintSynchronize), tick(tick), object(object) {}
    // The time position, MIDI ticks.
    int32_t tick;
    // What the sending view shows; not owned.
    CMidiObject* object;
};
