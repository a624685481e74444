#pragma once
// What "MIDI To ZAZ" asks before a MIDI model becomes a score: how voices are formed, how dense the score is
// laid out and how note starts and lengths are quantised. The dialog fills one record; the conversion reads
// it. A plain value with the dialog's defaults, so the conversion can run without asking (the command-line
// tools do).
#include <cstdint>

class CMidi;

struct Midi2ScoreOptions {
    // Grid choices, by their position in the dialog's two grid lists.
    enum Grid : int32_t {
        kGrid128th = 0,
        kGridWhole,
        kGridHalf,
        kGridQuarter,
        kGridEighth,
        kGridEighthTriplet,
        kGridSixteenth,
        kGridSixteenthTriplet,
        kGrid32nd,
        kGrid32ndTriplet,
        kGridCount
    };
    enum NoteMode : int32_t { kNoteOnOff = 0, kNoteOnDuration = 1 };

    // Position in "1".."4": at most that many voices plus one per staff.
    int32_t maxVoicesIndex = 0;
    // Split a merged (format 0) model into one track per channel.
    bool byChannel = true;
    // Position in "Auto", "1".."6".
    int32_t measuresPerSystemIndex = 4;
    // Position in "Auto", "1".."N"; kept, not used by the conversion.
    int32_t systemsPerPageIndex = 0;
    // No quantisation: both grids are the 128th.
    bool noQuantisation = false;
    int32_t noteMode = kNoteOnOff;
    int32_t noteOnGrid = kGridSixteenth;
    int32_t durationGrid = kGridSixteenth;
    // The note snapper's mode: 0 shorten, 1 lengthen, 2 to the nearest.
    int32_t lengthRule = 2;
    bool tuplets = false;
    // Kept, not used by the conversion.
    bool divideByBeats = true;
    bool smoothVoices = true;

    static bool IsTriplet(int32_t grid) {
        return grid == kGridEighthTriplet || grid == kGridSixteenthTriplet || grid == kGrid32ndTriplet;
    }
    // A grid position in `model`'s ticks; any unknown position is the 128th.
    static int32_t GridTicks(const CMidi& model, int32_t grid);
    int32_t NoteOnGridTicks(const CMidi& model) const { return GridTicks(model, noteOnGrid); }
    int32_t DurationGridTicks(const CMidi& model) const { return GridTicks(model, durationGrid); }
};

// The choices the conversion uses program-wide: what the last "MIDI To ZAZ" chose, until reset.
Midi2ScoreOptions& CurrentMidi2ScoreOptions();
// Back to the dialog's defaults (after a conversion has taken them).
void ResetMidi2ScoreOptions();
