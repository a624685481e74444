// The recognition run over job lists of engraved pages: the same merged score from one thread and from four,
// pages that cannot be loaded passed over, Cancel at the failure prompt, and the paper classes.
#include "recognition/control/RecogRun.h"
#include "images/Gear.h"
#include "images/ImageFiles.h"
#include "images/PageQImage.h"
#include "recognition/control/RecogReport.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"
#include "services/MultithreadProgressDlg.h"
#include "services/ZazStream.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace recognition;

namespace {

const char* const kPages[] = {"melody-300.tif", "hymn-300.tif", "piano-300.tif"};

struct RunFixture : ::testing::Test {
    RunFixture() { treefix::RegisterKinds(); }

    // The three engraved pages as one G4 TIFF.
    std::string ThreePageTiff() {
        const std::string path = dir.filePath("three.tif").toStdString();
        for (int i = 0; i < 3; ++i) {
            images::CGear gear;
            EXPECT_EQ(
                gear.LoadPage(bvtest::FixturePath(std::string("recognition/") + kPages[i]).c_str(), 1, false),
                0);
            EXPECT_EQ(gear.SaveImage(path.c_str(), images::kSaveTiffG4Alt, i > 0 ? 1 : 0), 0);
        }
        return path;
    }
    // A white page at 300 dpi: no staves, so recognising it fails. A Letter page unless told otherwise.
    std::string BlankPage(int width = 2550, int height = 3300, const char* name = "blank.tif") {
        const std::string path = dir.filePath(name).toStdString();
        QImage white(width, height, QImage::Format_Mono);
        white.fill(1);
        images::TPageImage* page = images::PageFromQImage(white, true, 11811, 11811);
        EXPECT_EQ(images::SaveImage(path.c_str(), page, images::kSaveTiffG4Alt), 0);
        images::FreeImage(page);
        return path;
    }

    struct TRun {
        bool ok = false;
        std::vector<uint8_t> bytes;
        TRecogStatisticsFields statistics{};
        int prompts = 0;
        std::vector<std::string> promptTexts;
        std::vector<std::string> reportLines;
        bool cancelled = false;
        int parts = 0;
        int systems = 0;
        int pageImages = 0;
    };
    // Runs `list` on `threads` threads into a fresh score; `answer` is the failure prompt's answer.
    TRun Run(CRecogList& list, int threads, bool answer = true) {
        list.MeasurePages();
        treefix::TreeDocument doc;
        CIdCounter ids{0};
        CRecogContext context(doc.score.get(), &list, &ids);
        std::atomic<int> prompts{0};
        std::vector<std::string> texts; // the prompts come one at a time, under the run's lock
        TRecogRunHost host;
        host.askContinueAfterFailure = [&](const std::string& text, const std::string&) {
            ++prompts;
            texts.push_back(text);
            return answer;
        };
        context.SetHost(host);
        CMultithreadProgressDlg dialog;
        dialog.CreateWithTrackers(threads, list.GetCount() - 1, {}, nullptr);
        TRun run;
        run.ok = context.Run(&dialog);
        run.statistics = context.GetStatistics();
        run.prompts = prompts.load();
        run.promptTexts = texts;
        run.reportLines = context.ReportLines();
        run.cancelled = dialog.IsCancelled();
        run.parts = doc.score->GetPartCount();
        for (int p = 0; p < run.parts; ++p) {
            run.systems += doc.score->GetPart(p)->GetSystemManager()->GetSystemCount();
            run.pageImages += doc.score->GetPart(p)->PageImages().GetCount();
        }
        CZazWriter writer;
        doc.score->WriteZAZ(writer, false);
        run.bytes = writer.Bytes();
        return run;
    }
    static std::unique_ptr<CRecogList> Job(const std::vector<std::pair<std::string, int>>& pages) {
        auto list = std::make_unique<CRecogList>();
        list->Append(std::make_unique<CRecogItem>("job", 0, std::make_unique<CRecogList>()));
        for (const auto& [path, page] : pages)
            list->Append(std::make_unique<CRecogItem>(path, page));
        return list;
    }

    QTemporaryDir dir;
};

TEST_F(RunFixture, OneThreadAndFourThreadsMergeTheSameScore) {
    const std::string tiff = ThreePageTiff();
    auto one = MakeJobForFile(tiff);
    ASSERT_EQ(one->GetCount(), 4);
    EXPECT_EQ(one->GetAt(0)->Path(), "three");
    const TRun single = Run(*one, 1);
    auto four = MakeJobForFile(tiff);
    const TRun parallel = Run(*four, 4);
    ASSERT_TRUE(single.ok);
    ASSERT_TRUE(parallel.ok);
    // The pages continue one part, in page order.
    EXPECT_EQ(single.parts, 1);
    EXPECT_EQ(single.pageImages, 3);
    EXPECT_GT(single.systems, 3);
    EXPECT_EQ(single.statistics[1], 3);
    EXPECT_GE(single.statistics[0], 3); // lines of staves, each cut into its measure columns
    EXPECT_EQ(single.prompts, 0);
    EXPECT_TRUE(single.bytes == parallel.bytes);
    EXPECT_EQ(single.statistics, parallel.statistics);
}

TEST_F(RunFixture, APageThatCannotBeLoadedIsPassedOverAndTheNextStartsAPart) {
    const std::string melody = bvtest::FixturePath("recognition/melody-300.tif");
    const std::string hymn = bvtest::FixturePath("recognition/hymn-300.tif");
    auto list = Job({{melody, 1}, {melody, 7}, {hymn, 1}});
    const TRun run = Run(*list, 2);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.prompts, 0);
    EXPECT_EQ(run.parts, 2);
    EXPECT_EQ(run.statistics[1], 2);
}

TEST_F(RunFixture, CancelAtTheFailurePromptStopsTheRunAndMergesWhatWasRecognised) {
    const std::string melody = bvtest::FixturePath("recognition/melody-300.tif");
    const std::string blank = BlankPage();
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        auto list = Job({{melody, 1}, {blank, 1}, {melody, 1}, {melody, 1}, {melody, 1}, {melody, 1}});
        const TRun run = Run(*list, threads, false);
        EXPECT_EQ(run.prompts, 1);
        EXPECT_TRUE(run.cancelled);
        // On one thread exactly the page before the blank one is recognised; on four, whichever pages
        // finished before the cancel reached them (the others stop at their next check).
        if (threads == 1) {
            EXPECT_EQ(run.statistics[1], 1);
        }
        EXPECT_LE(run.statistics[1], 5);
        EXPECT_EQ(run.ok, run.statistics[1] > 0);
        EXPECT_EQ(run.parts, run.ok ? 1 : 0);
    }
}

TEST_F(RunFixture, EveryPageFailingMergesNothing) {
    auto list = Job({{BlankPage(), 1}});
    const TRun run = Run(*list, 1, true);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.prompts, 1);
    EXPECT_EQ(run.parts, 0);
}

// A dropped page is named with its reason in the failure prompt and in the System Report's lines: a page
// without staves, and a page a stage refuses with its message (wider than the recogniser's coordinates).
TEST_F(RunFixture, ADroppedPageIsReportedWithItsReason) {
    auto list = Job({{BlankPage(), 1}, {BlankPage(32768, 64, "wide.tif"), 1}});
    const TRun run = Run(*list, 1, true);
    EXPECT_FALSE(run.ok);
    const std::vector<std::string> expected = {
        "Recognition failed for page blank.tif, p. 1: No staves were found on the page.",
        "Recognition failed for page wide.tif, p. 1: The page is too large to recognise: it may be at most "
        "32736 pixels wide and high."};
    EXPECT_EQ(run.promptTexts, expected);
    EXPECT_EQ(run.reportLines, expected);
    const std::string report = FormatRecogReport(run.statistics, run.reportLines);
    EXPECT_EQ(report.substr(report.size() - expected[1].size() - 2), expected[1] + "\r\n");
    EXPECT_EQ(report.find(FormatRecogReport(run.statistics)), 0u);
}

TEST(RecogRunPaper, PaperClassesAtTheirLimits) {
    const std::pair<double, int> cases[] = {{8.5, 0}, {11.0, 0}, {11.5, 1}, {11.7, 1}, {14.0, 2}, {17.0, 3}};
    for (const auto& [side, paperClass] : cases)
        EXPECT_EQ(PaperClassOf(side), paperClass) << side;
}

TEST(RecogRunPaper, ResolutionAndGroupNames) {
    EXPECT_EQ(DpiFromPelsPerMeter(11811), 300);
    EXPECT_EQ(DpiFromPelsPerMeter(2835), 72);
    EXPECT_FALSE(IsUsableDpi(99));
    EXPECT_TRUE(IsUsableDpi(100));
    EXPECT_TRUE(IsUsableDpi(1200));
    EXPECT_FALSE(IsUsableDpi(1201));
    EXPECT_EQ(GroupNameOfPath("/home/me/scan.tif"), "scan");
    EXPECT_EQ(GroupNameOfPath("a.b.tif"), "a.b");
    EXPECT_EQ(GroupNameOfPath("noext"), "noext");
}

TEST(RecogReport, ReportLinesForOneAndForSeveralSystems) {
    // 12 systems on 3 pages; largest 4 staves in one system on page 2; smallest 1 staff in 5 systems.
    EXPECT_EQ(FormatRecogReport({12, 3, 4, 1, 2, 1, 5, 1}),
              "Number of Systems Found = 12  system(s) found on 3 pages\r\n"
              "Largest System Found = 4 part(s) found in 1 system on Page 2\r\n"
              "Smallest System Found = 1 part(s) found in 5 systems\r\n");
}

TEST(RecogReport, AssociationTexts) {
    CImgList rows;
    rows.AddItem("/scans/a.tif", 2, 3, 0, 0);
    rows.AddItem("/scans/b.tif", 1, 1, 0, 1);
    rows.AddItem("", 0, 0, 0, 2);
    EXPECT_EQ(rows.GetAt(0)->AssociationText(), "a.tif, p. 2");
    EXPECT_EQ(rows.GetAt(1)->AssociationText(), "b.tif");
    EXPECT_EQ(rows.GetAt(2)->AssociationText(), "");
    EXPECT_EQ(rows.GetAt(3), nullptr);
}

} // namespace
