#pragma once
// A staff voice's stored MIDI settings, each unlike its default, for tests that follow them through
// copies, instruments, the conversion and files.
#include "score/Staff.h"

namespace bvtest {

inline CStaffVoiceInstrument DistinctVoiceSettings() {
    CStaffVoiceInstrument v;
    v.port = 2;
    v.channel = 5;
    v.channelLock = true;
    v.transposition = -12;
    v.program = 42;
    v.volumeSet = true;
    v.volume = 120;
    v.panSet = true;
    v.pan = 20;
    return v;
}

} // namespace bvtest
