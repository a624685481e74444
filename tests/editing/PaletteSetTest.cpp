// The tool-state table and the edit-mode word: which tools stay checked together, when the modifiers are
// enabled, what a temporary mode gives back, and which cursor each tool asks for.
#include "editing/PaletteSet.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// A host that records what the palette asked of the windows.
class FakeHost : public IPaletteHost {
public:
    // Answers from the set below, so a test hides every bar at once by emptying it.
    bool IsBarVisible(int bar) const override { return visible.count(bar) != 0; }
    void ShowPaletteFor(int barId, int) override { shown.push_back(barId); }
    void ToolBecameCurrent(int, int) override {}
    bool UpdateToolButton(int, int, bool, bool) override { return true; }
    // Both values are written even when the answer is a refusal, so a palette that copied them
    // without looking at the result would be caught by the cancel test.
    bool RunCustomToolDialog(int toolId, int16_t& first, int16_t& second) override {
        dialogs.push_back(toolId);
        first = 9;
        second = 8;
        return answerOk;
    }
    // Every library id expected in these tests lies below 30000, so with this host attached the
    // lookup itself does not cause a fallback to the arrow.
    bool HasLibraryCursor(uint32_t id) const override {
        asked.push_back(id);
        return id < 30000;
    }
    void ApplyCursor() override {}
    bool IsShiftDown() const override { return shift; }
    bool IsCapsLockOn() const override { return capsLock; }

    // All seven bars start out visible, so choosing a tool asks for no palette unless a test
    // changes this set.
    std::set<int> visible{0, 1, 2, 3, 4, 5, 6};
    std::vector<int> shown;
    std::vector<int> dialogs;
    // Mutable because HasLibraryCursor is const but still has to record the question.
    mutable std::vector<uint32_t> asked;
    bool answerOk = true;
    bool shift = false;
    bool capsLock = false;
};

class PaletteSetTest : public ::testing::Test {
protected:
    // The palette keeps working through this pointer, so the host is attached before any test
    // chooses a tool.
    void SetUp() override { palette.SetHost(&host); }
    CPaletteSet palette;
    FakeHost host;
};

TEST_F(PaletteSetTest, StartsInInsertModeWithNoToolAndTheModifiersDisabled) {
    EXPECT_EQ(palette.GetCurrentTool(), 0);
    EXPECT_EQ(palette.GetEditMode(), editmode::kInsert);
    // The state byte holds the bar number in its low bits. A disabled, unchecked modifier is
    // therefore equal to its bar number alone, with no flag set.
    for (int id : {tool::kRightBeam, tool::kMiddleBeam, tool::kLeftBeam, tool::kGraceNote})
        EXPECT_EQ(palette.GetToolState(id), CPaletteSet::GetToolBar(id)) << id;
    EXPECT_EQ(palette.GetToolState(tool::kParenthesis), CPaletteSet::kEnabled);
    EXPECT_EQ(palette.GetToolState(tool::kNoteQuarter), 0xC0);
    // 0xC6 is the 0xC0 seen on the quarter note combined with bar 6.
    EXPECT_EQ(palette.GetToolState(16531), 0xC6) << "Guitar chord lives on bar 6";
    // The last note or rest tool has a value before anything is chosen, even though the current
    // tool is still 0.
    EXPECT_EQ(palette.GetLastNoteRestTool(), tool::kNoteQuarter);
    EXPECT_TRUE(palette.SelectTool(tool::kNoteQuarter));
    EXPECT_EQ(palette.GetCurrentTool(), tool::kNoteQuarter);
}

// SelectTool works as a toggle: the second call with the same id unchecks the tool instead of
// keeping it.
TEST_F(PaletteSetTest, ChoosingTheCurrentToolAgainLeavesNone) {
    palette.SelectTool(tool::kNoteQuarter);
    palette.SelectTool(tool::kNoteQuarter);
    EXPECT_EQ(palette.GetCurrentTool(), 0);
}

TEST_F(PaletteSetTest, ADotStaysWithItsNoteUntilAnotherNoteIsChosen) {
    palette.SelectTool(tool::kNoteQuarter);
    palette.SelectTool(tool::kDot);
    EXPECT_TRUE(palette.IsToolChecked(tool::kNoteQuarter));
    EXPECT_TRUE(palette.IsToolChecked(tool::kDot));
    // A different note replaces the quarter and also clears the dot, so the dot has to be chosen
    // again for the eighth.
    palette.SelectTool(tool::kNoteEighth);
    EXPECT_FALSE(palette.IsToolChecked(tool::kNoteQuarter));
    EXPECT_FALSE(palette.IsToolChecked(tool::kDot));
    palette.SelectTool(tool::kDot);
    EXPECT_TRUE(palette.IsToolChecked(tool::kNoteEighth));
    // Unchecking the note keeps the dot.
    palette.SelectTool(tool::kNoteEighth);
    EXPECT_FALSE(palette.IsToolChecked(tool::kNoteEighth));
    EXPECT_TRUE(palette.IsToolChecked(tool::kDot));
    // With the note gone, the dot is the only tool left checked and takes over as the current one.
    EXPECT_EQ(palette.GetCurrentTool(), tool::kDot);
}

// Checked and enabled are separate flags. The quarter only takes the enabled one from the beam, so
// going back to an eighth makes the beam effective again without choosing it a second time.
TEST_F(PaletteSetTest, ABeamStaysCheckedButDisabledUnderAQuarter) {
    palette.SelectTool(tool::kNoteEighth);
    palette.SelectTool(tool::kRightBeam);
    EXPECT_TRUE(palette.IsToolCheckedEnabled(tool::kRightBeam));
    EXPECT_EQ(palette.GetCurrentTool(), tool::kNoteEighth) << "a modifier is never the current tool";
    palette.SelectTool(tool::kNoteQuarter);
    EXPECT_TRUE(palette.IsToolChecked(tool::kRightBeam));
    EXPECT_FALSE(palette.IsToolCheckedEnabled(tool::kRightBeam));
    palette.SelectTool(tool::kNoteEighth);
    EXPECT_TRUE(palette.IsToolCheckedEnabled(tool::kRightBeam));
    // Middle Beam replaces Right Beam.
    palette.SelectTool(tool::kMiddleBeam);
    // The two arguments bound a range of ids, and the answer is the checked one among them. The
    // beams exclude each other, so the range has one answer.
    EXPECT_EQ(palette.GetCheckedTool(tool::kRightBeam, tool::kLeftBeam), tool::kMiddleBeam);
    EXPECT_FALSE(palette.IsToolChecked(tool::kRightBeam));
}

// The eighth, 16405 and the 32nd offer grace notes on their own, 16407 and the 128th only while a
// beam is checked, and the quarter not even then, because it disables the beam.
TEST_F(PaletteSetTest, GraceNotesAreOfferedForShortValuesOnly) {
    struct Case {
        int note;
        bool withBeam;
        bool grace;
    };
    const Case cases[] = {
        {tool::kNoteQuarter, false, false},
        {tool::kNoteEighth, false, true},
        {16405, false, true},
        {tool::kNote32nd, false, true},
        {16407, false, false},
        {tool::kNote128th, false, false},
        {16407, true, true},
        {tool::kNote128th, true, true},
        {tool::kNoteQuarter, true, false},
    };
    for (const Case& c : cases) {
        // Without the reset, a beam or note checked by the previous row would carry over into this
        // one.
        palette.Reset();
        if (c.withBeam) {
            // The beam is disabled while no note is chosen, so an eighth comes first to enable it.
            // The beam then stays checked when the row's own note replaces the eighth.
            palette.SelectTool(tool::kNoteEighth);
            palette.SelectTool(tool::kRightBeam);
        }
        palette.SelectTool(c.note);
        EXPECT_EQ(palette.IsToolEnabled(tool::kGraceNote), c.grace) << c.note << " beam " << c.withBeam;
    }
}

TEST_F(PaletteSetTest, RestoringAfterATemporaryNudgeGivesBackToolsAndModeWithoutDialogs) {
    // A starting value other than the host's 9 makes the change by the accepted dialog visible.
    palette.timeNumerator = 5;
    palette.SelectTool(tool::kCustomTimeSig);
    ASSERT_EQ(host.dialogs, std::vector<int>{tool::kCustomTimeSig});
    EXPECT_EQ(palette.timeNumerator, 9);
    palette.SelectTool(tool::kNoteEighth);
    palette.SelectTool(tool::kLeftBeam);
    palette.SelectTool(tool::kDot);
    // Taken after all the tools are chosen, because the whole word is compared once the nudge
    // ends.
    const uint32_t mode = palette.GetEditMode();
    // Shift goes down in a view: the tools are kept and the nudge mode stands in.
    host.shift = true;
    // Saving has to come before unchecking, which leaves no current tool to save.
    palette.SaveTools();
    palette.UncheckTools(true);
    palette.SetEditMode(editmode::kToolMask, editmode::kNudge | editmode::kTemporaryNudge);
    EXPECT_TRUE(palette.IsNudgeOverride());
    EXPECT_EQ(palette.GetCurrentTool(), 0);
    host.shift = false;
    // There is no RestoreTools call here: asking this question with Shift up ends the temporary
    // mode and brings back both the tools and the mode.
    EXPECT_FALSE(palette.IsNudgeOverride());
    EXPECT_EQ(palette.GetEditMode(), mode);
    EXPECT_EQ(palette.GetCurrentTool(), tool::kNoteEighth);
    EXPECT_TRUE(palette.IsToolCheckedEnabled(tool::kLeftBeam));
    EXPECT_TRUE(palette.IsToolChecked(tool::kDot));

    // A custom tool brought back opens no dialog.
    for (int custom : {tool::kMultiRest, tool::kCustomTimeSig, tool::kCustomTuplet}) {
        palette.UncheckTools(true);
        palette.SelectTool(custom);
        // Choosing the custom tool has just opened its dialog legitimately. Clearing the record
        // leaves only what the restore might add.
        host.dialogs.clear();
        palette.SaveTools();
        palette.UncheckTools(true);
        palette.RestoreTools();
        EXPECT_TRUE(host.dialogs.empty()) << custom;
        EXPECT_EQ(palette.GetCurrentTool(), custom);
        // The restoring flag must not outlast the call.
        EXPECT_FALSE(palette.GetEditMode() & editmode::kRestoring);
    }
}

TEST_F(PaletteSetTest, ACancelledCustomDialogKeepsTheValues) {
    host.answerOk = false;
    palette.SelectTool(tool::kMultiRest);
    // The host wrote 9 before refusing, yet the count keeps its initial 2.
    EXPECT_EQ(palette.multiRestCount, 2);
    host.answerOk = true;
    palette.SelectTool(tool::kCustomTuplet);
    EXPECT_EQ(palette.tupletDivisions, 9);
    EXPECT_EQ(palette.tupletValue, 8);
}

// Caps Lock alone is enough for the override: no tools are saved and no nudge mode is set first.
TEST_F(PaletteSetTest, CapsLockKeepsTheStaff) {
    EXPECT_FALSE(palette.IsNudgeOverride());
    host.capsLock = true;
    EXPECT_TRUE(palette.IsNudgeOverride());
}

TEST_F(PaletteSetTest, AnIdOutsideTheToolsChangesNothing) {
    // A checked tool gives the table something to lose if a bad id were to touch it.
    palette.SelectTool(tool::kNoteQuarter);
    std::vector<uint8_t> before;
    for (int id = tool::kFirst; id <= tool::kLast; ++id)
        before.push_back(palette.GetToolState(id));
    // The ids just outside both ends test the range limits, and 0 is the value that stands for no
    // tool.
    for (int id : {0, tool::kFirst - 1, tool::kLast + 1}) {
        EXPECT_FALSE(palette.SelectTool(id));
        for (int t = tool::kFirst; t <= tool::kLast; ++t)
            EXPECT_EQ(palette.GetToolState(t), before[size_t(t - tool::kFirst)]) << id << " " << t;
    }
}

TEST_F(PaletteSetTest, AToolOnAHiddenBarShowsItsBarButADotDoesNot) {
    host.visible = {};
    palette.SelectTool(tool::kDot);
    EXPECT_TRUE(host.shown.empty());
    palette.SelectTool(tool::kTrebleClef);
    // Bars are numbered from 0 in the visibility check, while the request to show one carries that
    // number plus kFirstBar: the clef is on bar 2.
    EXPECT_EQ(host.shown, std::vector<int>{tool::kFirstBar + 2});
}

// A library cursor id is the tool id plus an offset: 2048 for stem down, 512 for delete, and 768,
// 832 or 896 for the right, middle or left beam. An eighth with a middle beam gives 16404 + 832 =
// 17236. The whole note ignores the stem direction, and paste takes precedence over hidden
// symbols.
TEST_F(PaletteSetTest, CursorIdsFollowToolModeStemAndBeam) {
    struct Case {
        uint32_t mode;
        std::vector<int> tools;
        bool letters;
        CPaletteCursor cursor;
        // Expected from GetCursorId, which is 0 whenever the cursor is a program cursor or the
        // arrow.
        uint32_t libraryId;
    };
    using C = CPaletteCursor;
    const uint32_t insert = editmode::kInsert;
    const Case cases[] = {
        {insert, {tool::kNoteQuarter}, false, {C::kLibrary, 16403}, 16403},
        {insert | editmode::kStemDown,
         {tool::kNoteQuarter},
         false,
         {C::kLibrary, 16403 + 2048},
         16403 + 2048},
        {insert | editmode::kStemDown, {tool::kNoteWhole}, false, {C::kLibrary, 16401}, 16401},
        {editmode::kDelete, {tool::kNoteQuarter}, false, {C::kLibrary, 16403 + 512}, 16403 + 512},
        {editmode::kDelete, {}, false, {C::kProgram, 20602}, 0},
        {insert, {tool::kNoteEighth, tool::kRightBeam}, false, {C::kLibrary, 16404 + 768}, 16404 + 768},
        {insert, {tool::kNoteEighth, tool::kMiddleBeam}, false, {C::kLibrary, 16404 + 832}, 16404 + 832},
        {insert, {tool::kNoteEighth, tool::kLeftBeam}, false, {C::kLibrary, 16404 + 896}, 16404 + 896},
        {insert, {16538}, true, {C::kLibrary, 20013}, 20013},
        {editmode::kDelete, {16538}, true, {C::kLibrary, 20003}, 20003},
        {insert, {16538}, false, {C::kLibrary, 16538}, 16538},
        {editmode::kZoom, {}, false, {C::kProgram, 20603}, 0},
        {editmode::kPaste, {}, false, {C::kProgram, 165}, 0},
        {editmode::kSelect2, {}, false, {C::kProgram, 19353}, 0},
        {editmode::kVoice, {}, false, {C::kArrow, 0}, 0},
        {editmode::kHand, {}, false, {C::kProgram, 342}, 0},
        {editmode::kNudge, {}, false, {C::kProgram, 212}, 0},
        {insert | editmode::kHiddenSymbols, {}, false, {C::kProgram, 20607}, 0},
        {editmode::kPaste | editmode::kHiddenSymbols, {}, false, {C::kProgram, 165}, 0},
    };
    for (const Case& c : cases) {
        palette.Reset();
        // Set for every row, because the same tool 16538 appears both with letters and without.
        palette.SetRehearsalLetters(c.letters);
        for (int t : c.tools)
            palette.SelectTool(t);
        // The full mask replaces the whole mode word. Doing this after the tools are chosen
        // overwrites anything their selection did to it.
        palette.SetEditMode(0xFFFFFFFF, c.mode);
        palette.UpdateCursor(false, false);
        EXPECT_EQ(palette.GetCursor(), c.cursor) << std::hex << c.mode << " " << std::dec << c.cursor.id;
        EXPECT_EQ(palette.GetCursorId(), c.libraryId) << c.cursor.id;
    }
    // The controller cursor wins over everything; a missing cursor falls back to the arrow.
    palette.ChooseCursor(tool::kNoteQuarter, true, false);
    EXPECT_EQ(palette.GetCursor(), (C{C::kProgram, 221}));
    // With no host there is nobody to confirm that the library has the quarter's cursor, so the
    // choice falls back and the mode word records it.
    palette.SetHost(nullptr);
    palette.SetEditMode(0xFFFFFFFF, insert);
    palette.ChooseCursor(tool::kNoteQuarter, false, false);
    EXPECT_EQ(palette.GetCursor(), C{});
    EXPECT_TRUE(palette.GetEditMode() & editmode::kCursorFallback);
}

// Each rehearsal tool has a block of 8 faces, with the letter faces 4 into it. 16545 is 9 tools
// after 16536, hence 9 * 8 = 72, and 16537 with letters gives 41577 + 8 + 4 = 41589.
TEST_F(PaletteSetTest, RehearsalFacesSwitchToLetters) {
    EXPECT_EQ(palette.RehearsalButtonBase(16536), 41577u);
    EXPECT_EQ(palette.RehearsalButtonBase(16545), 41577u + 72);
    palette.SetRehearsalLetters(true);
    EXPECT_EQ(palette.RehearsalButtonBase(16537), 41577u + 8 + 4);
}

TEST_F(PaletteSetTest, NotesAndRestsBecomeTheLastNoteRestTool) {
    palette.SelectTool(16427);
    EXPECT_EQ(palette.GetLastNoteRestTool(), 16427);
    // Neither a dot nor a clef counts as a note or rest, so 16427 is still remembered after both.
    palette.SelectTool(tool::kDot);
    palette.SelectTool(tool::kTrebleClef);
    EXPECT_EQ(palette.GetLastNoteRestTool(), 16427);
}

} // namespace
