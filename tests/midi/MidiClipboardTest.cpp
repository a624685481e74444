/*
 * Exercises copying, cutting and pasting notes on a small score built in memory. A test fills a
 * Song, marks notes, hands the part to the clipboard and pastes into the same or another Song.
 * Results are checked in two ways: Chains lists the notes as start and tied length, and Written
 * gives the bytes of the complete file, which shows whether an undo brings back exactly what was
 * there. Notes have to be marked before Copy or Cut.
 */
#include "tests/support/MidiGrid.h"

#include "midi/MidiClipboard.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiNote.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace bvtest;

namespace {

using Notes = std::vector<std::pair<int32_t, int64_t>>; // (absolute start, tied length)

struct Song : MidiGrid {
    CMidiInstrument* piano;
    // Four 4/4 columns at `division` ticks a quarter.
    explicit Song(int32_t division = 120) {
        set.SetDocument(&doc);
        piano = set.CreateInstrument();
        if (division != 120)
            doc.midi.ApplyTicksPerQuarter(division);
    }
    // Files the note with no length first and lets SetNoteDuration give it one, since that call
    // breaks a note at the barlines and ties the pieces: 200 ticks from 400 become 400..480 tied
    // to 480..600. The tick has to lie inside the four columns, as the measure found there is used
    // at once. The pointer returned is the first piece.
    CMidiNote* Note(int32_t tick, int32_t tiedLength, int32_t pitch = 60) {
        CMidiMeasure* measure = track->FindMeasureAtTick(tick, false);
        // Event times count from the start of their column: tick 600 is time 120 in the column
        // that starts at 480.
        const int32_t time = tick - measure->GetSystem()->GetStartTick();
        auto* note = static_cast<CMidiNote*>(
            measure->AddEvent(std::make_unique<CMidiNote>(doc.midi.NewObjectId(), pitch, 90, time, 0)));
        note->SetInstrument(piano);
        track->SetNoteDuration(note, tiedLength);
        return note;
    }
    // Lists a tied chain once, at its first note and with the length of the chain, by passing over
    // notes that have a tie before them. The order is that of the measures and of the events in
    // them, and the expected lists rely on it.
    Notes Chains() const {
        Notes out;
        for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
            for (const auto& e : m->GetEvents())
                if (auto* n = dynamic_cast<CMidiNote*>(e.get());
                    n && n->GetStatus() == kStatusNoteOn && !n->GetTiePrevious())
                    out.emplace_back(n->GetAbsoluteTime(), n->GetTiedDuration(0));
        return out;
    }
    // Copies the bytes out, because the writer that supplies them ends with this function.
    std::vector<uint8_t> Written() {
        CMidiFileWriter writer(doc.midi);
        EXPECT_TRUE(writer.Build(0));
        return std::vector<uint8_t>(writer.GetData(), writer.GetData() + writer.GetSize());
    }
};

TEST(MidiClipboardTest, NothingToPasteBeforeTheFirstCopyOrWithNothingMarked) {
    CMidiClipboard clipboard;
    Song song;
    song.Note(0, 120);
    EXPECT_FALSE(clipboard.CanPaste());
    EXPECT_FALSE(clipboard.Paste(*song.part, 1, 0, 1, CMidiClipboard::kMix, false, false));
    EXPECT_FALSE(clipboard.Copy(*song.part)) << "nothing is marked";
    EXPECT_FALSE(clipboard.CanPaste());
    EXPECT_EQ(song.doc.history.GetUndoCount(), 0);
}

TEST(MidiClipboardTest, ATiedChainIsCopiedWholeAndPastedIntoAnotherFileAsOneUndoStep) {
    CMidiClipboard clipboard;
    Song source;
    CMidiNote* tied = source.Note(400, 200); // over the first barline
    source.Note(600, 60, 64)->SetMarked(true);
    tied->SetMarked(true);
    tied->GetTieNext()->SetMarked(true);
    ASSERT_TRUE(clipboard.Copy(*source.part));
    // The copy keeps its place in its measures: it runs from the start of the first copied column (where
    // its time signature stands) to the last note-off.
    EXPECT_EQ(clipboard.GetLength(), 660);

    Song destination;
    destination.Note(0, 60);
    const auto before = destination.Written();
    // Two copies from the second measure on.
    ASSERT_TRUE(clipboard.Paste(*destination.part, 2, 480, 1, CMidiClipboard::kMix, false, false));
    // The second copy starts one clipboard length after the first, at 480 + 660 = 1140. The chain
    // at 400 thus lands at 880 and 1540, the note at 600 at 1080 and 1740.
    EXPECT_EQ(destination.Chains(), (Notes{{0, 60}, {880, 200}, {1080, 60}, {1540, 200}, {1740, 60}}));
    EXPECT_EQ(destination.doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(destination.doc.history.Undo());
    EXPECT_EQ(destination.Written(), before);
}

TEST(MidiClipboardTest, ReplacingARangeSplitsANoteThatSpansIt) {
    // Measures of 960 ticks: replacing 960..1920 over a note from 480 to 2400 leaves 480..960 and a note
    // from 1920 to 2400.
    CMidiClipboard clipboard;
    Song source(240);
    source.Note(0, 10)->SetMarked(true);
    // This note ends at 950 + 10 = 960, which makes the copied stretch exactly one measure long.
    source.Note(950, 10)->SetMarked(true);
    ASSERT_TRUE(clipboard.Copy(*source.part));
    ASSERT_EQ(clipboard.GetLength(), 960);
    Song destination(240);
    destination.Note(480, 1920);
    const auto before = destination.Written();
    ASSERT_TRUE(clipboard.Paste(*destination.part, 1, 960, 1, CMidiClipboard::kReplace, false, false));
    EXPECT_EQ(destination.Chains(), (Notes{{480, 480}, {960, 10}, {1910, 10}, {1920, 480}}));
    ASSERT_TRUE(destination.doc.history.Undo());
    EXPECT_EQ(destination.Written(), before);
}

TEST(MidiClipboardTest, InsertingPushesTheRestOnAndSplitsANoteAcrossThePosition) {
    // Measures of 960 ticks: inserting 480 ticks at 960 moves a note at 1200 to 1680, one at 2500 to 2980,
    // and splits a note from 720 to 1200 into 720..960 and 1440..1680.
    CMidiClipboard clipboard;
    Song source(240);
    source.Note(0, 10)->SetMarked(true);
    source.Note(470, 10)->SetMarked(true);
    ASSERT_TRUE(clipboard.Copy(*source.part));
    ASSERT_EQ(clipboard.GetLength(), 480);
    Song destination(240);
    destination.Note(720, 480);
    destination.Note(1200, 60);
    destination.Note(2500, 100);
    const auto before = destination.Written();
    ASSERT_TRUE(clipboard.Paste(*destination.part, 1, 960, 1, CMidiClipboard::kInsert, false, false));
    // The pasted notes land at 960 and 960 + 470 = 1430. The tail of the split note follows at 960
    // + 480 = 1440 with its remaining 240 ticks.
    EXPECT_EQ(destination.Chains(),
              (Notes{{720, 240}, {960, 10}, {1430, 10}, {1440, 240}, {1680, 60}, {2980, 100}}));
    EXPECT_EQ(destination.doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(destination.doc.history.Undo());
    EXPECT_EQ(destination.Written(), before);
}

TEST(MidiClipboardTest, CutDeletesTheMarkedNotesInOneStepAndBadPastesAreRefused) {
    CMidiClipboard clipboard;
    Song song;
    song.Note(0, 120)->SetMarked(true);
    // The chain runs over the barline at 960, and the mark is set through its first note. A
    // continuation left behind without its tie would show up in Chains as a note of its own.
    song.Note(480, 700)->SetMarked(true);
    song.Note(240, 60);
    const auto before = song.Written();
    ASSERT_TRUE(clipboard.Cut(*song.part));
    EXPECT_EQ(song.Chains(), (Notes{{240, 60}}));
    EXPECT_EQ(song.doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(song.doc.history.Undo());
    EXPECT_EQ(song.Written(), before);
    // Before tick 0, no copy at all, past the timeline's end, an unknown mode: refused, nothing recorded.
    const int32_t steps = song.doc.history.GetUndoCount();
    EXPECT_FALSE(clipboard.Paste(*song.part, 1, -1, 1, CMidiClipboard::kMix, false, false));
    EXPECT_FALSE(clipboard.Paste(*song.part, 0, 0, 1, CMidiClipboard::kMix, false, false));
    EXPECT_FALSE(clipboard.Paste(*song.part, 1 << 20, 0, 1, CMidiClipboard::kMix, false, false));
    EXPECT_FALSE(clipboard.Paste(*song.part, 1, 0, 1, 7, false, false));
    // The count was read after the undo above, so the refusals are measured against what that undo
    // left.
    EXPECT_EQ(song.doc.history.GetUndoCount(), steps);
    EXPECT_EQ(song.Written(), before);
}

} // namespace
