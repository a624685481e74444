#include "playback/Midi2ScoreOptions.h"

#include "midi/Midi.h"
#include "playback/NoteSnapper.h"

#include <algorithm>

int32_t Midi2ScoreOptions::GridTicks(const CMidi& model, int32_t grid) {
    // A coarse division leaves the finest grids under one tick: the snapper needs a step.
    const int32_t ticks = GridChoiceTicks(model, grid);
    return std::max(ticks < 0 ? GridChoiceTicks(model, kGrid128th) : ticks, 1);
}

Midi2ScoreOptions& CurrentMidi2ScoreOptions() {
    static Midi2ScoreOptions options;
    return options;
}

void ResetMidi2ScoreOptions() {
    CurrentMidi2ScoreOptions() = Midi2ScoreOptions{};
}
