#pragma once
// A score written as a Standard MIDI File through the score-to-MIDI conversion, for the export tool: no
// window, no document of the program.
#include <functional>
#include <string>

class CMidiFileWriter;
class CScore;

// Format 0 merges the tracks into one, 1 writes one track chunk per track. False with a reason in
// `error` when the file cannot be written (a good file is never replaced by a half-written one).
bool WriteScoreAsMidi(CScore& score, const std::string& midiPath, int format, std::string& error);

// The score converted into a MIDI model of the format (0 or 1) for the time of `use`, which gets the
// model's file writer; returns what `use` returns.
bool WithScoreMidi(CScore& score, int format, const std::function<bool(CMidiFileWriter&)>& use);
