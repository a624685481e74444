// Editing vertical events, rests and durations under undo: every with-undo method goes through the
// recorder, deletion restores whole, pasting records its pairs in the paste map, and the measure-chunk
// creators make what the insert operation asks for.
#include "notation/ArpeggioChunk.h"
#include "notation/BeamChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteOperations.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/UndoSteps.h"
#include "tools/zazdump/ZazDump.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// Heights count staff steps, not semitones: from G4 to D5 is four steps, 0x88002 to 0x88006.
constexpr int32_t kG4 = 0x88002;
constexpr int32_t kD5 = 0x88006;

// Equal saved bytes; a difference is shown as the dumper's text, which names records and fields.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                     const std::vector<uint8_t>& expected) {
    // The dumps are built on a mismatch alone, so an equal pair costs no more than the vector
    // comparison.
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::ostringstream a;
    std::ostringstream e;
    DumpZaz(actual, a);
    DumpZaz(expected, e);
    return ::testing::AssertionFailure() << "saved bytes differ\nactual:\n"
                                         << a.str() << "expected:\n"
                                         << e.str();
}

class EventEditing : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each test as SetUp does.
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override {
        // Three systems, so the index that Measure takes runs from 0 to 2.
        part = doc.AddPart(1, 3);
        doc.AddSignatures(part);
    }

    // Neighbouring numbers are neighbouring systems, and the search for the next or previous event
    // walks them in this order.
    CMeasure* Measure(int system) { return part->GetSystemManager()->GetSystem(system)->GetMeasure(0); }

    std::vector<uint8_t> MeasureBytes(int system) {
        CZazWriter w;
        Measure(system)->WriteZAZ(w, false);
        return w.Bytes();
    }

    // An event with a rest in slot 0 whose properties all differ from a new rest's, a stem of two heads in
    // slot 1 and two syllables, built without undo.
    CVerticalEventChunk* AddRichEvent(CMeasure* measure, int32_t position) {
        CVerticalEventChunk* event = CreateVerticalEventWithUndo(&direct, measure, position);
        // ASSERT_NE returns from the function with no value and so needs a void one; here a
        // failure is recorded and the code runs on.
        EXPECT_NE(event, nullptr);
        CRestChunk* rest = CreateRestWithUndo(&direct, event, 0, kNoteValueEighth);
        EXPECT_NE(rest, nullptr);
        rest->SetBasePitch(kD5);
        rest->SetDots(1);
        rest->SetFermata(-1);
        rest->SetParam(CDurationChunk::kParamFermataTempo, 70);
        // 0 is a real permanent voice and not the empty value: a chunk without one reports -1.
        rest->SetPermanentVoice(0);
        CStemChunk* stem = CreateStemWithUndo(&direct, event, 1, kNoteValueHalf);
        EXPECT_NE(stem, nullptr);
        EXPECT_NE(CreateNoteHeadWithUndo(&direct, stem, kG4), nullptr);
        EXPECT_NE(CreateNoteHeadWithUndo(&direct, stem, kD5), nullptr);
        event->SetSyllable(CLyricSyllable("Hal", '-', 0), 0);
        event->SetSyllable(CLyricSyllable("sing", ' ', 1), 1);
        return event;
    }

    // Runs `edit` as one undo step, then undoes and redoes it twice: the saved bytes before and after the
    // step come back each time.
    void CheckStep(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(doc, what, 0, edit);
    }

    // Declared before `direct`, which holds pointers to it: members are built in this order and
    // destroyed in reverse.
    treefix::TreeDocument doc;
    // There is no history behind this recorder, so what it builds is no undo step. It is given the
    // document's own counter, so ids drawn here continue the same sequence.
    COperationRecorder direct{&doc, nullptr, &doc.counter};
    CPart* part = nullptr;
};

// The event is asked for its rectangles once, with the offset of its measure, and the stem and
// heads answer through it. If both the event and the stem added the offset, the values below would
// be 1000 too large.
TEST_F(EventEditing, StemRectanglesCarryTheMeasureOffsetOnceAndTheStemHandleItsFlag) {
    CVerticalEventChunk* event = AddRichEvent(Measure(0), 0x2000);
    auto* stem = static_cast<CStemChunk*>(event->GetVoiceChunk(1));
    CHitRectPool rects(100);
    CHandlePool handles(100);
    std::vector<int32_t> hitList;
    constexpr int32_t kOffset = 1000;
    event->AddHitRects(&rects, kOffset, 800, hitList);
    ASSERT_NE(stem->GetFirstHitRect(), nullptr);
    // The stem stands right of its heads (an up-stem), one offset from the measure's left, not two.
    const int32_t headWidth = 800 * 9 / 8;
    // With a staff space of 800 a head is 900 wide. A horizontal shift of 0 puts the stem 900
    // right of the event's x, and a shift of 1 adds a quarter of a head, 225.
    const int32_t stemX = event->GetX() + headWidth + headWidth * stem->GetHorizontalShift() / 4;
    EXPECT_EQ(stem->GetStemX(800), stemX);
    EXPECT_EQ(stem->GetFirstHitRect()->value, stemX + kOffset);
    // The heads' rectangles carry the stem's x as their value too, not the left edge of the head.
    for (const auto& head : stem->Noteheads())
        EXPECT_EQ(head->GetFirstHitRect()->value, stemX + kOffset);
    std::vector<int32_t> editorHandles;
    // AddHandles appends indices into the pool, not records, which is why the record is fetched
    // through the pool below.
    stem->AddHandles(&handles, editorHandles, nullptr);
    ASSERT_EQ(editorHandles.size(), 1u);
    EXPECT_EQ(handles.Get(editorHandles[0]).flags & 1u, 1u);
    // The pools end with this test: the event gives its records back first.
    EXPECT_TRUE(event->DeleteWithUndo(&direct, nullptr));
}

TEST_F(EventEditing, NeighbourEventsAcrossMeasuresSkipEmptyMeasuresAndGraces) {
    // Measure 0: one event; measure 1 empty; measure 2: a grace, then a main event.
    CVerticalEventChunk* first = CreateVerticalEventWithUndo(&direct, Measure(0), 0x1000);
    CVerticalEventChunk* grace = CreateVerticalEventWithUndo(&direct, Measure(2), 0x0800);
    CVerticalEventChunk* main = CreateVerticalEventWithUndo(&direct, Measure(2), 0x1000);
    ASSERT_TRUE(first && grace && main);
    grace->SetGrace(true);
    // The first argument keeps the search inside the event's own measure and the second passes
    // over graces. From `first` that gives nothing, then the grace, then the main event two
    // measures on.
    EXPECT_EQ(first->GetNextEvent(true, false), nullptr);
    EXPECT_EQ(first->GetNextEvent(false, false), grace);
    EXPECT_EQ(first->GetNextEvent(false, true), main);
    EXPECT_EQ(main->GetNextEvent(false, false), nullptr); // the last measure
    EXPECT_EQ(main->GetPreviousEvent(false, true), first);
    EXPECT_EQ(grace->GetPreviousEvent(true, false), nullptr);
    EXPECT_EQ(grace->GetPreviousEvent(false, false), first);
    EXPECT_EQ(first->GetPreviousEvent(false, false), nullptr);
}

TEST_F(EventEditing, DeletingAnEventAndUndoingRestoresItWhole) {
    CVerticalEventChunk* event = AddRichEvent(Measure(0), 0x2000);
    event->SetGrace(true);
    // The delete destroys these objects and undo builds new ones, so the ids noted here, not the
    // pointers, identify them afterwards.
    const int32_t id = event->GetId();
    const int32_t restId = event->GetVoiceChunk(0)->GetId();
    const int32_t stemId = event->GetVoiceChunk(1)->GetId();
    const int32_t headId = static_cast<CStemChunk*>(event->GetVoiceChunk(1))->GetNoteHeadAt(1)->GetId();
    const auto measureBefore = MeasureBytes(0);
    const auto scoreBefore = doc.Save();

    // The event and its voices hold hit rectangles and handles; destroying them gives every index back.
    CHitRectPool rects(100);
    CHandlePool handles(100);
    std::vector<int32_t> hitList;
    const int32_t freeRects = rects.GetFreeCount();
    const int32_t freeHandles = handles.GetFreeCount();
    event->AddHitRects(&rects, 0, 800, hitList);
    std::vector<int32_t> editorHandles;
    event->AddHandles(&handles, editorHandles, nullptr);
    for (int slot = 0; slot < 2; ++slot)
        event->GetVoiceChunk(slot)->AddHandles(&handles, editorHandles, nullptr);
    // Guards the equal counts checked after the delete: had nothing been taken from the pools,
    // they would prove nothing.
    ASSERT_LT(rects.GetFreeCount(), freeRects);
    ASSERT_LT(handles.GetFreeCount(), freeHandles);

    // What runs between Begin and End is one undo step, so a single Undo has to bring back the
    // event with its voices, heads and syllables.
    doc.recorder.Begin(kCaptionDeleteEvent);
    EXPECT_TRUE(event->DeleteWithUndo(&doc.recorder, nullptr));
    doc.recorder.End();
    EXPECT_EQ(Measure(0)->FindChunkById(id), nullptr);
    EXPECT_EQ(rects.GetFreeCount(), freeRects);
    EXPECT_EQ(handles.GetFreeCount(), freeHandles);
    const auto scoreAfter = doc.Save();

    // The second round shows that the redone delete still holds enough to be undone again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(doc.history.Undo());
        EXPECT_TRUE(SameBytes(MeasureBytes(0), measureBefore));
        EXPECT_TRUE(SameBytes(doc.Save(), scoreBefore));
        // Looked up anew in each round, because the redo at the end of the round before removed
        // the object again.
        auto* back = dynamic_cast<CVerticalEventChunk*>(Measure(0)->FindChunkById(id));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->IsGrace());
        ASSERT_NE(back->GetVoiceChunk(0), nullptr);
        ASSERT_NE(back->GetVoiceChunk(1), nullptr);
        EXPECT_EQ(back->GetVoiceChunk(0)->GetId(), restId);
        EXPECT_EQ(back->GetVoiceChunk(1)->GetId(), stemId);
        EXPECT_EQ(back->FindChild(stemId)->FindChild(headId)->GetId(), headId);
        // For a rest, GetHeight gives back what SetBasePitch stored.
        EXPECT_EQ(static_cast<CRestChunk*>(back->GetVoiceChunk(0))->GetHeight(), kD5);
        EXPECT_EQ(back->GetVoiceChunk(0)->GetPermanentVoice(), 0);
        EXPECT_EQ(back->GetSyllable(0).GetText(), "Hal");
        EXPECT_EQ(back->GetSyllable(1).GetText(), "sing");

        ASSERT_TRUE(doc.history.Redo());
        EXPECT_EQ(Measure(0)->FindChunkById(id), nullptr);
        EXPECT_TRUE(SameBytes(doc.Save(), scoreAfter));
    }
}

TEST_F(EventEditing, EveryWithUndoMethodUndoesAndRedoesToTheSavedBytes) {
    AddRichEvent(Measure(0), 0x2000);
    CVerticalEventChunk* second = CreateVerticalEventWithUndo(&direct, Measure(0), 0x5000);
    ASSERT_NE(CreateRestWithUndo(&direct, second, 2, kNoteValueQuarter), nullptr);
    // Every step finds its objects afresh: undo re-creates them.
    auto Event = [this]() {
        // A null start makes the search begin at the front of the measure, so this is the rich
        // event at 0x2000 and not the one at 0x5000.
        return static_cast<CVerticalEventChunk*>(Measure(0)->FindNextChunk(nullptr, kTagVerticalEvent));
    };
    auto Rest = [&]() { return static_cast<CRestChunk*>(Event()->GetVoiceChunk(0)); };
    auto Stem = [&]() { return Event()->GetVoiceChunk(1); };

    CheckStep("rest height", [&](COperationRecorder& r) { Rest()->SetBasePitchWithUndo(&r, 0x88000); });
    CheckStep("dots", [&](COperationRecorder& r) { Rest()->SetDotsWithUndo(&r, 1, true); });
    CheckStep("note value",
              [&](COperationRecorder& r) { Stem()->SetDurationKindWithUndo(&r, kNoteValueQuarter); });
    CheckStep("fermata", [&](COperationRecorder& r) { Stem()->SetFermataWithUndo(&r, 1); });
    CheckStep("hidden", [&](COperationRecorder& r) { Rest()->SetHiddenWithUndo(&r, true); });
    CheckStep("permanent voice", [&](COperationRecorder& r) { Stem()->SetPermanentVoiceWithUndo(&r, 3); });
    CheckStep("voice", [&](COperationRecorder& r) {
        Stem()->ChangeVoiceWithUndo(&r, 0);
        // The chunk of slot 0 went to the stem's old slot and lost the voice it had fixed.
        EXPECT_EQ(Event()->GetVoiceChunk(0)->GetTag(), kTagStem);
        // A chunk moved on request takes its new slot as its permanent voice, while the chunk it
        // pushes out reports -1.
        EXPECT_EQ(Event()->GetVoiceChunk(0)->GetPermanentVoice(), 0);
        EXPECT_EQ(Event()->GetVoiceChunk(1)->GetPermanentVoice(), -1);
    });
    CheckStep("to another event", [&](COperationRecorder& r) {
        // The next event already holds a rest in slot 2, so the arriving chunk makes two voices.
        Rest()->ChangeVerticalEventWithUndo(&r, Event()->GetNextEvent(true, false));
        EXPECT_EQ(Event()->GetNextEvent(true, false)->CountVoices(false), 2);
    });
    CheckStep("grace", [&](COperationRecorder& r) { Event()->SetGraceWithUndo(&r, true); });
    CheckStep("lyric", [&](COperationRecorder& r) { Event()->SetSyllableTextWithUndo(&r, 3, "la", ' '); });
    CheckStep("new rest", [&](COperationRecorder& r) {
        // Slot -1 leaves the choice of slot to the creator.
        CRestChunk* rest = CreateRestWithUndo(&r, Event(), -1, kNoteValueWhole);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(rest->GetVoiceSlot(), 2);
    });
    CheckStep("delete rest",
              [&](COperationRecorder& r) { EXPECT_TRUE(Rest()->DeleteWithUndo(&r, nullptr)); });
}

TEST_F(EventEditing, AVoiceChangeCarriesTheBeamAndTheTupletAlong) {
    std::vector<CVerticalEventChunk*> events;
    for (int32_t position : {0x2000, 0x4000}) {
        CVerticalEventChunk* event = CreateVerticalEventWithUndo(&direct, Measure(0), position);
        CStemChunk* stem = CreateStemWithUndo(&direct, event, 0, kNoteValueEighth);
        ASSERT_NE(stem, nullptr);
        ASSERT_NE(CreateNoteHeadWithUndo(&direct, stem, kG4), nullptr);
        events.push_back(event);
    }
    // The stem is looked up on each call, in slot 0 if that is occupied and otherwise in slot 2,
    // so the same lambda works before and after the voice change.
    auto Stem = [&](size_t i) { return events[i]->GetVoiceChunk(events[i]->GetVoiceChunk(0) ? 0 : 2); };
    direct.Begin(0);
    CBeamChunkData* beam =
        CBeamChunkData::CreateBeamDataWithUndo(&direct, part->GetSystemManager()->GetStaff(0));
    ASSERT_NE(beam, nullptr);
    for (size_t i = 0; i < 2; ++i)
        beam->AssociateWithUndo(&direct, static_cast<CStemChunk*>(Stem(i)));
    // The range from 0x1000 to 0x5000 takes in both events, at 0x2000 and 0x4000, which gives the
    // two members expected below.
    CTupletChunkData* tuplet = CreateTupletWithUndo(&direct, Measure(0), 0x1000, Measure(0), 0x5000);
    direct.End();
    ASSERT_NE(tuplet, nullptr);
    tuplet->CollectMembers();
    ASSERT_EQ(tuplet->Members().size(), 2u);

    CheckStep("voice of a beamed stem", [&](COperationRecorder& r) {
        // One stem is asked to change and the other has to follow, since they share the beam and
        // the tuplet. A beam or tuplet split over two voices would be left otherwise.
        Stem(0)->ChangeVoiceWithUndo(&r, 2);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Stem(i)->GetVoiceSlot(), 2);
            EXPECT_EQ(Stem(i)->GetPermanentVoice(), 2);
        }
        EXPECT_EQ(tuplet->GetVoice(), 2);
    });

    // The tuplet's markers follow its first and last members' events.
    Stem(1)->MoveSpanEndsWithUndo(&direct, 0x4800, false, false);
    // With both flags false the end also follows inward: it was created at 0x5000 and now stands
    // at 0x4800.
    EXPECT_EQ(tuplet->GetEndMarker()->GetPosition(), 0x4800);
    // With the last flag set, a position inside the span moves nothing: 0x4400 lies before the end
    // at 0x4800.
    Stem(1)->MoveSpanEndsWithUndo(&direct, 0x4400, false, true);
    EXPECT_EQ(tuplet->GetEndMarker()->GetPosition(), 0x4800);
    Stem(0)->MoveSpanStartsWithUndo(&direct, 0x1800, false, false);
    EXPECT_EQ(tuplet->GetBeginMarker()->GetPosition(), 0x1800);
    // The same rule at the other end: 0x1c00 lies after the start at 0x1800, so the marker stays.
    Stem(0)->MoveSpanStartsWithUndo(&direct, 0x1c00, false, true);
    EXPECT_EQ(tuplet->GetBeginMarker()->GetPosition(), 0x1800);
    // The middle of the tuplet moves neither marker.
    Stem(1)->MoveSpanStartsWithUndo(&direct, 0x1000, false, false);
    EXPECT_EQ(tuplet->GetBeginMarker()->GetPosition(), 0x1800);
}

TEST_F(EventEditing, RestOperationsMergeDragsAndBuildRestsByFlag) {
    CVerticalEventChunk* event = AddRichEvent(Measure(0), 0x2000);
    auto* rest = static_cast<CRestChunk*>(event->GetVoiceChunk(0));
    // Two drags of one rest in one step leave one operation, from the first height to the last.
    doc.recorder.Begin(0);
    rest->SetBasePitchWithUndo(&doc.recorder, 0x88001);
    rest->SetBasePitchWithUndo(&doc.recorder, 0x88003);
    doc.recorder.End();
    EXPECT_EQ(rest->GetHeight(), 0x88003);
    // One undo has to go all the way back to kD5 and must not stop at 0x88001, the height between
    // the two drags.
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(static_cast<CRestChunk*>(event->GetVoiceChunk(0))->GetHeight(), kD5);

    // Rest flag 1 builds a rest, any flag but 0 and 1 nothing.
    int slot = -1;
    // The slot is passed by reference: -1 asks for a free one and the call writes back what it
    // took. Slots 0 and 1 hold the rest and the stem, so that is 2.
    EXPECT_TRUE(CreateDurationChunk(event, slot, 1, kNoteValueWhole, 900));
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(event->FindChild(900)->GetTag(), kTagRest);
    // The first call left 2 in the variable, so it is set back to ask for a free slot again.
    slot = -1;
    EXPECT_FALSE(CreateDurationChunk(event, slot, 2, kNoteValueWhole, 901));
    EXPECT_EQ(event->FindChild(901), nullptr);
}

TEST_F(EventEditing, PastingRecordsEveryCopiedIdWithItsCopy) {
    CVerticalEventChunk* source = AddRichEvent(Measure(0), 0x2000);
    doc.recorder.Begin(0);
    CArpeggioChunk* roll = CreateArpeggioWithUndo(doc.recorder, source, CArpeggioChunk::kRolledUp);
    doc.recorder.End();
    ASSERT_NE(roll, nullptr);
    auto* stem = static_cast<CStemChunk*>(source->GetVoiceChunk(1));
    // Saved after the arpeggio step, so one undo of the paste has to land here with the arpeggio
    // still in place.
    const auto before = doc.Save();

    CPasteAssociationsMap map;
    doc.recorder.Begin(44093);
    // The last argument shifts the copy by 0x8000, one whole measure: 0x2000 + 0x8000 = 0xA000,
    // which is position 0x2000 of the measure after the one passed in.
    source->PasteWithUndo(Measure(0), &doc.recorder, &map, 0, 0x8000);
    doc.recorder.End();
    // The map is keyed by the id of the source object and leads to its copy. The voices keep their
    // slots, so the copies can be compared slot by slot.
    auto* pasted = dynamic_cast<CVerticalEventChunk*>(map.Find(source->GetId()));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetMeasure(), Measure(1));
    EXPECT_EQ(pasted->GetPosition(), 0x2000);
    EXPECT_EQ(map.Find(source->GetVoiceChunk(0)->GetId()), pasted->GetVoiceChunk(0));
    EXPECT_EQ(map.Find(stem->GetId()), pasted->GetVoiceChunk(1));
    auto* pastedStem = static_cast<CStemChunk*>(pasted->GetVoiceChunk(1));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(map.Find(stem->GetNoteHeadAt(i)->GetId()), pastedStem->GetNoteHeadAt(i));
    EXPECT_EQ(map.Find(roll->GetId()), pasted->GetArpeggio());
    EXPECT_EQ(pasted->GetSyllable(1).GetText(), "sing");
    // The paste is one step that undo takes back whole.
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);

    // Pasted onto an event it merges into entirely, the copy is gone and so is its entry; the voices'
    // entries lead to where they went.
    part->GetSystemManager()->GetSystem(2)->SetWidth(20000);
    Measure(2)->SetEffectiveStaffSpace(800);
    // This case needs a measure with a note width above zero, hence the system width and staff
    // space set just before.
    ASSERT_GT(Measure(2)->GetNoteWidthFraction(), 0);
    CVerticalEventChunk* target = CreateVerticalEventWithUndo(&direct, Measure(2), 0x2000);
    // Insert keeps the first object of an id, so the entries of the undone paste would otherwise
    // stay and lead to objects that are gone.
    map.clear();
    doc.recorder.Begin(44093);
    // The same shift from Measure(1) lands at 0x2000 of Measure(2), exactly where the target
    // stands, so the copy merges instead of staying beside it.
    source->PasteWithUndo(Measure(1), &doc.recorder, &map, 0, 0x8000);
    doc.recorder.End();
    EXPECT_EQ(map.Find(source->GetId()), nullptr);
    // The arpeggio's entry goes with that of the event; the voices are what the map follows to the
    // target.
    EXPECT_EQ(map.Find(roll->GetId()), nullptr);
    EXPECT_EQ(target->CountVoices(false), 2);
    EXPECT_EQ(map.Find(stem->GetId())->GetTag(), kTagStem);
    EXPECT_EQ(static_cast<CStemChunk*>(map.Find(stem->GetId()))->GetVerticalEvent(), target);
    EXPECT_EQ(Measure(2)->GetChunkCount(), 1);
}

TEST_F(EventEditing, ThePasteMapKeepsTheFirstObjectOfAnIdAndNoMeasures) {
    // The keys below need not be the objects' own ids: 10 leads to an event whose id is 1.
    CVerticalEventChunk first(1);
    CVerticalEventChunk second(2);
    CPasteAssociationsMap map;
    EXPECT_TRUE(map.Insert(10, &first));
    // The result tells whether an entry was made, so a caller learns of a refused duplicate,
    // measure or null without a lookup.
    EXPECT_FALSE(map.Insert(10, &second));
    EXPECT_FALSE(map.Insert(11, Measure(0)));
    EXPECT_FALSE(map.Insert(12, nullptr));
    EXPECT_EQ(map.Find(10), &first);
    EXPECT_EQ(map.Find(11), nullptr);
    map.Erase(10);
    EXPECT_EQ(map.Find(10), nullptr);
    // Empty after a single Erase, which also shows that the three refused inserts left no entry
    // behind.
    EXPECT_TRUE(map.empty());
}

TEST_F(EventEditing, EveryInsertableKindWithACreatorIsMadeAndTakenBackByUndo) {
    // The tags the two insert operations know; a kind without a creator yet fails without a trace.
    const char* const tags[] = {"bend", "chpr", "ctrl", "kepr", "meta", "pchg", "ped^", "sysx", "temk",
                                "text", "vert", "brth", "dyns", "expr", "fing", "pedl", "temp"};
    int made = 0;
    for (const char* name : tags) {
        SCOPED_TRACE(name);
        const uint32_t tag = MakeTag(name[0], name[1], name[2], name[3]);
        // The tag decides which of the two operations is used; the assertion below stops the test
        // at a tag that neither list contains.
        const bool simple = IsInsertableSimpleChunkTag(tag);
        ASSERT_TRUE(simple || IsInsertableMeasureChunkTag(tag));
        const auto before = doc.Save();
        // The id is drawn by the caller and handed to the operation, so the new chunk can be
        // looked up by it afterwards.
        const int32_t id = doc.recorder.NextObjectId();
        doc.recorder.Begin(0);
        std::unique_ptr<CAtomOperation> op;
        // The two constructors take the same values in a different order: the plain 1 comes third
        // for the simple kind and last for the other.
        if (simple)
            op = std::make_unique<COpSimpleMeasureChunkIns>(Measure(1), tag, 1, id, 0x3000);
        else
            op = std::make_unique<COpMeasureChunkIns>(Measure(1), tag, 0x3000, id, 1);
        const bool done = doc.recorder.Execute(std::move(op));
        doc.recorder.End();
        // Success must agree with the creator table, so a kind that gains a creator is checked in
        // full from then on without a change here.
        EXPECT_EQ(done, HasMeasureChunkCreator(tag));
        if (!done) {
            EXPECT_EQ(doc.Save(), before);
            continue;
        }
        ++made;
        ASSERT_NE(Measure(1)->FindChunkById(id), nullptr);
        EXPECT_EQ(Measure(1)->FindChunkById(id)->GetTag(), tag);
        const auto after = doc.Save();
        ASSERT_TRUE(doc.history.Undo());
        EXPECT_EQ(doc.Save(), before);
        ASSERT_TRUE(doc.history.Redo());
        EXPECT_EQ(doc.Save(), after);
        // Takes the chunk out once more, so the next kind starts from a measure without it.
        ASSERT_TRUE(doc.history.Undo());
    }
    // Without this the loop would also pass if no kind had a creator at all.
    EXPECT_GE(made, 1);
    // A measure chunk outside the two lists is never made by them, creator or not.
    EXPECT_FALSE(CreateMeasureChunk(kTagClef, 77, Measure(1), 0, 0));
}

} // namespace
