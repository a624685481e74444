// Reference renderings of whole laid-out pages of the fixture scores, drawn as they print: staff lines
// under the notes, clefs, key and time signatures, chords, beams, ties and slurs, barlines through the
// staves of a line, repeats with their endings, lyrics, title and page number. Remake the references after
// a deliberate change of the drawing:
//   BV_REMAKE_REFERENCE=1 build/tests/render_tests --gtest_filter='ScorePageRender.*'
// and look at the images before committing them.
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "score/Score.h"
#include "tests/score/ScoreTreeFixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include "tests/support/FixtureScore.h"
#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnv.h"

namespace {

// Small enough to keep the references light, large enough that a misplaced symbol shows.
constexpr double kDpi = 60.0;
constexpr int kMaxSide = 2000;

class ScorePageRender : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        treefix::RegisterKinds();
        RegisterNotationPainters();
    }
};

TEST_P(ScorePageRender, TheFirstPageMatchesItsReference) {
    const std::string name = GetParam();
    treefix::TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, name));
    ASSERT_GT(doc.score->GetPageCount(), 0);
    const QImage page =
        DrawScorePage(*doc.score, 0, kDpi, kMaxSide).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(bvtest::MatchesReferenceImage(page, "render/page-" + name + ".png"));
    // Far more ink than a page's staff lines alone.
    EXPECT_GT(bvtest::InkedPixels(page), 5000);
    // A page that does not exist draws nothing.
    EXPECT_TRUE(DrawScorePage(*doc.score, doc.score->GetPageCount(), kDpi, kMaxSide).isNull());
}

// Each page is drawn from its own layout: the same picture whether the rest of the score was laid out or
// drawn before it or not.
TEST_P(ScorePageRender, EveryPageDrawsTheSameAloneAsAfterTheWholeScore) {
    const std::string name = GetParam();
    treefix::TreeDocument after;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*after.score, after, name));
    after.score->RelayoutAllPages();
    const int pages = after.score->GetPageCount();
    for (int k = pages - 1; k >= 0; --k) {
        treefix::TreeDocument fresh;
        ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*fresh.score, fresh, name));
        const QImage first = DrawScorePage(*fresh.score, k, kDpi, kMaxSide);
        ASSERT_FALSE(first.isNull()) << k;
        EXPECT_TRUE(first == DrawScorePage(*after.score, k, kDpi, kMaxSide)) << name << " page " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScorePageRender, ::testing::Values("piano", "repeats", "song"));

} // namespace
