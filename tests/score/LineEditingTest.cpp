// Commands on one printed line: splitting it at a barline, its indents, its staves and voices; the
// commands of a staff row; velocity handles of a row.
#include "notation/AccelerandoChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "tests/score/FixtureScores.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace {

using treefix::TreeDocument;

// Fixture with one staff over two systems. The page is 50000 wide without margins and each system
// is 25000, so both fill one line exactly and a split has a neighbour to move.
class LineEditing : public ::testing::Test {
protected:
    LineEditing() {
        treefix::RegisterKinds();
        part = doc.AddPart(1, 2);
        CPageFormat f;
        f.width = 50000;
        f.height = 50000;
        f.leftMargin = f.rightMargin = f.topMargin = f.bottomMargin = 0;
        part->PageFormats().SetMode(CPageFormatList::kLooseLeaf);
        part->PageFormats().SetTemplateFormat(0, f);
        for (int i = 0; i < 2; ++i) {
            System(i)->SetWidth(25000);
            System(i)->GetMeasure(0)->SetShown(true);
        }
        // Paginating comes last, after the page format, widths and shown flags are set, because
        // Line() reads the blocks of the first page.
        part->Paginate(false);
    }
    CSystem* System(int i) const { return part->GetSystemManager()->GetSystem(i); }
    // Looks the first line up on each call. The pointer is borrowed from the page's block list, so
    // the caller must not delete it.
    CSystemBlock* Line() const { return part->GetPage(0)->Blocks()[0].get(); }

    TreeDocument doc;
    CPart* part = nullptr;
};

TEST_F(LineEditing, SplittingALineMovesTheSystemAfterTheBarlineRightOfTheSplitPoint) {
    CSystemBlock* line = Line();
    ASSERT_EQ(line->GetAvailableWidth(), 50000);
    CBarlineChunk* barline = System(0)->GetEndBarline();
    ASSERT_EQ(barline->GetSystemAfter(), System(1));
    // Taken before the split, because the moved system's parameter 4 is compared with the negative
    // of the old line's height.
    const int32_t height = line->GetHeight();
    doc.recorder.Begin(0);
    line->SplitLineAt(doc.recorder, barline, 10000);
    doc.recorder.End();
    // With the split at 10000 on a 50000 line, the left offset is 10000 + 1800 = 11800 and the
    // right one below is 50000 - 10000 + 1800 = 41800. Both systems also give up 1800 of layout
    // width, leaving 23200 each.
    EXPECT_EQ(System(1)->GetFavSysParam(1), 11800);
    EXPECT_EQ(System(0)->GetFavSysParam(2), 41800);
    EXPECT_EQ(System(0)->GetLayoutWidth(), 25000 - 1800);
    EXPECT_EQ(System(1)->GetLayoutWidth(), 25000 - 1800);
    EXPECT_EQ(System(1)->GetFavSysParam(4), -height);
    // A barline without a neighbour splits nothing.
    doc.recorder.Begin(0);
    // The start barline of the first system has no system on its other side, so the command must
    // leave parameter 1 at 0.
    line->SplitLineAt(doc.recorder, System(0)->GetStartBarline(), 10000);
    doc.recorder.End();
    EXPECT_EQ(System(0)->GetFavSysParam(1), 0);
}

TEST_F(LineEditing, AVelocityDragAtOneXChangesNothing) {
    CBlockStaffRow* row = Line()->Rows().front().get();
    // Both ends lie at x 100, so the drag covers no width. It has to report false although the two
    // heights differ.
    EXPECT_FALSE(row->DragVelocities(&doc.recorder, 100, 0x7FF900, 100, 0x800F00));
}

// The line has one regular row and so no other staff to take over the tempo mark. Deleting the row
// therefore clears the chunks and hides the measure in both systems, while the staff itself stays
// in the part.
TEST_F(LineEditing, DeletingTheOnlyRegularRowEmptiesAndHidesItsMeasures) {
    CMeasure* m = System(0)->GetMeasure(0);
    // The mark is made through a recorder of its own, not through the document's. Both this
    // recorder and the mark's id draw on the document's counter.
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    direct.Begin(0);
    CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&direct, m, 0x2000, TakeNextId(doc.counter));
    direct.End();
    ASSERT_NE(mark, nullptr);
    mark->SetTempo(4, 0, 90, true);
    // Lays the page out again with the mark in place. The row is looked up after this, not kept
    // from an earlier layout.
    part->Paginate(false);
    Line()->Rows().front()->DeleteStaff(doc.recorder);
    EXPECT_TRUE(m->Chunks().empty());
    EXPECT_FALSE(m->IsShown());
    EXPECT_FALSE(System(1)->GetMeasure(0)->IsShown());
    EXPECT_EQ(part->GetStaffCount(), 1);
}

// Three staves over three systems on one line, with two voices, a tempo mark and a text on the first staff.
class LineStaves : public ::testing::Test {
protected:
    // Measures are addressed as M(system, staff). Every system gets a quarter on beat 1 of staff 0
    // and on beat 2 of staff 1. System 0 adds a second voice on beat 3 of staff 0, and staff 2
    // stays without notes. Tests below count on this content, for instance on the four velocity
    // handles of the first row.
    LineStaves() : b(doc, 3, 3, 15000) {
        for (int k = 0; k < 3; ++k)
            b.Clef(k, 1);
        b.Time(0, 4, 4);
        b.LinkSignatures();
        for (int i = 0; i < 3; ++i) {
            CStemChunk* stem = b.Chord(i, 0, fixturescores::kBeat4[0], 0, 4, {2});
            if (i == 0) {
                firstStem = stem;
                // The id is kept beside the pointer because undoing a deletion builds a new stem,
                // after which the stored stem pointer must not be used.
                firstEventId = stem->GetVerticalEvent()->GetId();
            }
            b.Chord(i, 1, fixturescores::kBeat4[1], 0, 4, {4});
        }
        b.Chord(0, 0, fixturescores::kBeat4[2], 1, 4, {0}, true);
        CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&b.R(), b.M(0, 0), 0x2000, b.NextId());
        mark->SetTempo(4, 0, 90, true);
        CTextChunk* text = CTextChunk::CreateTextWithUndo(&b.R(), b.M(1, 0), 0x3000);
        text->SetText(CStyledText("dolce", 2));
        // Set on the first system alone, so the split test can see these values arrive in the
        // second system's measure.
        b.M(0, 0)->ChangeParamsWithUndo(b.R(), 900, 800, 300);
    }
    // Finishes the builder's content and lays out the pages. Tests that add chords, marks or
    // hidden measures do so before calling it, and fetch lines and rows afterwards.
    void Lay() {
        b.Finish();
        // The rows build their rectangles from their measures, as drawing does.
        doc.score->RelayoutAllPages();
        ASSERT_EQ(Line()->Entries().size(), 3u);
    }
    CSystemBlock* Line() const { return b.part->GetPage(0)->Blocks()[0].get(); }
    // The index counts the rows of the line, not the staves of the part. With staff 0 hidden
    // throughout, Row(0) is staff 1.
    CBlockStaffRow* Row(int k) const { return Line()->Rows()[size_t(k)].get(); }
    // Runs one edit as a single undo step, with the frame consistency check handed along. The edit
    // receives the recorder and must not open or close a step itself.
    void Check(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(doc, what, 0, edit,
                                  [&] { EXPECT_TRUE(treefix::FrameIsConsistent(*b.part)); });
    }

    TreeDocument doc;
    // Must be declared after the document, since members are constructed in order of declaration
    // and the builder is constructed from it.
    fixturescores::Builder b;
    CStemChunk* firstStem = nullptr;
    int32_t firstEventId = 0;
};

TEST_F(LineStaves, EveryCommandUndoesAndRedoesToTheSameBytes) {
    // Hides staff 2 in the middle system, so the commands also run over a row with a gap in it.
    b.M(1, 2)->SetShown(false);
    Lay();
    std::array<uint8_t, CSystemBlock::kVoiceTableSize> keep{};
    // A 1 keeps a voice and a 0 deletes it. The table has four entries per staff, so the index is
    // staff * 4 + voice.
    keep.fill(1);
    keep[1] = 0; // the lower voice of the first staff
    struct Case {
        const char* what;
        // The cases run one after another on the same document, so each edit looks up its line and
        // rows when it is called and holds no pointer from an earlier case.
        std::function<void(COperationRecorder&)> edit;
    } cases[] = {
        {"split", [&](auto& r) { Line()->SplitLineAt(r, b.System(0)->GetEndBarline(), 5000); }},
        {"show", [&](auto& r) { Line()->SetMeasuresShown(r, 2, false); }},
        {"clear staff", [&](auto& r) { Line()->ClearStaffRange(r, 0, false); }},
        {"row params onward", [&](auto& r) { Line()->ChangeRowMeasureParams(r, 1, 1000, 1100, 500, true); }},
        {"space above", [&](auto& r) { Row(1)->SetMeasureParam0(r, 1234); }},
        {"space below", [&](auto& r) { Row(1)->SetMeasureParam1(r, 1234); }},
        {"staff space", [&](auto& r) { Row(1)->SetMeasureParam2(r, 250); }},
        {"delete voices", [&](auto& r) { Line()->DeleteVoices(r, keep, false); }},
        {"move texts", [&](auto& r) { Row(0)->MoveTextsAndTemposTo(r, *Row(1)); }},
        {"delete staff", [&](auto& r) { Row(0)->DeleteStaff(r); }},
        {"insert staff", [&](auto& r) { Line()->InsertStaffNear(r, Row(1), true, CStaff::kRegular, 0); }},
        {"insert ossia", [&](auto& r) { Line()->InsertStaffNear(r, Row(1), false, CStaff::kOssiaTop, 0); }},
        {"shift",
         [&](auto& r) {
             // Undoing the clear made the stem again: it is found anew through its event.
             auto* event = dynamic_cast<CVerticalEventChunk*>(b.M(0, 0)->FindChunkById(firstEventId));
             // A failed assertion here returns from the edit before the missing event is used.
             ASSERT_NE(event, nullptr);
             auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
             ASSERT_NE(stem, nullptr);
             // The shift acts on the selection, so the stem has to be selected first.
             stem->Select();
             Row(0)->ShiftSelected(r, 2, 0);
         }},
    };
    for (const Case& c : cases)
        Check(c.what, c.edit);
}

TEST_F(LineStaves, SplittingGivesTheNewLineTheStaffSpacingOfTheOldOne) {
    Lay();
    doc.recorder.Begin(0);
    Line()->SplitLineAt(doc.recorder, b.System(0)->GetEndBarline(), 5000);
    doc.recorder.End();
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(b.M(1, 0)->GetParam(n), b.M(0, 0)->GetParam(n)) << n;
    // Guards the loop above, which would also pass if both measures merely held the same default
    // values.
    EXPECT_EQ(b.M(1, 0)->GetParam(2), 300);
}

TEST_F(LineStaves, ShownVoicesAndDeletedVoices) {
    Lay();
    std::array<uint8_t, CSystemBlock::kVoiceTableSize> table{};
    // Filled with a value that is neither 0 nor 1, so an entry the call fails to write is noticed.
    // The zeros expected below must really have been stored.
    table.fill(7);
    Line()->GetShownVoices(table);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[1], 1);
    EXPECT_EQ(table[2], 0);
    // Index 4 is staff 1, voice 0, and index 5 its unused second voice. Index 12 would be a fourth
    // staff, which the part does not have.
    EXPECT_EQ(table[4], 1);
    EXPECT_EQ(table[5], 0);
    EXPECT_EQ(table[12], 0);
    // The table just read serves as the keep table, with voice 0 of staff 0 struck out. Voice 1 of
    // that staff and voice 0 of the next must survive.
    table[0] = 0;
    doc.recorder.Begin(0);
    Line()->DeleteVoices(doc.recorder, table, false);
    doc.recorder.End();
    EXPECT_FALSE(b.M(0, 0)->HasVoice(0));
    EXPECT_TRUE(b.M(0, 0)->HasVoice(1));
    EXPECT_TRUE(b.M(0, 1)->HasVoice(0));
}

TEST_F(LineStaves, ARegularStaffAboveThatTheLineDoesNotShowIsShownInsteadOfInserted) {
    // Hidden in all three systems, because a staff still shown in one of them would keep its row
    // on the line.
    for (int i = 0; i < 3; ++i)
        b.M(i, 0)->SetShown(false);
    Lay();
    ASSERT_EQ(Row(0)->GetStaffIndex(), 1);
    doc.recorder.Begin(0);
    CStaff* got = Line()->InsertStaffNear(doc.recorder, Row(0), false, CStaff::kRegular, 0);
    doc.recorder.End();
    EXPECT_EQ(got, b.Staff(0));
    // The count stays at 3, which tells showing an existing staff apart from inserting a new one.
    EXPECT_EQ(b.part->GetStaffCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(b.M(i, 0)->IsShown()) << i;
}

// In every case listed the new index is that of the row when inserting above, and one more when
// inserting below. Row 2 below gives 3, and row 0 above gives 0. The ossia kind does not change
// the position, even for a top ossia placed below.
TEST_F(LineStaves, InsertedStavesGoWhereTheKindSays) {
    Lay();
    struct Case {
        int row;
        bool below;
        int kind;
        int index;
    } cases[] = {
        {1, false, CStaff::kRegular, 1},    {1, true, CStaff::kRegular, 2},
        {2, true, CStaff::kRegular, 3},     {0, false, CStaff::kRegular, 0},
        {0, false, CStaff::kOssiaTop, 0},   {1, false, CStaff::kOssiaTop, 1},
        {1, true, CStaff::kOssiaBottom, 2}, {2, true, CStaff::kOssiaBottom, 3},
        {1, true, CStaff::kOssiaTop, 2},    {1, false, CStaff::kOssiaBottom, 1},
    };
    for (const Case& c : cases) {
        doc.recorder.Begin(0);
        CStaff* got = Line()->InsertStaffNear(doc.recorder, Row(c.row), c.below, c.kind, 0);
        doc.recorder.End();
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(b.part->GetStaffCount(), 4);
        EXPECT_EQ(got->GetIndex(), c.index) << c.row << c.below << c.kind;
        EXPECT_EQ(got->GetOssiaKind(), c.kind);
        // Takes the staff out again, so the next case starts from three staves and its row number
        // means the same row. The returned pointer is not used after this.
        doc.history.Undo();
    }
}

TEST_F(LineStaves, DeletingAStaffFromTheLineHandsItsTextsDownAndKeepsTheKey) {
    Lay();
    Row(0)->DeleteStaff(doc.recorder);
    EXPECT_FALSE(b.M(0, 0)->IsShown());
    EXPECT_TRUE(b.M(0, 0)->Chunks().empty());
    auto holds = [](const CMeasure* m, uint32_t tag) {
        return std::any_of(m->Chunks().begin(), m->Chunks().end(),
                           [tag](const auto& c) { return c->GetTag() == tag; });
    };
    // Each item moves to the next staff within its own system: the tempo mark from M(0, 0) to M(0,
    // 1), the text from M(1, 0) to M(1, 1).
    EXPECT_TRUE(holds(b.M(0, 1), kTagTempoMark));
    EXPECT_TRUE(holds(b.M(1, 1), MakeTag("text")));
    // The staff is hidden on this line but remains in the part.
    EXPECT_EQ(b.part->GetStaffCount(), 3);
}

TEST_F(LineStaves, DefaultVelocitiesUnderAHairpinFollowTheHairpin) {
    // Four quarters on the third staff of the first system, the third one set to 100.
    CStemChunk* stems[4];
    for (int k = 0; k < 4; ++k)
        stems[k] = b.Chord(0, 2, fixturescores::kBeat4[k], 0, 4, {2});
    // A velocity set on the note itself takes precedence over the value the hairpin would give.
    stems[2]->GetNoteHeadAt(0)->SetVelocity(100);
    // From the measure's start to its end, whatever the spacing does to the events' positions.
    CHairpinChunkData* hairpin =
        CreateHairpinWithUndo(&b.R(), CDynamicsChunkData::kCrescendo, b.M(0, 2), 0, b.M(0, 2), 0x7FFF);
    Lay();
    ASSERT_EQ(hairpin->Members().size(), 4u);
    CBlockStaffRow* row = Row(2);
    const auto heights = row->ComputeVelocityHeights();
    ASSERT_EQ(heights.size(), 4u);
    std::vector<int> velocities;
    // Turns each height back into a velocity: distance from the bottom of the band, divided by the
    // height of one velocity step.
    for (const auto& h : heights)
        velocities.push_back((h.second - CBlockStaffRow::kVelocityBandBottom) /
                             CBlockStaffRow::kVelocityStep);
    // Sorted so that the test does not depend on the order of the heights. The ramp rises 55 / 3 =
    // 18.33 per beat, and the set 100 still falls third, between 68 and 105.
    std::sort(velocities.begin(), velocities.end());
    // 50 to 105 over three beats: 50, 68, 86 (its own 100 instead), 105.
    EXPECT_EQ(velocities, (std::vector<int>{50, 68, 100, 105}));
}

// The tempo line's handles: x and tempo of each, in x order.
std::vector<std::pair<int32_t, int>> TempoLine(CScore& score, CBlockStaffRow& row) {
    // The line has to be built before its handles are read. The row holds indices, while the
    // handles themselves live in a pool of the score.
    row.BuildTempoLine();
    std::vector<std::pair<int32_t, int>> line;
    for (int32_t index : row.TempoHandles()) {
        const CControllerHandle& h = score.TempoHandles().Get(index);
        line.emplace_back(h.left,
                          (h.top - CBlockStaffRow::kTempoHeightBase) / CBlockStaffRow::kTempoHeightStep);
    }
    return line;
}

TEST_F(LineStaves, ARowWithoutTempoMarksHasAnEmptyTempoLine) {
    Lay();
    EXPECT_TRUE(TempoLine(*doc.score, *Row(1)).empty());
    // An empty line still counts as built, so having no handles cannot be taken to mean that the
    // line is yet to be built.
    EXPECT_TRUE(Row(1)->TempoLineBuilt());
    // The two heights differ by 0xB9A = 2970 for 90 beats per minute, that is 33 units for each.
    EXPECT_EQ(CBlockStaffRow::TempoHeight(30), 0x7FF900);
    EXPECT_EQ(CBlockStaffRow::TempoHeight(120), 0x80049A);
}

TEST_F(LineStaves, AnAccelerandoAfterAFastTempoStopsAtTheFastestTempo) {
    // A tempo of 160 at the start of the second measure, then 100 % to 150 % over its first two beats.
    CTempoMarkChunk* fast = CreateTempoMarkWithUndo(&b.R(), b.M(1, 1), 0x0100, b.NextId());
    fast->SetTempo(4, 0, 160, true);
    CStemChunk* a = b.Chord(1, 1, fixturescores::kBeat4[0], 0, 4, {2});
    CStemChunk* c = b.Chord(1, 1, fixturescores::kBeat4[2], 0, 4, {2});
    (void)a;
    (void)c;
    // The range opens one position before beat 1 and closes one after beat 3, so the chords on
    // both beats lie inside it.
    CreateAccelerandoWithUndo(&b.R(), b.M(1, 1), fixturescores::kBeat4[0] - 1, b.M(1, 1),
                              fixturescores::kBeat4[2] + 1, CAccelerandoChunkData::kAccelerando);
    Lay();
    const auto line = TempoLine(*doc.score, *Row(1));
    // The mark, eleven handles along the change from 160 up to 240 limited to 200, and one back at 160.
    ASSERT_EQ(line.size(), 13u);
    // Compares x alone and accepts equal neighbours, which is needed because the last two handles
    // share one x.
    EXPECT_TRUE(std::is_sorted(line.begin(), line.end(),
                               [](const auto& x, const auto& y) { return x.first < y.first; }));
    EXPECT_EQ(line[0].second, 160);
    EXPECT_EQ(line[1].second, 160);
    EXPECT_EQ(line[11].second, 200);
    EXPECT_EQ(line[12].second, 160);
    // The return to 160 happens at the very x where the change ends, so the line drops vertically
    // there.
    EXPECT_EQ(line[12].first, line[11].first);
    EXPECT_LT(line[1].first, line[11].first);
}

TEST_F(LineStaves, DraggingATempoHandleDeletesTheMarksItPasses) {
    CTempoMarkChunk* one = CreateTempoMarkWithUndo(&b.R(), b.M(1, 1), 0x1000, b.NextId());
    one->SetTempo(4, 0, 100, true);
    CTempoMarkChunk* two = CreateTempoMarkWithUndo(&b.R(), b.M(1, 1), 0x5000, b.NextId());
    two->SetTempo(4, 0, 140, true);
    Lay();
    const auto line = TempoLine(*doc.score, *Row(1));
    // Only the two marks made here count, as the fixture's own mark belongs to staff 0.
    ASSERT_EQ(line.size(), 2u);
    const int32_t x1 = line[0].first;
    const int32_t x2 = line[1].first;
    // From the first mark's x to the second's: the second goes, the first stays.
    doc.recorder.Begin(0);
    EXPECT_TRUE(Row(1)->DeleteTempoMarksBetween(&doc.recorder, x1, x2));
    doc.recorder.End();
    // The range leaves out the x where it opens and takes in the x where it ends. The first mark
    // may therefore still be read, while the second is gone and its pointer must not be followed.
    EXPECT_EQ(one->GetMeasure(), b.M(1, 1));
    auto holds = [](const CMeasure* m, const CChunk* chunk) {
        return std::any_of(m->Chunks().begin(), m->Chunks().end(),
                           [chunk](const auto& c) { return c.get() == chunk; });
    };
    EXPECT_TRUE(holds(b.M(1, 1), one));
    EXPECT_EQ(std::count_if(b.M(1, 1)->Chunks().begin(), b.M(1, 1)->Chunks().end(),
                            [](const auto& c) { return c->GetTag() == kTagTempoMark; }),
              1);
    // Backwards over nothing new: nothing goes.
    EXPECT_FALSE(Row(1)->DeleteTempoMarksBetween(&doc.recorder, x1, x1 - 1));
}

TEST_F(LineStaves, PaintingTheTempoLineFlattensItOverTheRange) {
    // What the tempo tool left (hidden) and what the musician wrote (shown) along the second measure.
    const std::array<std::pair<int32_t, bool>, 3> marks = {
        {{0x1000, false}, {0x3000, true}, {0x5000, false}}};
    std::vector<CTempoMarkChunk*> made;
    for (auto [position, visible] : marks) {
        made.push_back(CreateTempoMarkWithUndo(&b.R(), b.M(1, 1), position, b.NextId()));
        made.back()->SetTempo(4, 0, 100, visible);
    }
    Lay();
    std::vector<int32_t> x;
    for (const CTempoMarkChunk* mark : made)
        x.push_back(b.M(1, 1)->GetDrawX() + mark->GetX());
    ASSERT_TRUE(std::is_sorted(x.begin(), x.end()));
    // Must be strict: a second mark at the same x as the first would sit on the open edge of the
    // range and be spared.
    ASSERT_LT(x[0], x[1]);
    // A range that starts and ends at the same x edits nothing.
    EXPECT_FALSE(Row(1)->EditTempoLine(&doc.recorder, x[0], CBlockStaffRow::TempoHeight(80), x[0]));
    // From the third mark back to the first (either way round): the first, where the range opens, stays.
    bvtest::CheckUndoRedoStep(doc, "paint", 0, [&](COperationRecorder& r) {
        // The extra bit lies above the heights themselves, and the result must still be 80, so it
        // must not be read as part of the tempo.
        EXPECT_TRUE(Row(1)->EditTempoLine(&r, x[2], CBlockStaffRow::TempoHeight(80) | 0x8000000, x[0]));
        EXPECT_EQ(made[0]->GetBpm(), 100);
        // The shown mark stays and takes the painted tempo, while the hidden one at 0x5000 is
        // removed. That leaves two of the three.
        EXPECT_EQ(made[1]->GetBpm(), 80);
        EXPECT_EQ(std::count_if(b.M(1, 1)->Chunks().begin(), b.M(1, 1)->Chunks().end(),
                                [](const auto& c) { return c->GetTag() == kTagTempoMark; }),
                  2);
    });
}

TEST_F(LineStaves, AVelocityDragRisesWithXAndStaysInsideTheBand) {
    Lay();
    CBlockStaffRow* row = Row(0);
    row->BuildVelocityHandles();
    // Three first-voice quarters, one per system, plus the second-voice quarter in system 0.
    ASSERT_EQ(row->VelocityHandles().size(), 4u);
    // From below the band at the row's start to above it at the row's end.
    doc.recorder.Begin(0);
    EXPECT_TRUE(row->DragVelocities(&doc.recorder, 0, 0x7FF000, row->GetWidth(), 0x801000));
    doc.recorder.End();
    std::vector<int> velocities;
    for (int32_t index : row->VelocityHandles()) {
        const CControllerHandle& h = doc.score->VelocityHandles().Get(index);
        velocities.push_back(static_cast<CVerticalEventChunk*>(h.event)->GetAverageVelocity());
    }
    ASSERT_EQ(velocities.size(), 4u);
    // Relies on the handles being in x order. Equal neighbours pass, as velocities held at either
    // limit may repeat.
    EXPECT_TRUE(std::is_sorted(velocities.begin(), velocities.end()));
    EXPECT_GE(velocities.front(), 0);
    EXPECT_LE(velocities.back(), 127);
    // Above the band everywhere: the largest velocity, not one past it.
    doc.recorder.Begin(0);
    // Equal heights at both ends make a level drag, so each event must be held at 127.
    row->DragVelocities(&doc.recorder, 0, 0x802000, row->GetWidth(), 0x802000);
    doc.recorder.End();
    for (int32_t index : row->VelocityHandles())
        EXPECT_EQ(static_cast<CVerticalEventChunk*>(doc.score->VelocityHandles().Get(index).event)
                      ->GetAverageVelocity(),
                  127);
}

} // namespace
