// Page pictures for export: grey unless something on the page is coloured, the same picture whether the
// bitmap is new or kept from the page before, the very levels of the page painted straight into grey, and
// their PNG bytes decode to the very same pixels.
#include "render/PagePicture.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "tests/score/ScoreTreeFixture.h"

#include <QImage>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "tests/support/FixtureScore.h"

namespace {

constexpr double kDpi = 60.0;
constexpr int kMaxSide = 2000;

class PagePicture : public ::testing::Test {
protected:
    // An ASSERT that fails in SetUp makes googletest skip the test body, so no page is drawn when
    // the music font cannot be loaded.
    void SetUp() override {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        treefix::RegisterKinds();
        RegisterNotationPainters();
    }
};

bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    // Bringing both images to 32 bits lets a grey one be compared with a coloured one. Rows are
    // compared one by one over width times four bytes.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width()) * 4) != 0)
            return false;
    return true;
}

long RedPixels(const QImage& image) {
    long red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The comparison adds 0 or 1. Equal channels never count, and the margin of 60 also
            // leaves out pale edges: (255, 200, 200) is not counted, since 255 is below 260, while
            // (255, 180, 180) is.
            red += qRed(p) > qGreen(p) + 60;
        }
    return red;
}

// The page painted by Qt straight into a grey image, as printed.
QImage PaintedInGrey(CScore& score, int index, double dpi, QSize size) {
    platform::Bitmap bitmap(QImage(size, QImage::Format_Grayscale8));
    // A new QImage has uninitialised pixels, so the paper must be filled in before anything is
    // drawn on it.
    bitmap.Image().fill(Qt::white);
    CPageLayout* page = score.GetPage(index);
    CScoreDrawContext context(&score.TextStyles());
    context.SetDocument(score.GetDocumentPreferences());
    // Zoom grows in proportion to the resolution: 60 dpi gives about 0.656 and 150 dpi about
    // 1.640.
    context.zoom = dpi * 100.0 / 9144.0;
    context.voiceColouring = false;
    context.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    page->Arrange(context);
    {
        platform::QtDeviceContext dc(bitmap);
        context.BeginDraw(&dc, true);
        page->Draw(context, nullptr, nullptr);
        context.EndDraw();
    }
    return bitmap.Image();
}

} // namespace

// Pages are drawn in 32 bits and handed out grey: the levels, the anti-aliased edges' included, are those
// Qt paints into a grey image itself.
TEST_F(PagePicture, AGreyPictureHasTheLevelsOfThePagePaintedStraightIntoGrey) {
    treefix::TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano"));
    for (double dpi : {kDpi, 150.0}) {
        // The picture comes first because its size is then given to the direct painting, so the
        // two can be compared pixel for pixel.
        const QImage picture = DrawScorePage(*doc.score, 0, dpi, kMaxSide);
        ASSERT_EQ(picture.format(), QImage::Format_Grayscale8) << dpi;
        const QImage painted = PaintedInGrey(*doc.score, 0, dpi, picture.size());
        long partial = 0;
        // Grayscale8 holds one byte per pixel, so x indexes the scan line directly. Counting
        // levels other than 0 and 255 keeps the equality below from passing on two blank pages.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                partial += picture.constScanLine(y)[x] != 0 && picture.constScanLine(y)[x] != 255;
        EXPECT_GT(partial, 100) << "the page has anti-aliased edges at " << dpi << " dpi";
        EXPECT_TRUE(picture == painted) << dpi << " dpi";
    }
}

TEST_F(PagePicture, BlackOnWhitePagesAreGreyAndAKeptBitmapDrawsEachPageAsANewOne) {
    treefix::TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "song"));
    const int last = doc.score->GetPageCount() - 1;
    ASSERT_GE(last, 0);
    CPagePicture kept, handing;
    std::vector<QImage> alone, handed;
    // Returning to the last page after the first makes the kept bitmap go from one page to another
    // and back, provided the score has more than one page.
    for (int k : {last, 0, last}) {
        alone.push_back(DrawScorePage(*doc.score, k, kDpi, kMaxSide));
        ASSERT_FALSE(alone.back().isNull()) << k;
        EXPECT_EQ(alone.back().format(), QImage::Format_Grayscale8);
        const QImage& again = kept.Draw(*doc.score, k, kDpi, kMaxSide);
        EXPECT_TRUE(again == alone.back()) << "page " << k + 1;
        // These images are compared only after the loop. With two pages the order is 1, 0, 1, so
        // if they shared their pixels with the kept bitmap, the middle one would end up showing
        // the wrong page.
        handed.push_back(DrawScorePage(handing, *doc.score, k, kDpi, kMaxSide));
    }
    // The images handed out of a kept picture are not drawn over by its later pages.
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_TRUE(handed[i] == alone[i]) << "image " << i;
    // A page that does not exist, or one too large, draws nothing.
    EXPECT_TRUE(kept.Draw(*doc.score, doc.score->GetPageCount(), kDpi, kMaxSide).isNull());
    EXPECT_TRUE(kept.Draw(*doc.score, 0, kDpi, 10).isNull());
}

TEST_F(PagePicture, APageWithColouredTextIsDrawnInColour) {
    treefix::TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "song"));
    // The grey picture has to be taken before the styles are recoloured, as both pictures come
    // from the same score.
    const QImage grey = DrawScorePage(*doc.score, 0, kDpi, kMaxSide);
    CETextStyleMgr& styles = doc.score->TextStyles();
    // Red is the low byte of a style's colour, whereas the same number read as a QRgb would be
    // blue.
    for (int i = 0; i < styles.GetSize(); ++i)
        styles.GetAt(i).colour = 0x0000FF; // red
    CPagePicture picture;
    const QImage colour = picture.Draw(*doc.score, 0, kDpi, kMaxSide);
    ASSERT_FALSE(colour.isNull());
    EXPECT_EQ(colour.format(), QImage::Format_RGB32);
    EXPECT_GT(RedPixels(colour), 100);
    EXPECT_EQ(RedPixels(grey), 0);
    EXPECT_EQ(colour.size(), grey.size());
}

TEST(PagePng, TheBytesDecodeToTheSamePixels) {
    struct Case {
        int width, height;
        QImage::Format format;
    };
    // Widths such as 3 and 257 are not multiples of four, so a grey scan line is padded (257
    // pixels take 260 bytes) and the padding must not get into the PNG.
    for (const Case& c : {Case{1, 1, QImage::Format_Grayscale8}, Case{3, 2, QImage::Format_Grayscale8},
                          Case{257, 40, QImage::Format_Grayscale8}, Case{1, 1, QImage::Format_RGB32},
                          Case{31, 17, QImage::Format_RGB32}, Case{64, 9, QImage::Format_ARGB32}}) {
        QImage image(c.width, c.height, c.format);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The level wraps at 256: x = 7, y = 0 gives 259, hence 3. As 37 is odd, 256
                // neighbouring pixels in a row take 256 different levels.
                const int v = (x * 37 + y * 11) % 256;
                // The colour channels differ, so swapped ones would show: x = 1, y = 0 gives (37,
                // 218, 30). Even the single-pixel image is coloured, being (0, 255, 0).
                image.setPixel(x, y,
                               c.format == QImage::Format_Grayscale8 ? qRgb(v, v, v)
                                                                     : qRgb(v, 255 - v, x % 7 * 30));
            }
        const QByteArray png = EncodePagePng(image);
        const QImage back = QImage::fromData(png, "PNG");
        ASSERT_FALSE(back.isNull()) << c.width << "x" << c.height;
        // Only grey against not grey is compared, because a decoded colour image may have another
        // colour format than its source.
        EXPECT_EQ(back.format() == QImage::Format_Grayscale8, c.format == QImage::Format_Grayscale8);
        EXPECT_TRUE(SamePixels(back, image)) << c.width << "x" << c.height << " format " << int(c.format);
    }
    EXPECT_TRUE(EncodePagePng(QImage()).isEmpty());
}
