// Stems on pages engraved by LilyPond, against the stems of LilyPond's own SVG output: recall and
// precision are reported, and each page keeps the floor its first good run set. Strokes of clefs, key
// and time signatures still count against precision until their stages file them.
#include "RecogTestUtil.h"
#include "images/ImageFiles.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/Barlines.h"
#include "tests/support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

using namespace recognition;

namespace {

// The column is a double because the middle of a stroke with an even width falls between two
// pixels.
struct Stroke {
    double x, top, bottom; // middle column, first and last row
};

// Reads lines of the form "stem x top bottom", separated by white space. Lines of another kind or
// with missing numbers are skipped, and a file that cannot be opened gives an empty list, which
// the caller has to check.
std::vector<Stroke> ReadStemTruth(const std::string& path) {
    std::vector<Stroke> truth;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        Stroke s{};
        if (fields >> kind >> s.x >> s.top >> s.bottom && kind == "stem")
            truth.push_back(s);
    }
    return truth;
}

// The page stages through the stems, as pagestruct runs them; -1 when the file is no page.
int FoundStems(const std::string& path, std::vector<Stroke>* stems) {
    images::CGear gear;
    // The order of the tests matters: the image is looked at only after loading has succeeded, and
    // a page that is not bilevel counts as no page.
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image() || !gear.IsBilevel())
        return -1;
    try {
        int staves = 0;
        const auto recognizer = bvtest::Recognise(gear.Image(), &staves);
        // A readable page without staves or measures returns 0, not -1, so callers can tell an
        // empty result from a failed one.
        if (staves <= 0)
            return 0;
        // The measure lines are built on the finished page record and must be filled by
        // FindBarlinesAndMeasures before the symbols are recognized.
        CPageMeasureLines lines(recognizer->PageRecord());
        if (!FindBarlinesAndMeasures(*recognizer, lines))
            return 0;
        int count = 0;
        // The callback adds to one count and one list, so the totals cover every localizer it is
        // handed.
        recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
            for (int s = 0; s < localizer.CountStaves(); ++s) {
                const CLocStave& stave = *localizer.FindStave(s);
                for (int i = 0; i < stave.StemCount(); ++i) {
                    const CLocStem& stem = stave.Stem(i);
                    if (stem.copied && s > 0)
                        continue; // a stem shared with the stave above counts once
                    // The right and bottom edges lie just outside the box, hence the - 1. A box
                    // from 100 to 103 covers columns 100 to 102 and has its middle at 101; one
                    // from 100 to 104 has it at 101.5.
                    const TLocRect& b = stem.stemBox;
                    if (stems)
                        stems->push_back({(b.left + b.right - 1) / 2.0, double(b.top), double(b.bottom - 1)});
                    ++count;
                }
            }
        });
        return count;
    } catch (const RecognitionError&) {
        // Only RecognitionError is turned into a result. Any other exception passes through and
        // fails the test.
        return -1;
    }
}

// A found stroke matches a true stem when it stands within 3 pixels of it and covers half its length.
bool Matches(const Stroke& truth, const Stroke& found) {
    // The overlap is measured against the true stem alone, so the arguments cannot be swapped. A
    // true stem from 100 to 180 needs 40 rows: a stroke from 130 to 200 shares 50 and matches, one
    // from 150 to 200 shares 30 and does not. Strokes that lie apart give a negative overlap.
    return std::abs(truth.x - found.x) <= 3 &&
           std::min(truth.bottom, found.bottom) - std::max(truth.top, found.top) >=
               0.5 * (truth.bottom - truth.top);
}

// The lowest recall and precision a fixture may reach, as fractions of 1. The name selects the
// fixture's files and also names the test.
struct Floor {
    const char* name;
    double recall;
    double precision;
};

class SymbolEngraved : public ::testing::TestWithParam<Floor> {};

TEST_P(SymbolEngraved, StemsAgainstLilyPondsOwn) {
    const Floor floor = GetParam();
    const std::string base = bvtest::FixturePath(std::string("recognition/") + floor.name);
    const std::vector<Stroke> truth = ReadStemTruth(base + ".stems");
    // This check and the next also keep the two divisions below from dividing by zero.
    ASSERT_FALSE(truth.empty());
    std::vector<Stroke> found;
    ASSERT_GT(FoundStems(base + ".tif", &found), 0);
    int hits = 0;
    // Recall asks of each true stem whether any stroke matches it, and precision asks the reverse.
    // Strokes are not paired off, so two strokes on one stem both count as right.
    for (const Stroke& t : truth)
        hits +=
            std::any_of(found.begin(), found.end(), [&](const Stroke& f) { return Matches(t, f); }) ? 1 : 0;
    int right = 0;
    for (const Stroke& f : found)
        right +=
            std::any_of(truth.begin(), truth.end(), [&](const Stroke& t) { return Matches(t, f); }) ? 1 : 0;
    const double recall = double(hits) / truth.size();
    const double precision = double(right) / found.size();
    std::printf("%s: %zu true stems, %zu found, recall %.3f, precision %.3f\n", floor.name, truth.size(),
                found.size(), recall, precision);
    // RecordProperty puts the figures into GoogleTest's XML report, beside the line printed for
    // the console.
    RecordProperty("recall", std::to_string(recall));
    RecordProperty("precision", std::to_string(precision));
    EXPECT_GE(recall, floor.recall);
    EXPECT_GE(precision, floor.precision);
}

// Floors a little under the first good run.
INSTANTIATE_TEST_SUITE_P(Fixtures, SymbolEngraved,
                         ::testing::Values(Floor{"melody-300", 0.98, 0.80}, Floor{"hymn-300", 0.98, 0.87},
                                           Floor{"piano-300", 0.98, 0.82}, Floor{"piano-600", 0.98, 0.84},
                                           Floor{"quartet-300", 0.98, 0.77},
                                           Floor{"repeats-300", 0.95, 0.60}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest allows no hyphen in a test name, so melody-300 becomes
                             // melody_300.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Cuts a page file at every possible length, from empty to whole, and runs each piece through
// loading and recognition.
TEST(SymbolBadPages, EveryPrefixOfAFixturePageEndsCleanly) {
    const std::string source = bvtest::FixturePath("recognition/repeats-300.tif");
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A fixture that could not be read would give no bytes, and the loop would then test almost
    // nothing.
    ASSERT_GT(bytes.size(), 1000u);
    QTemporaryDir folder;
    const std::string path = folder.filePath("prefix.tif").toStdString();
    for (size_t n = 0; n <= bytes.size(); ++n) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(n));
        // Closing writes out the buffered bytes, which must be on disk before the file is read
        // again.
        out.close();
        // The result is ignored on purpose: a short piece may fail or give stems, as long as it
        // neither crashes nor lets a foreign exception out.
        FoundStems(path, nullptr);
#ifdef BV_PAGESTRUCT
        // The tool itself on a sample of the prefixes and on the whole file.
        if (n % 512 == 0 || n == bytes.size()) {
            // Starting a process is slow, so the tool sees just every 512th length, beginning with
            // the empty file, and the complete one.
            QProcess process;
            process.start(BV_PAGESTRUCT, {QString::fromStdString(path)});
            ASSERT_TRUE(process.waitForFinished(60000)) << n;
            // Tells a crash from an ordinary exit with an error code, which is allowed here up to
            // 2.
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << n;
            EXPECT_LE(process.exitCode(), 2) << n;
        }
#endif
    }
}

TEST(SymbolBadPages, PagesOfNoiseEndCleanly) {
    QTemporaryDir folder;
    for (double density : {0.02, 0.2, 0.5}) {
        // The height comes first: 3300 rows of 2550 pixels, which at 300 dpi is 11 by 8.5 inches.
        images::TPageImage* page = images::CreateBlankImage(3300, 2550);
        images::SetImageResolutionX(page, 300);
        // The seed follows from the density, giving 19, 195 and 488, so each page differs but is
        // the same in every run.
        std::mt19937 random(static_cast<unsigned>(density * 977));
        std::bernoulli_distribution ink(density);
        for (int y = 0; y < 3300; ++y)
            for (int x = 0; x < 2550; ++x)
                if (ink(random))
                    images::GetImageRow(page, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        const std::string path = folder.filePath("noise.tif").toStdString();
        images::WriteTiffG4(path.c_str(), page);
        images::FreeImage(page);
        // The file is a complete page, so it must load and be processed without a
        // RecognitionError. The number of stems does not matter.
        EXPECT_GE(FoundStems(path, nullptr), 0) << density;
#ifdef BV_PAGESTRUCT
        QProcess process;
        process.start(BV_PAGESTRUCT, {QString::fromStdString(path)});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(process.exitCode() == 0 || process.exitCode() == 1) << density;
#endif
    }
}

#ifdef BV_PAGESTRUCT
// Checks the tool's text output and its picture in one run on a fixture page.
TEST(SymbolBadPages, PagestructPrintsAndDrawsStems) {
    QTemporaryDir folder;
    const QString png = folder.filePath("page.png");
    QProcess process;
    process.start(BV_PAGESTRUCT,
                  {QString::fromStdString(bvtest::FixturePath("recognition/melody-300.tif")), "--png", png});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0);
    // Counts output lines that begin with "stem" and a tab. The leading newline keeps the word
    // from matching in the middle of a line.
    EXPECT_GE(output.count("\nstem\t"), 186) << output.toStdString();
    EXPECT_TRUE(QFileInfo(png).size() > 0);
}
#endif

} // namespace
