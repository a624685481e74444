// Cut time drawn on a plain page: after each stave's start a C open to the right, with its dot and a thin
// stroke through it, shaped and placed as an engraved one. Every system files cut time, and the page's
// score keeps it as 2 over 0.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "notation/TimeSignatureChunk.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "recognition/symbols/Signatures.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace recognition;

namespace {

void Ink(images::TPageImage* page, const bvtest::SynthPage& layout, int x, int y) {
    if (x >= 0 && y >= 0 && x < layout.width && y < layout.height)
        images::GetImageRow(page, y)[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}

// The sign with its left edge at x0 on stave s. A C of 2.2 staff spaces over the middle line whose left
// side is thick and whose right side is open but for the dot; the stroke stands out of it by a little less
// than half a space at each end, so it reaches neither outer line.
void DrawCutTime(images::TPageImage* page, const bvtest::SynthPage& layout, int s, int x0) {
    const double sp = layout.spacing;
    const double cx = x0 + 0.9 * sp;
    const double cy = layout.DrawnY(s, 2, cx);
    auto inside = [](double dx, double dy, double rx, double ry) {
        return (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1.0;
    };
    for (int y = static_cast<int>(cy - 1.2 * sp); y <= static_cast<int>(cy + 1.2 * sp); ++y)
        for (int x = x0 - 1; x <= static_cast<int>(cx + sp); ++x) {
            const double dx = x - cx, dy = y - cy;
            const bool ring =
                inside(dx, dy, 0.9 * sp, 1.1 * sp) && !inside(dx - 0.35 * sp, dy, 0.7 * sp, 0.9 * sp);
            const bool opening = dx > 0.3 * sp && dy > -0.35 * sp && dy < 0.45 * sp;
            const bool dot = inside(dx - 0.5 * sp, dy + 0.25 * sp, 0.28 * sp, 0.28 * sp);
            if ((ring && !opening) || dot)
                Ink(page, layout, x, y);
        }
    const int w = std::max(2, static_cast<int>(std::lround(0.15 * sp)));
    for (int y = static_cast<int>(cy - 1.45 * sp); y <= static_cast<int>(cy + 1.45 * sp); ++y)
        for (int x = static_cast<int>(cx) - w / 2; x < static_cast<int>(cx) - w / 2 + w; ++x)
            Ink(page, layout, x, y);
}

// Four staves in systems of two, each stave with a cut-time sign; nothing else stands at their starts.
bvtest::PagePtr CutTimePage(int dpi, bvtest::SynthPage* layout) {
    *layout = bvtest::LetterPage(dpi, 4, 2, bvtest::Connector::Barline);
    bvtest::PagePtr page = bvtest::DrawSynthPage(*layout);
    // Right of where a clef would be sought, well inside the reach of the time-signature window.
    const int H = 4 * layout->spacing;
    for (int s = 0; s < 4; ++s)
        DrawCutTime(page.get(), *layout, s, layout->staves[s].left + 5 * H / 4);
    return page;
}

class CutTimeDrawn : public testing::TestWithParam<int> {};

TEST_P(CutTimeDrawn, EverySystemFilesCutTime) {
    bvtest::SynthPage layout;
    const bvtest::PagePtr page = CutTimePage(GetParam(), &layout);
    int staves = 0;
    const auto recognizer = bvtest::Recognise(page.get(), &staves);
    ASSERT_EQ(staves, 4);
    CPageMeasureLines lines(recognizer->PageRecord());
    ASSERT_TRUE(FindBarlinesAndMeasures(*recognizer, lines));
    std::vector<std::pair<int, int>> filed; // (system's first stave, time word)
    recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
        for (int i = 0; i < localizer.timeSignatures.GetCount(); ++i) {
            const auto& t = static_cast<const CLocMgr::TTimeSignItem&>(localizer.timeSignatures.GetItem(i));
            filed.emplace_back(t.key, t.first * 256 + t.second);
            EXPECT_EQ(t.boxCount, 2) << "both staves of the system";
        }
    });
    EXPECT_EQ(filed, (std::vector<std::pair<int, int>>{{0, kTimeCut}, {2, kTimeCut}}));
}

TEST_P(CutTimeDrawn, TheScoreKeepsCutTimeAsTwoOverZero) {
    treefix::TreeDocument doc;
    treefix::RegisterKinds();
    bvtest::SynthPage layout;
    const bvtest::PagePtr page = CutTimePage(GetParam(), &layout);
    CPageRecognizer recognizer;
    CPageScoreBuilder builder(doc.score.get());
    builder.OpenPart();
    ASSERT_EQ(RecognisePageInto(recognizer, builder, page.get(), "drawn", 1), 1);
    builder.ClosePart();
    const CSystemManager* m = doc.score->GetPart(0)->GetSystemManager();
    ASSERT_GE(m->GetSystemCount(), 1);
    const CTimeSignatureChunk* time = m->GetSystem(0)->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetNumerator(), 2);
    EXPECT_EQ(time->GetDenominator(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dpi, CutTimeDrawn, testing::Values(300, 150));

// The time-signature changes are read from measure column 2 on. Column 1 begins where the stave start's
// signatures end and carries their key and boxes: after a key of one sharp, read again from that sharp it
// finds the stave start's sign once more and files it a second time.
TEST(TimeSignatureColumns, ColumnOneWouldFileTheStaveStartsSignatureAgain) {
    EXPECT_FALSE(ReadsTimeChangesInColumn(1));
    EXPECT_TRUE(ReadsTimeChangesInColumn(2));

    bvtest::SynthPage layout;
    const bvtest::PagePtr page = CutTimePage(300, &layout);
    int staves = 0;
    const auto recognizer = bvtest::Recognise(page.get(), &staves);
    ASSERT_EQ(staves, 4);
    const int H = 4 * layout.spacing;
    int16_t keys[4] = {}, times[4] = {};
    TShortRect boxes[4][9] = {};
    TStaveSignsView views[4];
    for (int s = 0; s < 4; ++s) {
        const int x = layout.staves[s].left;
        const int top = layout.FirstRow(s, 0, x), bottom = layout.FirstRow(s, 4, x) + layout.thickness;
        // The key's sharp ends a staff space before the sign.
        const int sharpRight = x + 5 * H / 4 - layout.spacing;
        keys[s] = static_cast<int16_t>(kKeySharps | 1);
        SetShortRect(&boxes[s][0], x, top, x + 1, bottom);
        SetShortRect(&boxes[s][1], sharpRight - layout.spacing, top, sharpRight, bottom);
        views[s] = {&keys[s], &times[s], boxes[s]};
    }
    std::vector<int16_t> work(static_cast<size_t>(kSignatureBuffers) *
                              (std::max(layout.width, layout.height) + 16));
    const CLocMgr& filed = recognizer->Localizer().timeSignatures;
    recognizer->SignStage().RecognizeTimeSignatures(views, 4, work.data());
    ASSERT_EQ(filed.GetCount(), 2); // one item per system
    // Column 1 as the measure-column pass leaves it: column 0's words and boxes, box 0 the start box at
    // the end of the signatures.
    for (int s = 0; s < 4; ++s) {
        const int end = boxes[s][8].right;
        SetShortRect(&boxes[s][0], end, boxes[s][0].top, end + 4, boxes[s][0].bottom);
    }
    recognizer->SignStage().RecognizeTimeSignatures(views, 4, work.data());
    EXPECT_EQ(filed.GetCount(), 4);
    for (int i = 0; i < filed.GetCount(); ++i) {
        const auto& t = static_cast<const CLocMgr::TTimeSignItem&>(filed.GetItem(i));
        EXPECT_EQ(t.first * 256 + t.second, kTimeCut);
    }
}

} // namespace
