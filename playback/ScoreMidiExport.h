#pragma once
// A score written as a Standard MIDI File through the score-to-MIDI conversion, for the export tool: no
// window, no document of the program.
#include <string>

class CScore;

// Format 0 merges the tracks into one, 1 writes one track chunk per track. False with a reason in
// `error` when the file cannot be written (a good file is never replaced by a half-written one).
bool WriteScoreAsMidi(CScore& score, const std::string& midiPath, int format, std::string& error);
