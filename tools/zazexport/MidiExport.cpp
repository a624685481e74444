/*
 * Writes the score as a MIDI file by one of two routes, chosen by gMidiNotated; both take
 * gMidiFileFormat and end in the same error report.
 */
#include "midi/MidiFileWriter.h"
#include "playback/ScoreMidiExport.h"
#include "tools/zazexport/ZazExport.h"

#include <iostream>

int gMidiFileFormat = 1;
bool gMidiNotated = false;

int ExportMidi(CScore& score, const std::string& path) {
    std::string error;
    if (gMidiNotated) {
        // The notated times and lengths: what ornaments, articulations and swing play is left out.
        constexpr int32_t kNotatedTimes = 1;
        if (WithScoreMidi(score, gMidiFileFormat,
                          [&](CMidiFileWriter& writer) { return writer.Write(path, kNotatedTimes); }))
            return 0;
        // This route returns only success or failure, so the message is made here.
        error = "cannot write " + path;
    } else if (WriteScoreAsMidi(score, path, gMidiFileFormat, error)) {
        return 0;
    }
    std::cerr << "zazexport: " << error << "\n";
    return 1;
}
