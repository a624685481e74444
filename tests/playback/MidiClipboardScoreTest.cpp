// The MIDI clipboard on a part linked to a score part, framed as the overview frames it: the notes change
// without undo, the touched score measures are written again from them inside the same step, and undo gives
// back the score, which renders the notes again: the same files before and after.
#include "midi/MidiClipboard.h"
#include "midi/MidiFileWriter.h"
#include "playback/MidiToScore.h"
#include "services/ZazStream.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace midifix;

namespace {

// Undo captions the overview opens its steps with.
constexpr int32_t kIdsCut = 44183;
constexpr int32_t kIdsPaste = 44093;
// Four quarters of 120 ticks.
constexpr int32_t kMeasureTicks = 4 * CMidi::kDefaultTicksPerQuarter;

struct Files {
    std::vector<uint8_t> score, midi;
    bool operator==(const Files&) const = default;
};

Files FilesOf(MidiDocument& doc) {
    CZazWriter zaz;
    doc.score->WriteZAZ(zaz, false);
    doc.midi.FlushScoreChanges();
    CMidiFileWriter writer(doc.midi);
    EXPECT_TRUE(writer.Build(0));
    return {zaz.Bytes(), std::vector<uint8_t>(writer.GetData(), writer.GetData() + writer.GetSize())};
}

// Four quarters and a whole note on one staff.
struct Melody {
    MidiDocument doc;
    CPart* part;
    CMidiPart* midiPart;
    Melody() {
        part = doc.MakePart(1, 3);
        doc.Melody(doc.Measure(part, 0), kNoteValueQuarter, {C4, D4, E4, F4});
        doc.Melody(doc.Measure(part, 1), kNoteValueWhole, {G4});
        doc.Finish();
        midiPart = doc.midi.GetPart(0);
    }
    // Marks the notes of a column whose pitch is listed (all with an empty list).
    void Mark(int column, std::vector<int32_t> pitches) {
        midiPart->SetMarkedAll(false, true);
        CMidiMeasure* measure = midiPart->GetSystem(column)->GetMeasureOfTrack(doc.Track());
        for (const auto& e : measure->GetEvents())
            if (auto* note = dynamic_cast<CMidiNote*>(e.get()); note && note->GetStatus() == kStatusNoteOn)
                if (pitches.empty() ||
                    std::find(pitches.begin(), pitches.end(), note->GetPitch()) != pitches.end())
                    note->SetMarked(true);
    }
    // One step of the document as the overview makes it: the service, then the score follows.
    bool Step(int32_t caption, const std::function<bool()>& service, CMidiClipboard& clipboard) {
        doc.recorder.Begin(caption);
        const bool done = service();
        if (done)
            UpdateScoreFromMidi(clipboard.GetTouchedMeasures(), doc.recorder);
        doc.recorder.End();
        return done;
    }
    // Every note the track plays stands for a notehead of the score.
    bool NotesHaveNoteheads() const {
        CMidiTrack* track = doc.Track();
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
            for (const auto& e : track->GetMeasureAt(m)->GetEvents())
                if (e->GetStatus() == kStatusNoteOn && !e->GetScoreObject())
                    return false;
        return true;
    }
};

using Note = MidiDocument::Note;

} // namespace

TEST(MidiClipboardScore, ACutNoteLeavesTheScoreAndUndoGivesBothFilesBack) {
    Melody m;
    const Files before = FilesOf(m.doc);
    const auto steps = m.doc.history.GetUndoCount();
    CMidiClipboard clipboard;
    m.Mark(0, {62});
    ASSERT_TRUE(m.Step(
        kIdsCut, [&] { return clipboard.Cut(*m.midiPart); }, clipboard));
    EXPECT_EQ(clipboard.GetTouchedMeasures(),
              std::vector<CMidiMeasure*>{m.midiPart->GetSystem(0)->GetMeasureOfTrack(m.doc.Track())});
    EXPECT_EQ(m.doc.history.GetUndoCount(), steps + 1) << "one step";
    EXPECT_EQ(m.doc.SortedPitches(), (std::vector<int32_t>{60, 64, 65, 67}));
    EXPECT_TRUE(m.NotesHaveNoteheads()) << "the score plays what is left";
    const Files after = FilesOf(m.doc);
    EXPECT_NE(after.score, before.score);

    ASSERT_TRUE(m.doc.history.Undo());
    const Files undone = FilesOf(m.doc);
    EXPECT_EQ(undone.score, before.score) << "score";
    EXPECT_EQ(undone.midi, before.midi) << "midi";
    ASSERT_TRUE(m.doc.history.Redo());
    EXPECT_EQ(FilesOf(m.doc), after);
}

TEST(MidiClipboardScore, PastedNotesReplaceAMeasureOfTheScoreAndUndoGivesBothFilesBack) {
    Melody m;
    CMidiClipboard clipboard;
    m.Mark(0, {});
    ASSERT_TRUE(clipboard.Copy(*m.midiPart));
    m.midiPart->SetMarkedAll(false, true);
    const Files before = FilesOf(m.doc);
    const auto steps = m.doc.history.GetUndoCount();
    ASSERT_TRUE(m.Step(
        kIdsPaste,
        [&] {
            return clipboard.Paste(*m.midiPart, 1, kMeasureTicks, clipboard.GetFirstTrack(),
                                   CMidiClipboard::kReplace, false, false);
        },
        clipboard));
    EXPECT_EQ(m.doc.history.GetUndoCount(), steps + 1) << "one step";
    std::vector<int32_t> second;
    for (const Note& n : m.doc.Notes(m.doc.Track()))
        if (n.tick >= kMeasureTicks && n.tick < 2 * kMeasureTicks)
            second.push_back(n.pitch);
    EXPECT_EQ(second, (std::vector<int32_t>{60, 62, 64, 65})) << "the whole note gave way";
    EXPECT_TRUE(m.NotesHaveNoteheads());

    ASSERT_TRUE(m.doc.history.Undo());
    const Files undone = FilesOf(m.doc);
    EXPECT_EQ(undone.score, before.score) << "score";
    EXPECT_EQ(undone.midi, before.midi) << "midi";
}
