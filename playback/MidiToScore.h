#pragma once
// A MIDI model turned into notation: one score part per MIDI part, one staff per track, one measure
// column per MIDI column, every measure's notes and rests written in up to four voices. Before the
// conversion the model is cleaned up with the note snapper as the "MIDI To ZAZ" settings ask.
#include <cstdint>
#include <functional>
#include <vector>

class CMidi;
class CMidiMeasure;
class CMidiTrack;
class CMeasure;
class COperationRecorder;
class CScore;

// The settings of one conversion, at the values the "MIDI To ZAZ" dialog starts with.
struct CMidiToScoreOptions {
    // Grid list indexes (0 "1/128", 1 "1/1", 2 "1/2", 3 "1/4", 4 "1/8", 5 "1/8 Triplet", 6 "1/16",
    // 7 "1/16 Triplet", 8 "1/32", 9 "1/32 Triplet").
    int32_t noteOnGrid = 6;
    int32_t durationGrid = 6;
    // False: note ends snap to the second grid ("NoteOn / Note&Off"); true: lengths do.
    bool byDuration = false;
    // 0 shorten, 1 lengthen, 2 justify (lengths only).
    int32_t mode = 2;
    // Leave triplet groups unsnapped.
    bool tuplets = false;
    // Tracks not yet separated are split by MIDI channel (else by instrument).
    bool byChannel = true;
    // The highest score voice (0..3: one to four voices).
    int32_t maxVoiceIndex = 0;
    // 0 "Auto" leaves the layout as converted, 1..6 measures on each line.
    int32_t measuresPerSystem = 4;
};

// Ticks of a grid list index in the model's division (any index outside 1..9 a 128th).
int32_t MidiToScoreGridTicks(const CMidi& model, int32_t index);

// Snaps the model's notes to the options' grids, makes chords equal for a single voice and separates
// the tracks: what the command does before the new score is made.
void PrepareMidiForScore(CMidi& model, const CMidiToScoreOptions& options);

// Steps of progress and cancellation: called with the steps done of the total; false cancels.
using MidiToScoreProgress = std::function<bool(int64_t done, int64_t total)>;

// Fills the (empty) score from the prepared model. False when a part cannot be made or the progress
// cancelled; what was made so far stays in the score.
bool ConvertMidiToScore(CMidi& source, CScore& score, const CMidiToScoreOptions& options,
                        const MidiToScoreProgress& progress = {});

// Writes one MIDI measure into its score measure (whose time signature matches) with the voices the
// notes carry. `refresh` also updates the vertical events, flips the stems of voices 1 and 3 and beams.
void ConvertMidiMeasure(CMidiMeasure& midiMeasure, CMeasure& measure, COperationRecorder& recorder,
                        bool refresh, int32_t keyOffset);

// Writes the listed MIDI measures that are linked to score measures into them again, after the MIDI side
// changed their notes (recording, snapping): one step of the caller's recorder; the MIDI measures then
// play their new notation.
void UpdateScoreFromMidi(const std::vector<CMidiMeasure*>& measures, COperationRecorder& recorder);
// The measures of a track with a staff that hold notes without noteheads (recorded, pasted).
void UpdateScoreFromMidiTrack(CMidiTrack& track, COperationRecorder& recorder);
