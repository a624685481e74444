/*
 * Exercises the checked message box at two levels. Some tests prepare a box and call InitDialog,
 * then read or click its widgets directly without running it modally. The others go through the
 * Show and Ask functions, where the shared test responder supplies the queued answer and check
 * state and records what each box would have displayed. The last test adds the profile, in which a
 * kept answer and the wish not to be asked again outlive a single call.
 */
#include "app/ui/CheckedMessageBox.h"
#include "platform/Profile.h"
#include "platform/UiService.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

namespace {
// The third text is empty because this question has two buttons; the line break in each of the
// others is what makes the buttons taller.
const std::array<std::string, 3> kArticulationButtons = {"Remove Articulations\n(For notation programs)",
                                                         "Leave Articulations\n(For playback)", ""};

class CheckedBoxTest : public ::testing::Test {
protected:
    // The responder is shared by the tests, so an answer left in its queue would be given to the
    // next test's box.
    void SetUp() override { bvtest::Responder().Clear(); }
    void TearDown() override { bvtest::Responder().Clear(); }
};
} // namespace

TEST_F(CheckedBoxTest, ArticulationQuestionHasTwoTallButtonsAnsweringYesAndNo) {
    CCheckedMessageBox box;
    box.Prepare("Brevisto", "Articulations such as slurs...", "Do not display this dialog box in the future",
                MB_YESNO | MB_ICONQUESTION, 0, true, kArticulationButtons, 2);
    ASSERT_TRUE(box.InitDialog());
    EXPECT_EQ(box.windowTitle(), "Brevisto");
    EXPECT_FALSE(box.CheckBox()->isChecked());
    // The box itself is never shown here, so isVisible() would be false for each button;
    // isVisibleTo tells whether the button would appear along with the box.
    EXPECT_TRUE(box.Button(1)->isVisibleTo(&box));
    EXPECT_TRUE(box.Button(2)->isVisibleTo(&box));
    EXPECT_FALSE(box.Button(3)->isVisibleTo(&box));
    // One line break: 23 + (23 * 3 + 2) / 4.
    EXPECT_EQ(box.Button(1)->height(), 40);
    // Integer division drops the fraction: (69 + 2) / 4 is 17, and 23 + 17 gives 40.
    EXPECT_EQ(box.Button(2)->height(), 40);
    EXPECT_EQ(box.Button(1)->text().toStdString(), kArticulationButtons[0]);
    EXPECT_TRUE(box.Button(2)->isDefault());
    EXPECT_FALSE(box.Button(1)->isDefault());

    box.Button(1)->click();
    EXPECT_EQ(box.result(), IDYES);
    EXPECT_EQ(box.CheckState(), 0);

    box.CheckBox()->setChecked(true);
    box.Button(2)->click();
    EXPECT_EQ(box.result(), IDNO);
    EXPECT_EQ(box.CheckState(), 1);
}

TEST_F(CheckedBoxTest, ButtonResultsPerSet) {
    struct Case {
        int style;
        int first, second, third;
        int visible;
    };
    // A result of 0 marks a position without a button. Style 9 matches none of the button sets and
    // falls back to a single OK.
    const Case cases[] = {
        {MB_OK, IDOK, 0, 0, 1},
        {MB_OKCANCEL, IDOK, IDCANCEL, 0, 2},
        {MB_ABORTRETRYIGNORE, IDABORT, IDRETRY, IDIGNORE, 3},
        {MB_YESNOCANCEL, IDYES, IDNO, IDCANCEL, 3},
        {MB_YESNO, IDYES, IDNO, 0, 2},
        {MB_RETRYCANCEL, IDRETRY, IDCANCEL, 0, 2},
        {9, IDOK, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CCheckedMessageBox box;
        box.Prepare("t", "x", "c", c.style, 0);
        ASSERT_TRUE(box.InitDialog());
        EXPECT_EQ(box.ButtonResult(1), c.first);
        EXPECT_EQ(box.ButtonResult(2), c.second);
        EXPECT_EQ(box.ButtonResult(3), c.third);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(box.Button(i)->isVisibleTo(&box), i <= c.visible);
    }
    CCheckedMessageBox yesNoCancel;
    yesNoCancel.Prepare("t", "x", "c", MB_YESNOCANCEL, 0);
    yesNoCancel.InitDialog();
    EXPECT_EQ(yesNoCancel.Button(1)->text(), "Yes");
    EXPECT_EQ(yesNoCancel.Button(3)->text(), "Cancel");
}

// The carriage return and the line feed are counted separately, so "first\r\nsecond" has two
// breaks and gets three line heights, where a plain line feed gives two.
TEST_F(CheckedBoxTest, CarriageReturnLineFeedCountsAsTwoBreaks) {
    CCheckedMessageBox lf, crlf;
    lf.Prepare("t", "first\nsecond", "c", MB_OK, 0);
    crlf.Prepare("t", "first\r\nsecond", "c", MB_OK, 0);
    ASSERT_TRUE(lf.InitDialog());
    ASSERT_TRUE(crlf.InitDialog());
    const int H = QFontMetrics(lf.font()).height();
    EXPECT_EQ(lf.TextLabel()->height(), 2 * H);
    EXPECT_EQ(crlf.TextLabel()->height(), 3 * H);
}

TEST_F(CheckedBoxTest, EscapeAnswersTheSecondButtonButNotInAOneButtonBox) {
    CCheckedMessageBox one;
    one.Prepare("t", "x", "c", MB_OK, 0);
    one.InitDialog();
    // A plain QDialog closes on Escape and emits finished, so a count of zero shows that the
    // one-button box held the key back.
    QSignalSpy finished(&one, &QDialog::finished);
    QTest::keyClick(&one, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 0);

    CCheckedMessageBox two;
    two.Prepare("t", "x", "c", MB_RETRYCANCEL, 0);
    two.InitDialog();
    QSignalSpy finished2(&two, &QDialog::finished);
    QTest::keyClick(&two, Qt::Key_Escape);
    ASSERT_EQ(finished2.count(), 1);
    EXPECT_EQ(two.result(), IDCANCEL);
}

TEST_F(CheckedBoxTest, LongButtonTextWidensAndRespreadsCountingTheHiddenThird) {
    CCheckedMessageBox box;
    const std::string longText = "Keep every page of this score exactly as it was scanned";
    box.Prepare("t", "x", "c", MB_OKCANCEL, 0, true, {longText, "No", ""});
    ASSERT_TRUE(box.InitDialog());
    const QFontMetrics fm(box.font());
    const int BH = box.Button(1)->height();
    const int w1 = box.Button(1)->width();
    // A long text sets the width: its advance in the box's font plus one button height as padding.
    EXPECT_EQ(w1, fm.horizontalAdvance(QString::fromStdString(longText)) + BH);
    EXPECT_FALSE(box.Button(3)->isVisibleTo(&box));
    const int total = w1 + box.Button(2)->width() + box.Button(3)->width();
    // The free width is split into six gaps: two at the left, one after each of the first two
    // buttons, two at the right. The hidden third button still takes its share. With a box of 600
    // and widths 300, 90 and 90, the gap is 20, the first button starts at 40 and the second at
    // 360.
    const int gap = (box.width() - total) / 6;
    EXPECT_EQ(box.Button(1)->x(), 2 * gap);
    EXPECT_EQ(box.Button(2)->x(), 2 * gap + w1 + gap);
    EXPECT_LE(box.Button(2)->x() + box.Button(2)->width(), box.width());
}

TEST_F(CheckedBoxTest, UnpreparedBoxAnswersMinusOneAndShowsNothing) {
    CCheckedMessageBox box;
    EXPECT_EQ(box.DoModal(), -1);
    EXPECT_FALSE(box.InitDialog());
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

TEST_F(CheckedBoxTest, ShowOperationsPassTheCheckStateBothWays) {
    auto& r = bvtest::Responder();
    r.QueueAnswer(IDNO);
    r.QueueCheckState(0);
    int check = 1;
    // The check value goes in as 1 and the scripted 0 is written back through the pointer.
    EXPECT_EQ(ShowCheckedMessageBox(24613, 24613, 24603, MB_YESNO | MB_ICONINFORMATION, &check), IDNO);
    EXPECT_EQ(check, 0);

    // No pointer: the box starts ticked.
    EXPECT_EQ(ShowCheckedMessageBox(24613, 24613, 24603, MB_OKCANCEL, nullptr), IDOK);
    // Three buttons: the Yes/No/Cancel set; unanswered boxes take their default button.
    check = 0;
    // Results go by position, not by text: the first button reads "OK" here and still answers
    // IDYES. Caption id 0 gives the program's name.
    EXPECT_EQ(ShowCheckedQuestion(0, 24613, 24603, 24604, 24602, 24603, &check), IDYES);

    // This is a copy, so the boxes shown further down do not alter it.
    const auto boxes = r.CheckedBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Untitled");
    EXPECT_EQ(boxes[0].checkText, "Cancel");
    EXPECT_EQ(boxes[0].flags, unsigned(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(boxes[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(boxes[2].buttons, (std::vector<std::string>{"OK", "No", "Cancel"}));
    EXPECT_EQ(boxes[2].caption, "Brevisto");

    // Own texts without a second text: one OK button, no icon bits.
    std::string only = "Fine";
    EXPECT_EQ(ShowCheckedMessageBoxButtons(24613, 24613, 24603, only, nullptr, nullptr, &check), IDOK);
    EXPECT_EQ(r.CheckedBoxes().back().buttons, (std::vector<std::string>{"Fine"}));
    EXPECT_EQ(r.CheckedBoxes().back().flags, 0u);

    // The second button as default answers No when nothing is scripted.
    EXPECT_EQ(ShowCheckedMessageBoxButtonIds(0, 24613, 24603, 24601, 24602, 0, MB_ICONQUESTION, &check, 2),
              IDNO);
    EXPECT_EQ(r.CheckedBoxes().back().flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));

    CCheckedMessageBox noCheck;
    EXPECT_EQ(noCheck.ShowNoCheck(0, "Scan again?", 24599, 24600), IDYES);
    EXPECT_EQ(r.CheckedBoxes().back().checkText, "");
    EXPECT_FALSE(noCheck.CheckBox()->isVisibleTo(&noCheck));
}

TEST_F(CheckedBoxTest, DontShowAgainIsKeptInTheProfileAndAnsweredWithoutABox) {
    auto& profile = Profile::Instance();
    profile.Remove("Settings", "AskArticulations");
    profile.Remove("Settings", "LeaveArticulations");
    // In order: whether to ask, stop asking, read the kept answer, store an answer. IDNO is stored
    // as 1 and read back as IDNO; any other stored answer becomes 0 and reads back as IDYES.
    const KeptAnswer kept{
        [&] { return profile.GetInt("Settings", "AskArticulations", 1) != 0; },
        [&] { profile.WriteInt("Settings", "AskArticulations", 0); },
        [&] { return profile.GetInt("Settings", "LeaveArticulations", 0) ? IDNO : IDYES; },
        [&](int answer) { profile.WriteInt("Settings", "LeaveArticulations", answer == IDNO ? 1 : 0); },
    };
    auto& r = bvtest::Responder();

    // Asked, answered "leave" without ticking: kept, asked again next time.
    r.QueueAnswer(IDNO);
    r.QueueCheckState(0);
    EXPECT_EQ(AskKeptQuestion(kept, 0, 24613, 24603, 24601, 24602, 0, MB_ICONQUESTION), IDNO);
    EXPECT_EQ(profile.GetInt("Settings", "LeaveArticulations", -1), 1);
    // The fallback of -1 comes back because an unticked box leaves the entry unwritten.
    EXPECT_EQ(profile.GetInt("Settings", "AskArticulations", -1), -1);

    // Answered "remove" with the box ticked: no more questions.
    r.QueueAnswer(IDYES);
    r.QueueCheckState(1);
    EXPECT_EQ(AskKeptQuestion(kept, 0, 24613, 24603, 24601, 24602, 0, MB_ICONQUESTION), IDYES);
    EXPECT_EQ(profile.GetInt("Settings", "AskArticulations", -1), 0);
    ASSERT_EQ(r.CheckedBoxes().size(), 2u);

    r.QueueAnswer(IDNO); // would be the answer if a box were shown
    // The stored 0 decides, giving IDYES rather than the queued IDNO, and the count of recorded
    // boxes stays at two.
    EXPECT_EQ(AskKeptQuestion(kept, 0, 24613, 24603, 24601, 24602, 0, MB_ICONQUESTION), IDYES);
    EXPECT_EQ(r.CheckedBoxes().size(), 2u);

    // Cancel of a three-button question neither keeps nor silences.
    profile.WriteInt("Settings", "AskArticulations", 1);
    // Drops the IDNO that went unused above, which would otherwise be taken before the IDCANCEL
    // queued next.
    r.Clear();
    r.QueueAnswer(IDCANCEL);
    r.QueueCheckState(1);
    EXPECT_EQ(AskKeptQuestion(kept, 0, 24613, 24603, 24601, 24602, 24603, 0), IDCANCEL);
    EXPECT_EQ(profile.GetInt("Settings", "AskArticulations", -1), 1);
    // Still the 0 stored by the earlier "remove" answer.
    EXPECT_EQ(profile.GetInt("Settings", "LeaveArticulations", -1), 0);
}
