// Recognize in the running program: a two-page TIFF opened as images, the Recognize command with the
// "Begin Recognition" dialog scripted, the score document it makes, its split window and its saving; and
// the dialog's list and options.
#include "app/Brevisto4Doc.h"
#include "app/ImageDoc.h"
#include "app/PageImageDecoder.h"
#include "app/RequestFlags.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/ImageView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ProgressWindow.h"
#include "app/ui/RecogReportDlg.h"
#include "app/ui/RecognitionDlg.h"
#include "app/ui/ZazFrame.h"
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "dialogs/ui/SmallScoreDlgs.h"
#include "editing/PaletteSet.h"
#include "images/Gear.h"
#include "images/ImageFiles.h"
#include "images/ui/PreviewWnd.h"
#include "notation/NotationKinds.h"
#include "platform/CommandIds.h"
#include "platform/StringTable.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/View.h"
#include "recognition/control/RecogList.h"
#include "score/ObjectFactory.h"
#include "score/PageImageList.h"
#include "score/Part.h"
#include "score/Score.h"
#include "services/ProgramPreferences.h"
#include "services/ZazStream.h"
#include "tests/app/ProgramHarness.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> SavedBytes(CScore& score) {
    CZazWriter writer;
    score.WriteZAZ(writer, false);
    return writer.Bytes();
}

using app::CBrevisto4Doc;

class Recognize : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/data"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/state"));
        bvtest::Responder().Clear();
        app::SetRequestFlags(0);
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        frame_->show();
        InstallProgressDialogs();
        // As the program does at start: the scans of a score are read through it.
        app::InstallPageImageDecoder();
    }
    void TearDown() override {
        if (app_)
            app_->ExitInstance();
        app_.reset();
        bvtest::Responder().Clear();
    }

    // Engraved pages of the recognition fixtures as one G4 TIFF.
    std::string Tiff(std::initializer_list<const char*> pages) {
        const std::string path = tmp_.filePath("pages.tif").toStdString();
        int n = 0;
        for (const char* page : pages) {
            images::CGear gear;
            EXPECT_EQ(
                gear.LoadPage(bvtest::FixturePath(std::string("recognition/") + page).c_str(), 1, false), 0);
            EXPECT_EQ(gear.SaveImage(path.c_str(), images::kSaveTiffG4Alt, n++ > 0 ? 1 : 0), 0);
        }
        return path;
    }
    // The Begin Recognition dialog as a person would use it: it lists the pending file, then OK.
    void ScriptBeginRecognition() {
        app::CScoreDocumentHooks hooks = app::ScoreDocumentHooks();
        hooks.runRecognitionDialogs = [this]() -> std::unique_ptr<CRecogList> {
            auto jobs = std::make_unique<CRecogList>();
            app::CRecognitionDlg dialog(app_.get(), jobs.get(), app::CImageView::PendingImageFile(), frame_);
            dialog.OnInitDialog();
            listed_ = dialog.EntryCount();
            dialog.OnOK();
            jobs->MeasurePages();
            return jobs;
        };
        app::SetScoreDocumentHooks(hooks);
    }
    std::vector<CBrevisto4Doc*> ScoreDocuments() { return bvtest::ScoreDocuments(*app_); }
    // Opens the TIFF as images and gives Recognize in its window, with the dialog confirmed as it comes
    // up; false when the images did not open in a window.
    bool RecogniseInItsWindow(const std::string& tiff) {
        auto* images = dynamic_cast<app::CImageDoc*>(app_->OpenDocumentFile(tiff));
        auto* view = images ? dynamic_cast<app::CImageView*>(images->FirstView()) : nullptr;
        if (!view)
            return false;
        ScriptBeginRecognition();
        bvtest::Responder().Clear();
        view->OnCmdMsg(app::ID_IMAGE_RECOGNIZE, nullptr);
        return true;
    }

    QTemporaryDir tmp_;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
    int listed_ = -1;
};

TEST_F(Recognize, ATwoPageTiffBecomesAScoreBesideItsPages) {
    constexpr uint32_t kAutoBits = editmode::kAutoBeaming | editmode::kAutoSpacing;
    CPaletteSet::Get().SetEditMode(kAutoBits, kAutoBits);
    const std::string tiff = Tiff({"melody-300.tif", "hymn-300.tif"});
    ASSERT_TRUE(RecogniseInItsWindow(tiff));
    EXPECT_EQ(listed_, 2);
    EXPECT_TRUE(app::CImageView::PendingImageFile().empty());

    const auto docs = ScoreDocuments();
    ASSERT_EQ(docs.size(), 1u);
    CBrevisto4Doc* doc = docs.front();
    ASSERT_NE(doc->GetScore(), nullptr);
    CScore* score = doc->GetScore();
    ASSERT_EQ(score->GetPartCount(), 1);
    CPart* part = score->GetPart(0);
    EXPECT_EQ(part->PageImages().GetCount(), 2);
    EXPECT_EQ(part->GetPageCount(), 2);
    EXPECT_GE(part->GetSystemCount(), 4);
    EXPECT_EQ(doc->RecogStatistics().fields[1], 2);
    EXPECT_EQ(CPaletteSet::Get().GetEditMode() & kAutoBits, 0u) << "recognised music keeps its own beams";
    EXPECT_EQ(QFileInfo(QString::fromStdString(doc->GetPathName())).fileName().toStdString(), "pages.zaz");

    // The score's window shows the scans above the score.
    auto* view0 = dynamic_cast<platform::View*>(doc->FirstView());
    ASSERT_NE(view0, nullptr);
    auto* zaz = dynamic_cast<app::CZazFrame*>(view0->GetParentFrame());
    ASSERT_NE(zaz, nullptr);
    EXPECT_EQ(zaz->RowCount(), 2);

    const std::string out = tmp_.filePath("saved.zaz").toStdString();
    EXPECT_TRUE(doc->OnSaveDocument(out));
    EXPECT_GT(QFileInfo(QString::fromStdString(out)).size(), 0);
}

// A piano page recognised in the running program: its scan shows in the pane above the score, and the
// System Report that follows tells what was found and, closed with its X, asks for no file name; Unify
// Score comes next, and its Cancel changes nothing.
TEST_F(Recognize, APianoPageShowsItsScanAboveItsScoreAndItsReport) {
    app_->SetPrefBool(ProgPref::kShowRecognitionSummary, true);
    app_->SetPrefBool(ProgPref::kSaveAsAfterRecognition, true);
    // Unify Score asks through the editor's dialogs, which the application installs at start.
    struct ProgramDialogs {
        CScoreEditorDialogs dialogs;
        ProgramDialogs() { SetScoreEditorDialogs(&dialogs); }
        ~ProgramDialogs() { SetScoreEditorDialogs(nullptr); }
    } programDialogs;
    const std::string tiff = Tiff({"piano-300.tif"});
    ASSERT_TRUE(RecogniseInItsWindow(tiff));
    const auto docs = ScoreDocuments();
    ASSERT_EQ(docs.size(), 1u);
    CScore* score = docs.front()->GetScore();
    ASSERT_NE(score, nullptr);
    const CPageImage* scan = score->GetPart(0)->PageImages().GetEntry(0);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->PageInFile(), 0);
    EXPECT_TRUE(scan->IsLoaded()) << "the page image is found where it was recognised from";

    // The report comes up a moment after the score is shown; it is closed with its X. Unify Score follows
    // (it runs after every recognition until told not to); its Cancel changes nothing.
    std::string report;
    bool seen = false;
    bool unifySeen = false;
    std::vector<uint8_t> recognised;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* unify = qobject_cast<CUnifyScoreDlg*>(modal)) {
            unifySeen = true;
            unify->reject();
            return;
        }
        auto* dialog = qobject_cast<app::CSummaryAfterRecogDlg*>(modal);
        if (!dialog)
            return;
        seen = true;
        report = dialog->ReportText();
        recognised = SavedBytes(*score);
        if (const QByteArray shot = qgetenv("BV_REPORT_SHOT"); !shot.isEmpty())
            dialog->grab().save(QString::fromUtf8(shot));
        dialog->reject();
    });
    poll.start(50);
    QElapsedTimer clock;
    clock.start();
    while (!(seen && unifySeen) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    ASSERT_TRUE(seen);
    ASSERT_TRUE(unifySeen);
    EXPECT_EQ(SavedBytes(*score), recognised) << "a cancelled Unify Score changes nothing";
    EXPECT_TRUE(app_->GetPrefBool(ProgPref::kUnifyAfterRecognition));
    EXPECT_NE(report.find("Number of Systems Found"), std::string::npos) << report;
    EXPECT_TRUE(bvtest::Responder().FileRequests().empty()) << "closing the report asks for no file name";

    auto* view0 = dynamic_cast<platform::View*>(docs.front()->FirstView());
    ASSERT_NE(view0, nullptr);
    auto* zaz = dynamic_cast<app::CZazFrame*>(view0->GetParentFrame());
    ASSERT_NE(zaz, nullptr);
    EXPECT_EQ(zaz->RowCount(), 2);
    if (const QByteArray shot = qgetenv("BV_RECOGNISED_SHOT"); !shot.isEmpty()) {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        frame_->grab().save(QString::fromUtf8(shot));
    }
    docs.front()->SetModifiedFlag(false);
}

// The recognised score is laid out once for the window of its document, through the first view; a
// document without a view has nowhere to show it, and its recognition fails.
TEST_F(Recognize, TheScoreIsLaidOutForTheDocumentsViewAndNeedsOne) {
    const std::string tiff = Tiff({"melody-300.tif"});
    app::CScoreDocumentHooks hooks = app::ScoreDocumentHooks();
    hooks.runRecognitionDialogs = [tiff] {
        std::unique_ptr<CRecogList> jobs = recognition::MakeJobForFile(tiff);
        jobs->MeasurePages();
        return jobs;
    };
    std::vector<platform::DocView*> laidOut;
    hooks.layoutScoreInView = [&laidOut, layout = hooks.layoutScoreInView](platform::DocView* view) {
        laidOut.push_back(view);
        ASSERT_TRUE(layout);
        layout(view);
    };
    app::SetScoreDocumentHooks(hooks);

    CBrevisto4Doc alone;
    app::SetRequestFlags(app::REQ_RECOGNIZE);
    EXPECT_FALSE(alone.OnNewDocument());
    EXPECT_EQ(alone.GetScore(), nullptr);
    EXPECT_TRUE(laidOut.empty());

    // (Last: the document's report comes up once the event loop runs again.)
    app::SetRequestFlags(app::REQ_RECOGNIZE);
    auto* doc = dynamic_cast<CBrevisto4Doc*>(
        app_->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile({}));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetScore(), nullptr);
    ASSERT_EQ(laidOut.size(), 1u);
    EXPECT_EQ(laidOut[0], doc->FirstView());
    EXPECT_GE(doc->GetScore()->GetPageCount(), 1);
}

TEST_F(Recognize, CancellingTheDialogMakesNoDocument) {
    app::CScoreDocumentHooks hooks = app::ScoreDocumentHooks();
    hooks.runRecognitionDialogs = []() -> std::unique_ptr<CRecogList> { return nullptr; };
    app::SetScoreDocumentHooks(hooks);
    app::AddRequest(app::REQ_MIDI_TO_SCORE | app::REQ_RECOGNIZE);
    app_->StartRecognition();
    EXPECT_TRUE(ScoreDocuments().empty());
    EXPECT_FALSE(app::TestRequest(app::REQ_MIDI_TO_SCORE));
}

TEST_F(Recognize, TheListKeepsFilesInOrderOfTheirNamesAndMovesEntries) {
    images::CGear gear;
    ASSERT_EQ(gear.LoadPage(bvtest::FixturePath("recognition/melody-300.tif").c_str(), 1, false), 0);
    const std::string ten = tmp_.filePath("page10.tif").toStdString();
    const std::string two = tmp_.filePath("page2.tif").toStdString();
    ASSERT_EQ(gear.SaveImage(two.c_str(), images::kSaveTiffG4Alt, 0), 0);
    ASSERT_EQ(gear.SaveImage(ten.c_str(), images::kSaveTiffG4Alt, 0), 0);
    ASSERT_EQ(gear.SaveImage(ten.c_str(), images::kSaveTiffG4Alt, 1), 0);
    CRecogList jobs;
    app::CRecognitionDlg dialog(app_.get(), &jobs, {}, frame_);
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.GetDlgItem(app::CRecognitionDlg::IDC_SAVE_AS)->isEnabled());
    EXPECT_EQ(dialog.AddFile(two), 1);
    EXPECT_EQ(dialog.AddFile(ten), 2);
    ASSERT_EQ(dialog.EntryCount(), 3);
    EXPECT_EQ(dialog.EntryText(0), "page10.tif p  1");
    EXPECT_EQ(dialog.EntryText(1), "page10.tif p  2");
    EXPECT_EQ(dialog.EntryText(2), "page2.tif");

    dialog.SelectRows({0});
    EXPECT_FALSE(dialog.GetDlgItem(app::CRecognitionDlg::IDC_MOVE_UP)->isEnabled());
    dialog.OnMoveDown();
    dialog.OnMoveDown();
    EXPECT_EQ(dialog.EntryText(2), "page10.tif p  1");
    EXPECT_EQ(dialog.SelectedRows(), std::vector<int>{2});
    EXPECT_FALSE(dialog.GetDlgItem(app::CRecognitionDlg::IDC_MOVE_DOWN)->isEnabled());
    dialog.SelectRows({1});
    dialog.OnRemove();
    EXPECT_EQ(dialog.EntryCount(), 2);

    dialog.OnOK();
    ASSERT_EQ(jobs.GetCount(), 3);
    EXPECT_TRUE(jobs.GetAt(0)->IsGroup());
    EXPECT_EQ(jobs.GetAt(0)->Path(), "page10");
    EXPECT_EQ(jobs.GetAt(2)->Page(), 1);
    EXPECT_EQ(jobs.GetAt(2)->Path(), ten);

    // A file that is not an image adds nothing and says why.
    const std::string text = tmp_.filePath("notes.txt").toStdString();
    QFile file(QString::fromStdString(text));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    bvtest::Responder().Clear();
    EXPECT_EQ(dialog.AddFile(text), 0);
    EXPECT_EQ(bvtest::Responder().Messages().size(), 1u);
}

// The Preview tab shows the listed page in the place of the options, and the dialog keeps its size.
TEST_F(Recognize, ThePreviewTabShowsTheListedPageInThePlaceOfTheOptions) {
    const std::string tiff = Tiff({"piano-300.tif"});
    CRecogList jobs;
    app::CRecognitionDlg dialog(app_.get(), &jobs, tiff, frame_);
    dialog.OnInitDialog();
    dialog.show();
    QCoreApplication::processEvents();
    const QSize before = dialog.size();
    auto* tabs = qobject_cast<QTabBar*>(dialog.GetDlgItem(app::CRecognitionDlg::IDC_TABS));
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(app::CRecognitionDlg::kTabPreview);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), before);
    EXPECT_TRUE(dialog.Preview()->isVisible());
    EXPECT_FALSE(dialog.GetDlgItem(app::CRecogOpt::IDC_ENDINGS)->isVisible());
    const QImage shot = dialog.Preview()->grab().toImage();
    if (const QByteArray path = qgetenv("BV_PREVIEW_SHOT"); !path.isEmpty())
        dialog.grab().save(QString::fromUtf8(path));
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ink += qGray(shot.pixel(x, y)) < 128;
    EXPECT_GT(ink, shot.width() * shot.height() / 200) << "the page's staves and notes show";
    tabs->setCurrentIndex(app::CRecognitionDlg::kTabOptions);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), before);
    EXPECT_TRUE(dialog.GetDlgItem(app::CRecogOpt::IDC_ENDINGS)->isVisible());
    dialog.reject();
}

// With Shift and Ctrl held, Add asks for the folder to start in first (a cancelled browser keeps the
// remembered one), and Remove removes nothing but shows the next of its texts, beginning again after the
// last.
TEST_F(Recognize, ShiftCtrlAddBrowsesForTheFolderAndShiftCtrlRemoveShowsTextsInTurn) {
    images::CGear gear;
    ASSERT_EQ(gear.LoadPage(bvtest::FixturePath("recognition/melody-300.tif").c_str(), 1, false), 0);
    const std::string page = tmp_.filePath("page.tif").toStdString();
    ASSERT_EQ(gear.SaveImage(page.c_str(), images::kSaveTiffG4Alt, 0), 0);
    const std::string remembered = tmp_.filePath("remembered").toStdString();
    const std::string chosen = tmp_.filePath("chosen").toStdString();
    app_->SetSettingString(ProgSetting::kFolderRecognitionImages, remembered);
    CRecogList jobs;
    app::CRecognitionDlg dialog(app_.get(), &jobs, {}, frame_);
    dialog.OnInitDialog();

    bvtest::Responder().Clear();
    bvtest::Responder().QueueFolder(chosen);
    bvtest::Responder().QueueFiles({page});
    dialog.OnAddFiles(true);
    ASSERT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    EXPECT_EQ(bvtest::Responder().FileRequests()[0].folder, chosen);
    ASSERT_FALSE(bvtest::Responder().Messages().empty());
    EXPECT_EQ(bvtest::Responder().Messages()[0].text, "Select Folder");
    EXPECT_EQ(dialog.EntryCount(), 1);
    // The test program keeps no recent-file list (it is made with the main window's menu).
    if (app_->Recent()) {
        EXPECT_EQ(app_->Recent()->Entries().front(), page);
    }

    // The chosen files' folder is remembered: a cancelled browser starts there.
    bvtest::Responder().Clear();
    bvtest::Responder().QueueFolder(std::nullopt);
    bvtest::Responder().QueueFiles({});
    dialog.OnAddFiles(true);
    ASSERT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    EXPECT_EQ(bvtest::Responder().FileRequests()[0].folder,
              app_->GetSettingString(ProgSetting::kFolderRecognitionImages));
    // Without the keys no folder is asked for.
    bvtest::Responder().Clear();
    bvtest::Responder().QueueFiles({});
    dialog.OnAddFiles(false);
    EXPECT_TRUE(bvtest::Responder().Messages().empty());

    dialog.SelectRows({0});
    dialog.OnRemove(true);
    EXPECT_EQ(dialog.InfoText(), platform::LoadString(22001));
    dialog.OnRemove(true);
    EXPECT_EQ(dialog.InfoText(), platform::LoadString(22002));
    EXPECT_EQ(dialog.EntryCount(), 1);
    unsigned last = 22002;
    while (platform::HasString(last + 1)) {
        dialog.OnRemove(true);
        ++last;
    }
    EXPECT_EQ(dialog.InfoText(), platform::LoadString(last));
    dialog.OnRemove(true);
    EXPECT_EQ(dialog.InfoText(), platform::LoadString(22001));
    dialog.OnRemove(false);
    EXPECT_EQ(dialog.EntryCount(), 0);
}

TEST_F(Recognize, OptionsAreKeptOnCancelAndSomeStartAfreshEveryTime) {
    app_->SetSettingBool(ProgSetting::kRecogHymnalFonts, true);
    app_->SetSettingInt(ProgSetting::kRecogJoinOffsetVoices, 3);
    app_->SetSettingInt(ProgSetting::kRecogFretboardStrings, 0);
    app::CRecogOpt options(app_.get(), frame_);
    options.OnInitDialog();
    EXPECT_EQ(options.IsDlgButtonChecked(app::CRecogOpt::IDC_HYMNAL), 0);
    EXPECT_EQ(static_cast<QComboBox*>(options.GetDlgItem(app::CRecogOpt::IDC_JOIN_VOICES))->currentIndex(),
              1);
    EXPECT_FALSE(options.GetDlgItem(app::CRecogOpt::IDC_FRET_STRINGS)->isVisibleTo(&options));
    EXPECT_FALSE(options.GetDlgItem(app::CRecogOpt::IDC_TEXT)->isEnabled());
    options.CheckDlgButton(app::CRecogOpt::IDC_TRIPLETS, 0);
    options.UpdateDependentControls();
    EXPECT_FALSE(options.GetDlgItem(app::CRecogOpt::IDC_IMPLIED)->isEnabled());
    options.CheckDlgButton(app::CRecogOpt::IDC_ENDINGS, 1);
    options.OnCancel();
    EXPECT_TRUE(app_->GetSettingBool(ProgSetting::kRecogEndings));
    EXPECT_FALSE(app_->GetSettingBool(ProgSetting::kRecogTriplets));
    EXPECT_EQ(app_->GetSettingInt(ProgSetting::kRecogJoinOffsetVoices), 1);
    EXPECT_EQ(app_->GetSettingInt(ProgSetting::kRecogFretboardStrings), 0);
    // Opened again, the boxes show what was left, and a box left alone its default.
    app::CRecogOpt again(app_.get(), frame_);
    again.OnInitDialog();
    EXPECT_EQ(again.IsDlgButtonChecked(app::CRecogOpt::IDC_ENDINGS), 1);
    EXPECT_EQ(again.IsDlgButtonChecked(app::CRecogOpt::IDC_TRIPLETS), 0);
    EXPECT_EQ(again.IsDlgButtonChecked(app::CRecogOpt::IDC_PEDALS), 0);
}

TEST_F(Recognize, AssociatingAPageImageRewritesItsLineAndCancelKeepsTheRows) {
    const std::string tiff = Tiff({"melody-300.tif", "hymn-300.tif"});
    CImgList rows;
    for (int page = 0; page < 3; ++page)
        rows.AddItem({}, 0, 0, 0, page);
    app::CAssociateDlg dialog(app_.get(), &rows, 1, frame_);
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.Pages()->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.PageText(2, 0), "page 3");
    EXPECT_EQ(dialog.LoadFiles({tiff}), 2);
    EXPECT_EQ(dialog.Images()->count(), 2);
    dialog.OnAssociate();
    EXPECT_EQ(dialog.PageText(0, 1), "pages.tif, p. 1");
    EXPECT_EQ(rows.GetAt(0)->path, tiff);
    EXPECT_EQ(rows.GetAt(0)->pageCount, 2);
    EXPECT_EQ(dialog.Images()->count(), 1);
    // The next line is chosen: the second page goes to page 2.
    dialog.OnAssociate();
    EXPECT_EQ(rows.GetAt(1)->page, 2);
    EXPECT_EQ(rows.GetAt(2)->pageCount, 0);

    CImgList parts;
    parts.AddItem({}, 0, 0, 1, 0);
    app::CAssociateDlg two(app_.get(), &parts, 2, frame_);
    two.OnInitDialog();
    EXPECT_EQ(two.PageText(0, 0), "part 2, page 1");
}

} // namespace

// A recognised score is on no disk until it is saved: Exit, and the end of the desktop session, ask first,
// Cancel keeps the program and the score, and a session that may not ask leaves the score for the next
// start.
TEST_F(Recognize, ExitAndSessionEndAskBeforeARecognisedScoreIsLost) {
    const std::string tiff = Tiff({"melody-300.tif"});
    ASSERT_TRUE(RecogniseInItsWindow(tiff));
    ASSERT_EQ(ScoreDocuments().size(), 1u);
    const CBrevisto4Doc* doc = ScoreDocuments().front();
    EXPECT_TRUE(doc->IsModified());

    bvtest::Responder().Clear();
    bvtest::Responder().QueueAnswer(platform::IDCANCEL);
    frame_->Commands().Execute(platform::ids::ID_APP_EXIT);
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_NE(bvtest::Responder().Messages()[0].text.find("pages"), std::string::npos);
    EXPECT_TRUE(frame_->isVisible());
    ASSERT_EQ(ScoreDocuments().size(), 1u);

    bvtest::Responder().QueueAnswer(platform::IDCANCEL);
    EXPECT_FALSE(app_->CommitSessionData(true));
    EXPECT_EQ(bvtest::Responder().Messages().size(), 2u);
    ASSERT_EQ(ScoreDocuments().size(), 1u);

    const std::string recover = ScoreDocuments().front()->AutoSave().GetRecoverFilePath();
    EXPECT_TRUE(app_->CommitSessionData(false));
    EXPECT_EQ(bvtest::Responder().Messages().size(), 2u) << "no question without leave to ask";
    app_->ExitInstance();
    app_.reset();
    EXPECT_GT(QFileInfo(QString::fromStdString(recover)).size(), 0) << "kept for the next start";
    QFile::remove(QString::fromStdString(recover));
}
