#pragma once
// The two hints of playback: the play position for the MIDI views and the console, and a note that starts
// or stops sounding for every view (the score view draws it highlighted).
#include "midi/MidiHints.h"
#include "midi/MidiIterator.h"

#include <cstdint>
#include <vector>

class CMidi;
class CMidiTrackEvent;
class CNoteChunk;

class CPlayTimeHint : public CHint {
public:
    CPlayTimeHint(CMidi* model, std::vector<int32_t> partTicks, int32_t playTime, bool running, bool scrub,
                  bool forward)
        : CHint(kHintPlayTime), model(model), partTicks(std::move(partTicks)), playTime(playTime),
          running(running), scrub(scrub), forward(forward) {}
    // The tick reached by a part (-2 when its play order has ended); -1 for no such part.
    int32_t GetPartTime(int32_t part) const {
        return part >= 0 && size_t(part) < partTicks.size() ? partTicks[size_t(part)] : -1;
    }

    CMidi* model;
    std::vector<int32_t> partTicks;
    int32_t playTime;
    bool running;
    bool scrub;
    bool forward;
};

class CPlayHighlight : public CHint {
public:
    // The event of the position; for a note-off its note. The notehead only for a note-on.
    CPlayHighlight(const CMidiIteratorPos& position, bool on);

    CMidiIteratorPos position;
    CMidiTrackEvent* noteEvent = nullptr;
    CNoteChunk* noteChunk = nullptr;
    bool on;
};
