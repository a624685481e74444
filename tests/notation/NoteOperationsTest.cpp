/*
 * Exercises the undoable edits on stems, noteheads, rests and the vertical events that hold them.
 * The fixture builds a small document with two events, and most tests send an edit through
 * CheckStep, which compares saved bytes across undo and redo and leaves the step undone; a test
 * that wants to look at the result calls Redo first. Deletion and undo can replace objects, so
 * later steps fetch stems again through the event's voice slots instead of keeping old pointers.
 * Other tests build operations without executing them to check merging and inverses, read records
 * back by hand, or call stem geometry with no document at all.
 */
#include "notation/NoteOperations.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/UndoSteps.h"

#include <functional>

namespace {

// One unit is one staff step, so G4 to B4, a third, is two units. On the same scale 0x88008 is F5
// and 0x87FFE is C4, which the tests below use as extra heads.
constexpr int32_t kB4 = 0x88004;
constexpr int32_t kG4 = 0x88002;
constexpr int32_t kD5 = 0x88006;

// The first event has a quarter stem with three heads in slot 0. The second has a quarter rest in
// slot 0 and a half-note stem in slot 1, which leaves its slots 2 and 3 free as targets for copies
// and moves. Googletest builds a new fixture for each test, so edits do not carry over.
class NoteOperations : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, whereas SetUp runs before each one.
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override {
        part = doc.AddPart(2, 4);
        first = AddEvent(Measure(0, 0), 0x2000);
        second = AddEvent(Measure(0, 0), 0x4000);
        COperationRecorder direct(&doc, nullptr, &doc.counter);
        stem = CreateStemWithUndo(&direct, first, 0, kNoteValueQuarter);
        ASSERT_NE(stem, nullptr);
        // Added from low to high, so that head indexes 0, 1 and 2 mean G4, B4 and D5 in the tests.
        for (int32_t h : {kG4, kB4, kD5})
            ASSERT_NE(CreateNoteHeadWithUndo(&direct, stem, h), nullptr);
        other = CreateStemWithUndo(&direct, second, 1, kNoteValueHalf);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(CreateNoteHeadWithUndo(&direct, other, kB4), nullptr);
        rest = CreateRestWithUndo(&direct, second, 0, kNoteValueQuarter);
        ASSERT_NE(rest, nullptr);
    }

    CMeasure* Measure(int system, int staff) {
        return part->GetSystemManager()->GetSystem(system)->GetMeasure(staff);
    }

    // Runs `edit` as one undo step, then undoes and redoes it twice: the saved bytes before and after the
    // step come back each time. The step is undone at the end.
    void CheckStep(const char* what, int32_t caption, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(doc, what, caption, edit);
    }

    // The raw pointer is taken before the move, because afterwards the measure owns the event and
    // the unique_ptr is empty. EXPECT_TRUE is used since googletest's ASSERT macros cannot stand
    // in a function that returns a value.
    CVerticalEventChunk* AddEvent(CMeasure* measure, int32_t position) {
        auto event = std::make_unique<CVerticalEventChunk>(TakeNextId(doc.counter));
        event->SetPosition(position);
        CVerticalEventChunk* raw = event.get();
        EXPECT_TRUE(measure->AddChunkDirect(std::move(event)));
        return raw;
    }

    // The atom as its own undo step.
    std::function<void(COperationRecorder&)> Atom(std::function<std::unique_ptr<CAtomOperation>()> make) {
        // The factory is copied into the closure, which outlives this call, and runs only when the
        // edit does. The operation is thus built from the pointers valid at that moment, not from
        // those at the time the step was described.
        return [make](COperationRecorder& r) { EXPECT_TRUE(r.Execute(make())); };
    }

    // Owns the whole tree. The pointers below only refer into it, and one of them is no longer
    // usable once a test has deleted its object.
    treefix::TreeDocument doc;
    CPart* part = nullptr;
    CVerticalEventChunk* first = nullptr;
    CVerticalEventChunk* second = nullptr;
    CStemChunk* stem = nullptr;
    CStemChunk* other = nullptr;
    CRestChunk* rest = nullptr;
};

} // namespace

TEST_F(NoteOperations, EveryOperationUndoesAndRedoesToTheSavedBytes) {
    // Every step re-finds its objects by id, so the pointers are taken afresh inside each edit.
    auto Stem = [this]() { return static_cast<CStemChunk*>(first->GetVoiceChunk(0)); };
    // Slot 0 keeps working as the address of the stem even after steps that move it to another
    // slot or event, because CheckStep has undone the move before the next lookup.
    auto Head = [Stem](int i) { return Stem()->GetNoteHeadAt(i); };
    CArticulationRecord marks;
    marks.Set(CArticulationRecord::kAccent, 0xFF);
    marks.Set(CArticulationRecord::kOrnamentAccidental1, 0x80);

    CheckStep("stem length", 0, Atom([&] { return std::make_unique<COpStemHeight>(Stem(), -2048); }));
    CheckStep("articulations", 44041,
              Atom([&] { return std::make_unique<COpStemArticulationChg>(Stem(), marks); }));
    CheckStep("dots", 44085,
              Atom([&] { return std::make_unique<COpStemParamChg>(Stem(), CDurationChunk::kParamDots, 2); }));
    CheckStep("hook side", 0,
              Atom([&] { return std::make_unique<COpStemParamChg>(Stem(), CStemChunk::kParamHookSide, 0); }));
    // The second argument selects the property: 0 the accidental, 1 the position, 2 the velocity,
    // 3 the head shape.
    CheckStep("accidental", 44046,
              Atom([&] { return std::make_unique<COpNoteHeadParam>(Head(1), 0, accidental::kSharp); }));
    CheckStep("position", 0, Atom([&] { return std::make_unique<COpNoteHeadParam>(Head(0), 1, 0x87FFF); }));
    CheckStep("velocity", 0, Atom([&] { return std::make_unique<COpNoteHeadParam>(Head(2), 2, 100); }));
    CheckStep("head shape", 0, Atom([&] { return std::make_unique<COpNoteHeadParam>(Head(2), 3, 2); }));
    CheckStep("add notehead", 44007, [&](COperationRecorder& r) {
        EXPECT_NE(CreateNoteHeadWithUndo(&r, Stem(), 0x88008), nullptr);
    });
    // Velocity and accidental change within the same step as the deletion. Undo has to bring the
    // head back and then revert both changes in reverse order, or the saved bytes differ.
    CheckStep("delete notehead", 44045, [&](COperationRecorder& r) {
        Head(1)->SetVelocityWithUndo(&r, 20);
        Head(1)->SetAccidentalWithUndo(&r, accidental::kFlat);
        EXPECT_TRUE(Head(1)->DeleteWithUndo(&r, nullptr));
    });
    // Same pattern for a whole stem: its articulation and length change first, then it goes
    // together with its three heads, and one undo restores all of it.
    CheckStep("delete note", 44048, [&](COperationRecorder& r) {
        Stem()->ChangeArticulationWithUndo(&r, 1, true);
        Stem()->SetStemHeightWithUndo(&r, 2560);
        EXPECT_TRUE(Stem()->DeleteWithUndo(&r, nullptr));
    });
    // Slot 2 of the first event is empty in the fixture. A failing ASSERT_NE here leaves only this
    // lambda, not the test.
    CheckStep("insert stem", 44009, [&](COperationRecorder& r) {
        CStemChunk* s = CreateStemWithUndo(&r, first, 2, kNoteValueEighth);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetVoiceSlot(), 2);
        CreateNoteHeadWithUndo(&r, s, kG4);
    });
    CheckStep("notehead to another stem", 0, Atom([&] {
                  return std::make_unique<COpNoteHeadChgStem>(
                      Head(0), static_cast<CStemChunk*>(second->GetVoiceChunk(1)));
              }));
    CheckStep("stem to another event", 0,
              Atom([&] { return std::make_unique<COpDurationChunkChangeVe>(Stem(), second, 3); }));
    CheckStep("voice slot", 0, Atom([&] { return std::make_unique<COpDurationChunkVoice>(Stem(), 2); }));
    CheckStep("permanent voice", 0,
              Atom([&] { return std::make_unique<COpDurationChunkPermanentVoice>(Stem(), 1); }));
    CheckStep("hidden", 44115, Atom([&] { return std::make_unique<COpHideDurationChunk>(Stem(), true); }));
    CheckStep("rest position", 44014, Atom([&] {
                  return std::make_unique<COpRestBasePitch>(
                      static_cast<CRestChunk*>(second->GetVoiceChunk(0)), kD5);
              }));
    CheckStep("grace", 0, Atom([&] { return std::make_unique<COpVeGrace>(first, true); }));
    CheckStep("lyric", 44129,
              Atom([&] { return std::make_unique<COpVeLyric>(first, 1, CLyricSyllable("la", '-', 1)); }));
    // A rotation and not a swap, because a rotation differs from its own inverse; an undo that
    // applied the same permutation again would show up in the bytes.
    CheckStep("reorder voices", 0, Atom([&] {
                  return std::make_unique<COpVeReorderVoices>(first, std::array<int, 4>{1, 2, 3, 0});
              }));
}

TEST_F(NoteOperations, UndoingAStemDeletionRecreatesTheBareStemInItsSlot) {
    const int32_t id = stem->GetId();
    doc.recorder.Begin(0);
    // Executes the bare atom instead of DeleteWithUndo. The atom remembers the stem's id, slot and
    // note value but not its heads, so undoing it yields a stem with none. DeleteWithUndo brings
    // the heads back through operations of their own.
    ASSERT_TRUE(doc.recorder.Execute(std::make_unique<COpStemDel>(stem)));
    doc.recorder.End();
    EXPECT_EQ(first->GetVoiceChunk(0), nullptr);
    ASSERT_TRUE(doc.history.Undo());
    auto* back = dynamic_cast<CStemChunk*>(first->GetVoiceChunk(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), id);
    EXPECT_EQ(back->GetNoteValue(), kNoteValueQuarter);
    EXPECT_EQ(back->GetNoteHeadCount(), 0);
}

TEST_F(NoteOperations, MergingAndInverses) {
    // Two length drags of one stem merge; a drag of another stem does not.
    COpStemHeight a(stem, 100);
    // None of the operations in this test is executed; they take their old values when
    // constructed, and CanMerge compares their target and kind.
    COpStemHeight b(stem, 200);
    COpStemHeight c(other, 300);
    EXPECT_TRUE(a.CanMerge(b));
    EXPECT_FALSE(a.CanMerge(c));
    // Velocity twice merges; velocity then accidental does not.
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    // Merging depends on the head and on the property, not on the values 10 and 20.
    COpNoteHeadParam v1(head, CNoteChunk::kParamVelocity, 10);
    COpNoteHeadParam v2(head, CNoteChunk::kParamVelocity, 20);
    COpNoteHeadParam acc(head, CNoteChunk::kParamAccidental, accidental::kSharp);
    EXPECT_TRUE(v1.CanMerge(v2));
    EXPECT_FALSE(v1.CanMerge(acc));
    // Two moves of one rest merge; the merged step goes from the first old place to the last new one.
    COpRestBasePitch up(rest, kD5);
    auto down = std::make_unique<COpRestBasePitch>(rest, kG4);
    EXPECT_EQ(up.oldValue, CRestChunk::kDefaultHeight);
    ASSERT_TRUE(up.CanMerge(*down));
    EXPECT_FALSE(up.CanMerge(a));
    // Merge takes a reference to a base-class pointer, so the rest operation has to be moved into
    // one first. From here on down is empty, which is why CanMerge was asked before.
    std::unique_ptr<COperation> next = std::move(down);
    ASSERT_TRUE(up.Merge(next));
    EXPECT_EQ(up.newValue, kG4);
    EXPECT_EQ(up.oldValue, CRestChunk::kDefaultHeight);
    // A whole note records old length 0.
    CStemChunk whole(99, kNoteValueWhole, 0);
    EXPECT_EQ(COpStemHeight(&whole, 500).oldValue, 0);

    COpVeReorderVoices rotate(first, {1, 2, 3, 0});
    auto inverse = rotate.CreateInverse();
    // Entry p[i] of the inverse is i: the rotation has p[3] = 0, so the inverse starts with 3, and
    // p[0] = 1 puts 0 in second place. The swap below is its own inverse.
    EXPECT_EQ(static_cast<COpVeReorderVoices&>(*inverse).permutation, (std::array<int, 4>{3, 0, 1, 2}));
    COpVeReorderVoices swap(first, {1, 0, 2, 3});
    auto back = swap.CreateInverse();
    EXPECT_EQ(static_cast<COpVeReorderVoices&>(*back).permutation, (std::array<int, 4>{1, 0, 2, 3}));
}

TEST_F(NoteOperations, AMissingTargetChangesNothing) {
    auto op = std::make_unique<COpStemHeight>(stem, 999);
    op->Reset(); // as after an undo: the path is looked up afresh
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    ASSERT_TRUE(stem->DeleteWithUndo(&direct, nullptr));
    // Saved after the deletion, so the comparison shows that the failed operation left no trace in
    // the document.
    const auto without = doc.Save();
    doc.recorder.Begin(0);
    EXPECT_FALSE(doc.recorder.Execute(std::move(op)));
    doc.recorder.End();
    EXPECT_EQ(doc.Save(), without);
    // A rest flag other than 0 or 1 creates nothing.
    int slot = 3;
    EXPECT_FALSE(CreateDurationChunk(first, slot, 7, kNoteValueQuarter, 500));
    EXPECT_EQ(first->GetVoiceChunk(3), nullptr);
}

TEST_F(NoteOperations, StemAndNoteheadRecordsReadBackAndLinkUp) {
    CStemChunk* s = static_cast<CStemChunk*>(first->GetVoiceChunk(0));
    // Values other than the defaults go on the heads and the stem, so that a field lost in the
    // file would show when the records are read back.
    s->GetNoteHeadAt(1)->SetAccidental(accidental::kSharp);
    s->GetNoteHeadAt(2)->SetVelocity(99);
    s->SetStemLength(-2000);
    // With a null recorder the change is made directly, without an undo step.
    s->ChangeArticulationWithUndo(nullptr, 3, true);
    CZazWriter w;
    w.WriteHeader();
    first->WriteZaz(w, false);

    CZazReader reader(w.Bytes());
    reader.ReadHeader();
    CLoadedObjects objects;
    ASSERT_EQ(ReadZAZObjects(objects, reader), ZazRecordsResult::Complete);
    ASSERT_EQ(objects.Size(), 5u); // event, stem, three heads
    CScoreIdMap ids;
    // Links are resolved for the whole list before the first AfterLoad runs, so AfterLoad can
    // count on them whatever order the records came in.
    IndexObjectsById(objects.List(), ids);
    for (CScoreObject* o : objects.List())
        o->ResolveLinks(ids);
    for (CScoreObject* o : objects.List())
        o->AfterLoad();
    // The event was written ahead of its stem and heads, so it is the first object in the list.
    auto* event = static_cast<CVerticalEventChunk*>(objects.List()[0]);
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    ASSERT_EQ(stem->GetNoteHeadCount(), 3);
    EXPECT_EQ(stem->GetNoteHeadAt(1)->GetStem(), stem);
    EXPECT_EQ(stem->GetNoteHeadAt(1)->GetAccidental(), accidental::kSharp);
    EXPECT_EQ(stem->GetTopHeight(), kD5);
    EXPECT_TRUE(stem->IsStemDown());
    // The event now owns what it linked; the load list lets go of it.
    event->SetMeasure(first->GetMeasure());
    CZazWriter again;
    again.WriteHeader();
    event->WriteZaz(again, false);
    // Equal bytes also mean that ids survive this route unchanged. The event was given the
    // original's measure beforehand so that both are written from the same place.
    EXPECT_EQ(again.Bytes(), w.Bytes());
    // The measure was only lent for writing and never took the event into its chunk list, so the
    // link is cut before the event is destroyed.
    event->SetMeasure(nullptr);
    // The event is taken out of the list first, then whatever it reaches is released too.
    // Otherwise the list and the event would both delete the stem and its heads.
    std::unique_ptr<CScoreObject> owned = objects.Adopt(0);
    objects.AdoptReachable(*owned);
}

TEST_F(NoteOperations, SplittingAFourNoteChordIntoTwoVoices) {
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    // F5 on top of G4, B4 and D5 makes an even chord, which splits into D5 and F5 for the upper
    // stem and G4 and B4 for the lower.
    CreateNoteHeadWithUndo(&direct, stem, 0x88008);
    ASSERT_EQ(stem->GetNoteHeadCount(), 4);
    CheckStep("split chord", 0, [&](COperationRecorder& r) { stem->SplitChordWithUndo(&r); });
    doc.history.Redo();
    auto* upper = static_cast<CStemChunk*>(first->GetVoiceChunk(0));
    auto* lower = dynamic_cast<CStemChunk*>(first->GetVoiceChunk(1));
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->GetNoteHeadCount(), 2);
    EXPECT_EQ(upper->GetBottomHeight(), kD5);
    EXPECT_FALSE(upper->IsStemDown());
    EXPECT_EQ(lower->GetNoteHeadCount(), 2);
    EXPECT_EQ(lower->GetTopHeight(), kB4);
    EXPECT_TRUE(lower->IsStemDown());
    // An odd chord is left alone.
    const auto before = doc.Save();
    COperationRecorder direct2(&doc, nullptr, &doc.counter);
    CreateNoteHeadWithUndo(&direct2, lower, 0x87FFE);
    const auto odd = doc.Save();
    lower->SplitChordWithUndo(&direct2);
    EXPECT_EQ(doc.Save(), odd);
    // Confirms that the added C4 really changed the save, so the equality above was measured
    // against a chord of three heads.
    EXPECT_NE(before, odd);
}

TEST_F(NoteOperations, CopyingAStemIntoAnotherEventAndTogglingItsHookSide) {
    stem->ChangeArticulationWithUndo(nullptr, 2, false);
    stem->GetNoteHeadAt(1)->SetAccidental(accidental::kFlat);
    CheckStep("copy", 0, [&](COperationRecorder& r) { stem->CopyToWithUndo(second, 2, &r, nullptr, 0); });
    // CheckStep ended with the copy undone; redoing it makes the stem in slot 2 available and also
    // leaves it in place for the hook side step.
    doc.history.Redo();
    auto* copy = dynamic_cast<CStemChunk*>(second->GetVoiceChunk(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetArticulations(), stem->GetArticulations());
    EXPECT_EQ(copy->GetNoteHeadAt(1)->GetAccidental(), accidental::kFlat);
    CheckStep("hook side", 0, [&](COperationRecorder& r) { stem->ToggleHookSideWithUndo(&r); });
}

TEST(StemBeamLines, PartialLinesPointTheHookSideWay) {
    struct Case {
        int own, previous, next, hook;
        bool noPartial;
        std::pair<int, int> lines;
    };
    // The expected pair is the lines to the left and to the right. A side first gets the smaller
    // of the stem's own count and its neighbour's; the lines left over go to the hook side, 0 for
    // left and 1 for right. With 2 own lines between neighbours of 1, each side gets 1 and the
    // spare one makes {1, 2} or {2, 1}. noPartial drops the spare line.
    for (const Case& c :
         {Case{2, 1, 1, 1, false, {1, 2}}, Case{2, 1, 1, 0, false, {2, 1}}, Case{2, 1, 1, 1, true, {1, 1}},
          Case{1, 2, 3, 1, false, {1, 1}}, Case{2, 0, 1, 1, false, {0, 2}}, Case{3, 2, 0, 0, false, {3, 0}},
          // A missing neighbour (-1) keeps its side at 0 whatever the hook side says.
          Case{2, -1, 1, 0, false, {0, 1}}, Case{3, 2, -1, 1, false, {2, 0}},
          Case{1, -1, -1, 1, false, {0, 0}}})
        EXPECT_EQ(CStemChunk::BeamLineCounts(c.own, c.previous, c.next, c.hook, c.noPartial), c.lines)
            << c.own << " " << c.previous << " " << c.next << " hook " << c.hook;
}

TEST(StemRecognition, NearestNoteheadAndRecognisedBounds) {
    CStemChunk stem(1, kNoteValueQuarter, 0);
    CNoteChunk* low = stem.AddNotehead(std::make_unique<CNoteChunk>(2, 0x88000, 0));
    CNoteChunk* high = stem.AddNotehead(std::make_unique<CNoteChunk>(3, 0x88004, 0));
    stem.AddNotehead(std::make_unique<CNoteChunk>(4, 0x88008, 0)); // not recognised
    // The coordinates are left, top, right and bottom with y growing downwards, so the lower note
    // has the larger y. The bounds expected below are the union of the two rectangles.
    low->SetRecogRect(CRecogRect::At(0, 100, 200, 110, 208));
    high->SetRecogRect(CRecogRect::At(0, 100, 180, 110, 188));
    EXPECT_EQ(stem.GetRecogLeft(), 100);
    EXPECT_EQ(stem.GetRecogTop(), 180);
    EXPECT_EQ(stem.GetRecogRight(), 110);
    EXPECT_EQ(stem.GetRecogBottom(), 208);
    int32_t sum = 0;
    int32_t count = 0;
    stem.SumRecognisedWidths(sum, count);
    // Two heads of width 10 each; the third head has no rectangle and counts neither in the sum
    // nor in the number.
    EXPECT_EQ(sum, 20);
    EXPECT_EQ(count, 2);
    // To the right of the heads, nearer the lower one.
    auto [head, distance] = stem.FindNearestNotehead(125, 205, false, false);
    // The centre of the lower head is (105, 204), so the point is 20 to the right and 1 below, and
    // the 1 is doubled before squaring: 400 + 4 = 404.
    EXPECT_EQ(head, low);
    EXPECT_EQ(distance, 20 * 20 + 2 * 2); // below the centre the vertical distance counts double
    // Beyond three head widths nothing is found; on the left side only with the side flag.
    EXPECT_EQ(stem.FindNearestNotehead(141, 203, false, false).first, nullptr);
    // x = 85 is only 15 left of the heads, well within three widths of 10, so it is the side flag
    // alone that decides between this call and the next.
    EXPECT_EQ(stem.FindNearestNotehead(85, 203, false, false).first, nullptr);
    EXPECT_EQ(stem.FindNearestNotehead(85, 203, true, false).first, low);
}

TEST_F(NoteOperations, TheEventsNoteheadOperationsGoThroughItsStems) {
    // The fixture's event holds one stem: G4, B4, D5.
    EXPECT_EQ(first->CountNoteHeads(), 3);
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    // Hides the fixture's member of the same name: in this test second is a stem in the first
    // event.
    CStemChunk* second = CreateStemWithUndo(&direct, first, 1, kNoteValueQuarter);
    CreateNoteHeadWithUndo(&direct, second, 0x87FFE);
    EXPECT_EQ(first->CountNoteHeads(), 4);
    stem->GetNoteHeadAt(0)->SetVelocity(60);
    stem->GetNoteHeadAt(1)->SetVelocity(61);
    stem->GetNoteHeadAt(2)->SetVelocity(62);
    second->GetNoteHeadAt(0)->SetVelocity(100);
    // The mean is taken over heads, not over stems, with integer division: 283 / 4 = 70. Averaging
    // the two stems' means would give 80.
    EXPECT_EQ(first->GetAverageVelocity(), (60 + 61 + 62 + 100) / 4);

    auto Stem = [this](int slot) { return static_cast<CStemChunk*>(first->GetVoiceChunk(slot)); };
    CheckStep("velocity of the event", 0, [&](COperationRecorder& r) { first->SetVelocityWithUndo(&r, 90); });
    doc.history.Redo();
    EXPECT_EQ(first->GetAverageVelocity(), 90);
    // Only the selected stems change their marks and hook sides.
    Stem(1)->Select();
    // The selection made on slot 1 has to survive the undo and redo of this step, because the hook
    // side step below relies on it too.
    CheckStep("articulation of the selected", 44041,
              [&](COperationRecorder& r) { first->ChangeArticulationWithUndo(&r, 1, 1); });
    doc.history.Redo();
    EXPECT_TRUE(Stem(1)->GetArticulations().HasMarksAbove());
    EXPECT_FALSE(Stem(0)->GetArticulations().HasMarksAbove());
    CheckStep("hook side of the selected", 0,
              [&](COperationRecorder& r) { first->ToggleHookSideWithUndo(&r); });
    doc.history.Redo();
    // A stem starts with hook side 1, as slot 0 still shows; the toggle turned only the selected
    // one to 0.
    EXPECT_EQ(Stem(1)->GetHookSide(), 0);
    EXPECT_EQ(Stem(0)->GetHookSide(), 1);
    CheckStep("clear articulations", 0,
              [&](COperationRecorder& r) { first->ClearArticulationsWithUndo(&r); });
    doc.history.Redo();
    EXPECT_EQ(Stem(1)->GetArticulations(), CArticulationRecord());
}

TEST_F(NoteOperations, TheEventLaysItsVoicesOutWheneverTheyChange) {
    // A down-stem a second below the up-stem chord's lowest head: the up-stem moves right of it, as the
    // heads of a chord with a second do.
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    CStemChunk* lower = CreateStemWithUndo(&direct, first, 1, kNoteValueQuarter);
    // One unit below G4 is F4, a second away from the lowest head of the other stem, so the two
    // chords would collide without a shift.
    CreateNoteHeadWithUndo(&direct, lower, kG4 - 1);
    // A negative length points the stem down.
    lower->SetStemLength(-CStemChunk::kDefaultStemLength);
    CNoteChunk* sharp = stem->GetNoteHeadAt(1);
    sharp->SetAccidental(accidental::kSharp);
    // No layout call appears in this test: the shifts must already be up to date as a result of
    // the edits themselves. The lower chord keeps its place and the upper one gives way.
    EXPECT_EQ(lower->GetHorizontalShift(), 0);
    EXPECT_GT(stem->GetHorizontalShift(), 0);
    // The accidental stands left of the chord.
    EXPECT_LT(sharp->GetAccidentalColumn(), 0);
    // Taking the second voice away brings the first back.
    ASSERT_TRUE(lower->DeleteWithUndo(&direct, nullptr));
    EXPECT_EQ(stem->GetHorizontalShift(), 0);
}
