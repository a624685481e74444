// File > New in the running program: the new-score dialog scripted, the score it makes and its view.
#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "dialogs/ui/NewZazDlg.h"
#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"
#include "notation/NotationKinds.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/View.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "tests/app/ProgramHarness.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using app::CBrevisto4Doc;

// Each test gets its own instance, so the temp folder, program and dialog count start fresh. Tests
// of the whole command call ScriptDialog first and then execute ID_FILE_NEW; tests of the dialog
// alone build a CNewZazDlg directly and bypass the hook.
class NewScore : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are set before StartProgram, so paths taken from them during start-up
        // land in this test's temp folder.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/data"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/state"));
        bvtest::Responder().Clear();
        app::SetRequestFlags(0);
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        // A fatal failure here leaves SetUp and skips the test body, so frame_ is not used unless
        // the program started.
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        frame_->show();
    }
    void TearDown() override {
        app_->ExitInstance();
        app_.reset();
        bvtest::Responder().Clear();
    }

    // The dialog as a person would fill it: `item` chosen in the system-type list, then OK or Cancel.
    void ScriptDialog(int item, bool ok, const std::function<void(CNewZazDlg&)>& edit = {}) {
        // Works on a copy of the current hooks, so replacing one leaves the others as they were.
        app::CScoreDocumentHooks hooks = app::ScoreDocumentHooks();
        // The lambda runs after ScriptDialog has returned, hence the copies of item, ok and edit.
        // The members are reached through this and read when the command runs.
        hooks.runNewScoreDialog = [=, this](CNewScoreRequest& request) {
            CNewZazDlg dialog(app_.get(), frame_);
            dialog.OnInitDialog();
            dialog.SystemTypeBox()->setCurrentIndex(item);
            // Edits come after the list selection because choosing a kind can itself fill fields,
            // such as the staff count.
            if (edit)
                edit(dialog);
            // Counted before the outcome is decided, so a cancelled dialog counts too.
            ++dialogsShown_;
            // Cancel short-circuits and never calls OnOK. In both failing cases the caller's
            // request stays untouched.
            if (!ok || !dialog.OnOK())
                return false;
            request = dialog.Request();
            return true;
        };
        app::SetScoreDocumentHooks(hooks);
    }
    std::vector<CBrevisto4Doc*> ScoreDocuments() { return bvtest::ScoreDocuments(*app_); }

    // Declared before app_, so it is destroyed after it and the folder outlives the program.
    QTemporaryDir tmp_;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
    int dialogsShown_ = 0;
};

TEST_F(NewScore, PianoMakesAGrandStaffInAView) {
    // A tool chosen and automatic beaming off before: the new score starts with neither.
    CPaletteSet::Get().SetEditMode(editmode::kToolMask | editmode::kAutoBeaming | editmode::kAutoSpacing,
                                   0x8);
    ScriptDialog(1, true);
    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_FILE_NEW));
    // Handles events the command may have posted, before the documents are inspected.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogsShown_, 1);
    const auto docs = ScoreDocuments();
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(docs.size(), 1u);
    CBrevisto4Doc* doc = docs.front();
    ASSERT_TRUE(doc->HasScore());
    EXPECT_FALSE(doc->Views().empty());
    const CSystemManager* m = doc->GetScore()->GetPart(0)->GetSystemManager();
    ASSERT_EQ(m->GetStaffCount(), 2);
    // The mask demands both 0x200 and 0x100 and ignores other bits. The lower staff's 0x500 is
    // 0x400 plus 0x100, so the two staves share 0x100 and differ in the other bit.
    EXPECT_EQ(m->GetStaff(0)->GetBracketing() & 0x300, 0x300);
    EXPECT_EQ(m->GetStaff(1)->GetBracketing() & 0x500, 0x500);
    // Building the score must not leave a step that the user could undo.
    EXPECT_FALSE(doc->History().CanUndo());
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
    // Masking drops unrelated mode bits; equality then requires that no tool bit is set and both
    // automatic flags are on.
    EXPECT_EQ(CPaletteSet::Get().GetEditMode() &
                  (editmode::kToolMask | editmode::kAutoBeaming | editmode::kAutoSpacing),
              editmode::kAutoBeaming | editmode::kAutoSpacing);
}

TEST_F(NewScore, ATemplateKindStartsFromItsTemplateScoreWithTheChosenPages) {
    // "S, A, T, B": its template score, with the page layout chosen in the dialog.
    ScriptDialog(6, true, [](CNewZazDlg& d) {
        d.SetDlgItemText(CNewZazDlg::IDC_TITLE, "Motet");
        // Changes the dialog's own request rather than a control. It must survive OnOK, since
        // ScriptDialog copies the request only afterwards.
        d.Request().formats.SetMode(CPageFormatList::kFacing);
    });
    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_FILE_NEW));
    QCoreApplication::processEvents();
    const auto docs = ScoreDocuments();
    ASSERT_EQ(docs.size(), 1u);
    const CScore* score = docs.front()->GetScore();
    EXPECT_EQ(score->GetTitle(), "Motet");
    EXPECT_EQ(score->GetPart(0)->GetSystemManager()->GetStaffCount(), 4);
    EXPECT_EQ(score->GetPart(0)->PageFormats().GetMode(), CPageFormatList::kFacing);
    EXPECT_FALSE(docs.front()->History().CanUndo());
}

TEST_F(NewScore, CancelMakesNothing) {
    // Item 1 yields a grand staff when accepted, so an empty result here comes from the cancel.
    ScriptDialog(1, false);
    frame_->Commands().Execute(platform::ids::ID_FILE_NEW);
    QCoreApplication::processEvents();
    // Shows that the command did reach the dialog; without this, a command that did nothing would
    // also pass.
    EXPECT_EQ(dialogsShown_, 1);
    EXPECT_TRUE(ScoreDocuments().empty());
}

TEST_F(NewScore, CustomSystemOfFourByFourSavesAndReloadsByteForByte) {
    // Custom is the last entry. Its index comes from the static list because no dialog exists yet.
    const int custom = int(CNewZazDlg::SystemTypeItems().size()) - 1;
    ScriptDialog(custom, true, [](CNewZazDlg& d) {
        d.SetDlgItemText(CNewZazDlg::IDC_STAVES, "2");
        d.SetDlgItemText(CNewZazDlg::IDC_SYSTEMS, "4");
        d.SetDlgItemText(CNewZazDlg::IDC_MEASURES, "4");
    });
    frame_->Commands().Execute(platform::ids::ID_FILE_NEW);
    QCoreApplication::processEvents();
    const auto docs = ScoreDocuments();
    ASSERT_EQ(docs.size(), 1u);
    const CSystemManager* m = docs.front()->GetScore()->GetPart(0)->GetSystemManager();
    // Four systems of four measures give 4 x 4 = 16 here, so this count is not the number typed in
    // the systems field. The preference below keeps the typed 4.
    EXPECT_EQ(m->GetSystemCount(), 16);
    EXPECT_EQ(m->GetStaffCount(), 2);
    EXPECT_EQ(app_->GetSettingInt(ProgSetting::kNewScoreSystems), 4);

    const std::string first = tmp_.path().toStdString() + "/first.zaz";
    const std::string second = tmp_.path().toStdString() + "/second.zaz";
    ASSERT_TRUE(docs.front()->WriteZAZFile(first));
    // Reading into a separate document and writing again exposes data that loading drops or
    // changes, as the second file would then differ.
    CBrevisto4Doc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(first));
    ASSERT_TRUE(reopened.WriteZAZFile(second));
    QFile a(QString::fromStdString(first)), b(QString::fromStdString(second));
    // Both must open, or two empty reads would compare equal.
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(NewScore, CountsOutOfRangeAreRefusedWithTheRangeMessage) {
    // 33, 0 and 721 lie one step outside their ranges, 65536 would become 0 if cut to 16 bits, and
    // "abc" shows that text which is no number gets the same range message.
    struct Case {
        int id;
        const char* text;
        const char* message;
    } cases[] = {{CNewZazDlg::IDC_SYSTEMS, "33", "between 1 and 32"},
                 {CNewZazDlg::IDC_MEASURES, "0", "between 1 and 16"},
                 {CNewZazDlg::IDC_STAVES, "65536", "between 1 and 64"},
                 {CNewZazDlg::IDC_LINE_SPACING, "abc", "between 18 and 180"},
                 {CNewZazDlg::IDC_STAFF_SPACING, "721", "between 72 and 720"}};
    for (const auto& c : cases) {
        // Cleared for each case, so the count of exactly one message below belongs to this case
        // alone.
        bvtest::Responder().Clear();
        CNewZazDlg dialog(app_.get(), frame_);
        dialog.OnInitDialog();
        dialog.SystemTypeBox()->setCurrentIndex(dialog.SystemTypeBox()->count() - 1);
        dialog.SetDlgItemText(c.id, c.text);
        EXPECT_FALSE(dialog.OnOK()) << c.text;
        ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
        EXPECT_NE(bvtest::Responder().Messages()[0].text.find(c.message), std::string::npos)
            << bvtest::Responder().Messages()[0].text;
    }
}

TEST_F(NewScore, TemplateKindsDisableTheCustomFieldsAndCustomRemembersItsValues) {
    CNewZazDlg dialog(app_.get(), frame_);
    dialog.OnInitDialog();
    const int custom = dialog.SystemTypeBox()->count() - 1;
    dialog.SystemTypeBox()->setCurrentIndex(1);
    EXPECT_FALSE(dialog.GetDlgItem(CNewZazDlg::IDC_STAVES)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CNewZazDlg::IDC_STAVES), "2");
    dialog.SystemTypeBox()->setCurrentIndex(custom);
    EXPECT_TRUE(dialog.GetDlgItem(CNewZazDlg::IDC_STAVES)->isEnabled());
    dialog.SetDlgItemText(CNewZazDlg::IDC_STAVES, "3");
    dialog.SetDlgItemText(CNewZazDlg::IDC_STAFF_SPACING, "300");
    // The 200 entered is below the staff spacing of 300, and the accepted request holds 300 for
    // the system spacing.
    dialog.SetDlgItemText(CNewZazDlg::IDC_SYSTEM_SPACING, "200");
    ASSERT_TRUE(dialog.OnOK());
    EXPECT_EQ(dialog.Request().info.systemSpacing, 300);
    // Rows count from zero, so row 2 is the last of the three staves.
    EXPECT_EQ(dialog.Request().system.rows[2].distance, 300);
    EXPECT_EQ(dialog.Request().system.rows[2].instrumentTemplate, 2);

    // A second dialog must start from what the first accepted: the custom kind, three staves and
    // the raised 300, not the typed 200.
    CNewZazDlg next(app_.get(), frame_);
    next.OnInitDialog();
    EXPECT_EQ(next.SystemTypeBox()->currentIndex(), custom);
    EXPECT_EQ(next.GetDlgItemText(CNewZazDlg::IDC_STAVES), "3");
    EXPECT_EQ(next.GetDlgItemText(CNewZazDlg::IDC_SYSTEM_SPACING), "300");
}

TEST_F(NewScore, NewPartModeOffersThePartKinds) {
    CScore score;
    score.SetTitle("Opus");
    CNewZazDlg dialog(app_.get(), frame_);
    // Comes before OnInitDialog, so the part mode is in place when the list and title are set up.
    dialog.PrepareForPart(score);
    dialog.OnInitDialog();
    QComboBox* box = dialog.SystemTypeBox();
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(0), "Solo / Part");
    EXPECT_EQ(box->itemText(2), "Duet");
    EXPECT_EQ(dialog.windowTitle(), "New Part Settings");
    EXPECT_EQ(dialog.GetDlgItemText(CNewZazDlg::IDC_TITLE), "Opus");
    EXPECT_FALSE(dialog.GetDlgItem(CNewZazDlg::IDC_TITLE)->isEnabled());
    box->setCurrentIndex(2);
    ASSERT_TRUE(dialog.OnOK());
    // The list position is not the stored type: entry 2 maps to system type 8.
    EXPECT_EQ(dialog.Request().info.systemType, 8);
}

} // namespace
