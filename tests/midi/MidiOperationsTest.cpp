/*
 * Checks that edits of a MIDI model can be undone and redone exactly, comparing the written file
 * and a text summary before the edit, after it, and after undo and redo. EditFixture fills a small
 * grid with events and keeps pointers to them, so that a case is little more than one call on one
 * of them. Changes go through doc.recorder, which groups them into steps, and doc.history takes
 * those steps back or repeats them. The later tests look at single rules: limits of values,
 * refused edits, notes tied across barlines, and ids and settings that survive a deletion.
 */
#include "tests/midi/MidiFileSummary.h"
#include "tests/support/MidiGrid.h"

#include "midi/MidiEvent.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiParam.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace bvtest;
using Bytes = std::vector<uint8_t>;

namespace {

// The grid with one event of each kind on its second track, a tempo in the first track, and a note of
// 600 ticks from tick 100, tied across the first barline.
struct EditFixture : MidiGrid {
    CMidiInstrument* piano;
    CMidiInstrument* strings;
    CMidiNote* note;
    CMidiControlEvent* control;
    CMidiProgramChange* program;
    CMidiChannelPressure* pressure;
    CMidiKeyPressure* keyPressure;
    CMidiPitchBend* bend;
    CMidiTempo* tempo;
    CMidiMetaKeySignature* key;
    CMidiMetaText* text;
    CMidiMetaSMPTE* smpte;
    CMidiMetaNumber* number;
    CMidiMetaData* data;
    CMidiSysExEvent* sysEx;
    CMidiInstrumentNameText* instrumentName;

    EditFixture() {
        set.SetDocument(&doc);
        piano = set.CreateInstrument();
        piano->SetChannel(0);
        piano->SetProgram(0);
        strings = set.CreateInstrument();
        strings->SetChannel(1);
        strings->SetProgram(48);
        note = Add<CMidiNote>(0, 100, doc.midi.NewObjectId(), 60, 80, 100, 100);
        // From tick 100 the first column has 380 ticks left, so the 600 become a piece of 380 and
        // a tied piece of 220 in the next column. The note already sits in its measure here, which
        // gives the split its barline.
        track->SetNoteDuration(note, 600);
        control = Add<CMidiControlEvent>(1, 30, doc.midi.NewObjectId());
        control->SetController(7);
        control->SetValue(90);
        program = Add<CMidiProgramChange>(0, 0, doc.midi.NewObjectId());
        program->SetProgram(5);
        pressure = Add<CMidiChannelPressure>(1, 60, doc.midi.NewObjectId());
        pressure->SetPressure(40);
        keyPressure = Add<CMidiKeyPressure>(2, 10, doc.midi.NewObjectId());
        keyPressure->SetPressure(30);
        keyPressure->SetKey(62);
        bend = Add<CMidiPitchBend>(2, 200, doc.midi.NewObjectId());
        bend->SetBend(1000);
        // The channel events play through piano, which is why the instrument test can expect its
        // deletion to be refused. No event uses strings, so edits can switch to it and show a
        // difference.
        for (CMidiEvent* e : std::vector<CMidiEvent*>{note, control, program, pressure, keyPressure, bend})
            e->SetInstrument(piano);
        tempo = AddMeta<CMidiTempo>(part->GetFirstTrack(), 0, 0);
        key = AddMeta<CMidiMetaKeySignature>(track, 0, 0);
        key->SetCount(2);
        text = AddMeta<CMidiMetaText>(track, 1, 0, kMetaMarker);
        text->SetText("verse");
        smpte = AddMeta<CMidiMetaSMPTE>(track, 0, 0);
        number = AddMeta<CMidiMetaNumber>(track, 0, 0, kMetaPortPrefix);
        data = AddMeta<CMidiMetaData>(track, 3, 5, kMetaSequencer);
        data->SetBytes({1, 2, 3});
        sysEx = Add<CMidiSysExEvent>(3, 9, doc.midi.NewObjectId());
        sysEx->SetData({0x7E, 0x7F, 0xF7});
        instrumentName = AddMeta<CMidiInstrumentNameText>(track, 0, 1);
        instrumentName->SetInstrument(piano);
        // The grid has four columns of 480 ticks, so the track ends with the last of them, at tick
        // 1920.
        track->SetEndOfTrack(4 * 480);
    }

    // The caller passes the whole constructor list, id included, and time counts from the start of
    // the column.
    template <class T, class... Args> T* Add(int column, int32_t time, Args... args) {
        return AddTo<T>(Measure(column), time, args...);
    }
    // The event gets its time before the measure takes it over. The measure owns it afterwards,
    // and the pointer returned is for looking only. The cast relies on AddEvent handing back the
    // event it was given.
    template <class T, class... Args> T* AddTo(CMidiMeasure* measure, int32_t time, Args... args) {
        auto event = std::make_unique<T>(args...);
        event->SetTimes(time, time);
        return static_cast<T*>(measure->AddEvent(std::move(event)));
    }
    // Unlike Add, this takes the id from the document itself and puts it first. Further arguments,
    // such as the kind of meta event, follow it. The track is named because the tempo goes into a
    // different one from the rest.
    template <class T, class... Args> T* AddMeta(CMidiTrack* on, int column, int32_t time, Args... args) {
        return AddTo<T>(part->GetSystem(column)->GetMeasureOfTrack(on), time, doc.midi.NewObjectId(),
                        args...);
    }

    // The bytes are copied out because the writer, with its buffer, ends with this function.
    Bytes Written() {
        CMidiFileWriter writer(doc.midi);
        EXPECT_TRUE(writer.Build(0));
        return Bytes(writer.GetData(), writer.GetData() + writer.GetSize());
    }

    // Executes one operation on an event's path as a step of its own.
    template <class Op> void Run(const CMidiTrackEvent& event, std::unique_ptr<Op> op) {
        // An operation finds its event through a path, not a pointer, so the path has to be set
        // before Execute takes the operation over.
        SetPathFromEvent(*op, event);
        // Begin and End make the operation one undo step. Execute alone adds to a step that is
        // already open.
        doc.recorder.Begin(44149);
        EXPECT_TRUE(doc.recorder.Execute(std::move(op)));
        doc.recorder.End();
    }
};

// Edits one cell of the event grid as the grid does: made, loaded, typed into, applied.
void EditCell(EditFixture& f, CMidiTrackEvent& event, int32_t index, const std::string& text) {
    // The index is the grid's column. For a note 2 is the start, 3 the duration, 4 the pitch and 5
    // the velocity; most other events have their own value at 5.
    std::unique_ptr<CMidiParam> param = event.CreateParam(index);
    // A failing ASSERT leaves just this function. The calling test goes on and meets its own check
    // that something changed.
    ASSERT_NE(param, nullptr);
    param->SetKind(0);
    param->Reload();
    ASSERT_TRUE(param->SetText(text)) << text;
    // Apply records a step by itself, so the cell cases need no Begin and End around this call.
    EXPECT_TRUE(param->Apply(f.doc.recorder));
    EXPECT_FALSE(param->IsModified()) << "the reload after applying";
}

// One row of the undo table. The edit has to change the written file or its summary and leave
// exactly one undo step. What prepare does belongs to the starting state, so it must not go
// through the recorder, or it would count as a step.
struct EditCase {
    const char* name;
    std::function<void(EditFixture&)> edit;
    // What the fixture needs before the file is first written.
    std::function<void(EditFixture&)> prepare = nullptr;
};

// The written file, and the model's summary that says where two files differ.
struct Written {
    Bytes bytes;
    std::vector<std::string> summary;
    // Both members take part in the comparison, so a change that the file does not show can still
    // be seen in the summary.
    bool operator==(const Written&) const = default;
};
// GoogleTest finds this by its name in the namespace of Written. It prints the summary alone,
// since a dump of the bytes would not tell where two files differ.
void PrintTo(const Written& w, std::ostream* out) {
    for (const std::string& line : w.summary)
        *out << "\n  " << line;
}

// Cases that call one editing method leave it to that method to open and close its step. Cases
// that execute operations or make several events put Begin and End around them, because the loop
// at the end accepts one step and no more.
TEST(MidiOperationsTest, EveryEditUndoesAndRedoesToTheSameFile) {
    const std::vector<EditCase> cases = {
        {"channel pressure", [](EditFixture& f) { f.pressure->ChangePressure(f.doc.recorder, 99); }},
        {"key pressure", [](EditFixture& f) { f.keyPressure->ChangeKey(f.doc.recorder, 70, 50); }},
        {"controller number and value",
         [](EditFixture& f) { f.control->ChangeControl(f.doc.recorder, 10, 20); }},
        {"pitch bend", [](EditFixture& f) { f.bend->ChangeBend(f.doc.recorder, -4000); }},
        {"program", [](EditFixture& f) { f.program->ChangeProgram(f.doc.recorder, 42); }},
        {"automatic program", [](EditFixture& f) { f.program->ChangeProgram(f.doc.recorder, 42); },
         [](EditFixture& f) { f.program->SetAutomatic(true); }},
        {"pitch and velocity of a tied note",
         [](EditFixture& f) { f.note->ChangePitchAndVelocity(f.doc.recorder, 64, 110); }},
        {"shorten a tied note", [](EditFixture& f) { f.note->ChangeTiedDuration(f.doc.recorder, 50); }},
        {"lengthen a tied note", [](EditFixture& f) { f.note->ChangeTiedDuration(f.doc.recorder, 1500); }},
        {"note to measure 3 with a new length",
         [](EditFixture& f) { f.note->ChangeTimeAndDuration(f.doc.recorder, 1000, 700); }},
        {"note moved by a beat", [](EditFixture& f) { f.note->MoveTo(f.doc.recorder, 220); }},
        {"controller moved into another measure",
         [](EditFixture& f) { f.control->MoveTo(f.doc.recorder, 1500); }},
        {"controller moved past the last column",
         [](EditFixture& f) { f.control->MoveTo(f.doc.recorder, 2500); }},
        {"channel to one without an instrument",
         [](EditFixture& f) { f.bend->ChangeChannel(f.doc.recorder, 5); }},
        {"instrument", [](EditFixture& f) { f.pressure->ChangeInstrument(&f.doc.recorder, f.strings); }},
        {"delete a tied note", [](EditFixture& f) { f.note->Delete(f.doc.recorder); }},
        {"delete a controller", [](EditFixture& f) { f.control->Delete(f.doc.recorder); }},
        {"delete a program change", [](EditFixture& f) { f.program->Delete(f.doc.recorder); }},
        {"delete a text", [](EditFixture& f) { f.text->Delete(f.doc.recorder); }},
        {"track of every event kind deleted", [](EditFixture& f) { f.track->Delete(f.doc.recorder); }},
        {"selected note's velocity and length scaled",
         [](EditFixture& f) {
             // Scaling works on selected events, so the note is the one to change: 80 * 1.5 is 120
             // for the velocity and 600 * 0.5 is 300 for the whole tied length. The caller opens
             // the step here.
             f.note->Select();
             f.doc.recorder.Begin(44200);
             EXPECT_TRUE(ScaleVelocitiesDurations(f.doc.recorder, *f.part, 1.5, 0.5));
             f.doc.recorder.End();
             EXPECT_EQ(f.note->GetVelocity(), 120);
             EXPECT_EQ(f.note->GetTiedDuration(0), 300);
         }},
        {"instrument's controller where it has one",
         [](EditFixture& f) { f.piano->ChangeControllerValue(f.doc.recorder, 480 + 30, 7, 500); }},
        {"instrument's controller made where it has none",
         [](EditFixture& f) { f.piano->ChangeControllerValue(f.doc.recorder, 700, 10, 64); }},
        {"key signature", [](EditFixture& f) { f.key->SetKeySignatureWithUndo(f.doc.recorder, -3, 1); }},
        {"tempo", [](EditFixture& f) { f.tempo->SetTempoWithUndo(f.doc.recorder, 600000); }},
        {"text", [](EditFixture& f) { f.text->SetTextWithUndo(f.doc.recorder, "chorus"); }},
        {"track name made", [](EditFixture& f) { f.track->SetName(f.doc.recorder, "Melody"); }},
        {"time signature",
         [](EditFixture& f) {
             // In 3/4 the column takes 360 ticks instead of 480, so the columns after it start 120
             // ticks earlier.
             EXPECT_TRUE(f.part->GetSystem(1)->ChangeTimeSignatureWithUndo(f.doc.recorder, 3, 4, 24, 8));
         }},
        {"time signature by numerator and denominator",
         [](EditFixture& f) {
             // 6/8 is six eighths of 60 ticks, 360 again. This form leaves out the two further
             // values that the one above takes.
             EXPECT_TRUE(f.part->GetSystem(2)->ChangeTimeSignature(f.doc.recorder, 6, 8));
         }},
        {"key from a later column",
         [](EditFixture& f) {
             // The only key event is in column 0, and changing that would alter the measures
             // before column 2 as well. So a new event is made in column 2. ChangeTempo, in the
             // next case, edits the event in force instead.
             f.part->GetSystem(2)->ChangeKeySignature(f.doc.recorder, -3, 1);
             EXPECT_EQ(f.key->GetCount(), 2) << "the key of the measures before stays";
             auto* made = dynamic_cast<CMidiMetaKeySignature*>(
                 f.Measure(2)->FindFirstMatching(0, kStatusMeta, kMetaKeySignature));
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(made->GetCount(), -3);
             EXPECT_EQ(made->GetMode(), 1);
         }},
        {"tempo in force at a later column",
         [](EditFixture& f) {
             f.part->GetSystem(1)->ChangeTempo(f.doc.recorder, 400000);
             EXPECT_EQ(f.tempo->GetMicroseconds(), 400000) << "the earlier event changes in place";
         }},
        {"division doubled", [](EditFixture& f) { f.doc.midi.ChangeTicksPerQuarter(&f.doc.recorder, 240); }},
        {"division halved", [](EditFixture& f) { f.doc.midi.ChangeTicksPerQuarter(&f.doc.recorder, 60); }},
        {"column added",
         [](EditFixture& f) {
             // An empty column writes nothing: the controller moved into it does.
             f.doc.recorder.Begin(44174);
             EXPECT_NE(AddSystemWithUndo(&f.doc.recorder, *f.part), nullptr);
             // The four old columns end at 1920, so this is tick 5 of the new one. The move is in
             // the same step as the new column, and one undo takes back both.
             f.control->MoveTo(f.doc.recorder, 4 * 480 + 5);
             f.doc.recorder.End();
         }},
        {"SMPTE offset",
         [](EditFixture& f) {
             // These operations carry the old value along with the new one. The old one has to
             // match what the fixture set up, since undo puts it back: a default value here, and
             // the bytes 1, 2, 3 for the meta data below.
             f.Run(*f.smpte,
                   std::make_unique<COpMidiSMPTEChg>(MidiSmpteValue{}, MidiSmpteValue{1, 2, 3, 4, 5}));
         }},
        {"meta number",
         [](EditFixture& f) { f.Run(*f.number, std::make_unique<COpMidiMetaNumberChg>(0u, 3u)); }},
        {"meta data",
         [](EditFixture& f) {
             f.Run(*f.data, std::make_unique<COpMidiMetaDataChg>(MidiBytes{1, 2, 3}, MidiBytes{9}));
         }},
        {"system exclusive",
         [](EditFixture& f) {
             f.Run(*f.sysEx, std::make_unique<COpMidiSysExChg>(f.sysEx->GetData(), MidiBytes{0x41, 0xF7}));
         }},
        {"instrument name's instrument",
         [](EditFixture& f) {
             f.Run(*f.instrumentName,
                   std::make_unique<COpMidiTextInstrChg>(f.piano->GetId(), f.strings->GetId()));
         }},
        {"bare event inserted",
         [](EditFixture& f) {
             // The event does not exist yet, so the path leads to its measure instead, and the id
             // is taken in advance from the recorder.
             auto op =
                 std::make_unique<COpMidiEventIns>(f.doc.recorder.NextObjectId(), 30, kStatusControl, 64);
             op->SetPathFromMeasure(f.Measure(2));
             f.doc.recorder.Begin(44181);
             EXPECT_TRUE(f.doc.recorder.Execute(std::move(op)));
             f.doc.recorder.End();
         }},
        {"cell: note start", [](EditFixture& f) { EditCell(f, *f.note, 2, "2:1:0"); }},
        {"cell: note duration", [](EditFixture& f) { EditCell(f, *f.note, 3, "1:0:0"); }},
        {"cell: note pitch", [](EditFixture& f) { EditCell(f, *f.note, 4, "64"); }},
        {"cell: note velocity", [](EditFixture& f) { EditCell(f, *f.note, 5, "100"); }},
        {"cell: note end", [](EditFixture& f) { EditCell(f, *f.note->GetChainEndEvent(), 2, "3:1:0"); }},
        {"cell: channel", [](EditFixture& f) { EditCell(f, *f.pressure, 1, "3"); }},
        {"cell: pressure", [](EditFixture& f) { EditCell(f, *f.pressure, 5, "7"); }},
        {"cell: key pressure's key", [](EditFixture& f) { EditCell(f, *f.keyPressure, 4, "70"); }},
        {"cell: controller value", [](EditFixture& f) { EditCell(f, *f.control, 5, "100"); }},
        {"cell: pitch bend", [](EditFixture& f) { EditCell(f, *f.bend, 5, "-100"); }},
        {"cell: program", [](EditFixture& f) { EditCell(f, *f.program, 5, "42"); }},
        {"cell: key", [](EditFixture& f) { EditCell(f, *f.key, 5, "-3"); }},
        {"cell: tonality", [](EditFixture& f) { EditCell(f, *f.key, 6, "1"); }},
        {"cell: tempo", [](EditFixture& f) { EditCell(f, *f.tempo, 5, "90"); }},
        {"cell: text", [](EditFixture& f) { EditCell(f, *f.text, 5, "chorus"); }},
        {"cell: SMPTE minutes", [](EditFixture& f) { EditCell(f, *f.smpte, 6, "30"); }},
        {"cell: meta number", [](EditFixture& f) { EditCell(f, *f.number, 5, "3"); }},
        {"cell: meta data", [](EditFixture& f) { EditCell(f, *f.data, 5, "0A 0B"); }},
        {"cell: system exclusive", [](EditFixture& f) { EditCell(f, *f.sysEx, 5, "41 F7"); }},
        {"cell: text moved", [](EditFixture& f) { EditCell(f, *f.text, 2, "3:2:5"); }},
        {"note made",
         [](EditFixture& f) {
             // From tick 30 the column has 450 ticks left, so 150 of the 600 lie beyond the
             // barline.
             EXPECT_NE(MakeNote(f.doc.recorder, f.Measure(2), f.piano, 30, 600, 67, 90), nullptr);
         }},
        {"channel events made",
         [](EditFixture& f) {
             CMidiMeasure* m = f.Measure(3);
             // With a step already open the five makers add to it, so one undo removes the five
             // events together.
             f.doc.recorder.Begin(44181);
             EXPECT_NE(MakeChannelPressure(f.doc.recorder, m, f.strings, 5, 20), nullptr);
             EXPECT_NE(MakeKeyPressure(f.doc.recorder, m, f.strings, 6, 64, 30), nullptr);
             EXPECT_NE(MakeControlEvent(f.doc.recorder, m, f.strings, 7, 10, 40), nullptr);
             EXPECT_NE(MakePitchBend(f.doc.recorder, m, f.strings, 8, -300), nullptr);
             EXPECT_NE(MakeProgramChange(f.doc.recorder, m, f.strings, 9, false), nullptr);
             f.doc.recorder.End();
         }},
        {"a copy of every event",
         [](EditFixture& f) {
             // The list names the fourteen events that the fixture points to. An event added to
             // the fixture has to be added here as well to have its copy covered.
             std::vector<CMidiTrackEvent*> sources = {
                 f.note, f.control, f.program, f.pressure, f.keyPressure, f.bend,  f.tempo,
                 f.key,  f.text,    f.smpte,   f.number,   f.data,        f.sysEx, f.instrumentName};
             f.doc.recorder.Begin(44181);
             for (CMidiTrackEvent* e : sources)
                 EXPECT_NE(e->InsertCopy(f.doc.recorder, f.Measure(3), 200), nullptr) << e->GetStatusName();
             f.doc.recorder.End();
         }},
        {"meta events inserted with values",
         [](EditFixture& f) {
             CMidiMeasure* m = f.Measure(2);
             const uint8_t offset[5] = {1, 2, 3, 4, 5};
             f.doc.recorder.Begin(44181);
             EXPECT_NE(InsertTempoWithUndo(f.doc.recorder, m, 10, 400000), nullptr);
             EXPECT_NE(InsertTimeSignatureWithUndo(f.doc.recorder, m, 0, 3, 8, 24, 8), nullptr);
             EXPECT_NE(InsertKeySignatureWithUndo(f.doc.recorder, m, 0, -2, 1), nullptr);
             EXPECT_NE(InsertMetaTextWithUndo(f.doc.recorder, kMetaCuePoint, m, 11, "cue"), nullptr);
             EXPECT_NE(InsertMetaNumberWithUndo(f.doc.recorder, kMetaChannelPrefix, m, 12, 3), nullptr);
             EXPECT_NE(InsertMetaDataWithUndo(f.doc.recorder, kMetaSequencer, m, 13, {7, 8}), nullptr);
             EXPECT_NE(InsertSMPTEWithUndo(f.doc.recorder, m, 14, offset), nullptr);
             EXPECT_NE(InsertSysExWithUndo(f.doc.recorder, m, 15, {0x43, 0xF7}), nullptr);
             f.doc.recorder.End();
         }},
        {"empty track deleted with its measures",
         [](EditFixture& f) {
             // The track that prepare appended is the last one of the part.
             CMidiTrack* empty = f.part->GetTrack(f.part->GetTrackCount() - 1);
             f.doc.recorder.Begin(44171);
             for (int i = 0; i < f.part->GetSystemCount(); ++i) {
                 // The measures go before their track. Undo runs the step backwards, so the track
                 // is there again when the measures return to it. A column without a measure of
                 // this track is passed over.
                 if (CMidiMeasure* m = f.part->GetSystem(i)->GetMeasureOfTrack(empty)) {
                     auto op = std::make_unique<COpMidiMeasureDel>();
                     op->SetPathFromMeasure(m);
                     EXPECT_TRUE(f.doc.recorder.Execute(std::move(op)));
                 }
             }
             EXPECT_TRUE(f.doc.recorder.Execute(std::make_unique<COpMidiTrackDel>(*empty)));
             f.doc.recorder.End();
         },
         [](EditFixture& f) {
             // Built directly on the model, outside the recorder, so the track belongs to the
             // state that undo must come back to. Each measure is given its column, which lines
             // the track up with the grid.
             f.part->AppendTrack(std::make_unique<CMidiTrack>(f.doc.midi.NewObjectId(), f.part, false));
             for (int i = 0; i < f.part->GetSystemCount(); ++i)
                 f.part->GetTrack(f.part->GetTrackCount() - 1)
                     ->AppendMeasure(std::make_unique<CMidiMeasure>(f.doc.midi.NewObjectId()),
                                     f.part->GetSystem(i));
         }},
    };
    // A fresh fixture for each case keeps edits from building on one another. The second undo
    // shows that redo leaves a state from which the same way back still works.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f;
        if (c.prepare)
            c.prepare(f);
        // The fixture is captured by reference, so each call describes the model as it is at that
        // moment.
        auto written = [&f] { return Written{f.Written(), SummarizeMidi(f.doc.midi)}; };
        const Written before = written();
        c.edit(f);
        const Written after = written();
        EXPECT_NE(after, before) << "the edit changed nothing";
        // An edit split over two steps would be half undone by a single Undo. The ASSERT ends the
        // whole test, so cases further down do not run after such a failure.
        ASSERT_EQ(f.doc.history.GetUndoCount(), 1);
        ASSERT_TRUE(f.doc.history.Undo());
        EXPECT_EQ(written(), before);
        ASSERT_TRUE(f.doc.history.Redo());
        EXPECT_EQ(written(), after);
        ASSERT_TRUE(f.doc.history.Undo());
        EXPECT_EQ(written(), before);
    }
}

TEST(MidiOperationsTest, ScaledVelocitiesAndLengthsStayInTheirRanges) {
    struct Case {
        // The factors apply to a velocity of 80 and a tied length of 600. For example, 80 * 2.0 is
        // 160 and stops at 127, and the longest length is 1920 - 100 = 1820.
        double velocityFactor, durationFactor;
        bool done;
        int32_t velocity, length;
    } cases[] = {
        {1.0, 1.0, true, 80, 600},             // nothing to scale
        {2.0, 1.0, true, 127, 600},            // the highest velocity
        {0.0, 0.0, true, 1, 1},                // a note keeps sounding
        {-1.0, 1.0, false, 80, 600},           // refused
        {1.0, 1e300, true, 80, 4 * 480 - 100}, // up to the part's end
    };
    for (const Case& c : cases) {
        EditFixture f;
        f.note->Select();
        f.doc.recorder.Begin(44200);
        // The answer tells whether the factors were accepted, not whether anything changed: 1.0
        // twice answers true. A negative factor refuses the whole call, so the length stays as it
        // was too.
        EXPECT_EQ(ScaleVelocitiesDurations(f.doc.recorder, *f.part, c.velocityFactor, c.durationFactor),
                  c.done);
        f.doc.recorder.End();
        EXPECT_EQ(f.note->GetVelocity(), c.velocity) << c.velocityFactor;
        EXPECT_EQ(f.note->GetTiedDuration(0), c.length) << c.durationFactor;
        // Unselected events keep their values.
        EXPECT_EQ(f.control->GetValue(), 90);
    }
}

TEST(MidiOperationsTest, EditsToTheSameValueRecordNothing) {
    EditFixture f;
    // The values passed here are those the model already has: the note's own time, pressure 40,
    // controller 7 at 90 and 120 ticks a quarter.
    f.note->MoveTo(f.doc.recorder, f.note->GetAbsoluteTime());
    f.pressure->ChangePressure(f.doc.recorder, 40);
    f.control->ChangeControl(f.doc.recorder, 7, 90);
    f.tempo->SetTempoWithUndo(f.doc.recorder, f.tempo->GetMicroseconds());
    f.doc.midi.ChangeTicksPerQuarter(&f.doc.recorder, 120);
    // Column 1 has no tempo of its own. The one in force comes from column 0, and it already has
    // this value.
    f.part->GetSystem(1)->ChangeTempo(f.doc.recorder, f.tempo->GetMicroseconds());
    // A column without a score column is never a multi-measure rest.
    f.part->GetSystem(1)->SetMultiRest(f.doc.recorder, 3);
    EXPECT_FALSE(f.part->GetSystem(1)->IsMultiRest());
    EXPECT_EQ(f.doc.history.GetUndoCount(), 0);
}

TEST(MidiOperationsTest, OutOfRangeValuesAreClampedOrRefused) {
    EditFixture f;
    // The controller starts at tick 510, in the second column, so this move also crosses a
    // barline.
    f.control->MoveTo(f.doc.recorder, -50);
    EXPECT_EQ(f.control->GetAbsoluteTime(), 0) << "a move before the start stops at tick 0";
    // 8191 is the top of the signed 14-bit range of a pitch bend, -8192 to 8191.
    f.bend->ChangeBend(f.doc.recorder, 99999);
    EXPECT_EQ(f.bend->GetBend(), 8191);
    f.pressure->ChangePressure(f.doc.recorder, -5);
    EXPECT_EQ(f.pressure->GetPressure(), 0);
    f.control->ChangeControl(f.doc.recorder, 64, 300);
    EXPECT_EQ(f.control->GetValue(), 127) << "a 7-bit controller keeps 7 bits";
    // Controller 1 may take a 14-bit value, so 20000 stops at 16383, where controller 64 above
    // stopped at 127.
    f.control->ChangeControl(f.doc.recorder, 1, 20000);
    EXPECT_EQ(f.control->GetValue(), 0x3FFF);
    // A direct edit may set the velocity to 0, whereas scaling stops at 1.
    f.note->ChangePitchAndVelocity(f.doc.recorder, 200, -1);
    EXPECT_EQ(f.note->GetPitch(), 127);
    EXPECT_EQ(f.note->GetVelocity(), 0);
    // The edits above have recorded steps, so the count is compared with this value and not with
    // 0.
    const int32_t steps = f.doc.history.GetUndoCount();
    // Time signatures are refused rather than clamped: a numerator of 0, a denominator that is no
    // power of two, and 256 in either place.
    for (auto [num, den] : {std::pair{0, 4}, std::pair{4, 3}, std::pair{256, 4}, std::pair{4, 256}})
        EXPECT_FALSE(f.part->GetSystem(0)->ChangeTimeSignatureWithUndo(f.doc.recorder, num, den, 24, 8));
    EXPECT_EQ(f.doc.history.GetUndoCount(), steps);
    EXPECT_EQ(f.part->GetSystem(0)->GetNumerator(), 4);
}

TEST(MidiOperationsTest, EventsAreNotMadeOutsideTheirColumn) {
    EditFixture f;
    // Ticks count from the start of the column, so -1 lies one before it, and 481 below lies one
    // past its end.
    EXPECT_EQ(MakeNote(f.doc.recorder, f.Measure(1), f.piano, -1, 100, 60, 90), nullptr);
    EXPECT_EQ(MakePitchBend(f.doc.recorder, f.Measure(1), f.piano, 481, 0), nullptr);
    EXPECT_EQ(f.note->InsertCopy(f.doc.recorder, nullptr, 0), nullptr);
    EXPECT_EQ(f.doc.history.GetUndoCount(), 0);
    // A made note keeps its length across the barline as a tie chain.
    CMidiNote* made = MakeNote(f.doc.recorder, f.Measure(0), f.piano, 400, 200, 72, 100);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTiedDuration(0), 200);
    EXPECT_NE(made->GetTieNext(), nullptr);
    EXPECT_EQ(made->GetInstrument(), f.piano);
}

TEST(MidiOperationsTest, TiedNoteSplitsAtBarlinesAndUndoRejoins) {
    EditFixture f;
    // 600 ticks from 100: 380 in the first measure, 220 in the second.
    ASSERT_NE(f.note->GetTieNext(), nullptr);
    // GetDuration answers for this piece alone, while GetTiedDuration, further down, adds up the
    // whole chain.
    EXPECT_EQ(f.note->GetDuration(), 380);
    // The shortened note ends at 100 + 50 = 150, inside the first column, so the tied piece goes
    // and the end event is now in this column.
    f.note->ChangeTiedDuration(f.doc.recorder, 50);
    EXPECT_EQ(f.note->GetTieNext(), nullptr);
    ASSERT_NE(f.note->GetEndEvent(), nullptr);
    EXPECT_EQ(f.note->GetEndEvent()->GetTime(), 150);
    ASSERT_TRUE(f.doc.history.Undo());
    ASSERT_NE(f.note->GetTieNext(), nullptr);
    EXPECT_EQ(f.note->GetTiedDuration(0), 600);
}

TEST(MidiOperationsTest, MovedEventIsFoundWhereItLandedAndComesBack) {
    EditFixture f;
    const int32_t id = f.control->GetId();
    // Tick 977 is tick 17 of column 2, so the event changes its measure and has to be found there
    // and no longer in column 1.
    f.control->MoveTo(f.doc.recorder, 2 * 480 + 17);
    EXPECT_EQ(f.Measure(1)->FindEventById(id), nullptr);
    ASSERT_NE(f.Measure(2)->FindEventById(id), nullptr);
    ASSERT_TRUE(f.doc.history.Undo());
    ASSERT_NE(f.Measure(1)->FindEventById(id), nullptr);
    // An event's time counts from its measure, so it is 30 again and not 510.
    EXPECT_EQ(f.Measure(1)->FindEventById(id)->GetTime(), 30);
    ASSERT_TRUE(f.doc.history.Redo());
    EXPECT_NE(f.Measure(2)->FindEventById(id), nullptr);
}

TEST(MidiOperationsTest, DeletedEventComesBackWithItsIdAndData) {
    EditFixture f;
    // The id is kept because the event is looked up by it after the undo, not through the old
    // pointer.
    const int32_t id = f.control->GetId();
    f.control->Delete(f.doc.recorder);
    EXPECT_EQ(f.Measure(1)->FindEventById(id), nullptr);
    ASSERT_TRUE(f.doc.history.Undo());
    // The cast checks that the event came back as the same kind, before its values and its
    // instrument are compared.
    auto* back = dynamic_cast<CMidiControlEvent*>(f.Measure(1)->FindEventById(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetController(), 7);
    EXPECT_EQ(back->GetValue(), 90);
    EXPECT_EQ(back->GetInstrument(), f.piano);
}

TEST(MidiOperationsTest, InstrumentDeleteAndInsertKeepIdAndSettings) {
    EditFixture f;
    // No event plays through this instrument, so it may be deleted.
    CMidiInstrument* spare = f.set.CreateInstrument();
    const int32_t id = spare->GetId();
    spare->SetProgram(33);
    spare->SetPort(2);
    spare->SetChannel(6);
    spare->SetChannelLock(true);
    spare->SetPercussion(true);
    spare->DeleteWithUndo(f.doc.recorder);
    EXPECT_EQ(f.set.FindById(id), nullptr);
    ASSERT_TRUE(f.doc.history.Undo());
    // Looked up again by id, since the pointer from before the deletion need not be the instrument
    // that undo puts back.
    CMidiInstrument* back = f.set.FindById(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetOwnProgram(), 33);
    EXPECT_EQ(back->GetPort(), 2);
    EXPECT_EQ(back->GetChannel(), 6);
    EXPECT_TRUE(back->IsChannelLocked());
    EXPECT_TRUE(back->GetOwnPercussion());

    // One that events play through stays.
    f.piano->DeleteWithUndo(f.doc.recorder);
    EXPECT_EQ(f.set.FindById(f.piano->GetId()), f.piano);

    f.strings->ChangeProgram(f.doc.recorder, 20);
    EXPECT_EQ(f.strings->GetOwnProgram(), 20);
    ASSERT_TRUE(f.doc.history.Undo());
    EXPECT_EQ(f.strings->GetOwnProgram(), 48);

    // This instrument belongs to no set and serves as a source of settings. The one that is
    // inserted is a separate object with an id of its own.
    CMidiInstrument settings;
    settings.SetChannel(3);
    settings.SetProgram(12);
    CMidiInstrument* made = InsertInstrumentWithUndo(f.doc.recorder, &f.doc.midi, settings);
    ASSERT_NE(made, nullptr);
    // Read before the undo, which takes the inserted instrument out of the set.
    const int32_t madeId = made->GetId();
    EXPECT_EQ(made->GetChannel(), 3);
    ASSERT_TRUE(f.doc.history.Undo());
    EXPECT_EQ(f.set.FindById(madeId), nullptr);
}

} // namespace
