// Score-side MIDI events: their records in the file, the creators and setters with undo, deletion, and
// the paste that carries them over into later systems.
#include "notation/MidiChunks.h"
#include "services/ZazStream.h"
#include "tests/notation/SpanFixture.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

namespace {

// Both a missing id and a chunk of another kind come back as null, since a dynamic_cast of null is
// null, so one ASSERT_NE at the caller covers both.
template <class Kind> Kind* Find(CMeasure* m, int32_t id) {
    return dynamic_cast<Kind*>(m->FindChunkById(id));
}

// Goes by kind and list order instead of by id, because a loaded document has given its chunks new
// ids and the 900 used at creation no longer finds anything.
CMidiChunk* FirstMidiChunk(CMeasure* m) {
    for (const auto& chunk : m->Chunks())
        if (auto* midi = dynamic_cast<CMidiChunk*>(chunk.get()))
            return midi;
    return nullptr;
}

// Every kind made by its creator in measure 0 of a fresh document, with values that show each field.
struct KindCase {
    const char* what;
    std::function<CMidiChunk*(COperationRecorder&, CMeasure*, int32_t)> create;
    // The full record the chunk must report, both straight after creation and after a save and
    // load.
    CMidiChunkEventData expected;
};

std::vector<KindCase> KindCases() {
    // The arguments follow the field order of CMidiChunkEventData. Kinds without a payload leave
    // data out and so expect an empty vector.
    auto rec = [](uint32_t tag, int32_t time, int32_t voice, int32_t type, int32_t param, int32_t value,
                  std::vector<uint8_t> data = {}) {
        return CMidiChunkEventData{tag, time, voice, type, param, value, std::move(data)};
    };
    // The same record fields hold different things by kind. Channel pressure 90 is a value, while
    // the bend amount -8192 sits in param with value 0. Key pressure is created with 70 before 61
    // but expects param 61 and value 70. The program 0x1FF is cut to its low byte, 0xFF.
    return {
        {"chpr",
         [](auto& r, auto* m, int32_t id) { return CreatePressureWithUndo(&r, m, id, 0x1000, 3, 90); },
         rec(kTagChanPressure, 0x1000, 3, 0, 0, 90)},
        {"kepr",
         [](auto& r, auto* m, int32_t id) { return CreateKeyPressureWithUndo(&r, m, id, 0x2000, 0, 70, 61); },
         rec(kTagKeyPressure, 0x2000, 0, 0, 61, 70)},
        {"ctrl",
         [](auto& r, auto* m, int32_t id) { return CreateControlEventWithUndo(&r, m, id, 0, 1, 7, 16383); },
         rec(kTagControlEvent, 0, 1, 0, 7, 16383)},
        {"bend",
         [](auto& r, auto* m, int32_t id) { return CreatePitchBendWithUndo(&r, m, id, 5, -1, -8192); },
         rec(kTagPitchBend, 5, -1, 0, -8192, 0)},
        {"pchg",
         [](auto& r, auto* m, int32_t id) { return CreateProgramChangeWithUndo(&r, m, id, 0, 2, 0x1FF); },
         rec(kTagProgramChange, 0, 2, 0, 0xFF, 0)},
        {"meta",
         [](auto& r, auto* m, int32_t id) {
             // The meta type 1 comes before the time 0x800 here, and it is the type that lands in
             // eventType. Meta events take no voice, so the record expects -1.
             return CreateMetaTextEventWithUndo(&r, m, id, 1, 0x800, "Coda");
         },
         rec(kTagMetaEvent, 0x800, -1, 1, 0, 0, {'C', 'o', 'd', 'a'})},
        {"meta empty",
         [](auto& r, auto* m, int32_t id) { return CreateMetaEventWithUndo(&r, m, id, 0x7F, 0, {}); },
         rec(kTagMetaEvent, 0, -1, 0x7F, 0, 0)},
        {"sysx",
         [](auto& r, auto* m, int32_t id) {
             // Status 240 is stored as the event type and is not repeated in the data, while the
             // closing 0xF7 is kept as an ordinary data byte.
             return CreateSysExEventWithUndo(&r, m, id, 240, 9, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
         },
         rec(kTagSysExEvent, 9, -1, 240, 0, 0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})},
        {"sysx empty",
         [](auto& r, auto* m, int32_t id) { return CreateSysExEventWithUndo(&r, m, id, 247, 0, {}); },
         rec(kTagSysExEvent, 0, -1, 247, 0, 0)},
    };
}

TEST(MidiChunks, EveryKindRoundTripsThroughAFileAndUndoesItsCreation) {
    for (const KindCase& c : KindCases()) {
        spanfix::SpanDocument doc(2);
        // Taken before the step begins, so that the undo at the end of the loop can be compared
        // byte for byte with a document that never had the event.
        const auto empty = doc.Save();
        doc.recorder.Begin(kCaptionInsertMidiEvent);
        CMidiChunk* chunk = c.create(doc.recorder, doc.Measure(0), 900);
        doc.recorder.End();
        ASSERT_NE(chunk, nullptr) << c.what;
        EXPECT_EQ(chunk->GetEventData(), c.expected) << c.what;
        // A creator leaves the position at 0 whatever the time.
        EXPECT_EQ(chunk->GetPosition(), 0) << c.what;
        // The create parameter is the meta type or the sysex status, and 0 for the kinds whose
        // event type is 0.
        EXPECT_EQ(chunk->GetCreateParam(), c.expected.eventType) << c.what;

        // Loading gives fresh ids; a second load of that save gives the same bytes again.
        treefix::TreeDocument loaded, again;
        CZazReader reader(doc.Save());
        ASSERT_TRUE(loaded.score->LoadZAZ(&loaded, reader, false)) << c.what;
        CMidiChunk* back =
            FirstMidiChunk(loaded.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0));
        ASSERT_NE(back, nullptr) << c.what;
        EXPECT_EQ(back->GetEventData(), c.expected) << c.what;
        // The first load's own save is the reference, not the bytes of doc: ids change on the
        // first load, so only saves from the second generation on can be expected to match.
        const auto resaved = loaded.Save();
        CZazReader second(resaved);
        ASSERT_TRUE(again.score->LoadZAZ(&again, second, false)) << c.what;
        EXPECT_EQ(again.Save(), resaved) << c.what;

        // Begin and End enclosed nothing but the creation, so a single undo has to remove the
        // whole event.
        ASSERT_TRUE(doc.history.Undo()) << c.what;
        EXPECT_EQ(doc.Save(), empty) << c.what;
    }
}

TEST(MidiChunks, BodyOfAProgramChangeAndANoVoiceByte) {
    CProgramChangeChunk chunk(5);
    chunk.SetEventData({kTagProgramChange, 0x10, -1, 0, 0x42, 0, {}});
    CZazWriter w;
    chunk.WriteZazBody(w, false);
    // Measure id, position, event type, time, voice 0xFF, one program byte.
    const std::vector<uint8_t> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0xFF, 0x42};
    // The body is 18 bytes: four big-endian integers of 4 bytes each, then one byte for the voice
    // and one for the program. Time 0x10 therefore shows up only in the sixteenth byte.
    EXPECT_EQ(w.Bytes(), expected);
    CProgramChangeChunk back(6);
    CZazReader r(w.Bytes());
    back.ReadBody(r);
    EXPECT_FALSE(r.Overrun());
    // The voice byte 0xFF has to turn back into -1 and not into voice 255.
    EXPECT_EQ(back.GetVoice(), -1);
    EXPECT_EQ(back.GetProgram(), 0x42);
}

TEST(MidiChunks, ATruncatedBodyIsFlaggedAndDataBeyondTheRecordIsCut) {
    CSysExEvChunk chunk(5, 240);
    CZazWriter w;
    // Written by hand in the order of a sysex body: measure id, position, status, time, voice
    // byte, then a two-byte count ahead of the data.
    w.WriteInt(0, 4);
    w.WriteInt(0, 4);
    w.WriteInt(240, 4);
    w.WriteInt(0, 4);
    w.WriteInt(0xFF, 1);
    w.WriteInt(100, 2); // a count of 100 bytes, three present
    w.WriteRaw("\x01\x02\x03", 3);
    CZazReader r(w.Bytes());
    chunk.ReadBody(r);
    EXPECT_TRUE(r.Overrun());
    // A short read leaves no data at all; the three bytes that were present are not kept as a
    // partial message.
    EXPECT_TRUE(chunk.EventData().data.empty());

    CMidiChunkEventData huge = chunk.GetEventData();
    // 0x20000 is 131072 bytes, more than a two-byte count can express (65535 at most).
    // SetEventData therefore has to cut the data before it is ever written.
    huge.data.assign(0x20000, 0x55);
    chunk.SetEventData(huge);
    EXPECT_EQ(chunk.EventData().data.size(), CMidiChunk::kMaxDataBytes);
    CZazWriter record;
    record.BeginRecord(kTagSysExEvent, 5);
    chunk.WriteZazBody(record, false);
    record.EndRecord();
    EXPECT_FALSE(record.Failed());
}

TEST(MidiChunks, SettersRecordOnlyChangesAndDeletionRestoresTheWholeRecord) {
    spanfix::SpanDocument doc(1);
    doc.recorder.Begin(kCaptionInsertMidiEvent);
    CControlEvChunk* ctrl =
        CreateControlEventWithUndo(&doc.recorder, doc.Measure(0), 900, 0x3000, 2, 10, 64 << 7);
    CProgramChangeChunk* pchg = CreateProgramChangeWithUndo(&doc.recorder, doc.Measure(0), 901, 0, 0, 5);
    doc.recorder.End();
    ASSERT_NE(ctrl, nullptr);
    ASSERT_NE(pchg, nullptr);
    const int32_t steps = doc.history.GetUndoCount();

    // Each setter gets the value already held: 64 << 7 is 8192 as created, 0x105 cut to a byte is
    // the 5 already set, and the voice is still 2. A Begin and End with no recorded operation must
    // not add an undo step.
    doc.recorder.Begin(kCaptionChangeControllerValue);
    ctrl->OnMidiValueChanged(&doc.recorder, 64 << 7);
    pchg->SetProgramWithUndo(&doc.recorder, 0x105); // the same program byte
    ctrl->ChangeVoiceWithUndo(&doc.recorder, 2);
    doc.recorder.End();
    EXPECT_EQ(doc.history.GetUndoCount(), steps) << "nothing changed, nothing recorded";

    bvtest::CheckUndoRedoStep(doc, "value", kCaptionChangeControllerValue,
                              [&](COperationRecorder& r) { ctrl->OnMidiValueChanged(&r, 100); });
    // The last chunk of the measure goes, so that undo puts it back in its place in the list.
    pchg->SetProgramWithUndo(&doc.Direct(), 7);
    bvtest::CheckUndoRedoStep(doc, "delete", 0,
                              [&](COperationRecorder& r) { pchg->DeleteWithUndo(&r, nullptr); });
    // The check leaves its step undone, so the chunk is in the measure again. It is looked up by
    // id because pchg was the object that got deleted. Program 7, not the 5 it was created with,
    // shows that the state at deletion is what returns.
    auto* back = Find<CProgramChangeChunk>(doc.Measure(0), 901);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetEventData(), (CMidiChunkEventData{kTagProgramChange, 0, 0, 0, 7, 0, {}}));

    // A deleted sysex comes back with its status and data.
    doc.recorder.Begin(kCaptionInsertMidiEvent);
    CreateSysExEventWithUndo(&doc.recorder, doc.Measure(0), 902, 247, 0, {1, 2, 3});
    doc.recorder.End();
    bvtest::CheckUndoRedoStep(doc, "delete sysx", 0, [&](COperationRecorder& r) {
        Find<CMidiChunk>(doc.Measure(0), 902)->DeleteWithUndo(&r, nullptr);
    });
    EXPECT_EQ(Find<CSysExEvChunk>(doc.Measure(0), 902)->GetEventData(),
              (CMidiChunkEventData{kTagSysExEvent, 0, -1, 247, 0, 0, {1, 2, 3}}));
}

TEST(MidiChunks, SetTimeKeepsThePositionInStepAndMoveChangesOnlyTheTime) {
    spanfix::SpanDocument doc(1);
    CPitchBendChunk* bend = CreatePitchBendWithUndo(&doc.Direct(), doc.Measure(0), 900, 0, 0, 100);
    ASSERT_NE(bend, nullptr);
    const int32_t length = doc.Measure(0)->GetSystemMeasureLength();
    ASSERT_GT(length, 0);
    bend->SetTime(length / 2);
    // Positions count 0x8000 to a full measure, so half the measure's length gives 0x4000.
    EXPECT_EQ(bend->GetPosition(), 0x4000);
    doc.recorder.Begin(0);
    bend->MoveToTimeWithUndo(&doc.recorder, nullptr, length / 4);
    doc.recorder.End();
    EXPECT_EQ(bend->GetEventTime(), length / 4);
    // A quarter of the length would be position 0x2000, but MoveToTimeWithUndo leaves the position
    // from the earlier SetTime alone.
    EXPECT_EQ(bend->GetPosition(), 0x4000);
    // Without a measure the position goes to 0.
    CPitchBendChunk loose(901);
    loose.SetTime(length);
    EXPECT_EQ(loose.GetPosition(), 0);
}

TEST(MidiChunks, PasteStaysUpToTheMeasureEndAndMovesBeyondIt) {
    struct Case {
        int32_t offset;
        int targetSystem; // -1: dropped
        int32_t positionInTarget;
    };
    // Each 0x8000 is one measure, and an exact end still belongs to the measure before it. 0x18000
    // is three measures, so it lands at the end of system 2, at 0x18000 - 2 * 0x8000 = 0x8000. One
    // unit more runs past the last of the three systems and nothing is pasted.
    const Case cases[] = {
        {0x7000, 0, 0x7000}, {0x8000, 0, 0x8000}, {0x8001, 1, 1}, {0x18000, 2, 0x8000}, {0x18001, -1, 0}};
    for (const Case& c : cases) {
        spanfix::SpanDocument doc(3);
        CMidiChunk* source = CreateKeyPressureWithUndo(&doc.Direct(), doc.Measure(0), 900, 0, 1, 40, 60);
        ASSERT_NE(source, nullptr);
        CPasteAssociationsMap map;
        doc.recorder.Begin(0);
        source->PasteWithUndo(doc.Measure(0), &doc.recorder, &map, 0, c.offset);
        doc.recorder.End();
        CMidiChunk* copy = nullptr;
        // The source stays in measure 0, so id 900 is skipped; the first other MIDI chunk is the
        // copy, and the system where it turns up is checked on the spot.
        for (int s = 0; s < 3 && !copy; ++s)
            for (const auto& chunk : doc.Measure(s)->Chunks())
                if (chunk->GetId() != 900)
                    if (auto* midi = dynamic_cast<CMidiChunk*>(chunk.get()); midi && !copy) {
                        copy = midi;
                        EXPECT_EQ(s, c.targetSystem) << c.offset;
                    }
        if (c.targetSystem < 0) {
            EXPECT_EQ(copy, nullptr) << c.offset;
            continue;
        }
        ASSERT_NE(copy, nullptr) << c.offset;
        // Held in 64 bits because a position of up to 0x8000 is multiplied by it before the
        // division.
        const int64_t length = doc.Measure(c.targetSystem)->GetSystemMeasureLength();
        EXPECT_EQ(copy->GetEventTime(), c.positionInTarget * length / 0x8000) << c.offset;
        EXPECT_EQ(copy->GetEventData().param, 60);
        EXPECT_EQ(copy->GetVoice(), 1);
        // The map leads from the source's id to the new chunk.
        EXPECT_EQ(map.Find(900), copy);
    }
    // The staff's own track name is never pasted.
    spanfix::SpanDocument doc(1);
    CMidiChunk* name =
        CreateMetaTextEventWithUndo(&doc.Direct(), doc.Measure(0), 900, kMetaTypeTrackName, 0, "Gt");
    ASSERT_NE(name, nullptr);
    doc.recorder.Begin(0);
    name->PasteWithUndo(doc.Measure(0), &doc.recorder, nullptr, 0, 0);
    doc.recorder.End();
    int metas = 0;
    for (const auto& chunk : doc.Measure(0)->Chunks())
        metas += chunk->GetTag() == kTagMetaEvent;
    // Only the original may be left; a count of 2 would mean that the name had been pasted.
    EXPECT_EQ(metas, 1);
}

TEST(MidiChunks, MetaTextsComeBackAsWritten) {
    CMetaEvChunk meta(1, 5);
    meta.SetText("Caf\xC3\xA9 \xE2\x82\xAC");
    // The text goes in as UTF-8 and is stored with one byte per character, as in Windows-1252: the
    // two bytes of é become 0xE9 and the three of the euro sign 0x80, so 9 bytes shrink to 6.
    EXPECT_EQ(meta.EventData().data, (std::vector<uint8_t>{'C', 'a', 'f', 0xE9, ' ', 0x80}));
    EXPECT_EQ(meta.GetText(), "Caf\xC3\xA9 \xE2\x82\xAC");
}

} // namespace
