// PDF pages through Ghostscript: a PDF made here with Qt becomes a Group 4 TIFF at 350 dpi.
#include "images/PdfToTiff.h"
#include "images/ImageFiles.h"
#include "tests/images/ImageTestUtil.h"
#include "tests/images/TestFiles.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace images;
using namespace bvtest;

namespace {

// The recorded messages and the conversion UI are program-wide state, so they are reset around
// each test; otherwise one test's leftovers could decide another's result.
class PdfToTiff : public testing::Test {
protected:
    void SetUp() override { Responder().Clear(); }
    // A test installs a UI that lives on its own stack and is gone by now, so the pointer has to
    // be dropped before anything converts again.
    void TearDown() override { SetPdfConversionUi(nullptr); }

    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    // Two small pages, each with a few staff lines.
    std::string TwoPagePdf(const std::string& name) {
        const std::string path = Path(name);
        QPdfWriter writer(QString::fromStdString(path));
        // At 72 units an inch the page is 144 by 108 units, so the 120-unit lines span most of its
        // width. At 350 dpi it becomes 700 by 525 pixels.
        writer.setPageSize(QPageSize(QSizeF(2, 1.5), QPageSize::Inch));
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < 2; ++page) {
            // The writer starts on its first page by itself; asking for a new one on the first
            // round too would leave a blank page in front and three in total.
            if (page)
                writer.newPage();
            for (int line = 0; line < 5; ++line)
                painter.fillRect(QRect(10, 30 + 6 * line + 20 * page, 120, 1), Qt::black);
        }
        painter.end();
        return path;
    }

    bool FailureShown() const {
        for (const auto& m : Responder().Messages())
            if (m.text == "PDF to Tiff conversion failed.")
                return true;
        return false;
    }

    QTemporaryDir dir_;
};

// Answers the existing-file question from the script and counts progress windows.
struct ScriptedPdfUi : PdfConversionUi {
    bool answer = true;
    int choice = kPdfConvertAgain;
    int asked = 0, shown = 0, closed = 0;
    // The choice is filled in even when the answer is false, so a cancel also shows that the
    // return value outweighs the choice.
    bool AskExistingTiff(const std::string&, int* c) override {
        ++asked;
        *c = choice;
        return answer;
    }
    void ShowProgress(const std::string&, const std::string&) override { ++shown; }
    void CloseProgress() override { ++closed; }
};

} // namespace

TEST_F(PdfToTiff, TwoPagePdfBecomesTwoPageG4TiffAt350Dpi) {
    const std::string pdf = TwoPagePdf("score.pdf");
    const std::string tiff = TiffPathForPdf(pdf);
    EXPECT_EQ(tiff, Path("score.tif"));
    ScriptedPdfUi ui;
    SetPdfConversionUi(&ui);
    ASSERT_TRUE(ConvertPdfToTiff(pdf.c_str(), tiff.c_str()));
    EXPECT_EQ(ui.shown, 1);
    EXPECT_EQ(ui.closed, 1);
    EXPECT_EQ(ui.asked, 0);
    EXPECT_FALSE(FailureShown());

    int code = 0;
    ShellPtr shell(LoadImageShell(tiff.c_str(), &code));
    ASSERT_TRUE(shell);
    EXPECT_EQ(code, kTiffG4);
    ASSERT_EQ(GetShellCount(shell.get()), 2);
    for (int i = 0; i < 2; ++i) {
        const TPageImage* page = GetShellImage(shell.get(), i);
        EXPECT_EQ(GetImageKind(page), kKindBilevel);
        EXPECT_EQ(GetImageWidth(page), 700); // 2 inches at 350 dpi
        EXPECT_EQ(GetImageResolutionX(page), 350);
    }
    struct stat info {};
    ASSERT_EQ(stat(tiff.c_str(), &info), 0);
    // The mask drops the file-type bits that stat keeps in the same field. What is left must let
    // others read the file, which the 0600 of a private temporary file would not.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Nothing but the PDF and the TIFF is left in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(PdfToTiff, AnExistingTiffIsReusedKeptOrReplaced) {
    const std::string pdf = TwoPagePdf("a.pdf");
    const std::string tiff = Path("a.tif");
    // These bytes are no TIFF, so finding them again shows that nothing was written, and two
    // counted pages at the end show that the file was truly replaced.
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    ASSERT_TRUE(WriteBytes(tiff, earlier));
    ScriptedPdfUi ui;
    SetPdfConversionUi(&ui);
    ui.choice = kPdfUseExisting;
    EXPECT_TRUE(ConvertPdfToTiff(pdf.c_str(), tiff.c_str()));
    EXPECT_EQ(ReadBytes(tiff), earlier);
    // The choice still says to use the existing file, so the false result comes from the cancel
    // alone.
    ui.answer = false; // Cancel
    EXPECT_FALSE(ConvertPdfToTiff(pdf.c_str(), tiff.c_str()));
    EXPECT_EQ(ReadBytes(tiff), earlier);
    EXPECT_EQ(ui.shown, 0);
    ui.answer = true;
    ui.choice = kPdfConvertAgain;
    EXPECT_TRUE(ConvertPdfToTiff(pdf.c_str(), tiff.c_str()));
    EXPECT_EQ(ui.asked, 3);
    EXPECT_EQ(CountTiffPages(tiff.c_str()), 2);
}

TEST_F(PdfToTiff, DamagedPdfFailsAndKeepsTheEarlierFile) {
    const std::string good = TwoPagePdf("good.pdf");
    std::vector<uint8_t> bytes = ReadBytes(good);
    // Keeps the cuts below in range and distinct: a third of more than 100 bytes is at least 33,
    // longer than the 20-byte cut.
    ASSERT_GT(bytes.size(), 100u);
    const std::vector<std::vector<uint8_t>> damaged = {
        {},
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 3),
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20),
        {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'},
    };
    const std::string tiff = Path("bad.tif");
    const std::vector<uint8_t> earlier = {'k', 'e', 'e', 'p'};
    for (const auto& content : damaged) {
        SCOPED_TRACE(content.size());
        // Without this, the message of the previous round would satisfy the check for this one.
        Responder().Clear();
        ASSERT_TRUE(WriteBytes(Path("bad.pdf"), content));
        ASSERT_TRUE(WriteBytes(tiff, earlier));
        MessageCapture quiet;
        EXPECT_FALSE(ConvertPdfToTiff(Path("bad.pdf").c_str(), tiff.c_str()));
        EXPECT_TRUE(FailureShown());
        EXPECT_EQ(ReadBytes(tiff), earlier);
    }
    Responder().Clear();
    EXPECT_FALSE(ConvertPdfToTiff(Path("missing.pdf").c_str(), Path("missing.tif").c_str()));
    EXPECT_TRUE(FailureShown());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("missing.tif"))));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(),
              3); // good.pdf, bad.pdf, bad.tif
}

TEST_F(PdfToTiff, FileNamesCannotActAsOptions) {
    // Names that Ghostscript would read as options or as a page-number template.
    const std::string pdfName = "-sOutputFile=%stdout%.pdf";
    TwoPagePdf(pdfName);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    // Both names must stay relative: with the folder in front they would start with a slash and
    // could not pass for options. A %d taken as a template would give one file per page instead of
    // one file of two pages.
    const bool ok = ConvertPdfToTiff(pdfName.c_str(), "-dNOSAFER %d.tif");
    // The working folder belongs to the whole process, so it is restored before the assertion,
    // which leaves the test at once when it fails.
    QDir::setCurrent(previous);
    ASSERT_TRUE(ok);
    EXPECT_EQ(CountTiffPages(Path("-dNOSAFER %d.tif").c_str()), 2);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The dot in a folder name does not count as an extension, so .tif is appended and the path is
    // not cut at /a.
    EXPECT_EQ(TiffPathForPdf("/a.b/score"), "/a.b/score.tif");
    EXPECT_EQ(TiffPathForPdf("score.PDF"), "score.tif");
}

TEST_F(PdfToTiff, AHangingFileIsStoppedAtTheTimeLimitAndTheProgramLivesOn) {
    // Ghostscript takes what it is given by its content: this one never ends.
    const std::string hang = Path("hang.pdf");
    ASSERT_TRUE(WriteBytes(hang, {'%', '!', 'P', 'S', '\n', '{', '}', ' ', 'l', 'o', 'o', 'p', '\n'}));
    const std::string tiff = Path("hang.tif");
    const std::vector<uint8_t> earlier = {'k', 'e', 'e', 'p'};
    ASSERT_TRUE(WriteBytes(tiff, earlier));
    SetPdfConversionTimeLimit(2);
    MessageCapture messages;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ConvertPdfToTiff(hang.c_str(), tiff.c_str()));
    const auto took = std::chrono::steady_clock::now() - start;
    // The limit is program-wide and outlives the call, so it is put back before the checks and
    // before the conversion at the end.
    SetPdfConversionTimeLimit(0);
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(FailureShown());
    EXPECT_TRUE(messages.Has("Ghostscript", "stopped after 2 seconds"));
    EXPECT_EQ(ReadBytes(tiff), earlier);
    // The next conversion works as ever.
    EXPECT_TRUE(ConvertPdfToTiff(TwoPagePdf("after.pdf").c_str(), Path("after.tif").c_str()));
}

TEST_F(PdfToTiff, APageTooLargeToLoadIsRefused) {
    // One blank page of 200 by 200 inches: 70000 pixels square at 350 dpi, more than a page image holds.
    const std::string text = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                             "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 14400 14400]>>endobj\n"
                             "trailer<</Root 1 0 R>>\n%%EOF\n";
    const std::string pdf = Path("huge.pdf");
    ASSERT_TRUE(WriteBytes(pdf, std::vector<uint8_t>(text.begin(), text.end())));
    MessageCapture messages;
    EXPECT_FALSE(ConvertPdfToTiff(pdf.c_str(), Path("huge.tif").c_str()));
    EXPECT_TRUE(FailureShown());
    // The PDF text has no cross-reference table, so a failure alone could mean that Ghostscript
    // rejected it. This message shows that a TIFF was produced and that loading it was what
    // failed.
    EXPECT_TRUE(messages.Has("LoadTIFF", "Pages too large to load"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("huge.tif"))));
}
