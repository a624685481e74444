// Triplets through a Standard MIDI File and back: a score's triplets written as a MIDI file, read and
// converted with a triplet grid as "Convert MIDI to ZAZ..." does, come back as the same notes under triplet
// brackets.
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "notation/TupletChunk.h"
#include "playback/MidiToScore.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace midifix;

namespace {

// A written note: its measure, its event's time, its key, how long it lasts (triplets counted) and whether
// it stands under a tuplet.
using Heard = std::tuple<int, int32_t, int, int32_t, bool>;

std::vector<Heard> NotesOf(const CScore& score) {
    std::vector<Heard> out;
    const CSystemManager* m = score.GetPart(0)->GetSystemManager();
    const CStaff* staff = m->GetStaff(0);
    for (int i = 0; i < staff->GetMeasureCount(); ++i)
        for (const auto& chunk : staff->GetMeasure(i)->Chunks()) {
            const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk.get());
            for (int v = 0; event && v < CVerticalEventChunk::kVoiceSlots; ++v)
                if (const auto* stem = dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(v)))
                    for (int h = 0; h < stem->GetNoteHeadCount(); ++h)
                        out.emplace_back(i, event->GetEventTime(), stem->GetNoteHeadAt(h)->GetMidiKey(),
                                         stem->GetDuration(true), stem->GetTupletCount() > 0);
        }
    return out;
}

} // namespace

TEST(MidiToScoreTriplets, AScoresTripletsComeBackThroughAMidiFile) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    CMeasure* first = doc.Measure(part, 0);
    // Triplet eighths, a quarter and a half; then triplet quarters over a half and a half.
    doc.Chord(first, 0x1000, 0, kNoteValueEighth, {C4});
    doc.Chord(first, 0x1800, 0, kNoteValueEighth, {D4});
    doc.Chord(first, 0x2000, 0, kNoteValueEighth, {E4});
    doc.Chord(first, 0x3000, 0, kNoteValueQuarter, {F4});
    doc.Chord(first, 0x4000, 0, kNoteValueHalf, {G4});
    CMeasure* second = doc.Measure(part, 1);
    doc.Chord(second, 0x1000, 0, kNoteValueQuarter, {A4});
    doc.Chord(second, 0x1800, 0, kNoteValueQuarter, {B4});
    doc.Chord(second, 0x2000, 0, kNoteValueQuarter, {C5});
    doc.Chord(second, 0x4000, 0, kNoteValueHalf, {D5});
    doc.direct.Begin(0);
    CTupletChunkData* eighths = CreateTupletWithUndo(&doc.direct, first, 0x0800, first, 0x2800);
    CTupletChunkData* quarters = CreateTupletWithUndo(&doc.direct, second, 0x0800, second, 0x2800);
    doc.direct.End();
    ASSERT_NE(eighths, nullptr);
    ASSERT_NE(quarters, nullptr);
    eighths->CollectMembers();
    quarters->CollectMembers();
    doc.Finish();
    const std::vector<Heard> own = NotesOf(*doc.score);
    ASSERT_EQ(own.size(), 9u);

    QTemporaryDir dir;
    const std::string path = dir.filePath("triplets.mid").toStdString();
    doc.midi.SetTracksSeparated(1);
    CMidiFileWriter writer(doc.midi);
    ASSERT_TRUE(writer.Write(path, 1));

    CMidiInstrumentSet instruments;
    CMidi model;
    instruments.SetModel(&model);
    model.SetOwnInstrumentSet(&instruments);
    CMidiFileReader reader(path);
    ASSERT_TRUE(reader.Read(model)) << reader.GetErrorMessage();
    Midi2ScoreOptions options;
    options.noteOnGrid = options.durationGrid = Midi2ScoreOptions::kGridEighthTriplet;
    options.tuplets = true;
    PrepareMidiForScore(model, options);
    treefix::TreeDocument back;
    ASSERT_TRUE(ConvertMidiToScore(model, *back.score, options));
    EXPECT_EQ(NotesOf(*back.score), own);
}
