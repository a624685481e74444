// The palettes as windows (offscreen): flyouts that show the chosen tool on their parent button, the
// key-signature grid, the spring-loaded tempo slider, placements kept on the screen and the bar that
// replaces or cascades from another.
#include "editing/ui/PaletteBar.h"
#include "editing/ui/ToolFaces.h"
#include "platform/CommandTarget.h"
#include "platform/ui/CommandTable.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Records the commands the boxes post.
class Recorder : public platform::CommandTarget {
public:
    bool OnCmdMsg(unsigned id, platform::CmdUI* update) override {
        if (update) {
            update->Enable(true);
            return true;
        }
        executed.push_back(id);
        return true;
    }
    std::vector<unsigned> executed;
};

struct ProgramPrefs : IPropertiesOwner {
    ProgramPrefs() {
        DefineProgramPreferences(*this);
        SetProgramOwner(this);
    }
    ~ProgramPrefs() override { SetProgramOwner(nullptr); }
};

class ToolBoxTest : public ::testing::Test {
protected:
    ProgramPrefs prefs;
    void SetUp() override {
        commands.SetRouter([this] { return std::vector<platform::CommandTarget*>{&target}; });
        bars = std::make_unique<CPaletteBars>(&frame, &commands, palette);
        bars->SetWorkArea(QRect(0, 0, 1000, 700));
        ASSERT_TRUE(bars->BuildBars());
    }
    static void ClickLeft(QWidget* w) {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(3, 3));
        QCoreApplication::processEvents();
    }
    CBVToolBoxBtn* Button(CBVToolBox* box, int id) {
        for (const auto& c : box->Controls())
            if (c->CommandId() == id)
                return dynamic_cast<CBVToolBoxBtn*>(c.get());
        return nullptr;
    }

    QWidget frame;
    platform::CommandTable commands;
    Recorder target;
    CPaletteSet palette;
    std::unique_ptr<CPaletteBars> bars;
};

TEST_F(ToolBoxTest, HoldingTheNotesButtonOpensItsFlyoutAndAChoiceShowsOnTheBar) {
    CPaletteBar* notes = bars->Bar(0);
    notes->show();
    CBVToolBoxBtn* parent = Button(notes, tool::kNoteQuarter);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(parent->Flyout(), nullptr);
    QTest::mousePress(parent, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(parent->IsFlyoutTimerRunning());
    // The hold opens the flyout after its delay and posts the tool; a busy machine may take longer to
    // deliver the timer and the posted command.
    CBVToolBox* flyout = parent->Flyout();
    EXPECT_TRUE(QTest::qWaitFor([&] { return flyout->isVisible() && !target.executed.empty(); },
                                CBVToolBoxBtn::kFlyoutDelayMs + 5000));
    // The held button chose the tool it shows; the flyout opens to its right.
    EXPECT_EQ(target.executed, std::vector<unsigned>{tool::kNoteQuarter});
    EXPECT_GE(flyout->frameGeometry().left(), parent->mapToGlobal(QPoint(parent->width(), 0)).x() - 1);
    CBVToolBoxBtn* sixteenth = Button(flyout, 16405);
    ASSERT_NE(sixteenth, nullptr);
    ClickLeft(sixteenth);
    EXPECT_EQ(parent->CommandId(), 16405);
    EXPECT_EQ(parent->FaceTool(), 16405);
    EXPECT_FALSE(flyout->isVisible());
    EXPECT_EQ(target.executed.back(), 16405u);

    // A tool chosen by key with the flyout closed still shows on the bar.
    notes->PropagateTool(16407);
    EXPECT_EQ(parent->CommandId(), 16407);
    // A flyout dragged away from where it opened stays open after a choice.
    parent->OpenFlyout();
    flyout->move(flyout->pos() + QPoint(40, 40));
    ClickLeft(Button(flyout, 16404));
    EXPECT_TRUE(flyout->isVisible());
    EXPECT_EQ(parent->CommandId(), 16404);
}

// A flyout that took the keyboard when it opened gives it back to the frame's view when a choice closes
// it: the frame's shortcuts and the view's keys work again at once.
TEST_F(ToolBoxTest, AClosedFlyoutGivesTheKeyboardBackToTheView) {
    QLineEdit* view = new QLineEdit(&frame);
    frame.show();
    frame.activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    CPaletteBar* notes = bars->Bar(0);
    CBVToolBoxBtn* parent = Button(notes, tool::kNoteQuarter);
    ASSERT_NE(parent, nullptr);
    parent->OpenFlyout();
    CBVToolBox* flyout = parent->Flyout();
    // As a window manager does when the flyout is clicked.
    flyout->windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == flyout; }, 1000));
    ClickLeft(Button(flyout, 16405));
    ASSERT_FALSE(flyout->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &frame; }, 1000));
    EXPECT_EQ(QApplication::focusWidget(), view);
}

// The view's arrow keys have no button: the note and rest tools name them in their tips, beside their own
// key; other tools keep their one line.
TEST_F(ToolBoxTest, NoteAndRestTipsNameTheArrowKeys) {
    const struct {
        int id;
        bool arrows;
    } cases[] = {{tool::kNoteBreve, true}, {tool::kNote128th, true}, {tool::kRestBreve, true},
                 {tool::kRest128th, true}, {tool::kCluster, false},  {tool::kBarline, false}};
    for (const auto& c : cases) {
        CBVToolBoxBtn* button = dynamic_cast<CBVToolBoxBtn*>(bars->Bar(0)->FindButton(c.id));
        if (!button)
            for (int bar = 1; bar < 7 && !button; ++bar)
                button = dynamic_cast<CBVToolBoxBtn*>(bars->Bar(bar)->FindButton(c.id));
        ASSERT_NE(button, nullptr) << c.id;
        const QString tip = button->toolTip();
        EXPECT_EQ(tip.contains("Ctrl+Up / Ctrl+Down"), c.arrows) << c.id << " " << tip.toStdString();
        EXPECT_FALSE(tip.startsWith("\n")) << c.id;
    }
}

TEST_F(ToolBoxTest, TheKeySignatureFlyoutIsTwoRowsOfEightWithABlankCell) {
    CBVToolBoxCtrl* button = bars->Bar(2)->FindButton(16490);
    ASSERT_NE(button, nullptr);
    CBVToolBox* keys = button->Flyout();
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->Controls().size(), 16u);
    keys->LayoutColumns();
    std::set<int> rows;
    for (const auto& c : keys->Controls())
        rows.insert(c->y());
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(keys->Controls()[8]->CommandId(), -1);
    EXPECT_EQ(keys->Controls()[8]->y(), keys->Controls()[15]->y());
    keys->show();
    target.executed.clear();
    ClickLeft(keys->Controls()[8].get());
    EXPECT_TRUE(target.executed.empty());
}

TEST_F(ToolBoxTest, TheTempoSliderScalesAndSpringsBack) {
    CBVToolBox box(&frame, tool::kFirstBar, &commands);
    auto slider = std::make_unique<CBVToolBoxSlider>(&box);
    std::vector<uint32_t> sent;
    slider->sendMessage = [&](uint32_t m) { sent.push_back(m); };
    slider->show();
    box.show();
    auto f = [](uint32_t m) { return static_cast<int>(m & 0xFFF); };
    auto g = [](uint32_t m) { return static_cast<int>((m >> 12) & 0xFFF); };
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(60, 8));
    QTest::mouseMove(slider.get(), QPoint(-50, 8), 5);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back() & 0xFF000000u, 0x9D000000u);
    EXPECT_EQ(f(sent.back()), 300);
    EXPECT_EQ(g(sent.back()), 100);
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(-50, 8));
    EXPECT_EQ(slider->Value(), 50);
    EXPECT_EQ(f(sent.back()), 100);
    EXPECT_EQ(g(sent.back()), 100);
    // The right end triples the tempo.
    EXPECT_EQ(g(CBVToolBoxSlider::TempoScaleMessage(100, 0, 100)), 300);
    EXPECT_EQ(f(CBVToolBoxSlider::TempoScaleMessage(75, 0, 100)), 100);
    EXPECT_EQ(f(CBVToolBoxSlider::TempoScaleMessage(25, 0, 100)), 200);
}

TEST_F(ToolBoxTest, PlacementsComeBackInsideTheWorkArea) {
    bars->LoadDefaultPlacements();
    EXPECT_EQ(palette.placements[1], CPaletteBars::PackPlacement(0, 224, true));
    EXPECT_EQ(palette.placements[6], CPaletteBars::PackPlacement(233, 136, false));
    EXPECT_EQ(CPaletteBars::PackPlacement(-5, 5000, false), 0u | (5000u & 0xFFF) << 12);
    palette.placements[0] = CPaletteBars::PackPlacement(4000, 3000, true);
    bars->SaveRestoreBarLayout(false);
    CPaletteBar* notes = bars->Bar(0);
    EXPECT_TRUE(notes->isVisible());
    const QRect r = notes->frameGeometry();
    EXPECT_LE(r.right(), 999);
    EXPECT_LE(r.top(), 699);
    EXPECT_FALSE(bars->Bar(4)->isVisible());
    // Saved and loaded through the profile.
    bars->SaveRestoreBarLayout(true);
    const auto saved = palette.placements;
    bars->StorePlacements(true);
    palette.placements.fill(0);
    bars->StorePlacements(false);
    EXPECT_EQ(palette.placements, saved);
}

// The default places give the four visible bars one column at the work area's left edge; none covers
// another. Places the user left, read back from the profile, are kept even where bars overlap.
TEST_F(ToolBoxTest, TheDefaultPlacesDoNotOverlapButTheUsersStay) {
    const auto overlaps = [this] {
        for (int i = 0; i < tool::kBarCount; ++i)
            for (int k = i + 1; k < tool::kBarCount; ++k)
                if (bars->Bar(i)->isVisible() && bars->Bar(k)->isVisible() &&
                    bars->Bar(i)->frameGeometry().intersects(bars->Bar(k)->frameGeometry()))
                    return true;
        return false;
    };
    bars->LoadDefaultPlacements();
    bars->SaveRestoreBarLayout(false);
    EXPECT_FALSE(overlaps());
    EXPECT_EQ(bars->Bar(0)->frameGeometry().topLeft(), QPoint(0, 0));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(bars->Bar(i)->isVisible()) << i;
        EXPECT_EQ(bars->Bar(i)->frameGeometry().left(), 0) << i;
        EXPECT_TRUE(QRect(0, 0, 1000, 700).contains(bars->Bar(i)->frameGeometry())) << i;
    }
    // A work area too low for one column: the bars that do not fit go to the top of a second one.
    bars->SetWorkArea(QRect(0, 0, 1000, 300));
    bars->LoadDefaultPlacements();
    bars->SaveRestoreBarLayout(false);
    EXPECT_FALSE(overlaps());
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(bars->Bar(i)->frameGeometry().top(), 300 - bars->Bar(i)->height() / 2) << i;
    bars->SetWorkArea(QRect(0, 0, 1000, 700));
    // The user's own overlapping places.
    for (int i = 0; i < tool::kBarCount; ++i)
        palette.placements[size_t(i)] = CPaletteBars::PackPlacement(50, 60, i < 2);
    bars->StorePlacements(true);
    bars->StorePlacements(false);
    bars->SaveRestoreBarLayout(false);
    EXPECT_EQ(bars->Bar(0)->frameGeometry().topLeft(), QPoint(50, 60));
    EXPECT_EQ(bars->Bar(1)->frameGeometry().topLeft(), QPoint(50, 60));
}

TEST_F(ToolBoxTest, ANewBarReplacesTheLastOneOrCascades) {
    IPropertiesOwner* owner = GetProgramOwner();
    ASSERT_NE(owner, nullptr);
    for (int i = 0; i < tool::kBarCount; ++i) {
        bars->Bar(i)->move(100, 100);
        bars->Bar(i)->hide();
    }
    bars->Bar(0)->show();
    owner->SetPrefBool(ProgPref::kRecyclePalettes, true);
    bars->ShowPaletteFor(tool::kFirstBar + 3, 0);
    EXPECT_TRUE(bars->Bar(3)->isVisible());
    EXPECT_FALSE(bars->Bar(0)->isVisible());
    EXPECT_EQ(bars->Bar(3)->frameGeometry().topLeft(), bars->Bar(0)->frameGeometry().topLeft());
    owner->SetPrefBool(ProgPref::kRecyclePalettes, false);
    const QPoint start = bars->Bar(5)->frameGeometry().topLeft();
    bars->ShowPaletteFor(tool::kFirstBar + 5, 0);
    EXPECT_TRUE(bars->Bar(3)->isVisible());
    EXPECT_EQ(bars->Bar(5)->frameGeometry().topLeft(), start + QPoint(16, 16));
    // The bar's command again hides it.
    bars->ShowPaletteFor(tool::kFirstBar + 5, 0);
    EXPECT_FALSE(bars->Bar(5)->isVisible());
}

TEST_F(ToolBoxTest, ChoosingAToolChecksItsButtonAndDisablesTheModifiersItMustNotUse) {
    palette.SelectTool(tool::kNoteQuarter);
    auto* beam = bars->Bar(0)->FindButton(tool::kRightBeam);
    ASSERT_NE(beam, nullptr);
    EXPECT_FALSE(beam->isEnabled());
    EXPECT_TRUE(bars->Bar(0)->FindButton(tool::kNoteQuarter)->IsChecked());
    // A tool on a hidden bar shows the bar.
    EXPECT_FALSE(bars->Bar(2)->isVisible());
    palette.SelectTool(tool::kTrebleClef);
    EXPECT_TRUE(bars->Bar(2)->isVisible());
}

// A command update for one control: the table's answer reaches the control, and an id nobody handles
// disables it.
TEST_F(ToolBoxTest, TheCommandUpdateOfAControlFollowsTheTableAndDisablesUnhandledIds) {
    struct Target : platform::CommandTarget {
        bool OnCmdMsg(unsigned id, platform::CmdUI* update) override {
            if (!update || id == unsigned(tool::kNoteHalf))
                return false;
            update->Enable(enabled);
            update->SetCheck(id == unsigned(tool::kNoteQuarter) ? 1 : 0);
            return true;
        }
        bool enabled = true;
    } own;
    platform::CommandTable table;
    table.SetRouter([&own] { return std::vector<platform::CommandTarget*>{&own}; });
    CBVToolBox box(&frame, 16378, &table);
    CBVToolBoxBtn* quarter = box.AddButton(tool::kNoteQuarter, {0, 0, 0, 0});
    CBVToolBoxBtn* half = box.AddButton(tool::kNoteHalf, {0, 0, 0, 0});

    CBVToolCmdUI ui(*quarter);
    ui.DoUpdate(table);
    EXPECT_EQ(ui.Id(), unsigned(tool::kNoteQuarter));
    EXPECT_TRUE(ui.IsEnabled());
    EXPECT_EQ(ui.Check().value_or(-1), 1);
    EXPECT_TRUE(quarter->isEnabled());
    EXPECT_TRUE(quarter->IsChecked());

    box.UpdateCommandStates();
    EXPECT_FALSE(half->isEnabled());
    own.enabled = false;
    box.UpdateCommandStates();
    EXPECT_FALSE(quarter->isEnabled());
    own.enabled = true;
    box.UpdateCommandStates();
    EXPECT_TRUE(quarter->isEnabled());
}

// Every button of every palette and flyout shows its symbol or a word, and draws ink.
TEST_F(ToolBoxTest, EveryPaletteButtonHasAFaceThatDrawsInk) {
    std::vector<const CBVToolBox*> boxes;
    for (int b = 0; b < tool::kBarCount; ++b)
        boxes.push_back(bars->Bar(b));
    for (size_t i = 0; i < boxes.size(); ++i)
        for (const auto& c : boxes[i]->Controls()) {
            if (CBVToolBox* flyout = c->Flyout())
                boxes.push_back(flyout);
            const int id = c->CommandId();
            if (id <= 0)
                continue;
            EXPECT_TRUE(HasToolFace(id)) << id;
            const QImage face = ToolFace(id, 23, 23, 0).toImage();
            const QRgb paper = face.pixel(0, 0);
            bool ink = false;
            for (int y = 0; y < face.height() && !ink; ++y)
                for (int x = 0; x < face.width() && !ink; ++x)
                    ink = face.pixel(x, y) != paper;
            EXPECT_TRUE(ink) << id;
        }
    EXPECT_GT(boxes.size(), size_t(tool::kBarCount));
}

// At the size of its own button, no face spills out: the outermost pixels stay paper (tall clefs on the
// clef buttons, seven flats on a key-signature cell, the rows of a time signature).
TEST_F(ToolBoxTest, EveryFaceStaysInsideItsButton) {
    std::vector<const CBVToolBox*> boxes;
    for (int b = 0; b < tool::kBarCount; ++b)
        boxes.push_back(bars->Bar(b));
    for (size_t i = 0; i < boxes.size(); ++i)
        for (const auto& c : boxes[i]->Controls()) {
            if (CBVToolBox* flyout = c->Flyout())
                boxes.push_back(flyout);
            const int id = c->CommandId();
            if (id <= 0)
                continue;
            const QImage face = ToolFace(id, c->width(), c->height(), 0).toImage();
            const QRgb paper = face.pixel(face.width() / 2, 0);
            bool spills = false;
            for (int x = 0; x < face.width(); ++x)
                spills |= face.pixel(x, 0) != paper || face.pixel(x, face.height() - 1) != paper;
            for (int y = 0; y < face.height(); ++y)
                spills |= face.pixel(0, y) != paper || face.pixel(face.width() - 1, y) != paper;
            EXPECT_FALSE(spills) << id << " at " << c->width() << " x " << c->height();
        }
}

} // namespace
