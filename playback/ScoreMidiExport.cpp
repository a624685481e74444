#include "playback/ScoreMidiExport.h"

#include "midi/Midi.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"
#include "playback/ScoreToMidi.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"

bool WriteScoreAsMidi(CScore& score, const std::string& midiPath, int format, std::string& error) {
    if (format != 0 && format != 1) {
        error = "the MIDI file format is 0 or 1";
        return false;
    }
    RegisterScoreToMidi();
    CMidiInstrumentSet instruments(score.GetDocument());
    CMidi midi;
    instruments.SetModel(&midi);
    midi.SetOwnInstrumentSet(&instruments);
    midi.SetDocument(score.GetDocument());
    score.AttachMidi(&midi, true);
    midi.SetTracksSeparated(format);
    CMidiFileWriter writer(midi);
    const bool written = writer.Write(midiPath, 0);
    // The model goes before the score it mirrors; the score keeps no link to it.
    midi.SetDocument(nullptr);
    score.SetMidiObject(nullptr);
    if (!written)
        error = "cannot write " + midiPath;
    return written;
}
