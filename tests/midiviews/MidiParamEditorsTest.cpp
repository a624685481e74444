// The in-place editors of event values and the colour lists: what they type, apply, announce and draw.
#include "midiviews/ui/MidiParamEditors.h"
#include "midi/MidiParam.h"
#include "platform/UiService.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A parameter of no event that records what its editor handed back.
class FakeParam : public CMidiParam {
public:
    FakeParam() : CMidiParam(nullptr, 0) {}
    std::string GetAllowedChars() const override { return allowed; }
    std::string GetText() const override { return "12"; }
    std::vector<std::string> GetListItems() const override { return {"one", "two", "three"}; }
    // The lowest byte is red and the third is blue, so 0x0000FF is red and 0xFF0000 is blue.
    std::vector<uint32_t> GetListColors() const override { return {0x0000FF, 0x00FF00, 0xFF0000}; }
    int32_t GetListSelection() const override { return 1; }
    // Records the row even when the answer is a refusal, so a test can tell a refused value from
    // one never handed over.
    bool ReadListIndex(int32_t item) override {
        index = item;
        return accept;
    }
    bool ReadEditText(const std::string& text) override {
        this->text = text;
        return accept;
    }
    void Reload() override { ++reloads; }

    // Empty sets no limit on what may be typed.
    std::string allowed;
    // The answer that both Read functions give the editor; false plays a parameter that refuses
    // the value.
    bool accept = true;
    std::string text;
    int32_t index = -1;
    int reloads = 0;
};

// Counts the beeps of refused input.
class BeepCounter : public platform::ScriptedResponder {
public:
    // Takes the place of the shared responder for its lifetime, and the destructor puts that one
    // back. Declare it before the editors, so that it is destroyed after them.
    BeepCounter() { platform::SetUiService(this); }
    ~BeepCounter() override { platform::SetUiService(&bvtest::Responder()); }
    void Beep() override { ++beeps; }
    int beeps = 0;
};

TEST(MidiParamEditors, TypedCharactersOutsideTheAllowedOnesAreDroppedWithABeep) {
    struct Case {
        const char* allowed;
        const char* typed;
        const char* shown;
        int beeps;
    } cases[] = {
        {"", "a1-", "a1-", 0},
        {"0123456789", "a1-", "1", 2},
    };
    for (const Case& c : cases) {
        BeepCounter counter;
        FakeParam param;
        param.allowed = c.allowed;
        CMidiParamEdit edit(&param);
        // The edit opens with the parameter's text, "12", which would otherwise stand in front of
        // the typed characters.
        edit.clear();
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.allowed;
        // With digits allowed, "a1-" loses the "a" and the "-", one beep for each, and keeps the
        // "1".
        EXPECT_EQ(counter.beeps, c.beeps) << c.allowed;
    }
}

TEST(MidiParamEditors, EnterInTheEditAnnouncesEvenARefusedTextButACombosRefusalIsNotAnnounced) {
    BeepCounter counter;
    FakeParam param;
    param.accept = false;
    CMidiParamEdit edit(&param);
    EXPECT_EQ(edit.text(), "12");
    QSignalSpy editSpy(&edit, &CMidiParamEdit::ValueApplied);
    QTest::keyClick(&edit, Qt::Key_Return);
    // Handles posted events before the count is read, so a signal that arrives through the event
    // loop is counted as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(param.text, "12");
    EXPECT_EQ(editSpy.count(), 1);

    CMidiParamCombo combo(&param);
    EXPECT_EQ(combo.currentIndex(), 1);
    QSignalSpy comboSpy(&combo, &CMidiParamCombo::ValueApplied);
    QTest::keyClick(&combo, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The combo did offer its current row to the parameter; only the announcement is held back
    // after the refusal.
    EXPECT_EQ(param.index, 1);
    EXPECT_EQ(comboSpy.count(), 0);
    param.accept = true;
    QTest::keyClick(&combo, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(comboSpy.count(), 1);
    // Escape cancels the edit in both.
    QTest::keyClick(&combo, Qt::Key_Escape);
    QTest::keyClick(&edit, Qt::Key_Escape);
    // One reload from each editor.
    EXPECT_EQ(param.reloads, 2);
}

TEST(MidiParamEditors, AColourComboWithItsListClosedDrawsTheChosenItemWithWindowColours) {
    FakeParam param;
    CMidiColorParamCombo combo(&param);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(combo.ColorItems()[1]->color, 0x00FF00u);
    combo.resize(160, 24);
    // Renders the widget into an image without showing it on a screen.
    const QImage image = combo.grab().toImage();
    const QPalette palette = combo.palette();
    bool swatch = false, window = false, highlight = false;
    // Walks the middle pixel row from left to right. It must cross the pure green swatch and the
    // normal background, but no pixel in the selection colour.
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        swatch |= c == QColor(0, 255, 0);
        window |= c == palette.color(QPalette::Base);
        highlight |= c == palette.color(QPalette::Highlight);
    }
    EXPECT_TRUE(swatch);
    EXPECT_TRUE(window);
    EXPECT_FALSE(highlight);

    CColorListBox list;
    // The return value is the row of the new item, counted from 0.
    EXPECT_EQ(list.AddColorItem(0x0000FF, "red"), 0);
    EXPECT_EQ(list.AddColorItem(0xFF0000, "blue"), 1);
}

} // namespace
