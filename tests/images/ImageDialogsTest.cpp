// The image dialogs and the preview window, headless: the values they show and the rules of their
// controls.
#include "images/ui/ImageDialogs.h"
#include "images/ImageOps.h"
#include "images/ui/PreviewWnd.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace images;

// One page size is read in all three units, and the header stores pixels per metre, so each figure
// is derived. 11811 x 0.0254 = 299.9994, shown as 300 dpi; 2480 / 300 = 8.27 gives "8.3" inches.
// In millimetres 11811 / 1000 rounds to "12", yet the width is 210, which is 2480 / 11.811 and not
// 2480 / 12: the size must not be computed from the rounded resolution.
TEST(ImageInfoDlg, ValuesInEachUnit) {
    TBitmapInfoHeader h{};
    h.biWidth = 2480;
    h.biHeight = 3508;
    h.biXPelsPerMeter = h.biYPelsPerMeter = 11811;
    struct Case {
        int unit;
        const char *width, *height, *resolution, *sizeUnit, *resolutionUnit;
    };
    for (Case c :
         {Case{0, "2480", "3508", "300", "pixels", "dpi"}, Case{1, "8.3", "11.7", "300", "inches", "dpi"},
          Case{2, "210", "297", "12", "mm", "dpmm"}}) {
        const CImageInfoDlg::Values v = CImageInfoDlg::Compute(h, c.unit);
        EXPECT_EQ(v.width, c.width) << c.unit;
        EXPECT_EQ(v.height, c.height) << c.unit;
        EXPECT_EQ(v.xResolution, c.resolution) << c.unit;
        EXPECT_EQ(v.yResolution, c.resolution) << c.unit;
        EXPECT_EQ(v.sizeUnit, c.sizeUnit) << c.unit;
        EXPECT_EQ(v.resolutionUnit, c.resolutionUnit) << c.unit;
    }
    // No resolution in the header: no size in inches or millimetres rather than a division by zero.
    h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
    EXPECT_EQ(CImageInfoDlg::Compute(h, 1).width, "-");
    EXPECT_EQ(CImageInfoDlg::Compute(h, 2).height, "-");
}

// A single dialog serves every case, so SetFileInfo must replace all its values: ".hidden" follows
// a TIF, and a type left over from that call would show. A leading dot belongs to the title and
// starts no extension.
TEST(ImageInfoDlg, FileInfoSplitsFolderTitleAndType) {
    CImageInfoDlg dialog;
    struct Case {
        const char *path, *folder, *title, *type;
    };
    for (Case c :
         {Case{"/scans/page.tif", "/scans", "page", "TIF"}, Case{"page.tif", "", "page", "TIF"},
          Case{"/scans/.hidden", "/scans", ".hidden", ""}, Case{"/scans/noext", "/scans", "noext", ""}}) {
        dialog.SetFileInfo(c.path, 3);
        EXPECT_EQ(dialog.Folder(), c.folder) << c.path;
        EXPECT_EQ(dialog.Title(), c.title) << c.path;
        EXPECT_EQ(dialog.Type(), c.type) << c.path;
        EXPECT_EQ(dialog.Page(), 3);
    }
}

TEST(ImageDialogs, RotationPresetsAndResolutionMirror) {
    CRotateDlg rotate;
    EXPECT_TRUE(rotate.Exchange());
    EXPECT_EQ(rotate.angle, 45.0);
    EXPECT_EQ(rotate.mode, kRotateExpand);
    // Exchange carries the controls into the fields, so angle and mode change only at the next
    // call, not when the text is set.
    rotate.SetDlgItemText(1152, "12.7");
    rotate.CheckDlgButton(1056, 1);
    EXPECT_TRUE(rotate.Exchange());
    EXPECT_EQ(rotate.angle, 12.7);
    EXPECT_EQ(rotate.mode, kRotateClip);
    // Cleared so that the count below covers just the message for the rejected angle.
    bvtest::Responder().Clear();
    rotate.SetDlgItemText(1152, "twelve");
    EXPECT_FALSE(rotate.Exchange());
    EXPECT_EQ(bvtest::Responder().Messages().size(), 1u);

    // Typing the horizontal resolution sets the vertical one too; the vertical can then differ.
    CDlgImgRes resolution("page.tif", 1, 72, 72);
    auto* x = qobject_cast<QLineEdit*>(resolution.GetDlgItem(1152));
    auto* y = qobject_cast<QLineEdit*>(resolution.GetDlgItem(1153));
    ASSERT_TRUE(x && y);
    // The field starts at 72 and key clicks insert into the existing text, so it has to be emptied
    // for "150" to be the whole value.
    x->clear();
    QTest::keyClicks(x, "150");
    EXPECT_EQ(resolution.XDpi(), 150);
    EXPECT_EQ(resolution.YDpi(), 150);
    y->setText("300");
    EXPECT_EQ(resolution.YDpi(), 300);
}

TEST(PreviewWnd, ScaleAndDensityPreview) {
    // The factor is rounded up so that both sides fit: 3508 / 12 = 292 is still above 290, while
    // 3508 / 13 = 269 fits. An image smaller than the window keeps factor 1 and is not enlarged.
    EXPECT_EQ(CPreviewWnd::ScaleFor(2480, 3508, 220, 290), 13);
    EXPECT_EQ(CPreviewWnd::ScaleFor(100, 100, 220, 290), 1);
    // A normalised page (paper set) with one ink block in its top-left quarter.
    TPageImage* page = NewImage();
    ASSERT_EQ(CreateImage(page, 8, 8, kKindBilevel), kImageOk);
    for (int y = 0; y < 8; ++y)
        GetImageRow(page, y)[0] = y < 4 ? 0x0F : 0xFF;
    // A factor of 4 turns each 4 x 4 block into one pixel. In a normalised page clear bits are
    // ink, so 0x0F in rows 0 to 3 inks the whole top-left block and leaves the other three blocks
    // empty.
    const QImage preview = CPreviewWnd::DensityPreview(page, 4);
    ASSERT_EQ(preview.size(), QSize(2, 2));
    EXPECT_EQ(qGray(preview.pixel(0, 0)), 0);   // the densest block is black
    EXPECT_EQ(qGray(preview.pixel(1, 0)), 255); // no ink: white
    EXPECT_EQ(qGray(preview.pixel(0, 1)), 255);
    FreeImage(page);
}
