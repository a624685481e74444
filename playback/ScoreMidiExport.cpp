/*
 * Builds a temporary MIDI model from a score, lends its file writer to a callback and takes the
 * model down again before returning.
 */
#include "playback/ScoreMidiExport.h"

#include "midi/Midi.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"
#include "playback/ScoreToMidi.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"

bool WithScoreMidi(CScore& score, int format, const std::function<bool(CMidiFileWriter&)>& use) {
    RegisterScoreToMidi();
    // Declared before the model, so it is destroyed after the model that points to it.
    CMidiInstrumentSet instruments(score.GetDocument());
    CMidi midi;
    instruments.SetModel(&midi);
    midi.SetOwnInstrumentSet(&instruments);
    midi.SetDocument(score.GetDocument());
    score.AttachMidi(&midi, true);
    midi.SetTracksSeparated(format);
    CMidiFileWriter writer(midi);
    const bool done = use(writer);
    // The model goes before the score it mirrors; the score keeps no link to it.
    midi.SetDocument(nullptr);
    score.SetMidiObject(nullptr);
    return done;
}

bool WriteScoreAsMidi(CScore& score, const std::string& midiPath, int format, std::string& error) {
    // Checked before any conversion, so a wrong format leaves the score's MIDI link untouched.
    if (format != 0 && format != 1) {
        error = "the MIDI file format is 0 or 1";
        return false;
    }
    const bool written =
        WithScoreMidi(score, format, [&](CMidiFileWriter& writer) { return writer.Write(midiPath, 0); });
    if (!written)
        error = "cannot write " + midiPath;
    return written;
}
