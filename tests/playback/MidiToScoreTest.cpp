// MIDI notes written as notation: note values with dots and ties, ties across barlines, triplets, notes
// longer than a measure, chords with a short note, voices, and hostile amounts of notes.
#include "playback/MidiToScore.h"

#include "midi/MidiNote.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "playback/NoteTranscription.h"
#include "playback/VoiceAssignment.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/MidiGrid.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Score durations: a quarter is 43008 units; the grid's quarter is 120 ticks.
constexpr int64_t kUnitsPerQuarter = 43008;
constexpr int64_t kTicksPerQuarter = 120;
// Note-value codes.
constexpr int kWhole = 2, kHalf = 3, kQuarter = 4, kEighth = 5, kSixteenth = 6;

struct Converted {
    bvtest::MidiGrid grid;
    treefix::TreeDocument doc;
    Converted() { treefix::RegisterKinds(); }

    bool Convert(int32_t maxVoiceIndex, bool prepare = false) {
        Midi2ScoreOptions options;
        options.maxVoicesIndex = maxVoiceIndex;
        if (prepare)
            PrepareMidiForScore(grid.doc.midi, options);
        return ConvertMidiToScore(grid.doc.midi, *doc.score, options);
    }
    CStaff* Staff() const {
        CPart* part = doc.score->GetPart(0);
        return part ? part->GetSystemManager()->GetStaff(0) : nullptr;
    }
    // One line per voice chunk in measure and time order: "m<measure> v<voice> @<tick> <n|r><code>[.]
    // <pitches>[~]" with the notehead tied on marked by "~".
    std::string Written() const {
        std::ostringstream out;
        CStaff* staff = Staff();
        for (int i = 0; staff && i < staff->GetMeasureCount(); ++i) {
            CMeasure* measure = staff->GetMeasure(i);
            for (const auto& chunk : measure->Chunks()) {
                auto* event = dynamic_cast<CVerticalEventChunk*>(chunk.get());
                if (!event)
                    continue;
                for (int v = 0; v < 4; ++v) {
                    CDurationChunk* d = event->GetVoiceChunk(v);
                    if (!d)
                        continue;
                    out << "m" << i << " v" << v << " @"
                        << event->GetEventTime() * kTicksPerQuarter / kUnitsPerQuarter
                        << (dynamic_cast<CRestChunk*>(d) ? " r" : " n") << d->GetNoteValue()
                        << std::string(size_t(d->GetDots()), '.');
                    if (auto* stem = dynamic_cast<CStemChunk*>(d))
                        for (CNoteChunk* head = stem->GetNextNoteHead(nullptr); head;
                             head = stem->GetNextNoteHead(head))
                            out << " " << head->GetMidiKey() << (head->GetTiedNext() ? "~" : "");
                    out << "\n";
                }
            }
        }
        return out.str();
    }
};

std::string Line(int measure, int voice, int tick, char kind, int code, int dots,
                 const std::string& heads = {}) {
    std::ostringstream out;
    out << "m" << measure << " v" << voice << " @" << tick << " " << kind << code
        << std::string(size_t(dots), '.') << heads << "\n";
    return out.str();
}

} // namespace

TEST(NoteTranscription, GridOperations) {
    using namespace transcribe;
    for (int32_t dotted : {0, 6, 128, 192, 224, 240})
        EXPECT_TRUE(IsDottedValue(dotted)) << dotted;
    for (int32_t plain : {5, 160, 129, 320})
        EXPECT_FALSE(IsDottedValue(plain)) << plain;
    EXPECT_EQ(AlignToGrid(96, 160, 128).start, 0);
    EXPECT_EQ(AlignToGrid(96, 160, 128).end, 256);
    EXPECT_EQ(RoundUpToGrid(96, 128), 128);
    EXPECT_EQ(RoundUpToGrid(128, 128), 128);
}

TEST(NoteTranscription, DottedValuesStayOneNoteAndOtherLengthsSplitAtTheBeat) {
    Converted c;
    c.grid.Note(0, 0, 180, 60);   // a dotted quarter
    c.grid.Note(0, 180, 60, 62);  // an eighth
    c.grid.Note(0, 240, 240, 64); // a half
    // A quarter and a sixteenth from the second sixteenth of beat 1: cut at beat 2, tied.
    c.grid.Note(1, 90, 150, 65);
    // The same length from the second sixteenth of beat 3 is cut at beat 4 as a dotted eighth and an eighth.
    c.grid.Note(1, 270, 150, 67);
    ASSERT_TRUE(c.Convert(0));
    const std::string written = c.Written();
    for (const std::string& line :
         {Line(0, 0, 0, 'n', kQuarter, 1, " 60"), Line(0, 0, 180, 'n', kEighth, 0, " 62"),
          Line(0, 0, 240, 'n', kHalf, 0, " 64"), Line(1, 0, 90, 'n', kSixteenth, 0, " 65~"),
          Line(1, 0, 120, 'n', kQuarter, 0, " 65"), Line(1, 0, 270, 'n', kEighth, 1, " 67~"),
          Line(1, 0, 360, 'n', kEighth, 0, " 67")})
        EXPECT_NE(written.find(line), std::string::npos) << line << written;
}

TEST(NoteTranscription, ANoteOverTheBarlineIsTiedIntoTheNextMeasure) {
    Converted c;
    c.grid.Note(0, 360, 240, 67);
    ASSERT_TRUE(c.Convert(0));
    const std::string written = c.Written();
    EXPECT_NE(written.find(Line(0, 0, 0, 'r', kHalf, 1)), std::string::npos) << written;
    EXPECT_NE(written.find(Line(0, 0, 360, 'n', kQuarter, 0, " 67~")), std::string::npos) << written;
    EXPECT_NE(written.find(Line(1, 0, 0, 'n', kQuarter, 0, " 67")), std::string::npos) << written;
}

TEST(NoteTranscription, ANoteLongerThanAMeasureBecomesTiedWholeNotes) {
    Converted c;
    c.grid.Note(0, 0, 1200, 48);
    ASSERT_TRUE(c.Convert(0));
    EXPECT_EQ(c.Written(), Line(0, 0, 0, 'n', kWhole, 0, " 48~") + Line(1, 0, 0, 'n', kWhole, 0, " 48~") +
                               Line(2, 0, 0, 'n', kHalf, 0, " 48") + Line(2, 0, 240, 'r', kHalf, 0) +
                               Line(3, 0, 0, 'r', kWhole, 0));
}

TEST(NoteTranscription, AChordWithOneShortNoteTakesTwoVoices) {
    Converted c;
    c.grid.Note(0, 0, 480, 60);
    c.grid.Note(0, 0, 480, 64);
    c.grid.Note(0, 0, 120, 67);
    ASSERT_TRUE(c.Convert(1));
    // The chord and the short note take voices 0 and 1 in the order they stand in the measure; the short
    // note's voice rests for the rest of the measure.
    const std::string written = c.Written();
    const size_t chord = written.find(" @0 n2 60 64\n"), shortNote = written.find(" @0 n4 67\n");
    const size_t rest = written.find(" @120 r3.\n");
    ASSERT_NE(chord, std::string::npos) << written;
    ASSERT_NE(shortNote, std::string::npos) << written;
    ASSERT_NE(rest, std::string::npos) << written;
    EXPECT_NE(written.substr(chord - 2, 2), written.substr(shortNote - 2, 2)) << written;
    EXPECT_EQ(written.substr(rest - 2, 2), written.substr(shortNote - 2, 2)) << written;
}

TEST(NoteTranscription, WithOneVoiceTheChordIsMadeEquallyLongFirst) {
    Converted c;
    c.grid.Note(0, 0, 480, 60);
    c.grid.Note(0, 0, 480, 64);
    c.grid.Note(0, 0, 120, 67);
    ASSERT_TRUE(c.Convert(0, true));
    // Justified to the mean length, 360 ticks: one dotted half of three notes.
    EXPECT_EQ(c.Written().substr(0, Line(0, 0, 0, 'n', kHalf, 1, " 60 64 67").size()),
              Line(0, 0, 0, 'n', kHalf, 1, " 60 64 67"));
}

TEST(NoteTranscription, TripletNotesKeepTheirStarts) {
    Converted c;
    for (int i = 0; i < 3; ++i)
        c.grid.Note(0, 40 * i, 40, 72 + i);
    ASSERT_TRUE(c.Convert(0));
    std::vector<CNoteChunk*> heads;
    c.Staff()->GetMeasure(0)->CollectNoteHeads(heads);
    ASSERT_GE(heads.size(), 3u);
    // Each starts within 1/512 of a whole (a 128th) of where it sounds.
    for (int i = 0; i < 3; ++i) {
        const auto it = std::find_if(heads.begin(), heads.end(),
                                     [&](CNoteChunk* h) { return h->GetMidiKey() == 72 + i; });
        ASSERT_NE(it, heads.end());
        EXPECT_NEAR(double((*it)->GetTime()) * kTicksPerQuarter / kUnitsPerQuarter, 40.0 * i, 120.0 / 32)
            << i;
    }
}

TEST(NoteTranscription, AnEmptyMeasureIsAHiddenWholeRestUntilAnotherMeasureHasNotes) {
    Converted c;
    ASSERT_TRUE(c.Convert(0));
    EXPECT_EQ(c.Staff()->GetMeasure(0)->IsShown(), false);
    EXPECT_EQ(c.Written().substr(0, 6), "m0 v0 ");
    EXPECT_NE(c.Written().find(" r2\nm1 "), std::string::npos) << c.Written();
}

TEST(VoiceAssignment, OverlapsChordsAndSharedPitches) {
    struct Case {
        const char* what;
        int32_t maxVoiceIndex;
        std::vector<std::array<int32_t, 3>> notes; // time, length, pitch
        std::vector<int32_t> voices;
    };
    const Case cases[] = {
        {"two starts together, different lengths", 3, {{0, 240, 60}, {0, 120, 64}}, {0, 1}},
        {"one voice: the overlapping note gets none", 0, {{0, 240, 60}, {120, 240, 64}}, {0, -1}},
        {"one voice: a real chord stays", 0, {{0, 240, 60}, {0, 240, 64}}, {0, 0}},
        {"the same pitch twice moves on", 3, {{0, 240, 60}, {0, 240, 60}}, {0, 1}},
        {"a note-off frees its voice for the next note", 0, {{0, 120, 60}, {120, 120, 62}}, {0, 0}},
        {"a chord hands its last note to a silent voice",
         3,
         {{0, 120, 72}, {0, 240, 48}, {240, 240, 60}, {240, 240, 64}, {240, 240, 67}},
         {0, 1, 0, 0, 1}},
    };
    for (const Case& t : cases) {
        bvtest::MidiGrid grid;
        std::vector<CMidiNote*> notes;
        for (const auto& [time, length, pitch] : t.notes)
            notes.push_back(grid.Note(0, time, length, pitch));
        AssignTrackVoices(*grid.track, t.maxVoiceIndex);
        std::vector<int32_t> voices;
        for (CMidiNote* n : notes)
            voices.push_back(n->GetVoice());
        EXPECT_EQ(voices, t.voices) << t.what;
    }
}
