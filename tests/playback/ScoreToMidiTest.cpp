/*
 * Builds small scores with the MIDI fixture and checks the MIDI model made from them. The file
 * tests go one step further: they write the model out and compare the notes an independent reader
 * finds there with golden tables, while the model tests inspect tracks, notes and score links
 * directly. In either case a score is filled with chords first and Finish then builds the model,
 * so whatever the first conversion must see is set before that call. Later edits go through the
 * recorder, whose finished step brings the model up to date, whereas an undo or redo is followed
 * by an explicit flush. Expected times rest on 120 ticks a quarter, which makes a 4/4 measure 480
 * ticks long.
 */
#include "midi/MidiEvent.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiMetaEvent.h"
#include "notation/ArticulationRecord.h"
#include "notation/BarlineChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TupletChunk.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace midifix;

namespace {

// What mido reads back from the written file: "pitch onset duration velocity" per note, in ticks.
// Time kind 0 writes the notes as played, 1 as notated.
std::string NotesByMido(CMidi& midi, int format = 1, int kind = 0) {
    // The directory and the file in it vanish when this object goes out of scope, so mido has to
    // finish before the function returns.
    QTemporaryDir dir;
    const std::string path = dir.filePath("out.mid").toStdString();
    // This setting stays in the model after the call. Each call sets it anew, so a comparison of
    // both formats does not depend on which one was written first.
    midi.SetTracksSeparated(format);
    CMidiFileWriter writer(midi);
    // Failures come back as text, which can never equal a golden table, so the caller's comparison
    // fails and prints the reason.
    if (!writer.Write(path, kind))
        return "write failed";
    QProcess mido;
    mido.start("/usr/bin/python3",
               {QString::fromStdString(bvtest::SourcePath("tests/playback/notes_with_mido.py")),
                QString::fromStdString(path)});
    // The wait is limited to a minute and also returns false when Python could not be started. The
    // exit code is looked at only once the process has ended.
    if (!mido.waitForFinished(60000) || mido.exitCode() != 0)
        return "mido failed: " + mido.readAllStandardError().toStdString();
    return mido.readAllStandardOutput().toStdString();
}

// Golden tables are written one note a line, "pitch onset duration velocity".
std::string Table(std::initializer_list<std::array<int, 4>> rows) {
    // The comparison is made on plain text, so the order of the rows counts: by onset, and from
    // low to high among notes that start together. A row {60, 0, 120, 80} becomes the line "60 0
    // 120 80".
    std::ostringstream out;
    for (const auto& r : rows)
        out << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << '\n';
    return out.str();
}

// These are note value codes for the fixture's builders, not lengths in ticks. In the tables below
// a quarter comes out as 120 ticks, a half as 240 and an undotted eighth as 60, or 40 within a
// triplet.
constexpr int kQ = kNoteValueQuarter;
constexpr int kH = kNoteValueHalf;
constexpr int kE = kNoteValueEighth;
// The velocity a new notehead gets.
int DefaultVelocity() {
    // A throwaway head that belongs to no stem; asking it keeps the tables valid if the default
    // velocity is ever changed.
    CNoteChunk head(1);
    return head.GetVelocity();
}

} // namespace

// Checks the basic path from staff position to pitch and from note value to ticks. The second
// measure starts at 4 * 120 = 480, so its second half note falls at 480 + 240 = 720.
TEST(ScoreToMidiFiles, AMelodyInTwoMeasures) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kH, {G4, C5});
    doc.Finish();
    const int v = DefaultVelocity();
    EXPECT_EQ(NotesByMido(doc.midi), Table({{60, 0, 120, v},
                                            {62, 120, 120, v},
                                            {64, 240, 120, v},
                                            {65, 360, 120, v},
                                            {67, 480, 240, v},
                                            {72, 720, 240, v}}));
    // Format 0 holds the same notes.
    EXPECT_EQ(NotesByMido(doc.midi, 0), NotesByMido(doc.midi, 1));
}

// A tie must reach the file as one long note. B4 starts at 360 as a quarter and goes on as a half,
// so its row reads 120 + 240 = 360 ticks, and no B4 starts at 480.
TEST(ScoreToMidiFiles, TwoVoicesWithTiesAcrossTheBarline) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    CMeasure* m0 = doc.Measure(part, 0);
    CMeasure* m1 = doc.Measure(part, 1);
    // Upper voice: quarters, the last tied into a half of the next measure; lower voice: half notes.
    doc.Chord(m0, 0x1000, 0, kQ, {E5});
    // This event has no chord in the lower voice, whose half note is still sounding. The lower
    // voice's second half shares the event at 0x3000 and so starts at tick 240 together with C5.
    doc.Chord(m0, 0x2000, 0, kQ, {D5});
    doc.Chord(m0, 0x3000, 0, kQ, {C5});
    CStemChunk* tiedFrom = doc.Chord(m0, 0x4000, 0, kQ, {B4});
    doc.Chord(m0, 0x1000, 1, kH, {C4});
    doc.Chord(m0, 0x3000, 1, kH, {E4});
    CStemChunk* tiedTo = doc.Chord(m1, 0x1000, 0, kH, {B4});
    doc.Chord(m1, 0x3000, 0, kH, {C5});
    doc.Chord(m1, 0x1000, 1, kNoteValueWhole, {G4});
    // Tie joins the first head of each stem, which is enough here since both chords hold a single
    // note.
    doc.Tie(tiedFrom, tiedTo);
    doc.Finish();
    const int v = DefaultVelocity();
    EXPECT_EQ(NotesByMido(doc.midi), Table({{60, 0, 240, v},
                                            {76, 0, 120, v},
                                            {74, 120, 120, v},
                                            {64, 240, 240, v},
                                            {72, 240, 120, v},
                                            {71, 360, 360, v},
                                            {67, 480, 480, v},
                                            {72, 720, 240, v}}));
}

// Three eighths in the time of two last 60 * 2 / 3 = 40 ticks each, so the quarter after them
// starts at 120, right on the second beat.
TEST(ScoreToMidiFiles, Triplets) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CMeasure* m = doc.Measure(part, 0);
    doc.Chord(m, 0x1000, 0, kE, {C4});
    doc.Chord(m, 0x1800, 0, kE, {D4});
    doc.Chord(m, 0x2000, 0, kE, {E4});
    doc.Chord(m, 0x3000, 0, kQ, {F4});
    doc.Chord(m, 0x4000, 0, kH, {G4});
    // The fixture's constructor began a step on this recorder and Finish ends one that is still
    // open, so Begin and End are kept in balance here.
    doc.direct.Begin(0);
    // The range is given by x positions, not by stems: 0x0800 to 0x2800 takes in the eighths at
    // 0x1000, 0x1800 and 0x2000 and stops short of the quarter at 0x3000.
    CTupletChunkData* tuplet = CreateTupletWithUndo(&doc.direct, m, 0x0800, m, 0x2800);
    doc.direct.End();
    ASSERT_NE(tuplet, nullptr);
    // The members are gathered and counted before Finish, so a wrong range shows up here and not
    // as odd note lengths in the table.
    tuplet->CollectMembers();
    ASSERT_EQ(tuplet->Members().size(), 3u);
    doc.Finish();
    // Triplet eighths need six divisions a quarter, the other values fewer.
    EXPECT_EQ(part->GetDivisionsLcm(), 6);
    const int v = DefaultVelocity();
    EXPECT_EQ(
        NotesByMido(doc.midi),
        Table({{60, 0, 40, v}, {62, 40, 40, v}, {64, 80, 40, v}, {65, 120, 120, v}, {67, 240, 240, v}}));
}

// Compares the two time kinds of the writer on one score. As played, the tenuto of 20 percent
// lengthens F4 from 120 to 120 + 24 = 144 ticks, past the barline at 480; as notated it ends at
// 480 again.
TEST(ScoreToMidiFiles, TheNotatedTimesEndANoteHeldOverTheBarlineWhereItIsWritten) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kQ, {G4, A4, B4, C5});
    // A tenuto holds the last note of the first measure on into the second, in a note of its own.
    auto* held = static_cast<CStemChunk*>(doc.Event(doc.Measure(part, 0), 0x4000)->GetVoiceChunk(0));
    // The marks are changed in a local copy, so nothing reaches the stem until SetArticulations
    // hands the record back, and that has to happen before Finish converts the measure.
    CArticulationRecord record = held->GetArticulations();
    record.Set(CArticulationRecord::kTenuto, 1);
    record.Set(CArticulationRecord::kTenutoLength, 20);
    held->SetArticulations(record);
    doc.Finish();
    const int v = DefaultVelocity();
    // Only the held note differs between the two expectations, so its length is the one parameter
    // and any other change in the output still fails.
    auto melody = [v](int heldLength) {
        return Table({{60, 0, 120, v},
                      {62, 120, 120, v},
                      {64, 240, 120, v},
                      {65, 360, heldLength, v},
                      {67, 480, 120, v},
                      {69, 600, 120, v},
                      {71, 720, 120, v},
                      {72, 840, 120, v}});
    };
    // Both file formats are tried with both time kinds, because the lengthened note must come out
    // the same whether the tracks are merged or separate.
    for (int format : {0, 1}) {
        EXPECT_EQ(NotesByMido(doc.midi, format, 0), melody(144)) << "format " << format;
        EXPECT_EQ(NotesByMido(doc.midi, format, 1), melody(120)) << "format " << format;
    }
}

// Checks that the file holds the music unrolled. Counted from 0, the measures play as 0 1 2 1 3 4
// 0 1, so five written measures of 480 ticks give eight notes, the last one starting at 7 * 480 =
// 3360.
TEST(ScoreToMidiFiles, RepeatWithEndingsThenDaCapoAlFineInPlayOrder) {
    // A |: B [1 C :|[2 D ] E (D.C. al Fine), Fine after B: A B C A B D E A B.
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 5);
    // One pitch for each measure, so the pitch column of the table shows directly which measure is
    // playing.
    const int32_t pitches[] = {C4, D4, E4, F4, G4};
    for (int i = 0; i < 5; ++i)
        doc.Chord(doc.Measure(part, i), 0x1000, 0, kNoteValueWhole, {pitches[i]});
    CSystemManager* m = part->GetSystemManager();
    // The repeat begins at the second measure, so the jump back from the first ending leads there
    // and not to the start of the piece.
    m->GetSystem(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kLeftRepeat);
    // The number on a start barline opens an ending. The first one closes with the right repeat
    // set on the same measure, while the second has no repeat and needs SetAltEnd to close it.
    m->GetSystem(2)->GetStartBarline()->SetAltNumber(1);
    m->GetSystem(2)->GetEndBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kRightRepeat);
    m->GetSystem(3)->GetStartBarline()->SetAltNumber(2);
    m->GetSystem(3)->GetEndBarline()->SetAltEnd(true);
    // This measure is passed twice before the da capo, and both times the Fine must be ignored. It
    // stops the music only on the pass that follows the jump back from the last measure.
    doc.Jump(m->GetSystem(1)->GetEndBarline(), CJumpChunk::kFine);
    doc.Jump(m->GetSystem(4)->GetEndBarline(), CJumpChunk::kDaCapoAlFine);
    doc.Finish();
    const int v = DefaultVelocity();
    EXPECT_EQ(NotesByMido(doc.midi), Table({{60, 0, 480, v},
                                            {62, 480, 480, v},
                                            {64, 960, 480, v},
                                            {62, 1440, 480, v},
                                            {65, 1920, 480, v},
                                            {67, 2400, 480, v},
                                            {60, 2880, 480, v},
                                            {62, 3360, 480, v}}));
}

// Both measures hold the same staff positions and no accidentals, so the difference in pitch comes
// from the key alone: B4 sounds as 71 in the first and as 70 in the second, while F4 stays at 65.
TEST(ScoreToMidiFiles, AKeyChangeRespellsTheNotesAndWritesAKeyEvent) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kH, {F4, B4});
    doc.Melody(doc.Measure(part, 1), kH, {F4, B4});
    // A negative count means flats, so -1 is one flat. The signature is added on the second
    // measure column and must be in the score before Finish builds the model.
    doc.ChangeKey(part, 1, -1);
    doc.Finish();
    const int v = DefaultVelocity();
    // C major, then F major: B becomes B flat.
    EXPECT_EQ(NotesByMido(doc.midi),
              Table({{65, 0, 240, v}, {71, 240, 240, v}, {65, 480, 240, v}, {70, 720, 240, v}}));
    // The event is looked up by column and track index, since a key belongs to one staff's track.
    // Its count keeps the sign given to ChangeKey.
    CMidiTrackEvent* key = doc.midi.GetPart(0)->GetSystem(1)->KeySignatureAtEnd(doc.Track()->GetIndex());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(static_cast<CMidiMetaKeySignature*>(key)->GetCount(), -1);
}

// Checks the shape of the model against the score: part to part, staff to track, measure column to
// MIDI system, and notehead to note. Ids and object links must agree, because later edits find
// their MIDI counterparts through them.
TEST(ScoreToMidi, ModelMirrorsTheScoreTree) {
    MidiDocument doc;
    CPart* part = doc.MakePart(2, 3, 3, 4);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4});
    // The second staff ends early in the MIDI model only when the score has fewer measures; here it has
    // all three, empty.
    doc.Finish();
    ASSERT_EQ(doc.midi.GetPartCount(), 1);
    CMidiPart* midiPart = doc.midi.GetPart(0);
    EXPECT_EQ(midiPart->GetScoreObject(), part);
    // The tempo track comes first, so the tracks of the staves are shifted by one; the fixture's
    // Track(0, k) adds that one itself.
    EXPECT_EQ(midiPart->GetId(), part->GetId());
    // The tempo track and one track per staff.
    ASSERT_EQ(midiPart->GetTrackCount(), 3);
    EXPECT_TRUE(midiPart->GetTrack(0)->IsTempoTrack());
    ASSERT_EQ(midiPart->GetSystemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        CMidiSystem* column = midiPart->GetSystem(i);
        EXPECT_EQ(column->GetScoreObject(), part->GetSystemManager()->GetSystem(i));
        EXPECT_EQ(column->GetNumerator(), 3);
        // A 3/4 measure is 3 * 120 = 360 ticks long, and the empty measures take that same length:
        // the columns start at 0, 360 and 720.
        EXPECT_EQ(column->GetStartTick(), i * 360);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(doc.Track(0, k)->GetMeasureAt(i)->GetScoreObject(), doc.Measure(part, i, k));
    }
    // A measure's event list can hold other events than notes, so the first one that casts to a
    // note is taken and not simply the first entry.
    CMidiNote* first = nullptr;
    for (const auto& e : doc.Track()->GetFirstMeasure()->GetEvents())
        if (!first)
            first = dynamic_cast<CMidiNote*>(e.get());
    ASSERT_NE(first, nullptr);
    auto* head = dynamic_cast<CNoteChunk*>(first->GetScoreObject());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(first->GetId(), head->GetId());
    // The link is checked from both ends: the note names its head as score object, and the head
    // names that same note.
    EXPECT_EQ(head->GetMidiObject(), first);
    // The initial tempo is the score's default tempo at tick 0 of the tempo track.
    ASSERT_NE(doc.midi.GetInitialTempo(), nullptr);
    EXPECT_EQ(doc.midi.GetInitialTempo()->GetBpm(), 120);
    EXPECT_EQ(doc.midi.GetInitialTempo()->GetMeasure(), midiPart->GetTrack(0)->GetFirstMeasure());
}

// A MIDI tie needs equal pitches, while the tie in the score stays as it was drawn. The same pair
// of heads is therefore checked before and after one of them is raised by a semitone.
TEST(ScoreToMidi, ATieBetweenDifferentPitchesIsNotLinked) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    CStemChunk* a = doc.Chord(doc.Measure(part, 0), 0x1000, 0, kNoteValueWhole, {C4});
    CStemChunk* b = doc.Chord(doc.Measure(part, 1), 0x1000, 0, kNoteValueWhole, {C4});
    doc.Tie(a, b);
    doc.Finish();
    auto* first = dynamic_cast<CMidiNote*>(a->GetNoteHeadAt(0)->GetMidiObject());
    auto* second = dynamic_cast<CMidiNote*>(b->GetNoteHeadAt(0)->GetMidiObject());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTieNext(), second);
    // Respelled to another pitch through an operation, the tie no longer joins the MIDI notes.
    doc.recorder.Begin(0);
    b->GetNoteHeadAt(0)->SetAccidentalWithUndo(&doc.recorder, accidental::kSharp);
    doc.recorder.End();
    // Both notes are fetched again through their heads, since a conversion may have put new
    // objects in place of those read before the edit.
    first = dynamic_cast<CMidiNote*>(a->GetNoteHeadAt(0)->GetMidiObject());
    second = dynamic_cast<CMidiNote*>(b->GetNoteHeadAt(0)->GetMidiObject());
    ASSERT_NE(second, nullptr);
    // C4 with a sharp is 60 + 1 = 61, which no longer matches the 60 of the first note.
    EXPECT_EQ(second->GetPitch(), 61);
    EXPECT_EQ(first->GetTieNext(), nullptr);
}

// Moves one notehead and follows its MIDI note through the edit, undo and redo. The total of eight
// notes and the untouched first note guard against a conversion that duplicates or shifts the
// others.
TEST(ScoreToMidi, EditsReachTheLinkedNoteAndUndoRestoresIt) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kQ, {G4, A4, B4, C5});
    doc.Finish();
    // Melody puts its notes at 0x1000, 0x2000 and so on, so this is the second note, A4. Event
    // would make a new, empty event for an x that is not in use yet.
    CStemChunk* stem = static_cast<CStemChunk*>(doc.Event(doc.Measure(part, 1), 0x2000)->GetVoiceChunk(0));
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    // Looks the note up afresh on every call, because a pointer kept from before an edit could be
    // out of date. The value -1 stands for a head without a note and equals no pitch.
    auto pitchOf = [&]() {
        auto* note = dynamic_cast<CMidiNote*>(stem->GetNoteHeadAt(0)->GetMidiObject());
        return note ? note->GetPitch() : -1;
    };
    EXPECT_EQ(pitchOf(), 69);
    doc.recorder.Begin(0);
    head->SetPositionWithUndo(&doc.recorder, B4);
    doc.recorder.End();
    EXPECT_EQ(pitchOf(), 71);
    EXPECT_EQ(doc.Notes(doc.Track()).size(), 8u);
    doc.history.Undo();
    // The flush is called by hand before the model is read, as after the other undos and redos in
    // these tests.
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(pitchOf(), 69);
    doc.history.Redo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(pitchOf(), 71);
    // The rest of the model did not move.
    EXPECT_EQ(doc.Notes(doc.Track()).front(), (MidiDocument::Note{0, 60, 120, DefaultVelocity()}));
}

// With the switch off, converting a measure again must remove the notes it had, not merely add
// none, and converting a single head must give null.
TEST(ScoreToMidi, WithScoreToMidiOffNoNotesAreMade) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Finish();
    ASSERT_EQ(doc.Notes(doc.Track()).size(), 4u);
    // The switch is not part of the document, so it outlives this test. Only EXPECT checks stand
    // between here and the call that turns it on again, since a failed ASSERT would leave the test
    // early with notes still off.
    SetScoreToMidiEnabled(false);
    CMidiMeasure* midiMeasure = doc.Track()->GetFirstMeasure();
    MeasureToMidi(doc.Measure(part, 0), midiMeasure);
    EXPECT_TRUE(doc.Notes(doc.Track()).empty());
    auto* first = static_cast<CStemChunk*>(doc.Event(doc.Measure(part, 0), 0x1000)->GetVoiceChunk(0));
    EXPECT_EQ(NoteChunkToMidi(first->GetNoteHeadAt(0), midiMeasure, nullptr), nullptr);
    SetScoreToMidiEnabled(true);
    MeasureToMidi(doc.Measure(part, 0), midiMeasure);
    EXPECT_EQ(doc.Notes(doc.Track()).size(), 4u);
}

// The written 480 ticks are cut to the 2 * 120 = 240 ticks of a 2/4 measure.
TEST(ScoreToMidi, NotesAreClippedToTheirMeasure) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1, 2, 4);
    // A whole note in 2/4 plays to the measure's end only.
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kNoteValueWhole, {C4});
    doc.Finish();
    ASSERT_EQ(doc.Notes(doc.Track()).size(), 1u);
    EXPECT_EQ(doc.Notes(doc.Track())[0].length, 240);
}

// One symbol in the score stands for several events in the track, one set for each of the four
// voices. The test follows such a group through creation, a change of value, undo and removal.
TEST(ScoreToMidi, DynamicsAndPedalMarksBecomeControllerEventsOfEveryVoice) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    CMeasure* measure = doc.Measure(part, 0);
    auto symbol = [&](uint32_t tag, int type, int32_t position) {
        // The id is taken first because the creating call reports only success; the new chunk is
        // then found in the measure by that id.
        const int32_t id = TakeNextId(doc.counter);
        EXPECT_TRUE(CreateSimpleMeasureChunk(tag, id, measure, position, type));
        return dynamic_cast<CSimpleMeasureChunk*>(measure->FindChunkById(id));
    };
    auto* forte = dynamic_cast<CDynaSymbolChunk*>(symbol(kTagDynamicsSymbol, 9, 0x2000));
    ASSERT_NE(forte, nullptr);
    // Set before Finish, so the first conversion already writes 100 into the volume events.
    forte->SetVolume(100);
    ASSERT_NE(symbol(kTagPedalMark, CPedalChunk::kPedalDown, 0x3000), nullptr);
    doc.Finish();
    // Values are brought to 7 bits so that both kinds of event compare alike: a 14-bit value of
    // 12800 gives 12800 >> 7 = 100, and a 7-bit value is taken as it is.
    auto controllers = [&](int number) {
        std::vector<std::pair<int32_t, int32_t>> out; // (tick, 7-bit value)
        for (const auto& e : doc.Track()->GetFirstMeasure()->GetEvents())
            if (auto* c = dynamic_cast<CMidiControlEvent*>(e.get()); c && c->GetController() == number)
                out.emplace_back(c->GetTime(), c->Is14Bit() ? c->GetValue() >> 7 : c->GetValue());
        return out;
    };
    // One volume event a voice at the symbol's time, and a pedal lifted and pressed again in each voice.
    const int32_t forteTick = controllers(7).empty() ? -1 : controllers(7).front().first;
    // The tick is taken from the first event, so this checks that all four voices agree on time
    // and value, not where the symbol falls. With no event at all the list is empty and the
    // comparison fails.
    EXPECT_EQ(controllers(7), (std::vector<std::pair<int32_t, int32_t>>(4, {forteTick, 100})));
    std::vector<std::pair<int32_t, int32_t>> pedal = controllers(64);
    // Two events for each of four voices make eight. Four of them, one a voice, carry 127 for the
    // pressed pedal at the tick of the first event.
    ASSERT_EQ(pedal.size(), 8u);
    EXPECT_EQ(std::count(pedal.begin(), pedal.end(), std::make_pair(pedal[0].first, 127)), 4);
    // The symbol itself keeps track of its events, which is how a later change of volume can reach
    // them.
    EXPECT_EQ(forte->MidiEvents().size(), 4u);

    // A changed volume reaches the events; undo restores it.
    doc.recorder.Begin(0);
    forte->SetVolumeWithUndo(&doc.recorder, 60);
    doc.recorder.End();
    EXPECT_EQ(controllers(7), (std::vector<std::pair<int32_t, int32_t>>(4, {forteTick, 60})));
    doc.history.Undo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(controllers(7), (std::vector<std::pair<int32_t, int32_t>>(4, {forteTick, 100})));

    // The symbol goes: its events leave with the measure's next conversion, and none points at it.
    ASSERT_TRUE(measure->RemoveChunk(forte, true, nullptr));
    // The removal did not go through a recorder, so the measure is converted by hand. The pedal's
    // eight events must survive that conversion.
    EXPECT_TRUE(MeasureToMidi(measure, doc.Track()->GetFirstMeasure()));
    EXPECT_TRUE(controllers(7).empty());
    EXPECT_EQ(controllers(64).size(), 8u);
}

// Runs the whole chain through files: the score is saved, a separate tool turns it into MIDI, and
// the reader loads the result. Nothing in memory is shared between the two sides, so a mark lost
// in saving shows up as a wrong note.
TEST(ScoreToMidiFiles, ZazExportWritesTheScoreAndOurReaderReadsItBack) {
    // A |: B [1 C :|[2 D ], a staccato on A and a forte: written as a ZAZ file, exported by the tool.
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 4);
    const int32_t pitches[] = {C4, D4, E4, F4};
    std::vector<CStemChunk*> stems;
    for (int i = 0; i < 4; ++i)
        stems.push_back(doc.Chord(doc.Measure(part, i), 0x1000, 0, kNoteValueWhole, {pitches[i]}));
    CArticulationRecord marks = stems[0]->GetArticulations();
    marks.Set(CArticulationRecord::kStaccato, 1);
    // The length is a percentage: 50 lets the first whole note sound for half of its time, while
    // the next note still starts a full measure later.
    marks.Set(CArticulationRecord::kStaccatoLength, 50);
    stems[0]->SetArticulations(marks);
    CSystemManager* m = part->GetSystemManager();
    m->GetSystem(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kLeftRepeat);
    m->GetSystem(2)->GetStartBarline()->SetAltNumber(1);
    m->GetSystem(2)->GetEndBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kRightRepeat);
    m->GetSystem(3)->GetStartBarline()->SetAltNumber(2);
    m->GetSystem(3)->GetEndBarline()->SetAltEnd(true);
    doc.Finish();

    QTemporaryDir dir;
    const std::string zaz = dir.filePath("score.zaz").toStdString();
    const std::string mid = dir.filePath("score.mid").toStdString();
    CZazWriter writer(zaz);
    doc.score->WriteZAZ(writer, false);
    ASSERT_TRUE(writer.SaveFile());
    // The path is relative to the directory of the running test program, not to the current
    // directory, so it depends on the layout of the build tree.
    const QString tool = QCoreApplication::applicationDirPath() + "/../tools/zazexport";
    ASSERT_TRUE(QFileInfo::exists(tool)) << "build the zazexport tool first";
    QProcess run;
    run.start(tool, {QString::fromStdString(zaz), QString::fromStdString(mid)});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    // The program's own reader finds the notes in play order, the staccato halved: A B C B D.
    CMidiInstrumentSet instruments;
    // Declared after the instrument set it uses, so it is destroyed before that set.
    CMidi read;
    read.SetOwnInstrumentSet(&instruments);
    CMidiFileReader reader(mid);
    ASSERT_TRUE(reader.Read(read)) << reader.GetErrorMessage();
    // Notes are gathered track by track, which gives play order here because the score has a
    // single staff with notes in it.
    std::vector<std::array<int32_t, 3>> notes;
    for (int32_t t = 0; t < read.GetPart(0)->GetTrackCount(); ++t) {
        CMidiTrack* track = read.GetPart(0)->GetTrack(t);
        for (int32_t i = 0; i < track->GetMeasureCount(); ++i)
            for (const auto& e : track->GetMeasureAt(i)->GetEvents())
                if (auto* note = dynamic_cast<CMidiNote*>(e.get());
                    note && note->GetStatus() == kStatusNoteOn)
                    notes.push_back({note->GetPitch(), note->GetAbsoluteTime(), note->GetDuration()});
    }
    // Lengths are counted in the resolution of the file that was read, so the expectation holds
    // whatever number of ticks the exporter chose. The fourth note is the repeated B at 3 * whole.
    const int32_t whole = 4 * read.GetTicksPerQuarter();
    EXPECT_EQ(notes, (std::vector<std::array<int32_t, 3>>{{60, 0, whole / 2},
                                                          {62, whole, whole},
                                                          {64, 2 * whole, whole},
                                                          {62, 3 * whole, whole},
                                                          {65, 4 * whole, whole}}));
}

// Settings stored with a staff must end up in the instrument that its voice plays on, and must not
// spill over to the other voice of the same staff.
TEST(ScoreToMidi, AVoicePlaysOnTheInstrumentItsStaffStores) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    // A reference into the staff, so the assignments below change the score itself. Voices count
    // from 0, so index 1 belongs to the chord entered with voice 1.
    CStaffVoiceInstrument& stored = staff->VoiceInstrument(1);
    stored.channel = 5;
    stored.channelLock = true;
    stored.transposition = -12;
    stored.program = 40;
    // The volume has a flag of its own that tells a stored value from one that was never set.
    stored.volumeSet = true;
    stored.volume = 77;
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kH, {C4});
    doc.Chord(doc.Measure(part, 0), 0x1000, 1, kH, {C5});
    doc.Finish();
    // The pitch can serve as key because the two notes differ. The second is found at 72, its
    // written pitch: the transposition of -12 sits on the instrument and is not added to the note.
    std::map<int32_t, CMidiNote*> byPitch;
    for (const auto& e : doc.Track()->GetFirstMeasure()->GetEvents())
        if (auto* note = dynamic_cast<CMidiNote*>(e.get()); note && note->GetStatus() == kStatusNoteOn)
            byPitch[note->GetPitch()] = note;
    ASSERT_EQ(byPitch.size(), 2u);
    CMidiInstrument* second = byPitch[72]->GetInstrument();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, staff->GetLinkedVoiceInstrument(1));
    EXPECT_EQ(second->GetChannel(), 5);
    EXPECT_EQ(byPitch[72]->GetChannel(), 5);
    EXPECT_EQ(second->GetTransposition(), -12);
    EXPECT_EQ(second->GetProgram(), 40);
    EXPECT_EQ(second->GetVolume(), 77);
    // The first voice keeps its own, untransposed instrument.
    CMidiInstrument* first = byPitch[60]->GetInstrument();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, staff->GetLinkedVoiceInstrument(0));
    EXPECT_EQ(first->GetTransposition(), 0);
    // A rebuilt model takes the same instruments again.
    doc.midi.AttachScore(doc.score.get());
    // Compares pointers, not settings: a rebuild must find the existing instrument again and not
    // make a second one like it.
    EXPECT_EQ(staff->GetLinkedVoiceInstrument(1), second);
}

// Deletes the middle head of a chord with undo and then the lowest one without. The other notes of
// the chord and the following note must stay through both.
TEST(ScoreToMidi, ADeletedNoteheadTakesItsNoteAlongAndUndoBringsItBack) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CStemChunk* chord = doc.Chord(doc.Measure(part, 0), 0x1000, 0, kH, {C4, E4, G4});
    doc.Chord(doc.Measure(part, 0), 0x2000, 0, kH, {C5});
    doc.Finish();
    ASSERT_EQ(doc.Notes(doc.Track()).size(), 4u);
    doc.recorder.Begin(0);
    // Index 1 is E4, so 64 is the pitch that goes and comes back.
    ASSERT_TRUE(chord->GetNoteHeadAt(1)->DeleteWithUndo(&doc.recorder, nullptr));
    doc.recorder.End();
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{60, 67, 72}));
    doc.history.Undo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{60, 64, 67, 72}));
    doc.history.Redo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{60, 67, 72}));
    // Without a history the head goes at once, and its note with it.
    DeleteNoteHead(chord->GetNoteHeadAt(0));
    // No recorded step ends here, so nothing else in the test brings the model up to date before
    // it is read.
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{67, 72}));
}

// A track name has two possible sources: the plain name of the staff, which gives an event without
// a score object, or a symbol in the score, which the event then links to. A track must carry one
// name at a time.
TEST(ScoreToMidi, TracksAreNamedAfterTheirStavesWithoutChangingTheScore) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    staff->SetName("Flute");
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4});
    // Finish would end this step too, but the score is saved before that, and both saves should
    // see it with no step open.
    if (doc.direct.IsStepOpen())
        doc.direct.End();
    const auto before = doc.Save();
    doc.Finish();
    // Each entry pairs the text with whether the event is linked to a score object, so the two
    // sources can be told apart even where the text is the same.
    auto names = [&]() {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& e : doc.Track()->GetFirstMeasure()->GetEvents())
            if (auto* name = dynamic_cast<CMidiTrackNameText*>(e.get()))
                out.emplace_back(name->GetText(), name->GetScoreObject() != nullptr);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::pair<std::string, bool>>{{"Flute", false}}));
    // Building the model must leave no trace in the score; a name symbol added along the way would
    // show up as a difference here.
    EXPECT_EQ(doc.Save(), before);
    // A rename makes the staff's own symbol, which alone names the track from then on.
    doc.recorder.Begin(0);
    staff->SetNameAndAbbreviation(doc.recorder, "Piccolo", "");
    doc.recorder.End();
    EXPECT_EQ(names(), (std::vector<std::pair<std::string, bool>>{{"Piccolo", true}}));
    // Undo takes the symbol away, so the name falls back to the unlinked event made from the
    // staff's name.
    doc.history.Undo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(names(), (std::vector<std::pair<std::string, bool>>{{"Flute", false}}));
}

// The repeat flag exists in the measure and in its MIDI measure. The test checks the three ways it
// gets across: set directly, set by a recorded step, and carried over when the model is built
// anew.
TEST(ScoreToMidi, ARepeatSignReachesItsMidiMeasureAtOnceAndUndoTakesItAway) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Finish();
    CMeasure* second = doc.Measure(part, 1);
    // The cast gives null if the measure has no counterpart, and the next check then stops the
    // test before the pointer is used.
    auto* midiMeasure = dynamic_cast<CMidiMeasure*>(second->GetMidiMeasure());
    ASSERT_NE(midiMeasure, nullptr);
    EXPECT_EQ(midiMeasure, doc.Track()->GetMeasureAt(1));
    // The flag goes over without a new conversion of the measure.
    second->SetMidiFlag(true);
    EXPECT_TRUE(midiMeasure->RepeatsPrevious());
    second->SetMidiFlag(false);
    EXPECT_FALSE(midiMeasure->RepeatsPrevious());
    // Through the step that inserts the sign, and back with its undo.
    second->InsertRepeatLastWithUndo(doc.recorder);
    EXPECT_TRUE(second->GetRepeatLast());
    EXPECT_TRUE(doc.Track()->GetMeasureAt(1)->RepeatsPrevious());
    doc.history.Undo();
    doc.midi.FlushScoreChanges();
    EXPECT_FALSE(doc.Track()->GetMeasureAt(1)->RepeatsPrevious());
    // A model built afresh takes the flag in its conversion.
    second->SetMidiFlag(true);
    doc.midi.AttachScore(doc.score.get());
    EXPECT_TRUE(doc.Track()->GetMeasureAt(1)->RepeatsPrevious());
    // The first measure was never flagged, so this catches a conversion that marks the wrong
    // column.
    EXPECT_FALSE(doc.Track()->GetMeasureAt(0)->RepeatsPrevious());
}

// Deletes first one stem and then a whole event, each as a step of its own. Pitches show what is
// still heard, and the orphan count shows whether something stayed in the track after the object
// it came from was gone.
TEST(ScoreToMidi, DeletingAStemOrAWholeEventLeavesNoNoteBehindAndUndoBringsThemBack) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CMeasure* measure = doc.Measure(part, 0);
    CStemChunk* chord = doc.Chord(measure, 0x1000, 0, kQ, {C4, E4, G4});
    doc.Chord(measure, 0x1000, 1, kQ, {C5});
    doc.Chord(measure, 0x2000, 0, kQ, {D4, F4});
    doc.Chord(measure, 0x3000, 0, kH, {E5});
    // The lyric hangs on the event and not on a stem, so deleting the first chord must leave it
    // alone and deleting this event must take it along.
    doc.Event(measure, 0x2000)->SetSyllable(CLyricSyllable("la", ' ', 0), 0);
    doc.Finish();
    ASSERT_EQ(doc.Notes(doc.Track()).size(), 7u);
    // Notes and lyrics left in the measure are still linked to the score objects that made them.
    auto orphans = [&]() {
        // Counts notes and lyrics that have neither a score object nor a group. Any other kind of
        // event may lack both without being counted.
        int count = 0;
        for (const auto& e : doc.Track()->GetFirstMeasure()->GetEvents()) {
            const bool lyric = e->GetStatus() == kStatusMeta && e->GetSubType() == kMetaLyric;
            if ((e->GetStatus() == kStatusNoteOn || lyric) && !e->GetScoreObject() && !e->GetGroup())
                ++count;
        }
        return count;
    };
    auto lyrics = [&]() {
        int count = 0;
        for (const auto& e : doc.Track()->GetFirstMeasure()->GetEvents())
            count += e->GetStatus() == kStatusMeta && e->GetSubType() == kMetaLyric;
        return count;
    };
    ASSERT_EQ(lyrics(), 1);
    const std::vector<int32_t> all = doc.SortedPitches();
    doc.recorder.Begin(0);
    ASSERT_TRUE(chord->DeleteWithUndo(&doc.recorder, nullptr));
    doc.recorder.End();
    // C4, E4 and G4 are gone, but C5 at the same x stays, because it belongs to the stem of the
    // other voice.
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{62, 65, 72, 76}));
    EXPECT_EQ(orphans(), 0);
    CVerticalEventChunk* second = doc.Event(measure, 0x2000);
    doc.recorder.Begin(0);
    ASSERT_TRUE(second->DeleteWithUndo(&doc.recorder, nullptr));
    doc.recorder.End();
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{72, 76}));
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(lyrics(), 0);
    // Undo goes back one step at a time: first the event with D4, F4 and the lyric returns, then
    // the chord, after which the pitches equal the list taken at the start.
    doc.history.Undo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{62, 65, 72, 76}));
    doc.history.Undo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(doc.SortedPitches(), all);
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(lyrics(), 1);
    // Both steps are redone before a single flush, so the model has to take in two deletions at
    // once.
    doc.history.Redo();
    doc.history.Redo();
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(doc.SortedPitches(), (std::vector<int32_t>{72, 76}));
    EXPECT_EQ(orphans(), 0);
}

// Once a model exists, the instruments hold the current settings, and the saved staff must carry
// those and not the values it was created with. The test changes the instruments, saves, and reads
// the result in a second document.
TEST(ScoreToMidi, AStaffSavesTheSettingsItsVoicesPlayWithNow) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    staff->SetName("Oboe");
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kH, {C4});
    doc.Chord(doc.Measure(part, 0), 0x1000, 1, kH, {C5});
    doc.Finish();
    CMidiInstrument* first = staff->GetLinkedVoiceInstrument(0);
    CMidiInstrument* second = staff->GetLinkedVoiceInstrument(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The console and the track player change the instruments themselves.
    first->SetPort(2);
    first->SetChannel(6);
    first->SetChannelLock(true);
    first->SetTransposition(-3);
    first->SetVolume(90);
    first->SetPan(30);
    first->SetMute(true);
    // The solo goes to the second voice only and the mute to the first, so a mix-up between voices
    // or between the two switches becomes visible after loading.
    second->SetSolo(true);
    // A program set through the score leaves the rest as the instrument has it.
    staff->SetVoiceProgramDirect(0, 12);
    EXPECT_EQ(first->GetVolume(), 90);
    EXPECT_EQ(first->GetChannel(), 6);

    // A plain tree document without the fixture's MIDI model, so the values read below come from
    // the saved data.
    treefix::TreeDocument loaded;
    CZazReader reader(doc.Save());
    ASSERT_TRUE(loaded.score->LoadZAZ(&loaded, reader, false));
    CStaff* again = loaded.score->GetPart(0)->GetSystemManager()->GetStaff(0);
    EXPECT_EQ(again->GetName(), "Oboe");
    const CStaffVoiceInstrument& v0 = again->GetVoiceInstrument(0);
    EXPECT_EQ(v0.port, 2);
    EXPECT_EQ(v0.channel, 6);
    EXPECT_TRUE(v0.channelLock);
    EXPECT_EQ(v0.transposition, -3);
    EXPECT_EQ(v0.program, 12);
    EXPECT_TRUE(v0.volumeSet);
    EXPECT_EQ(v0.volume, 90);
    EXPECT_TRUE(v0.panSet);
    EXPECT_EQ(v0.pan, 30);
    EXPECT_TRUE(v0.mute);
    EXPECT_FALSE(v0.solo);
    // The soloed voice keeps its own mute switch off: the solo silences the others only while it lasts.
    const CStaffVoiceInstrument& v1 = again->GetVoiceInstrument(1);
    EXPECT_TRUE(v1.solo);
    EXPECT_FALSE(v1.mute);
    // The second voice never had its volume or program changed, so it must load as unset, with the
    // template program, and not with whatever the instrument was playing at the time.
    EXPECT_FALSE(v1.volumeSet);
    EXPECT_EQ(v1.program, CStaffVoiceInstrument::kTemplateProgram);
}

// A measure can be shorter than its time signature says. The start of the second column shows
// which length counts: 480 for the 4/4 signature, 240 for the single half note.
TEST(ScoreToMidi, AShortMeasurePlaysItsTimeSignatureUnlessItPlaysAsWritten) {
    // 4/4 with one half note in the first measure: the second column starts after a whole measure by
    // default, after the half note as written.
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kH, {C4});
    doc.Finish();
    CSystem* first = part->GetSystemManager()->GetSystem(0);
    CMidiSystem* second = doc.midi.GetPart(0)->GetSystem(1);
    EXPECT_TRUE(doc.midi.GetPart(0)->GetSystem(0)->IsLengthFromTimeSignature());
    EXPECT_EQ(second->GetStartTick(), 480);
    // The system's own flag, as the barline dialog sets it, and back.
    first->SetFavSysField(CSystem::kPlaybackFlagParam, 0);
    // The column moves as soon as the flag is set; the test calls neither a flush nor a new
    // conversion in between.
    EXPECT_EQ(second->GetStartTick(), 240);
    first->SetFavSysField(CSystem::kPlaybackFlagParam, 1);
    EXPECT_EQ(second->GetStartTick(), 480);
    // "Play as written" (8321 at 1) reaches the column whatever the flag holds; 0 gives it back.
    for (int lock : {1, 0}) {
        // The system's flag is still 1 from above, so the 240 expected in the first round can come
        // only from the preference.
        IPropertiesOwner prefs;
        prefs.BeginPreferences();
        prefs.AddInt(DocPref::kLockToTimeSignature, false, lock);
        doc.score->SetDocumentPreferences(&prefs);
        // The event times are computed again before the MIDI columns are refreshed, so that the
        // refresh works with times that already follow the new preference.
        doc.score->ComputeAllEventTimes();
        doc.score->RefreshAllSystemMidi();
        EXPECT_EQ(doc.midi.GetPart(0)->GetSystem(0)->IsLengthFromTimeSignature(), lock == 0) << lock;
        EXPECT_EQ(second->GetStartTick(), lock == 1 ? 240 : 480) << lock;
        // The preferences live for one round of the loop only, so the score has to let go of the
        // pointer before they are destroyed.
        doc.score->SetDocumentPreferences(nullptr);
    }
}

// Converting the first measure again must join its note to those in the measures that were left
// alone. Each edit is undone before the next, so all of them start from the same unbroken chain.
TEST(ScoreToMidi, AnEditOfTheFirstNoteOfATieChainKeepsTheChainWhole) {
    // Whole notes C4 tied through three measures; each edit touches only the first head, so only the
    // first measure is converted again.
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 3);
    std::vector<CStemChunk*> stems;
    for (int i = 0; i < 3; ++i)
        stems.push_back(doc.Chord(doc.Measure(part, i), 0x1000, 0, kNoteValueWhole, {C4}));
    doc.Tie(stems[0], stems[1]);
    doc.Tie(stems[1], stems[2]);
    doc.Finish();
    CNoteChunk* head = stems[0]->GetNoteHeadAt(0);
    // Goes through the head on every call, so the checks compare the notes that are linked now and
    // not those from before the edit.
    auto noteOf = [&](int i) {
        return dynamic_cast<CMidiNote*>(stems[size_t(i)]->GetNoteHeadAt(0)->GetMidiObject());
    };
    auto expectChain = [&](const char* what) {
        // A failed ASSERT in a lambda leaves only the lambda, not the test, so the loop goes on
        // with the next step.
        ASSERT_NE(noteOf(0), nullptr) << what;
        EXPECT_EQ(noteOf(0)->GetTieNext(), noteOf(1)) << what;
        EXPECT_EQ(noteOf(1)->GetTieNext(), noteOf(2)) << what;
        // The duration summed along the chain is 3 * 480 = 1440 ticks, while the model still holds
        // three separate notes, one a measure.
        EXPECT_EQ(noteOf(0)->GetTiedDuration(0), 3 * 480) << what;
        EXPECT_EQ(doc.Notes(doc.Track()).size(), 3u) << what;
    };
    struct Edit {
        const char* what;
        std::function<void()> apply;
        // Whether the first note still continues in the second after the edit (before its undo).
        bool tied;
    };
    // The three cases differ in what happens to the pitch: untouched, changed and restored within
    // one step, and changed for good. Only the last may break the chain, as C sharp no longer
    // matches the C that follows.
    const Edit edits[] = {
        {"velocity", [&] { head->SetVelocityWithUndo(&doc.recorder, 70); }, true},
        {"moved away and back",
         [&] {
             head->SetPositionWithUndo(&doc.recorder, D4);
             head->SetPositionWithUndo(&doc.recorder, C4);
         },
         true},
        {"sharpened", [&] { head->SetAccidentalWithUndo(&doc.recorder, accidental::kSharp); }, false},
    };
    for (const Edit& edit : edits) {
        doc.recorder.Begin(0);
        edit.apply();
        doc.recorder.End();
        if (edit.tied)
            expectChain(edit.what);
        else
            EXPECT_EQ(noteOf(0)->GetTieNext(), nullptr) << edit.what;
        // Undo must also restore the link, even after the sharpened case, where the first note had
        // lost it.
        doc.history.Undo();
        doc.midi.FlushScoreChanges();
        expectChain(edit.what);
    }
}
