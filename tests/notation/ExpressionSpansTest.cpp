// Accelerandi, hairpins, crescendo texts, ottava, trill, glissando, pedal and ossia spans: version gates of
// their records, members and controller events, delete and undo, round trips and damaged files.
#include "notation/AccelerandoChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/ExpressionSpanOperations.h"
#include "notation/GlissChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/OssiaChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TrillChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/notation/SpanFixture.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <functional>

using spanfix::SpanDocument;

namespace {

// The fixture's clef is a bass clef: middle C stands on the first ledger line above the staff.
constexpr int32_t kBassMiddleC = 0x8800A;

// Writes the common span-data body (staff, markers, hidden) of a record made by hand.
void WriteCommon(CZazWriter& w) {
    // Three four-byte ids and the byte for hidden make 13 bytes, the same 13 that the damaged-file
    // tests below add to find a field.
    for (int i = 0; i < 3; ++i)
        w.WriteInt(0, 4);
    w.WriteInt(0, 1);
}

// The two checks together pin the record's length: Overrun catches a body that reads more fields
// than were written for the version, and AtEnd one that reads fewer.
template <class Data> void ReadAt(Data& data, const CZazWriter& w, uint16_t version) {
    CZazReader r(w.Bytes());
    // The version has to be set before the body is read, because the optional fields depend on it.
    r.SetVersion(version);
    data.ReadBody(r);
    EXPECT_FALSE(r.Overrun()) << version;
    EXPECT_TRUE(r.AtEnd()) << version;
}

TEST(ExpressionSpanRecords, HairpinAndCrescendoVoiceFromVersion524) {
    // 523 is the last version without a voice byte and 524 the first with one, so the pair stands
    // on both sides of the gate.
    for (uint16_t version : {uint16_t(523), uint16_t(524)}) {
        CZazWriter w;
        WriteCommon(w);
        if (version > 523)
            w.WriteInt(2, 1);
        w.WriteInt(2, 4);
        w.WriteInt(0x8800F00, 4);
        w.WriteInt(90, 1);
        w.WriteInt(40, 1);
        w.WriteInt(700, 4);
        // Built as kind 1 while the record says 2, so the kind checked below can only come from
        // the record.
        CHairpinChunkData hairpin(1, 1);
        ReadAt(hairpin, w, version);
        // Without the byte the voice stays at -1, which limits the span to no particular voice.
        EXPECT_EQ(hairpin.GetVoice(), version > 523 ? 2 : -1);
        EXPECT_EQ(hairpin.GetKind(), 2);
        EXPECT_EQ(hairpin.GetBaseHeight(), 0x8800F00);
        EXPECT_EQ(hairpin.GetBeginVelocity(), 90);
        EXPECT_EQ(hairpin.GetEndVelocity(), 40);
        EXPECT_EQ(hairpin.GetOpening(), 700);
    }
    CZazWriter w;
    WriteCommon(w);
    // A crescendo text has the hairpin's fields up to the velocities and then ends, as it has no
    // opening.
    w.WriteInt(1, 4);
    w.WriteInt(0x8801000, 4);
    w.WriteInt(50, 1);
    w.WriteInt(105, 1);
    // Built as kind 2 while the record says 1, so it counts as a crescendo only if the read
    // replaced the kind.
    CCrescendoChunkData crescendo(2, 2);
    ReadAt(crescendo, w, 523);
    EXPECT_EQ(crescendo.GetVoice(), -1);
    EXPECT_TRUE(crescendo.IsCrescendo());
}

TEST(ExpressionSpanRecords, TrillFieldsByVersion) {
    struct Case {
        uint16_t version;
        bool accidental, voiceAndHeight;
    };
    // The four versions stand on both sides of two gates: the accidental comes with 520, the voice
    // and height with 529.
    for (const Case& c :
         {Case{519, false, false}, Case{520, true, false}, Case{528, true, false}, Case{529, true, true}}) {
        CZazWriter w;
        WriteCommon(w);
        // The two fields of the later gate are not neighbours: the voice stands before the level,
        // the height after the accidental. Writing them together would shift the fields between
        // them.
        if (c.voiceAndHeight)
            w.WriteInt(3, 1);
        w.WriteInt(0x47, 2);
        if (c.accidental)
            w.WriteInt(0x80, 1);
        if (c.voiceAndHeight)
            w.WriteInt(0x8801400, 4);
        CTrillChunkData trill(1);
        ReadAt(trill, w, c.version);
        // The level is the low six bits of its field: 0x47 & 0x3F = 0x07.
        EXPECT_EQ(trill.GetTrillLevel(), 0x07) << c.version;
        // Fields that an older record lacks keep the values of a new trill: accidental 0, voice -1
        // and height 0x8801000.
        EXPECT_EQ(trill.GetAccidental(), c.accidental ? 0x80 : 0) << c.version;
        EXPECT_EQ(trill.GetVoice(), c.voiceAndHeight ? 3 : -1) << c.version;
        EXPECT_EQ(trill.GetBaseHeight(), c.voiceAndHeight ? 0x8801400 : 0x8801000) << c.version;
    }
}

// Makes itself the program's settings owner for as long as it lives and leaves none when it goes,
// so later tests get the built-in values again. Use one at a time: the end of one clears the owner
// even if another is still alive.
struct AppSettings : IPropertiesOwner {
    AppSettings() {
        DefineProgramSettings(*this);
        SetProgramOwner(this);
    }
    ~AppSettings() override { SetProgramOwner(nullptr); }
};

TEST(ExpressionSpanRecords, NewSpansTakeTheirValuesFromTheSettings) {
    struct Case {
        int kind, wantKind, begin, end;
    };
    // No owner is installed yet, so these are the built-in values. An accelerando does not know
    // kind 7 and falls back to kind 3 with its 100 and 150.
    for (const Case& c :
         {Case{3, 3, 100, 150}, Case{4, 4, 100, 35}, Case{9, 9, 100, 35}, Case{7, 3, 100, 150}}) {
        CAccelerandoChunkData data(1, c.kind);
        EXPECT_EQ(data.GetKind(), c.wantKind) << c.kind;
        EXPECT_EQ(data.GetBeginValue(), c.begin) << c.kind;
        EXPECT_EQ(data.GetEndValue(), c.end) << c.kind;
        EXPECT_EQ(data.GetBaseHeight(), 0x8801000);
    }
    // From here on new spans ask this object. The values set differ from the built-in ones, so a
    // span that ignored them would show.
    AppSettings app;
    app.SetSettingInt(ProgSetting::kRitenutoStart, 90);
    app.SetSettingInt(ProgSetting::kRitenutoEnd, 20);
    app.SetSettingInt(ProgSetting::kCrescendoStartVelocity, 30);
    app.SetSettingInt(ProgSetting::kTrillPlayback, 11);
    CAccelerandoChunkData ritenuto(2, 9);
    EXPECT_EQ(ritenuto.GetBeginValue(), 90);
    EXPECT_EQ(ritenuto.GetEndValue(), 20);
    // A decrescendo ends at the velocity a crescendo starts from, so the setting of 30 becomes its
    // end value and it runs from 105 down to 30.
    CHairpinChunkData decrescendo(3, 2);
    EXPECT_EQ(decrescendo.GetBeginVelocity(), 105);
    EXPECT_EQ(decrescendo.GetEndVelocity(), 30);
    // An unknown kind becomes 1, and here it takes the built-in 50 to 105 rather than the 30 from
    // the settings.
    CHairpinChunkData other(4, 7);
    EXPECT_EQ(other.GetKind(), 1);
    EXPECT_EQ(other.GetBeginVelocity(), 50);
    EXPECT_EQ(other.GetEndVelocity(), 105);
    EXPECT_EQ(CTrillChunkData(5).GetTrillLevel(), 11);
    // The second argument is the kind, and it decides the starting height: kind 6 begins lower, at
    // 0x87FFA00, and kind 5 higher, at 0x8801000.
    EXPECT_EQ(CAll8ChunkData(6, 6).GetBaseHeight(), 0x87FFA00);
    EXPECT_EQ(CAll8ChunkData(7, 5).GetBaseHeight(), 0x8801000);
}

// A document with a few notes to span over.
class ExpressionSpans : public ::testing::Test {
protected:
    // Puts the event into the measure without any operation. The measure owns it from then on, and
    // the pointer returned is for looking at it.
    CVerticalEventChunk* AddEvent(CMeasure* measure, int32_t position) {
        auto event = std::make_unique<CVerticalEventChunk>(doc.Direct().NextObjectId());
        event->SetPosition(position);
        // Taken before the move, which leaves the unique_ptr empty.
        CVerticalEventChunk* raw = event.get();
        EXPECT_TRUE(measure->AddChunkDirect(std::move(event)));
        return raw;
    }
    // Each call makes a stem of its own with one head, in a slot the creator chooses, so two calls
    // on one event give two voices and not a chord.
    CNoteChunk* AddHead(CVerticalEventChunk* event, int32_t height) {
        CStemChunk* stem = CreateStemWithUndo(&doc.Direct(), event, -1, kNoteValueQuarter);
        return CreateNoteHeadWithUndo(&doc.Direct(), stem, height);
    }
    // Searches the objects attached to the staff, which are the spans and not their segments in
    // the measures. The result is null for an unknown id and for an object of another type alike.
    template <class Data> Data* Find(int32_t id) {
        return dynamic_cast<Data*>(doc.Staff()->FindAttachedObject(id));
    }
    // A ritenuto line from x `from` of one measure to x `to` of another, over the events between.
    CAccelerandoChunkData* Ritenuto(int fromMeasure, int32_t from, int toMeasure, int32_t to) {
        CAccelerandoChunkData* rit =
            CreateAccelerandoWithUndo(&doc.Direct(), doc.Measure(fromMeasure), from, doc.Measure(toMeasure),
                                      to, CAccelerandoChunkData::kRitenuto);
        // Rebuilt at once because callers look at the span's contents right away. A failed
        // creation is passed on as null for the caller to assert.
        if (rit)
            rit->RebuildSegments();
        return rit;
    }

    // Outlives the document, whose chunks hand their rectangles back when they go.
    CHitRectPool pool;
    // Four measures, numbered 0 to 3.
    SpanDocument doc{4, 1};
};

TEST_F(ExpressionSpans, AnOttavaShiftsTheKeysOfTheNotesUnderIt) {
    CVerticalEventChunk* event = AddEvent(doc.Measure(1), 0x2000);
    CNoteChunk* head = AddHead(event, kBassMiddleC);
    // The key of the fixture has C sharp.
    head->SetAccidental(accidental::kNatural);
    // The key depends on the clef in force as well as on the height, so the clefs are assigned
    // before the first key is read.
    doc.Measure(1)->AssignClefsToVerticalEvents();
    const int key = head->GetMidiKey();
    // Middle C is key 60; the C sharp of the key signature would make it 61 without the natural.
    ASSERT_EQ(key, 60);
    CAll8ChunkData* alta = CreateOttavaWithUndo(&doc.Direct(), CAll8ChunkData::kAlta, doc.Measure(0), 0x100,
                                                doc.Measure(2), 0x100);
    ASSERT_NE(alta, nullptr);
    alta->RebuildSegments();
    // One segment for each measure the line touches, 0 to 2, although the last is entered only up
    // to 0x100.
    EXPECT_EQ(alta->Segments().size(), 3u);
    ASSERT_EQ(alta->Members().size(), 1u);
    EXPECT_EQ(head->GetMidiKey(), 72);
    CAll8ChunkData* bassa = CreateOttavaWithUndo(&doc.Direct(), CAll8ChunkData::kBassa, doc.Measure(1), 0x100,
                                                 doc.Measure(1), 0x7000);
    bassa->RebuildSegments();
    // The shifts of overlapping lines add up: 60 + 12 - 12 = 60. If the later line simply won, the
    // key would be 48.
    EXPECT_EQ(head->GetMidiKey(), key);
    bassa->DeleteWithUndo(&doc.Direct());
    EXPECT_EQ(head->GetMidiKey(), key + 12);
    // A line over another voice leaves the note alone.
    alta->SetVoice(2);
    // The shift follows the member list, so the members are collected again after a change of
    // voice. The note is out with voice 2 and in again with -1.
    alta->CollectMembers();
    EXPECT_EQ(head->GetMidiKey(), key);
    alta->SetVoice(-1);
    alta->CollectMembers();
    // The stem that goes takes itself out of the line.
    EXPECT_TRUE(alta->IsFirstMemberEvent(event));
    ASSERT_TRUE(RemoveMeasureChunk(event));
    EXPECT_TRUE(alta->Members().empty());
}

TEST_F(ExpressionSpans, PedalStepsSendTheirControllerEvents) {
    CLongPedalChunkData* line = CreatePedalLineWithUndo(&doc.Direct(), CLongPedalChunkData::kNotched,
                                                        doc.Measure(0), 0x1000, doc.Measure(2), 0x3000);
    ASSERT_NE(line, nullptr);
    // A new line starts with two steps, one at each end of its range.
    ASSERT_EQ(line->Steps().size(), 2u);
    // A step added between them is sorted in by system, then position.
    CLongPedalStepChunk* inner = CreatePedalStepWithUndo(&doc.Direct(), doc.Measure(1), 0x2000, line);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(line->Steps().size(), 3u);
    EXPECT_EQ(line->Steps()[1], inner);
    EXPECT_EQ(line->Segments().size(), 3u);
    const CLongPedalStepChunk* first = line->FirstStep();
    const CLongPedalStepChunk* last = line->LastStep();
    // A step sends its events for four voices: two each from the first step, three from an inner
    // one and one from the last, hence 8, 12 and 4.
    ASSERT_EQ(first->GetEventCount(), 8);
    ASSERT_EQ(inner->GetEventCount(), 12);
    ASSERT_EQ(last->GetEventCount(), 4);
    for (int i = 0; i < 8; ++i) {
        // The events are grouped by voice: 0 and 1 belong to voice 0, 2 and 3 to voice 1. Within a
        // pair 0 is sent first and then 127.
        EXPECT_EQ(first->GetEventVoice(i), i / 2);
        EXPECT_EQ(first->GetControllerValue(i), i % 2 ? 127 : 0);
    }
    for (int i = 0; i < 12; ++i) {
        // Here each voice has three in a row, 0, 0 and 127. Event 5 is the last of voice 1: 5 / 3
        // = 1, and 5 % 3 = 2 gives it the 127.
        EXPECT_EQ(inner->GetEventVoice(i), i / 3);
        EXPECT_EQ(inner->GetControllerValue(i), i % 3 == 2 ? 127 : 0);
        // Controller 64 is the MIDI damper pedal, up at 0 and down at 127.
        EXPECT_EQ(inner->GetController(i), 64);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(last->GetEventVoice(i), i);
        // The last step releases the pedal in the four voices and does not press it again.
        EXPECT_EQ(last->GetControllerValue(i), 0);
    }
    // The segment's hit area runs exactly from its startX to its endX.
    std::vector<int32_t> hits;
    line->GetFirstSegment()->AddHitRects(&pool, 100, 200, hits);
    ASSERT_EQ(hits.size(), 1u);
    // The 100 is the measure offset passed in, which both edges have to carry once.
    EXPECT_EQ(pool.Get(hits[0]).left, 100 + line->GetFirstSegment()->startX);
    EXPECT_EQ(pool.Get(hits[0]).right, 100 + line->GetFirstSegment()->endX);

    // A line left with one step treats it as the first.
    CMeasure* lastMeasure = last->GetMeasure();
    // LastStep gives out a const pointer while RemoveStep wants a mutable one. The step object
    // itself is not const, so the cast is allowed.
    line->RemoveStep(const_cast<CLongPedalStepChunk*>(last));
    // RemoveStep detaches a step from the line without destroying it: the inner step is asked for
    // its event count again below.
    line->RemoveStep(inner);
    ASSERT_EQ(line->Steps().size(), 1u);
    EXPECT_EQ(line->FirstStep()->GetEventCount(), 8);
    // A step without a line sends nothing.
    EXPECT_EQ(inner->GetEventCount(), 0);
    EXPECT_NE(lastMeasure, nullptr);
}

TEST_F(ExpressionSpans, DraggingAHairpinOpeningKeepsAtLeast128) {
    CHairpinChunkData* hairpin =
        CreateHairpinWithUndo(&doc.Direct(), 1, doc.Measure(0), 0x1000, doc.Measure(1), 0x2000);
    ASSERT_NE(hairpin, nullptr);
    hairpin->RebuildSegments();
    auto* segment = dynamic_cast<CHarpinChunk*>(hairpin->GetLastSegment());
    ASSERT_NE(segment, nullptr);
    CHandleRecord handle;
    // Drag learns from the subKind which part of the hairpin is held, so a bare record with this
    // one field set is enough here.
    handle.subKind = CHarpinChunk::kDragOpening;
    // The opening is measured from the base height. A drag 40 away falls under the minimum and
    // gives 128.
    segment->Drag(&handle, 0, hairpin->GetBaseHeight() + 40, &doc.Direct());
    EXPECT_EQ(hairpin->GetOpening(), 128);
    // Dragged 900 to the other side of the base height, the opening is 900 and stays positive.
    segment->Drag(&handle, 0, hairpin->GetBaseHeight() - 900, &doc.Direct());
    EXPECT_EQ(hairpin->GetOpening(), 900);
    // Called without Begin and End around it: the one Undo below still takes the change back as a
    // step of its own.
    hairpin->SetBeginEndVelocityWithUndo(&doc.recorder, 20, 110);
    EXPECT_EQ(hairpin->GetEndVelocity(), 110);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(hairpin->GetBeginVelocity(), 50);
}

TEST_F(ExpressionSpans, OssiaMarkersSnapToTheMeasureEndsAndKeepTheirOrder) {
    COssiaChunkData* ossia =
        CreateOssiaWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(0), 0x6000);
    ASSERT_NE(ossia, nullptr);
    // Four percent of a measure from its start, 1310 of 32768, and the same distance from its end
    // below. Both are close enough to snap.
    ossia->GetBeginMarker()->SetPosition(0x8000 * 4 / 100);
    ossia->GetEndMarker()->SetPosition(0x8000 * 96 / 100);
    doc.recorder.Begin(0);
    ossia->OnMarkerMoved(&doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(ossia->GetBeginMarker()->GetPosition(), 0);
    // 0x7FFF is the last position inside a measure; 0x8000 would already be the start of the next
    // one.
    EXPECT_EQ(ossia->GetEndMarker()->GetPosition(), 0x7FFF);
    // The begin marker is put after the end marker. They change places, and each goes one unit
    // outward so the range still holds both positions: 0x3000 - 1 and 0x5000 + 1.
    ossia->GetBeginMarker()->SetPosition(0x5000);
    ossia->GetEndMarker()->SetPosition(0x3000);
    doc.recorder.Begin(0);
    ossia->OnMarkerMoved(&doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(ossia->GetBeginMarker()->GetPosition(), 0x2FFF);
    EXPECT_EQ(ossia->GetEndMarker()->GetPosition(), 0x5001);
    // The hit area is two steps around the middle line in every measure.
    ossia->RebuildSegments();
    std::vector<int32_t> hits;
    ossia->GetFirstSegment()->AddHitRects(&pool, 0, 200, hits);
    // The ossia stays within one measure, so its first segment gives one rectangle.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(pool.Get(hits[0]).top, COssiaChunkData::kHeight - 256);
    EXPECT_EQ(pool.Get(hits[0]).bottom, COssiaChunkData::kHeight + 256);
}

// Every kind of the family, each with properties away from its defaults.
struct KindCase {
    const char* name;
    std::function<CChunk*(ExpressionSpans&, SpanDocument&)> make;
};

class EveryKind : public ExpressionSpans {
protected:
    // Builds one of each kind in the document; returns something of each that the editor would delete.
    std::vector<std::pair<const char*, CChunk*>> MakeAll() {
        std::vector<std::pair<const char*, CChunk*>> all;
        COperationRecorder& r = doc.Direct();
        CVerticalEventChunk* e1 = AddEvent(doc.Measure(0), 0x2000);
        CVerticalEventChunk* e2 = AddEvent(doc.Measure(1), 0x2000);
        CNoteChunk* h1 = AddHead(e1, kBassMiddleC);
        CNoteChunk* h2 = AddHead(e2, kBassMiddleC + 4);

        // The eight spans are attached to the staff in the order they are made here, and the file
        // tests below rely on it: index 1 is the hairpin, 5 the glissando and 6 the pedal line. A
        // new span belongs after the ossia, and the count of eight has to grow with it.
        auto* accel = CreateAccelerandoWithUndo(&r, doc.Measure(0), 0x100, doc.Measure(2), 0x200, 9);
        accel->SetBeginValue(80);
        accel->SetEndValue(40);
        accel->SetBaseHeight(0x8801200);
        accel->SetHidden(true);
        all.push_back({"accelerando", accel->GetFirstSegment()});
        auto* hairpin = CreateHairpinWithUndo(&r, 2, doc.Measure(0), 0x300, doc.Measure(1), 0x7000);
        hairpin->SetVoice(1);
        hairpin->SetHidden(true);
        // For a hairpin the value property is the opening, which the reload test reads back as
        // 700.
        hairpin->SetValueProperty(700);
        hairpin->SetBeginVelocity(99);
        hairpin->SetBaseHeight(0x87FF800);
        // The last segment here and the first for others, so deleting is tried from both ends of a
        // span.
        all.push_back({"hairpin", hairpin->GetLastSegment()});
        auto* crescendo = CreateCrescendoWithUndo(&r, 1, doc.Measure(1), 0x300, doc.Measure(3), 0x700);
        crescendo->SetVoice(2);
        crescendo->SetEndVelocity(12);
        crescendo->SetBaseHeight(0x87FF700);
        all.push_back({"crescendo", crescendo->GetFirstSegment()});
        auto* ottava = CreateOttavaWithUndo(&r, 6, doc.Measure(0), 0x1000, doc.Measure(0), 0x7000);
        ottava->SetVoice(3);
        ottava->SetBaseHeight(0x87FF900);
        all.push_back({"ottava", ottava->GetFirstSegment()});
        auto* trill = CreateTrillWithUndo(&r, doc.Measure(2), 0x1000, doc.Measure(3), 0x1000);
        trill->SetVoice(0);
        trill->SetTrillLevel(0x49);
        trill->SetAccidental(0x20);
        trill->SetBaseHeight(0x8801100);
        trill->SetHidden(true);
        all.push_back({"trill", trill->GetLastSegment()});
        // A glissando hangs on two heads, not on positions, so there is no range to pass: it is
        // created empty and then bound to its heads, the starting one first.
        const int32_t glissId = r.NextObjectId();
        r.Execute(std::make_unique<COpLongChunkCreate>(doc.Staff(), kTagGlissandoData, glissId, 0));
        auto* gliss = Find<CGlissChunkData>(glissId);
        r.Execute(std::make_unique<COpLongChunkAssociate>(gliss, h1));
        r.Execute(std::make_unique<COpLongChunkAssociate>(gliss, h2));
        all.push_back({"glissando", gliss->GetFirstSegment()});
        auto* pedal = CreatePedalLineWithUndo(&r, 7, doc.Measure(0), 0x800, doc.Measure(2), 0x800);
        // A third step between the two ends, so the record lists three ids and the order test can
        // exchange the outer two.
        CreatePedalStepWithUndo(&r, doc.Measure(1), 0x4000, pedal);
        pedal->SetBaseHeight(0x87FE000);
        pedal->SetValueProperty(0x700);
        all.push_back({"pedal line", pedal->GetFirstSegment()});
        auto* ossia = CreateOssiaWithUndo(&r, doc.Measure(1), 0, doc.Measure(2), 0x7FFF);
        all.push_back({"ossia", ossia->GetFirstSegment()});

        CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&r, doc.Measure(0), 0x1800, r.NextObjectId());
        mark->SetTempo(4, 1, 66, false);
        mark->SetHeight(0x8801400);
        all.push_back({"tempo mark", mark});
        auto simple = [&](uint32_t tag, int type, int32_t position) {
            const int32_t id = r.NextObjectId();
            EXPECT_TRUE(CreateSimpleMeasureChunk(tag, id, doc.Measure(3), position, type))
                << TagToString(tag);
            // The creator reports success and not the chunk, so the new chunk is fetched by its
            // id.
            auto* chunk = dynamic_cast<CSimpleMeasureChunk*>(doc.Measure(3)->FindChunkById(id));
            // The height depends on the position, which keeps the chunks made here apart: 0x1100
            // gives 0x8800910 and 0x2000 gives 0x8800A00.
            chunk->SetHeight(0x8800800 + position / 16);
            return chunk;
        };
        auto* word = simple(kTagTempoWord, 4, 0x1100);
        word->SetUncommonName("Andante mosso");
        word->SetValue(100);
        word->SetHidden(true);
        all.push_back({"tempo word", word});
        auto* dynamics = simple(kTagDynamicsSymbol, 9, 0x2000);
        dynamics->SetValue(111);
        dynamics->SetUncommonName("ff!");
        all.push_back({"dynamics", dynamics});
        all.push_back({"breath", simple(kTagBreathMark, 0, 0x3000)});
        auto* expression = simple(kTagExpression, 0, 0x4000);
        expression->SetUncommonName("dolce");
        all.push_back({"expression", expression});
        all.push_back({"pedal mark", simple(kTagPedalMark, 1, 0x5000)});
        auto* rehearsal = simple(kTagRehearsal, 4, 0x6000);
        rehearsal->SetHidden(true);
        all.push_back({"rehearsal", rehearsal});
        return all;
    }
};

TEST_F(EveryKind, DeleteAndUndoRestoreEveryKindWithItsProperties) {
    auto all = MakeAll();
    for (auto& [name, chunk] : all) {
        ASSERT_NE(chunk, nullptr) << name;
        // Taken before the step, because the delete destroys the chunk and its pointer must not be
        // used from then on.
        const int32_t id = chunk->GetId();
        bvtest::CheckUndoRedoStep(doc, name, 0, [&](COperationRecorder& r) {
            // Undo and redo re-create the objects: each round finds the chunk afresh.
            CChunk* current = nullptr;
            // The list does not say which measure a chunk is in, so all four are searched until
            // one knows the id.
            for (int i = 0; i < 4 && !current; ++i)
                current = doc.Measure(i)->FindChunkById(id);
            ASSERT_NE(current, nullptr) << name;
            EXPECT_TRUE(current->DeleteWithUndo(&r, nullptr)) << name;
        });
    }
}

class EveryKindFiles : public EveryKind {
protected:
    // The responder outlives a single test, so messages from an earlier one are dropped before any
    // are counted.
    void SetUp() override { bvtest::Responder().Clear(); }
    // The full load, including the stage that turns the ids in the records into links between
    // objects.
    bool Load(CScore& score, const std::vector<uint8_t>& bytes) {
        CZazReader reader(bytes);
        return score.LoadZAZ(&loader, reader, false);
    }
    // Reads the header and the records without going through LoadZAZ, so the document is set by
    // hand first. An overrun in the header gives false before any record is read.
    bool ReadRecords(CScore& score, const std::vector<uint8_t>& bytes) {
        score.SetDocument(&loader);
        CZazReader reader(bytes);
        reader.ReadHeader();
        return !reader.Overrun() && score.ReadZAZ(nullptr, reader);
    }
    static std::vector<uint8_t> Save(const CScore& score) {
        CZazWriter w;
        score.WriteZAZ(w, false);
        return w.Bytes();
    }
    // Ids are stored with the highest byte first: 00 00 01 02 is 258. The bytes are widened to
    // uint32_t before the shift, since a top byte of 0x80 or more would not fit a signed int.
    static int32_t ReadId(const std::vector<uint8_t>& bytes, size_t at) {
        return static_cast<int32_t>((uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
                                    (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3]);
    }
    // Takes the bytes by value, so the caller's file stays as it was. Four bytes are overwritten
    // in place and none added, which keeps all other offsets valid.
    static std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, int32_t id) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] =
                static_cast<uint8_t>(static_cast<uint32_t>(id) >> (24 - 8 * i));
        return bytes;
    }
    // The offset of the first record of a tag.
    static size_t FindRecord(const std::vector<uint8_t>& bytes, uint32_t tag) {
        // A plain search at every byte offset that knows nothing of record borders, so the tag's
        // bytes inside other data would match as well. If nothing matches the result is the size
        // of the file, which callers compare against. Writing the bound as i + 4 keeps it right
        // for files shorter than four bytes, where a subtraction would wrap.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (((uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) | (uint32_t(bytes[i + 2]) << 8) |
                 bytes[i + 3]) == tag)
                return i;
        return bytes.size();
    }

    zazfix::CounterDocument loader;
};

TEST_F(EveryKindFiles, EveryKindComesBackAndSavesByteForByte) {
    MakeAll();
    const auto bytes = doc.Save();
    CScore first;
    ASSERT_TRUE(Load(first, bytes));
    CStaff* staff = first.GetPart(0)->GetSystemManager()->GetStaff(0);
    // One entry for each of the eight spans; the tempo mark and the symbols live in the measures
    // and do not count here.
    ASSERT_EQ(staff->AttachedObjects().size(), 8u);
    auto* pedal = dynamic_cast<CLongPedalChunkData*>(staff->AttachedObjects()[6].get());
    ASSERT_NE(pedal, nullptr);
    EXPECT_EQ(pedal->Steps().size(), 3u);
    EXPECT_EQ(pedal->GetKind(), 7);
    auto* gliss = dynamic_cast<CGlissChunkData*>(staff->AttachedObjects()[5].get());
    ASSERT_NE(gliss, nullptr);
    // Complete only if both head ids in the record led to heads again.
    EXPECT_TRUE(gliss->IsComplete());
    EXPECT_EQ(gliss->Segments().size(), 2u);
    auto* hairpin = dynamic_cast<CHairpinChunkData*>(staff->AttachedObjects()[1].get());
    ASSERT_NE(hairpin, nullptr);
    EXPECT_EQ(hairpin->GetVoice(), 1);
    EXPECT_EQ(hairpin->GetOpening(), 700);
    EXPECT_TRUE(hairpin->IsHidden());

    const auto once = Save(first);
    // A fresh document, so nothing the first load left in its document can influence the second.
    zazfix::CounterDocument fresh;
    CScore second;
    CZazReader reader(once);
    ASSERT_TRUE(second.LoadZAZ(&fresh, reader, false));
    // The save of the first reload is compared with that of the second, which shows that loading
    // and saving have settled.
    EXPECT_EQ(Save(second), once);
}

// Reads the whole score once for each byte, twice over, so the time grows with the square of the
// document's size. Keep that in mind when adding to MakeAll.
TEST_F(EveryKindFiles, EveryPrefixAndDamagedByteLoadsOrFailsCleanly) {
    MakeAll();
    const auto bytes = doc.Save();
    // The longest prefix lacks just the final byte, and even that one has to be noticed.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CScore score;
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_FALSE(ReadRecords(score, prefix)) << n;
    }
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> damaged = bytes;
        // Whether the read succeeds depends on the byte: a changed height still loads, a changed
        // tag or length may not. So the result is not checked; a score that does load also has to
        // get through a save.
        damaged[n] = 0xFF;
        CScore score;
        if (ReadRecords(score, damaged))
            (void)Save(score);
    }
}

// A pedal line's steps keep the order its record lists them in, though the load lets go of its link rows
// before the line orders them.
TEST_F(EveryKindFiles, PedalStepsKeepTheRecordsOrder) {
    MakeAll();
    const auto bytes = doc.Save();
    const size_t pedal = FindRecord(bytes, kTagPedalData);
    ASSERT_LT(pedal, bytes.size());
    // From the tag to the first step id are 35 bytes: 10 before the body, 13 of common body, 2 of
    // kind, 4 each of base and bracket height, and 2 of step count. A change to the record has to
    // be followed here.
    const size_t steps = pedal + 10 + 13 + 2 + 4 + 4 + 2;
    // The ids of the first and third step change places; the third lies 8 bytes on. Both are read
    // from the untouched bytes, so the first patch cannot spoil the second.
    std::vector<uint8_t> reversed = Patched(bytes, steps, ReadId(bytes, steps + 8));
    reversed = Patched(reversed, steps + 8, ReadId(bytes, steps));
    auto stepsOf = [](CScore& score) {
        CStaff* staff = score.GetPart(0)->GetSystemManager()->GetStaff(0);
        auto* line = dynamic_cast<CLongPedalChunkData*>(staff->AttachedObjects()[6].get());
        // Each step by its measure and place.
        std::vector<std::pair<int, int32_t>> places;
        // Without a pedal line the list is empty, and the size assertion below fails instead of a
        // null pointer being followed.
        for (const CLongPedalStepChunk* step : line ? line->Steps() : std::vector<CLongPedalStepChunk*>{})
            places.emplace_back(step->GetMeasure()->GetSystemIndex(), step->GetX());
        return places;
    };
    CScore first;
    CScore second;
    ASSERT_TRUE(Load(first, bytes));
    ASSERT_TRUE(Load(second, reversed));
    auto places = stepsOf(first);
    ASSERT_EQ(places.size(), 3u);
    // If the outer steps stood at the same place, the exchanged order could not be told from the
    // first one.
    ASSERT_NE(places[0], places[2]);
    std::swap(places[0], places[2]);
    // A step added in the editor is sorted in by place, but a loaded line keeps the order of its
    // record, even when that runs backwards.
    EXPECT_EQ(stepsOf(second), places);
}

TEST_F(EveryKindFiles, CountsPastTheBodyAndUnknownKindsAreDamagedFiles) {
    MakeAll();
    const auto bytes = doc.Save();
    const size_t pedal = FindRecord(bytes, kTagPedalData);
    ASSERT_LT(pedal, bytes.size());
    // The step count after the common body, kind, base height and bracket height.
    std::vector<uint8_t> counted = bytes;
    const size_t count = pedal + 10 + 13 + 2 + 4 + 4;
    // This is the high byte of the two-byte count, so 3 becomes 0x0103 = 259. That asks for 1036
    // bytes of ids, far more than the three steps the record holds.
    counted[count] = 0x01;
    CScore a;
    EXPECT_FALSE(Load(a, counted));
    EXPECT_FALSE(bvtest::Responder().Messages().empty());

    // A kind the span does not know: the hairpin's after the common body and the voice.
    std::vector<uint8_t> unknown = bytes;
    // The extra 3 reaches the lowest byte of the four-byte kind, so the value read is 7. A new
    // hairpin with that kind falls back to 1, but in a file it is an error.
    unknown[FindRecord(bytes, kTagHairpinData) + 10 + 13 + 1 + 3] = 7;
    CScore b;
    EXPECT_FALSE(Load(b, unknown));
    std::vector<uint8_t> ottava = bytes;
    // No extra 3 here: the byte changed is the first one after the voice.
    ottava[FindRecord(bytes, kTagOttavaData) + 10 + 13 + 1] = 9;
    CScore o;
    EXPECT_FALSE(Load(o, ottava));

    // A member id that names nothing, or names an object of another kind, is lost music.
    const size_t gliss = FindRecord(bytes, kTagGlissandoData);
    ASSERT_LT(gliss, bytes.size());
    // A glissando's own fields follow the common body directly: two head ids of 4 bytes each, so
    // the second is at + 4.
    const size_t glissHeads = gliss + 10 + 13;
    // The step ids begin right after the two-byte count.
    const size_t pedalStep = count + 2;
    // The second case uses the glissando's staff id, which opens the common body 10 bytes after
    // the tag. That id exists but belongs to no step, so finding an object is not enough: its type
    // has to match too.
    const std::pair<const char*, std::vector<uint8_t>> dangling[] = {
        {"step naming nothing", Patched(bytes, pedalStep, 0x7FFFFF55)},
        {"step naming the staff", Patched(bytes, pedalStep, ReadId(bytes, gliss + 10))},
        {"glissando head naming nothing", Patched(bytes, glissHeads + 4, 0x7FFFFF55)},
    };
    for (const auto& [name, file] : dangling) {
        // Cleared for each file, as exactly one message is expected for each failed load.
        bvtest::Responder().Clear();
        CScore score;
        EXPECT_FALSE(Load(score, file)) << name;
        EXPECT_EQ(bvtest::Responder().Messages().size(), 1u) << name;
        // A failed load must not leave half a score behind, so no part remains.
        EXPECT_EQ(score.GetPartCount(), 0) << name;
    }
    // A zero is a head lost before the save, not a damaged file.
    CScore lost;
    EXPECT_TRUE(Load(lost, Patched(bytes, glissHeads + 4, 0)));
}

} // namespace

namespace {

TEST_F(ExpressionSpans, AnOssiaStaffShowsTheMeasuresItsOssiasCover) {
    CPart* part = doc.part;
    doc.recorder.Begin(0);
    CStaff* ossiaStaff = part->GetSystemManager()->InsertStaff(doc.recorder, CStaff::kOssiaTop, 0);
    doc.recorder.End();
    ASSERT_NE(ossiaStaff, nullptr);
    // Counted with the ossia staff already inserted, so its removal later gives one less.
    const int staves = part->GetSystemManager()->GetStaffCount();
    doc.recorder.Begin(0);
    COssiaChunkData* ossia = CreateOssiaWithUndo(&doc.recorder, ossiaStaff->GetMeasure(1), 0,
                                                 ossiaStaff->GetMeasure(2), COssiaChunkData::kMeasureEnd);
    ASSERT_NE(ossia, nullptr);
    ossia->RebuildSegments();
    // Tidying compares the staff's measures with the ossias over them: 1 and 2 are covered and
    // shown, 0 and 3 are hidden. It runs in the same step as the creation, so one undo would take
    // back both.
    ossiaStaff->TidyOssiaStaff(doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(ossia->Segments().size(), 2u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ossiaStaff->GetMeasure(i)->IsShown(), i == 1 || i == 2) << i;
    // A staff with an ossia stays.
    doc.recorder.Begin(0);
    part->RemoveEmptyOssiaStaves(doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(part->GetSystemManager()->GetStaffCount(), staves);

    // Deleted, the ossia leaves the staff empty: its measures are hidden and then the staff goes.
    doc.recorder.Begin(0);
    // Deleting one segment deletes the whole ossia, though it has two. The tidying after it then
    // finds no measure covered.
    ASSERT_TRUE(ossia->GetFirstSegment()->DeleteWithUndo(&doc.recorder, nullptr));
    ossiaStaff->TidyOssiaStaff(doc.recorder);
    doc.recorder.End();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(ossiaStaff->GetMeasure(i)->IsShown()) << i;
    // A step of its own, so the single undo below brings back the staff without bringing back the
    // ossia.
    doc.recorder.Begin(0);
    part->RemoveEmptyOssiaStaves(doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(part->GetSystemManager()->GetStaffCount(), staves - 1);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(part->GetSystemManager()->GetStaffCount(), staves);
}

TEST_F(ExpressionSpans, AGlissandoJoinsTwoHeadsAndTheirSelection) {
    CNoteChunk* first = AddHead(AddEvent(doc.Measure(0), 0x6000), 0x88002);
    CNoteChunk* second = AddHead(AddEvent(doc.Measure(1), 0x1000), 0x88005);
    const int32_t id = doc.Direct().NextObjectId();
    doc.Direct().Execute(std::make_unique<COpLongChunkCreate>(doc.Staff(), kTagGlissandoData, id, 0));
    auto* gliss = Find<CGlissChunkData>(id);
    ASSERT_NE(gliss, nullptr);
    EXPECT_FALSE(gliss->IsComplete());
    // The order of the two calls decides the direction: the first head gets the outgoing link and
    // the second the incoming one.
    doc.Direct().Execute(std::make_unique<COpLongChunkAssociate>(gliss, first));
    doc.Direct().Execute(std::make_unique<COpLongChunkAssociate>(gliss, second));
    ASSERT_TRUE(gliss->IsComplete());
    EXPECT_EQ(first->GetLink(CNoteChunk::kOutgoingGlissando), gliss);
    EXPECT_EQ(second->GetLink(CNoteChunk::kIncomingGlissando), gliss);
    // One piece in each measure, meeting at the barline.
    ASSERT_EQ(gliss->Segments().size(), 2u);
    // The first piece remembers how wide the rest of the line is, here the width of the second
    // piece, so the slope can run on across the barline.
    EXPECT_EQ(gliss->Segments()[0]->widthAfter, gliss->Segments()[1]->endX - gliss->Segments()[1]->startX);
    second->Select();
    // One selected head is enough for a true result, and the unselected one is not marked along
    // with it.
    EXPECT_TRUE(gliss->SaveSelection());
    EXPECT_TRUE(second->GetSavedSelection());
    EXPECT_FALSE(first->GetSavedSelection());
    // A head that goes leaves the glissando incomplete, and its segments go with the next rebuild.
    ASSERT_TRUE(RemoveMeasureChunk(second->GetStem()->GetVerticalEvent()));
    EXPECT_FALSE(gliss->IsComplete());
    gliss->RebuildSegments();
    EXPECT_TRUE(gliss->Segments().empty());
}

TEST_F(ExpressionSpans, TempoSpansCoverTheEventsBetweenTheirMarkers) {
    CVerticalEventChunk* a = AddEvent(doc.Measure(0), 0x2000);
    CVerticalEventChunk* b = AddEvent(doc.Measure(1), 0x2000);
    CVerticalEventChunk* outside = AddEvent(doc.Measure(1), 0x6000);
    // The range ends at 0x5000 of measure 1, so the event there at 0x2000 is in and the one at
    // 0x6000 is out.
    CAccelerandoChunkData* rit = Ritenuto(0, 0x1000, 1, 0x5000);
    ASSERT_NE(rit, nullptr);
    ASSERT_EQ(rit->Events().size(), 2u);
    EXPECT_EQ(rit->GetFirstEvent(), a);
    EXPECT_EQ(rit->GetLastEvent(), b);
    // Membership is kept on both sides: the span lists its events and an event its spans.
    // Whichever goes has to clear the other's list, or a pointer to a destroyed object would stay
    // there.
    EXPECT_EQ(a->TempoSpans().size(), 1u);
    EXPECT_TRUE(outside->TempoSpans().empty());
    // An event that goes leaves the span; a span that goes leaves its events.
    ASSERT_TRUE(RemoveMeasureChunk(a));
    EXPECT_EQ(rit->Events().size(), 1u);
    rit->DeleteWithUndo(&doc.Direct());
    EXPECT_TRUE(b->TempoSpans().empty());
}

TEST_F(ExpressionSpans, AMovedEventTakesTheEndsOfTheTempoSpansItBounds) {
    CVerticalEventChunk* a = AddEvent(doc.Measure(0), 0x2000);
    CVerticalEventChunk* b = AddEvent(doc.Measure(0), 0x4000);
    CVerticalEventChunk* alone = AddEvent(doc.Measure(1), 0x4000);
    CAccelerandoChunkData* rit = Ritenuto(0, 0x1000, 0, 0x5000);
    CAccelerandoChunkData* one = Ritenuto(1, 0x1000, 1, 0x5000);
    ASSERT_NE(rit, nullptr);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(rit->Events().size(), 2u);
    ASSERT_EQ(one->Events().size(), 1u);
    // Over two events the markers follow the first and the last to just beside them.
    a->MoveWithUndo(&doc.recorder, 0x2800);
    // The begin marker jumps from 0x1000 to one unit before the event, 0x2800 - 1, although the
    // event had stayed inside the span.
    EXPECT_EQ(rit->GetBeginMarker()->GetPosition(), 0x27FF);
    b->MoveWithUndo(&doc.recorder, 0x3800);
    // One unit after the event at the other end, 0x3800 + 1; moving the last event leaves the
    // begin marker alone.
    EXPECT_EQ(rit->GetEndMarker()->GetPosition(), 0x3801);
    EXPECT_EQ(rit->GetBeginMarker()->GetPosition(), 0x27FF);
    // Over one event a marker moves only when the event would pass it.
    alone->MoveWithUndo(&doc.recorder, 0x3000);
    // At 0x3000 the event is still between 0x1000 and 0x5000, so neither marker moves.
    EXPECT_EQ(one->GetBeginMarker()->GetPosition(), 0x1000);
    EXPECT_EQ(one->GetEndMarker()->GetPosition(), 0x5000);
    // 0x5800 lies past the end at 0x5000, so the end goes to one unit after the event and the
    // begin stays.
    alone->MoveWithUndo(&doc.recorder, 0x5800);
    EXPECT_EQ(one->GetEndMarker()->GetPosition(), 0x5801);
    EXPECT_EQ(one->GetBeginMarker()->GetPosition(), 0x1000);
}

TEST_F(ExpressionSpans, ATrillSnapsToTheNearestEvent) {
    AddEvent(doc.Measure(0), 0x3000);
    CTrillChunkData* trill =
        CreateTrillWithUndo(&doc.Direct(), doc.Measure(0), 0x2F00, doc.Measure(0), 0x2F80);
    ASSERT_NE(trill, nullptr);
    // Both markers stand before the event at 0x3000. Snapping puts them one unit to either side of
    // it, so the trill spans exactly this event.
    trill->SnapToEvent();
    EXPECT_EQ(trill->GetBeginMarker()->GetPosition(), 0x2FFF);
    EXPECT_EQ(trill->GetEndMarker()->GetPosition(), 0x3001);
    // Too far from any event: nothing moves.
    CTrillChunkData* far = CreateTrillWithUndo(&doc.Direct(), doc.Measure(1), 0x100, doc.Measure(1), 0x7000);
    // Measure 1 has no event of its own, and the one in measure 0 must not draw the trill over.
    far->SnapToEvent();
    EXPECT_EQ(far->GetBeginMarker()->GetPosition(), 0x100);
    trill->SetPropertiesWithUndo(&doc.recorder, 0x7F);
    // The setter keeps the low six bits just as reading a record does: 0x7F & 0x3F = 0x3F.
    EXPECT_EQ(trill->GetTrillLevel(), 0x3F);
    ASSERT_TRUE(doc.history.Undo());
    trill->SetAccidentalWithUndo(&doc.recorder, 0x08);
    EXPECT_EQ(trill->GetAccidental(), 0x08);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(trill->GetAccidental(), 0);
}

} // namespace
