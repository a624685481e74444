// Engraved pages scaled down to 60 dpi go through every stage of page recognition: the heads, holes and
// strokes shrink to a few pixels and the measures of the stages meet empty runs and rows (the whole-note
// test's hole edge once ran from an empty range). Each page ends with a score or the recogniser's message.
#include "images/Gear.h"
#include "images/ImageOps.h"
#include "images/PageImage.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/Deadline.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace recognition;

namespace {

TEST(ScaledPages, EngravedPagesAt60DpiEndWithAScoreOrAMessage) {
    treefix::RegisterKinds();
    for (const char* name : {"signs-300.tif", "melody-300.tif", "hymn-300.tif", "piano-300.tif",
                             "quartet-300.tif", "repeats-300.tif", "marks-300.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = bvtest::FixturePath(std::string("recognition/") + name);
        images::CGear gear;
        ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0);
        const images::TPageImage* full = gear.Image();
        images::TPageImage* small =
            images::ScaleImage(full, images::GetImageWidth(full) / 5, images::GetImageHeight(full) / 5, 128);
        ASSERT_NE(small, nullptr);
        images::SetImageResolutionX(small, 60);
        images::SetImageResolutionY(small, 60);
        bvtest::WithinDeadline(name, [&] {
            treefix::TreeDocument doc;
            CPageRecognizer recognizer;
            CPageScoreBuilder builder(doc.score.get());
            builder.OpenPart();
            try {
                const int found = RecognisePageInto(recognizer, builder, small, path, 1);
                EXPECT_GE(found, 0);
                EXPECT_LE(found, 1);
            } catch (const RecognitionError& e) {
                EXPECT_FALSE(std::string(e.what()).empty());
            }
        });
        images::FreeImage(small);
    }
}

} // namespace
