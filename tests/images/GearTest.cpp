// CGear: loading pages, zoom and the display copy, drawing, saving, deskewing.
#include "images/Gear.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/Rotation.h"
#include "tests/images/ImageTestUtil.h"
#include "tests/images/SyntheticPage.h"
#include "tests/images/TestFiles.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace images;
using namespace bvtest;

namespace {

// Exercises one page holder from empty through loading, zooming, copying, saving, rotating and
// drawing. Files go into a temporary folder that is made for each test and removed with the
// fixture, so no test sees another's output. Two bit conventions meet here: a loaded page is held
// with ink as clear bits, while a saved file has ink as set bits, and the pixel checks depend on
// which side they read. Pages are built in memory and either handed over with SetImage, which
// keeps the bits as given, or written to a file and read with LoadPage, which normalises them.
class Gear : public testing::Test {
protected:
    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    // A two-page TIFF: a 1-bit staff page and a grey page (dark ink on light paper).
    std::string TwoPageFile() {
        StaffPageSpec layout;
        layout.width = 400;
        layout.height = 300;
        layout.spacing = 10;
        layout.staffTops = {60, 180};
        ImagePtr staff(MakeStaffPage(layout));
        ImagePtr grey = MakeImage(300, 400, kKindGrey);
        // Three of every 40 columns are dark (20) and the other 37 light (235), so the page is
        // clearly more paper than ink when it is reduced to one bit.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                GetImageRow(grey.get(), y)[x] = (x % 40 < 3) ? 20 : 235;
        ShellPtr shell(NewImageShell());
        // release() takes both pages out of their smart pointers, so the loop has to free each
        // page block itself, while the shell is still needed for the save below.
        for (TPageImage* page : {staff.release(), grey.release()}) {
            EXPECT_EQ(PutInShell(shell.get(), page), 0);
            std::free(page);
        }
        const std::string path = Path("two.tif");
        EXPECT_EQ(SaveImageShell(path.c_str(), shell.get(), 1), 0);
        return path;
    }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(Gear, StartsEmpty) {
    CGear gear;
    EXPECT_EQ(gear.Status(), 0);
    EXPECT_EQ(gear.Zoom(), 100);
    EXPECT_EQ(gear.Image(), nullptr);
    EXPECT_EQ(gear.Handle(), gear.Handle());
    EXPECT_FALSE(ImageHandleHasImage(gear.Handle()));
    EXPECT_EQ(gear.RasterOp(), 0xCC0020u);
    EXPECT_TRUE(gear.DisplayRect().IsNull());
    // Without a page, these operations answer -1, while the plain getters above still give usable
    // defaults.
    EXPECT_EQ(gear.SetZoom(50), -1);
    EXPECT_EQ(gear.GetImageInfo(nullptr, nullptr, nullptr), -1);
    platform::Rect r;
    EXPECT_EQ(gear.GetDisplayRect(&r), -1);
    EXPECT_EQ(gear.SetColors(nullptr, nullptr, 1), -1);
    EXPECT_EQ(gear.SaveImage(Path("x.tif").c_str(), 4, 0), -1);
    QImage canvas(10, 10, QImage::Format_RGB32);
    QPainter painter(&canvas);
    EXPECT_EQ(gear.Draw(painter, 100, false), -1);
}

TEST_F(Gear, LoadsPagesNormalisedAndReportsMissingOnes) {
    const std::string path = TwoPageFile();
    CGear gear;
    // The failures are told apart: no name or no file gives -1, nine junk bytes give kNotAnImage,
    // and a page beyond the end gives kPageNotInFile.
    EXPECT_EQ(gear.LoadPage(nullptr, 1, false), -1);
    EXPECT_EQ(gear.LoadPage(Path("missing.tif").c_str(), 1, false), -1);
    ASSERT_TRUE(WriteBytes(Path("junk.tif"), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    {
        MessageCapture quiet;
        EXPECT_EQ(gear.LoadPage(Path("junk.tif").c_str(), 1, false), kNotAnImage);
    }
    // Pages count from 1, so 3 is the first number past this two-page file. Status keeps the code
    // of the failed load and no image is held.
    EXPECT_EQ(gear.LoadPage(path.c_str(), 3, false), kPageNotInFile);
    EXPECT_EQ(gear.Status(), kPageNotInFile);
    EXPECT_EQ(gear.Image(), nullptr);

    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0);
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(gear.GetImageInfo(&w, &h, &bits), 0);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(bits, 1);
    EXPECT_TRUE(gear.IsBilevel());
    EXPECT_EQ(Bit(gear.Image(), 200, 60), 0); // ink clear
    EXPECT_EQ(Bit(gear.Image(), 200, 61 + 3), 1);
    // LoadPage sets the display rectangle to the page size itself; tests that use SetImage call
    // UpdateDisplayRect for that.
    EXPECT_EQ(gear.DisplayRect(), platform::Rect(0, 0, 400, 300));
    EXPECT_EQ(gear.ImageRect(), platform::Rect(0, 0, 400, 300));
    platform::Size size;
    // Success is 1 here, not 0 as in the calls around it.
    EXPECT_EQ(gear.GetImageSize(&size), 1);
    EXPECT_EQ(size, (platform::Size{400, 300}));

    // A grey page becomes black and white with set bits at least half.
    ASSERT_EQ(gear.LoadPage(path.c_str(), 2, false), 0);
    EXPECT_EQ(GetImageBitCount(gear.Image()), 1);
    // With 37 of 40 columns light, about 0.925 of the bits should be set. Column 1 is in a dark
    // stripe and column 10 is in the light part.
    EXPECT_GE(GetSetBitRatio(gear.Image()), 0.5);
    EXPECT_EQ(Bit(gear.Image(), 1, 10), 0);
    EXPECT_EQ(Bit(gear.Image(), 10, 10), 1);
    gear.ReleaseImages();
    EXPECT_EQ(gear.Image(), nullptr);
}

TEST_F(Gear, ZoomDisplayRectAndFit) {
    CGear gear;
    // Height comes first: this page is 1000 wide and 600 high.
    TPageImage* page = CreateBlankImage(600, 1000);
    ClearImage(page, 0xFF);
    ASSERT_EQ(gear.SetImage(&page), 0);
    // The gear keeps its own copy of the page, so the caller still owns this one and can free it
    // at once.
    FreeImage(page);
    EXPECT_EQ(gear.DisplayCopy(), nullptr);

    EXPECT_EQ(gear.SetDisplayRect({0, 0, 0, 10}, 0, 0), -1);
    // The zoom follows from the rectangle: 500 of 1000 and 300 of 600 both give 50 %. The last two
    // arguments move the origin, so the right edge is 5 + 500 and the bottom 7 + 300.
    ASSERT_EQ(gear.SetDisplayRect({0, 0, 500, 300}, 5, 7), 0);
    EXPECT_EQ(gear.Zoom(), 50);
    EXPECT_EQ(gear.DisplayRect(), platform::Rect(5, 7, 505, 307));
    ASSERT_TRUE(gear.DisplayCopy());
    EXPECT_EQ(GetImageWidth(gear.DisplayCopy()), 500);

    // The same zoom again keeps the copy as it is.
    TPageImage* copy = gear.DisplayCopy();
    EXPECT_EQ(gear.SetZoom(50), 0);
    EXPECT_EQ(gear.DisplayCopy(), copy);
    EXPECT_EQ(gear.SetZoom(25), 0);
    // A new zoom keeps the origin (5, 7) and resizes from the full page: 25 % of 1000 by 600 is
    // 250 by 150.
    EXPECT_EQ(gear.DisplayRect(), platform::Rect(5, 7, 255, 157));
    EXPECT_EQ(GetImageWidth(gear.DisplayCopy()), 250);
    EXPECT_EQ(gear.SetZoom(100), 0);
    // At full size no scaled copy is kept.
    EXPECT_EQ(gear.DisplayCopy(), nullptr);

    TPageImage* tall = CreateBlankImage(3000, 2000);
    ClearImage(tall, 0xFF);
    ASSERT_EQ(gear.SetImage(&tall), 0);
    FreeImage(tall);
    gear.UpdateDisplayRect();
    platform::Rect fit;
    int zoom = 0;
    ASSERT_EQ(gear.FitToWindow({400, 300}, &fit, &zoom), 0);
    // The smaller ratio wins: 300 / 3000 is 10 % against 400 / 2000 at 20 %. The page becomes 200
    // by 300, and the spare 200 pixels of width are split, 100 on each side.
    EXPECT_EQ(fit, platform::Rect(100, 0, 300, 300));
    EXPECT_EQ(zoom, 10);
    // Relatively wider: fitted to the width and centred vertically.
    ASSERT_EQ(gear.FitToWindow({100, 1000}, &fit, &zoom), 0);
    // Here the width limits: 100 / 2000 is 5 %, giving 100 by 150, and (1000 - 150) / 2 = 425 is
    // the top.
    EXPECT_EQ(fit, platform::Rect(0, 425, 100, 575));
    EXPECT_EQ(zoom, 5);
    EXPECT_EQ(gear.FitToWindow({0, 10}, &fit, &zoom), -1);
}

TEST_F(Gear, ColoursOwnerValueAndCopies) {
    CGear gear;
    TPageImage* page = CreateBlankImage(10, 20);
    ClearImage(page, 0xF0);
    // Palette entries are initialised blue first, so the third value, 30, is the red one checked
    // below.
    GetImagePalette(page)[0] = {10, 20, 30, 0};
    ASSERT_EQ(gear.SetImage(&page), 0);
    EXPECT_EQ(GetImagePalette(gear.Image())[0].rgbRed, 30); // palette taken from the given image
    EXPECT_EQ(BitsOf(gear.Image()), BitsOf(page));          // not normalised
    FreeImage(page);
    const uint8_t red[3] = {255, 0, 0};
    // The three bytes are read as red, green, blue. With no second colour given, Colour2 reads
    // white.
    EXPECT_EQ(gear.SetColors(red, nullptr, 2), 0);
    EXPECT_EQ(gear.Colour1(), 0xFF0000u);
    EXPECT_EQ(gear.Colour2(), 0xFFFFFFu);
    EXPECT_EQ(gear.ColourMode(), 2);
    EXPECT_EQ(gear.SetColorsRgb(3, 0x123456, -1), 0);
    EXPECT_EQ(gear.Colour1(), 0u);
    EXPECT_EQ(gear.Colour2(), 0x123456u);
    EXPECT_EQ(gear.SetOwnerValue(42), 0);
    EXPECT_EQ(gear.OwnerValue(), 42);

    gear.UpdateDisplayRect();
    gear.SetZoom(50);
    CGear other;
    // The copy takes over zoom and display rectangle but has an image of its own with equal bits.
    ASSERT_EQ(other.CopyFrom(gear), 0);
    EXPECT_EQ(other.Zoom(), 50);
    EXPECT_EQ(other.DisplayRect(), gear.DisplayRect());
    EXPECT_NE(other.Image(), gear.Image());
    EXPECT_EQ(BitsOf(other.Image()), BitsOf(gear.Image()));
    TPageImage* none = nullptr;
    // A null page is refused, and the image held before is dropped as well.
    EXPECT_EQ(other.SetImage(&none), -1);
    EXPECT_EQ(other.Image(), nullptr);
}

TEST_F(Gear, SavesInFilePolarityAndAppendsPages) {
    const std::string path = TwoPageFile();
    CGear gear;
    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0);
    // Snapshot of the held bits, compared after successful and failed saves, since writing in file
    // polarity must not leave the page inverted in memory.
    const std::string held = BitsOf(gear.Image());

    const std::string single = Path("single.tif");
    ASSERT_EQ(gear.SaveImage(single.c_str(), 4, 0), 0);
    EXPECT_EQ(BitsOf(gear.Image()), held); // unchanged afterwards
    // Read without a gear, so the bits are those of the file and nothing has normalised them.
    ShellPtr back(LoadImageShell(single.c_str(), nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(Bit(GetShellImage(back.get(), 0), 200, 60), 1); // ink set in the file

    // A last argument of 1 appends: the page written above plus these two makes 3.
    ASSERT_EQ(gear.SaveImage(single.c_str(), 4, 1), 0);
    ASSERT_EQ(gear.SaveImage(single.c_str(), 4, 1), 0);
    int count = 0;
    EXPECT_EQ(CountImageFilePages(single.c_str(), &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(BitsOf(gear.Image()), held);

    // A file that cannot be written is reported.
    EXPECT_EQ(gear.SaveImage(Path("no/such/dir/x.tif").c_str(), 4, 1), -1);
    EXPECT_EQ(BitsOf(gear.Image()), held);
}

TEST_F(Gear, DeskewsAPageAndKeepsItsPalette) {
    StaffPageSpec layout;
    layout.width = 1700;
    layout.height = 2200;
    layout.slope = 0.01;
    layout.spacing = 16;
    layout.staffTops = EvenStaves(220, 160, layout.height);
    TPageImage* page = MakeStaffPage(layout);
    ASSERT_EQ(WriteTiffG4(Path("skewed.tif").c_str(), page), 0);
    FreeImage(page);
    CGear gear;
    ASSERT_EQ(gear.LoadPage(Path("skewed.tif").c_str(), 1, false), 0);
    // Marks an entry so that it can be recognised after the rotation; blue comes first, hence the
    // 1 expected below.
    GetImagePalette(gear.Image())[1] = {1, 2, 3, 0};
    int spacing = 0;
    const double angle = DetectSkew(gear.Handle(), true, &spacing, 200);
    // A slope of 0.01 is atan(0.01), about 0.573 degrees. The detected angle has the opposite
    // sign, so it can go straight to RotateImage as the correction.
    EXPECT_NEAR(angle, -0.573, 0.05);
    ASSERT_EQ(gear.RotateImage(angle), 0);
    EXPECT_EQ(GetImagePalette(gear.Image())[1].rgbBlue, 1);
    EXPECT_NEAR(DetectSkew(gear.Handle(), false, &spacing, 200), 0.0, 0.05);
}

TEST_F(Gear, DrawsUnscaledCopyBelowFullSizeAndStretchesOtherwise) {
    // A page with a black block at its top-left quarter (normalised: ink clear).
    TPageImage* page = CreateBlankImage(100, 200);
    ClearImage(page, 0xFF);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            PutBit(page, x, y, false);
    CGear gear;
    ASSERT_EQ(gear.SetImage(&page), 0);
    FreeImage(page);
    gear.UpdateDisplayRect();
    // The view recolours the two entries so that paper shows white and ink black.
    GetImagePalette(gear.Image())[0] = {0, 0, 0, 0};
    // Set before the zoom changes, as the half-size copy is expected to show these colours too.
    GetImagePalette(gear.Image())[1] = {255, 255, 255, 0};

    QImage canvas(300, 200, QImage::Format_RGB32);
    // Red is neither paper nor ink, so any pixel still red was not drawn on.
    canvas.fill(Qt::red);
    {
        // The painter has a block of its own so that painting has ended before the canvas is read
        // and refilled.
        QPainter painter(&canvas);
        EXPECT_EQ(gear.Draw(painter, 100, false), 0);
    }
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(150, 80), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(250, 150), qRgb(255, 0, 0)); // outside the page: untouched

    ASSERT_EQ(gear.SetZoom(50), 0);
    canvas.fill(Qt::red);
    {
        QPainter painter(&canvas);
        // With -1 the gear's own zoom applies: the 200 by 100 page covers 100 by 50, which leaves
        // (120, 80) outside.
        EXPECT_EQ(gear.Draw(painter, -1, false), 0);
    }
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(75, 40), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(120, 80), qRgb(255, 0, 0));

    // Stretched at 200 %.
    QImage big(500, 300, QImage::Format_RGB32);
    big.fill(Qt::red);
    {
        QPainter painter(&big);
        // The zoom passed in overrides the gear's 50 %. The block now ends at (200, 100), and the
        // two samples lie just either side of that corner.
        EXPECT_EQ(gear.Draw(painter, 200, false), 0);
    }
    EXPECT_EQ(big.pixel(190, 90), qRgb(0, 0, 0));
    EXPECT_EQ(big.pixel(210, 110), qRgb(255, 255, 255));
}
