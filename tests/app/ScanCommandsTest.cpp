// The scanning commands without a person: the scan dialog over SANE's frontend-tester device, the three
// ends of scanned pages, and the CD writer that is not offered.
#include "app/ui/ScanCommands.h"
#include "app/ImageDoc.h"
#include "app/RequestFlags.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ScanDlg.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/Scanner.h"
#include "images/ui/PreviewWnd.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/app/ProgramHarness.h"
#include "tests/support/SaneTestDevice.h"
#include "tests/support/TestEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace app;
using namespace images;

namespace {

// A normalised black-and-white page (paper set) with one ink pixel at (1, 1).
TPageImage* ScannedPage() {
    TPageImage* page = NewImage();
    CreateImage(page, 16, 32, kKindBilevel);
    for (int y = 0; y < 16; ++y)
        for (int i = 0; i < 4; ++i)
            GetImageRow(page, y)[i] = 0xFF;
    GetImageRow(page, 1)[0] &= static_cast<uint8_t>(~0x40);
    return page;
}

class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ShutdownScanning();
        bvtest::UseSaneTestDevice();
        bvtest::Responder().Clear();
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
    }
    void TearDown() override {
        app_->ExitInstance();
        app_.reset();
        bvtest::Responder().Clear();
        ShutdownScanning();
        unsetenv("SANE_CONFIG_DIR");
    }
    QTemporaryDir dir_;
    std::unique_ptr<CBrevisto4App> app_;
    CMainFrame* frame_ = nullptr;
};

} // namespace

TEST_F(ScanFixture, PresenceTestEnablesTheScanCommands) {
    ClearRequest(REQ_SCAN_AVAILABLE);
    EXPECT_FALSE(frame_->Commands().Query(32867).IsEnabled());
    EXPECT_TRUE(DetectScanner());
    EXPECT_TRUE(TestRequest(REQ_SCAN_AVAILABLE));
    EXPECT_TRUE(frame_->Commands().Query(32867).IsEnabled());
    EXPECT_TRUE(frame_->Commands().Query(32868).IsEnabled());
    ClearRequest(REQ_SCAN_AVAILABLE);
}

// Start-up asks SANE for nothing: a network back-end would broadcast and wait on its time-outs before the
// main window first painted. The search waits for Select Scanner or Acquire.
TEST_F(ScanFixture, StartUpSearchesForNoDeviceUntilTheUserAsks) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    for (const auto& [name, text] : {std::pair{"dll.conf", "net\n"}, std::pair{"net.conf", "192.0.2.1\n"}}) {
        QFile file(config.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    setenv("SANE_CONFIG_DIR", config.path().toLocal8Bit().constData(), 1);
    ClearRequest(REQ_SCAN_AVAILABLE);
    EXPECT_TRUE(DetectScanner());
    EXPECT_TRUE(TestRequest(REQ_SCAN_AVAILABLE));
    EXPECT_FALSE(IsScanningStarted());

    bvtest::UseSaneTestDevice();
    const std::optional<std::vector<ScannerInfo>> devices = SearchScanners();
    ASSERT_TRUE(devices.has_value());
    ASSERT_FALSE(devices->empty());
    EXPECT_EQ(devices->front().name, "test:0");
    EXPECT_TRUE(IsScanningStarted());
    ClearRequest(REQ_SCAN_AVAILABLE);
}

TEST_F(ScanFixture, ScanDialogScansAPageAfterAPreview) {
    CScanDlg dialog(frame_);
    dialog.askNextPage = [](int) { return int(SCAN_FINISH); };
    dialog.OnPreview();
    EXPECT_EQ(dialog.Status(), "");
    dialog.SetResolution(150);
    dialog.OnScan();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::vector<TPageImage*> pages = dialog.TakePages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(GetImageBitCount(pages[0]), 1);
    // Without a crop rectangle the whole area of the device (200 mm wide) is scanned.
    EXPECT_NEAR(GetImageWidth(pages[0]), 200 / 25.4 * 150, 8.0);
    EXPECT_EQ(GetImageResolutionX(pages[0]), DpiToPelsPerMeter(150) / kPelsPerMeterPerDpi);
    // The preferences of the completed scan are kept.
    EXPECT_EQ(prefs::GetSettingInt(GetProgramOwner(), ProgSetting::kScanBrightness), -15);
    DiscardScannedPages(pages);
}

TEST_F(ScanFixture, ScannedPagesOpenAsAnImageDocumentInFilePolarity) {
    ScannedPages pages = {ScannedPage(), ScannedPage()};
    auto* doc = dynamic_cast<CImageDoc*>(OpenScannedPagesAsImages(pages));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(doc->GetPageCount(), 2);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetTool(), TOOL_SELECTION);
    // Ink is set in the document, as in files.
    const uint8_t* row = GetImageRow(doc->GetPage(1), 1);
    EXPECT_EQ(row[0], 0x40);
}

TEST_F(ScanFixture, ScannedPagesAreSavedAsOneMultiPageFile) {
    ScannedPages pages = {ScannedPage(), ScannedPage(), ScannedPage()};
    bvtest::Responder().QueueFiles({dir_.filePath("scan.tif").toStdString()});
    ASSERT_TRUE(SaveScannedPagesAndRecognize(pages, false));
    EXPECT_TRUE(pages.empty());
    const std::string saved = dir_.filePath("scan.TIF").toStdString();
    int code = 0;
    TImageShell* shell = LoadImageShell(saved.c_str(), &code);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(code, kSaveTiffG4);
    EXPECT_EQ(GetShellCount(shell), 3);
    EXPECT_EQ(GetImageRow(GetShellImage(shell, 2), 1)[0], 0x40);
    FreeImageShell(shell);

    // A cancelled save dialog keeps the pages.
    ScannedPages more = {ScannedPage()};
    bvtest::Responder().QueueFiles({});
    EXPECT_FALSE(SaveScannedPagesAndRecognize(more, false));
    EXPECT_EQ(more.size(), 1u);
    DiscardScannedPages(more);
    EXPECT_TRUE(more.empty());
}

// The program writes no CDs, so no tool bar or menu offers to.
TEST_F(ScanFixture, NoCommandOffersToWriteACd) {
    for (QAction* action : frame_->findChildren<QAction*>()) {
        EXPECT_EQ(action->text().indexOf("CD", 0, Qt::CaseSensitive), -1) << action->text().toStdString();
        EXPECT_EQ(action->toolTip().indexOf("CD", 0, Qt::CaseSensitive), -1)
            << action->toolTip().toStdString();
    }
    EXPECT_FALSE(frame_->Commands().Execute(34103));
}

// SANE's frontend-tester device loses a read buffer of its reader thread now and then; that leak is the
// device's, not ours, and must not hide ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsane-test.so\n";
}

TEST(ScanCrop, HitTestGrabsEdgesAndCornersWithinTheMargin) {
    const QRect big(QPoint(100, 100), QPoint(200, 300)); // shorter side 100: margin 8
    const QRect small(QPoint(10, 10), QPoint(29, 49));   // shorter side 19: margin 4
    struct Case {
        QRect crop;
        QPoint at;
        unsigned edges;
    } cases[] = {
        {big, {100, 200}, CScanDlg::EDGE_LEFT},
        {big, {92, 200}, CScanDlg::EDGE_LEFT},
        {big, {91, 200}, 0},
        {big, {107, 200}, CScanDlg::EDGE_LEFT},
        {big, {108, 200}, 0}, // the far limit of a band is outside it
        {big, {150, 95}, CScanDlg::EDGE_TOP},
        {big, {205, 200}, CScanDlg::EDGE_RIGHT},
        {big, {150, 306}, CScanDlg::EDGE_BOTTOM},
        {big, {101, 101}, CScanDlg::EDGE_LEFT | CScanDlg::EDGE_TOP},
        {big, {199, 299}, CScanDlg::EDGE_RIGHT | CScanDlg::EDGE_BOTTOM},
        {big, {150, 200}, 0},
        {big, {400, 400}, 0},
        {small, {13, 30}, CScanDlg::EDGE_LEFT},
        {small, {14, 30}, 0},
        {QRect(), {0, 0}, 0}, // no rectangle: nothing to grab
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        EXPECT_EQ(CScanDlg::CropHitTest(c.crop, c.at), c.edges);
    }
    EXPECT_EQ(CScanDlg::CropCursor(CScanDlg::EDGE_LEFT), Qt::SizeHorCursor);
    EXPECT_EQ(CScanDlg::CropCursor(CScanDlg::EDGE_BOTTOM), Qt::SizeVerCursor);
    EXPECT_EQ(CScanDlg::CropCursor(CScanDlg::EDGE_RIGHT | CScanDlg::EDGE_BOTTOM), Qt::SizeFDiagCursor);
    EXPECT_EQ(CScanDlg::CropCursor(CScanDlg::EDGE_LEFT | CScanDlg::EDGE_BOTTOM), Qt::SizeBDiagCursor);
    EXPECT_EQ(CScanDlg::CropCursor(0), Qt::CrossCursor);
}

TEST_F(ScanFixture, CropRectangleIsDrawnThenResizedByItsEdges) {
    CScanDlg dialog(frame_);
    dialog.OnPreview();
    auto* preview = dialog.findChild<CPreviewWnd*>();
    ASSERT_NE(preview, nullptr);
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->text() == "&Cropping")
            box->setChecked(false);
    EXPECT_TRUE(dialog.CropRect().isNull());
    const int side = std::min(preview->PreviewSize().width(), preview->PreviewSize().height());
    ASSERT_GE(side, 60);
    // Points in preview pixels, sent to the dialog where the preview shows them.
    auto send = [&](QEvent::Type type, QPoint at) {
        const QPointF p = preview->geometry().topLeft() + preview->PreviewPosition() + at;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, dialog.mapToGlobal(p),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &event);
    };
    auto drag = [&](QPoint from, QPoint to) {
        send(QEvent::MouseButtonPress, from);
        send(QEvent::MouseMove, (from + to) / 2);
        send(QEvent::MouseMove, to);
        send(QEvent::MouseButtonRelease, to);
    };
    const int u = side / 6;
    drag({u, u}, {3 * u, 4 * u}); // away from any edge: a new rectangle
    EXPECT_EQ(dialog.CropRect(), QRect(QPoint(u, u), QPoint(3 * u, 4 * u)));
    drag({3 * u, 2 * u}, {5 * u, 2 * u}); // the right edge alone
    EXPECT_EQ(dialog.CropRect(), QRect(QPoint(u, u), QPoint(5 * u, 4 * u)));
    drag({u, 4 * u}, {u / 2, 5 * u}); // the bottom-left corner
    EXPECT_EQ(dialog.CropRect(), QRect(QPoint(u / 2, u), QPoint(5 * u, 5 * u)));
    drag({5 * u, 3 * u}, {0, 3 * u}); // the right edge past the left one: the two swap
    EXPECT_EQ(dialog.CropRect(), QRect(QPoint(0, u), QPoint(u / 2, 5 * u)));
}
