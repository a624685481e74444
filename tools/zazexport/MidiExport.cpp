#include "playback/ScoreMidiExport.h"
#include "tools/zazexport/ZazExport.h"

#include <iostream>

int gMidiFileFormat = 1;

int ExportMidi(CScore& score, const std::string& path) {
    std::string error;
    if (!WriteScoreAsMidi(score, path, gMidiFileFormat, error)) {
        std::cerr << "zazexport: " << error << "\n";
        return 1;
    }
    return 0;
}
