// The page template dialog (numbers, paper, orientation, dragging margins) and the document page setup
// (layouts, the library's filtered lists, Add, Edit, Remove, OK and Apply).
#include "dialogs/ui/DocumentPageSetupDlg.h"
#include "dialogs/ui/NewZazDlg.h"
#include "dialogs/ui/PageTemplateDlg.h"
#include "dialogs/ui/SpinArrows.h"
#include "services/ZazStream.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

using PTS = CPageTemplateSettings;
using DPS = CDialogDocumentPageSetup;

// Built-in 5 is Letter portrait, 77724 by 100584, with margins of 6858. One inch is 9144 units and
// one millimetre 360, so 8.5 inches make 77724 and the margin is 0.75 inch. The expected numbers
// in the tests below follow from these two factors.
CPageFormat LetterCentred() {
    CPageFormat f;
    f.SetFromBuiltIn(5);
    return f;
}

// The same format is opened once in centimetres and once in inches; only the display may differ.
// The padded name checks that the edit shows it trimmed.
TEST(PageTemplateDialog, ShowsValuesInTheChosenUnit) {
    for (bool metric : {true, false}) {
        PTS dialog(metric);
        dialog.Format() = LetterCentred();
        dialog.Format().name = "  Mine  ";
        dialog.OnInitDialog();
        // The margin of 6858 units is 19.05 mm or 0.75 inch, and one decimal is shown: 1.905 cm
        // gives "1.9", 0.75 gives "0.8".
        EXPECT_EQ(dialog.GetDlgItemText(PTS::IDC_LEFT), metric ? "1.9" : "0.8");
        // The arrows of a number edit carry the edit's id plus 16. They count in tenths of the
        // shown unit, so position 19 means 1.9 cm and the upper end of 400 or 160 means 40.0 cm or
        // 16.0 inches.
        auto* spin = static_cast<CSpinArrows*>(dialog.GetDlgItem(PTS::IDC_LEFT + 16));
        EXPECT_EQ(spin->Pos(), metric ? 19 : 8);
        EXPECT_EQ(spin->High(), metric ? 400 : 160);
        EXPECT_EQ(dialog.GetDlgItemText(1088), metric ? "cm" : "inches");
        EXPECT_EQ(dialog.GetDlgItemText(PTS::IDC_NAME), "Mine");
        // Only a custom paper has a size of its own.
        EXPECT_FALSE(dialog.GetDlgItem(PTS::IDC_WIDTH)->isEnabled());
    }
}

TEST(PageTemplateDialog, PaperAndOrientationSetTheSizeAndKeepTheMargins) {
    PTS dialog(false);
    dialog.Format() = LetterCentred();
    // A margin unlike the built-in 6858, so a paper or orientation change that reloaded the
    // default margins would show up.
    dialog.Format().leftMargin = 1000;
    dialog.OnInitDialog();
    // Landscape swaps the Letter sides, 77724 by 100584 becoming 100584 by 77724, and going back
    // to portrait must restore them exactly.
    dialog.OnOrientationChanged(1);
    EXPECT_EQ(dialog.Format().width, 100584);
    EXPECT_EQ(dialog.Format().height, 77724);
    EXPECT_EQ(dialog.Format().leftMargin, 1000);
    dialog.OnOrientationChanged(0);
    EXPECT_EQ(dialog.Format().width, 77724);
    EXPECT_EQ(dialog.Format().height, 100584);

    // A custom paper is the one case where the width edit is open. Choosing A4 afterwards must
    // replace the free size with 210 x 360 = 75600 and 297 x 360 = 106920, and lock the edit
    // again.
    CPageFormat custom = LetterCentred();
    custom.paperType = CPageFormat::kCustom;
    custom.width = 50000;
    custom.height = 60000;
    PTS second(false);
    second.Format() = custom;
    second.OnInitDialog();
    EXPECT_TRUE(second.GetDlgItem(PTS::IDC_WIDTH)->isEnabled());
    second.OnPaperChanged(CPageFormat::kA4);
    EXPECT_EQ(second.Format().width, 75600);
    EXPECT_EQ(second.Format().height, 106920);
    EXPECT_FALSE(second.GetDlgItem(PTS::IDC_WIDTH)->isEnabled());
}

TEST(PageTemplateDialog, TypingSpinningAndOkTakeTheValues) {
    PTS dialog(false);
    dialog.Format() = LetterCentred();
    dialog.OnInitDialog();
    // Setting the text is enough for the format to take the value, with no need to leave the edit:
    // 1.25 x 9144 = 11430.
    dialog.SetDlgItemText(PTS::IDC_TOP, "1.25");
    EXPECT_EQ(dialog.Format().topMargin, 11430);
    // Half-typed text leaves the value alone.
    dialog.SetDlgItemText(PTS::IDC_TOP, "");
    EXPECT_EQ(dialog.Format().topMargin, 11430);
    auto* spin = static_cast<CSpinArrows*>(dialog.GetDlgItem(PTS::IDC_TOP + 16));
    // The step lands on whole tenths: 1.25 counts as 13 tenths, one more gives 1.4. The format
    // then takes 1.4 x 9144 = 12801.6 with the fraction cut off, hence 12801.
    spin->Step(1);
    EXPECT_EQ(dialog.GetDlgItemText(PTS::IDC_TOP), "1.4");
    EXPECT_EQ(dialog.Format().topMargin, 12801);
    // The arrows stop at the range; typed values do not.
    dialog.SetDlgItemText(PTS::IDC_TOP, "16.0");
    // 16.0 inches is position 160, the upper end of the arrows, so this step changes nothing. The
    // typed 20 after it goes through as 20 x 9144 = 182880.
    spin->Step(1);
    EXPECT_EQ(dialog.GetDlgItemText(PTS::IDC_TOP), "16.0");
    dialog.SetDlgItemText(PTS::IDC_TOP, "20");
    EXPECT_EQ(dialog.Format().topMargin, 182880);
    dialog.SetDlgItemText(PTS::IDC_NAME, "Wide");
    dialog.OnOK();
    EXPECT_EQ(dialog.Format().name, "Wide");
}

// The hit range around a margin line includes its lower end and excludes its upper one. With 77724
// / 8 cut to 9715, the left line at 6858 is hit from -2857 up to 16572 and missed at 16573. The
// tolerance exceeds the margin, so points beyond the paper's edge count too. Near a corner two
// lines are hit at once and their states add up.
TEST(PageTemplateDialog, MarginLinesAreHitWithinAnEighthOfTheWidth) {
    const CPageFormat f = LetterCentred(); // 77724 wide, margins 6858: tolerance 9715
    const double t = 9715;
    const double midY = f.height / 2.0;
    struct Case {
        double x, y;
        int state;
    } cases[] = {
        {6858 - t, midY, PTS::kDragLeft},
        {6858 + t - 1, midY, PTS::kDragLeft},
        {6858 + t, midY, 0},
        {6858 - t - 1, midY, 0},
        {77724 - 6858, midY, PTS::kDragRight},
        {f.width / 2.0, 6858, PTS::kDragTop},
        {f.width / 2.0, f.height - 6858.0, PTS::kDragBottom},
        {6858, 6858, PTS::kDragLeft + PTS::kDragTop},
        {77724 - 6858, f.height - 6858.0, PTS::kDragRight + PTS::kDragBottom},
        {f.width / 2.0, midY, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PTS::HitTest(f, {c.x, c.y}), c.state) << c.x << "," << c.y;
}

// A drag takes three calls in order: a move with the button up picks the lines under the pointer,
// the button press starts the drag, and moves with the button held carry the margins along. The
// two flags of a move tell whether the pointer is inside the picture and whether the button is
// down.
TEST(PageTemplateDialog, DraggingMovesTheMarginsAndTheEdits) {
    PTS dialog(false);
    dialog.Format() = LetterCentred();
    dialog.OnInitDialog();
    dialog.OnMouseMove({6858, 6858}, true, false);
    EXPECT_EQ(dialog.DragState(), PTS::kDragLeft + PTS::kDragTop);
    dialog.OnButtonDown(true);
    // Both lines grabbed at the corner follow the one pointer: x 9144 is one inch from the left, y
    // 18288 two inches from the top, which the edit shows as "2.0".
    dialog.OnMouseMove({9144, 18288}, true, true);
    EXPECT_EQ(dialog.Format().leftMargin, 9144);
    EXPECT_EQ(dialog.Format().topMargin, 18288);
    EXPECT_EQ(dialog.GetDlgItemText(PTS::IDC_TOP), "2.0");
    // A page of the largest size a margin holds drags without overflowing.
    PTS huge(false);
    huge.Format() = LetterCentred();
    huge.Format().width = huge.Format().height = std::numeric_limits<int32_t>::max();
    // With these values width minus right margin is 4294967294, which no int32_t can hold, so the
    // position of the right and bottom lines has to be computed in a wider type.
    huge.Format().rightMargin = huge.Format().bottomMargin = std::numeric_limits<int32_t>::min() + 1;
    huge.OnInitDialog();
    huge.OnMouseMove({6858, 6858}, true, false);
    huge.OnButtonDown(true);
    // -3e9 lies below the smallest int32_t, -2147483648. The margins must stop at that limit,
    // since converting an out-of-range double to an integer is undefined in C++.
    huge.OnMouseMove({-3e9, -3e9}, true, true);
    huge.OnButtonUp(true);
    EXPECT_EQ(huge.Format().leftMargin, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(huge.Format().topMargin, std::numeric_limits<int32_t>::min());
    // Outside the picture nothing moves; the release there ends the drag.
    dialog.OnMouseMove({20000, 20000}, false, true);
    EXPECT_EQ(dialog.Format().leftMargin, 9144);
    // The drag begun above is still running here, because the outside move did not end it. A
    // release must clear the state even outside the picture, or the lines would stay grabbed.
    dialog.OnButtonUp(false);
    EXPECT_EQ(dialog.DragState(), 0);
}

// The page setup with the page template dialog answered by the test.
class ScriptedPageSetup : public DPS {
public:
    using DPS::DPS;
    // Plays the user in the template dialog: it may change the format it gets and returns true for
    // OK, false for Cancel. Left unset, it counts as Cancel.
    std::function<bool(CPageFormat&)> answer;
    int templateDialogs = 0;

protected:
    bool RunTemplateDialog(CPageFormat& format) override {
        ++templateDialogs;
        return answer ? answer(format) : false;
    }
};

// Each test gets its own temporary directory, so the library file does not exist until a dialog or
// the test writes it. The message responder is shared between tests and has to be cleared, or the
// message counts would include earlier tests.
class PageSetup : public ::testing::Test {
protected:
    void SetUp() override {
        bvtest::Responder().Clear();
        path_ = dir_.path().toStdString() + "/pages.bvp";
    }
    // Path, paper and mode are set before OnInitDialog, which fills the boxes and lists from them.
    void Open(ScriptedPageSetup& dialog, int32_t mode = CPageFormatList::kLooseLeaf) {
        dialog.SetLibraryPath(path_);
        dialog.Formats().InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
        dialog.Formats().SetMode(mode);
        dialog.OnInitDialog();
    }
    // Acts as a user's choice. Qt emits activated only for user interaction, not for
    // setCurrentIndex, so the signal is sent by hand to reach handlers connected to it.
    static void Choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QTemporaryDir dir_;
    std::string path_;
};

TEST_F(PageSetup, OffersTheCustomLayoutsAndFiltersTheLibraryByPaper) {
    ScriptedPageSetup dialog;
    Open(dialog, CPageFormatList::kFacing);
    ASSERT_EQ(dialog.LayoutBox()->count(), 4);
    EXPECT_EQ(dialog.LayoutBox()->currentText(), "Facing");
    EXPECT_EQ(dialog.PaperBox()->currentText(), "Letter (8.5 x 11 in.)");
    ASSERT_EQ(dialog.LibraryList()->count(), 4);
    EXPECT_EQ(dialog.LibraryList()->item(1)->text(), "Default Centered (Letter, Portrait)");
    EXPECT_TRUE(dialog.PageBox(0)->isHidden());
    EXPECT_FALSE(dialog.PageBox(2)->isHidden());
    EXPECT_TRUE(dialog.GetDlgItem(DPS::IDC_APPLY_TO_ALL)->isHidden());
    // A new paper must refill the list at once: the same first entry now names A4 instead of
    // Letter, and the group's title follows.
    Choose(dialog.PaperBox(), 0); // A4
    EXPECT_EQ(dialog.LibraryList()->item(0)->text(), "Default Header Page (A4, Portrait)");
    EXPECT_EQ(static_cast<QGroupBox*>(dialog.GetDlgItem(DPS::IDC_LIBRARY_GROUP))->title(),
              "Available A4 (210 x 297 mm) Layouts");
    // No message: a missing library is the first run.
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

TEST_F(PageSetup, RecognisedPagesAddTheirLayoutsAndTheSeparatorSelectsTheFirst) {
    ScriptedPageSetup dialog;
    dialog.SetLibraryPath(path_);
    // The recognised page must be there before OnInitDialog, since it decides which layouts are
    // offered: three entries, the third a separator, ahead of the four custom ones make seven.
    dialog.Formats().AddRecognizedPage(LetterCentred());
    dialog.Formats().SetMode(CPageFormatList::kFromRecognition);
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.LayoutBox()->count(), 7);
    EXPECT_EQ(dialog.PaperBox()->count(), 0);
    EXPECT_FALSE(dialog.GetDlgItem(DPS::IDC_LIBRARY)->isEnabled());
    // Entry 2 is the separator, which is no layout; choosing it falls back to entry 0.
    Choose(dialog.LayoutBox(), 2);
    EXPECT_EQ(dialog.LayoutBox()->currentIndex(), 0);
    Choose(dialog.LayoutBox(), 1); // Center on Page: three papers, no library
    EXPECT_EQ(dialog.PaperBox()->count(), 3);
    EXPECT_EQ(dialog.LibraryList()->count(), 0);
}

TEST_F(PageSetup, FacingTakesOnlyTheLeftAndRightSelections) {
    ScriptedPageSetup dialog;
    Open(dialog, CPageFormatList::kFacing);
    const CPageFormat centreBefore = dialog.Formats().GetTemplateFormat(0);
    const CPageFormat frontBefore = dialog.Formats().GetTemplateFormat(1);
    // Box 2 is visible in the facing layout and its choice must be taken. Box 0 is hidden there,
    // so its changed selection must not reach the formats, which is why formats 0 and 1 are
    // compared with copies made beforehand.
    dialog.PageBox(2)->setCurrentIndex(3);
    dialog.PageBox(0)->setCurrentIndex(3);
    dialog.OnOKOrApply();
    EXPECT_TRUE(dialog.Formats().GetTemplateFormat(0).Equals(centreBefore));
    EXPECT_TRUE(dialog.Formats().GetTemplateFormat(1).Equals(frontBefore));
    EXPECT_EQ(dialog.Formats().GetTemplateFormat(2).name, "Default Right");
    EXPECT_EQ(dialog.Formats().GetMode(), CPageFormatList::kFacing);
    // OK wrote the library.
    CPageTemplateLibrary written;
    EXPECT_EQ(written.Load(path_), CPageTemplateLibrary::LoadResult::Loaded);
    EXPECT_EQ(written.Templates().size(), 24u);
}

TEST_F(PageSetup, DefaultsAreFixedAndUserTemplatesAreEditedAndRemoved) {
    ScriptedPageSetup dialog;
    Open(dialog);
    dialog.LibraryList()->setCurrentRow(1);
    EXPECT_FALSE(dialog.GetDlgItem(DPS::IDC_EDIT)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(DPS::IDC_REMOVE)->isEnabled());

    CPageFormat offered;
    // Keeps a copy of what the dialog offers before renaming it, so the starting values of a new
    // layout can be checked: the chosen paper's width and a margin of 4572, half an inch.
    dialog.answer = [&](CPageFormat& f) {
        offered = f;
        f.name = "Mine";
        return true;
    };
    // Adding twice with the same answer makes two identical templates behind the four defaults,
    // rows 4 and 5. The removal below depends on that pair.
    dialog.OnAdd();
    dialog.OnAdd();
    EXPECT_EQ(offered.name, "New Layout");
    EXPECT_EQ(offered.leftMargin, 4572);
    EXPECT_EQ(offered.width, 77724);
    ASSERT_EQ(dialog.LibraryList()->count(), 6);
    dialog.LibraryList()->setCurrentRow(4);
    EXPECT_TRUE(dialog.GetDlgItem(DPS::IDC_EDIT)->isEnabled());

    // Cancel in the template dialog changes nothing.
    dialog.answer = [](CPageFormat& f) {
        // The name is changed and then refused, so the edit has to work on a copy rather than on
        // the library's own entry.
        f.name = "Other";
        return false;
    };
    dialog.OnEdit();
    EXPECT_EQ(dialog.LibraryList()->item(4)->text(), "Mine (Letter, Portrait)");

    // Remove asks once and takes every identical copy.
    bvtest::Responder().QueueAnswer(platform::IDOK);
    dialog.LibraryList()->setCurrentRow(4);
    dialog.OnRemove();
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text,
              "Do you want to remove the Mine (Letter, Portrait) template?");
    // Both copies are gone after one question: the list falls from 6 to 4 and the library from 26
    // back to its 24 defaults.
    EXPECT_EQ(dialog.LibraryList()->count(), 4);
    EXPECT_EQ(dialog.Library().Templates().size(), 24u);
}

TEST_F(PageSetup, EditingIntoLandscapeFollowsTheTemplate) {
    ScriptedPageSetup dialog;
    Open(dialog);
    dialog.answer = [](CPageFormat& f) {
        f.name = "Mine";
        return true;
    };
    dialog.OnAdd();
    dialog.LibraryList()->setCurrentRow(4);
    dialog.answer = [](CPageFormat& f) {
        f.orientation = CPageFormat::kLandscape;
        page_units::ApplyOrientation(f);
        return true;
    };
    // The list is filtered by orientation, so the edited template would vanish from a portrait
    // list. The orientation box therefore switches along, and the template is again row 4, behind
    // the four landscape defaults.
    dialog.OnEdit();
    EXPECT_EQ(dialog.OrientationBox()->currentText(), "Landscape");
    ASSERT_EQ(dialog.LibraryList()->count(), 5);
    EXPECT_EQ(dialog.LibraryList()->item(4)->text(), "Mine (Letter, Landscape)");
}

// Each run writes the damaged file anew and opens a fresh dialog, yet one message is expected in
// total, so the note that the user was told must outlive the dialog. OK then replaces the damaged
// file with one that loads.
TEST_F(PageSetup, ADamagedLibraryGivesTheDefaultsAndIsToldOnce) {
    for (int run = 0; run < 2; ++run) {
        QFile file(QString::fromStdString(path_));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        file.write("\x00\x07VER 006\x01", 10);
        file.close();
        ScriptedPageSetup dialog;
        Open(dialog);
        EXPECT_EQ(dialog.Library().Templates().size(), 24u);
        dialog.OnOKOrApply();
    }
    EXPECT_EQ(bvtest::Responder().Messages().size(), 1u);
    CPageTemplateLibrary written;
    EXPECT_EQ(written.Load(path_), CPageTemplateLibrary::LoadResult::Loaded);
}

// The new-score dialog's page setup, answered by the test.
class ScriptedNewScore : public CNewZazDlg {
public:
    using CNewZazDlg::CNewZazDlg;
    int answer = platform::IDCANCEL;

protected:
    // Changes the mode whatever the answer is, so that the caller alone decides whether the change
    // is taken over.
    int RunPageSetup(CDialogDocumentPageSetup& dialog) override {
        dialog.Formats().SetMode(CPageFormatList::kFacing);
        return answer;
    }
};

TEST(NewScorePageSetup, OnlyOkTakesThePageFormats) {
    // Apply is tested beside Cancel because it too must leave the new score's loose-leaf mode
    // alone. The casts give the list a single type, which a braced list in a range for needs.
    for (int answer : {int(platform::IDCANCEL), DPS::kIdApply, int(platform::IDOK)}) {
        ScriptedNewScore dialog(nullptr);
        dialog.OnInitDialog();
        dialog.answer = answer;
        dialog.OnPageSetup();
        EXPECT_EQ(dialog.Request().formats.GetMode(),
                  answer == platform::IDOK ? CPageFormatList::kFacing : CPageFormatList::kLooseLeaf)
            << answer;
    }
}

TEST(NewScoreCounts, SpinArrowsStayInsideTheRange) {
    CNewZazDlg dialog(nullptr);
    dialog.OnInitDialog();
    // The last system type opens the system count, while entry 1, chosen at the end, locks its
    // arrows again. The count stops at 32 going up and the measures stop at 1 going down.
    dialog.SystemTypeBox()->setCurrentIndex(dialog.SystemTypeBox()->count() - 1);
    auto* spin = static_cast<CSpinArrows*>(dialog.GetDlgItem(CNewZazDlg::IDC_SYSTEMS + 16));
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->isEnabled());
    dialog.SetDlgItemText(CNewZazDlg::IDC_SYSTEMS, "31");
    spin->Step(1);
    EXPECT_EQ(dialog.GetDlgItemText(CNewZazDlg::IDC_SYSTEMS), "32");
    spin->Step(1);
    EXPECT_EQ(dialog.GetDlgItemText(CNewZazDlg::IDC_SYSTEMS), "32");
    dialog.SetDlgItemText(CNewZazDlg::IDC_MEASURES, "1");
    static_cast<CSpinArrows*>(dialog.GetDlgItem(CNewZazDlg::IDC_MEASURES + 16))->Step(-1);
    EXPECT_EQ(dialog.GetDlgItemText(CNewZazDlg::IDC_MEASURES), "1");
    dialog.SystemTypeBox()->setCurrentIndex(1);
    EXPECT_FALSE(spin->isEnabled());
}

} // namespace
