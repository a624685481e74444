// Staff finding on pages engraved by LilyPond, against the staff-line positions of LilyPond's own SVG
// output of the same engraving (tests/fixtures/recognition/make_fixtures.sh).
#include "RecogTestUtil.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace recognition;

namespace {

struct TruthStave {
    double left, right;
    double y[5];
};
struct Truth {
    std::vector<TruthStave> staves;
    std::vector<TSystemSpan> systems;
};

// A file that can't be opened gives an empty Truth, not an error, so callers must check for staves
// themselves. Lines of any other kind are skipped.
Truth ReadTruth(const std::string& path) {
    Truth truth;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "stave") {
            TruthStave s{};
            fields >> s.left >> s.right;
            // The five line positions follow left and right in the same record. As s starts
            // zeroed, a record cut short leaves zeros in the places it didn't reach.
            for (double& y : s.y)
                fields >> y;
            truth.staves.push_back(s);
        } else if (kind == "system") {
            TSystemSpan span;
            fields >> span.first >> span.last;
            truth.systems.push_back(span);
        }
    }
    return truth;
}

class EngravedPages : public ::testing::TestWithParam<const char*> {};

TEST_P(EngravedPages, EveryStaveAtItsLinesAndInItsSystem) {
    const std::string base = bvtest::FixturePath(std::string("recognition/") + GetParam());
    const Truth truth = ReadTruth(base + ".truth");
    // Without this check a missing truth file would agree with a page on which no stave was found.
    ASSERT_FALSE(truth.staves.empty());
    images::CGear gear;
    ASSERT_EQ(gear.LoadPage((base + ".tif").c_str(), 1, false), 0);
    int count = 0;
    const auto recognizer = bvtest::Recognise(gear.Image(), &count);
    const TPageRecord& page = recognizer->PageRecord();
    // This has to stop the test: the loop below indexes both stave lists up to count.
    ASSERT_EQ(count, static_cast<int>(truth.staves.size()));
    for (int s = 0; s < count; ++s) {
        const TruthStave& t = truth.staves[s];
        const TStaveRecord& found = page.staves[s];
        // Five lines enclose four spaces, so lines from 100 to 180 give a spacing of 20. It also
        // serves as the tolerance for the stave's ends, while the lines themselves must lie within
        // one pixel.
        const double spacing = (t.y[4] - t.y[0]) / 4;
        EXPECT_NEAR(found.spacing, spacing, 1.0) << "stave " << s;
        EXPECT_NEAR(found.left, t.left, spacing) << "stave " << s;
        EXPECT_NEAR(found.right, t.right, spacing) << "stave " << s;
        const double width = t.right - t.left;
        // Four places across the stave, so that a line which drifts or bends fails even where it
        // is right at one end. A stave from 100 to 2100 is probed at 140, 600, 1100 and 2060.
        for (double x : {t.left + width / 50, t.left + width / 4, t.left + width / 2, t.right - width / 50})
            for (int line = 0; line < 5; ++line)
                EXPECT_NEAR(bvtest::FoundLineY(found, line, static_cast<int>(x)), t.y[line], 1.0)
                    << "stave " << s << " line " << line << " x " << x;
    }
    const auto systems = CollectSystems(page);
    ASSERT_EQ(systems.size(), truth.systems.size());
    for (size_t k = 0; k < systems.size(); ++k) {
        EXPECT_EQ(systems[k].first, truth.systems[k].first) << "system " << k;
        EXPECT_EQ(systems[k].last, truth.systems[k].last) << "system " << k;
    }
    EXPECT_EQ(page.skew, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedPages,
                         ::testing::Values("piano-300", "piano-600", "melody-300", "hymn-300"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest allows no hyphen in a test name, so "piano-300" becomes
                             // "piano300". Only the first hyphen goes, and a name without one
                             // would make erase throw.
                             name.erase(name.find('-'), 1);
                             return name;
                         });

} // namespace
