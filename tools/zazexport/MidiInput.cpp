// IN ending in .mid, .midi or .rmi: the Standard MIDI File read as the program opens it and converted into
// a score as "Convert MIDI to ZAZ..." does with the settings its dialog starts with (--voices N gives up
// to N voices per staff instead of one).
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiInstrument.h"
#include "playback/MidiToScore.h"
#include "score/Score.h"
#include "tools/zazexport/ZazExport.h"

#include <iostream>

int gMidiVoices = 1;

int ImportMidi(CScore& score, const std::string& path) {
    CMidiInstrumentSet instruments;
    CMidi model;
    instruments.SetModel(&model);
    model.SetOwnInstrumentSet(&instruments);
    CMidiFileReader reader(path);
    if (!reader.Read(model)) {
        std::cerr << "zazexport: " << path << ": " << reader.GetErrorMessage() << "\n";
        return 2;
    }
    Midi2ScoreOptions options;
    options.maxVoicesIndex = gMidiVoices - 1;
    PrepareMidiForScore(model, options);
    if (!ConvertMidiToScore(model, score, options)) {
        std::cerr << "zazexport: " << path << " cannot be converted into a score\n";
        return 2;
    }
    return 0;
}
