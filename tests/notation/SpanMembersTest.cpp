// Spans anchored at stems and noteheads: ties, slurs, tuplets and two-note tremolos with the links their
// members keep back to them.
#include "notation/GlissChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "notation/VoicesStruct.h"
#include "tests/notation/SpanFixture.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using spanfix::SpanDocument;

namespace {

constexpr int32_t kB4 = 0x88004;
constexpr int32_t kG4 = 0x88002;

class SpanMembers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }

    // Quarter notes in voice slot 0: B4 at 0x2000 and 0x6000 of the first measure, B4 at 0x2000 of the
    // second; G4 in slot 1 at 0x6000 of the first.
    void SetUp() override {
        first = AddStem(doc.Measure(0), 0x2000, 0, kB4);
        second = AddStem(doc.Measure(0), 0x6000, 0, kB4);
        third = AddStem(doc.Measure(1), 0x2000, 0, kB4);
        lower = AddStem(second->GetVerticalEvent(), 1, kG4);
    }

    CStemChunk* AddStem(CMeasure* measure, int32_t position, int slot, int32_t heightWord) {
        auto event = std::make_unique<CVerticalEventChunk>(doc.Direct().NextObjectId());
        event->SetPosition(position);
        CVerticalEventChunk* raw = event.get();
        EXPECT_TRUE(measure->AddChunkDirect(std::move(event)));
        return AddStem(raw, slot, heightWord);
    }
    CStemChunk* AddStem(CVerticalEventChunk* event, int slot, int32_t heightWord) {
        CStemChunk* stem = CreateStemWithUndo(&doc.Direct(), event, slot, kNoteValueQuarter);
        EXPECT_NE(stem, nullptr);
        EXPECT_NE(CreateNoteHeadWithUndo(&doc.Direct(), stem, heightWord), nullptr);
        return stem;
    }
    static CNoteChunk* Head(const CStemChunk* stem) { return stem->GetNoteHeadAt(0); }

    // Runs `edit` as one undo step, then undoes and redoes it twice: the saved bytes before and after the
    // step come back each time. The step is undone at the end.
    void CheckStep(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(doc, what, kCaptionInsertTie, edit);
    }
    // The stem at a slot of the n-th vertical event of a measure, found afresh after undo and redo.
    CStemChunk* StemAt(int system, int n, int slot = 0) {
        int seen = 0;
        for (const auto& c : doc.Measure(system)->Chunks())
            if (c->GetTag() == kTagVerticalEvent && seen++ == n)
                return dynamic_cast<CStemChunk*>(
                    static_cast<CVerticalEventChunk*>(c.get())->GetVoiceChunk(slot));
        return nullptr;
    }
    CTieChunkData* Tie(CStemChunk* from, CStemChunk* to) {
        return dynamic_cast<CTieChunkData*>(Head(from)->TieToWithUndo(&doc.recorder, Head(to), false));
    }

    SpanDocument doc{4, 1};
    CStemChunk* first = nullptr;
    CStemChunk* second = nullptr;
    CStemChunk* third = nullptr;
    CStemChunk* lower = nullptr;
};

} // namespace

TEST_F(SpanMembers, AssociatingAndDeassociatingMembersUndoToTheSavedBytes) {
    CheckStep("insert tie", [&](COperationRecorder& r) {
        EXPECT_NE(Head(StemAt(0, 0))->TieToWithUndo(&r, Head(StemAt(0, 1)), false), nullptr);
    });
    CheckStep("tie across the barline", [&](COperationRecorder& r) {
        Head(StemAt(0, 1))->TieToNextWithUndo(&r, true, 0);
        EXPECT_NE(Head(StemAt(0, 1))->GetOutgoingTie(), nullptr);
    });
    CheckStep("associate and deassociate", [&](COperationRecorder& r) {
        const int32_t id = r.NextObjectId();
        r.Execute(std::make_unique<COpLongChunkCreate>(doc.Staff(), kTagTieData, id, 0));
        CLongChunkData* tie = doc.Staff()->FindAttachedObject(id);
        EXPECT_TRUE(r.Execute(std::make_unique<COpLongChunkAssociate>(tie, Head(StemAt(0, 0)))));
        EXPECT_TRUE(r.Execute(std::make_unique<COpLongChunkAssociate>(tie, Head(StemAt(1, 0)))));
        EXPECT_TRUE(r.Execute(std::make_unique<COpLongChunkDeassociate>(tie, Head(StemAt(1, 0)))));
    });
    CheckStep("two-note tremolo", [&](COperationRecorder& r) {
        EXPECT_NE(CreateTwoNoteTremoloWithUndo(&r, StemAt(0, 0), StemAt(0, 1)), nullptr);
    });

    // Deleting what holds the members: the undo brings back the links on both sides.
    Tie(first, second);
    doc.recorder.Begin(0);
    auto* tremolo = CreateTwoNoteTremoloWithUndo(&doc.recorder, first, second);
    ASSERT_NE(tremolo, nullptr);
    tremolo->ChangePropertyWithUndo(&doc.recorder, CLongTremoloChunkData::kPropertyStrokes, 3);
    doc.recorder.End();
    CheckStep("delete tie",
              [&](COperationRecorder& r) { Head(StemAt(0, 0))->DeleteOutgoingTieWithUndo(&r); });
    CheckStep("delete tied notehead", [&](COperationRecorder& r) {
        EXPECT_TRUE(Head(StemAt(0, 1))->DeleteWithUndo(&r, nullptr));
        EXPECT_EQ(Head(StemAt(0, 0))->GetOutgoingTie(), nullptr);
    });
    CheckStep("delete tremolo",
              [&](COperationRecorder& r) { StemAt(0, 0)->GetTremolo()->DeleteWithUndo(&r); });
    CheckStep("delete a stem of the tremolo", [&](COperationRecorder& r) {
        EXPECT_TRUE(StemAt(0, 1)->DeleteWithUndo(&r, nullptr));
        EXPECT_EQ(StemAt(0, 0)->GetTremolo(), nullptr);
    });
    // After all the undoing the links are whole again.
    EXPECT_EQ(StemAt(0, 0)->GetTremolo()->GetStrokes(), 3);
    EXPECT_EQ(Head(StemAt(0, 0))->GetTiedNext(), Head(StemAt(0, 1)));
}

TEST_F(SpanMembers, InsertingATieLinksBothHeadsAndRefusesATiedEnd) {
    CTieChunkData* tie = Tie(first, second);
    ASSERT_NE(tie, nullptr);
    EXPECT_EQ(tie->GetFirstNote(), Head(first));
    EXPECT_EQ(tie->GetSecondNote(), Head(second));
    EXPECT_EQ(Head(first)->GetOutgoingTie(), tie);
    EXPECT_EQ(Head(second)->GetIncomingTie(), tie);
    EXPECT_EQ(Head(second)->GetTiedPrevious(), Head(first));
    // B4 at or below the middle line: the tie curves below.
    EXPECT_TRUE(tie->IsBelow());
    EXPECT_EQ(first->GetTiedStem(1), second);
    EXPECT_EQ(second->GetTiedStem(0), first);

    // Either end tied already in that direction: refused.
    EXPECT_EQ(Tie(first, third), nullptr);
    EXPECT_EQ(Head(third)->FindTieSource(), Head(second));
    CTieChunkData* next = Tie(second, third);
    EXPECT_EQ(Head(third)->FindTieSource(), nullptr) << "the source has its outgoing tie";
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(tie->ChainContains(Head(third), 1));
    EXPECT_TRUE(next->ChainContains(Head(first), 0));
    EXPECT_FALSE(next->ChainContains(Head(first), 1));
    EXPECT_EQ(Head(third)->GetSoundingKey(false), Head(first)->GetMidiKey());

    // A head that goes takes itself out of both ties; the ties are then hidden and incomplete.
    std::unique_ptr<CNoteChunk> taken = second->RemoveNotehead(Head(second));
    taken.reset();
    EXPECT_EQ(tie->GetSecondNote(), nullptr);
    EXPECT_EQ(next->GetFirstNote(), nullptr);
    EXPECT_TRUE(tie->IsHidden());
    EXPECT_FALSE(next->IsComplete());
    EXPECT_EQ(Head(first)->GetOutgoingTie(), tie);
}

TEST_F(SpanMembers, AGlissandoRunsToTheNextStemOfTheVoiceAndGoesWithEitherHead) {
    // The head at the same place in the next stem of the voice, inside the measure.
    EXPECT_EQ(Head(first)->FindGlissandoTarget(), Head(second));
    EXPECT_EQ(Head(second)->FindGlissandoTarget(), nullptr);
    EXPECT_EQ(Head(lower)->FindGlissandoTarget(), nullptr);
    EXPECT_TRUE(Head(first)->CanGlissando());
    auto glissOf = [](CNoteChunk* head, CNoteChunk::Link link) {
        return dynamic_cast<CGlissChunkData*>(head->GetLink(link));
    };
    CheckStep("insert glissando", [&](COperationRecorder& r) {
        Head(StemAt(0, 0))->AddGlissandoWithUndo(&r);
        CGlissChunkData* gliss = glissOf(Head(StemAt(0, 0)), CNoteChunk::kOutgoingGlissando);
        ASSERT_NE(gliss, nullptr);
        EXPECT_EQ(gliss->GetFirstNote(), Head(StemAt(0, 0)));
        EXPECT_EQ(gliss->GetSecondNote(), Head(StemAt(0, 1)));
        EXPECT_EQ(glissOf(Head(StemAt(0, 1)), CNoteChunk::kIncomingGlissando), gliss);
        EXPECT_FALSE(Head(StemAt(0, 0))->CanGlissando());
    });

    doc.recorder.Begin(0);
    Head(first)->AddGlissandoWithUndo(&doc.recorder);
    doc.recorder.End();
    ASSERT_NE(glissOf(Head(first), CNoteChunk::kOutgoingGlissando), nullptr);
    CheckStep("delete glissando", [&](COperationRecorder& r) {
        Head(StemAt(0, 0))->DeleteOutgoingGlissandoWithUndo(&r);
        EXPECT_EQ(glissOf(Head(StemAt(0, 1)), CNoteChunk::kIncomingGlissando), nullptr);
    });
    // Undo brings the glissando back with either head it ran from or to.
    for (int n : {0, 1})
        CheckStep("delete a head of the glissando", [&](COperationRecorder& r) {
            EXPECT_TRUE(Head(StemAt(0, n))->DeleteWithUndo(&r, nullptr));
            EXPECT_EQ(glissOf(Head(StemAt(0, 1 - n)),
                              n == 0 ? CNoteChunk::kIncomingGlissando : CNoteChunk::kOutgoingGlissando),
                      nullptr);
        });
}

TEST_F(SpanMembers, TremolosAndTieChainsFixTheVoicesTheMatchingMayGive) {
    auto entryOf = [](CStemChunk* stem) {
        return MakeVoiceMatchInput(*stem->GetVerticalEvent()).event.elements[size_t(stem->GetVoice())];
    };
    doc.recorder.Begin(0);
    const CLongTremoloChunkData* tremolo = CreateTwoNoteTremoloWithUndo(&doc.recorder, first, second);
    doc.recorder.End();
    ASSERT_NE(tremolo, nullptr);
    EXPECT_EQ(entryOf(first)->tremoloVoice, -1) << "the first stem sets the voice";
    EXPECT_EQ(entryOf(second)->tremoloVoice, 0);
    // A stem tied from one that is tied on keeps that stem's voice; the first of a chain keeps none.
    Tie(first, second);
    EXPECT_EQ(entryOf(second)->tiedVoice, 0);
    EXPECT_EQ(entryOf(first)->tiedVoice, -1);
    Tie(second, third);
    EXPECT_EQ(entryOf(third)->tiedVoice, 0);
}

TEST_F(SpanMembers, TieTargetsFollowTheVoicesAndTheReach) {
    EXPECT_EQ(Head(first)->FindTieTarget(), Head(second));
    EXPECT_EQ(Head(second)->FindTieTarget(), Head(third)) << "across the barline";
    EXPECT_EQ(Head(third)->FindTieTarget(), nullptr) << "no event after the last";
    CStemChunk* far = AddStem(doc.Measure(3), 0x3000, 0, kB4);
    EXPECT_EQ(Head(third)->FindTieTarget(), nullptr) << "more than two measures ahead";
    EXPECT_EQ(Head(far)->FindTieSource(), Head(third)) << "the previous event, however far";
    EXPECT_EQ(Head(third)->FindTieSource(), Head(second));
    EXPECT_EQ(Head(lower)->FindTieTarget(), nullptr) << "no G4 after it";
    // Another voice's head of the same height is a candidate when it comes first.
    CStemChunk* near = AddStem(doc.Measure(1), 0x1000, 0, kG4);
    CStemChunk* other = AddStem(near->GetVerticalEvent(), 2, kB4);
    EXPECT_EQ(Head(second)->FindTieTarget(), Head(other));
}

TEST_F(SpanMembers, TieLayoutRunsBetweenTheStemsWithTheCurveOfItsLength) {
    CTieChunkData* tie = Tie(first, second);
    ASSERT_NE(tie, nullptr);
    ASSERT_EQ(tie->Segments().size(), 1u);
    const CLongChunk* segment = tie->Segments()[0];
    // The stems' own x: right of their heads, a head's width after their events.
    const int32_t headShift = CMeasure::kDefaultStaffSpace * 9 / 8;
    EXPECT_EQ(first->GetStemX(-1), first->GetVerticalEvent()->GetX() + headShift);
    EXPECT_EQ(segment->startX, first->GetVerticalEvent()->GetX() + headShift);
    EXPECT_EQ(segment->endX, second->GetVerticalEvent()->GetX() + headShift);
    EXPECT_EQ(segment->widthBefore, 0);
    EXPECT_EQ(segment->widthAfter, 0);
    const int32_t length = segment->endX - segment->startX;
    EXPECT_EQ(tie->GetPoint(CArcChunkData::kEndPoint).x, length);
    // Below: 288 under the heads, the curve height by length negated.
    EXPECT_EQ(tie->GetEndHeight(true), kB4 * 256 - 288);
    EXPECT_EQ(tie->GetEndHeight(false), kB4 * 256 - 288);
    EXPECT_EQ(tie->GetPoint(CArcChunkData::kControl1).y,
              CTieChunkData::CurveHeight(CMeasure::kDefaultStaffSpace, length, true));
    EXPECT_EQ(tie->GetPoint(CArcChunkData::kControl1).x, length / 3);
    // New heads have their side flag set.
    EXPECT_DOUBLE_EQ(tie->GetStartFactor(), 0.2);
    EXPECT_DOUBLE_EQ(tie->GetEndFactor(), 1.2);
    Head(second)->SetLeft(false);
    tie->ChangePropertyWithUndo(&doc.Direct(), CTieChunkData::kPropertyBelow, 0);
    tie->LayoutSegments();
    EXPECT_DOUBLE_EQ(tie->GetEndFactor(), 0.2);
    EXPECT_EQ(tie->GetEndHeight(true), kB4 * 256 + 288);

    // Across the barline: a segment in each measure, the first running to the measure's end.
    CTieChunkData* across = Tie(second, third);
    ASSERT_NE(across, nullptr);
    ASSERT_EQ(across->Segments().size(), 2u);
    EXPECT_EQ(across->Segments()[0]->GetMeasure(), doc.Measure(0));
    EXPECT_EQ(across->Segments()[1]->GetMeasure(), doc.Measure(1));
    EXPECT_EQ(across->Segments()[0]->endX, doc.Measure(0)->GetSystemWidth());
    EXPECT_EQ(across->Segments()[1]->startX, 0);
    EXPECT_EQ(across->Segments()[1]->widthBefore,
              across->Segments()[0]->endX - across->Segments()[0]->startX);
}

TEST_F(SpanMembers, TiedRangesAndNearestHeadsReachOverTheSystemsTheTiesCross) {
    // first, second | third | fourth | (empty): ties second-third and third-fourth cross two line breaks.
    CStemChunk* fourth = AddStem(doc.Measure(2), 0x2000, 0, kB4);
    ASSERT_NE(Tie(second, third), nullptr);
    ASSERT_NE(Tie(third, fourth), nullptr);
    struct Case {
        int system;
        int tieStart, tieEnd, first, last; // systems; -1 for none
    } cases[] = {{0, -1, 1, 0, 2}, {1, 0, 2, 0, 2}, {2, 1, -1, 0, 2}, {3, -1, -1, 3, 3}};
    const auto indexOf = [](const CMeasure* m) { return m ? m->GetSystemIndex() : -1; };
    for (const Case& c : cases) {
        const CMeasure* measure = doc.Measure(c.system);
        EXPECT_EQ(indexOf(measure->GetTieStartMeasure()), c.tieStart) << c.system;
        EXPECT_EQ(indexOf(measure->GetTieEndMeasure()), c.tieEnd) << c.system;
        CMeasure* first = nullptr;
        CMeasure* last = nullptr;
        measure->GetTiedRange(first, last);
        EXPECT_EQ(indexOf(first), c.tieStart < 0 && c.tieEnd < 0 ? c.system : c.first) << c.system;
        EXPECT_EQ(indexOf(last), c.last) << c.system;
    }

    // Recognised heads, 10 x 8: the third centred at (105, 204), the fourth at (105, 210). Below a centre
    // the vertical distance counts double.
    Head(third)->SetRecogRect(CRecogRect::At(0, 100, 200, 110, 208));
    Head(fourth)->SetRecogRect(CRecogRect::At(0, 100, 206, 110, 214));
    int64_t distance = 0;
    EXPECT_EQ(doc.Measure(1)->FindNearestNoteHead(112, 204, false, false, false, &distance), Head(third));
    EXPECT_EQ(distance, 7 * 7);
    EXPECT_EQ(doc.Measure(3)->FindNearestNoteHead(112, 204, false, false, false, &distance), nullptr);
    EXPECT_EQ(distance, INT64_MAX);
    // From the last, empty measure only the previous system has a head.
    EXPECT_EQ(doc.Measure(3)->FindNearestNoteHead(112, 210, false, false, true), Head(fourth));
    EXPECT_EQ(doc.Measure(2)->FindNearestNoteHead(112, 205, false, false, true, &distance), Head(third))
        << "the previous system's head is nearer than the measure's own";
    EXPECT_EQ(distance, 7 * 7 + 2 * 2);
    EXPECT_EQ(doc.Measure(1)->FindNearestNoteHead(112, 206, false, false, true, &distance), Head(fourth))
        << "at equal distance the measure's own head does not replace the next system's";
    EXPECT_EQ(distance, 7 * 7 + 4 * 4);
}

TEST_F(SpanMembers, ASlurBegunAtAStemTakesItsSlotWhenTheVoicesAreReordered) {
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(0), 0x7000);
    ASSERT_NE(slur, nullptr);
    slur->SetVoiceWithUndo(&doc.Direct(), 0);
    ASSERT_FALSE(slur->Members().empty());
    ASSERT_EQ(slur->Members().front(), first);
    slur->SetVoice(2); // a voice its first stem's slot does not have
    doc.recorder.Begin(0);
    first->GetVerticalEvent()->ReorderVoicesWithUndo(&doc.recorder, true);
    doc.recorder.End();
    EXPECT_EQ(slur->GetVoice(), 0);
    // A slur that only passes over a stem keeps its voice.
    slur->SetVoice(2);
    doc.recorder.Begin(0);
    second->GetVerticalEvent()->ReorderVoicesWithUndo(&doc.recorder, true);
    doc.recorder.End();
    EXPECT_EQ(slur->GetVoice(), 2);
}

TEST_F(SpanMembers, TieHeightsByLength) {
    // Lengths of 1, 4, 8 and 16 staff spaces: the comparisons are strict below 4 and inclusive to 8 and 16.
    const int32_t u = CMeasure::kDefaultStaffSpace;
    const struct {
        int32_t spaces;
        int32_t height;
    } cases[] = {{1, 128}, {4, 256}, {8, 256}, {16, 512}, {17, 768}};
    for (const auto& c : cases) {
        EXPECT_EQ(CTieChunkData::CurveHeight(u, c.spaces * u, false), c.height) << c.spaces;
        EXPECT_EQ(CTieChunkData::CurveHeight(u, c.spaces * u, true), -c.height) << c.spaces;
    }
    EXPECT_EQ(CTieChunkData::CurveHeight(u, u - 1, false), 48);
}

TEST_F(SpanMembers, SlursCollectTheStemsOfTheirVoiceAndTheStemsKeepThem) {
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(1), 0x3000);
    ASSERT_NE(slur, nullptr);
    doc.Staff()->RebuildSpanSegments();
    ASSERT_EQ(slur->Members().size(), 4u);
    EXPECT_EQ(slur->CountMemberEvents(), 3);
    EXPECT_TRUE(slur->IsFirstMemberEvent(first->GetVerticalEvent()));
    EXPECT_TRUE(slur->IsLastMemberEvent(third->GetVerticalEvent()));
    EXPECT_FALSE(slur->IsLastMemberEvent(first->GetVerticalEvent()));
    ASSERT_EQ(lower->GetSlurCount(), 1);
    EXPECT_EQ(lower->GetSlur(0), slur);
    EXPECT_EQ(lower->GetSlur(1), nullptr);

    // One voice: the other voice's stem lets go.
    slur->SetVoiceWithUndo(&doc.Direct(), 0);
    EXPECT_EQ(slur->Members().size(), 3u);
    EXPECT_EQ(lower->GetSlurCount(), 0);

    // The direction puts the ends two steps beyond the outermost notes and fits the control points.
    slur->SetDirectionWithUndo(&doc.Direct(), false);
    EXPECT_EQ(slur->GetEndHeight(true), first->GetVerticalEvent()->GetTop(false) + 512);
    EXPECT_EQ(slur->GetEndHeight(false), third->GetVerticalEvent()->GetTop(false) + 512);
    EXPECT_EQ(slur->GetPoint(CArcChunkData::kControl1).y, 768);
    slur->SetDirectionWithUndo(&doc.Direct(), true);
    EXPECT_EQ(slur->GetEndHeight(true), first->GetVerticalEvent()->GetBottom(false) - 512);
    EXPECT_EQ(slur->GetPoint(CArcChunkData::kControl1).y, -768);

    // A stem that goes leaves the slur; a slur that goes leaves its stems.
    EXPECT_TRUE(second->DeleteWithUndo(&doc.Direct(), nullptr));
    EXPECT_EQ(slur->Members().size(), 2u);
    EXPECT_EQ(slur->CountMemberEvents(), 2);
    EXPECT_TRUE(slur->DeleteWithUndo(&doc.Direct()));
    EXPECT_EQ(first->GetSlurCount(), 0);
    EXPECT_EQ(third->GetSlurCount(), 0);
}

TEST_F(SpanMembers, TupletsStartAtTheirFirstMemberAndTakeTheVoiceOfTheBracketSide) {
    CTupletChunkData* tuplet =
        CreateTupletWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(0), 0x7000);
    ASSERT_NE(tuplet, nullptr);
    doc.Staff()->RebuildSpanSegments();
    ASSERT_EQ(tuplet->Members().size(), 3u);
    EXPECT_TRUE(tuplet->StartsAtEvent(first->GetVerticalEvent()));
    EXPECT_FALSE(tuplet->StartsAtEvent(second->GetVerticalEvent()));
    // Above the staff: the highest top, the first of equals (B4 in voice 0).
    tuplet->UpdateVoiceFromMembers();
    EXPECT_EQ(tuplet->GetVoice(), 0);
    tuplet->SetVoice(-1);
    tuplet->SetBracketPosition(0, 0x8800000);
    tuplet->SetBracketPosition(1, 0x8800000);
    tuplet->UpdateVoiceFromMembers();
    EXPECT_EQ(tuplet->GetVoice(), 1) << "below: the lowest bottom is the G4";
}

TEST_F(SpanMembers, TremolosLinkTheirStemsAndFollowThem) {
    // The partner the palette's tremolo tools find: the next stem of the voice in the measure.
    EXPECT_EQ(first->FindUnisonNext(), second);
    EXPECT_EQ(second->FindUnisonNext(), nullptr) << "the next of the voice is in the next measure";
    CLongTremoloChunkData* tremolo = CreateTwoNoteTremoloWithUndo(&doc.Direct(), first, second);
    ASSERT_NE(tremolo, nullptr);
    doc.Staff()->RebuildSpanSegments();
    EXPECT_EQ(first->FindUnisonNext(), nullptr) << "already in a tremolo";
    EXPECT_EQ(tremolo->GetStaff(), doc.Staff());
    EXPECT_EQ(first->GetTremolo(), tremolo);
    EXPECT_TRUE(first->IsFirstOfTremolo());
    EXPECT_FALSE(second->IsFirstOfTremolo());
    EXPECT_EQ(first->GetTremoloPartner(), second);
    EXPECT_EQ(tremolo->StemsPointDown(), first->GetStemHeight() <= 0);
    ASSERT_EQ(tremolo->Segments().size(), 1u);
    const CLongChunk* segment = tremolo->Segments()[0];
    // The stems' own x: right of their heads, a head's width after their events.
    const int32_t headShift = CMeasure::kDefaultStaffSpace * 9 / 8;
    EXPECT_EQ(first->GetStemX(-1), first->GetVerticalEvent()->GetX() + headShift);
    EXPECT_EQ(segment->startX, first->GetVerticalEvent()->GetX() + headShift);
    EXPECT_EQ(segment->endX, second->GetVerticalEvent()->GetX() + headShift);
    EXPECT_EQ(tremolo->GetTotalWidth(), segment->endX - segment->startX);
    const auto stemEnd = [](const CStemChunk* s) {
        return s->GetStemHeight() > 0 ? s->GetTopY(true) : s->GetBottomY(true);
    };
    EXPECT_EQ(tremolo->GetStartY(), stemEnd(first));
    EXPECT_EQ(tremolo->GetEndY(), stemEnd(second));

    // The stem record names the tremolo, and the link comes back from the file.
    zazfix::CounterDocument document;
    CScore loaded;
    const auto bytes = doc.Save();
    CZazReader reader(bytes);
    ASSERT_TRUE(loaded.LoadZAZ(&document, reader, false));
    const CStaff* staff = loaded.GetPart(0)->GetSystemManager()->GetStaff(0);
    ASSERT_EQ(staff->AttachedObjects().size(), 1u);
    auto* copy = dynamic_cast<CLongTremoloChunkData*>(staff->AttachedObjects()[0].get());
    ASSERT_NE(copy, nullptr);
    auto* stem = dynamic_cast<CStemChunk*>(copy->GetFirstStem());
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetTremolo(), copy);

    // A stem that goes leaves the tremolo hidden and incomplete; the tremolo that goes clears the other.
    EXPECT_TRUE(first->DeleteWithUndo(&doc.Direct(), nullptr));
    EXPECT_EQ(second->GetTremolo(), nullptr) << "deleting a stem deletes its tremolo";
    EXPECT_TRUE(doc.Staff()->AttachedObjects().empty());
}

TEST_F(SpanMembers, TiesAndTheirHeadsComeBackFromTheFileLinkedBothWays) {
    Tie(first, second);
    Tie(second, third);
    zazfix::CounterDocument document;
    CScore loaded;
    const auto bytes = doc.Save();
    CZazReader reader(bytes);
    ASSERT_TRUE(loaded.LoadZAZ(&document, reader, false));
    const CStaff* staff = loaded.GetPart(0)->GetSystemManager()->GetStaff(0);
    ASSERT_EQ(staff->AttachedObjects().size(), 2u);
    auto* tie = dynamic_cast<CTieChunkData*>(staff->AttachedObjects()[0].get());
    ASSERT_NE(tie, nullptr);
    ASSERT_TRUE(tie->IsComplete());
    EXPECT_EQ(tie->GetFirstNote()->GetOutgoingTie(), tie);
    EXPECT_EQ(tie->GetSecondNote()->GetIncomingTie(), tie);
    EXPECT_EQ(tie->GetSecondNote()->GetTiedNext()->GetTiedPrevious(), tie->GetSecondNote());
    EXPECT_EQ(tie->Segments().size(), 1u);
    EXPECT_EQ(staff->AttachedObjects()[1]->Segments().size(), 2u);
}

TEST_F(SpanMembers, EveryPrefixAndEveryDamagedByteOfTiedAndSlurredNotesLoadsOrFailsCleanly) {
    Tie(first, second);
    Tie(second, third);
    CreateTwoNoteTremoloWithUndo(&doc.Direct(), first, second);
    CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(1), 0x3000);
    CreateTupletWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(0), 0x7000);
    doc.Staff()->RebuildSpanSegments();
    const auto bytes = doc.Save();
    zazfix::CounterDocument document;
    // The record passes alone, without the progress runner: for the many loads of damaged files.
    const auto readRecords = [&document](CScore& score, const std::vector<uint8_t>& data) {
        score.SetDocument(&document);
        CZazReader reader(data);
        reader.ReadHeader();
        return !reader.Overrun() && score.ReadZAZ(nullptr, reader);
    };
    const auto save = [](const CScore& score) {
        CZazWriter w;
        score.WriteZAZ(w, false);
        return w.Bytes();
    };
    for (size_t n = 0; n < bytes.size(); n += 3) {
        CScore score;
        EXPECT_FALSE(readRecords(score, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n;
    }
    // Ids that name the wrong object or none, counts and lengths that make no sense: whatever loads
    // saves, and every link between a span and its members points both ways.
    for (size_t n = 0; n < bytes.size(); ++n) {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(bytes[n] ^ 0x01)}) {
            std::vector<uint8_t> damaged = bytes;
            damaged[n] = value;
            CScore score;
            if (!readRecords(score, damaged))
                continue;
            (void)save(score);
            for (int p = 0; p < score.GetPartCount(); ++p) {
                const CSystemManager* m = score.GetPart(p)->GetSystemManager();
                for (int k = 0; k < m->GetStaffCount(); ++k)
                    for (const auto& data : m->GetStaff(k)->AttachedObjects()) {
                        if (const auto* tie = dynamic_cast<const CTieChunkData*>(data.get())) {
                            if (tie->GetFirstNote()) {
                                EXPECT_EQ(tie->GetFirstNote()->GetOutgoingTie(), tie) << n;
                            }
                            if (tie->GetSecondNote()) {
                                EXPECT_EQ(tie->GetSecondNote()->GetIncomingTie(), tie) << n;
                            }
                        }
                        if (const auto* tremolo = dynamic_cast<const CLongTremoloChunkData*>(data.get())) {
                            for (CChunk* chunk : {tremolo->GetFirstStem(), tremolo->GetSecondStem()}) {
                                if (auto* stem = dynamic_cast<CStemChunk*>(chunk)) {
                                    EXPECT_EQ(stem->GetTremolo(), tremolo) << n;
                                }
                            }
                        }
                    }
            }
        }
    }
}
