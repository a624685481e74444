// The score's own MIDI events (pressures, controllers, pitch bends, program changes, meta and
// system-exclusive events): each chunk makes one event of its measure at its time, linked to it, and the
// event follows the chunk through edits, undo and deletion.
#include "midi/MidiClipboard.h"
#include "midi/MidiEvent.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiParam.h"
#include "notation/KeySignatureChunk.h"
#include "notation/MidiChunks.h"
#include "notation/NoteChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Staff.h"
#include "services/ZazStream.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace midifix;

namespace {

// A quarter note in score time units (a whole note is 0x2a000), and in the tests' ticks.
constexpr int32_t kQuarterUnits = 0xA800;
constexpr int32_t kQuarterTicks = 120;

// What mido reads back of the written file's events other than notes: "tick type field=value ..." a line.
std::string EventsByMido(CMidi& midi) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("events.mid").toStdString();
    midi.SetTracksSeparated(1);
    CMidiFileWriter writer(midi);
    if (!writer.Write(path, 0))
        return "write failed";
    QProcess mido;
    mido.start("/usr/bin/python3",
               {QString::fromStdString(bvtest::SourcePath("tests/playback/events_with_mido.py")),
                QString::fromStdString(path)});
    if (!mido.waitForFinished(60000) || mido.exitCode() != 0)
        return "mido failed: " + mido.readAllStandardError().toStdString();
    return mido.readAllStandardOutput().toStdString();
}

// The events of a track with one status (and meta type), in column order.
std::vector<CMidiTrackEvent*> EventsOf(CMidiTrack* track, int32_t status, int32_t subType = -1) {
    std::vector<CMidiTrackEvent*> out;
    for (int32_t i = 0; i < track->GetMeasureCount(); ++i)
        for (const auto& e : track->GetMeasureAt(i)->GetEvents())
            if (e->GetStatus() == status && (subType < 0 || e->GetSubType() == subType))
                out.push_back(e.get());
    return out;
}

// A one-staff score with a melody in both measures and one MIDI chunk of every kind: a program change,
// a controller, a pitch bend and a channel pressure in the first measure; a key pressure, a text meta
// event, a system-exclusive message and a tempo meta event in the second.
struct ChunkScore {
    MidiDocument doc;
    CPart* part = nullptr;
    CProgramChangeChunk* program = nullptr;
    CControlEvChunk* control = nullptr;
    CPitchBendChunk* bend = nullptr;
    CChanPressureChunk* pressure = nullptr;
    CKeyPressureChunk* keyPressure = nullptr;
    CMetaEvChunk* text = nullptr;
    CSysExEvChunk* sysex = nullptr;
    CMetaEvChunk* tempo = nullptr;

    ChunkScore() {
        part = doc.MakePart(1, 2);
        CMeasure* first = doc.Measure(part, 0);
        CMeasure* second = doc.Measure(part, 1);
        doc.Melody(first, kNoteValueQuarter, {C4, D4, E4, F4});
        doc.Melody(second, kNoteValueQuarter, {G4, A4, B4, C5});
        COperationRecorder* r = &doc.direct;
        program = CreateProgramChangeWithUndo(r, first, r->NextObjectId(), 0, 0, 40);
        control = CreateControlEventWithUndo(r, first, r->NextObjectId(), kQuarterUnits, 0, 64, 127);
        bend = CreatePitchBendWithUndo(r, first, r->NextObjectId(), 2 * kQuarterUnits, 0, 4096);
        pressure = CreatePressureWithUndo(r, first, r->NextObjectId(), 3 * kQuarterUnits, 0, 70);
        keyPressure = CreateKeyPressureWithUndo(r, second, r->NextObjectId(), 0, 0, 50, 67);
        text = CreateMetaTextEventWithUndo(r, second, r->NextObjectId(), kMetaText, kQuarterUnits, "hello");
        sysex = CreateSysExEventWithUndo(r, second, r->NextObjectId(), kStatusSysEx, 2 * kQuarterUnits,
                                         {0x7E, 0x7F, 0x09, 0x01, 0xF7});
        tempo = CreateMetaEventWithUndo(r, second, r->NextObjectId(), kMetaTempo, 0, {0x07, 0xA1, 0x20});
        doc.Finish();
    }
    template <typename Event> Event* Linked(CMidiChunk* chunk) const {
        return dynamic_cast<Event*>(chunk->GetLinkedEvent());
    }
    // An edit as the user makes it: one undo step, after which the model follows.
    template <typename Edit> void Step(Edit edit) {
        doc.recorder.Begin(0);
        edit(&doc.recorder);
        doc.recorder.End();
    }
};

} // namespace

TEST(ScoreMidiEvents, EveryKindMakesItsEventInItsMeasureAtItsTime) {
    ChunkScore s;
    CMidiTrack* track = s.doc.Track();
    ASSERT_NE(s.program, nullptr);
    ASSERT_NE(s.tempo, nullptr);
    CMidiMeasure* first = track->GetMeasureAt(0);
    CMidiMeasure* second = track->GetMeasureAt(1);

    auto* program = s.Linked<CMidiProgramChange>(s.program);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetMeasure(), first);
    EXPECT_EQ(program->GetTime(), 0);
    EXPECT_EQ(program->GetProgram(), 40);
    EXPECT_FALSE(program->IsAutomatic());
    EXPECT_EQ(program->GetScoreObject(), s.program);

    auto* control = s.Linked<CMidiControlEvent>(s.control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetMeasure(), first);
    EXPECT_EQ(control->GetTime(), kQuarterTicks);
    EXPECT_EQ(control->GetController(), 64);
    EXPECT_EQ(control->GetValue(), 127);

    auto* bend = s.Linked<CMidiPitchBend>(s.bend);
    ASSERT_NE(bend, nullptr);
    EXPECT_EQ(bend->GetMeasure(), first);
    EXPECT_EQ(bend->GetTime(), 2 * kQuarterTicks);
    EXPECT_EQ(bend->GetBend(), 4096);

    auto* pressure = s.Linked<CMidiChannelPressure>(s.pressure);
    ASSERT_NE(pressure, nullptr);
    EXPECT_EQ(pressure->GetStatus(), kStatusChannelPressure);
    EXPECT_EQ(pressure->GetTime(), 3 * kQuarterTicks);
    EXPECT_EQ(pressure->GetPressure(), 70);

    auto* keyPressure = s.Linked<CMidiKeyPressure>(s.keyPressure);
    ASSERT_NE(keyPressure, nullptr);
    EXPECT_EQ(keyPressure->GetMeasure(), second);
    EXPECT_EQ(keyPressure->GetTime(), 0);
    EXPECT_EQ(keyPressure->GetKey(), 67);
    EXPECT_EQ(keyPressure->GetPressure(), 50);

    auto* text = s.Linked<CMidiMetaText>(s.text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetMeasure(), second);
    EXPECT_EQ(text->GetTime(), kQuarterTicks);
    EXPECT_EQ(text->GetText(), "hello");

    auto* sysex = s.Linked<CMidiSysExEvent>(s.sysex);
    ASSERT_NE(sysex, nullptr);
    EXPECT_EQ(sysex->GetStatus(), kStatusSysEx);
    EXPECT_EQ(sysex->GetTime(), 2 * kQuarterTicks);
    EXPECT_EQ(sysex->GetData(), (MidiBytes{0x7E, 0x7F, 0x09, 0x01, 0xF7}));

    // The channel events play through the instrument of the chunk's voice, as its notes do.
    const CMidiInstrument* voice0 =
        s.doc.midi.FindVoiceInstrument(s.doc.Measure(s.part, 0)->GetStaff()->GetId(), 0);
    ASSERT_NE(voice0, nullptr);
    for (CMidiEvent* e : {static_cast<CMidiEvent*>(program), static_cast<CMidiEvent*>(control),
                          static_cast<CMidiEvent*>(bend), static_cast<CMidiEvent*>(pressure),
                          static_cast<CMidiEvent*>(keyPressure)})
        EXPECT_EQ(e->GetInstrument(), voice0);

    // The tempo is the score's tempo marks' to give: a tempo meta chunk makes no second tempo source.
    EXPECT_EQ(s.tempo->GetLinkedEvent(), nullptr);

    // An independent reader finds them all in the written file, at the same ticks, beside the track's name
    // and the program the track sends for its instrument first.
    const std::string c = " channel=" + std::to_string(voice0->GetChannel());
    std::string expected;
    for (const std::string& line :
         {"0 program_change" + c + " program=" + std::to_string(voice0->GetProgram()),
          "0 program_change" + c + " program=40", "0 track_name name=" + s.doc.Track()->GetName(),
          "120 control_change" + c + " control=64 value=127", "240 pitchwheel" + c + " pitch=4096",
          "360 aftertouch" + c + " value=70", "480 polytouch" + c + " note=67 value=50",
          std::string("600 text text=hello"), std::string("720 sysex data=[126, 127, 9, 1]")})
        expected += line + "\n";
    EXPECT_EQ(EventsByMido(s.doc.midi), expected);
}

TEST(ScoreMidiEvents, EditsUndoAndDeletionReachTheEvents) {
    ChunkScore s;
    CMidiTrack* track = s.doc.Track();

    // A changed value re-renders the same event; undo restores it.
    CMidiTrackEvent* bendEvent = s.bend->GetLinkedEvent() ? s.Linked<CMidiPitchBend>(s.bend) : nullptr;
    ASSERT_NE(bendEvent, nullptr);
    s.Step([&](COperationRecorder* r) { s.bend->SetBendWithUndo(r, -2000); });
    ASSERT_NE(s.Linked<CMidiPitchBend>(s.bend), nullptr);
    EXPECT_EQ(s.Linked<CMidiPitchBend>(s.bend)->GetBend(), -2000);
    EXPECT_EQ(EventsOf(track, kStatusPitchBend).size(), 1u);
    s.doc.history.Undo();
    s.doc.midi.FlushScoreChanges();
    EXPECT_EQ(s.Linked<CMidiPitchBend>(s.bend)->GetBend(), 4096);

    // A new text and a new time move and rewrite the meta event.
    s.Step([&](COperationRecorder* r) { s.text->SetTextWithUndo(r, "world"); });
    EXPECT_EQ(s.Linked<CMidiMetaText>(s.text)->GetText(), "world");
    CMidiChunkEventData moved = s.program->GetEventData();
    moved.time = 2 * kQuarterUnits;
    moved.param = 41;
    s.Step([&](COperationRecorder* r) { s.program->ApplyEventDataWithUndo(r, moved); });
    ASSERT_NE(s.Linked<CMidiProgramChange>(s.program), nullptr);
    EXPECT_EQ(s.Linked<CMidiProgramChange>(s.program)->GetTime(), 2 * kQuarterTicks);
    EXPECT_EQ(s.Linked<CMidiProgramChange>(s.program)->GetProgram(), 41);

    // A deleted chunk takes its event along, whatever its kind; undo brings both back.
    const size_t sysexBefore = EventsOf(track, kStatusSysEx).size();
    const size_t textsBefore = EventsOf(track, kStatusMeta, kMetaText).size();
    ASSERT_EQ(sysexBefore, 1u);
    s.Step([&](COperationRecorder* r) {
        ASSERT_TRUE(s.pressure->DeleteWithUndo(r, nullptr));
        ASSERT_TRUE(s.sysex->DeleteWithUndo(r, nullptr));
        ASSERT_TRUE(s.text->DeleteWithUndo(r, nullptr));
        ASSERT_TRUE(s.control->DeleteWithUndo(r, nullptr));
    });
    EXPECT_TRUE(EventsOf(track, kStatusChannelPressure).empty());
    EXPECT_TRUE(EventsOf(track, kStatusSysEx).empty());
    EXPECT_EQ(EventsOf(track, kStatusMeta, kMetaText).size(), textsBefore - 1);
    EXPECT_TRUE(EventsOf(track, kStatusControl, 64).empty());
    s.doc.history.Undo();
    s.doc.midi.FlushScoreChanges();
    ASSERT_EQ(EventsOf(track, kStatusChannelPressure).size(), 1u);
    EXPECT_EQ(static_cast<CMidiChannelPressure*>(EventsOf(track, kStatusChannelPressure)[0])->GetPressure(),
              70);
    EXPECT_NE(EventsOf(track, kStatusChannelPressure)[0]->GetScoreObject(), nullptr);
    EXPECT_EQ(EventsOf(track, kStatusSysEx).size(), 1u);
    EXPECT_EQ(EventsOf(track, kStatusMeta, kMetaText).size(), textsBefore);
    EXPECT_EQ(EventsOf(track, kStatusControl, 64).size(), 1u);

    // One event rendered again on its own from its chunk.
    auto* keyPressure = s.Linked<CMidiKeyPressure>(s.keyPressure);
    CMidiChunkEventData louder = s.keyPressure->GetEventData();
    louder.value = 90;
    s.keyPressure->SetEventData(louder);
    EXPECT_EQ(UpdateMidiEventFromChunk(keyPressure), keyPressure);
    EXPECT_EQ(keyPressure->GetPressure(), 90);
}

TEST(ScoreMidiEvents, HostileValuesStayInsideTheMeasureAndTheMidiRanges) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CMeasure* measure = doc.Measure(part, 0);
    doc.Melody(measure, kNoteValueWhole, {C4});
    COperationRecorder* r = &doc.direct;
    // Past the measure's end and before its start, out of range values.
    CPitchBendChunk* bend =
        CreatePitchBendWithUndo(r, measure, r->NextObjectId(), 9 * kQuarterUnits, 0, 90000);
    CChanPressureChunk* pressure =
        CreatePressureWithUndo(r, measure, r->NextObjectId(), -kQuarterUnits, 0, 300);
    CProgramChangeChunk* program = CreateProgramChangeWithUndo(r, measure, r->NextObjectId(), 0, 0, 200);
    CMetaEvChunk* end = CreateMetaEventWithUndo(r, measure, r->NextObjectId(), kMetaEndOfTrack, 0, {});
    doc.Finish();
    auto* bendEvent = dynamic_cast<CMidiPitchBend*>(bend->GetLinkedEvent());
    auto* pressureEvent = dynamic_cast<CMidiChannelPressure*>(pressure->GetLinkedEvent());
    auto* programEvent = dynamic_cast<CMidiProgramChange*>(program->GetLinkedEvent());
    ASSERT_TRUE(bendEvent && pressureEvent && programEvent);
    EXPECT_EQ(bendEvent->GetTime(), 4 * kQuarterTicks);
    EXPECT_EQ(bendEvent->GetBend(), 8191);
    EXPECT_EQ(pressureEvent->GetTime(), 0);
    EXPECT_EQ(pressureEvent->GetPressure(), 127);
    EXPECT_EQ(programEvent->GetProgram(), 127);
    // The track places its own end.
    EXPECT_EQ(end->GetLinkedEvent(), nullptr);
    EXPECT_EQ(EventsOf(doc.Track(), kStatusMeta, kMetaEndOfTrack).size(), 1u);
}

namespace {

// The score's file and the model's file: an edit and its undo leave both as they were.
struct Written {
    std::vector<uint8_t> score;
    std::vector<uint8_t> midi;
    bool operator==(const Written&) const = default;
};
Written WrittenOf(ChunkScore& s) {
    s.doc.midi.FlushScoreChanges();
    CZazWriter zaz;
    s.doc.score->WriteZAZ(zaz, false);
    CMidiFileWriter writer(s.doc.midi);
    EXPECT_TRUE(writer.Build(0));
    return {zaz.Bytes(), std::vector<uint8_t>(writer.GetData(), writer.GetData() + writer.GetSize())};
}

// The chunks of a measure with the tag (a deleted chunk's pointer is not asked again).
std::vector<CMidiChunk*> ChunksOf(CMeasure* measure, uint32_t tag) {
    std::vector<CMidiChunk*> out;
    for (const auto& c : measure->Chunks())
        if (c->GetTag() == tag)
            out.push_back(dynamic_cast<CMidiChunk*>(c.get()));
    return out;
}

CMidiSystem* Column(ChunkScore& s, int i) {
    return s.doc.midi.GetPart(0)->GetSystem(i);
}
CMidiMeasure* MidiMeasure(ChunkScore& s, int i) {
    return Column(s, i)->GetMeasureOfTrack(s.doc.Track());
}

} // namespace

// Each edit of a score event from the MIDI side is one step of the score; undo gives back the score's file
// and the MIDI file byte for byte (the program changes of a tick in their first order, a moved chunk's
// event in its old measure only).
TEST(ScoreMidiEvents, MidiEditsOfTheScoresEventsGoThroughTheScoreAndUndoToTheSameFiles) {
    struct Edit {
        const char* name;
        std::function<void(ChunkScore&)> edit;
        // What the score holds after the edit.
        std::function<void(ChunkScore&)> check;
    };
    const std::vector<Edit> edits = {
        {"time signature of a column",
         [](ChunkScore& s) { EXPECT_TRUE(Column(s, 1)->ChangeTimeSignature(s.doc.recorder, 3, 4)); },
         [](ChunkScore& s) {
             CTimeSignatureChunk* time = s.part->GetSystemManager()->GetSystem(1)->GetTimeSignature();
             ASSERT_NE(time, nullptr);
             EXPECT_EQ(time->GetNumerator(), 3);
             EXPECT_EQ(Column(s, 1)->GetNumerator(), 3);
         }},
        {"key of a column", [](ChunkScore& s) { Column(s, 1)->ChangeKeySignature(s.doc.recorder, -2, 0); },
         [](ChunkScore& s) {
             CKeySignatureChunk* key = s.doc.Measure(s.part, 1)->GetKeySignature();
             ASSERT_NE(key, nullptr);
             EXPECT_EQ(key->GetCount(), 2);
             EXPECT_TRUE(key->HasFlats());
             ASSERT_NE(s.doc.Measure(s.part, 0)->GetKeySignature(), nullptr);
             EXPECT_EQ(s.doc.Measure(s.part, 0)->GetKeySignature()->GetCount(), 0)
                 << "the first keeps its key";
         }},
        {"multi-measure rest", [](ChunkScore& s) { Column(s, 1)->SetMultiRest(s.doc.recorder, 3); },
         [](ChunkScore& s) {
             EXPECT_TRUE(Column(s, 1)->IsMultiRest());
             EXPECT_EQ(Column(s, 1)->GetLengthTicks(), 3 * 4 * kQuarterTicks);
         }},
        {"text copied into a measure of the score",
         [](ChunkScore& s) {
             CMidiTrackEvent* copy = s.Linked<CMidiMetaText>(s.text)->InsertCopy(
                 s.doc.recorder, MidiMeasure(s, 0), kQuarterTicks);
             ASSERT_NE(copy, nullptr);
             EXPECT_NE(dynamic_cast<CMetaEvChunk*>(copy->GetScoreObject()), nullptr);
             EXPECT_EQ(copy->GetAbsoluteTime(), kQuarterTicks);
         },
         nullptr},
        {"tempo, system exclusive, key and time inserted into measures of the score",
         [](ChunkScore& s) {
             s.doc.recorder.Begin(44181);
             CMidiTempo* tempo = InsertTempoWithUndo(s.doc.recorder, MidiMeasure(s, 0), 0, 400000);
             ASSERT_NE(tempo, nullptr);
             EXPECT_NE(tempo->GetScoreObject(), nullptr);
             EXPECT_EQ(tempo->GetMicroseconds(), 400000);
             CMidiSysExEvent* sysex =
                 InsertSysExWithUndo(s.doc.recorder, MidiMeasure(s, 0), 30, {0x43, 0xF7});
             ASSERT_NE(sysex, nullptr);
             EXPECT_NE(sysex->GetScoreObject(), nullptr);
             EXPECT_NE(InsertKeySignatureWithUndo(s.doc.recorder, MidiMeasure(s, 1), 0, 3, 0), nullptr);
             EXPECT_NE(InsertTimeSignatureWithUndo(s.doc.recorder, MidiMeasure(s, 1), 0, 2, 4, 24, 8),
                       nullptr);
             s.doc.recorder.End();
         },
         [](ChunkScore& s) {
             ASSERT_NE(s.doc.Measure(s.part, 1)->GetKeySignature(), nullptr);
             ASSERT_NE(s.part->GetSystemManager()->GetSystem(1)->GetTimeSignature(), nullptr);
             EXPECT_EQ(s.doc.Measure(s.part, 1)->GetKeySignature()->GetCount(), 3);
             EXPECT_EQ(s.part->GetSystemManager()->GetSystem(1)->GetTimeSignature()->GetNumerator(), 2);
         }},
        {"text of the score moved into the measure before",
         [](ChunkScore& s) { s.Linked<CMidiMetaText>(s.text)->MoveTo(s.doc.recorder, 30); },
         [](ChunkScore& s) {
             const std::vector<CMidiChunk*> moved = ChunksOf(s.doc.Measure(s.part, 0), kTagMetaEvent);
             ASSERT_EQ(moved.size(), 1u);
             auto* event = dynamic_cast<CMidiMetaText*>(moved[0]->GetLinkedEvent());
             ASSERT_NE(event, nullptr);
             EXPECT_EQ(event->GetAbsoluteTime(), 30);
             EXPECT_EQ(event->GetText(), "hello");
         }},
        {"values of the score's channel events",
         [](ChunkScore& s) {
             s.doc.recorder.Begin(44149);
             s.Linked<CMidiChannelPressure>(s.pressure)->ChangePressure(s.doc.recorder, 11);
             s.Linked<CMidiKeyPressure>(s.keyPressure)->ChangeKey(s.doc.recorder, 12, 70);
             s.Linked<CMidiPitchBend>(s.bend)->ChangeBend(s.doc.recorder, -100);
             s.Linked<CMidiProgramChange>(s.program)->ChangeProgram(s.doc.recorder, 13);
             s.doc.recorder.End();
         },
         [](ChunkScore& s) {
             EXPECT_EQ(s.pressure->GetValue(), 11);
             EXPECT_EQ(s.keyPressure->GetValue(), 12);
             EXPECT_EQ(s.keyPressure->GetKey(), 70);
             EXPECT_EQ(s.bend->GetBend(), -100);
             EXPECT_EQ(s.program->GetProgram(), 13);
             EXPECT_EQ(s.Linked<CMidiProgramChange>(s.program)->GetProgram(), 13);
         }},
        {"program change of the score deleted",
         [](ChunkScore& s) { s.Linked<CMidiProgramChange>(s.program)->Delete(s.doc.recorder); },
         [](ChunkScore& s) { EXPECT_TRUE(ChunksOf(s.doc.Measure(s.part, 0), kTagProgramChange).empty()); }},
        {"text of the score deleted",
         [](ChunkScore& s) { s.Linked<CMidiMetaText>(s.text)->Delete(s.doc.recorder); },
         [](ChunkScore& s) {
             EXPECT_EQ(ChunksOf(s.doc.Measure(s.part, 1), kTagMetaEvent).size(), 1u) << "the tempo stays";
         }},
        {"system exclusive of the score deleted",
         [](ChunkScore& s) { s.Linked<CMidiSysExEvent>(s.sysex)->Delete(s.doc.recorder); },
         [](ChunkScore& s) { EXPECT_TRUE(ChunksOf(s.doc.Measure(s.part, 1), kTagSysExEvent).empty()); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        ChunkScore s;
        const Written before = WrittenOf(s);
        e.edit(s);
        const Written after = WrittenOf(s);
        EXPECT_NE(after.score, before.score) << "the score changed";
        if (e.check)
            e.check(s);
        ASSERT_EQ(s.doc.history.GetUndoCount(), 1);
        ASSERT_TRUE(s.doc.history.Undo());
        {
            const Written undone = WrittenOf(s);
            EXPECT_EQ(undone.score, before.score) << "score";
            EXPECT_EQ(undone.midi, before.midi) << "midi";
        }
        ASSERT_TRUE(s.doc.history.Redo());
        EXPECT_EQ(WrittenOf(s), after);
        ASSERT_TRUE(s.doc.history.Undo());
        EXPECT_EQ(WrittenOf(s), before);
    }
}

namespace {

// The notehead a track's note at a tick plays, and the note.
CMidiNote* NoteAt(ChunkScore& s, int32_t tick) {
    for (CMidiTrackEvent* e : EventsOf(s.doc.Track(), kStatusNoteOn))
        if (e->GetAbsoluteTime() == tick)
            return static_cast<CMidiNote*>(e);
    return nullptr;
}
CNoteChunk* HeadOf(CMidiNote* note) {
    return note ? dynamic_cast<CNoteChunk*>(note->GetScoreObject()) : nullptr;
}

} // namespace

// A note that stands for a notehead is the notehead's mirror: a new velocity or pitch from the MIDI side (the
// event grid, the piano roll) goes to the notehead as one step, the note follows, and undo gives back both
// files byte for byte.
TEST(ScoreMidiEvents, PitchAndVelocityOfANotesHeadChangeThroughTheScore) {
    struct Edit {
        const char* name;
        std::function<void(ChunkScore&)> edit;
        int32_t pitch, velocity; // of the note at the second quarter afterwards
    };
    const int32_t d4 = 62, e4 = 64;
    const Edit edits[] = {
        {"velocity in the event grid",
         [](ChunkScore& s) {
             std::unique_ptr<CMidiParam> param = NoteAt(s, kQuarterTicks)->CreateParam(5);
             auto* velocity = dynamic_cast<CMidiNumericParam*>(param.get());
             ASSERT_NE(velocity, nullptr);
             velocity->SetValue(90);
             EXPECT_TRUE(param->Apply(s.doc.recorder));
         },
         d4, 90},
        {"pitch and velocity at once",
         [](ChunkScore& s) { NoteAt(s, kQuarterTicks)->ChangePitchAndVelocity(s.doc.recorder, e4, 127); }, e4,
         127},
        {"velocity out of range",
         [](ChunkScore& s) {
             NoteAt(s, kQuarterTicks)
                 ->ChangePitchAndVelocity(s.doc.recorder, NoteAt(s, kQuarterTicks)->GetPitch(), 500);
         },
         d4, 127},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        ChunkScore s;
        ASSERT_NE(HeadOf(NoteAt(s, kQuarterTicks)), nullptr);
        const Written before = WrittenOf(s);
        e.edit(s);
        const Written after = WrittenOf(s);
        ASSERT_EQ(s.doc.history.GetUndoCount(), 1);
        CMidiNote* note = NoteAt(s, kQuarterTicks);
        CNoteChunk* head = HeadOf(note);
        ASSERT_NE(head, nullptr) << "the note still stands for its notehead";
        EXPECT_EQ(head->GetVelocity(), e.velocity);
        EXPECT_EQ(head->GetMidiKey(), e.pitch);
        EXPECT_EQ(note->GetVelocity(), e.velocity);
        EXPECT_EQ(note->GetPitch(), e.pitch);
        ASSERT_TRUE(s.doc.history.Undo());
        EXPECT_EQ(WrittenOf(s), before);
        EXPECT_EQ(HeadOf(NoteAt(s, kQuarterTicks))->GetVelocity(), HeadOf(NoteAt(s, 0))->GetVelocity());
        ASSERT_TRUE(s.doc.history.Redo());
        EXPECT_EQ(WrittenOf(s), after);
    }
}

// Undo puts a deleted or moved chunk back where it stood among the chunks of its position, not behind them.
TEST(ScoreMidiEvents, UndoPutsADeletedOrMovedChunkBackInItsPlace) {
    auto idsOf = [](CMeasure* measure) {
        std::vector<int32_t> ids;
        for (const auto& c : measure->Chunks())
            ids.push_back(c->GetId());
        return ids;
    };
    struct Edit {
        const char* name;
        std::function<void(ChunkScore&)> edit;
    };
    const Edit edits[] = {
        {"the first of a measure deleted",
         [](ChunkScore& s) {
             s.Step([&](COperationRecorder* r) { s.program->DeleteWithUndo(r, nullptr); });
         }},
        {"one in the middle deleted",
         [](ChunkScore& s) { s.Step([&](COperationRecorder* r) { s.bend->DeleteWithUndo(r, nullptr); }); }},
        {"one moved into the measure before",
         [](ChunkScore& s) { s.Linked<CMidiMetaText>(s.text)->MoveTo(s.doc.recorder, 30); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        ChunkScore s;
        const std::vector<int32_t> first = idsOf(s.doc.Measure(s.part, 0));
        const std::vector<int32_t> second = idsOf(s.doc.Measure(s.part, 1));
        e.edit(s);
        ASSERT_TRUE(s.doc.history.Undo());
        s.doc.midi.FlushScoreChanges();
        EXPECT_EQ(idsOf(s.doc.Measure(s.part, 0)), first);
        EXPECT_EQ(idsOf(s.doc.Measure(s.part, 1)), second);
    }
}

// A controller of the score is its symbol's mirror: a new value from the MIDI side goes to the symbol, which
// keeps its controller number, as one undo step; undo gives both the old value back.
TEST(ScoreMidiEvents, AControllerOfTheScoreChangesItsSymbolsValue) {
    ChunkScore s;
    auto linked = [&s] { return s.Linked<CMidiControlEvent>(s.control); };
    ASSERT_NE(linked(), nullptr);
    ASSERT_EQ(linked()->GetController(), 64);
    ASSERT_EQ(linked()->GetValue(), 127);
    linked()->ChangeControl(s.doc.recorder, 65, 100);
    EXPECT_EQ(s.control->GetControllerValue(0), 100);
    EXPECT_EQ(s.control->GetController(0), 64);
    ASSERT_NE(linked(), nullptr);
    EXPECT_EQ(linked()->GetValue(), 100);
    EXPECT_EQ(linked()->GetController(), 64);
    EXPECT_EQ(s.doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(s.doc.history.Undo());
    // The model follows the score after every history step, as the program's document makes it.
    s.doc.midi.FlushScoreChanges();
    EXPECT_EQ(s.control->GetControllerValue(0), 127);
    ASSERT_NE(linked(), nullptr);
    EXPECT_EQ(linked()->GetValue(), 127);
}

// Pasted into a score, a note plays through the instrument of its own voice on the staff of the track it
// lands in, not through another instrument that happens to share its channel.
TEST(ScoreMidiEvents, ANotePastedIntoAScorePlaysThroughTheStaffInstrumentOfItsVoice) {
    MidiDocument doc;
    // The instruments get their ids from the document, as a program's document gives them: the paste
    // finds its instrument again by id.
    doc.instruments.SetDocument(&doc);
    CPart* part = doc.MakePart(2, 2);
    doc.Chord(doc.Measure(part, 0), 0x1000, 1, kNoteValueQuarter, {C4});
    doc.Finish();
    auto notesOf = [](CMidiTrack* track) {
        std::vector<CMidiNote*> out;
        for (CMidiTrackEvent* e : EventsOf(track, kStatusNoteOn))
            out.push_back(static_cast<CMidiNote*>(e));
        return out;
    };
    ASSERT_EQ(notesOf(doc.Track(0, 0)).size(), 1u);
    CMidiNote* source = notesOf(doc.Track(0, 0)).front();
    CStaff* first = part->GetSystemManager()->GetStaff(0);
    CStaff* second = part->GetSystemManager()->GetStaff(1);
    ASSERT_EQ(source->GetInstrument(), first->GetVoiceInstrument(1, nullptr));
    source->SetMarked(true);
    CMidiClipboard clipboard;
    ASSERT_TRUE(clipboard.Copy(*doc.midi.GetPart(0)));
    // Into the second staff's track, in the second measure.
    ASSERT_TRUE(
        clipboard.Paste(*doc.midi.GetPart(0), 1, 4 * kQuarterTicks, 2, CMidiClipboard::kMix, false, false));
    const std::vector<CMidiNote*> pasted = notesOf(doc.Track(0, 1));
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted.front()->GetInstrument(), second->GetVoiceInstrument(1, nullptr));
}

TEST(ScoreMidiEvents, APasteRangeInAMultiMeasureRestGetsPlainColumnsOfItsOwn) {
    // Three columns, the second a rest of five measures: 480 ticks each at 120 per quarter.
    constexpr int32_t kMeasure = 4 * kQuarterTicks;
    struct Case {
        const char* name;
        int32_t tick, length;
        // The score's columns after the split: the rest count of each (0 a plain measure).
        std::vector<int32_t> rests;
        int32_t firstColumn;
    };
    const Case cases[] = {
        {"one measure in the middle", 3 * kMeasure, kMeasure - 1, {0, 2, 0, 2, 0}, 2},
        {"a point at the rest's start", kMeasure, 0, {0, 0, 4, 0}, 1},
        {"two measures to the rest's end", 4 * kMeasure, 2 * kMeasure, {0, 3, 0, 0, 0}, 2},
        {"the whole rest and beyond", 0, 7 * kMeasure - 1, {0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiDocument doc;
        CPart* part = doc.MakePart(1, 3);
        doc.Finish();
        CSystemManager* manager = part->GetSystemManager();
        manager->GetSystem(1)->SetMultiRest(doc.direct, 5);
        doc.midi.FlushScoreChanges();
        CMidiPart* midiPart = doc.midi.GetPart(0);
        ASSERT_TRUE(midiPart->GetSystem(1)->IsMultiRest());
        const int32_t end = midiPart->GetEndTick();

        CMidiSystem* first = midiPart->PrepareRange(&doc.recorder, c.tick, c.length);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetIndex(), c.firstColumn);
        EXPECT_FALSE(first->IsMultiRest());
        std::vector<int32_t> rests;
        for (int i = 0; i < manager->GetSystemCount(); ++i)
            rests.push_back(manager->GetSystem(i)->GetMultiRestCount());
        EXPECT_EQ(rests, c.rests);
        EXPECT_EQ(midiPart->GetEndTick(), end) << "the music keeps its length";
        ASSERT_EQ(doc.history.GetUndoCount(), 1);
        ASSERT_TRUE(doc.history.Undo());
        doc.midi.FlushScoreChanges();
        EXPECT_EQ(manager->GetSystemCount(), 3);
        EXPECT_EQ(manager->GetSystem(1)->GetMultiRestCount(), 5);
        EXPECT_EQ(doc.midi.GetPart(0)->GetEndTick(), end);
    }
}
