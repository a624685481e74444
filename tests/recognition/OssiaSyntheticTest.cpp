// The ossia finder on short line sets drawn above synthetic staves at 300 dpi.
#include "NoteSynthetic.h"
#include "RecogTestUtil.h"
#include "images/ImageFiles.h"
#include "notation/OssiaChunk.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/PageScoreBuilder.h"
#include "recognition/control/RecogList.h"
#include "recognition/control/RecogRun.h"
#include "recognition/symbols/OssiaStage.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "services/MultithreadProgressDlg.h"
#include "tests/recognition/RecognisedSpans.h"
#include "tests/score/ScoreTreeFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace recognition;

namespace {

// Line sets above the stave: the rows between neighbouring lines, the length in staff spaces; the band
// searched is 20 staff spaces wide.
TEST(Ossias, FiveEvenLinesAcrossMostOfTheBandAreAnOssia) {
    struct Case {
        const char* what;
        std::vector<int> gaps;
        double length;
        bool found;
    };
    // The band is 20 staff spaces wide, so 0.7 of it is 14: a length of 13 falls short and 14.5
    // just clears it. A list of four gaps makes five lines, and a list of three makes four. The
    // gaps are in pixels, so the 11 and the 13 are departures of 1 and 3 pixels from an even 10.
    const Case cases[] = {
        {"gaps 10, 10, 11, 10", {10, 10, 11, 10}, 16, true},
        {"gaps 10, 10, 13, 10", {10, 10, 13, 10}, 16, false},
        {"four lines", {10, 10, 10}, 16, false},
        {"lines shorter than 0.7 of the band", {10, 10, 10, 10}, 13, false},
        {"lines just over 0.7 of the band", {10, 10, 10, 10}, 14.5, true},
    };
    const int n = int(std::size(cases));
    // The page carries one stave per case, so each line set is searched for above a stave of its
    // own.
    bvtest::SynthPage layout = bvtest::LetterPage(300, n, 1, bvtest::Connector::None);
    bvtest::PagePtr page = bvtest::DrawSynthPage(layout);
    bvtest::NoteCanvas canvas(layout, page.get());
    const int s = layout.spacing;
    const int x0 = layout.staves[0].left + 10 * s;
    for (int k = 0; k < n; ++k) {
        // The set's top line lies 7 staff spaces above the stave, and the gaps then step
        // downwards. In the first case the fifth line ends up 10 + 10 + 11 + 10 = 41 pixels below
        // the first.
        int y = int(std::lround(layout.LineY(k, 0, x0))) - 7 * s;
        canvas.Rect(x0, y, x0 + int(cases[k].length * s), y + 2);
        for (int gap : cases[k].gaps) {
            y += gap;
            canvas.Rect(x0, y, x0 + int(cases[k].length * s), y + 2);
        }
    }
    int staves = 0;
    auto recognizer = bvtest::Recognise(page.get(), &staves);
    // The count is checked only from below, so a case's stave cannot be taken by its index. The
    // loop below looks each one up by its position instead.
    ASSERT_GE(staves, n);
    std::vector<int16_t> profile(size_t(layout.height) + 16);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(cases[k].what);
        // The found stave whose top line is the drawn stave's.
        const TStaveRecord* stave = nullptr;
        // A found stave counts as the drawn one when the top line of its first sample is within 3
        // pixels of the drawn top line. If none matches, the pointer stays null and the assertion
        // ends the test before it is dereferenced.
        const int top = int(std::lround(layout.LineY(k, 0, layout.staves[k].left)));
        for (int f = 0; f < staves; ++f)
            if (std::abs(recognizer->PageRecord().staves[f].samples[0].y[0] - top) <= 3)
                stave = &recognizer->PageRecord().staves[f];
        ASSERT_NE(stave, nullptr);
        // The band starts half a staff space left of the drawn lines, so their left ends fall
        // inside it. It reaches from 9 staff spaces above the stave down to its top line, which
        // takes in the set's first line at 7 spaces. The casts are needed because braces refuse to
        // narrow int to int16_t.
        const TShortRect band = {int16_t(x0 - s / 2), int16_t(top - 9 * s), int16_t(x0 - s / 2 + 20 * s),
                                 int16_t(top)};
        TStaveRecord ossia;
        int right = 0;
        const bool found = FindOssiaLines(recognizer->Rle(), *stave, band, profile.data(), &right, &ossia);
        EXPECT_EQ(found, cases[k].found);
        // The record is examined only when an ossia was both found and expected. A wrong hit has
        // already failed the check above and has no expected geometry to compare with.
        if (!found || !cases[k].found)
            continue;
        EXPECT_EQ(ossia.ossiaLink, 1);
        // The mask picks out this one flag, so other bits in the field do not matter here.
        EXPECT_EQ(ossia.ossiaFlags & kStaveOssiaAboveNext, kStaveOssiaAboveNext);
        EXPECT_EQ(ossia.left, x0);
        EXPECT_EQ(right, x0 + int(cases[k].length * s));
        // Both cases that get this far end with a gap of 10, so the single 11 in the first one
        // must not change the spacing.
        EXPECT_EQ(ossia.spacing, cases[k].gaps.back());
        EXPECT_EQ(ossia.sampleCount, 2);
        int height = 0;
        for (int gap : cases[k].gaps)
            height += gap;
        // The height runs from the top line of the first sample to the bottom line of the second.
        // That equals the sum of the gaps because the lines are drawn level, for example 41 for
        // 10, 10, 11, 10.
        EXPECT_EQ(ossia.samples[1].y[4] - ossia.samples[0].y[0], height);
    }
}

// Two staves of two measures, with an ossia's five lines over the second measure of the first stave.
bvtest::PagePtr OssiaOverSecondMeasure() {
    bvtest::SynthPage layout = bvtest::LetterPage(300, 2, 1, bvtest::Connector::None);
    for (auto& system : layout.systems)
        system.rightBarline = true;
    const int s = layout.spacing;
    const int barlineX = layout.width / 3;
    // The barlines go into the layout before the page is drawn from it. Each one spans its stave
    // from the top line to the bottom line, a third of the way across the page, and so splits the
    // system into two measures.
    for (int k = 0; k < 2; ++k)
        layout.blocks.push_back({barlineX, int(std::lround(layout.LineY(k, 0, barlineX))) - 1, barlineX + 2,
                                 int(std::lround(layout.LineY(k, 4, barlineX))) + 2});
    bvtest::PagePtr page = bvtest::DrawSynthPage(layout);
    bvtest::NoteCanvas canvas(layout, page.get());
    // The ossia is smaller than the stave: its gap is three quarters of the staff spacing, rounded
    // down, so a spacing of 20 would give 15.
    const int ossiaGap = s * 3 / 4;
    const int bottom = int(std::lround(layout.LineY(0, 0, barlineX))) - 2 * s;
    // The lines are stacked upwards from 2 staff spaces above the stave. They begin one space
    // after the barline and stop two spaces before the stave's end, so they stay within the second
    // measure.
    for (int line = 0; line < 5; ++line)
        canvas.Rect(barlineX + s, bottom - line * ossiaGap, layout.staves[0].right - 2 * s,
                    bottom - line * ossiaGap + 2);
    return page;
}

// The ossia spans of the part's first staff, by the column each begins in.
std::vector<int> OssiaColumns(const CSystemManager& m) {
    std::vector<int> columns;
    // Staff 0 is the ossia staff only when one was made, so callers check the staff count first.
    // The cast drops attached objects of other kinds.
    for (const auto& data : m.GetStaff(0)->AttachedObjects())
        if (auto* ossia = dynamic_cast<COssiaChunkData*>(data.get()))
            columns.push_back(bvtest::BeginColumn(ossia));
    return columns;
}

// With "Ossias" on, the part gains an ossia staff above the staff with an ossia span in that measure's
// column; with it off, nothing of it.
TEST(Ossias, AnOssiaOverAMeasureBecomesAnOssiaStaffWithItsSpan) {
    bvtest::PagePtr page = OssiaOverSecondMeasure();
    // Both passes read the same page, so the differing staff counts come from the setting alone.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        TRecogSettings settings;
        settings.ossias = on;
        const auto r = bvtest::RecognisePageWith(page.get(), settings);
        ASSERT_EQ(r->found, 1);
        const CSystemManager* m = r->doc.score->GetPart(0)->GetSystemManager();
        ASSERT_EQ(m->GetStaffCount(), on ? 2 : 1);
        // With the setting off, staff 0 is the ordinary staff and there is no ossia to look at.
        if (!on)
            continue;
        ASSERT_TRUE(m->GetStaff(0)->IsOssia());
        // Columns count from 0, so 1 is the second measure. Comparing the whole vector also rules
        // out a second span.
        EXPECT_EQ(OssiaColumns(*m), std::vector<int>{1});
    }
}

// The program's recognition run, not only the page driver, takes the ossias when "Ossias" is on.
TEST(Ossias, TheRecognitionRunTakesTheOssiasWhenAsked) {
    treefix::RegisterKinds();
    QTemporaryDir dir;
    const std::string path = dir.filePath("ossia.tif").toStdString();
    bvtest::PagePtr page = OssiaOverSecondMeasure();
    // The run reads its pages from a file, so the drawn page is saved first; a result of 0 means
    // it was written.
    ASSERT_EQ(images::SaveImage(path.c_str(), page.get(), images::kSaveTiffG4Alt), 0);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        auto list = MakeJobForFile(path);
        list->MeasurePages();
        treefix::TreeDocument doc;
        CIdCounter ids{0};
        // The context is given pointers to the score, the job list and the counter. All three are
        // declared before it and so outlive it within each pass.
        CRecogContext context(doc.score.get(), list.get(), &ids);
        TRecogSettings settings;
        settings.ossias = on;
        // The settings have to be in place before Run for the switch to have an effect.
        context.SetSettings(settings);
        CMultithreadProgressDlg dialog;
        dialog.CreateWithTrackers(1, list->GetCount() - 1, {}, nullptr);
        ASSERT_TRUE(context.Run(&dialog));
        ASSERT_EQ(doc.score->GetPartCount(), 1);
        const CSystemManager* m = doc.score->GetPart(0)->GetSystemManager();
        ASSERT_EQ(m->GetStaffCount(), on ? 2 : 1);
        if (on) {
            EXPECT_EQ(OssiaColumns(*m), std::vector<int>{1});
        }
    }
}

} // namespace
