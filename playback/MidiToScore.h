#pragma once
// A MIDI model turned into notation: one score part per MIDI part, one staff per track, one measure
// column per MIDI column, every measure's notes and rests written in up to four voices. Before the
// conversion the model is cleaned up with the note snapper as the "MIDI To ZAZ" settings ask.
#include "playback/Midi2ScoreOptions.h"

#include <cstdint>
#include <functional>
#include <vector>

class CMidi;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiTrack;
class CNoteChunk;
class CMeasure;
class COperationRecorder;
class CScore;

// Snaps the model's notes to the options' grids, makes chords equal for a single voice and separates
// the tracks: what the command does before the new score is made.
void PrepareMidiForScore(CMidi& model, const Midi2ScoreOptions& options);

// Steps of progress and cancellation: called with the steps done of the total; false cancels.
using MidiToScoreProgress = std::function<bool(int64_t done, int64_t total)>;

// Fills the (empty) score from the prepared model. False when a part cannot be made or the progress
// cancelled; what was made so far stays in the score.
bool ConvertMidiToScore(CMidi& source, CScore& score, const Midi2ScoreOptions& options,
                        const MidiToScoreProgress& progress = {});

// Writes one MIDI measure into its score measure (whose time signature matches) with the voices the
// notes carry. `refresh` also updates the vertical events, flips the stems of voices 1 and 3 and beams.
void ConvertMidiMeasure(CMidiMeasure& midiMeasure, CMeasure& measure, COperationRecorder& recorder,
                        bool refresh, int32_t keyOffset);

// Writes the listed MIDI measures that are linked to score measures into them again, after the MIDI side
// changed their notes (recording, snapping): one step of the caller's recorder; the MIDI measures then
// play their new notation. Returns the first notehead written for `follow` (null when none was): the note
// itself is gone with the measures' other notes, and it may have been written at another time than its own.
CNoteChunk* UpdateScoreFromMidi(const std::vector<CMidiMeasure*>& measures, COperationRecorder& recorder,
                                const CMidiNote* follow = nullptr);
// The measures of a track with a staff that hold notes without noteheads (recorded, pasted).
void UpdateScoreFromMidiTrack(CMidiTrack& track, COperationRecorder& recorder);
// Every track of a part linked to a score part; nothing without one.
void UpdateScoreFromMidiPart(CMidiPart& part, COperationRecorder& recorder);
// Adds the measures of the note's whole chain (ties, else the notes an ornament plays) to `measures`, kept
// sorted in time and without repeats: what an edit of the note's time or length writes again.
void AddChainMeasures(const CMidiNote& note, std::vector<CMidiMeasure*>& measures);
