// The image document and its view without a person: opening TIFF and PDF files, the page edits with
// their undo history, the save format rules, the zoom and the drawn page.
#include "app/ImageDoc.h"
#include "app/ui/AppMenus.h"
#include "app/ui/BVStatusBar.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/ImageView.h"
#include "app/ui/MainFrame.h"
#include "images/Dib.h"
#include "images/ImageDialogs.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "platform/CommandIds.h"
#include "platform/CommandTarget.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/app/ProgramHarness.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QToolBar>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using namespace app;
using namespace images;

namespace {

// Copies from the start of `block` to the end of the last row, not just the pixel rows, so
// whatever lies ahead of `bits` in the block is compared too. A page that changed only there would
// not pass as unchanged. A null page, or one without a block, gives an empty vector.
std::vector<uint8_t> PageBytes(const TPageImage* page) {
    if (!page || !page->block)
        return {};
    const uint8_t* end = page->bits + size_t(page->stride) * GetImageHeight(page);
    return std::vector<uint8_t>(static_cast<const uint8_t*>(page->block), end);
}

// Takes deep copies in document order, so a snapshot stays as it was while later edits change the
// document. Comparing two snapshots with == checks page count, page order and contents at once.
std::vector<std::vector<uint8_t>> AllPages(const CImageDoc& doc) {
    std::vector<std::vector<uint8_t>> pages;
    for (int i = 0; i < doc.GetPageCount(); ++i)
        pages.push_back(PageBytes(doc.GetPage(i)));
    return pages;
}

// A file that can't be opened gives an empty array, so two missing files would compare equal. A
// caller needs other proof that the files exist, such as an asserted save or a check that the
// array is not empty.
QByteArray FileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the image dialogs from a script.
struct ScriptedDialogs : ImageDialogUi {
    double angle = kRotateDefaultAngle;
    int mode = kRotateExpand;
    bool rotateOk = true;
    std::vector<std::pair<int, int>> thresholdEnds; // (end, level) per run
    // Index of the next entry in `thresholdEnds`. Set it back to 0 along with a new script, or the
    // new entries are skipped by as many runs as the old script used up.
    int thresholdRuns = 0;
    int infoShown = 0, infoBitCount = 0;
    // Writes the angle and the mode even when `rotateOk` is false, so a caller that ignored the
    // return value would rotate the page and be caught by the test.
    bool AskRotation(double* a, int* m) override {
        *a = angle;
        *m = mode;
        return rotateOk;
    }
    // Each call plays one script entry. Once the script is used up it answers Cancel and leaves
    // `*level` alone, so a caller that asks again after every preview still comes to an end.
    int AskThreshold(int* level, bool, platform::Rect*) override {
        if (thresholdRuns >= int(thresholdEnds.size()))
            return kThresholdCancel;
        auto [end, chosen] = thresholdEnds[size_t(thresholdRuns++)];
        *level = chosen;
        return end;
    }
    void ShowImageInfo(const TPageImage*, int bitCount, const std::string&, int) override {
        ++infoShown;
        infoBitCount = bitCount;
    }
    // Declines without touching the two outputs; no test here goes through with a resolution
    // change.
    bool AskResolution(const std::string&, int, int*, int*) override { return false; }
};

class ImageDocFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bvtest::Responder().Clear();
        // The opener is held in a static, so it outlives the fixture unless TearDown clears it.
        // The lambda reads `app_` when it is called, not now, which is why it can be set before
        // StartProgram has filled `app_`.
        CImageDoc::SetTiffOpener([this](const std::string& tiff) { app_->OpenDocumentFile(tiff); });
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        // Image windows show the image menus, as start-up arranges.
        frame_->SetMenuResolver(
            [](platform::ChildFrame* child) -> unsigned { return child ? IDR_IMAGETYPE : IDR_MAINFRAME; });
        // Hands out the address of a fixture member, so TearDown must take it back before the
        // fixture is destroyed.
        SetImageDialogUi(&dialogs_);
    }
    // The hooks that point into this fixture are removed first, then the program is shut down
    // while its object still exists, and only then is the object freed. Clearing the responder at
    // the end keeps one test's messages out of the next.
    void TearDown() override {
        SetImageDialogUi(nullptr);
        CImageDoc::SetTiffOpener(nullptr);
        app_->ExitInstance();
        app_.reset();
        bvtest::Responder().Clear();
    }
    // A copy of a fixture in the test's own folder (conversions write beside their input).
    std::string Copy(const std::string& name) {
        const std::string to = dir_.filePath(QString::fromStdString(name)).toStdString();
        // QFile::copy refuses to overwrite an existing file, so an earlier copy of the same name
        // has to go first.
        QFile::remove(QString::fromStdString(to));
        QFile::copy(QString::fromStdString(bvtest::FixturePath("images/" + name)),
                    QString::fromStdString(to));
        return to;
    }
    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    // Null means either that nothing was opened or that the result is not an image document. A PDF
    // gives null as well, although its TIFF is then open in the program.
    CImageDoc* Open(const std::string& path) {
        return dynamic_cast<CImageDoc*>(app_->OpenDocumentFile(path));
    }
    // `doc` must not be null. The result is null when the first view is not an image view.
    CImageView* ViewOf(CImageDoc* doc) { return dynamic_cast<CImageView*>(doc->FirstView()); }

    // Members are destroyed in reverse order: the program goes before the dialogs it may call, and
    // the temporary folder with all copied and saved files goes last. `frame_` is a plain pointer
    // that the fixture doesn't delete.
    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<CBrevisto4App> app_;
    CMainFrame* frame_ = nullptr;
};

} // namespace

TEST_F(ImageDocFixture, ThreePageTiffOpensWithEveryPageAndItsFormat) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPageCount(), 3);
    EXPECT_EQ(doc->GetCurrentIndex(), 0);
    EXPECT_TRUE(doc->AreAllPagesBlackAndWhite());
    EXPECT_EQ(doc->GetSaveCode(), kSaveTiffUncompressed);
    EXPECT_EQ(GetImageWidth(doc->GetCurrentPage()), 400);
    EXPECT_EQ(GetImageResolutionX(doc->GetCurrentPage()), 100);
    CImageView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    // The zoom of a freshly opened view. Tests that use mouse positions set a zoom index of their
    // own first, because view pixels mean nothing without it.
    EXPECT_EQ(view->ZoomPercent(), 33);
    // The pages come in file order: page n carries n marks.
    doc->NextPage();
    // From index 0 two steps lead to index 2, the last of three pages. The third call must stay
    // there and not wrap round to the first page.
    doc->NextPage();
    EXPECT_EQ(doc->GetCurrentIndex(), 2);
    doc->NextPage();
    EXPECT_EQ(doc->GetCurrentIndex(), 2);
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

TEST_F(ImageDocFixture, DamagedTiffOpensNothingAndSaysWhy) {
    EXPECT_EQ(Open(Copy("damaged.tif")), nullptr);
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text,
              "Cannot open image. Note, that only black & white or greyscale images can be opened.");
    // Lets posted work run before the documents are counted, so that a document on its way out is
    // not counted as open.
    QCoreApplication::processEvents();
    EXPECT_EQ(app_->CountDocuments(CBrevisto4App::TEMPLATE_IMAGE), 0);
}

TEST_F(ImageDocFixture, PdfOpensAsItsTiffAndLeavesNoPdfDocument) {
    const std::string pdf = Copy("two-pages.pdf");
    // The PDF document itself doesn't stay open, hence the null. The pages arrive as a TIFF
    // written beside the PDF, which is why the input is a copy in the temporary folder, and the
    // test has to fetch that document from the template's list.
    EXPECT_EQ(Open(pdf), nullptr);
    QCoreApplication::processEvents();
    // This must be an ASSERT: `front()` on an empty list in the next statement would be undefined.
    ASSERT_EQ(app_->CountDocuments(CBrevisto4App::TEMPLATE_IMAGE), 1);
    auto* doc =
        dynamic_cast<CImageDoc*>(app_->GetTemplate(CBrevisto4App::TEMPLATE_IMAGE)->Documents().front());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPageCount(), 2);
    EXPECT_EQ(doc->GetPathName(), Path("two-pages.tif"));
    EXPECT_TRUE(doc->AreAllPagesBlackAndWhite());
    EXPECT_EQ(doc->GetSaveCode(), kSaveTiffG4);
}

TEST_F(ImageDocFixture, EditsUndoToTheOriginalAndRedoToTheSameFile) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    const auto original = AllPages(*doc);

    // The edits use different kinds of step: the page's size, its pixels, the page order and the
    // page count. A rotation by a quarter turn swaps 400 x 300 into 300 x 400, so the width reads
    // 300.
    doc->RotateRight();
    EXPECT_EQ(GetImageWidth(doc->GetCurrentPage()), 300);
    EXPECT_TRUE(doc->DeskewByLine(0, 0, 100, 3));
    // The four numbers are edges, not a position and a size: 250 - 10 leaves a width of 240.
    EXPECT_TRUE(doc->CropToRect(10, 10, 250, 350, true));
    EXPECT_EQ(GetImageWidth(doc->GetCurrentPage()), 240);
    doc->NextPage();
    doc->Invert();
    EXPECT_TRUE(doc->MovePage(1, 2));
    EXPECT_TRUE(doc->DeletePage());
    EXPECT_EQ(doc->GetPageCount(), 2);
    EXPECT_TRUE(doc->IsModified());
    // Six edits were made: rotate, deskew, crop, invert, move and delete. Turning to the next page
    // is not an edit and must not add a step.
    EXPECT_EQ(doc->History().GetUndoCount(), 6);

    // Both saves must use the same format, or the byte comparison at the end would say nothing
    // about the pages.
    doc->SetSaveCode(kSaveTiffUncompressed);
    ASSERT_TRUE(doc->DoSaveImage(Path("edited.tif"), false));
    const auto edited = AllPages(*doc);

    // The save in between must leave the history whole: all six steps are still there to be
    // undone, back to the pages as they were read.
    while (doc->History().CanUndo())
        doc->Undo();
    EXPECT_EQ(AllPages(*doc), original);
    while (doc->History().CanRedo())
        doc->Redo();
    EXPECT_EQ(AllPages(*doc), edited);
    ASSERT_TRUE(doc->DoSaveImage(Path("redone.tif"), false));
    const QByteArray first = FileBytes(Path("edited.tif"));
    // Without this check two unreadable files would compare as equal and the test would pass on
    // nothing.
    EXPECT_FALSE(first.isEmpty());
    // Equal bytes also mean an equal time stamp, even when the second save falls in a later
    // second. That works because the document keeps the stamp of its first save.
    EXPECT_EQ(first, FileBytes(Path("redone.tif")));
}

TEST_F(ImageDocFixture, SavesKeepTheDocumentsOwnTimeStamp) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once unsetenv has run. An empty optional tells a variable that was not set from one that was
    // set to an empty text.
    const std::optional<std::string> oldEpoch = epoch ? std::optional<std::string>(epoch) : std::nullopt;
    // With this variable set, a program may take its time from there instead of the clock. It is
    // removed so that the environment of a build machine can't decide the outcome.
    unsetenv("SOURCE_DATE_EPOCH");
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    // A document whose file had no stamp takes the time of its first save and keeps it.
    ASSERT_TRUE(doc->DoSaveImage(Path("first.tif"), false));
    ASSERT_TRUE(doc->DoSaveImage(Path("second.tif"), false));
    // The moment of the save can't be known in advance, so only the form of the stamp is checked;
    // that it is kept shows in the equal bytes of both files.
    EXPECT_TRUE(IsTiffDateTime(ReadTiffDateTime(Path("first.tif").c_str())));
    EXPECT_EQ(FileBytes(Path("first.tif")), FileBytes(Path("second.tif")));

    // A file's own stamp stays with its pages through an edit and a save.
    const char* stamp = "2001:02:03 04:05:06";
    // Writes the pages past the document, since this call takes the stamp as an argument. Group 4
    // is possible because all three pages are black and white.
    ASSERT_EQ(SaveImageArray(Path("stamped.tif").c_str(), doc->GetPages().Data(), doc->GetPageCount(),
                             kSaveTiffG4, stamp),
              kImageOk);
    CImageDoc* stamped = Open(Path("stamped.tif"));
    ASSERT_NE(stamped, nullptr);
    // The edit makes sure that the save writes changed pages, so the old stamp can't come from a
    // file that was merely copied.
    stamped->Invert();
    ASSERT_TRUE(stamped->DoSaveImage(Path("stamped-edited.tif"), false));
    EXPECT_EQ(ReadTiffDateTime(Path("stamped-edited.tif").c_str()), stamp);
    if (oldEpoch)
        setenv("SOURCE_DATE_EPOCH", oldEpoch->c_str(), 1);
}

TEST_F(ImageDocFixture, FailedEditsLeaveNoStep) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    const auto original = AllPages(*doc);
    EXPECT_FALSE(doc->DeskewByLine(5, 5, 5, 90)); // vertical: nothing to measure
    // Left and right edge are both 4, so the rectangle has no width even though it is 36 high.
    EXPECT_FALSE(doc->CropToRect(4, 4, 4, 40, true));
    // Index 7 lies outside the three pages, so the move is refused and not cut down to the last
    // place.
    EXPECT_FALSE(doc->MovePage(0, 7));
    dialogs_.angle = 0.4; // whole degrees only: nothing happens
    doc->RotateAny();
    // The angle is now one that would rotate the page, so the refusal in the dialog is the only
    // thing that can stop it.
    dialogs_.rotateOk = false;
    dialogs_.angle = 30;
    doc->RotateAny();
    // Count, pixels and modified flag are checked separately: an empty step would leave the pixels
    // equal and yet give the user an Undo that does nothing.
    EXPECT_EQ(doc->History().GetCount(), 0);
    EXPECT_EQ(AllPages(*doc), original);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(ImageDocFixture, ConvertToBlackAndWhiteWithPreviewsThresholdsTheGreyPage) {
    // A grey page: three shades in bands.
    auto* doc = new CImageDoc;
    TPageImage* grey = NewImage();
    // The height comes before the width: 30 rows of 60 pixels, in three bands of 20 columns each.
    ASSERT_EQ(CreateImage(grey, 30, 60, kKindGrey), kImageOk);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            GetImageRow(grey, y)[x] = x < 20 ? 10 : x < 40 ? 120 : 250;
    // From here on the page goes with the document: the test frees only `doc`.
    ASSERT_TRUE(doc->AppendPage(grey));
    const auto before = AllPages(*doc);

    // Two previews and Cancel: nothing changes.
    dialogs_.thresholdEnds = {{kThresholdPreview, 50}, {kThresholdPreview, 200}, {kThresholdCancel, 0}};
    doc->ConvertToBlackAndWhite();
    // The bytes are compared, not just the look of the page, so a preview that thresholded the
    // page and turned it back into grey would be noticed.
    EXPECT_EQ(AllPages(*doc), before);
    EXPECT_FALSE(doc->IsModified());

    // A preview, then OK at 200: the grey page is thresholded, not the preview.
    dialogs_.thresholdRuns = 0;
    // The middle band tells the two levels apart. At 50 its 120 becomes paper, at 200 it becomes
    // ink; had OK worked on the preview made at 50, the band would already be lost.
    dialogs_.thresholdEnds = {{kThresholdPreview, 50}, {kThresholdOk, 200}};
    doc->ConvertToBlackAndWhite();
    ASSERT_TRUE(doc->IsCurrentPageBlackAndWhite());
    // Eight pixels share a byte, with the leftmost in the highest bit. So `row[0] & 0x80` is pixel
    // 0 in the first band, `row[3] & 0x80` is pixel 24 in the second, and `row[6] & 0x02` is pixel
    // 48 + 6 = 54 in the third.
    const uint8_t* row = GetImageRow(doc->GetCurrentPage(), 0);
    EXPECT_TRUE(row[0] & 0x80);  // 10 < 200: ink
    EXPECT_TRUE(row[3] & 0x80);  // 120 < 200: ink
    EXPECT_FALSE(row[6] & 0x02); // 250: paper
    // One Undo is enough to reach the grey page, so the preview before OK has left no step of its
    // own.
    doc->Undo();
    EXPECT_EQ(AllPages(*doc), before);
    delete doc;
}

TEST_F(ImageDocFixture, SaveFormatRules) {
    auto doc = std::make_unique<CImageDoc>();
    auto page = [](int kind) {
        TPageImage* p = NewImage();
        // The pixels are left as created; the rules tested here look at the kind and number of
        // pages, not at their contents.
        CreateImage(p, 8, 8, kind);
        return p;
    };
    doc->AppendPage(page(kKindBilevel));
    // `codeAfter` is what the document holds after the check, because the check may replace the
    // code. An unusable code such as 5 is refused and becomes PackBits; with `reset` even a
    // fitting Group 4 becomes PackBits, and that counts as accepted.
    struct Case {
        int code;
        bool reset;
        bool accepted;
        int codeAfter;
    };
    // One black-and-white page.
    for (Case c :
         {Case{kSaveTiffG4, false, true, kSaveTiffG4}, Case{kSaveBmp, false, true, kSaveBmp},
          Case{5, false, false, kSaveTiffPackBits}, Case{kSaveTiffG4, true, true, kSaveTiffPackBits}}) {
        // Set again for every case, since the check before may have changed the code.
        doc->SetSaveCode(c.code);
        EXPECT_EQ(doc->CheckSaveFormat(c.reset, false), c.accepted) << c.code;
        EXPECT_EQ(doc->GetSaveCode(), c.codeAfter) << c.code;
    }
    // A grey second page: no Group 4, no bitmap.
    doc->AppendPage(page(kKindGrey));
    // Starts the message list from zero, so that the two refusals below are found at index 0 and
    // 1.
    bvtest::Responder().Clear();
    doc->SetSaveCode(kSaveTiffG4);
    // The second argument asks for a message to the user. The two calls with true give exactly two
    // messages, while the calls with false stay silent.
    EXPECT_FALSE(doc->CheckSaveFormat(false, true));
    doc->SetSaveCode(kSaveBmp);
    EXPECT_FALSE(doc->CheckSaveFormat(false, true));
    ASSERT_EQ(bvtest::Responder().Messages().size(), 2u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text,
              "Cannot save grey image as a TIFF CCITT G4 file. Please select other file format.");
    EXPECT_EQ(bvtest::Responder().Messages()[1].text,
              "Cannot save multi-page image as a bitmap file. Please select other file format.");
    doc->SetSaveCode(5);
    EXPECT_FALSE(doc->CheckSaveFormat(false, false));
    EXPECT_EQ(doc->GetSaveCode(), kSaveTiffPackBits);

    // The extension follows the chosen format: scan.tiff with Group 4 becomes scan.TIF.
    bvtest::Responder().QueueFiles({"/tmp/scans/scan.tiff"});
    std::string path;
    doc->SetSaveCode(kSaveTiffG4);
    ASSERT_TRUE(doc->AskSaveFileName(path, true));
    EXPECT_EQ(path, "/tmp/scans/scan.TIF");
    EXPECT_EQ(bvtest::Responder().FileRequests().back().filterIndex, 3);
    // The folder of the chosen file is remembered without the file name, as a start for the next
    // image dialog.
    EXPECT_EQ(prefs::GetSettingString(GetProgramOwner(), ProgSetting::kFolderImages), "/tmp/scans");
}

// A width list as the document's update sees it: entries whose text starts with the width's code.
struct FakeWidthList : platform::ListControl {
    std::vector<std::string> entries;
    // The entry on display, which is kept apart from `pending`: only a choice nobody has taken up
    // yet is reported by GetCurSel.
    int shown = -1;
    bool pending = false;
    int GetCurSel() const override { return pending ? shown : -1; }
    // Showing an entry also uses up a pending choice. The document sets the selection on each
    // update, so a choice is handed over once and not again with every later update.
    void SetCurSel(int index) override {
        shown = index;
        pending = false;
    }
    int GetCount() const override { return int(entries.size()); }
    std::string GetItemText(int index) const override {
        return index >= 0 && index < GetCount() ? entries[size_t(index)] : std::string();
    }
    // Plays the user's part: unlike SetCurSel, it marks the entry as a choice for the next update
    // to collect.
    void Choose(int index) {
        shown = index;
        pending = true;
    }
};

TEST_F(ImageDocFixture, WidthListShowsTheWidthAndCarriesAChoiceIntoTheDocument) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    FakeWidthList list;
    // The width is stored as a character code, not as digits: the entry for width 50 begins with
    // the character of code 50, which reads as "2". The rest of the text is ignored.
    for (int width : kLineWidths)
        list.entries.push_back(std::string(1, char(width)) + " px");
    // Two entries outside the table: number 11 begins with the negative code -3, and number 12,
    // added next, has no first character at all. Both must lead to width 1.
    list.entries.push_back(std::string(1, char(-3)));
    list.entries.push_back("");
    // The document is the sole target on the route, so what the list shows afterwards comes from
    // the document alone.
    auto update = [&] { return platform::RouteUpdate({doc}, ID_IMAGE_WIDTH_COMBO, &list); };

    // With nothing chosen the list shows the entry of the current width, the first for any other.
    for (int i = 0; i < 11; ++i) {
        // The width commands are consecutive and run parallel to `kLineWidths`: the first plus i
        // selects entry i. A change in the order of one needs the same change in the other.
        doc->OnCmdMsg(ID_IMAGE_WIDTH_FIRST + unsigned(i), nullptr);
        EXPECT_TRUE(update().IsEnabled());
        EXPECT_EQ(list.shown, i);
        EXPECT_EQ(doc->GetLineWidth(), kLineWidths[i]);
    }
    // A choice becomes the width: the code of its entry's first character, 1 when that is not positive.
    struct Case {
        // In {4, 5, 4}, entry 4 holds width 5 and stays shown. In {11, 1, 0}, the bad entry gives
        // width 1, and the list then jumps to entry 0, where width 1 stands.
        int entry;
        int width;
        int shownAfter;
    } cases[] = {{4, 5, 4}, {10, 50, 10}, {0, 1, 0}, {11, 1, 0}, {12, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        list.Choose(c.entry);
        update();
        EXPECT_EQ(doc->GetLineWidth(), c.width);
        EXPECT_EQ(list.shown, c.shownAfter);
        EXPECT_EQ(list.GetCurSel(), -1); // taken up
    }
    // A width chosen elsewhere is not undone by the list's earlier choice.
    list.Choose(3);
    // This update takes up entry 3. The command then sets width 10, and the second update must
    // find nothing pending; if the list still reported entry 3, the width would be set back to
    // that entry's.
    update();
    doc->OnCmdMsg(ID_IMAGE_WIDTH_FIRST + 6, nullptr);
    update();
    EXPECT_EQ(doc->GetLineWidth(), 10);
    EXPECT_EQ(list.shown, 6);
}

TEST_F(ImageDocFixture, ImageToolBarHoldsTheWidthList) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    // Found by its object name, so renaming the widget breaks this test even if the bar looks the
    // same.
    auto* combo = frame_->Bar(CMainFrame::BAR_IMAGE)->findChild<QComboBox*>("LineWidthCombo");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 11);
    EXPECT_EQ(combo->itemText(6), "10");
    // The list gets its enabled state and its entry from the document during an update, so nothing
    // may be expected of it before one has run.
    frame_->Commands().UpdateAll();
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), LineWidthEntry(doc->GetLineWidth()));
    // The user's choice reaches the document with the next update.
    combo->setCurrentIndex(8);
    // Qt sends `activated` only when a person picks an entry. Setting the index from code doesn't,
    // so the signal has to be sent by hand.
    emit combo->activated(8);
    frame_->Commands().UpdateAll();
    EXPECT_EQ(doc->GetLineWidth(), 20);
    // Without an image document nothing answers the list: it is disabled.
    doc->OnCloseDocument();
    // Lets the closing finish first, so that the update below no longer finds the document on its
    // route.
    QCoreApplication::processEvents();
    frame_->Commands().UpdateAll();
    EXPECT_FALSE(combo->isEnabled());
}

TEST_F(ImageDocFixture, DeletePageAndTransientTools) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    doc->NextPage();
    doc->NextPage();
    // The current index is 2 and two pages are left, 0 and 1, so the index is no longer valid and
    // goes to 0.
    EXPECT_TRUE(doc->DeletePage());
    EXPECT_EQ(doc->GetCurrentIndex(), 0); // past the last page: back to the first
    EXPECT_TRUE(doc->DeletePage());
    EXPECT_FALSE(doc->DeletePage()); // the last page stays
    EXPECT_EQ(doc->GetPageCount(), 1);

    // Picking a pen setting leaves a tool that doesn't draw. A colour picked under the zoom tool
    // brings up the brush, while a width picked under the deskew tool brings up the selection; in
    // both cases the setting itself is taken over too.
    doc->SetTool(TOOL_ZOOM);
    doc->OnCmdMsg(ID_IMAGE_PEN_WHITE, nullptr);
    EXPECT_EQ(doc->GetTool(), TOOL_BRUSH);
    EXPECT_EQ(doc->GetPenColor(), kPenWhite);
    doc->SetTool(TOOL_DESKEW);
    doc->OnCmdMsg(ID_IMAGE_WIDTH_FIRST + 6, nullptr);
    EXPECT_EQ(doc->GetTool(), TOOL_SELECTION);
    EXPECT_EQ(doc->GetLineWidth(), 10);
}

TEST_F(ImageDocFixture, ViewZoomsAndCropsTheSelection) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    CImageView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    // Index 0 is the smallest zoom. The minus key must stop there at 8 %, just as plus must stop
    // at 400 % further down.
    view->SetZoomIndex(0);
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier);
    QCoreApplication::sendEvent(view, &minus);
    EXPECT_EQ(view->ZoomPercent(), 8);
    view->SetZoomIndex(CImageView::kMaxZoomIndex);
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    QCoreApplication::sendEvent(view, &plus);
    EXPECT_EQ(view->ZoomPercent(), 400);

    view->SetZoomIndex(8); // 50 %
    EXPECT_EQ(view->DisplaySize(), QSize(200, 150));
    // A selection drawn with the mouse, then Crop: the page becomes the rectangle in image pixels.
    view->MousePress(QPoint(10, 20), Qt::LeftButton);
    view->MouseMove(QPoint(60, 70), Qt::LeftButton);
    view->MouseRelease(QPoint(60, 70), Qt::LeftButton);
    // At 50 % one view pixel covers two image pixels: the drag from (10, 20) to (60, 70) is 50 x
    // 50 in the view, so the image rectangle starts at (20, 40) and measures 100 x 100.
    EXPECT_EQ(view->SelectionInImage(), QRect(20, 40, 100, 100));
    view->OnCmdMsg(ID_IMAGE_CROP, nullptr);
    EXPECT_EQ(GetImageWidth(doc->GetCurrentPage()), 100);
    EXPECT_EQ(GetImageHeight(doc->GetCurrentPage()), 100);
    // The old rectangle refers to the page before the crop, so it must not remain.
    EXPECT_TRUE(view->Selection().isEmpty());

    // Select All covers the whole page.
    view->OnCmdMsg(ID_IMAGE_SELECT_ALL, nullptr);
    // `Selection()` is in view pixels, unlike `SelectionInImage()`: the cropped page of 100 x 100
    // measures 50 x 50 at 50 %.
    EXPECT_EQ(view->Selection(), QRect(0, 0, 50, 50));
}

TEST_F(ImageDocFixture, ViewDrawsThePageAtFullSizeAndFitted) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    CImageView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    platform::ChildFrame* child = view->GetParentFrame();
    ASSERT_NE(child, nullptr);
    // Fitting depends on the real size of the view, so the windows are shown and sized, and the
    // events are run to let the layout settle before anything is measured.
    frame_->resize(900, 700);
    frame_->show();
    child->showNormal();
    child->resize(520, 420);
    QCoreApplication::processEvents();

    view->SetZoomIndex(9); // 100 %
    QImage full(view->DisplaySize(), QImage::Format_RGB32);
    {
        // The painter gets a scope of its own so that it has finished with `full` before the
        // pixels are read.
        QPainter p(&full);
        view->PaintPage(p, full.rect());
    }
    EXPECT_EQ(full.size(), QSize(400, 300));
    EXPECT_EQ(full.pixel(100, 60), qRgb(0, 0, 0));       // a staff line
    EXPECT_EQ(full.pixel(100, 65), qRgb(255, 255, 255)); // between lines
    EXPECT_EQ(full.pixel(35, 25), qRgb(0, 0, 0));        // the page's mark

    view->OnCmdMsg(ID_IMAGE_ZOOM_FIT, nullptr);
    EXPECT_TRUE(view->IsFitted());
    const QSize fitted = view->DisplaySize();
    EXPECT_LE(fitted.width(), view->width());
    EXPECT_LE(fitted.height(), view->height());
    // The page is 400 x 300 and the child window 520 x 420, so even with frames and bars taken
    // off, the fitted page has to reach half size.
    EXPECT_GE(view->ZoomPercent(), 50);
    const QImage shot = view->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // Along the fitted top staff line the picture is dark (the scroll area's frame may shift it a little).
    const int y = static_cast<int>(60 * view->ZoomFactor());
    int dark = 0;
    for (int x = 0; x < fitted.width(); ++x) {
        bool any = false;
        // A column counts as dark if one of four rows is dark, which absorbs both the rounding of
        // the row and the shift by the frame.
        for (int dy = 0; dy <= 3; ++dy)
            any = any || qGray(shot.pixel(x, y + dy)) < 128;
        dark += any;
    }
    // Half the width is asked for, not all of it, because the staff line need not reach the edges
    // of the page.
    EXPECT_GT(dark, fitted.width() / 2);
    // Saves a picture for a person to look at when the variable names a folder; the result of the
    // test doesn't depend on it.
    if (qEnvironmentVariableIsSet("BV_SCREENSHOT_DIR"))
        frame_->grab().save(qEnvironmentVariable("BV_SCREENSHOT_DIR") + "/image-view.png");
}

TEST_F(ImageDocFixture, SelectionMovesAPieceAndOneUndoPutsItBack) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    CImageView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetZoomIndex(9); // 100 %
    const auto original = AllPages(*doc);
    // Select the page's mark (20..40, 30..50) with its frame, drag it 100 pixels right, drop it.
    view->MousePress(QPoint(29, 19), Qt::LeftButton);
    // The mark covers columns 30 to 50 and rows 20 to 40. Dragging from (29, 19) to (51, 41)
    // leaves one pixel around it for the selection's frame.
    view->MouseMove(QPoint(51, 41), Qt::LeftButton);
    view->MouseRelease(QPoint(51, 41), Qt::LeftButton);
    // A press inside the selection lifts the piece at once, before the mouse has moved, so the
    // floating piece can be checked here.
    view->MousePress(QPoint(35, 25), Qt::LeftButton);
    ASSERT_NE(doc->GetFloating(), nullptr);
    view->MouseMove(QPoint(135, 25), Qt::LeftButton);
    view->MouseRelease(QPoint(135, 25), Qt::LeftButton);
    view->MousePress(QPoint(300, 280), Qt::LeftButton); // outside: the piece goes down
    view->MouseRelease(QPoint(300, 280), Qt::LeftButton);
    EXPECT_EQ(doc->GetFloating(), nullptr);
    // Reads one pixel of a black-and-white page. For x = 35, 35 >> 3 picks byte 4 and 7 - (35 & 7)
    // = 4 is the shift that brings the pixel's bit to the bottom.
    auto ink = [doc](int x, int y) {
        return (GetImageRow(doc->GetCurrentPage(), y)[x >> 3] >> (7 - (x & 7))) & 1;
    };
    EXPECT_EQ(ink(35, 25), 0);  // cut away
    EXPECT_EQ(ink(135, 25), 1); // put down
    // Lifting, dragging and putting down together make one step, so a single Undo both fills the
    // hole and removes the piece.
    EXPECT_EQ(doc->History().GetUndoCount(), 1);
    doc->Undo();
    EXPECT_EQ(AllPages(*doc), original);
}

// A white page of `kind` with a dark 10 x 10 block at (20, 30).
TPageImage* PageWithBlock(int kind) {
    TPageImage* page = NewImage();
    // On failure the page is returned as it is, so the caller checks its kind before use. The size
    // is 80 rows by 100 columns.
    if (!page || CreateImage(page, 80, 100, kind) != kImageOk)
        return page;
    for (int y = 0; y < 80; ++y) {
        uint8_t* row = GetImageRow(page, y);
        // The black-and-white branch only sets the bits of the ink, so it relies on the row being
        // zero, which is paper there. Clearing the whole stride also gives the padding bytes a
        // fixed value.
        std::memset(row, 0, GetImageStride(page));
        for (int x = 0; x < 100; ++x) {
            const bool ink = x >= 20 && x < 30 && y >= 30 && y < 40;
            if (kind == kKindRgb) {
                row[3 * x] = ink ? 40 : 255; // blue, green, red
                row[3 * x + 1] = ink ? 80 : 255;
                row[3 * x + 2] = ink ? 160 : 255;
            } else if (kind == kKindBilevel) {
                if (ink)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else if (kind == kKindGrey4) {
                const uint8_t level = ink ? 3 : 15;
                // Two pixels share a byte, the even column in the upper half. Each write masks out
                // its own half and keeps the neighbour: column 20 turns byte 10 into 0x30, then
                // column 21 makes it 0x33.
                row[x >> 1] = static_cast<uint8_t>(x & 1 ? (row[x >> 1] & 0xF0) | level
                                                         : (row[x >> 1] & 0x0F) | level << 4);
            }
        }
    }
    return page;
}

// A page as grey levels, the way the view reads a drawn page back.
QImage GreyPicture(const TPageImage* page) {
    // Going through RGB32 first turns palette pages and colour pages into the same form. Expected
    // and actual picture take this same path, so rounding in the grey conversion can't make them
    // differ.
    return ImageToDibSection(page)
        .convertToFormat(QImage::Format_RGB32)
        .convertToFormat(QImage::Format_Grayscale8);
}

TEST_F(ImageDocFixture, AGreyPieceGoesDownWholeOnColourFourBitAndBlackAndWhitePages) {
    for (int kind : {kKindRgb, kKindGrey4, kKindBilevel}) {
        SCOPED_TRACE(kind);
        auto* doc = new CImageDoc;
        TPageImage* page = PageWithBlock(kind);
        // PageWithBlock can hand back a page it failed to create; this catches that before the
        // page is used.
        ASSERT_EQ(GetImageKind(page), kind);
        // A pasted grey piece, 10 x 10 of level 230 with a core of 60, floating at (50, 30) inside its
        // one-pixel frame.
        TPageImage* piece = NewImage();
        ASSERT_EQ(CreateImage(piece, 10, 10, kKindGrey), kImageOk);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                GetImageRow(piece, y)[x] = x >= 2 && x < 8 && y >= 2 && y < 8 ? 60 : 230;
        // What the page must become, read back as grey (black and white stays so, and takes the piece's
        // thresholded copy): the piece over the page, the rest unchanged.
        QImage expected = GreyPicture(page);
        {
            QPainter painter(&expected);
            const bool bilevel = kind == kKindBilevel;
            // On the black-and-white page the piece is thresholded: its rim of 230 turns white and
            // its core of 60 black. The core starts two pixels in, at (52, 32), and is 6 x 6.
            painter.fillRect(50, 30, 10, 10, bilevel ? QColor(255, 255, 255) : QColor(230, 230, 230));
            painter.fillRect(52, 32, 6, 6, bilevel ? QColor(0, 0, 0) : QColor(60, 60, 60));
        }
        // The expected picture had to be made before this point, while the page was still
        // untouched by the edit.
        ASSERT_TRUE(doc->AppendPage(page));
        CImageView view;
        view.AttachDocument(doc);
        view.SetZoomIndex(9); // 100 %
        ASSERT_TRUE(doc->SetFloating(piece));
        // The piece of 10 x 10 at (50, 30) needs a selection one pixel larger on each side, hence
        // (49, 29) and 12 x 12. The selection also tells where the piece goes down.
        view.SetSelection(QRect(49, 29, 12, 12));
        view.OnUpdate(nullptr, 0, nullptr);
        view.MousePress(QPoint(90, 70), Qt::LeftButton); // outside: the piece goes down
        view.MouseRelease(QPoint(90, 70), Qt::LeftButton);
        EXPECT_EQ(doc->GetFloating(), nullptr);
        const TPageImage* result = doc->GetCurrentPage();
        // Four-bit and colour pages come out with 8 bits per pixel, so that the levels 60 and 230
        // of the piece survive; the black-and-white page keeps its single bit.
        EXPECT_EQ(GetImageBitCount(result), kind == kKindBilevel ? 1 : 8);
        const QImage got = GreyPicture(result);
        ASSERT_EQ(got.size(), expected.size());
        int differ = 0;
        QString first;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (qGray(got.pixel(x, y)) != qGray(expected.pixel(x, y)) && differ++ == 0)
                    first = QString::asprintf("(%d, %d): %d, expected %d", x, y, qGray(got.pixel(x, y)),
                                              qGray(expected.pixel(x, y)));
        EXPECT_EQ(differ, 0) << first.toStdString();
        // The view lives on the stack and the document on the heap, so each has to let go of the
        // other before the document is deleted and the view goes out of scope.
        view.AttachDocument(nullptr);
        doc->RemoveView(&view);
        delete doc;
    }
}

TEST_F(ImageDocFixture, ARightPressOutsideCollapsesAndPaneThreeCountsFromTheLift) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    CImageView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetZoomIndex(9);
    view->SetSelection(QRect(20, 20, 40, 30));
    view->MousePress(QPoint(200, 200), Qt::RightButton);
    // The selection is gone with the press itself, and the move with the right button held must
    // not start a new one.
    EXPECT_TRUE(view->Selection().isEmpty());
    view->MouseMove(QPoint(240, 240), Qt::RightButton); // ignored
    EXPECT_TRUE(view->Selection().isEmpty());
    view->MouseRelease(QPoint(240, 240), Qt::RightButton);

    // Lift a piece, drag it 10 right, then 15 more in a second drag: pane 3 tells the whole way, and
    // pane 2 where the mouse is.
    CBVStatusBar* bar = frame_->StatusBar();
    ASSERT_NE(bar, nullptr);
    view->SetSelection(QRect(20, 20, 40, 30));
    view->MousePress(QPoint(30, 30), Qt::LeftButton);
    view->MouseMove(QPoint(40, 30), Qt::LeftButton);
    view->MouseRelease(QPoint(40, 30), Qt::LeftButton);
    view->MousePress(QPoint(40, 30), Qt::LeftButton);
    view->MouseMove(QPoint(55, 28), Qt::LeftButton);
    // The first drag gives 40 - 30 = 10 across. The second adds 55 - 40 = 15 across and 28 - 30 =
    // -2 down, so the sum is 25 and -2. Read while the button is still down.
    EXPECT_EQ(bar->PaneText(CBVStatusBar::ID_PANE_PAGE_IMAGE), "25x-2");
    EXPECT_EQ(bar->PaneText(CBVStatusBar::ID_PANE_SIZE), "55,28");
    view->MouseRelease(QPoint(55, 28), Qt::LeftButton);

    // The line tool shows its start and end while the end lies right of and below the start.
    doc->SetTool(TOOL_LINE);
    view->MousePress(QPoint(10, 10), Qt::LeftButton);
    view->MouseMove(QPoint(30, 40), Qt::LeftButton);
    EXPECT_EQ(bar->PaneText(CBVStatusBar::ID_PANE_SIZE), "10,10");
    // This is the end point itself, not the extent of the line, which would be 20 by 30.
    EXPECT_EQ(bar->PaneText(CBVStatusBar::ID_PANE_PAGE_IMAGE), "30x40");
    view->MouseRelease(QPoint(30, 40), Qt::LeftButton);
}

TEST_F(ImageDocFixture, LineToolDrawsIntoThePageAndCopyPastes) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    CImageView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->SetZoomIndex(8); // 50 %: the line's ends are in image pixels
    doc->SetTool(TOOL_LINE);
    doc->OnCmdMsg(ID_IMAGE_PEN_BLACK, nullptr);       // the last document's pen colour carries over
    doc->OnCmdMsg(ID_IMAGE_WIDTH_FIRST + 2, nullptr); // 3 pixels
    view->MousePress(QPoint(10, 60), Qt::LeftButton);
    view->MouseMove(QPoint(10, 100), Qt::LeftButton);
    view->MouseRelease(QPoint(10, 100), Qt::LeftButton);
    const TPageImage* page = doc->GetCurrentPage();
    // The drag at view x 10 from y 60 to 100 is image column 20 from row 120 to 200 at 50 %. Row
    // 150 lies well inside, away from the ends; column 20 is bit 0x08 of byte 2.
    EXPECT_TRUE(GetImageRow(page, 150)[20 >> 3] & (0x80 >> (20 & 7)));
    // Choosing the tool, the colour and the width is not an edit; only the line makes a step.
    EXPECT_EQ(doc->History().GetUndoCount(), 1);
    EXPECT_EQ(GetImageBitCount(page), 1);

    // Copy the page's mark and paste it: it floats at the visible corner as a piece of the page's kind.
    doc->SetTool(TOOL_SELECTION);
    // In image pixels this is (30, 20) with 20 x 20, the page's mark, which is why the pasted
    // piece is 20 wide.
    view->SetSelection(QRect(15, 10, 10, 10));
    view->OnCmdMsg(platform::ids::ID_EDIT_COPY, nullptr);
    view->OnCmdMsg(platform::ids::ID_EDIT_PASTE, nullptr);
    ASSERT_NE(doc->GetFloating(), nullptr);
    EXPECT_EQ(GetImageBitCount(doc->GetFloating()), 1);
    EXPECT_EQ(GetImageWidth(doc->GetFloating()), 20);
    EXPECT_EQ(view->Selection().topLeft(), QPoint(0, 0));
}

TEST_F(ImageDocFixture, ZoomStepsOutWhenTheDisplayBitmapWouldBeTooLarge) {
    auto* doc = new CImageDoc;
    TPageImage* page = NewImage();
    // 6000 rows by 4000 columns. At 400 % that would be 24000 x 16000, the 384 million pixels
    // named below.
    ASSERT_EQ(CreateImage(page, 6000, 4000, kKindBilevel), kImageOk);
    ASSERT_TRUE(doc->AppendPage(page));
    CImageView view;
    view.AttachDocument(doc);
    view.SetZoomIndex(CImageView::kMaxZoomIndex); // 400 % would need 384 million pixels
    EXPECT_LT(view.ZoomPercent(), 400);
    // Stepping down has to end at a zoom whose bitmap could really be made; a lower percentage
    // without a bitmap would show nothing.
    EXPECT_FALSE(view.DisplayBitmap().isNull());
    view.AttachDocument(nullptr);
    doc->RemoveView(&view);
    delete doc;
}

TEST_F(ImageDocFixture, CommandLineOpensEveryFile) {
    const std::string first = Copy("three-pages.tif");
    // The second file has the same contents under another name, so the two documents can differ
    // only by their path.
    QFile::copy(QString::fromStdString(first), QString::fromStdString(Path("again.tif")));
    app_->SetCommandLine({first, Path("again.tif")});
    EXPECT_TRUE(app_->ProcessCommandLine());
    EXPECT_EQ(app_->CountDocuments(CBrevisto4App::TEMPLATE_IMAGE), 2);
}

TEST_F(ImageDocFixture, PagesPrintIntoAPdfOnePerSheet) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    const QString pdf = QString::fromStdString(Path("pages.pdf"));
    {
        // The writer's scope ends before the file is read, so that the PDF is complete on disk by
        // then.
        QPdfWriter writer(pdf);
        EXPECT_TRUE(ViewOf(doc)->PrintPages(writer));
    }
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The character after "/Page" is part of the search, since "/Type /Pages", the node of the
    // page tree, would otherwise be counted as well. Three kinds of white space are tried because
    // any of them may follow.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 3);
}

TEST(ImageTracker, HitTestFindsEdgesCornersAndInside) {
    TImageTracker t;
    EXPECT_EQ(t.HitTest(5, 5), TImageTracker::NONE); // empty
    t.left = 10, t.top = 10, t.right = 50, t.bottom = 40;
    struct Case {
        int x, y, kind;
    };
    // The points show the reach of the edges. With the right edge at 50, x = 48 and 52 hit, while
    // 54 is too far away. Near a corner the corner wins over both edges: (8, 8) is two pixels
    // outside and still gives TOP_LEFT.
    for (Case c : {Case{30, 25, TImageTracker::MOVE}, Case{30, 11, TImageTracker::TOP},
                   Case{30, 38, TImageTracker::BOTTOM}, Case{11, 25, TImageTracker::LEFT},
                   Case{48, 25, TImageTracker::RIGHT}, Case{8, 8, TImageTracker::TOP_LEFT},
                   Case{52, 42, TImageTracker::BOTTOM_RIGHT}, Case{52, 8, TImageTracker::TOP_RIGHT},
                   Case{8, 42, TImageTracker::BOTTOM_LEFT}, Case{0, 0, TImageTracker::NONE},
                   Case{54, 25, TImageTracker::NONE}})
        EXPECT_EQ(t.HitTest(c.x, c.y), c.kind) << c.x << "," << c.y;

    // Dragging the left edge past the right one, then normalising.
    t.Begin(10, 25, TImageTracker::LEFT);
    // While a drag runs, the answer is the handle being dragged, wherever the mouse is; the same
    // point gave NONE before.
    EXPECT_EQ(t.HitTest(0, 0), TImageTracker::LEFT); // while tracking
    // The left edge goes from 10 to 70 and passes the right edge at 50. Ending the drag swaps the
    // two, so left is 50 and right is 70.
    t.Track(70, 25);
    EXPECT_TRUE(t.End(true));
    EXPECT_EQ(t.left, 50);
    EXPECT_EQ(t.right, 70);
    // A new rectangle that stays a point is empty.
    t.Begin(5, 5, TImageTracker::NONE);
    t.Track(5, 9);
    // The mouse moved 4 down but not sideways, so the rectangle has no width. That counts as
    // empty, and the height is collapsed too.
    EXPECT_FALSE(t.End(true));
    EXPECT_EQ(t.bottom, t.top);
}

TEST_F(ImageDocFixture, SelectionHandleResizesTheRectangle) {
    CImageDoc* doc = Open(Copy("three-pages.tif"));
    ASSERT_NE(doc, nullptr);
    CImageView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    doc->SetTool(TOOL_SELECTION);
    view->SetZoomIndex(9);
    view->SetSelection(QRect(20, 20, 40, 30));
    view->MousePress(QPoint(59, 49), Qt::LeftButton); // bottom-right corner
    view->MouseMove(QPoint(100, 80), Qt::LeftButton);
    view->MouseRelease(QPoint(100, 80), Qt::LeftButton);
    // The dragged corner goes to the mouse position: 100 - 20 = 80 wide and 80 - 20 = 60 high. The
    // pixel between the press at 59 and the edge at 60 is not carried along, or the width would be
    // 81.
    EXPECT_EQ(view->Selection(), QRect(20, 20, 80, 60));
    // A press on a handle resizes and must not lift the piece, as a press further inside would.
    EXPECT_EQ(doc->GetFloating(), nullptr);
}
