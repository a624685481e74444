// Stages run alone: each stage object built over a small run image of the test's own with only the
// records it reads, without a page recogniser around it.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/BarlineStage.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/StaveStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace recognition;
using bvtest::Connector;
using bvtest::SynthPage;

namespace {

// The run images of a drawn page, with the units the page recogniser gives a page of that resolution.
struct RunImage {
    explicit RunImage(const SynthPage& layout) : page(bvtest::DrawSynthPage(layout)) {
        lineUnit = static_cast<int16_t>(layout.dpi < 128 ? 1 : layout.dpi >> 6);
        sixthInch = static_cast<int16_t>(layout.dpi / 6);
        header.width = static_cast<uint16_t>(layout.width);
        header.height = static_cast<uint16_t>(layout.height);
        header.stride = static_cast<uint16_t>(((layout.width + 31) >> 3) & ~3);
        header.size = static_cast<uint32_t>(header.stride) * layout.height;
        rle.Init(&header, &sixthInch, &lineUnit);
        rle.Rebuild(header, page->bits);
        profile.assign(std::max(layout.width, layout.height) * 2 + 16, 0);
        inputs = {
            &rle,          static_cast<int16_t>(layout.dpi), lineUnit, sixthInch, layout.width, layout.height,
            profile.data()};
    }
    bvtest::PagePtr page;
    int16_t lineUnit = 0;
    int16_t sixthInch = 0;
    TRleImageHeader header;
    CRleImage rle;
    std::vector<int16_t> profile;
    TPageInputs inputs;
};

// A page a third of a letter page wide with `staves` staves, the first `joined` of them one system.
SynthPage SmallPage(int staves, int joined) {
    SynthPage layout;
    layout.width = 1200;
    layout.height = 300 + 250 * staves;
    for (int s = 0; s < staves; ++s)
        layout.staves.push_back({150.0 + 250 * s, 100, 1100, false});
    if (joined > 1)
        layout.systems.push_back({0, joined - 1, Connector::Barline, false});
    return layout;
}

TEST(StaveStageAlone, FindsTheDrawnStavesAndSystemsIntoTheRecordItIsHanded) {
    struct Case {
        int staves;
        int joined;
        std::vector<TSystemSpan> systems;
    };
    const Case cases[] = {
        {1, 0, {{0, 0}}},
        {2, 0, {{0, 0}, {1, 1}}},
        {2, 2, {{0, 1}}},
        {3, 2, {{0, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        const SynthPage layout = SmallPage(c.staves, c.joined);
        RunImage image(layout);
        TPageRecord record;
        std::vector<TPageNotice> notices;
        CStaveStage stage(image.inputs, record, notices);
        ASSERT_EQ(stage.FindLongRuns(), 1) << c.staves << " staves";
        ASSERT_EQ(record.staveCount, c.staves);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(record.currentIndex, 0);
        for (int s = 0; s < c.staves; ++s) {
            EXPECT_NEAR(record.staves[s].spacing, layout.spacing, 1) << "stave " << s;
            for (int line = 0; line < 5; ++line)
                EXPECT_NEAR(bvtest::FoundLineY(record.staves[s], line, 600), layout.DrawnY(s, line, 600), 1.0)
                    << "stave " << s << " line " << line;
        }
        const auto systems = CollectSystems(record);
        ASSERT_EQ(systems.size(), c.systems.size()) << c.staves << " staves, " << c.joined << " joined";
        for (size_t k = 0; k < systems.size(); ++k) {
            EXPECT_EQ(systems[k].first, c.systems[k].first);
            EXPECT_EQ(systems[k].last, c.systems[k].last);
        }
    }
}

TEST(StaveStageAlone, APageWithoutLinesLeavesTheRecordEmpty) {
    SynthPage layout = SmallPage(0, 0);
    layout.blocks = {{500, 100, 520, 200}}; // a short thick stroke: no long run
    RunImage image(layout);
    TPageRecord record;
    std::vector<TPageNotice> notices;
    CStaveStage stage(image.inputs, record, notices);
    EXPECT_EQ(stage.FindLongRuns(), 0);
    EXPECT_EQ(record.staveCount, 0);
    EXPECT_TRUE(notices.empty());
}

// The barline stage over a page record the stave stage filled, without a recogniser: the barlines drawn
// through a lone stave and through a system of two become the measure cuts of their lines.
TEST(BarlineStageAlone, CutsTheLinesOfTheStaveRecordsItIsHanded) {
    SynthPage layout = SmallPage(3, 2);
    layout.systems[0].rightBarline = true;
    const int right = layout.staves[0].right;
    const auto bar = [&](int first, int last, int x) {
        layout.blocks.push_back({x, layout.FirstRow(first, 0, x), x + 3, layout.FirstRow(last, 4, x) + 3});
    };
    bar(0, 1, 500);
    bar(2, 2, 400);
    bar(2, 2, 800);
    bar(2, 2, right - 3);
    RunImage image(layout);
    TPageRecord record;
    std::vector<TPageNotice> notices;
    ASSERT_EQ(CStaveStage(image.inputs, record, notices).FindLongRuns(), 1);
    ASSERT_EQ(record.staveCount, 3);

    CBarlineStage stage(image.inputs, notices);
    stage.BindPage(&record);
    stage.ResetTables();
    ASSERT_EQ(stage.GetBarlines(), 1);
    CPageMeasureLines lines(record);
    ASSERT_EQ(stage.BuildSystemsAndMeasures(lines), 1);
    EXPECT_TRUE(notices.empty());

    const std::vector<std::vector<int>> expected = {{500, right}, {400, 800, right}};
    ASSERT_EQ(lines.CountLines(), 2);
    for (int g = 0; g < 2; ++g) {
        const auto& line = lines.Line(g);
        ASSERT_EQ(line.barlines.size(), expected[g].size() + 1) << "line " << g;
        for (size_t k = 0; k < expected[g].size(); ++k)
            EXPECT_NEAR(line.left + line.barlines[k + 1].x, expected[g][k], layout.spacing)
                << "line " << g << " cut " << k;
    }
}

TEST(BarlineStageAlone, WithoutAPageRecordFindsNothing) {
    RunImage image(SmallPage(1, 0));
    std::vector<TPageNotice> notices;
    CBarlineStage stage(image.inputs, notices);
    stage.ResetTables();
    EXPECT_EQ(stage.GetBarlines(), 0);
    EXPECT_TRUE(notices.empty());
}

} // namespace
