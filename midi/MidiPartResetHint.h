#pragma once
// The hint a part sends before it drops every track and column to be rendered anew from its score part:
// whatever shows the part lets go of them for the call, while they are still whole.
#include "midi/MidiHints.h"

class CMidiPart;

enum : int32_t {
    // Past the playback console's codes, which it ignores.
    kHintPartReset = 21,
};

class CMidiPartResetHint : public CHint {
public:
    explicit CMidiPartResetHint(CMidiPart* part) : CHint(kHintPartReset), part(part) {}
    CMidiPart* part;
};
