#pragma once
// zazexport: a score read from a ZAZ file and written out in another form. Each output lives in its own
// file and has one row in the table of main.cpp, chosen by a flag or by the extension of OUT.
#include <iosfwd>
#include <string>

class CScore;

// Writes the output to `path` ("-": standard output). Returns the exit status: 0 done, 1 failed (with a
// message on standard error).
using ExportFunction = int (*)(CScore& score, const std::string& path);

// --layout: one tab-separated line per page, line and system.
int ExportLayout(CScore& score, const std::string& path);
void WriteLayoutText(CScore& score, std::ostream& out);

// OUT ending in .xml: MusicXML 1.1, one file per score part.
int ExportMusicXml(CScore& score, const std::string& path);

// OUT ending in .nif: NIFF, one file per score part; OUT ending in .fin: the whole score as FFIN.
int ExportNiff(CScore& score, const std::string& path);
int ExportFfin(CScore& score, const std::string& path);

// Writes text to the path through a temporary file, so that a failure never leaves a half-written file
// in place of a good one; "-" writes to standard output.
int WriteTextOutput(const std::string& text, const std::string& path, const char* tool);

// OUT.mid [--format 0|1]: the score's MIDI file through the score-to-MIDI conversion, format 1 unless
// --format says 0.
int ExportMidi(CScore& score, const std::string& path);
extern int gMidiFileFormat;
// --notated: the notes at their written times and lengths instead of as played.
extern bool gMidiNotated;

// OUT.png [--page N] [--dpi D]: page N (from 1) of the score's laid-out pages drawn at D dots per inch
// (10 to 1200), as it prints.
int ExportPng(CScore& score, const std::string& path);
// The score as a ZAZ file.
int ExportZaz(CScore& score, const std::string& path);
inline constexpr double kPngDefaultDpi = 96.0;
inline constexpr double kPngMinDpi = 10.0;
inline constexpr double kPngMaxDpi = 1200.0;
extern int gPngPage;
extern double gPngDpi;

// IN.mid: the MIDI file converted into the score (exit status 0, or 2 with a message on standard error);
// --voices N (1 to 4) lets each staff use up to N voices.
int ImportMidi(CScore& score, const std::string& path);
extern int gMidiVoices;
