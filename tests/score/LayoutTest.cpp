// Pages, lines and staff rows: pagination, justification, line heights, row look-ups and the layout
// records' bounds on damaged values.
#include "score/PageLayout.h"
#include "score/PaginationStop.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tools/zazexport/ZazExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace {

using treefix::TreeDocument;

// A staff's line height with the default staff space (4 x 609) and gaps of g above and below.
constexpr int32_t kStaffBody = 4 * 609;

class LayoutTest : public ::testing::Test {
protected:
    LayoutTest() { treefix::RegisterKinds(); }

    // A part of `systems` systems of `width`, on pages of the given size without margins.
    CPart* MakePart(int systems, int32_t width, int32_t pageWidth = 50000, int32_t pageHeight = 50000,
                    int staves = 1) {
        CPart* part = doc.AddPart(staves, systems);
        SetPage(part, pageWidth, pageHeight);
        for (int i = 0; i < systems; ++i) {
            System(part, i)->SetWidth(width);
            // Measures of inserted staves start hidden.
            for (int k = 0; k < staves; ++k)
                System(part, i)->GetMeasure(k)->SetShown(true);
        }
        return part;
    }
    static void SetPage(CPart* part, int32_t width, int32_t height) {
        CPageFormat f;
        f.width = width;
        f.height = height;
        f.leftMargin = f.rightMargin = f.topMargin = f.bottomMargin = 0;
        part->PageFormats().SetMode(CPageFormatList::kLooseLeaf);
        part->PageFormats().SetTemplateFormat(0, f);
    }
    static CSystem* System(CPart* part, int i) { return part->GetSystemManager()->GetSystem(i); }
    // Makes every line of one staff exactly `height` high.
    static void SetLineHeight(CPart* part, int32_t height) {
        const int32_t gap = (height - kStaffBody) / 2;
        for (int i = 0; i < part->GetSystemCount(); ++i) {
            CMeasure* m = System(part, i)->GetMeasure(0);
            m->SetParam(0, gap);
            m->SetParam(1, height - kStaffBody - gap);
        }
    }
    static void SetBreak(CPart* part, int system, int mode) {
        System(part, system)->GetStartBarline()->SetParam(CBarlineChunk::kParamBreakMode, mode);
    }
    // Systems per line, page by page.
    static std::vector<std::vector<int>> Lines(const CPart* part) {
        std::vector<std::vector<int>> pages;
        for (const auto& page : part->Pages()) {
            std::vector<int> counts;
            for (const auto& block : page->Blocks())
                counts.push_back(static_cast<int>(block->Entries().size()));
            pages.push_back(counts);
        }
        return pages;
    }

    TreeDocument doc;
};

using Pages = std::vector<std::vector<int>>;

TEST_F(LayoutTest, SystemsFillLinesAndLinesFillPages) {
    CPart* part = MakePart(3, 20000);
    part->Paginate(false);
    EXPECT_EQ(Lines(part), (Pages{{2, 1}}));

    // Equality fits: 25000 + 25000 on 50000.
    CPart* exact = MakePart(2, 25000);
    exact->Paginate(false);
    EXPECT_EQ(Lines(exact), (Pages{{2}}));

    // Three lines 20000 high on a 50000 high page: two on the first page, one on the second.
    CPart* tall = MakePart(3, 50000);
    SetLineHeight(tall, 20000);
    tall->Paginate(false);
    EXPECT_EQ(Lines(tall), (Pages{{1, 1}, {1}}));
    EXPECT_EQ(tall->GetPage(0)->GetUsedHeight(), 40000);
    EXPECT_EQ(tall->GetPage(1)->GetPageIndex(), 1);
    EXPECT_EQ(doc.score->GetPageCount(), 1 + 1 + 2);
    EXPECT_EQ(tall->GetPage(1)->GetScorePageIndex(), 3);
    EXPECT_EQ(doc.score->IndexOfPage(tall->GetPage(1)), 3);
}

TEST_F(LayoutTest, JoinedSystemsShareALineAndForcedBreaksOpenAPage) {
    CPart* part = MakePart(3, 20000);
    SetBreak(part, 1, CBarlineChunk::kBreakNever);
    part->Paginate(false);
    EXPECT_EQ(Lines(part), (Pages{{2, 1}}));
    SetBreak(part, 2, CBarlineChunk::kBreakNever);
    part->Paginate(false);
    EXPECT_EQ(Lines(part), (Pages{{3}}));
    EXPECT_TRUE(part->FindBlockOfSystem(System(part, 2)) == part->GetPage(0)->Blocks()[0].get());

    CPart* broken = MakePart(3, 10000);
    SetBreak(broken, 1, CBarlineChunk::kBreakPage);
    broken->Paginate(false);
    EXPECT_EQ(Lines(broken), (Pages{{1}, {2}}));
    EXPECT_TRUE(broken->GetPage(1)->Blocks()[0]->StartsWithForcedBreak());
}

TEST_F(LayoutTest, EndlessModeIsOneLineOnOnePage) {
    CPart* part = MakePart(4, 30000);
    SetBreak(part, 2, CBarlineChunk::kBreakPage);
    CPageFormat f = part->PageFormats().GetTemplateFormat(0);
    f.leftMargin = 700;
    f.rightMargin = 300;
    f.topMargin = 100;
    f.bottomMargin = 200;
    part->PageFormats().SetTemplateFormat(0, f);
    part->Paginate(true);
    ASSERT_EQ(Lines(part), (Pages{{4}}));
    const CPageLayout* page = part->GetPage(0);
    EXPECT_EQ(page->GetWidth(), 4 * 30000 + 700 + 300);
    EXPECT_EQ(page->GetHeight(), 100 + 200 + page->Blocks()[0]->GetHeight());
    EXPECT_EQ(System(part, 3)->GetWidth(), 30000);

    // Through the score: page-view mode 3.
    doc.score->SetPageViewMode(CScore::kSinglePageMode);
    EXPECT_EQ(Lines(part), (Pages{{4}}));
}

TEST_F(LayoutTest, TitleAndComposerRoomOnTheFirstPageOnly) {
    CPart* part = MakePart(2, 50000);
    SetLineHeight(part, 10000);
    part->SetParamValue(CPart::kParamShowTitle, 1);
    part->SetParamValue(CPart::kParamShowComposer, 1);
    CPageFormat f = part->PageFormats().GetTemplateFormat(0);
    f.height = 10000 + 4572 + 3048 + 500;
    f.topMargin = 500;
    part->PageFormats().SetTemplateFormat(0, f);
    part->Paginate(false);
    ASSERT_EQ(Lines(part), (Pages{{1}, {1}}));
    const CPageLayout* first = part->GetPage(0);
    EXPECT_EQ(first->GetBlockTop(first->Blocks()[0].get()), 500 + 4572 + 3048);
    const CPageLayout* second = part->GetPage(1);
    EXPECT_EQ(second->GetTitleSpace() + second->GetComposerSpace(), 0);
    EXPECT_EQ(second->GetBlockTop(second->Blocks()[0].get()), 500);
}

TEST_F(LayoutTest, ASecondLineFitsUnderTheTitleAndComposerRoomOrNot) {
    // Two lines of 10000 on a first page exactly as high as both with the room asked, or one unit lower.
    constexpr int32_t kLine = 10000, kTop = 500;
    struct Case {
        bool title, composer;
        int32_t spare;
        Pages lines;
    } cases[] = {
        {false, true, 0, {{1, 1}}},    {false, true, -1, {{1}, {1}}},  {true, false, 0, {{1, 1}}},
        {true, false, -1, {{1}, {1}}}, {true, true, 0, {{1, 1}}},      {true, true, -1, {{1}, {1}}},
        {false, false, 0, {{1, 1}}},   {false, false, -1, {{1}, {1}}},
    };
    for (const Case& c : cases) {
        CPart* part = MakePart(2, 50000);
        SetLineHeight(part, kLine);
        part->SetParamValue(CPart::kParamShowTitle, c.title ? 1 : 0);
        part->SetParamValue(CPart::kParamShowComposer, c.composer ? 1 : 0);
        CPageFormat f = part->PageFormats().GetTemplateFormat(0);
        f.topMargin = kTop;
        f.height = kTop + 2 * kLine + (c.title ? CPageLayout::kTitleSpace : 0) +
                   (c.composer ? CPageLayout::kComposerSpace : 0) + c.spare;
        part->PageFormats().SetTemplateFormat(0, f);
        part->Paginate(false);
        EXPECT_EQ(Lines(part), c.lines) << c.title << c.composer << c.spare;
    }
}

TEST_F(LayoutTest, LinesAreJustifiedInProportion) {
    CPart* part = MakePart(2, 0);
    System(part, 0)->SetWidth(10000);
    System(part, 1)->SetWidth(30000);
    part->Paginate(false);
    EXPECT_EQ(System(part, 0)->GetWidth(), 12500);
    EXPECT_EQ(System(part, 1)->GetWidth(), 37500);
    EXPECT_EQ(System(part, 0)->GetLayoutWidth(), 10000);
    // Indents narrow the line the systems are scaled to.
    System(part, 0)->SetFavSysField(1, 5000);
    System(part, 0)->SetFavSysField(2, 5000);
    part->Paginate(false);
    const CSystemBlock* line = part->GetPage(0)->Blocks()[0].get();
    EXPECT_EQ(line->GetAvailableWidth(), 40000);
    EXPECT_EQ(System(part, 0)->GetWidth(), 10000);
    EXPECT_EQ(System(part, 1)->GetWidth(), 30000);
}

TEST_F(LayoutTest, TallLinesShrinkTheirGapsWhenTheyCan) {
    CPart* part = MakePart(1, 10000, 50000, 15000);
    SetLineHeight(part, 20000);
    part->Paginate(false);
    CSystemBlock* line = part->GetPage(0)->Blocks()[0].get();
    // 5000 too high: the gaps (20000 - body) lose 5000 between them.
    EXPECT_NEAR(line->GetHeight(), 15000, 2);

    // Gaps smaller than the excess: the line stays as it is.
    CPart* huge = MakePart(1, 10000, 50000, 1000);
    SetLineHeight(huge, 5000);
    huge->Paginate(false);
    EXPECT_EQ(huge->GetPage(0)->Blocks()[0]->GetHeight(), 5000);
}

TEST_F(LayoutTest, ALineLaidOutAgainHasTheHeightOfItsNewRows) {
    // Two lines on one page; the first is laid out again alone after its gaps change (as after an edit).
    CPart* part = MakePart(2, 40000);
    SetLineHeight(part, 6000);
    part->Paginate(false);
    CPageLayout* page = part->GetPage(0);
    ASSERT_EQ(page->Blocks().size(), 2u);
    CSystemBlock* line = page->Blocks()[0].get();
    const CSystemBlock* next = page->Blocks()[1].get();
    const int32_t height = line->GetHeight();
    struct Case {
        int32_t gapAbove, gapBelow, grown;
    };
    const int32_t gap = (6000 - kStaffBody) / 2;
    for (const Case& c :
         {Case{gap, 6000 - kStaffBody - gap, 0}, Case{gap + 1000, 6000 - kStaffBody - gap, 1000},
          Case{gap, 6000 - kStaffBody - gap - 500, -500}}) {
        CMeasure* m = System(part, 0)->GetMeasure(0);
        m->SetParam(0, c.gapAbove);
        m->SetParam(1, c.gapBelow);
        const int32_t counter = doc.score->GetLayoutCounter();
        m->RefreshLayout();
        ASSERT_NE(doc.score->GetLayoutCounter(), counter) << c.grown;
        ASSERT_EQ(part->GetPage(0)->Blocks()[0].get(), line) << "laid out in place, not paginated";
        EXPECT_EQ(line->GetHeight(), height + c.grown) << c.grown;
        // The line below stands under the line's new height.
        EXPECT_EQ(page->GetBlockTop(next), page->GetBlockTop(line) + height + c.grown) << c.grown;
    }
}

TEST_F(LayoutTest, ALineOpeningWithALeftRepeatKeepsItsWidthWhenLaidOutAgain) {
    // One line of two systems; the first opens with a left repeat, whose room the line counts once.
    CPart* part = MakePart(2, 25000);
    System(part, 0)->GetStartBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kLeftRepeat);
    part->Paginate(false);
    ASSERT_EQ(Lines(part), (Pages{{2}}));
    CSystemBlock* line = part->GetPage(0)->Blocks()[0].get();
    const int32_t widths[] = {System(part, 0)->GetWidth(), System(part, 1)->GetWidth()};
    const int32_t total = line->GetTotalWidth();
    EXPECT_EQ(total, 50000 + line->GetLargestStaffSpace());
    // Visiting-event moves and syllable counts lay the line out again, as often as they come.
    for (int round = 0; round < 3; ++round) {
        System(part, 0)->GetMeasure(0)->RefreshLayout();
        line = part->GetPage(0)->Blocks()[0].get();
        line->Relayout(false);
        EXPECT_EQ(System(part, 0)->GetWidth(), widths[0]) << round;
        EXPECT_EQ(System(part, 1)->GetWidth(), widths[1]) << round;
        EXPECT_EQ(line->GetTotalWidth(), total) << round;
    }
    // A line no longer opening with a repeat gives its room back.
    System(part, 0)->GetStartBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kSingle);
    line->Relayout(false);
    EXPECT_EQ(line->GetTotalWidth(), 50000);
}

TEST_F(LayoutTest, RowsFollowTheShownStavesAndGiveMeasuresTheirStaffSpace) {
    CPart* part = MakePart(2, 20000, 50000, 50000, 3);
    System(part, 0)->GetMeasure(1)->SetParam(2, 700);
    part->Paginate(false);
    CSystemBlock* line = part->GetPage(0)->Blocks()[0].get();
    ASSERT_EQ(line->Rows().size(), 3u);
    const CBlockStaffRow* row = line->Rows()[1].get();
    EXPECT_EQ(row->GetStaffSpace(), 700);
    EXPECT_EQ(System(part, 1)->GetMeasure(1)->GetEffectiveStaffSpace(), 700);
    EXPECT_EQ(line->GetLargestStaffSpace(), 700);
    EXPECT_EQ(line->FindRowOfStaff(part->GetSystemManager()->GetStaff(2)), line->Rows()[2].get());
    // Row tops: each row below the ones above it with their gaps and staff bodies.
    EXPECT_EQ(line->GetRowTop(line->Rows()[1].get()),
              line->GetRowTop(line->Rows()[0].get()) + kStaffBody + 2 * CMeasure::kDefaultGap);

    // A staff hidden in every system of the line has no row there.
    for (int i = 0; i < 2; ++i)
        System(part, i)->GetMeasure(1)->SetShown(false);
    part->Paginate(false);
    line = part->GetPage(0)->Blocks()[0].get();
    EXPECT_EQ(line->Rows().size(), 2u);
    EXPECT_FALSE(System(part, 0)->GetMeasure(1)->IsLaidOut());
    // Nothing shown at all: the first regular staff still gets a row.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            System(part, i)->GetMeasure(k)->SetShown(false);
    part->Paginate(false);
    line = part->GetPage(0)->Blocks()[0].get();
    ASSERT_EQ(line->Rows().size(), 1u);
    EXPECT_EQ(line->Rows()[0]->GetStaffIndex(), 0);
}

TEST_F(LayoutTest, MeasureAtXAndXOfMeasure) {
    CPart* part = MakePart(2, 25000);
    part->Paginate(false);
    CBlockStaffRow* row = part->GetPage(0)->Blocks()[0]->Rows()[0].get();
    row->x = 1000;
    int32_t offset = 0;
    EXPECT_EQ(row->MeasureAtX(1000 + 100, false, &offset), System(part, 0)->GetMeasure(0));
    EXPECT_EQ(offset, 100);
    // A boundary belongs to the measure that starts there.
    EXPECT_EQ(row->MeasureAtX(1000 + 25000, false, &offset), System(part, 1)->GetMeasure(0));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(row->MeasureAtX(999, false, &offset), nullptr);
    EXPECT_EQ(row->MeasureAtX(999, true, &offset), System(part, 0)->GetMeasure(0));
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(row->MeasureAtX(1000 + 50000, false, &offset), nullptr);
    EXPECT_EQ(row->MeasureAtX(1000 + 50000, true, &offset), System(part, 1)->GetMeasure(0));
    EXPECT_EQ(offset, 25000);
    EXPECT_EQ(row->XOfMeasure(System(part, 1)->GetMeasure(0), 1000 + 25010), 10);
}

TEST_F(LayoutTest, BracketConnectionsFollowTheShownStaves) {
    CPart* part = MakePart(1, 20000, 50000, 50000, 3);
    CSystemManager* m = part->GetSystemManager();
    // One group of the first kind over all three staves.
    m->GetStaff(0)->SetBracketing(0x1 | 0x2);
    m->GetStaff(1)->SetBracketing(0x1);
    m->GetStaff(2)->SetBracketing(0x1 | 0x4);
    part->Paginate(false);
    const auto& rows = part->GetPage(0)->Blocks()[0]->Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->GetConnections() & 0x6, 0);
    // With the group's first staff hidden, the middle staff opens the bracket in this line.
    System(part, 0)->GetMeasure(0)->SetShown(false);
    part->Paginate(false);
    const auto& shown = part->GetPage(0)->Blocks()[0]->Rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->GetConnections() & 0x2, 0x2);
    EXPECT_EQ(shown[1]->GetConnections() & 0x2, 0);
}

TEST_F(LayoutTest, DamagedSizesLayOutWithoutChangingTheStoredValues) {
    const int32_t widths[] = {0, -5000, INT32_MAX, INT32_MIN};
    const int32_t pages[] = {0, -1, 1, INT32_MAX};
    for (int32_t w : widths) {
        for (int32_t p : pages) {
            TreeDocument d;
            CPart* part = d.AddPart(2, 3);
            SetPage(part, p, p);
            for (int i = 0; i < 3; ++i) {
                // Stored as read from a file, past the setter's floor.
                System(part, i)->SetWidth(1);
                System(part, i)->SetFavSysField(1, w);
                System(part, i)->GetMeasure(0)->SetParam(0, w);
                System(part, i)->GetMeasure(1)->SetParam(2, w);
            }
            part->Paginate(false);
            part->Paginate(true);
            ASSERT_GE(part->GetPageCount(), 1);
            EXPECT_LE(part->GetPageCount(), 4);
            EXPECT_EQ(System(part, 0)->GetFavSysParam(1), w);
            EXPECT_EQ(System(part, 0)->GetMeasure(0)->GetParam(0), w);
            for (int i = 0; i < 3; ++i)
                EXPECT_GE(System(part, i)->GetWidth(), 0);
        }
    }
}

// Lines spread a step at a time: within one set of steps a pagination starts again at the first line a
// change reached. After every step it places the lines as a pagination from the first page stopping at the
// same system does, through page breaks, joined systems and lines that shrink or grow.
TEST_F(LayoutTest, PaginationWithinStepsPlacesTheLinesAsOneFromTheFirstPage) {
    constexpr int kSystems = 40;
    constexpr int kStep = 3;
    auto make = [this] {
        CPart* part = MakePart(kSystems, 9000, 50000, 30000);
        SetLineHeight(part, 9000);
        for (int i = 0; i < kSystems; ++i)
            System(part, i)->SetWidth(4000 + (i * 3731) % 9000);
        SetBreak(part, 17, CBarlineChunk::kBreakPage);
        SetBreak(part, 25, CBarlineChunk::kBreakNever);
        System(part, 25)->GetEndBarline()->SetParam(CBarlineChunk::kParamBreakMode,
                                                    CBarlineChunk::kBreakNever);
        return part;
    };
    // Per line: its page, first system, systems, room and the page's height used after it.
    auto placed = [](const CPart* part) {
        std::vector<std::array<int, 5>> lines;
        for (const auto& page : part->Pages())
            for (const auto& block : page->Blocks())
                lines.push_back({page->GetPageIndex(), block->GetFirstSystem()->GetIndex(),
                                 int(block->Entries().size()), block->GetAvailableWidth(),
                                 page->GetUsedHeight()});
        return lines;
    };
    CPart* stepped = make();
    CPart* fresh = make();
    CPaginationStop steps(-1);
    stepped->Paginate(false);
    for (int c = 0; c < kSystems; c += kStep) {
        SCOPED_TRACE(c);
        // Every other step widens, the others narrow, so that lines both gain and lose systems.
        const int32_t width = c % (2 * kStep) == 0 ? 14000 : 5000;
        for (int k = c; k < std::min(c + kStep, kSystems); ++k) {
            System(stepped, k)->SetWidth(width);
            System(fresh, k)->SetWidth(width);
        }
        steps.Changed(c);
        steps.StopAfter(c + kStep);
        stepped->Paginate(false);
        {
            CPaginationStop alone(c + kStep);
            fresh->Paginate(false);
        }
        EXPECT_EQ(placed(stepped), placed(fresh));
    }
}

TEST_F(LayoutTest, RepaginationAdvancesTheLayoutCounterAndPartsWithoutSystemsGetAPage) {
    CPart* part = MakePart(1, 1000);
    const int32_t before = doc.score->GetLayoutCounter();
    doc.score->Repaginate(part);
    EXPECT_NE(doc.score->GetLayoutCounter(), before);
    EXPECT_EQ(part->GetPageCount(), 1);
    doc.score->SetLayoutCounter(-1);
    doc.score->AdvanceLayoutCounter();
    EXPECT_EQ(doc.score->GetLayoutCounter(), 1);
    EXPECT_EQ(part->GetPage(0)->GetSize(), (std::pair<int32_t, int32_t>{50000, 50000}));
}

} // namespace

// The exporter's layout text of a score saved and loaded again: the loader lays the score out.
TEST(LayoutExport, ASavedScoreLaysOutAgainWhenLoaded) {
    treefix::RegisterKinds();
    TreeDocument doc;
    CPart* part = doc.AddPart(1, 3);
    CPageFormat f;
    f.width = 52000;
    f.height = 50000;
    f.leftMargin = 1000;
    f.rightMargin = 1000;
    f.topMargin = 2000;
    f.bottomMargin = 0;
    part->PageFormats().SetMode(CPageFormatList::kLooseLeaf);
    part->PageFormats().SetTemplateFormat(0, f);
    for (int i = 0; i < 3; ++i)
        part->GetSystemManager()->GetSystem(i)->SetWidth(20000);
    const std::vector<uint8_t> bytes = doc.Save();

    TreeDocument loaded;
    CZazReader reader(bytes);
    ASSERT_TRUE(loaded.score->LoadZAZ(&loaded, reader, false));
    std::ostringstream text;
    WriteLayoutText(*loaded.score, text);
    // One staff: 2286 above and below the staff body of 4 x 609.
    EXPECT_EQ(text.str(), "page\t0\t52000\t50000\t0\t2\n"
                          "line\t0\t2000\t2\n"
                          "system\t0\t0\t1000\t2000\t25000\t1\n"
                          "system\t1\t0\t26000\t2000\t25000\t1\n"
                          "line\t0\t9008\t1\n"
                          "system\t2\t0\t1000\t9008\t50000\t1\n");
}
