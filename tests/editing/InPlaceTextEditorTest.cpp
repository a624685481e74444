// The in-place text box's keys, characters, selection and clipboard, without a view.
#include "editing/InPlaceTextEditor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <Qt>
#include <gtest/gtest.h>

namespace {

// One row of the key table: the caret is put at line and column, the keys are pressed in order,
// and then text and caret are compared. For example, "abc" with the caret at column 2 and one
// Backspace must give "ac" with the caret at column 1.
struct KeyCase {
    const char* name;
    std::vector<std::string> lines;
    int line, column;                       // the caret before
    std::vector<std::pair<int, bool>> keys; // key, Shift held
    std::vector<std::string> expected;
    int expectedLine, expectedColumn;
};

class InPlaceTextEditorTest : public ::testing::Test {
protected:
    CInPlaceTextEditor box{10, 20, 100.0, nullptr, nullptr};
    // Reaches the caret position by key presses alone, so each test also depends on Page Up, Down,
    // Home and Right. The column must not exceed the line's length, because Right at a line end
    // moves on to the next line.
    void Load(const std::vector<std::string>& lines, int line, int column) {
        box.SetText(CStyledText(lines, 0));
        box.OnKey(Qt::Key_PageUp, false);
        for (int k = 0; k < line; ++k)
            box.OnKey(Qt::Key_Down, false);
        // Down can leave the caret at a column other than 0, so Home has to come before the Right
        // presses are counted.
        box.OnKey(Qt::Key_Home, false);
        for (int k = 0; k < column; ++k)
            box.OnKey(Qt::Key_Right, false);
    }
};

TEST_F(InPlaceTextEditorTest, KeysMoveTheCaretAndEditTheLines) {
    const KeyCase cases[] = {
        {"backspace mid line", {"abc"}, 0, 2, {{Qt::Key_Backspace, false}}, {"ac"}, 0, 1},
        {"backspace at column 0 joins", {"ab", "cd"}, 1, 0, {{Qt::Key_Backspace, false}}, {"abcd"}, 0, 2},
        {"backspace at the very start", {"ab"}, 0, 0, {{Qt::Key_Backspace, false}}, {"ab"}, 0, 0},
        {"return splits", {"abcd"}, 0, 2, {{Qt::Key_Return, false}}, {"ab", "cd"}, 1, 0},
        {"delete at line end joins", {"ab", "cd"}, 0, 2, {{Qt::Key_Delete, false}}, {"abcd"}, 0, 2},
        {"delete at the very end", {"ab"}, 0, 2, {{Qt::Key_Delete, false}}, {"ab"}, 0, 2},
        {"left at column 0 goes up", {"ab", "cd"}, 1, 0, {{Qt::Key_Left, false}}, {"ab", "cd"}, 0, 2},
        {"right at line end goes down", {"ab", "cd"}, 0, 2, {{Qt::Key_Right, false}}, {"ab", "cd"}, 1, 0},
        {"right at the last end stays", {"ab"}, 0, 2, {{Qt::Key_Right, false}}, {"ab"}, 0, 2},
        {"down clamps the column", {"abcd", "x"}, 0, 4, {{Qt::Key_Down, false}}, {"abcd", "x"}, 1, 1},
        {"page keys",
         {"a", "b", "cc"},
         1,
         1,
         {{Qt::Key_PageDown, false}, {Qt::Key_End, false}},
         {"a", "b", "cc"},
         2,
         2},
        {"shift-right selection then delete",
         {"abcd"},
         0,
         1,
         {{Qt::Key_Right, true}, {Qt::Key_Right, true}, {Qt::Key_Delete, false}},
         {"ad"},
         0,
         1},
        {"selection over lines then backspace",
         {"ab", "cd", "ef"},
         0,
         1,
         {{Qt::Key_Down, true}, {Qt::Key_Down, true}, {Qt::Key_Backspace, false}},
         {"af"},
         0,
         1},
    };
    for (const KeyCase& c : cases) {
        Load(c.lines, c.line, c.column);
        // A key counts as handled even when it changes nothing, such as Backspace at the very
        // start of the text.
        for (auto [key, shift] : c.keys)
            EXPECT_TRUE(box.OnKey(key, shift)) << c.name;
        EXPECT_EQ(box.GetText().lines, c.expected) << c.name;
        EXPECT_EQ(box.GetCaretLine(), c.expectedLine) << c.name;
        EXPECT_EQ(box.GetCaretColumn(), c.expectedColumn) << c.name;
        EXPECT_FALSE(box.HasSelection()) << c.name;
    }
}

TEST_F(InPlaceTextEditorTest, OnlyCharactersTheScoreCanStoreAreTyped) {
    // Being above 0xFF does not decide the matter: the euro sign U+20AC is accepted while U+4E2D
    // is refused. The control codes 0x1F, 0x7F, 0x81 and 0x9F are refused as well.
    const struct {
        char32_t ch;
        bool taken;
    } cases[] = {{U'a', true},     {U' ', true},    {U'\x1F', false},  {U'\x7F', false},   {U'\x81', false},
                 {U'\x9F', false}, {U'\xE9', true}, {U'\x20AC', true}, {U'\x4E2D', false}, {U'?', true}};
    // Collects the UTF-8 form of the accepted characters only, so the final comparison also shows
    // that a refused character leaves nothing in the line.
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(box.InsertChar(c.ch), c.taken) << std::hex << uint32_t(c.ch);
        if (c.taken)
            expected += QString::fromUcs4(&c.ch, 1).toStdString();
    }
    EXPECT_EQ(box.GetText().GetLine(0), expected);
}

TEST_F(InPlaceTextEditorTest, CopyAndCutGiveTheSelectionWithWindowsLineEnds) {
    Load({"one", "two", "three"}, 0, 1);
    box.OnKey(Qt::Key_Down, true);
    box.OnKey(Qt::Key_Down, true);
    EXPECT_EQ(box.GetSelectedText(), "ne\r\ntwo\r\nt");
    box.Cut();
    ASSERT_NE(QGuiApplication::clipboard(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "ne\r\ntwo\r\nt");
    // Cutting joins what is left of the first and last lines: "o" and "hree".
    EXPECT_EQ(box.GetText().lines, std::vector<std::string>{"ohree"});
    EXPECT_TRUE(box.IsModified());
}

TEST_F(InPlaceTextEditorTest, AFullLineTakesNoMoreCharacters) {
    box.SetText(CStyledText(std::string(CInPlaceTextEditor::kMaxLineLength, 'a'), 0));
    // The limit is tested with the caret at the end of a line that is exactly full; the refused
    // character must leave its length unchanged.
    box.OnKey(Qt::Key_End, false);
    EXPECT_FALSE(box.InsertChar(U'b'));
    EXPECT_EQ(box.GetText().GetLine(0).size(), size_t(CInPlaceTextEditor::kMaxLineLength));
}

} // namespace
