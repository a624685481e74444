// What the editor adds to the pages it draws: the velocity strokes and the tempo line while those
// controllers are shown, and the band and bars of the current line while a spacing dialog is open.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "platform/RecordingDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/SelectionRect.h"
#include "score/HitRect.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "tests/editing/PianoEditor.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr platform::ColorRef Rgb(int r, int g, int b) {
    return static_cast<platform::ColorRef>(r | (g << 8) | (b << 16));
}

class EditorOverlays : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette)); }
    // Pens of the colour among the calls of one drawing of the first page.
    size_t PensOf(platform::ColorRef color) {
        platform::RecordingDeviceContext dc;
        editor->DrawScore(dc, editor->GetPageRect(0));
        const auto pens = dc.CallsOf("SelectPen");
        return static_cast<size_t>(
            std::count_if(pens.begin(), pens.end(), [color](const auto& c) { return c.color == color; }));
    }

    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    CPaletteSet palette;
    std::unique_ptr<CScoreEditor> editor;
};

TEST_F(EditorOverlays, ControllersShowOnlyWhileTheyAreShown) {
    const platform::ColorRef velocity = Rgb(0, 170, 0);
    const platform::ColorRef tempo = Rgb(255, 128, 0);
    EXPECT_EQ(PensOf(velocity), 0u);
    EXPECT_EQ(PensOf(tempo), 0u);
    editor->SetControllerStyle(1);
    editor->ShowVelocityControllers();
    // One stroke per event with notes.
    EXPECT_GT(PensOf(velocity), 20u);
    EXPECT_EQ(PensOf(tempo), 0u);
    editor->ShowTempoControllers();
    EXPECT_EQ(PensOf(velocity), 0u);
    // No tempo marks: one segment at the start tempo for each line's first row.
    EXPECT_GT(PensOf(tempo), 0u);
    // Hidden controllers draw nothing.
    editor->SetControllerStyle(0);
    EXPECT_EQ(PensOf(tempo), 0u);
}

TEST_F(EditorOverlays, TheCurrentLineIsMarkedWhileASpacingDialogIsOpen) {
    const platform::Rect page = editor->GetPageRect(0);
    editor->HitTest({page.left + 200, page.top + 200}, false, false);
    ASSERT_NE(editor->GetCurrentBlock(), nullptr);
    auto polygons = [&] {
        platform::RecordingDeviceContext dc;
        editor->DrawScore(dc, editor->GetPageRect(0));
        return dc.CallsOf("Polygon").size();
    };
    const size_t before = polygons();
    editor->SetHighlightFlags(true, true);
    // The marker triangle at the current row.
    EXPECT_EQ(polygons(), before + 1);
    editor->SetHighlightFlags(false, false);
    EXPECT_EQ(polygons(), before);
}

TEST_F(EditorOverlays, ARubberBandTakesTheObjectsAndMeasuresOfTheRowsItCrosses) {
    CPageLayout* page = doc.score->GetPage(editor->GetPageIndex());
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->Blocks().empty());
    const CBlockStaffRow* first = page->Blocks()[0]->Rows().front().get();
    CScoreDrawContext& dc = editor->DrawContext();
    dc.SelectStaff(first);
    const CDeviceRect staff = dc.GetCurrentStaffRect();
    // Over the first row's first quarter of its width, from above its top line to below its bottom one.
    const double z = dc.zoom * 0.01;
    const int32_t left = first->x;
    const int32_t right = first->x + first->GetWidth() / 4;
    CSelectionRect band;
    band.Start(SetZoomedSize({left, static_cast<int32_t>((staff.top - 10) / z)}, dc.zoom));
    band.Track(SetZoomedSize({right, static_cast<int32_t>((staff.bottom + 10) / z)}, dc.zoom));
    std::vector<CHitRect*> touched;
    page->SelectInRect(dc, band, editmode::kSelect, 0, 0, touched);
    EXPECT_FALSE(touched.empty());
    for (const CHitRect* r : touched)
        EXPECT_EQ(r->row, first);
    std::vector<CMeasure*> measures;
    page->CollectMeasuresInRect(dc, band, measures);
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures[0], first->Measures().front());
    // The part asks every page: the band lies on this one only, so the others add nothing.
    CPart* part = page->GetPart();
    ASSERT_NE(part, nullptr);
    ASSERT_GT(part->GetPageCount(), 1);
    std::vector<CHitRect*> fromPart;
    std::vector<CMeasure*> measuresFromPart;
    part->SelectInRect(dc, &band, editmode::kSelect, 0, 0, fromPart);
    part->CollectMeasuresInRect(dc, &band, measuresFromPart);
    EXPECT_EQ(fromPart, touched);
    EXPECT_EQ(measuresFromPart, measures);
    // Without a band the part does nothing.
    fromPart.clear();
    measuresFromPart.clear();
    part->SelectInRect(dc, nullptr, editmode::kSelect, 0, 0, fromPart);
    part->CollectMeasuresInRect(dc, nullptr, measuresFromPart);
    EXPECT_TRUE(fromPart.empty());
    EXPECT_TRUE(measuresFromPart.empty());
    // A band in the page's margin takes nothing.
    CSelectionRect empty;
    empty.Start(SetZoomedSize({0, 0}, dc.zoom));
    empty.Track(SetZoomedSize({10, 10}, dc.zoom));
    touched.clear();
    measures.clear();
    page->SelectInRect(dc, empty, editmode::kSelect, 0, 0, touched);
    page->CollectMeasuresInRect(dc, empty, measures);
    EXPECT_TRUE(touched.empty());
    EXPECT_TRUE(measures.empty());
}

// A select drag's band is drawn over the page while its frame is shown; the flag the view passes before a
// left click takes a band left over from another drag off the screen, and the next drawing of that band
// has nothing to erase.
TEST_F(EditorOverlays, TheRubberBandFlagTakesALeftoverBandOffTheScreen) {
    palette.SetEditMode(~0u, editmode::kSelect);
    CPageLayout* page = doc.score->GetPage(editor->GetPageIndex());
    ASSERT_NE(page, nullptr);
    const CBlockStaffRow* first = page->Blocks()[0]->Rows().front().get();
    CScoreDrawContext& dc = editor->DrawContext();
    dc.SelectStaff(first);
    dc.LoadStaffOrigin();
    const platform::Point at{dc.DevX(first->GetWidth() / 2), dc.StaffPositionToY(0x88004)};
    ASSERT_TRUE(editor->OnRButtonDown(at, 0));
    ASSERT_NE(editor->GetRubberBand(), nullptr);
    editor->OnMouseMove({at.x + 60, at.y + 40}, mouseflag::kRight);
    const auto bandFrames = [this] {
        platform::RecordingDeviceContext out;
        editor->DrawOverlays(out);
        return out.CallsOf("FillSolidRect").size();
    };
    EXPECT_EQ(bandFrames(), 4u);
    editor->SetRubberBandFlag(0);
    EXPECT_FALSE(editor->GetRubberBand()->IsShown());
    EXPECT_TRUE(editor->GetRubberBand()->IsFirstDraw());
    EXPECT_EQ(bandFrames(), 0u);
    editor->SetRubberBandFlag(1);
    EXPECT_EQ(bandFrames(), 4u);
    editor->OnRButtonUp({at.x + 60, at.y + 40});
    EXPECT_EQ(editor->GetRubberBand(), nullptr);
    // Without a band the flag is nothing.
    editor->SetRubberBandFlag(0);
    EXPECT_EQ(bandFrames(), 0u);
}

} // namespace
