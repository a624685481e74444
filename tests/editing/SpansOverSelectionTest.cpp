// Spans a band of a span tool makes over the notes it takes, driven through the editor's mouse calls as a
// view drives them: where the span begins and ends, and one undo step giving the bytes back.
#include "editing/PaletteSet.h"
#include "editing/ScoreSelection.h"
#include "editing/ToolIds.h"
#include "notation/ArpeggioChunk.h"
#include "notation/LongChunk.h"
#include "notation/NoteChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/PageArrangement.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"
#include "tests/editing/PianoEditor.h"

#include <gtest/gtest.h>

namespace {

// Staff positions two spaces above the top line and below the bottom line of a five-line staff.
constexpr int32_t kTwoSpacesAbove = 0x8800C;
constexpr int32_t kTwoSpacesBelow = 0x87FFC;

class SpansOverSelection : public ::testing::Test {
protected:
    void Open(const char* fixture) {
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenFixtureEditor(fixture, doc, view, editor, &palette));
        palette.SetEditMode(editmode::kToolMask, editmode::kInsert);
        staff = doc.score->GetPart(0)->GetSystemManager()->GetStaff(0);
        for (CVerticalEventChunk* e = staff->FindNextMainEvent(nullptr); e && events.size() < 6;
             e = e->GetNextEvent(false, true))
            events.push_back(e);
        ASSERT_EQ(events.size(), 6u);
    }
    CNoteChunk* Head(CVerticalEventChunk* event) const {
        for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                if (stem->GetNoteHeadCount() > 0)
                    return stem->GetNoteHeadAt(0);
        return nullptr;
    }
    // A band of the tool from above the first event's head to below the last one's, two spaces clear of
    // the staff; from the bottom right corner when `upward`. The band's two corners, as device points.
    std::pair<platform::Point, platform::Point> Band(int tool, int first, int last, bool upward) {
        palette.SelectTool(tool);
        editor->EnsureSynced();
        CHitRect* a = Head(events[size_t(first)])->FindHitRect(nullptr);
        CHitRect* b = Head(events[size_t(last)])->FindHitRect(nullptr);
        // The melody's first line.
        const CBlockStaffRow* row = doc.score->GetPage(0)->Blocks().front()->Rows().front().get();
        if (!a || !b) {
            ADD_FAILURE() << "no hit rectangles";
            return {};
        }
        CScoreDrawContext& dc = editor->DrawContext();
        dc.SelectStaff(row);
        dc.LoadStaffOrigin();
        platform::Point from{dc.DevX(a->left - 100), dc.StaffPositionToY(kTwoSpacesAbove)};
        platform::Point to{dc.DevX(b->right + 100), dc.StaffPositionToY(kTwoSpacesBelow)};
        if (upward)
            std::swap(from, to);
        editor->OnMouseMove(from, 0);
        editor->OnLButtonDown(from, mouseflag::kLeft);
        EXPECT_EQ(editor->GetDragState(), CScoreEditor::kDragSpan);
        editor->OnMouseMove({(from.x + to.x) / 2, (from.y + to.y) / 2}, mouseflag::kLeft);
        editor->OnMouseMove(to, mouseflag::kLeft);
        editor->OnLButtonUp(to);
        return {from, to};
    }
    std::vector<CLongChunkData*> Spans(uint32_t tag) const {
        std::vector<CLongChunkData*> spans;
        for (const auto& d : staff->AttachedObjects())
            if (d->GetTag() == tag)
                spans.push_back(d.get());
        return spans;
    }
    void ExpectOneStepUndone(const std::vector<uint8_t>& before, int32_t steps, const char* what) {
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1) << what;
        doc.history.Undo();
        EXPECT_EQ(doc.Save(), before) << what;
    }

    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    CPaletteSet palette;
    std::unique_ptr<CScoreEditor> editor;
    CStaff* staff = nullptr;
    std::vector<CVerticalEventChunk*> events;
};

// The band over the first three notes of the melody: the slur runs from just before the first to just
// after the third, in their measure.
TEST_F(SpansOverSelection, ASlurRunsFromTheFirstSelectedNoteToTheLast) {
    ASSERT_NO_FATAL_FAILURE(Open("repeats"));
    ASSERT_EQ(events[2]->GetMeasure(), events[0]->GetMeasure())
        << "the fixture's first bar holds three notes";
    const auto before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();
    Band(tool::kLegato, 0, 2, false);
    const std::vector<CLongChunkData*> slurs = Spans(kTagSlurData);
    ASSERT_EQ(slurs.size(), 1u);
    const CLongChunkEnd* begin = slurs[0]->GetBeginMarker();
    const CLongChunkEnd* end = slurs[0]->GetEndMarker();
    ASSERT_TRUE(begin && end);
    EXPECT_EQ(begin->GetMeasure(), events[0]->GetMeasure());
    EXPECT_EQ(begin->GetPosition(), events[0]->GetPosition() - 1);
    EXPECT_EQ(end->GetMeasure(), events[2]->GetMeasure());
    EXPECT_EQ(end->GetPosition(), events[2]->GetPosition() + 1);
    ExpectOneStepUndone(before, steps, "slur");
}

// A pedal line from corner to corner: its baseline at the lower corner, its hooks as tall as the band,
// whichever way the band went. The other pedal tool (16535) makes the other kind; the plain one starts a band
// only where nothing is touched, so it is dragged from above.
TEST_F(SpansOverSelection, APedalLineRunsBetweenTheBandsCorners) {
    ASSERT_NO_FATAL_FAILURE(Open("repeats"));
    const struct {
        int tool;
        bool upward;
        int kind;
    } cases[] = {{tool::kPedalLine, false, CLongPedalChunkData::kNotched},
                 {tool::kPedalNotched, true, CLongPedalChunkData::kPlain}};
    for (const auto& c : cases) {
        const auto before = doc.Save();
        const int32_t steps = doc.history.GetUndoCount();
        Band(c.tool, 0, 2, c.upward);
        const std::vector<CLongChunkData*> lines = Spans(kTagPedalData);
        ASSERT_EQ(lines.size(), 1u) << c.tool;
        auto* line = dynamic_cast<CLongPedalChunkData*>(lines[0]);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetKind(), c.kind) << c.tool;
        ASSERT_EQ(line->Steps().size(), 2u);
        EXPECT_EQ(line->Steps().front()->GetMeasure(), events[0]->GetMeasure());
        EXPECT_LT(line->Steps().front()->GetPosition(), events[0]->GetPosition()) << "left of the first note";
        EXPECT_GT(line->Steps().back()->GetPosition(), events[2]->GetPosition()) << "right of the third";
        // From two spaces below the bottom line to two above the top line of a five-line staff: 16 steps.
        EXPECT_EQ(line->GetBaseHeight(), kTwoSpacesBelow * height::kUnit) << c.tool;
        EXPECT_EQ(line->GetBracketHeight(), 16 * height::kUnit) << c.tool;
        ExpectOneStepUndone(before, steps, "pedal line");
    }
}

// The first chord of the piano piece in both staves, selected: one arpeggio a staff, linked.
TEST_F(SpansOverSelection, AnArpeggioRollsTheSelectedChordsOfBothStaves) {
    ASSERT_NO_FATAL_FAILURE(Open("piano"));
    editor->SelectMeasureRange(0, 0, -1);
    ASSERT_FALSE(editor->GetSelection()->IsEmpty());
    const auto before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();
    ASSERT_TRUE(editor->InsertArpeggioOverSelection());
    CSystemManager* m = doc.score->GetPart(0)->GetSystemManager();
    auto* upper = dynamic_cast<CArpeggioChunk*>(m->GetStaff(0)->FindNextMainEvent(nullptr)->GetArpeggio());
    auto* lower = dynamic_cast<CArpeggioChunk*>(m->GetStaff(1)->FindNextMainEvent(nullptr)->GetArpeggio());
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->GetNext(), lower);
    EXPECT_EQ(lower->GetPrevious(), upper);
    EXPECT_GE(upper->GetTop(), upper->GetBottom());
    // Every notehead of the upper chord is in the roll.
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        auto* stem = dynamic_cast<CStemChunk*>(upper->GetVerticalEvent()->GetVoiceChunk(slot));
        for (int i = 0; stem && i < stem->GetNoteHeadCount(); ++i) {
            EXPECT_TRUE(upper->Covers(height::Step(stem->GetNoteHeadAt(i)->GetHeight())));
        }
    }
    ExpectOneStepUndone(before, steps, "arpeggio");
}

} // namespace
