// MIDI notes written as notation: note values with dots and ties, ties across barlines, triplets, notes
// longer than a measure, chords with a short note, voices, and hostile amounts of notes.
#include "playback/MidiToScore.h"

#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "notation/KeySignatureChunk.h"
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
#include "score/Tags.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/MidiGrid.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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
    // One line per voice chunk in measure and time order: "m<measure> v<voice> @<tick> <n|r><code>[.][t]
    // <pitches>[~]" with a member of a triplet marked by "t" and the notehead tied on by "~".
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
                        << std::string(size_t(d->GetDots()), '.') << (d->GetTupletCount() ? "t" : "");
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
                 const std::string& heads = {}, bool triplet = false) {
    std::ostringstream out;
    out << "m" << measure << " v" << voice << " @" << tick << " " << kind << code
        << std::string(size_t(dots), '.') << (triplet ? "t" : "") << heads << "\n";
    return out.str();
}
std::string Triplet(int measure, int tick, char kind, int code, const std::string& heads = {}) {
    return Line(measure, 0, tick, kind, code, 0, heads, true);
}

// A Standard MIDI File of one note track after an empty tempo track, at 120 ticks a quarter: the track's
// name, a key signature of `sharps`, a program change and one whole note of `pitch`, all on `channel`.
std::vector<uint8_t> OneInstrumentFile(const std::string& name, int channel, int program, int pitch,
                                       int sharps) {
    std::vector<uint8_t> body = {0, 0xFF, 0x03, uint8_t(name.size())};
    body.insert(body.end(), name.begin(), name.end());
    const uint8_t status = uint8_t(channel);
    body.insert(body.end(), {0,
                             0xFF,
                             0x59,
                             2,
                             uint8_t(int8_t(sharps)),
                             0,
                             0,
                             uint8_t(0xC0 | status),
                             uint8_t(program),
                             0,
                             uint8_t(0x90 | status),
                             uint8_t(pitch),
                             90,
                             0x83,
                             0x60,
                             uint8_t(0x80 | status),
                             uint8_t(pitch),
                             64,
                             0,
                             0xFF,
                             0x2F,
                             0});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 1, 0,    2,    0,
                                 120, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    const uint32_t length = uint32_t(body.size());
    file.insert(file.end(), {'M', 'T', 'r', 'k', uint8_t(length >> 24), uint8_t(length >> 16),
                             uint8_t(length >> 8), uint8_t(length)});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The file read and converted into a score whose templates are the piano, a drum kit on the same program
// and a B-flat clarinet, which sounds a tone below what it shows.
struct ConvertedFile {
    CMidiInstrumentSet instruments;
    CMidi model;
    treefix::TreeDocument doc;
    int piano = -1, drums = -1, clarinet = -1;

    bool Convert(const std::vector<uint8_t>& file) {
        treefix::RegisterKinds();
        CInstrumentTemplateTable table{std::string()};
        auto row = [&table](const char* name, int program, int transposition, bool percussion) {
            const int i = table.AddRow();
            table.At(i).SetName(name);
            table.At(i).program = int16_t(program);
            table.At(i).transposition = int16_t(transposition);
            table.At(i).percussion = percussion ? 1 : 0;
            return i;
        };
        piano = row("Piano", 0, 0, false);
        drums = row("Drum Kit", 0, 0, true);
        clarinet = row("Clarinet in Bb", 71, -2, false);
        doc.score->SetInstrumentTemplates(table);
        instruments.SetModel(&model);
        model.SetOwnInstrumentSet(&instruments);
        CMidiFileReader reader(int32_t(file.size()), file.data());
        if (!reader.Read(model))
            return false;
        const Midi2ScoreOptions options;
        PrepareMidiForScore(model, options);
        return ConvertMidiToScore(model, *doc.score, options);
    }
    CStaff* Staff() const { return doc.score->GetPart(0)->GetSystemManager()->GetStaff(0); }
};

} // namespace

TEST(MidiToScoreInstruments, TheTrackTakesTheTemplateOfItsNameAndProgramElseOfItsProgram) {
    struct Case {
        const char* what;
        std::string name;
        int program;
        bool percussion;
        int ConvertedFile::*row;
    };
    const Case cases[] = {
        {"name and program", "Clarinet in Bb", 71, false, &ConvertedFile::clarinet},
        {"program alone", "Melody", 71, false, &ConvertedFile::clarinet},
        {"the first template of the program", "Melody", 0, false, &ConvertedFile::piano},
        {"on the percussion channel only a percussion template", "Kit", 0, true, &ConvertedFile::drums},
    };
    for (const Case& t : cases) {
        ConvertedFile c;
        ASSERT_TRUE(c.Convert(OneInstrumentFile(t.name, t.percussion ? 9 : 0, t.program, 60, 0))) << t.what;
        EXPECT_EQ(c.Staff()->GetTemplateIndex(), c.*t.row) << t.what;
        for (int v = 0; v < CStaff::kVoiceCount; ++v) {
            EXPECT_EQ(c.Staff()->GetVoiceInstrument(v).channel, t.percussion ? 9 : 0)
                << t.what << " voice " << v;
            EXPECT_EQ(c.Staff()->GetVoiceInstrument(v).channelLock, t.percussion) << t.what << " voice " << v;
        }
    }
}

TEST(MidiToScoreInstruments, WithoutATemplateTheStaffIsNamedAfterTheTrackAndPlaysItsProgram) {
    // A program no template has, on the percussion channel and on another.
    for (const int channel : {9, 3}) {
        ConvertedFile c;
        ASSERT_TRUE(c.Convert(OneInstrumentFile("Bells", channel, 14, 72, 0)));
        EXPECT_EQ(c.Staff()->GetName(), "Bells");
        for (int v = 0; v < CStaff::kVoiceCount; ++v) {
            EXPECT_EQ(c.Staff()->GetVoiceProgram(v), 14) << v;
            EXPECT_EQ(c.Staff()->GetVoiceInstrument(v).channelLock, channel == 9) << v;
        }
    }
}

TEST(MidiToScoreInstruments, ATransposingTemplateWritesItsNotesAndKeyTransposed) {
    struct Case {
        int sharps;
        int writtenCount;
        uint8_t writtenKind;
    };
    // A tone higher: two sharps more, past seven accidentals the enharmonic key.
    const Case cases[] = {{1, 3, CKeySignatureChunk::kSharps},
                          {-2, 0, 0},
                          {-3, 1, CKeySignatureChunk::kFlats},
                          {6, 4, CKeySignatureChunk::kFlats}};
    for (const Case& t : cases) {
        ConvertedFile c;
        ASSERT_TRUE(c.Convert(OneInstrumentFile("Clarinet in Bb", 0, 71, 60, t.sharps)));
        CMeasure* first = c.Staff()->GetMeasure(0);
        const CKeySignatureChunk* key = first->GetKeySignature();
        ASSERT_NE(key, nullptr) << t.sharps;
        EXPECT_EQ(key->GetCount(), t.writtenCount) << t.sharps;
        if (t.writtenCount) {
            EXPECT_EQ(key->GetKind(), t.writtenKind) << t.sharps;
        }
        std::vector<CNoteChunk*> heads;
        first->CollectNoteHeads(heads);
        ASSERT_EQ(heads.size(), 1u) << t.sharps;
        EXPECT_EQ(heads[0]->GetMidiKey(), 62) << t.sharps;
    }
}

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

// A pitch that one voice holds twice at one time shows once on its stem; at the next start the voice writes
// it again.
TEST(NoteTranscription, APitchTwiceAtOneTimeInAVoiceIsWrittenOnce) {
    Converted c;
    c.grid.Note(0, 0, 240, 60);
    c.grid.Note(0, 0, 240, 60);
    c.grid.Note(0, 240, 240, 60);
    ASSERT_TRUE(c.Convert(0));
    const std::string expected = Line(0, 0, 0, 'n', kHalf, 0, " 60") + Line(0, 0, 240, 'n', kHalf, 0, " 60");
    EXPECT_EQ(c.Written().substr(0, expected.size()), expected) << c.Written();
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

TEST(NoteTranscription, TripletsAreWrittenAsPlainValuesUnderATripletBracket) {
    struct Case {
        const char* what;
        std::vector<std::array<int32_t, 3>> notes; // time, length, pitch in the first measure
        std::string written;                       // the first measure
    };
    const Case cases[] = {
        {"triplet eighths in the first beat",
         {{0, 40, 72}, {40, 40, 74}, {80, 40, 76}},
         Triplet(0, 0, 'n', kEighth, " 72") + Triplet(0, 40, 'n', kEighth, " 74") +
             Triplet(0, 80, 'n', kEighth, " 76") + Line(0, 0, 120, 'r', kHalf, 1)},
        {"triplet quarters over a half",
         {{0, 80, 60}, {80, 80, 62}, {160, 80, 64}, {240, 240, 65}},
         Triplet(0, 0, 'n', kQuarter, " 60") + Triplet(0, 80, 'n', kQuarter, " 62") +
             Triplet(0, 160, 'n', kQuarter, " 64") + Line(0, 0, 240, 'n', kHalf, 0, " 65")},
        {"a rest inside the triplet",
         {{120, 40, 60}, {200, 40, 62}, {240, 240, 64}},
         Line(0, 0, 0, 'r', kQuarter, 0) + Triplet(0, 120, 'n', kEighth, " 60") +
             Triplet(0, 160, 'r', kEighth) + Triplet(0, 200, 'n', kEighth, " 62") +
             Line(0, 0, 240, 'n', kHalf, 0, " 64")},
        {"two thirds as one value, tied on into the next beat's triplet",
         {{0, 40, 60}, {40, 120, 62}, {160, 80, 64}, {240, 240, 65}},
         Triplet(0, 0, 'n', kEighth, " 60") + Triplet(0, 40, 'n', kQuarter, " 62~") +
             Triplet(0, 120, 'n', kEighth, " 62") + Triplet(0, 160, 'n', kQuarter, " 64") +
             Line(0, 0, 240, 'n', kHalf, 0, " 65")},
        {"triplet sixteenths in an eighth, then plain values",
         {{0, 20, 60}, {20, 20, 62}, {40, 20, 64}, {60, 60, 65}, {120, 360, 67}},
         Triplet(0, 0, 'n', kSixteenth, " 60") + Triplet(0, 20, 'n', kSixteenth, " 62") +
             Triplet(0, 40, 'n', kSixteenth, " 64") + Line(0, 0, 60, 'n', kEighth, 0, " 65") +
             Line(0, 0, 120, 'n', kHalf, 1, " 67")},
        {"plain sixteenths are no triplets",
         {{0, 30, 60}, {30, 30, 62}, {60, 60, 64}, {120, 360, 65}},
         Line(0, 0, 0, 'n', kSixteenth, 0, " 60") + Line(0, 0, 30, 'n', kSixteenth, 0, " 62") +
             Line(0, 0, 60, 'n', kEighth, 0, " 64") + Line(0, 0, 120, 'n', kHalf, 1, " 65")},
    };
    for (const Case& t : cases) {
        Converted c;
        for (const auto& [time, length, pitch] : t.notes)
            c.grid.Note(0, time, length, pitch);
        ASSERT_TRUE(c.Convert(0)) << t.what;
        const std::string written = c.Written();
        EXPECT_EQ(written.substr(0, written.find("m1 ")), t.written) << t.what << "\n" << written;
    }
}

TEST(NoteTranscription, EachVoiceHasItsOwnTriplets) {
    Converted c;
    // Voice 0 in triplet eighths over a held quarter in voice 1: the events of both voices meet at 0.
    for (int i = 0; i < 3; ++i)
        c.grid.Note(0, 40 * i, 40, 72 + i);
    c.grid.Note(0, 0, 120, 48);
    ASSERT_TRUE(c.Convert(1));
    const std::string written = c.Written();
    for (const char* chunk : {" @0 n5t 72\n", " @40 n5t 73\n", " @80 n5t 74\n", " @0 n4 48\n"})
        EXPECT_NE(written.find(chunk), std::string::npos) << chunk << written;
}

TEST(NoteTranscription, ALaterVoicesAccidentalLeavesTheNotesWrittenBeforeItSounding) {
    Converted c;
    // Voice 0: C5, then F4 from beat 2; voice 1, written after it: a whole F sharp from beat 1, whose sharp
    // would carry on to voice 0's F unless that F is held to its natural.
    c.grid.Note(0, 0, 120, 72);
    c.grid.Note(0, 0, 480, 66);
    c.grid.Note(0, 120, 360, 65);
    ASSERT_TRUE(c.Convert(1));
    const std::string written = c.Written();
    for (const char* chunk : {" @0 n4 72\n", " @120 n3. 65\n", " @0 n2 66\n"})
        EXPECT_NE(written.find(chunk), std::string::npos) << chunk << written;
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

// A track's measures share one assigner's working memory: nothing of a measure carries over to the next.
// The first measure here has more chords and times than the assigner keeps in its short lists and ends
// with a voice still sounding over the barline; the second is assigned as if alone.
TEST(VoiceAssignment, EachMeasureOfATrackIsAssignedAsIfAlone) {
    constexpr int kManyChords = 40;
    auto fill = [](bvtest::MidiGrid& grid) {
        std::vector<CMidiNote*> notes;
        notes.push_back(grid.Note(0, 0, 600, 48));
        for (int i = 0; i < kManyChords; ++i)
            notes.push_back(grid.Note(0, 10 * i, 5 + i, 60 + i % 12));
        notes.push_back(grid.Note(1, 240, 120, 60));
        notes.push_back(grid.Note(1, 240, 240, 64));
        notes.push_back(grid.Note(1, 360, 120, 67));
        return notes;
    };
    auto voicesOf = [](const std::vector<CMidiNote*>& notes) {
        std::vector<int32_t> voices;
        for (const CMidiNote* n : notes)
            voices.push_back(n->GetVoice());
        return voices;
    };
    for (int32_t maxVoiceIndex : {0, 3}) {
        bvtest::MidiGrid together, alone;
        const std::vector<CMidiNote*> a = fill(together), b = fill(alone);
        AssignTrackVoices(*together.track, maxVoiceIndex);
        for (int column = 0; column < 4; ++column)
            AssignMeasureVoices(*alone.Measure(column), maxVoiceIndex);
        EXPECT_EQ(voicesOf(a), voicesOf(b)) << "max voice " << maxVoiceIndex;
        // The piece tied on from the first measure has left the first voice by the second measure's own
        // first note, which takes it.
        EXPECT_EQ(a[size_t(kManyChords) + 1]->GetVoice(), 0) << "max voice " << maxVoiceIndex;
    }
}

namespace {
// Every event's clef and accidental tables and the saved bytes of the score.
std::string LinkedState(treefix::TreeDocument& doc) {
    std::ostringstream out;
    for (int p = 0; p < doc.score->GetPartCount(); ++p) {
        CSystemManager* manager = doc.score->GetPart(p)->GetSystemManager();
        for (int s = 0; s < manager->GetStaffCount(); ++s)
            for (int i = 0; i < manager->GetStaff(s)->GetMeasureCount(); ++i)
                for (const auto& chunk : manager->GetStaff(s)->GetMeasure(i)->Chunks()) {
                    if (chunk->GetTag() != kTagVerticalEvent)
                        continue;
                    const auto* event = static_cast<const CVerticalEventChunk*>(chunk.get());
                    out << p << ' ' << s << ' ' << i << " clef " << event->GetOwnClef() << " tables";
                    for (int8_t v : event->BeforeTable())
                        out << ' ' << int(v);
                    for (int8_t v : event->AfterTable())
                        out << ' ' << int(v);
                    out << '\n';
                }
    }
    const std::vector<uint8_t> bytes = doc.Save();
    out << std::string(bytes.begin(), bytes.end());
    return out.str();
}
} // namespace

// Each part links its key signatures and clefs once it is written, and the score is not linked again at the
// end: linking it again changes nothing, for files with key signatures and line layouts of their own.
TEST(MidiToScoreLinks, LinkingTheConvertedScoreAgainChangesNothing) {
    for (const char* name : {"jig", "melody", "waltz"}) {
        treefix::RegisterKinds();
        treefix::TreeDocument doc;
        CMidiInstrumentSet instruments;
        CMidi model;
        instruments.SetModel(&model);
        model.SetOwnInstrumentSet(&instruments);
        CMidiFileReader reader(
            bvtest::SourcePath(std::string("tests/fixtures/midi/lilypond/") + name + ".mid"));
        ASSERT_TRUE(reader.Read(model)) << name;
        const Midi2ScoreOptions options;
        PrepareMidiForScore(model, options);
        ASSERT_TRUE(ConvertMidiToScore(model, *doc.score, options)) << name;
        const std::string converted = LinkedState(doc);
        doc.score->LinkAllKeySignatures();
        EXPECT_EQ(LinkedState(doc), converted) << name;
    }
}
