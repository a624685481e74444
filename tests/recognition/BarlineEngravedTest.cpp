// Barlines and measures on pages engraved by LilyPond, against the barlines of LilyPond's own SVG output of
// the same engraving (tests/fixtures/recognition/bars_truth.py).
#include "RecogTestUtil.h"
#include "recognition/control/Barlines.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace recognition;

namespace {

struct TruthBar {
    double x;
    std::string kind;
};

std::map<int, std::vector<TruthBar>> ReadBars(const std::string& path) {
    std::map<int, std::vector<TruthBar>> systems;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag;
        int system = 0;
        TruthBar bar;
        if (fields >> tag >> system >> bar.x >> bar.kind && tag == "bar")
            systems[system].push_back(bar);
    }
    return systems;
}

class EngravedBarlines : public ::testing::TestWithParam<const char*> {};

// Every system has its printed measures, each barline where it is printed and of its kind.
TEST_P(EngravedBarlines, EverySystemsMeasuresAsPrinted) {
    const std::string base = bvtest::FixturePath(std::string("recognition/") + GetParam());
    const auto truth = ReadBars(base + ".bars");
    ASSERT_FALSE(truth.empty());
    images::CGear gear;
    ASSERT_EQ(gear.LoadPage((base + ".tif").c_str(), 1, false), 0);
    const auto recognizer = bvtest::Recognise(gear.Image());
    CPageMeasureLines lines(recognizer->PageRecord());
    ASSERT_EQ(FindBarlinesAndMeasures(*recognizer, lines), 1);
    ASSERT_EQ(lines.CountLines(), static_cast<int>(truth.size()));
    const int tolerance = recognizer->PageRecord().staves[0].spacing;
    for (int g = 0; g < lines.CountLines(); ++g) {
        const auto& line = lines.Line(g);
        const std::vector<TruthBar>& printed = truth.at(g);
        // Column edges after the line's left edge: the inner barlines and the line's end.
        ASSERT_EQ(line.barlines.size() - 1, printed.size()) << "system " << g;
        for (size_t k = 0; k < printed.size(); ++k) {
            const auto& mark = line.barlines[k + 1];
            // The line's end is the stave's end, where a final barline's thick line ends.
            const int within = k + 1 == printed.size() ? 2 * tolerance : tolerance;
            EXPECT_NEAR(line.left + mark.x, printed[k].x, within) << "system " << g << " barline " << k;
            EXPECT_EQ(BarlineStyleName(mark.style), printed[k].kind) << "system " << g << " barline " << k;
        }
    }
}

// The piano systems are joined by braces, the quartet's and the hymn's by brackets; lone staves by nothing.
TEST(EngravedConnectors, BracesAndBracketsOfThePrintedSystems) {
    struct Case {
        const char* name;
        int braceField; // 5 marks a brace, 3 a bracket: 4 joined below, 8 joined above
    };
    for (const Case& c :
         {Case{"piano-300", 5}, Case{"quartet-300", 3}, Case{"hymn-300", 3}, Case{"melody-300", 0}}) {
        images::CGear gear;
        ASSERT_EQ(gear.LoadPage(bvtest::FixturePath(std::string("recognition/") + c.name + ".tif").c_str(), 1,
                                false),
                  0);
        const auto recognizer = bvtest::Recognise(gear.Image());
        CPageMeasureLines lines(recognizer->PageRecord());
        ASSERT_EQ(FindBarlinesAndMeasures(*recognizer, lines), 1);
        const TPageRecord& record = recognizer->PageRecord();
        for (int s = 0; s < record.staveCount; ++s) {
            const TStaveRecord& st = record.staves[s];
            int expected = 0;
            if (c.braceField != 0) {
                expected = ((st.connection & kStaveJoinedBelow) ? 4 : 0) |
                           ((st.connection & kStaveJoinedAbove) ? 8 : 0);
                EXPECT_NE(expected, 0) << c.name << " stave " << s;
            }
            EXPECT_EQ(st.reserved5 & 12, c.braceField == 5 ? expected : 0) << c.name << " stave " << s;
            EXPECT_EQ(st.reserved3 & 12, c.braceField == 3 ? expected : 0) << c.name << " stave " << s;
        }
    }
}

// Every engraved page's lines get the measures printed in them: one a barline-closed stretch, and one more
// where a line ends without a barline (a measure broken over two lines, or a repeat opening the next line).
// A repeat barline right after a line's clef, key and time signature still cuts here: the column in front
// of it holds only the signatures, and the score's clean-up joins it to the first measure once the notes
// are known (PageScoreTest).
TEST(EngravedMeasures, EveryLineHasItsPrintedMeasures) {
    struct Case {
        const char* page;
        std::vector<int> measures; // per line, top to bottom
    };
    const std::vector<int> eights(6, 8);
    const std::vector<int> keys(8, 2);
    const std::vector<int> flatKeys(7, 2);
    const std::vector<int> signatures = {4, 3, 3, 2, 2, 3, 3, 3};
    const Case cases[] = {
        {"melody-300", eights},
        {"melody-150", eights}, // single barlines one line unit wide
        {"piano-300", {8, 8, 8, 8}},
        {"piano-600", {8, 8, 8, 8}},
        {"hymn-300", {14, 14}},
        {"repeats-300", {4, 4, 4}},
        {"quartet-300", {6, 5}},
        {"marks-300", {4, 4, 4, 4}},
        // Lines 1 and 2 end without a barline; lines 2 and 3 open with a repeat after their signatures.
        {"sysstarts-300", {4, 4, 5, 5, 4}},
        // Lines broken inside measures end without a barline.
        {"signs-300", {6, 4, 7, 4, 4, 4, 5, 5}},
        {"signatures-300", signatures},
        {"signatures-150", signatures},
        {"keys-treble-sharps-300", keys},
        {"keys-treble-sharps-150", keys},
        {"keys-treble-flats-300", flatKeys},
        {"keys-treble-flats-150", flatKeys},
        {"keys-bass-sharps-300", keys},
        {"keys-bass-sharps-150", keys},
        {"keys-bass-flats-300", flatKeys},
        {"keys-bass-flats-150", flatKeys},
    };
    for (const Case& c : cases) {
        images::CGear gear;
        ASSERT_EQ(gear.LoadPage(bvtest::FixturePath(std::string("recognition/") + c.page + ".tif").c_str(), 1,
                                false),
                  0)
            << c.page;
        const auto recognizer = bvtest::Recognise(gear.Image());
        CPageMeasureLines lines(recognizer->PageRecord());
        ASSERT_EQ(FindBarlinesAndMeasures(*recognizer, lines), 1) << c.page;
        ASSERT_EQ(lines.CountLines(), static_cast<int>(c.measures.size())) << c.page;
        for (int g = 0; g < lines.CountLines(); ++g)
            EXPECT_EQ(static_cast<int>(lines.Line(g).barlines.size()) - 1, c.measures[static_cast<size_t>(g)])
                << c.page << " line " << g;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedBarlines,
                         ::testing::Values("melody-300", "piano-300", "piano-600", "hymn-300", "repeats-300",
                                           "quartet-300"));

} // namespace
