// The score view's key table and the temporary nudge that Shift holds over the palette's tools.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(EditorKeyTableTest, EveryKeyGivesItsCommandAndModifiersOnlyTheirFewKeys) {
    // A command of 0 stands for "this key does nothing", so the rejected keys sit in the same
    // table as the accepted ones and go through the same comparison.
    struct Case {
        int key;
        bool ctrl;
        bool shift;
        int command;
    };
    // Plain letters are upper-case codes: 'A' has a command and 'a' gives 0. The plain digits are
    // not one run, as 1 gives 16401 and 8 gives 16408 but 9 gives 16400. With Shift the command is
    // 16422 plus the digit, so 3 gives 16425, the same command as a plain R. With Ctrl the
    // commands fall by two from 16420.
    const Case cases[] = {{'1', false, false, 16401},
                          {'8', false, false, 16408},
                          {'9', false, false, 16400},
                          {'A', false, false, 32850},
                          {'B', false, false, 32776},
                          {'C', false, false, 32845},
                          {'D', false, false, 32848},
                          {'F', false, false, 63547},
                          {'G', false, false, 32900},
                          {'H', false, false, 32936},
                          {'I', false, false, 16456},
                          {'L', false, false, 63502},
                          {'O', false, false, 32855},
                          {'P', false, false, 16510},
                          {'R', false, false, 16425},
                          {'S', false, false, 32837},
                          {'T', false, false, 16499},
                          {'U', false, false, 32853},
                          {'V', false, false, 32849},
                          {'X', false, false, 32878},
                          {'Y', false, false, 32901},
                          {'Z', false, false, 32879},
                          // Keys outside the table.
                          {'E', false, false, 0},
                          {'0', false, false, 0},
                          {'a', false, false, 0},
                          {0, false, false, 0},
                          {0x1234, false, false, 0},
                          // Ctrl: 1 to 3 the accidentals, nothing else.
                          {'1', true, false, 16420},
                          {'2', true, false, 16418},
                          {'3', true, false, 16416},
                          {'4', true, false, 0},
                          {'A', true, false, 0},
                          // Shift: 1 to 6 the rests 1/1 to 1/32, nothing else.
                          {'1', false, true, 16423},
                          {'3', false, true, 16425},
                          {'6', false, true, 16428},
                          {'7', false, true, 0},
                          {'R', false, true, 0},
                          // Both held: nothing.
                          {'1', true, true, 0}};
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The key is an int,
    // so the message prints its code, such as 65 for 'A'.
    for (const Case& c : cases)
        EXPECT_EQ(EditorKeyCommand(c.key, c.ctrl, c.shift), c.command)
            << "key " << c.key << " ctrl " << c.ctrl << " shift " << c.shift;
}

// A view that chooses a tool when its command arrives, as the score view does.
class ToolView : public IScoreEditorView {
public:
    // The view keeps a reference, so the palette has to outlive it.
    explicit ToolView(CPaletteSet& palette) : palette_(palette) {}
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
    // A sent command takes effect before the call returns. It overwrites the palette's tool mode
    // with insert, which also drops a nudge in progress, so the editor has to set the nudge again
    // once this returns.
    void SendCommand(unsigned id) override {
        sent.push_back(id);
        palette_.SetEditMode(editmode::kToolMask, editmode::kInsert);
        palette_.SelectTool(static_cast<int>(id));
    }
    // A posted command is just noted and leaves the palette as it was, so the two lists show which
    // route the editor chose.
    void PostCommand(unsigned id) override { posted.push_back(id); }
    std::vector<unsigned> sent;
    std::vector<unsigned> posted;

private:
    CPaletteSet& palette_;
};

class TemporaryNudgeTest : public ::testing::Test {
protected:
    // The key, nudge and controller calls tested here run with neither a score nor a recorder, so
    // the editor gets null for both and works on the palette and the view alone.
    TemporaryNudgeTest() : view_(palette_), editor_(nullptr, nullptr, &view_) {
        editor_.SetPalette(&palette_);
    }
    // Masking leaves out the mode flags that have nothing to do with the tool, so the result can
    // be compared for equality. Both nudge flags lie inside the mask.
    uint32_t Mode() const { return palette_.GetEditMode() & editmode::kToolMask; }

    // The order of these members matters: the view takes the palette and the editor takes the view
    // while being constructed, and destruction runs the other way round, editor first.
    CPaletteSet palette_;
    ToolView view_;
    CScoreEditor editor_;
};

TEST_F(TemporaryNudgeTest, ShiftPutsTheToolsAsideAndItsReleaseBringsThemBack) {
    palette_.SelectTool(tool::kNoteEighth);
    ASSERT_EQ(Mode(), editmode::kInsert);
    ASSERT_TRUE(editor_.BeginTemporaryNudge());
    EXPECT_EQ(Mode(), editmode::kNudge | editmode::kTemporaryNudge);
    // During the nudge the palette reports no tool. The eighth note is held aside and comes back
    // at the release below.
    EXPECT_EQ(palette_.GetCurrentTool(), 0);
    // A second Shift down (auto-repeat) changes nothing.
    EXPECT_FALSE(editor_.BeginTemporaryNudge());
    // The return value tells whether a temporary nudge was in progress, so the first release gives
    // true and the repeated one further down gives false.
    ASSERT_TRUE(editor_.EndTemporaryNudge());
    EXPECT_EQ(Mode(), editmode::kInsert);
    EXPECT_EQ(palette_.GetCurrentTool(), tool::kNoteEighth);
    EXPECT_FALSE(editor_.EndTemporaryNudge());
}

TEST_F(TemporaryNudgeTest, ShiftThreeChoosesTheQuarterRestAndTheNudgeResumesOverIt) {
    palette_.SelectTool(tool::kNoteEighth);
    ASSERT_TRUE(editor_.BeginTemporaryNudge());
    // While the nudge is on, the command is sent and not posted: the view has selected the rest by
    // the time the call returns, and the editor can take it as the tool to bring back in place of
    // the eighth note.
    ASSERT_TRUE(editor_.OnTableKey('3', false, true));
    EXPECT_EQ(view_.sent, std::vector<unsigned>{16425u});
    EXPECT_EQ(Mode(), editmode::kNudge | editmode::kTemporaryNudge) << "still nudging while Shift is held";
    ASSERT_TRUE(editor_.EndTemporaryNudge());
    EXPECT_EQ(Mode(), editmode::kInsert);
    EXPECT_EQ(palette_.GetCurrentTool(), 16425) << "the rest chosen under Shift is the tool afterwards";
}

TEST_F(TemporaryNudgeTest, TableKeysPostTheirCommandsAndModifiedKeysOutsideTheirRangeDoNothing) {
    // With no nudge in progress the commands are posted. The return value says whether the key had
    // a command, so the two refused keys leave no entry between 16400 and 16418.
    EXPECT_TRUE(editor_.OnTableKey('9', false, false));
    EXPECT_FALSE(editor_.OnTableKey('4', true, false));
    EXPECT_FALSE(editor_.OnTableKey('7', false, true));
    EXPECT_TRUE(editor_.OnTableKey('2', true, false));
    EXPECT_EQ(view_.posted, (std::vector<unsigned>{16400u, 16418u}));
    EXPECT_TRUE(view_.sent.empty());
}

TEST_F(TemporaryNudgeTest, ControllerStylesThatEditTheControllersPutTheToolsAside) {
    palette_.SelectTool(tool::kNoteQuarter);
    // Style 3 clears the tool mode altogether, unlike Shift, which swaps it for the nudge. Style 0
    // below brings back both the mode and the quarter note.
    editor_.SetControllerStyle(3);
    EXPECT_EQ(editor_.GetControllerStyle(), 3);
    EXPECT_EQ(Mode(), 0u);
    EXPECT_EQ(palette_.GetCurrentTool(), 0);
    editor_.ShowVelocityControllers();
    EXPECT_TRUE(editor_.ShowsVelocityControllers());
    EXPECT_TRUE(editor_.ShowsVelocities());
    editor_.SetControllerStyle(0);
    EXPECT_FALSE(editor_.ShowsVelocities()) << "an invisible style hides the controllers";
    EXPECT_EQ(palette_.GetCurrentTool(), tool::kNoteQuarter);
    EXPECT_EQ(Mode(), editmode::kInsert);
    // Tempo and velocity controllers exclude each other: choosing the tempo ones ends the velocity
    // choice made above.
    editor_.ShowTempoControllers();
    EXPECT_TRUE(editor_.ShowsTempoControllers());
    EXPECT_FALSE(editor_.ShowsVelocityControllers());
}

} // namespace
