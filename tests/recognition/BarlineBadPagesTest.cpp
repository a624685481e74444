// Damaged and hostile pages through the barline stages: every prefix of a fixture page and pages of pure
// noise give barlines and measures or none, never a crash.
#include "RecogTestUtil.h"
#include "images/ImageFiles.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/Barlines.h"
#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace recognition;

namespace {

// Loads page 1 and runs every page stage through to the measures; the number of measure columns of the
// page, or -1 when the file is no page.
int MeasuresOf(const std::string& path) {
    images::CGear gear;
    // A nonzero return from LoadPage, a missing image or one that isn't bilevel gives -1, so
    // callers can tell an unreadable page from a readable one without measures.
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image() || !gear.IsBilevel())
        return -1;
    try {
        int staves = 0;
        const auto recognizer = bvtest::Recognise(gear.Image(), &staves);
        // A page without staves counts as 0 measures rather than as a failure, which is what lets
        // a noise page pass.
        if (staves <= 0)
            return 0;
        CPageMeasureLines lines(recognizer->PageRecord());
        FindBarlinesAndMeasures(*recognizer, lines);
        // Each line's barlines include its left edge, so n entries bound n - 1 measures: 5 entries
        // add 4.
        int measures = 0;
        for (int g = 0; g < lines.CountLines(); ++g)
            measures += static_cast<int>(lines.Line(g).barlines.size()) - 1;
        // Only RecognitionError becomes -1; another exception type escapes and fails the calling
        // test.
        return measures;
    } catch (const RecognitionError&) {
        return -1;
    }
}

TEST(BarlineBadPages, EveryPrefixOfAFixturePageEndsCleanly) {
    const std::string source = bvtest::FixturePath("recognition/repeats-300.tif");
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A fixture that can't be opened gives an empty vector, and the loop below would then test
    // nothing.
    ASSERT_GT(bytes.size(), 1000u);
    QTemporaryDir folder;
    const std::string path = folder.filePath("prefix.tif").toStdString();
    // The prefixes run from the empty file to one byte short of the whole, which is checked after
    // the loop.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(n));
        // Closing flushes the bytes to disk before MeasuresOf opens the same path.
        out.close();
        // The result is ignored because a prefix may or may not load as a page.
        MeasuresOf(path);
    }
    // Three lines of four measures each.
    EXPECT_EQ(MeasuresOf(source), 12);
}

TEST(BarlineBadPages, PagesOfPureNoiseEndCleanly) {
    QTemporaryDir folder;
    for (double density : {0.02, 0.2, 0.5}) {
        images::TPageImage* page = images::CreateBlankImage(3300, 2550);
        images::SetImageResolutionX(page, 300);
        // The seed depends on the density alone, so a failing page can be drawn again.
        std::mt19937 random(static_cast<unsigned>(density * 1000));
        std::bernoulli_distribution ink(density);
        for (int y = 0; y < 3300; ++y)
            for (int x = 0; x < 2550; ++x)
                if (ink(random))
                    images::GetImageRow(page, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        const std::string path = folder.filePath("noise.tif").toStdString();
        images::WriteTiffG4(path.c_str(), page);
        images::FreeImage(page);
        EXPECT_GE(MeasuresOf(path), 0) << density;
#ifdef BV_PAGESTRUCT
        // In a process of its own, a crash shows up as an exit status instead of ending the test
        // run.
        QProcess process;
        process.start(BV_PAGESTRUCT, {QString::fromStdString(path)});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(process.exitCode() == 0 || process.exitCode() == 1) << density;
#endif
    }
}

#ifdef BV_PAGESTRUCT
TEST(BarlineBadPages, PagestructPrintsAndDrawsBarlinesAndMeasures) {
    QTemporaryDir folder;
    const QString png = folder.filePath("page.png");
    QProcess process;
    process.start(BV_PAGESTRUCT,
                  {QString::fromStdString(bvtest::FixturePath("recognition/repeats-300.tif")), "--png", png});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(output.contains("\tdouble\t0\t0\n")) << output.toStdString();
    EXPECT_TRUE(output.contains("\trepeat-both\t2\t2\n"));
    EXPECT_TRUE(output.contains("\tfinal\t2\t2\n"));
    // The printed barlines only: no line stands at the start of these lone staves.
    EXPECT_EQ(output.count("barline\t"), 12);
    // Lines and measures count from 0: the third line has measures 0 to 3, so no 4.
    EXPECT_TRUE(output.contains("measure\t2\t3\t"));
    EXPECT_FALSE(output.contains("measure\t2\t4\t"));
    EXPECT_TRUE(QFile::exists(png));
}
#endif

} // namespace
