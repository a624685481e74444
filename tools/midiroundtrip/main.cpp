// Reads a Standard MIDI File into the MIDI model and writes it back: how the reader and the writer are
// checked from outside.
//   midiroundtrip IN OUT [--format 0|1]
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
int Usage() {
    std::fprintf(stderr, "usage: midiroundtrip IN OUT [--format 0|1]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5)
        return Usage();
    int format = -1;
    if (argc == 5) {
        if (std::strcmp(argv[3], "--format") != 0)
            return Usage();
        if (std::strcmp(argv[4], "0") == 0)
            format = 0;
        else if (std::strcmp(argv[4], "1") == 0)
            format = 1;
        else
            return Usage();
    }
    CMidiInstrumentSet instruments;
    CMidi model;
    model.SetOwnInstrumentSet(&instruments);
    CMidiFileReader reader(argv[1]);
    if (!reader.Read(model)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], reader.GetErrorMessage().c_str());
        return 1;
    }
    if (format >= 0)
        model.SetTracksSeparated(format);
    CMidiFileWriter writer(model);
    if (!writer.Write(argv[2], 0)) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        return 1;
    }
    return 0;
}
