// What the score view shows, pixel by pixel (offscreen): a page is the page zazexport draws at the same
// resolution, and the image pane shows the scanned page beside the score.
#include "app/Brevisto4Doc.h"
#include "app/PageImageDecoder.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ZazFrame.h"
#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"
#include "images/ImageFiles.h"
#include "images/PageImage.h"
#include "images/PageQImage.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "score/Part.h"
#include "score/Score.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/app/ProgramHarness.h"
#include "tests/app/ScoreWindowFixture.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using app::CBrevisto4Doc;
using app::CBrevisto4View;

constexpr double kUnitsPerInch = 9144.0;

class ScoreViewPictureTest : public bvtest::ScoreWindowTest {
protected:
    void SetUp() override {
        // What the program's start does before a score can be drawn.
        RegisterNotationPainters();
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        app::InstallPageImageDecoder();
        bvtest::ScoreWindowTest::SetUp();
        if (!HasFatalFailure())
            frame_->resize(1400, 1000);
    }
};

bool Ink(QRgb c) {
    return qGray(c) < 128;
}

TEST_F(ScoreViewPictureTest, APageOnTheScreenIsThePageZazexportDrawsAtTheSameResolution) {
    const std::string path = tmp_.path().toStdString() + "/piano.zaz";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(bvtest::FixturePath("scores/piano.zaz")),
                            QString::fromStdString(path)));
    // Voices in black, as printed.
    GetProgramOwner()->SetSettingDword(ProgSetting::kScoreColoringMode, 0);
    CBrevisto4Doc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetEditor(), nullptr);
    // The first paint shows the paper; the pages are drawn at the next idle moment.
    view->grab();
    QCoreApplication::processEvents();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const platform::Rect page = view->GetEditor()->GetPageRect(0);
    const platform::Point scroll = view->GetScrollPosition();
    const double dpi = view->GetEditor()->GetZoom() * kUnitsPerInch / 100.0;
    const QImage printed =
        DrawScorePage(*doc->GetScore(), 0, dpi, 20000).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(printed.isNull());
    // The page's picture on the screen carries its shadow.
    ASSERT_NEAR(printed.width(), page.Width(), 8);
    if (qEnvironmentVariableIsSet("BV_VIEW_SHOT")) {
        shot.save(qEnvironmentVariable("BV_VIEW_SHOT") + "-view.png");
        printed.save(qEnvironmentVariable("BV_VIEW_SHOT") + "-printed.png");
    }
    // The page's picture begins with its one-pixel outline.
    const int left = page.left - scroll.x + kRulers + 1;
    const int top = page.top - scroll.y + kRulers + 1;
    int ink = 0, differ = 0;
    // Inside the client area: the scroll bars cover the rest.
    const QSize client = view->ClientSize();
    for (int y = 10; y < printed.height() - 10 && top + y < client.height(); ++y)
        for (int x = 10; x < printed.width() - 10 && left + x < client.width(); ++x) {
            const bool a = Ink(printed.pixel(x, y));
            const bool b = Ink(shot.pixel(left + x, top + y));
            ink += a ? 1 : 0;
            differ += a != b ? 1 : 0;
        }
    ASSERT_GT(ink, 2000) << "the page shows music";
    // Glyph edges may fall either side of the threshold; the page number is printed only.
    EXPECT_LT(differ, ink / 40) << differ << " of " << ink << " ink pixels differ";
}

TEST_F(ScoreViewPictureTest, TheImagePaneShowsTheScannedPageBesideTheScore) {
    // A scan: a white page with one black bar across its top.
    QImage scan(850, 1100, QImage::Format_Mono);
    scan.setColor(0, qRgb(255, 255, 255));
    scan.setColor(1, qRgb(0, 0, 0));
    scan.fill(0);
    {
        QPainter p(&scan);
        p.fillRect(100, 120, 650, 60, Qt::color1);
    }
    images::TPageImage* page = images::PageFromQImage(scan, true, 3937, 3937);
    ASSERT_NE(page, nullptr);
    const std::string tiff = tmp_.path().toStdString() + "/scan.tif";
    ASSERT_EQ(images::WriteTiffG4(tiff.c_str(), page), images::kImageOk);
    images::FreeImage(page);

    treefix::TreeDocument tree;
    CPart* part = tree.AddPart(1, 4);
    tree.AddSignatures(part);
    const std::vector<uint8_t> bytes = tree.Save();
    const std::string plainPath = tmp_.path().toStdString() + "/plain.zaz";
    std::ofstream(plainPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    CBrevisto4Doc* plain = Open(plainPath);
    ASSERT_NE(plain, nullptr);
    int count = 0;
    ASSERT_EQ(images::CountImageFilePages(tiff.c_str(), &count), images::kImageOk);
    ASSERT_EQ(count, 1);
    {
        app::CTiffPageDecoder decoder;
        int pages = 0;
        QImage decoded;
        double dpi = 0;
        ASSERT_TRUE(decoder.DecodePage(tiff, 0, pages, decoded, dpi));
        EXPECT_EQ(decoded.size(), scan.size());
        EXPECT_NEAR(dpi, 100, 1);
    }
    plain->GetScore()->SetPageImage(0, 0, tiff, 1, tmp_.path().toStdString());
    ASSERT_TRUE(plain->GetScore()->GetPart(0)->AllPageImagesLoaded());
    const std::string path = tmp_.path().toStdString() + "/scanned.zaz";
    ASSERT_TRUE(plain->WriteZAZFile(path));
    plain->OnCloseDocument();
    QCoreApplication::processEvents();

    CBrevisto4Doc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->GetScore()->GetPart(0)->AllPageImagesLoaded()) << "the scan is read back";
    CBrevisto4View* score = ViewOf(doc);
    auto* frame = dynamic_cast<app::CZazFrame*>(score->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->RowCount(), 2);
    CBrevisto4View* images = frame->PaneView(0);
    ASSERT_TRUE(images->IsImagePane());
    images->ScrollTo(0, 0);
    const QImage shot = images->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const platform::Rect rect = images->GetEditor()->GetPageRect(0);
    if (qEnvironmentVariableIsSet("BV_VIEW_SHOT"))
        shot.save(qEnvironmentVariable("BV_VIEW_SHOT") + "-images.png");
    // The bar stands at the same place of the page as on the scan (a 100-dpi scan of a letter page).
    const double scale = rect.Width() / 850.0;
    const int x = kRulers + rect.left + static_cast<int>(400 * scale);
    const int inBar = kRulers + rect.top + static_cast<int>(150 * scale);
    const int belowBar = kRulers + rect.top + static_cast<int>(220 * scale);
    ASSERT_LT(belowBar, shot.height());
    EXPECT_TRUE(Ink(shot.pixel(x, inBar)));
    EXPECT_FALSE(Ink(shot.pixel(x, belowBar)));
}

} // namespace

namespace {

// The view's commands and keys on the palette (the program-wide tool table and edit-mode word).
TEST_F(ScoreViewPictureTest, ModeTogglesShareOneSavedModeAndKeysChooseTools) {
    const std::string path = tmp_.path().toStdString() + "/piano.zaz";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(bvtest::FixturePath("scores/piano.zaz")),
                            QString::fromStdString(path)));
    CBrevisto4View* view = ViewOf(Open(path));
    ASSERT_NE(view, nullptr);
    CPaletteSet& palette = CPaletteSet::Get();
    palette.Reset();
    auto mode = [&] { return palette.GetEditMode() & editmode::kToolMask; };
    view->OnCmdMsg(platform::ids::ID_TOOL_ZOOM, nullptr);
    EXPECT_EQ(mode(), editmode::kZoom);
    view->OnCmdMsg(platform::ids::ID_SELECT, nullptr);
    EXPECT_EQ(mode(), editmode::kSelect);
    view->OnCmdMsg(platform::ids::ID_SELECT, nullptr);
    EXPECT_EQ(mode(), editmode::kZoom) << "Select twice gives back the zoom mode saved by Select";

    // Keys reach the editor's key table: 9 the breve; Control+4 nothing.
    view->OnKeyDown(Qt::Key_9, Qt::NoModifier, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(palette.GetCurrentTool(), 16400);
    EXPECT_EQ(mode(), editmode::kInsert);
    view->OnKeyDown(Qt::Key_4, Qt::ControlModifier, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(palette.GetCurrentTool(), 16400);

    // Shift held: nudge; Shift+3 picks the quarter rest and nudging goes on; Shift up gives the tools back.
    view->OnKeyDown(Qt::Key_Shift, Qt::ShiftModifier, false);
    EXPECT_EQ(mode(), editmode::kNudge | editmode::kTemporaryNudge);
    EXPECT_TRUE(palette.GetEditMode() & editmode::kTemporaryNudge);
    EXPECT_EQ(palette.GetCurrentTool(), 0);
    view->OnKeyDown(Qt::Key_3, Qt::ShiftModifier, false);
    EXPECT_EQ(mode(), editmode::kNudge | editmode::kTemporaryNudge);
    view->OnKeyUp(Qt::Key_Shift);
    EXPECT_FALSE(palette.GetEditMode() & editmode::kTemporaryNudge);
    EXPECT_EQ(palette.GetCurrentTool(), 16425);
    palette.Reset();
}

// The fixture piano's lower voice leaves bars short: they are tinted until "Show Error Measures" is
// unticked, and the menu shows which.
TEST_F(ScoreViewPictureTest, ShowErrorMeasuresTogglesTheTintAndShowsItsTick) {
    CBrevisto4Doc* doc = Open(bvtest::FixturePath("scores/piano.zaz"));
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    constexpr unsigned kShowErrorMeasures = 32960;
    const auto tinted = [&] {
        view->grab();
        QCoreApplication::processEvents();
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const platform::ColorRef c = view->GetEditor()->DrawContext().SlotColor(kSlotError);
        const QRgb error = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixel(x, y) == error;
        return n;
    };
    const auto ticked = [&] {
        frame_->Commands().UpdateAll();
        QAction* action = frame_->Commands().Action(kShowErrorMeasures);
        return action && action->isCheckable() && action->isChecked();
    };
    EXPECT_TRUE(ticked());
    EXPECT_GT(tinted(), 1000);
    ASSERT_TRUE(frame_->Commands().Execute(kShowErrorMeasures));
    EXPECT_FALSE(ticked());
    EXPECT_EQ(tinted(), 0);
    ASSERT_TRUE(frame_->Commands().Execute(kShowErrorMeasures));
    EXPECT_TRUE(ticked());
    EXPECT_GT(tinted(), 1000);
}

// Paper shows the voices as the screen does: with "Black Voices" chosen, the second voice of the piano is
// not red in its PDF.
TEST_F(ScoreViewPictureTest, SaveAsPdfDrawsEveryVoiceInBlackUnlessVoicesAreColoured) {
    GetProgramOwner()->SetSettingDword(ProgSetting::kScoreColoringMode, 0);
    CBrevisto4Doc* doc = Open(bvtest::FixturePath("scores/piano.zaz"));
    ASSERT_NE(doc, nullptr);
    const auto redPixels = [&](const std::string& name) {
        const QString pdf = QString::fromStdString(tmp_.path().toStdString() + "/" + name + ".pdf");
        bvtest::Responder().QueueFiles({pdf.toStdString()});
        frame_->Commands().Execute(app::ID_SAVE_AS_PDF);
        const QString png = QString::fromStdString(tmp_.path().toStdString() + "/" + name);
        QProcess render;
        render.start("pdftoppm", {"-r", "60", "-png", "-singlefile", pdf, png});
        EXPECT_TRUE(render.waitForFinished(30000) && render.exitCode() == 0) << "pdftoppm (poppler-utils)";
        const QImage page(png + ".png");
        EXPECT_FALSE(page.isNull());
        int n = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                n += c.red() > 160 && c.green() < 110 && c.blue() < 110;
            }
        return n;
    };
    EXPECT_EQ(redPixels("black"), 0);
    GetProgramOwner()->SetSettingDword(ProgSetting::kScoreColoringMode, 1);
    EXPECT_GT(redPixels("coloured"), 0) << "the user's voice colours print";
    GetProgramOwner()->SetSettingDword(ProgSetting::kScoreColoringMode, 0);
}

} // namespace
