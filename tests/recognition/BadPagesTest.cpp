// Damaged and hostile pages: every prefix of a fixture page and pages of pure noise go through loading and
// the page stages (and the pagestruct tool) without a crash: staves, or a clear "no staves found".
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "images/ImageFiles.h"
#include "recognition/RecognitionError.h"
#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace recognition;

namespace {

// The iterator pair copies the stream byte by byte until its end. A file that can't be opened
// reads as already at its end and gives an empty vector, not an error, so callers that need
// content must check the size.
std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Truncating matters because the tests write many lengths to one path: without it, bytes of a
// longer earlier file could remain behind a shorter prefix. The stream closes on return, so the
// file can be loaded at once, and size 0 leaves an empty file.
void WriteAll(const std::string& path, const char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

// Loads page 1 of a file and runs the page stages on it; the number of staves, or -1 when it is no page.
int StavesOf(const std::string& path) {
    images::CGear gear;
    // The checks run left to right, so the image is asked for only after a load that returned 0,
    // and only a bilevel image reaches the recogniser.
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image() || !gear.IsBilevel())
        return -1;
    try {
        int count = 0;
        bvtest::Recognise(gear.Image(), &count);
        return count;
    } catch (const RecognitionError&) {
        // A refusal by the recogniser counts the same as a failed load, while 0 still means a page
        // that was processed and showed no staves. Any other exception type passes through and
        // fails the calling test.
        return -1;
    }
}

TEST(BadPages, EveryPrefixOfAFixturePageLoadsOrFailsCleanly) {
    const std::vector<char> bytes = ReadAll(bvtest::FixturePath("recognition/melody-300.tif"));
    ASSERT_GT(bytes.size(), 1000u);
    QTemporaryDir folder;
    const std::string path = folder.filePath("prefix.tif").toStdString();
    WriteAll(path, bytes.data(), bytes.size());
    constexpr int kWholePage = 6;
    // The uncut bytes take the same write-and-load path as the prefixes, which proves the upper
    // bound used in the loop before it is relied on.
    ASSERT_EQ(StavesOf(path), kWholePage);
    // A cut page is refused or shows part of the page: never more staves than the whole page has (the
    // recogniser's own maximum would let a page of invented staves through).
    for (size_t n = 0; n < bytes.size(); ++n) {
        WriteAll(path, bytes.data(), n);
        const int staves = StavesOf(path);
        EXPECT_GE(staves, -1) << n;
        EXPECT_LE(staves, kWholePage) << n;
    }
}

std::string NoisePage(const std::string& folder, double density, unsigned seed) {
    images::TPageImage* page = images::CreateBlankImage(1650, 1275);
    images::SetImageResolutionX(page, 150);
    std::mt19937 random(seed);
    std::bernoulli_distribution ink(density);
    // Pixels are packed eight to a byte with the leftmost in the top bit: x = 10 falls in byte 1
    // with mask 0x80 >> 2 = 0x20. Or-ing the mask in keeps the neighbours already drawn.
    for (int y = 0; y < 1650; ++y)
        for (int x = 0; x < 1275; ++x)
            if (ink(random))
                images::GetImageRow(page, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    const std::string path = folder + "/noise" + std::to_string(seed) + ".tif";
    images::WriteTiffG4(path.c_str(), page);
    // The image is a plain pointer that this function must release itself, and only after the file
    // has been written from it.
    images::FreeImage(page);
    return path;
}

// Noise has no long runs of ink, so no density of it may pass for staff lines.
TEST(BadPages, PagesOfPureNoiseFindNoStaves) {
    QTemporaryDir folder;
    for (double density : {0.05, 0.3, 0.5}) {
        // The densities become seeds 5, 30 and 50, so each page gets its own file and random
        // sequence.
        const std::string path =
            NoisePage(folder.path().toStdString(), density, static_cast<unsigned>(density * 100));
        const int staves = StavesOf(path);
        // Exactly 0 is required: -1 would mean the page never got through loading and recognition,
        // which proves nothing about noise.
        EXPECT_EQ(staves, 0) << density;
    }
}

TEST(BadPages, SetPageImageRefusesWhatItCannotRepresent) {
    CPageRecognizer recognizer;
    images::TBitmapInfoHeader header{};
    uint8_t bits[16] = {};
    header.biBitCount = 1;
    header.biWidth = 40000;
    header.biHeight = 10;
    EXPECT_THROW(recognizer.SetPageImage(&header, bits), RecognitionError);
    // The width is made acceptable again so that the bit depth is the only thing left to refuse.
    header.biWidth = 10;
    header.biBitCount = 8;
    EXPECT_THROW(recognizer.SetPageImage(&header, bits), RecognitionError);
    EXPECT_THROW(recognizer.SetPageImage(nullptr, bits), RecognitionError);
    header.biBitCount = 1;
    for (int height : {0, -10}) {
        header.biHeight = height;
        EXPECT_THROW(recognizer.SetPageImage(&header, bits), RecognitionError);
    }
    header.biHeight = 10;
    // EXPECT_THROW can't look at the message and caption, so the exception is caught by hand; FAIL
    // is reached only if nothing was thrown.
    try {
        header.biBitCount = 8;
        recognizer.SetPageImage(&header, bits);
        FAIL();
    } catch (const RecognitionError& error) {
        EXPECT_STREQ(error.what(), "Only a black-and-white page image can be recognised.");
        EXPECT_EQ(error.Caption(), "ERROR");
    }
    header.biBitCount = 1;
    // The same recogniser that refused all the earlier headers must still accept a good one.
    EXPECT_NO_THROW(recognizer.SetPageImage(&header, bits));
    EXPECT_EQ(recognizer.Width(), 10);
    EXPECT_EQ(recognizer.LineUnit(), 4); // no resolution: 300 dpi
    // A sixth of an inch at 300 dpi is 300 / 6 = 50 pixels.
    EXPECT_EQ(recognizer.SixthInch(), 50);
}

TEST(BadPages, ImplausibleResolutionsEndCleanly) {
    const bvtest::SynthPage layout = bvtest::LetterPage(300, 8, 2, bvtest::Connector::Brace);
    const auto page = bvtest::DrawSynthPage(layout);
    for (int dpi : {1, 10, 60, 2400, 30000}) {
        // The drawn pixels stay the same and only the stated resolution changes. Finding no staves
        // is acceptable here; throwing is not, and it would also leave the count at -1.
        images::SetImageResolutionX(page.get(), dpi);
        int staves = -1;
        EXPECT_NO_THROW(bvtest::Recognise(page.get(), &staves)) << dpi;
        EXPECT_GE(staves, 0) << dpi;
        EXPECT_LE(staves, kMaxStaves) << dpi;
    }
}

#ifdef BV_PAGESTRUCT
// The tool's answer for a file: exit status and output.
std::pair<int, QString> RunPagestruct(const QStringList& arguments) {
    QProcess process;
    process.start(BV_PAGESTRUCT, arguments);
    process.waitForFinished(120000);
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // A crash becomes -1, which can't be confused with the statuses 0, 1 and 2 that the tests
    // expect from the tool.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
}

TEST(Pagestruct, PrintsStavesSystemsAndSkewAndDrawsThePage) {
    QTemporaryDir folder;
    const QString png = folder.filePath("page.png");
    const auto [status, output] = RunPagestruct(
        {QString::fromStdString(bvtest::FixturePath("recognition/piano-300.tif")), "--png", png});
    EXPECT_EQ(status, 0) << output.toStdString();
    // Counting with the leading newline misses a stave line at the very start of the output, so
    // startsWith adds 1 for that case.
    EXPECT_EQ(output.count("\nstave\t") + output.startsWith("stave\t"), 8);
    // Numbering starts at 0, so the last of the eight staves is 7, and staves 6 and 7 together
    // form system 3.
    EXPECT_TRUE(output.contains("system\t3\t6\t7\n"));
    EXPECT_TRUE(output.contains("skew\t0.000"));
    EXPECT_TRUE(output.contains("stave\t0\t0\t"));
    EXPECT_TRUE(QFile::exists(png));
}

TEST(Pagestruct, DamagedAndNoisePagesEndCleanly) {
    QTemporaryDir folder;
    const std::vector<char> bytes = ReadAll(bvtest::FixturePath("recognition/piano-300.tif"));
    const std::string path = folder.filePath("cut.tif").toStdString();
    for (size_t n : {size_t(0), size_t(8), size_t(200), bytes.size() / 3, bytes.size() - 1}) {
        WriteAll(path, bytes.data(), n);
        const auto [status, output] = RunPagestruct({QString::fromStdString(path)});
        // A cut file may still yield staves, yield none or be unreadable, so all three statuses
        // pass; only a crash or an unknown status fails.
        EXPECT_TRUE(status == 0 || status == 1 || status == 2) << n << ": " << output.toStdString();
    }
    const auto [status, output] =
        RunPagestruct({QString::fromStdString(NoisePage(folder.path().toStdString(), 0.5, 7))});
    EXPECT_EQ(status, 1) << output.toStdString();
    EXPECT_TRUE(output.contains("no staves found"));
    // Status 2 covers both a call without arguments and a file that doesn't exist, as distinct
    // from status 1 for a readable page without staves.
    EXPECT_EQ(RunPagestruct({}).first, 2);
    EXPECT_EQ(RunPagestruct({"/no/such/page.tif"}).first, 2);
}
#endif

} // namespace
