#include "playback/ScoreMidiExport.h"

#include "midi/Midi.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"
#include "playback/ScoreToMidi.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "services/ZazStream.h"

namespace {

// What the score and its MIDI model need of a document while one file is converted.
class ExportDocument : public IScoreDocument {
public:
    CScore* GetScore() override { return score; }
    CMidi* GetMidi() override { return midi; }
    bool HasScore() override { return score != nullptr; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override {}
    COperationRecorder* GetUndoRecorder() override { return nullptr; }
    CIdCounter* GetIdCounter() override { return &counter; }
    void UpdateMidiViews(int32_t, CHint*) override {}

    CScore* score = nullptr;
    CMidi* midi = nullptr;
    CIdCounter counter{0};
};

} // namespace

bool ExportZazAsMidi(const std::string& zazPath, const std::string& midiPath, int format,
                     std::string& error) {
    if (format != 0 && format != 1) {
        error = "the MIDI file format is 0 or 1";
        return false;
    }
    RegisterScoreToMidi();
    ExportDocument document;
    CScore score;
    score.SetDocument(&document);
    document.score = &score;
    CZazReader reader(zazPath);
    if (!reader.LoadFile() || !score.LoadZAZ(&document, reader, false)) {
        error = "cannot read the score " + zazPath;
        return false;
    }
    CMidiInstrumentSet instruments(&document);
    bool written = false;
    {
        CMidi midi;
        instruments.SetModel(&midi);
        midi.SetOwnInstrumentSet(&instruments);
        midi.SetDocument(&document);
        document.midi = &midi;
        score.AttachMidi(&midi, true);
        midi.SetTracksSeparated(format);
        CMidiFileWriter writer(midi);
        written = writer.Write(midiPath, 0);
        // The model goes before the score it mirrors.
        score.SetMidiObject(nullptr);
        midi.SetDocument(nullptr);
        document.midi = nullptr;
    }
    if (!written)
        error = "cannot write " + midiPath;
    return written;
}
