// Editing in the running program (offscreen) with the mouse: a palette tool chosen by its command, clicks on
// the real view, the note in the score and on the screen, saved and read back, and undone.
#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"
#include "editing/ui/PaletteBar.h"
#include "notation/ClefChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/PageLayout.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "tests/app/ScoreWindowFixture.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using app::CBrevisto4Doc;
using app::CBrevisto4View;

// Staff positions: the middle line and the top line of the own staff.
constexpr int32_t kMiddleLine = 0x88004;
constexpr int32_t kTopLine = 0x88008;
constexpr int kMidiB4 = 71;
// Staves enough for one line to be taller than a page.
constexpr int kTallStaves = 16;
// The sixteenth note of the note flyout.
constexpr int kSixteenthTool = 16405;

class ScoreViewEditTest : public bvtest::ScoreWindowTest {
protected:
    static std::vector<CStemChunk*> Stems(CMeasure* m) {
        std::vector<CStemChunk*> stems;
        for (const auto& c : m->Chunks())
            if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
                for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                    if (auto* s = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot)))
                        stems.push_back(s);
        return stems;
    }
    static QImage Shot(CBrevisto4View* view) {
        view->repaint();
        return view->grab().toImage();
    }
    static bool Differs(const QImage& a, const QImage& b, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return true;
        return false;
    }
    static std::vector<CClefChunk*> Clefs(CMeasure* m) {
        std::vector<CClefChunk*> clefs;
        for (const auto& c : m->Chunks())
            if (auto* clef = dynamic_cast<CClefChunk*>(c.get()))
                clefs.push_back(clef);
        return clefs;
    }
    // Halfway along the first measure of the first row.
    static QPoint MidMeasure(CBrevisto4View* view) {
        CBlockStaffRow* row = FirstRow(view);
        const int32_t width =
            row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
        return ClientPoint(view, row, width / 2, kMiddleLine);
    }
};

TEST_F(ScoreViewEditTest, AQuarterClickedOnTheMiddleLineIsAB4DrawnSavedChangedAndUndone) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetEditor(), nullptr);
    view->setFocus();
    frame_->Commands().Execute(tool::kNoteQuarter);
    ASSERT_EQ(CPaletteSet::Get().GetCurrentTool(), tool::kNoteQuarter);

    CBlockStaffRow* row = FirstRow(view);
    CMeasure* measure = row->Measures().front();
    ASSERT_TRUE(Stems(measure).empty());
    // Halfway along the first measure.
    const int32_t width = row->GetMeasureStart(measure) >= 0 && row->Measures().size() > 1
                              ? row->GetMeasureStart(row->Measures()[1])
                              : row->GetWidth();
    const int32_t x = width / 2;
    const QPoint at = ClientPoint(view, row, x, kMiddleLine);
    const QImage before = Shot(view);
    Click(view, at);

    std::vector<CStemChunk*> stems = Stems(measure);
    ASSERT_EQ(stems.size(), 1u);
    CStemChunk* stem = stems[0];
    EXPECT_EQ(stem->GetNoteValue(), 4);
    ASSERT_EQ(stem->GetNoteHeadCount(), 1);
    EXPECT_EQ(height::Step(stem->GetNoteHeadAt(0)->GetHeight()), 0x8004);
    EXPECT_EQ(stem->GetNoteHeadAt(0)->GetMidiKey(), kMidiB4);
    EXPECT_FALSE(stem->IsStemDown()) << "a head on the middle line takes an upward stem";
    // At the time of the click: the event stands where the pointer's head does, less the head's offset.
    const int32_t position = stem->GetVerticalEvent()->GetPosition();
    // A click lays the pages out again: the rows are new.
    row = FirstRow(view);
    const int32_t expected = measure->XToSystemFraction(x - row->GetStaffSpace() * 9 / 8);
    EXPECT_NEAR(position, expected, 0x8000 / 100);
    EXPECT_TRUE(doc->IsModified());

    // The view's picture changed where the note is.
    const QImage after = Shot(view);
    EXPECT_TRUE(Differs(before, after, QRect(at.x() - 30, at.y() - 40, 60, 80)));

    // Saved and read back the same.
    const std::string saved = tmp_.path().toStdString() + "/saved.zaz";
    ASSERT_TRUE(doc->WriteZAZFile(saved));

    // The same value clicked on the stem adds a head there.
    view->GetEditor()->EnsureSynced();
    CHitRect* stemRect = stem->FindHitRect(nullptr);
    ASSERT_NE(stemRect, nullptr);
    const QPoint onStem = ClientPoint(view, stemRect->row, (stemRect->left + stemRect->right) / 2, kTopLine);
    Click(view, onStem);
    ASSERT_EQ(Stems(measure).size(), 1u);
    EXPECT_EQ(stem->GetNoteHeadCount(), 2);
    EXPECT_NE(stem->FindNoteHeadByPosition(kTopLine), nullptr);

    // Another value on the stem changes the note.
    frame_->Commands().Execute(tool::kNoteEighth);
    view->GetEditor()->EnsureSynced();
    stemRect = stem->FindHitRect(nullptr);
    ASSERT_NE(stemRect, nullptr);
    Click(view, ClientPoint(view, stemRect->row, (stemRect->left + stemRect->right) / 2, kTopLine));
    EXPECT_EQ(Stems(measure).size(), 1u);
    EXPECT_EQ(stem->GetNoteValue(), 5);
    EXPECT_EQ(stem->GetNoteHeadCount(), 2);

    // Undo takes the steps back one by one; the last one removes the note and the view repaints.
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(Stems(measure)[0]->GetNoteValue(), 4);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(Stems(measure)[0]->GetNoteHeadCount(), 1);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Stems(measure).empty());
    // The pointer leaves the page area: no marker stands where the note was.
    QTest::mouseMove(view, QPoint(5, 5));
    const QImage undone = Shot(view);
    ASSERT_EQ(undone.size(), before.size());
    EXPECT_FALSE(Differs(before, undone, QRect(at.x() - 30, at.y() - 40, 60, 80)));

    CBrevisto4Doc* again = Open(saved);
    ASSERT_NE(again, nullptr);
    CMeasure* reread = again->GetScore()->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    std::vector<CStemChunk*> rereadStems = Stems(reread);
    ASSERT_EQ(rereadStems.size(), 1u);
    EXPECT_EQ(rereadStems[0]->GetNoteValue(), 4);
    EXPECT_EQ(rereadStems[0]->GetNoteHeadAt(0)->GetMidiKey(), kMidiB4);
    EXPECT_EQ(rereadStems[0]->GetVerticalEvent()->GetPosition(), position);
}

// With hidden symbols shown and no tool, a click hides or shows what it touches; a hidden note can be
// touched only while hidden symbols are shown.
TEST_F(ScoreViewEditTest, AHiddenNoteIsTouchedOnlyWhileHiddenSymbolsAreShown) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    app_->SetPrefBool(ProgPref::kHiddenSymbolsNotice, false);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CMeasure* measure = FirstRow(view)->Measures().front();
    Click(view, MidMeasure(view));
    ASSERT_EQ(Stems(measure).size(), 1u);
    CStemChunk* stem = Stems(measure)[0];
    const QPoint on = CentreOf(view, stem);

    CPaletteSet& palette = CPaletteSet::Get();
    palette.UncheckTools(true);
    frame_->Commands().Execute(33159); // Hidden Symbols
    ASSERT_TRUE(palette.GetEditMode() & editmode::kHiddenSymbols);
    Click(view, on);
    EXPECT_TRUE(stem->IsHidden());
    Click(view, on);
    EXPECT_FALSE(stem->IsHidden()) << "the hidden note is touched while hidden symbols are shown";
    Click(view, on);
    ASSERT_TRUE(stem->IsHidden());

    frame_->Commands().Execute(33159);
    ASSERT_FALSE(palette.GetEditMode() & editmode::kHiddenSymbols);
    view->GetEditor()->EnsureSynced();
    EXPECT_EQ(stem->FindHitRect(nullptr), nullptr);
    frame_->Commands().Execute(33159);
    view->GetEditor()->EnsureSynced();
    EXPECT_NE(stem->FindHitRect(nullptr), nullptr);
}

// The full-page preview only pages through the score: it is in hand mode, and the way back gives the edit
// mode its every bit again.
TEST_F(ScoreViewEditTest, ThePrintPreviewIsInHandModeAndReturnsTheEditMode) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CPaletteSet& palette = CPaletteSet::Get();
    const uint32_t before = palette.GetEditMode();
    ASSERT_TRUE(before & editmode::kInsert);
    frame_->Commands().Execute(app::ID_VIEW_PRINT_PREVIEW);
    EXPECT_EQ(palette.GetEditMode(), editmode::kHand);
    frame_->Commands().Execute(app::ID_VIEW_RETURN_TO_MAIN);
    EXPECT_EQ(palette.GetEditMode(), before);
    EXPECT_EQ(palette.GetCurrentTool(), tool::kNoteQuarter);
}

// A score opened puts the palette bars back as they were saved: a bar saved hidden is hidden again. A
// quiet open shows it, since otherwise "Reset Tools and Palettes" follows and brings the default bars.
TEST_F(ScoreViewEditTest, OpeningAScorePutsThePaletteBarsBackAsSaved) {
    CPaletteBars* bars = frame_->PaletteBars();
    ASSERT_NE(bars, nullptr);
    CPaletteSet::Get().placements[0] = CPaletteBars::PackPlacement(10, 10, false);
    bars->Bar(0)->show();
    ASSERT_TRUE(bars->Bar(0)->isVisible());
    app::AddRequest(app::REQ_QUIET_OPEN);
    Open(WriteTrebleScore());
    app::ClearRequest(app::REQ_QUIET_OPEN);
    EXPECT_FALSE(bars->Bar(0)->isVisible());
}

// A choice in the note flyout, which the window manager made the active window when it was clicked, gives
// the keyboard back to the score view: the frame's shortcuts (Ctrl+O) work again at once.
TEST_F(ScoreViewEditTest, AChoiceInTheNoteFlyoutGivesTheKeyboardBackToTheScoreView) {
    CBrevisto4View* view = ViewOf(Open(WriteTrebleScore()));
    ASSERT_NE(view, nullptr);
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    view->setFocus();
    frame_->PaletteDock(0)->show();
    auto* notes = dynamic_cast<CBVToolBoxBtn*>(frame_->PaletteBars()->Bar(0)->Controls().front().get());
    ASSERT_NE(notes, nullptr);
    notes->OpenFlyout();
    CBVToolBox* flyout = notes->Flyout();
    ASSERT_NE(flyout, nullptr);
    flyout->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(flyout));
    CBVToolBoxCtrl* sixteenth = flyout->FindButton(kSixteenthTool);
    ASSERT_NE(sixteenth, nullptr);
    // The idle update enables the flyout's tools for the score view.
    flyout->UpdateCommandStates();
    ASSERT_TRUE(sixteenth->isEnabled());
    QTest::mousePress(sixteenth, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(sixteenth, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_FALSE(flyout->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }, 1000));
    EXPECT_EQ(notes->CommandId(), kSixteenthTool) << "the bar shows the choice";

    bvtest::Responder().Clear();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : frame_, Qt::Key_O,
                    Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(bvtest::Responder().FileRequests().size(), 1u) << "Ctrl+O asks for a file";
}

TEST_F(ScoreViewEditTest, EighthsClickedInOneBeatAreBeamedOnlyWithAutomaticBeaming) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteEighth);
    CBlockStaffRow* row = FirstRow(view);
    CMeasure* measure = row->Measures().front();
    const int32_t width =
        row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
    auto clickAt = [&](int32_t x) {
        Click(view, ClientPoint(view, FirstRow(view), x, kMiddleLine));
        view->GetEditor()->EnsureSynced();
    };
    CPaletteSet& palette = CPaletteSet::Get();
    palette.SetEditMode(editmode::kAutoBeaming, 0);
    clickAt(width * 3 / 10);
    clickAt(width * 4 / 10);
    std::vector<CStemChunk*> stems = Stems(measure);
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_EQ(stems[0]->GetBeam(), nullptr);
    EXPECT_EQ(stems[1]->GetBeam(), nullptr);

    palette.SetEditMode(editmode::kAutoBeaming, editmode::kAutoBeaming);
    clickAt(width * 6 / 10);
    clickAt(width * 7 / 10);
    stems = Stems(measure);
    ASSERT_EQ(stems.size(), 4u);
    // Every eighth of the measure now stands in a beam of its beat.
    for (CStemChunk* stem : stems)
        EXPECT_NE(stem->GetBeam(), nullptr);
    EXPECT_EQ(stems[0]->GetBeam(), stems[1]->GetBeam());
    EXPECT_EQ(stems[2]->GetBeam(), stems[3]->GetBeam());
    EXPECT_NE(stems[0]->GetBeam(), stems[2]->GetBeam());
    // The beaming is part of the click's step: undo leaves the third eighth alone in its beat.
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    stems = Stems(measure);
    ASSERT_EQ(stems.size(), 3u);
    EXPECT_NE(stems[0]->GetBeam(), nullptr);
    EXPECT_EQ(stems[2]->GetBeam(), nullptr);
}

// With automatic spacing, the measure is spaced after each note put in: quarters clicked one after the
// other near the end of the bar spread over it by their time, as a loaded score's notes stand.
TEST_F(ScoreViewEditTest, NotesClickedWithAutomaticSpacingSpreadOverTheMeasure) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    CPaletteSet& palette = CPaletteSet::Get();
    palette.SetEditMode(editmode::kAutoSpacing | editmode::kAutoBeaming, editmode::kAutoSpacing);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CMeasure* measure = FirstRow(view)->Measures().front();
    for (int n = 1; n <= 4; ++n) {
        CBlockStaffRow* row = FirstRow(view);
        const int32_t width =
            row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
        Click(view, ClientPoint(view, row, width * 9 / 10, kMiddleLine));
        ASSERT_EQ(Stems(measure).size(), size_t(n)) << "each click puts a new note in";
    }
    std::vector<int32_t> positions;
    for (CStemChunk* stem : Stems(measure))
        positions.push_back(stem->GetVerticalEvent()->GetPosition());
    std::sort(positions.begin(), positions.end());
    // Four quarters fill the bar: the first stands at its start, the last past its middle, and the gaps
    // between them are alike.
    EXPECT_LT(positions[0], 0x1000);
    EXPECT_GT(positions[3], 0x5000);
    const int32_t first = positions[1] - positions[0];
    for (size_t i = 2; i < positions.size(); ++i)
        EXPECT_NEAR(positions[i] - positions[i - 1], first, first / 4) << i;
}

TEST_F(ScoreViewEditTest, ANoteOutsideTheStaffBandIsIgnoredAndARightClickFlipsTheStem) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteHalf);
    CBlockStaffRow* row = FirstRow(view);
    CMeasure* measure = row->Measures().front();
    const int32_t x = row->GetWidth() / (2 * int32_t(row->Measures().size()));
    // 19 half-spaces above the bottom line is the band's edge: nothing; 18 is taken.
    Click(view, ClientPoint(view, row, x, 0x88014));
    EXPECT_TRUE(Stems(measure).empty());
    row = FirstRow(view);
    // A right click inserts the note with the stem the other way.
    const QPoint low = ClientPoint(view, row, x, 0x88002);
    QTest::mouseMove(view, low);
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, low);
    ASSERT_EQ(Stems(measure).size(), 1u);
    EXPECT_EQ(Stems(measure)[0]->GetNoteValue(), 3);
    EXPECT_TRUE(Stems(measure)[0]->IsStemDown());
}

TEST_F(ScoreViewEditTest, ADynamicOnADynamicReplacesItInOneStep) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    CBlockStaffRow* row = FirstRow(view);
    CMeasure* measure = row->Measures().front();
    const int32_t x = row->GetWidth() / (2 * int32_t(row->Measures().size()));
    const QPoint at = ClientPoint(view, row, x, 0x87FFC);
    frame_->Commands().Execute(16510); // piano
    Click(view, at);
    auto dynamics = [&] {
        std::vector<CSimpleMeasureChunk*> found;
        for (const auto& c : measure->Chunks())
            if (c->GetTag() == kTagDynamicsSymbol)
                found.push_back(static_cast<CSimpleMeasureChunk*>(c.get()));
        return found;
    };
    ASSERT_EQ(dynamics().size(), 1u);
    const int32_t position = dynamics()[0]->GetPosition();
    const int32_t height = dynamics()[0]->GetHeight();
    EXPECT_EQ(dynamics()[0]->GetType(), 5);
    // Forte on the piano: the piano goes, the forte takes its place and height.
    frame_->Commands().Execute(16513);
    view->GetEditor()->EnsureSynced();
    CHitRect* rect = dynamics()[0]->FindHitRect(nullptr);
    ASSERT_NE(rect, nullptr);
    const int32_t middle = (rect->top + rect->bottom) / 2;
    CScoreDrawContext& dc = view->GetEditor()->DrawContext();
    dc.SelectStaff(rect->row);
    dc.LoadStaffOrigin();
    const platform::Point s = view->GetScrollPosition();
    Click(view, {dc.DevX((rect->left + rect->right) / 2) - s.x + kRulers,
                 dc.StaffPositionToYFine(middle) - s.y + kRulers});
    ASSERT_EQ(dynamics().size(), 1u);
    EXPECT_EQ(dynamics()[0]->GetType(), 8);
    EXPECT_EQ(dynamics()[0]->GetPosition(), position);
    EXPECT_EQ(dynamics()[0]->GetHeight(), height);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    ASSERT_EQ(dynamics().size(), 1u);
    EXPECT_EQ(dynamics()[0]->GetType(), 5);
}

// The clef tools: a clef clicked on or at the start of a measure that begins with one changes it, elsewhere
// a clef is added; a percussion staff takes no new clef and no key, but its clef can be changed.
TEST_F(ScoreViewEditTest, ClefAndKeyToolsFollowTheClefAndPercussionRules) {
    enum Where { kOnClef, kMeasureStart, kMidMeasure };
    const struct {
        const char* name;
        bool percussion;
        Where where;
        int tool;
        size_t clefs;  // in the first measure afterwards
        int firstType; // of the measure's first clef
        int addedType; // of the clef after it, when one was added
        int keySharps; // -1: the key is not looked at
        bool step;     // the click is an undo step
    } cases[] = {
        {"bass on the treble clef", false, kOnClef, 16448, 1, 2, 0, -1, true},
        {"bass at the start of the measure", false, kMeasureStart, 16448, 1, 2, 0, -1, true},
        {"alto in the middle of the measure", false, kMidMeasure, 16450, 2, 1, 4, -1, true},
        {"octave treble on the treble clef", false, kOnClef, 16453, 1, 7, 0, -1, true},
        {"treble in the middle of a percussion staff", true, kMidMeasure, tool::kTrebleClef, 1, 10, 0, -1,
         false},
        {"bass at the start of a percussion measure", true, kMeasureStart, 16448, 1, 10, 0, -1, false},
        {"treble on the percussion clef", true, kOnClef, tool::kTrebleClef, 1, 1, 0, -1, true},
        {"two sharps on a percussion staff", true, kMidMeasure, 16484, 1, 10, 0, 0, false},
        {"two sharps on a treble staff", false, kMidMeasure, 16484, 1, 1, 0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Choosing the tool that is already current would put it down again.
        CPaletteSet::Get().Reset();
        CBrevisto4Doc* doc = Open(WriteTrebleScore());
        CBrevisto4View* view = ViewOf(doc);
        ASSERT_NE(view, nullptr);
        CStaff* staff = doc->GetScore()->GetPart(0)->GetSystemManager()->GetStaff(0);
        CMeasure* measure = staff->GetMeasure(0);
        if (c.percussion) {
            frame_->Commands().Execute(tool::kPercussionClef);
            Click(view, MidMeasure(view));
            ASSERT_TRUE(staff->HasPercussionClef());
            ASSERT_EQ(Clefs(measure).size(), 1u);
        }
        const int32_t steps = doc->History().GetUndoCount();
        frame_->Commands().Execute(c.tool);
        switch (c.where) {
        case kOnClef: {
            const QPoint at = CentreOf(view, Clefs(measure)[0]);
            ASSERT_GE(at.x(), 0);
            Click(view, at);
            break;
        }
        case kMeasureStart: {
            // The pointer over the staff makes its row current; x is the measure's very start.
            QTest::mouseMove(view, MidMeasure(view));
            CBlockStaffRow* row = FirstRow(view);
            view->GetEditor()->InsertClef(row->x + row->GetMeasureStart(measure), c.tool, false, nullptr);
            break;
        }
        case kMidMeasure:
            Click(view, MidMeasure(view));
            break;
        }
        const std::vector<CClefChunk*> clefs = Clefs(measure);
        ASSERT_EQ(clefs.size(), c.clefs);
        EXPECT_EQ(clefs[0]->GetType(), c.firstType);
        if (c.clefs > 1) {
            EXPECT_EQ(clefs[1]->GetType(), c.addedType);
            EXPECT_GT(clefs[1]->GetPosition(), 0);
        }
        if (c.keySharps >= 0) {
            const CKeySignatureChunk* key = measure->GetKeySignature();
            EXPECT_EQ(key ? key->GetCount() : 0, c.keySharps);
        }
        EXPECT_EQ(doc->History().GetUndoCount(), steps + (c.step ? 1 : 0));
        if (c.step) {
            // One step takes it all back.
            doc->Undo();
            ASSERT_FALSE(Clefs(measure).empty());
            EXPECT_EQ(Clefs(measure)[0]->GetType(), c.percussion ? 10 : 1);
            EXPECT_EQ(Clefs(measure).size(), 1u);
        }
    }
}

// A barline tool clicked inside a system cuts it there: the music right of the click moves into the new
// system after it, whose start barline is the new barline of the tool's kind; one undo step joins them.
TEST_F(ScoreViewEditTest, ABarlineClickedInASystemSplitsItThereInOneStep) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore(4, 4, 2));
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    CSystemManager* manager = doc->GetScore()->GetPart(0)->GetSystemManager();
    CMeasure* measure = manager->GetSystem(0)->GetMeasure(0);
    CBlockStaffRow* row = FirstRow(view);
    const int32_t width =
        row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
    // Two quarters, at a quarter and at three quarters of the measure.
    frame_->Commands().Execute(tool::kNoteQuarter);
    Click(view, ClientPoint(view, FirstRow(view), width / 4, kMiddleLine));
    Click(view, ClientPoint(view, FirstRow(view), width * 3 / 4, kMiddleLine));
    ASSERT_EQ(Stems(measure).size(), 2u);
    const int32_t steps = doc->History().GetUndoCount();

    frame_->Commands().Execute(16457); // double barline
    Click(view, ClientPoint(view, FirstRow(view), width / 2, kMiddleLine));
    ASSERT_EQ(manager->GetSystemCount(), 3);
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);
    CSystem* first = manager->GetSystem(0);
    CSystem* added = manager->GetSystem(1);
    EXPECT_EQ(Stems(first->GetMeasure(0)).size(), 1u);
    EXPECT_EQ(Stems(added->GetMeasure(0)).size(), 1u);
    ASSERT_NE(first->GetEndBarline(), nullptr);
    EXPECT_EQ(first->GetEndBarline(), added->GetStartBarline());
    EXPECT_EQ(first->GetEndBarline()->GetType(), 2);

    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    ASSERT_EQ(manager->GetSystemCount(), 2);
    EXPECT_EQ(Stems(manager->GetSystem(0)->GetMeasure(0)).size(), 2u);

    // A click at the very start of the content would leave an empty system: nothing happens.
    frame_->Commands().Execute(16456);
    view->GetEditor()->EnsureSynced();
    row = FirstRow(view);
    QTest::mouseMove(view, ClientPoint(view, row, width / 2, kMiddleLine));
    view->GetEditor()->InsertBarline(row->x + row->GetMeasureStart(measure), 1);
    EXPECT_EQ(manager->GetSystemCount(), 2);
}

// A pedal mark on a pedal line adds a step to the line where it is clicked, in one undo step.
TEST_F(ScoreViewEditTest, APedalMarkOnAPedalLineAddsAStepThere) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    CMeasure* measure = doc->GetScore()->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    COperationRecorder* recorder = doc->GetUndoRecorder();
    recorder->Begin(44131);
    CLongPedalChunkData* line =
        CreatePedalLineWithUndo(recorder, CLongPedalChunkData::kNotched, measure, 0x0800, measure, 0x7800);
    recorder->End();
    ASSERT_NE(line, nullptr);
    doc->GetScore()->Repaginate(nullptr);
    view->GetEditor()->SyncWithScore();
    ASSERT_EQ(line->Steps().size(), 2u);
    CChunk* segment = nullptr;
    for (const auto& c : measure->Chunks())
        if (dynamic_cast<CLongPedalChunk*>(c.get()))
            segment = c.get();
    ASSERT_NE(segment, nullptr);
    // The pointer over the staff makes its row current; the step goes in the middle of the measure.
    CBlockStaffRow* row = FirstRow(view);
    const int32_t width =
        row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
    QTest::mouseMove(view, ClientPoint(view, row, width / 2, kMiddleLine));
    row = FirstRow(view);
    view->GetEditor()->InsertPedalMark(segment, row->x + width / 2);
    ASSERT_EQ(line->Steps().size(), 3u);
    const int32_t inner = line->Steps()[1]->GetPosition();
    EXPECT_GT(inner, 0x0800);
    EXPECT_LT(inner, 0x7800);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(line->Steps().size(), 2u);
}

// With the pedal tool, the pointer over a notched pedal line touches it and a click adds a step there; over
// the staff, away from the line, a click adds none.
TEST_F(ScoreViewEditTest, ThePedalToolClickedOnAPedalLineAddsAStep) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore());
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    CMeasure* measure = doc->GetScore()->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    COperationRecorder* recorder = doc->GetUndoRecorder();
    recorder->Begin(44131);
    CLongPedalChunkData* line =
        CreatePedalLineWithUndo(recorder, CLongPedalChunkData::kNotched, measure, 0x0800, measure, 0x7800);
    recorder->End();
    ASSERT_NE(line, nullptr);
    doc->GetScore()->Repaginate(nullptr);
    view->GetEditor()->SyncWithScore();
    view->repaint();
    CChunk* segment = nullptr;
    for (const auto& c : measure->Chunks())
        if (dynamic_cast<CLongPedalChunk*>(c.get()))
            segment = c.get();
    ASSERT_NE(segment, nullptr);
    frame_->Commands().Execute(tool::kPedalLine);

    Click(view, MidMeasure(view));
    EXPECT_EQ(line->Steps().size(), 2u);

    // Halfway along the measure, halfway up the line's hook.
    view->GetEditor()->EnsureSynced();
    CBlockStaffRow* row = FirstRow(view);
    const int32_t width =
        row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
    CScoreDrawContext& dc = view->GetEditor()->DrawContext();
    dc.SelectStaff(row);
    dc.LoadStaffOrigin();
    const QPoint at = Client(view, dc.DevX(width / 2),
                             dc.StaffPositionToYFine(line->GetBaseHeight() + line->GetBracketHeight() / 2));
    QTest::mouseMove(view, at);
    EXPECT_EQ(view->GetEditor()->GetTouched() ? view->GetEditor()->GetTouched()->chunk : nullptr, segment);
    Click(view, at);
    ASSERT_EQ(line->Steps().size(), 3u);
    const int32_t inner = line->Steps()[1]->GetPosition();
    EXPECT_GT(inner, 0x0800);
    EXPECT_LT(inner, 0x7800);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(line->Steps().size(), 2u);
}

// A line too tall for its page has its gaps narrowed to fit when the part is paginated. A note clicked into
// it lays the line out again; the page breaks are then paginated again too, so the line still fits its page.
TEST_F(ScoreViewEditTest, ANoteInALineTallerThanItsPageKeepsTheLineOnItsPage) {
    CBrevisto4Doc* doc = Open(WriteTrebleScore(4, 4, 2, kTallStaves));
    ASSERT_NE(doc, nullptr);
    CPart* part = doc->GetScore()->GetPart(0);
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    const auto gaps = [&] {
        int64_t sum = 0;
        for (const auto& row : doc->GetScore()->GetPage(0)->Blocks().front()->Rows())
            sum += int64_t(row->GetGapAbove()) + row->GetGapBelow();
        return sum;
    };
    CPageLayout* page = doc->GetScore()->GetPage(0);
    CSystemBlock* line = page->Blocks().front().get();
    ASSERT_EQ(int(line->Rows().size()), kTallStaves);
    ASSERT_LE(line->GetHeight(), page->GetPrintableHeight());
    const int64_t narrowed = gaps();
    frame_->Commands().Execute(tool::kNoteQuarter);
    Click(view, MidMeasure(view));
    ASSERT_EQ(Stems(part->GetSystemManager()->GetSystem(0)->GetMeasure(0)).size(), 1u);
    EXPECT_EQ(gaps(), narrowed);
    page = doc->GetScore()->GetPage(0);
    EXPECT_LE(page->Blocks().front()->GetHeight(), page->GetPrintableHeight());
}

} // namespace
