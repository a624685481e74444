// Staff finding and system grouping on synthetic pages with exact truth.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace recognition;
using bvtest::Connector;
using bvtest::SynthPage;

namespace {

// Every found stave matches the drawn one: spacing and each line at several x within one pixel.
void ExpectStavesMatch(const SynthPage& layout, const CPageRecognizer& recognizer) {
    const TPageRecord& page = recognizer.PageRecord();
    // ASSERT_EQ leaves only this helper when it fails, so the calling test runs on. Here it keeps
    // the loop from indexing drawn staves that do not exist.
    ASSERT_EQ(page.staveCount, static_cast<int>(layout.staves.size()));
    for (int s = 0; s < page.staveCount; ++s) {
        const TStaveRecord& found = page.staves[s];
        const bvtest::SynthStave& drawn = layout.staves[s];
        EXPECT_NEAR(found.spacing, layout.spacing, 1) << "stave " << s;
        // The two ends get a looser tolerance than the spacing and the lines: they may be off by
        // one whole line spacing.
        EXPECT_NEAR(found.left, drawn.left, layout.spacing) << "stave " << s;
        EXPECT_NEAR(found.right, drawn.right, layout.spacing) << "stave " << s;
        const int width = drawn.right - drawn.left;
        // The samples keep a twentieth of the width away from both ends, where the found stave may
        // stop short. A stave from 150 to 2400 is 2250 wide and is checked at x 262, 900, 1275,
        // 1950 and 2288.
        for (int x : {drawn.left + width / 20, drawn.left + width / 3, drawn.left + width / 2,
                      drawn.right - width / 5, drawn.right - width / 20})
            for (int line = 0; line < 5; ++line)
                EXPECT_NEAR(bvtest::FoundLineY(found, line, x), layout.DrawnY(s, line, x), 1.0)
                    << "stave " << s << " line " << line << " x " << x;
    }
}

// Turns the drawn systems into the spans the recognizer should report. Staves without a connector
// cannot be told to belong together, so each becomes a span of its own: {0, 1, Brace} gives one
// span 0 to 1, while {2, 3, None} gives 2 to 2 and 3 to 3.
std::vector<TSystemSpan> ExpectedSystems(const SynthPage& layout) {
    std::vector<TSystemSpan> systems;
    for (const auto& system : layout.systems) {
        if (system.connector == Connector::None)
            for (int s = system.first; s <= system.last; ++s)
                systems.push_back({s, s});
        else
            systems.push_back({system.first, system.last});
    }
    return systems;
}

// Compares the spans pairwise by position, so a layout has to list its systems in the same order
// in which CollectSystems returns them.
void ExpectSystemsMatch(const SynthPage& layout, const CPageRecognizer& recognizer) {
    const auto found = CollectSystems(recognizer.PageRecord());
    const auto expected = ExpectedSystems(layout);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].first, expected[k].first) << "system " << k;
        EXPECT_EQ(found[k].last, expected[k].last) << "system " << k;
    }
}

// One parameter set for LetterPage, with the name that ends up in the test's own name. In the
// cases listed below, staves is a multiple of perSystem, so no system is left incomplete:
// bracket400 has 9 staves in threes, which makes 3 systems.
struct PageCase {
    const char* name;
    int dpi;
    int staves;
    int perSystem;
    Connector connector;
};

class SyntheticPages : public ::testing::TestWithParam<PageCase> {};

// Runs each page case through drawing and recognition, then checks the staves before the systems,
// because system spans are given as stave indexes and mean little when the staves are wrong.
TEST_P(SyntheticPages, StavesLinesAndSystemsAsDrawn) {
    const PageCase& c = GetParam();
    const SynthPage layout = bvtest::LetterPage(c.dpi, c.staves, c.perSystem, c.connector);
    const auto page = bvtest::DrawSynthPage(layout);
    int count = 0;
    const auto recognizer = bvtest::Recognise(page.get(), &count);
    EXPECT_EQ(count, c.staves);
    ExpectStavesMatch(layout, *recognizer);
    ExpectSystemsMatch(layout, *recognizer);
    // No slope is set on these layouts, so the skew must be exactly zero, and an ordinary page
    // must raise no notice to the user.
    EXPECT_EQ(recognizer->PageRecord().skew, 0);
    EXPECT_TRUE(recognizer->Notices().empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, SyntheticPages,
                         ::testing::Values(PageCase{"single200", 200, 8, 1, Connector::None},
                                           PageCase{"single300", 300, 10, 1, Connector::None},
                                           PageCase{"piano300", 300, 10, 2, Connector::Brace},
                                           PageCase{"barline300", 300, 8, 2, Connector::Barline},
                                           PageCase{"bracket400", 400, 9, 3, Connector::Bracket},
                                           PageCase{"piano600", 600, 8, 2, Connector::Brace}),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             // The returned text becomes the test's suffix. GoogleTest accepts
                             // only letters, digits and underscores there, and the names must be
                             // unique within the suite.
                             return std::string(info.param.name);
                         });

TEST(StaveFinding, MiddleLineMissingFromTheLongRunsIsRecovered) {
    SynthPage layout = bvtest::LetterPage(300, 8, 1, Connector::None);
    layout.staves[3].brokenMiddleLine = true;
    const auto page = bvtest::DrawSynthPage(layout);
    const auto recognizer = bvtest::Recognise(page.get());
    const TPageRecord& record = recognizer->PageRecord();
    ASSERT_EQ(record.staveCount, 8);
    const TStaveRecord& stave = record.staves[3];
    // Looks at the middle of the page and at 200 pixels inside each end, so a line recovered in
    // just one place does not pass.
    for (int x : {layout.width / 2, layout.staves[3].left + 200, layout.staves[3].right - 200})
        EXPECT_NEAR(bvtest::FoundLineY(stave, 2, x), layout.LineY(3, 2, x), 1.0) << x;
}

// Checks two shapes that must be rejected: staves that are too narrow, and a filled block that has
// the height of a stave.
TEST(StaveFinding, ShortStavesAndSolidBlocksAreNoStaves) {
    // Staves narrower than an eighth of the page.
    SynthPage narrow = bvtest::LetterPage(300, 6, 1, Connector::None);
    for (auto& stave : narrow.staves) {
        // Makes each stave about a tenth of the page wide, just under the limit of an eighth. On a
        // page 2550 pixels wide it runs from 1148 to 1402, which is 254 pixels against a limit of
        // 318.
        stave.left = narrow.width / 2 - narrow.width / 20;
        stave.right = narrow.width / 2 + narrow.width / 20;
    }
    // Starting at -1 shows that the zero expected below was really written by the call.
    int count = -1;
    auto page = bvtest::DrawSynthPage(narrow);
    auto recognizer = bvtest::Recognise(page.get(), &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(recognizer->PageRecord().staveCount, 0);

    // A solid black block among real staves.
    SynthPage blocked = bvtest::LetterPage(300, 6, 1, Connector::None);
    // Taking out the fourth stave leaves five, so the match at the end fails on the count if the
    // block is taken for a sixth.
    blocked.staves.erase(blocked.staves.begin() + 3);
    // A block as tall as a stave, whose rows look like a bundle of close lines.
    blocked.blocks.push_back({400, 1650, 2200, 1650 + 4 * blocked.spacing});
    // Systems refer to staves by index, so the list made for six staves no longer fits and is
    // rebuilt as five single ones, 0 to 4.
    blocked.systems.clear();
    for (int s = 0; s < 5; ++s)
        blocked.systems.push_back({s, s, Connector::None});
    page = bvtest::DrawSynthPage(blocked);
    recognizer = bvtest::Recognise(page.get(), &count);
    ExpectStavesMatch(blocked, *recognizer);
}

// Skew is reported as the run for one pixel of rise, the inverse of the slope: 0.01 gives 100 and
// -0.01 gives -100. A slope of 0.006 would give about 167 but is expected to count as level.
TEST(StaveFinding, SkewIsZeroForSmallRisesAndSignedForLargeOnes) {
    struct Case {
        double slope;
        int expected; // horizontal pixels per pixel of rise; 0 for none
    };
    for (const Case c : {Case{0.0, 0}, Case{0.006, 0}, Case{-0.006, 0}, Case{0.01, 100}, Case{-0.01, -100}}) {
        SynthPage layout = bvtest::LetterPage(300, 8, 1, Connector::None);
        layout.slope = c.slope;
        const auto page = bvtest::DrawSynthPage(layout);
        const auto recognizer = bvtest::Recognise(page.get());
        // The lines must be followed to within a pixel even where the skew is reported as 0. Over
        // 2250 pixels a slope of 0.006 still moves a line by 13.5 pixels.
        ExpectStavesMatch(layout, *recognizer);
        // A tenth of the expected value is allowed either way, so 100 accepts 90 to 110 and the
        // wrong sign can never pass.
        if (c.expected == 0)
            EXPECT_EQ(recognizer->PageRecord().skew, 0) << c.slope;
        else
            EXPECT_NEAR(recognizer->PageRecord().skew, c.expected, std::abs(c.expected) / 10) << c.slope;
    }
}

TEST(StaveFinding, SaltAndPepperNoiseChangesNothing) {
    SynthPage layout = bvtest::LetterPage(300, 10, 2, Connector::Brace);
    const auto clean = bvtest::DrawSynthPage(layout);
    // The reference has to be taken before the noise is set on the layout, since the same layout
    // is drawn again below.
    const auto reference = bvtest::Recognise(clean.get());
    layout.noise = 0.005;
    // Fixed seeds give three different noise patterns that stay the same from run to run, so a
    // failure can be repeated.
    for (unsigned seed : {1u, 2u, 3u}) {
        layout.seed = seed;
        const auto noisy = bvtest::DrawSynthPage(layout);
        const auto recognizer = bvtest::Recognise(noisy.get());
        ExpectStavesMatch(layout, *recognizer);
        ExpectSystemsMatch(layout, *recognizer);
        EXPECT_EQ(recognizer->PageRecord().skew, reference->PageRecord().skew);
    }
}

// Draws one stave more than kMaxStaves and expects a capped count, a single notice and the first
// 36 staves intact.
TEST(StaveFinding, ThirtySeventhStaveIsRefusedWithItsMessage) {
    SynthPage layout;
    layout.dpi = 300;
    layout.width = 2550;
    // The page must be tall enough for all 37 staves: the last one starts at 120 + 36 * 170 =
    // 6240, and its bottom line lies 4 * 14 = 56 lower, at 6296.
    layout.height = 6400;
    layout.spacing = 14;
    layout.thickness = 2;
    for (int s = 0; s < 37; ++s)
        layout.staves.push_back({120.0 + s * 170, 150, 2400, false});
    const auto page = bvtest::DrawSynthPage(layout);
    int count = 0;
    const auto recognizer = bvtest::Recognise(page.get(), &count);
    EXPECT_EQ(count, kMaxStaves);
    // Has to stop the test on failure, because the next checks read the first notice.
    ASSERT_EQ(recognizer->Notices().size(), 1u);
    // The text is compared word for word, so any change to the message must be made here too.
    EXPECT_EQ(recognizer->Notices()[0].text, "This version recognize up to 36 staves on page.");
    EXPECT_EQ(recognizer->Notices()[0].caption, "WARNING");
    // Found stave s is held against drawn stave s, which proves that the one left out is the last
    // and that the others keep their order.
    const TPageRecord& record = recognizer->PageRecord();
    for (int s = 0; s < kMaxStaves; ++s)
        EXPECT_NEAR(bvtest::FoundLineY(record.staves[s], 0, 1200), layout.LineY(s, 0, 1200), 1.0) << s;
}

TEST(StaveFinding, PagesWithoutStavesFailQuietly) {
    SynthPage blank;
    auto page = bvtest::DrawSynthPage(blank);
    int count = -1;
    auto recognizer = bvtest::Recognise(page.get(), &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(recognizer->PageRecord().staveCount, 0);

    // Dense noise may by chance resemble a stave, so no exact count is asked for. The count just
    // has to stay within the range the page record can hold.
    for (double noise : {0.1, 0.5}) {
        SynthPage noisy;
        noisy.width = 1275;
        noisy.height = 1650;
        noisy.noise = noise;
        page = bvtest::DrawSynthPage(noisy);
        recognizer = bvtest::Recognise(page.get(), &count);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, kMaxStaves);
    }
}

// Uses one recognizer for two pages, unlike the other tests, to show that the second run clears
// what the first left behind.
TEST(StaveFinding, SecondPageKeepsNothingOfTheFirst) {
    const SynthPage first = bvtest::LetterPage(300, 10, 2, Connector::Brace);
    const SynthPage second = bvtest::LetterPage(300, 4, 1, Connector::None);
    // Both images are declared before the recognizer and so outlive it, as it is handed pointers
    // to their pixels.
    const auto a = bvtest::DrawSynthPage(first);
    const auto b = bvtest::DrawSynthPage(second);
    CPageRecognizer recognizer;
    // Each page needs SetPageImage first and then BuildPageModel with the same pixels.
    recognizer.SetPageImage(images::GetImageHeader(a.get()), a->bits);
    EXPECT_EQ(recognizer.BuildPageModel(a->bits), 10);
    recognizer.SetPageImage(images::GetImageHeader(b.get()), b->bits);
    EXPECT_EQ(recognizer.BuildPageModel(b->bits), 4);
    ExpectStavesMatch(second, recognizer);
    ExpectSystemsMatch(second, recognizer);
    // The first page filled slots 0 to 9 and the second needs 0 to 3, so leftovers would show in
    // slots 4 to 9.
    for (int s = 4; s < kMaxStaves; ++s)
        EXPECT_EQ(recognizer.PageRecord().staves[s].sampleCount, 0);
}

} // namespace

namespace {

TEST(Systems, PairsJoinedAtBothEndsAreMarked) {
    SynthPage layout = bvtest::LetterPage(300, 8, 2, Connector::Brace);
    for (auto& system : layout.systems)
        system.rightBarline = true;
    const auto page = bvtest::DrawSynthPage(layout);
    const auto recognizer = bvtest::Recognise(page.get());
    ExpectStavesMatch(layout, *recognizer);
    ExpectSystemsMatch(layout, *recognizer);
    const TPageRecord& record = recognizer->PageRecord();
    for (int s = 0; s < record.staveCount; ++s) {
        const TStaveRecord& stave = record.staves[s];
        // With two staves to a system, even indexes are upper staves and odd ones lower.
        if (s % 2 == 0) {
            // The mask leaves out other connection bits, and the equality demands that the
            // opposite join bit is off as well.
            EXPECT_EQ(stave.connection & (kStaveJoinedBelow | kStaveJoinedAbove), kStaveJoinedBelow) << s;
            EXPECT_TRUE(stave.endFlags & kStavePairUpper) << s;
        } else {
            EXPECT_EQ(stave.connection & (kStaveJoinedBelow | kStaveJoinedAbove), kStaveJoinedAbove) << s;
            EXPECT_TRUE(stave.endFlags & kStavePairLower) << s;
        }
    }

    // Single staves carry no joins.
    const SynthPage singles = bvtest::LetterPage(300, 5, 1, Connector::None);
    const auto other = bvtest::DrawSynthPage(singles);
    const auto alone = bvtest::Recognise(other.get());
    for (int s = 0; s < alone->PageRecord().staveCount; ++s)
        EXPECT_EQ(alone->PageRecord().staves[s].connection & (kStaveJoinedBelow | kStaveJoinedAbove), 0);
}

// Cuts the lower of two systems in half and expects its two staves to become four records, each
// marked with its side and its place in that side.
TEST(Systems, StavesSideBySideAreSplitAtTheGap) {
    SynthPage layout = bvtest::LetterPage(300, 4, 2, Connector::Barline);
    const auto full = bvtest::DrawSynthPage(layout);
    // Cut a wide gap through the second system's two staves.
    SynthPage cut = layout;
    const int gapLeft = 1200, gapRight = 1400;
    auto page = bvtest::DrawSynthPage(cut);
    // Clears the gap from 40 pixels above the third stave to 40 below the fourth one's bottom
    // line. Pixels are packed eight to a byte with the leftmost in the highest bit, and setting a
    // bit blanks it: x 1203 is byte 150, mask 0x10.
    for (int y = 0; y < cut.height; ++y)
        for (int x = gapLeft; x < gapRight; ++x)
            if (y > cut.staves[2].top - 40 && y < cut.staves[3].top + 4 * cut.spacing + 40)
                images::GetImageRow(page.get(), y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    const auto recognizer = bvtest::Recognise(page.get());
    const TPageRecord& record = recognizer->PageRecord();
    // Two whole staves and four halves make six. The left halves come first, at 2 and 3, followed
    // by the right halves at 4 and 5.
    ASSERT_EQ(record.staveCount, 6);
    EXPECT_EQ(record.staves[2].splitFlags, kSplitLeftPart | kSplitLeftFirst);
    EXPECT_EQ(record.staves[3].splitFlags, kSplitLeftPart | kSplitLeftLast);
    EXPECT_EQ(record.staves[4].splitFlags, kSplitRightPart | kSplitRightFirst);
    EXPECT_EQ(record.staves[5].splitFlags, kSplitRightPart | kSplitRightLast);
    EXPECT_NEAR(record.staves[2].right, gapLeft, 4);
    EXPECT_NEAR(record.staves[4].left, gapRight, 4);
    // Record 5 is the right half of drawn stave 3, so its bottom line is checked at x 2000, to the
    // right of the gap.
    EXPECT_NEAR(bvtest::FoundLineY(record.staves[5], 4, 2000), layout.DrawnY(3, 4, 2000), 1.0);
}

} // namespace
