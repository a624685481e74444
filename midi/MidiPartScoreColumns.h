#pragma once
// The score columns a score's part is given when MIDI edits append columns to hold its notes.

class CMidiPart;
class COperationRecorder;

// After a MIDI edit carried notes of a score's part past its last score column: the columns appended for
// them, up to the last that holds a note, get score columns of their own in the recorder's step, each MIDI
// measure paired with its staff's new measure, so that the notes can be written there. False when none was
// needed or made.
bool AppendScoreColumnsForNotes(CMidiPart& part, COperationRecorder& recorder);
