// Staff names stand left of their line and never cover its clefs: at the page's left margin while the
// line's indent holds them, and ending before the brackets (reaching into the margin) when it does not.
#include "platform/RecordingDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

constexpr double kZoom = 10.0;

struct DocPrefs : IPropertiesOwner {
    DocPrefs() { DefineDocumentPreferences(*this); }
};

struct Drawn {
    std::vector<int> nameLeft; // device x of each full name on the first line
    int nameWidth = 0;         // device width of the widest of them
    int musicLeft = INT_MAX;   // leftmost device x of the lines and shapes drawn
    int marginLeft = 0;        // device x of the page's left margin
    int pageLeft = 0;          // device x of the page's left edge
};

class StaffNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        treefix::RegisterKinds();
        RegisterNotationPainters();
        ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano", &prefs));
    }

    // The first page as printed at zoom 10.
    Drawn DrawFirstPage() {
        CScore& score = *doc.score;
        score.RelayoutAllPages();
        CScoreDrawContext context(&score.TextStyles());
        context.SetDocument(&prefs);
        context.zoom = kZoom;
        context.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
        score.ArrangePages(context);
        CPageLayout* page = score.GetPage(0);
        Drawn drawn;
        if (!page)
            return drawn;
        platform::RecordingDeviceContext dc;
        context.BeginDraw(&dc, true);
        page->Draw(context, nullptr, nullptr);
        const std::string name = score.GetPart(0)->GetSystemManager()->GetStaff(0)->GetName();
        drawn.nameWidth = static_cast<int>(context.MeasureStaffName({name}, false) * kZoom / 100);
        context.EndDraw();
        drawn.pageLeft = static_cast<int>(context.GetPageSlot(0)->left * kZoom / 100);
        drawn.marginLeft =
            static_cast<int>((context.GetPageSlot(0)->left + page->GetFormat().leftMargin) * kZoom / 100);
        int top = INT_MAX, bottom = INT_MIN;
        for (const auto& c : dc.Calls())
            if (c.op == "TextOut" && c.text == name) {
                drawn.nameLeft.push_back(c.args[0]);
                top = std::min(top, c.args[1]);
                bottom = std::max(bottom, c.args[1]);
            }
        // What the first line draws: the shapes beside its names (the next line, with the slurs over its
        // stems, stands a quarter inch or more lower). A curve drawn piecewise computes points beyond its
        // clip: nothing shows left of the clip's edge.
        constexpr int kBand = 150;
        int clipLeft = INT_MIN;
        for (const auto& c : dc.Calls()) {
            if (c.op == "CombineClipRegion")
                clipLeft = std::max(clipLeft, c.args.at(1));
            else if (c.op == "SelectClipRegion")
                clipLeft = c.args.at(0);
            else if (c.op == "RemoveClipRegion")
                clipLeft = INT_MIN;
            if (c.args.size() < 2 || c.args[1] < top - kBand || c.args[1] > bottom + kBand)
                continue;
            if (c.op == "LineTo" || c.op == "Polygon" || c.op == "Polyline")
                for (size_t i = 0; i < c.args.size(); i += 2)
                    drawn.musicLeft = std::min(drawn.musicLeft, std::max(c.args[i], clipLeft));
            else if (c.op == "Rectangle" || c.op == "FillSolidRect")
                drawn.musicLeft = std::min(drawn.musicLeft, std::max(c.args[0], clipLeft));
        }
        return drawn;
    }

    // The first page at 100 dpi with the first line's names or none.
    QImage Picture(bool names) {
        constexpr int32_t kNamesOnly = 1;
        constexpr int32_t kNoNames = 3;
        prefs.SetPrefInt(DocPref::kPartNames, names ? kNamesOnly : kNoNames);
        return DrawScorePage(*doc.score, 0, 100, 2000).convertToFormat(QImage::Format_Grayscale8);
    }

    void SetFirstIndent(int32_t indent) {
        CSystem* first = doc.score->GetPart(0)->GetSystemManager()->GetSystem(0);
        doc.recorder.Begin(0);
        first->SetFavSysParam(doc.recorder, 1, indent);
        doc.recorder.End();
        doc.score->Repaginate(nullptr);
    }

    DocPrefs prefs;
    treefix::TreeDocument doc;
};

TEST_F(StaffNames, ALineWithoutIndentHasItsNamesEndBeforeItsBrackets) {
    SetFirstIndent(0);
    const Drawn d = DrawFirstPage();
    ASSERT_EQ(d.nameLeft.size(), 2u); // "Piano" beside each hand
    ASSERT_GT(d.nameWidth, 0);
    ASSERT_LT(d.musicLeft, INT_MAX);
    for (int x : d.nameLeft) {
        EXPECT_LT(x + d.nameWidth, d.musicLeft);
        // Into the margin, never off the page.
        EXPECT_LT(x, d.marginLeft);
        EXPECT_GE(x, d.pageLeft);
    }
}

TEST_F(StaffNames, AnIndentThatHoldsTheNamesKeepsThemAtTheMargin) {
    // Two inches: wide enough for the names and the bracket.
    SetFirstIndent(2 * 9144);
    const Drawn d = DrawFirstPage();
    ASSERT_EQ(d.nameLeft.size(), 2u);
    for (int x : d.nameLeft) {
        EXPECT_EQ(x, d.marginLeft);
        EXPECT_LT(x + d.nameWidth, d.musicLeft);
    }
}

// Ink is any pixel darker than mid grey.
bool Inked(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

TEST_F(StaffNames, NamesNeverReachTheBrace) {
    // Without indent, as loaded, and with room to spare.
    for (const int32_t indent : {0, -1, 2 * 9144}) {
        if (indent >= 0)
            SetFirstIndent(indent);
        const QImage with = Picture(true);
        const QImage without = Picture(false);
        ASSERT_FALSE(with.isNull());
        ASSERT_EQ(with.size(), without.size());
        // The names are what the page shows with them and not without.
        int nameRight = -1, nameTop = INT_MAX, nameBottom = -1;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width() / 2; ++x)
                if (Inked(with, x, y) && !Inked(without, x, y)) {
                    nameRight = std::max(nameRight, x);
                    nameTop = std::min(nameTop, y);
                    nameBottom = std::max(nameBottom, y);
                }
        ASSERT_GE(nameRight, 0) << indent;
        // The leftmost ink of the line beside them: the brace.
        int musicLeft = INT_MAX;
        for (int y = nameTop; y <= nameBottom; ++y)
            for (int x = 0; x < without.width() / 2; ++x)
                if (Inked(without, x, y)) {
                    musicLeft = std::min(musicLeft, x);
                    break;
                }
        EXPECT_LT(nameRight, musicLeft) << indent;
    }
}

} // namespace
