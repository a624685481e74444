// The score view in the running program (offscreen): a ZAZ file opened through the score template shows
// its pages, the status bar follows, a busy document says so and repaints by itself, a score with page
// images opens split, printing to PDF (from the menu or the command line) gives one sheet per page, the
// zoom pane opens the Zoom menu, and applied preferences renumber and lay out the score again.
#include "app/Brevisto4Doc.h"
#include "app/ui/BVStatusBar.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PropertiesDialog.h"
#include "app/ui/ZazFrame.h"
#include "dialogs/ui/NewZazDlg.h"
#include "notation/BarlineChunk.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "render/ui/ZoomWnd.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "tests/app/ProgramHarness.h"
#include "tests/app/ScoreWindowFixture.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using app::CBrevisto4Doc;
using app::CBrevisto4View;

class ScoreViewFixture : public bvtest::ScoreWindowTest {
protected:
    // A score of one part with `staves` staves and `systems` systems, written as a ZAZ file.
    std::string WriteScore(int staves, int systems, const std::string& name = "score.zaz") {
        treefix::TreeDocument doc;
        CPart* part = doc.AddPart(staves, systems);
        doc.AddSignatures(part);
        return Write(doc.Save(), name);
    }

    QString Pane(unsigned id) const { return frame_->StatusBar()->PaneText(id); }
};

TEST_F(ScoreViewFixture, AnOpenedScoreShowsItsFirstPageAtOneHundredPercent) {
    CBrevisto4Doc* doc = Open(WriteScore(2, 80));
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<app::CZazFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isMaximized()) << "the first score window opens maximised";
    EXPECT_EQ(frame->RowCount(), 1);
    ASSERT_NE(view->GetEditor(), nullptr);
    const int pages = doc->GetScore()->GetPageCount();
    ASSERT_GT(pages, 1);
    EXPECT_NEAR(view->GetZoomPercent(), 100.0, 1e-9);
    EXPECT_EQ(Pane(app::CBVStatusBar::ID_PANE_PAGE), QString(" Page 1 / %1").arg(pages));
    EXPECT_EQ(Pane(app::CBVStatusBar::ID_PANE_ZOOM), "100%");
    EXPECT_EQ(Pane(app::CBVStatusBar::ID_PANE_PAGE_IMAGE).left(1), " ");
    // The content is the laid-out pages and a quarter of the window more.
    const platform::Size extent = view->GetEditor()->GetZoomedPageExtent();
    EXPECT_GT(view->TotalSize(SB_VERT), extent.cy);
    EXPECT_TRUE(view->IsBarShown(SB_VERT));
    // The first page stands right of and below the rulers at its place in the arrangement.
    const platform::Rect first = view->GetEditor()->GetPageRect(0);
    EXPECT_GT(first.Width(), 0);
    const QImage shot = view->grab().toImage();
    if (qEnvironmentVariableIsSet("BV_VIEW_SHOT"))
        shot.save(qEnvironmentVariable("BV_VIEW_SHOT"));
    // Left of the page (outside every page) the view is grey; the ruler band is not.
    const int y = 20 + first.top + 10;
    EXPECT_EQ(shot.pixelColor(20 + first.left / 2, y), QColor(0xCC, 0xCC, 0xCC));

    // Page navigation moves the status and the scroll position to the next page.
    frame_->Commands().Execute(app::ID_NEXT_PAGE);
    QCoreApplication::processEvents();
    EXPECT_EQ(Pane(app::CBVStatusBar::ID_PANE_PAGE), QString(" Page 2 / %1").arg(pages));
    EXPECT_EQ(view->GetScrollPosition().y, view->GetEditor()->GetCurrentPageOrigin().y);
    EXPECT_GT(view->GetScrollPosition().y, 0);
    frame_->Commands().Execute(app::ID_PREVIOUS_PAGE);
    EXPECT_EQ(Pane(app::CBVStatusBar::ID_PANE_PAGE), QString(" Page 1 / %1").arg(pages));
    // A zoom command of the bars reaches the view.
    frame_->Commands().Execute(ID_ZOOM_50);
    EXPECT_NEAR(view->GetZoomPercent(), 50.0, 1e-9);
    EXPECT_EQ(Pane(app::CBVStatusBar::ID_PANE_ZOOM), " 50%");
}

TEST_F(ScoreViewFixture, NewShowsAnEmptyPage) {
    // The new-score dialog answered with its defaults.
    app::CScoreDocumentHooks hooks = app::ScoreDocumentHooks();
    hooks.runNewScoreDialog = [](CNewScoreRequest& request) {
        CNewZazDlg dialog(nullptr);
        dialog.OnInitDialog();
        if (!dialog.OnOK())
            return false;
        request = dialog.Request();
        return true;
    };
    app::SetScoreDocumentHooks(hooks);
    app_->OnFileNew();
    QCoreApplication::processEvents();
    std::vector<CBrevisto4Doc*> docs;
    for (platform::Document* d : app_->AllDocuments())
        if (auto* s = dynamic_cast<CBrevisto4Doc*>(d))
            docs.push_back(s);
    ASSERT_EQ(docs.size(), 1u);
    CBrevisto4View* view = ViewOf(docs[0]);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetEditor(), nullptr);
    EXPECT_GE(docs[0]->GetScore()->GetPageCount(), 1);
    EXPECT_FALSE(view->GetEditor()->GetPageRect(0).IsEmpty());
}

TEST_F(ScoreViewFixture, InsertPartAsksForItsSettingsAndShowsTheNewPart) {
    CBrevisto4Doc* doc = Open(WriteScore(2, 4));
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    frame_->SetActiveScoreView(view);
    CScore* score = doc->GetScore();
    const CPart* first = score->GetPart(0);
    // The dialog in its part mode, answered with its first kind ("Solo / Part"), or cancelled.
    auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            auto* dialog = dynamic_cast<CNewZazDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->IsPartMode());
            if (ok && dialog->OnOK())
                dialog->accept();
            else
                dialog->reject();
        });
    };
    answer(false);
    ASSERT_TRUE(frame_->Commands().Execute(32829));
    EXPECT_EQ(score->GetPartCount(), 1);
    answer(true);
    ASSERT_TRUE(frame_->Commands().Execute(32829)); // below the current part
    ASSERT_EQ(score->GetPartCount(), 2);
    EXPECT_EQ(score->GetPart(0), first);
    EXPECT_EQ(view->GetEditor()->GetPartIndex(), 1);
    EXPECT_EQ(view->GetEditor()->GetCurrentPart(), score->GetPart(1));
    EXPECT_EQ(score->GetPart(1)->GetSystemManager()->GetStaffCount(), 1);
    answer(true);
    ASSERT_TRUE(frame_->Commands().Execute(32828)); // above the new one
    ASSERT_EQ(score->GetPartCount(), 3);
    EXPECT_EQ(view->GetEditor()->GetPartIndex(), 1);
    EXPECT_EQ(score->GetPart(2)->GetSystemManager()->GetStaffCount(), 1);
    // Each is one step of the editor.
    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    EXPECT_EQ(score->GetPartCount(), 2);
}

TEST_F(ScoreViewFixture, ABusyDocumentSaysSoAndRepaintsWhenFree) {
    CBrevisto4Doc* doc = Open(WriteScore(1, 4));
    CBrevisto4View* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    doc->SetBusy(true);
    view->repaint();
    EXPECT_TRUE(view->IsBusyTimerRunning());
    const QImage busy = view->grab().toImage();
    // Only the message on grey: no ruler at the top-left corner.
    EXPECT_EQ(busy.pixelColor(view->ClientSize().width() - 5, 5), QColor(0xCC, 0xCC, 0xCC));
    doc->SetBusy(false);
    QElapsedTimer clock;
    clock.start();
    while (view->IsBusyTimerRunning() && clock.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_FALSE(view->IsBusyTimerRunning());
    EXPECT_LE(clock.elapsed(), 700);
}

TEST_F(ScoreViewFixture, AScoreWithPageImagesOpensSplitWithTheScoreBelow) {
    CBrevisto4Doc* plain = Open(WriteScore(1, 4));
    ASSERT_NE(plain, nullptr);
    const std::string image = tmp_.path().toStdString() + "/scan.tif";
    plain->GetScore()->SetPageImage(0, 0, image, 0, tmp_.path().toStdString());
    ASSERT_TRUE(plain->GetScore()->HasPageImages());
    const std::string path = tmp_.path().toStdString() + "/scanned.zaz";
    ASSERT_TRUE(plain->WriteZAZFile(path));
    plain->OnCloseDocument();
    QCoreApplication::processEvents();

    CBrevisto4Doc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->GetScore()->HasPageImages());
    CBrevisto4View* view = ViewOf(doc);
    auto* frame = dynamic_cast<app::CZazFrame*>(view->GetParentFrame());
    ASSERT_EQ(frame->RowCount(), 2);
    // The view that existed stays below as the score pane; the new one above shows the scans.
    EXPECT_EQ(frame->PaneView(1), view);
    EXPECT_FALSE(view->IsImagePane());
    EXPECT_TRUE(frame->PaneView(0)->IsImagePane());
    EXPECT_EQ(frame->PaneView(0)->GetZoom(), view->GetZoom());
    EXPECT_EQ(doc->Views().size(), 2u);
    // Showing the Scan View window takes the image pane's place; hiding it brings the pane back.
    view->OnScanViewCommand(app::ID_SCAN_SHOW);
    QCoreApplication::processEvents();
    EXPECT_TRUE(CZoomWnd::Instance().IsVisible());
    EXPECT_EQ(frame->RowCount(), 1);
    EXPECT_EQ(frame->PaneView(0), view);
    EXPECT_EQ(doc->Views().size(), 1u);
    view->OnScanViewCommand(app::ID_SCAN_SHOW);
    QCoreApplication::processEvents();
    EXPECT_FALSE(CZoomWnd::Instance().IsVisible());
    EXPECT_EQ(frame->RowCount(), 2);
    EXPECT_EQ(frame->PaneView(1), view);
}

TEST_F(ScoreViewFixture, PrintPreviewUnsplitsAndReturnRestoresTheDisplay) {
    CBrevisto4Doc* plain = Open(WriteScore(1, 60));
    ASSERT_NE(plain, nullptr);
    plain->GetScore()->SetPageImage(0, 0, tmp_.path().toStdString() + "/scan.tif", 0,
                                    tmp_.path().toStdString());
    const std::string path = tmp_.path().toStdString() + "/scanned.zaz";
    ASSERT_TRUE(plain->WriteZAZFile(path));
    plain->OnCloseDocument();
    QCoreApplication::processEvents();
    CBrevisto4Doc* doc = Open(path);
    CBrevisto4View* view = ViewOf(doc);
    auto* frame = dynamic_cast<app::CZazFrame*>(view->GetParentFrame());
    ASSERT_EQ(frame->RowCount(), 2);
    frame_->Commands().Execute(ID_ZOOM_FIRST + 10); // 200 %
    view->ScrollTo(0, 300);
    const double zoom = view->GetZoom();
    const platform::Point scroll = view->GetScrollPosition();

    frame_->Commands().Execute(app::ID_VIEW_PRINT_PREVIEW);
    EXPECT_TRUE(view->InPrintPreview());
    EXPECT_EQ(frame->RowCount(), 1);
    EXPECT_NEAR(view->GetZoomPercent(), 50.0, 1e-9);
    EXPECT_EQ(doc->GetScore()->GetPageViewMode(), 0);
    EXPECT_FALSE(frame_->Commands().Query(app::ID_VIEW_PRINT_PREVIEW).IsEnabled());
    EXPECT_EQ(frame_->CurrentLayoutKind(), app::CMainFrame::KIND_PRINT_PREVIEW);

    frame_->Commands().Execute(app::ID_VIEW_RETURN_TO_MAIN);
    EXPECT_FALSE(view->InPrintPreview());
    EXPECT_EQ(frame_->CurrentLayoutKind(), app::CMainFrame::KIND_SCORE) << "the score's tool bars come back";
    EXPECT_EQ(frame->RowCount(), 2);
    EXPECT_EQ(frame->PaneView(1), view);
    EXPECT_DOUBLE_EQ(view->GetZoom(), zoom);
    EXPECT_EQ(doc->GetScore()->GetPageViewMode(), 1);
    EXPECT_EQ(view->GetScrollPosition().y, scroll.y);

    // Pages that stop matching the scans hand the image pane's place to the Scan View window.
    doc->GetScore()->SetParam(CScore::kParamScannedLayout, 1);
    view->TakeScanLayoutSnapshot();
    doc->GetScore()->SetParam(CScore::kParamScannedLayout, 0);
    view->WatchScanLayout();
    QCoreApplication::processEvents();
    EXPECT_TRUE(CZoomWnd::Instance().IsVisible());
    EXPECT_EQ(frame->RowCount(), 1);
}

TEST_F(ScoreViewFixture, SplitRowsStayEqualAndLaterWindowsOpenRestored) {
    EXPECT_EQ(app::CZazFrame::IdealTopHeight(600, 16), 287);
    EXPECT_EQ(app::CZazFrame::IdealTopHeight(40, 16), 20);
    CBrevisto4Doc* first = Open(WriteScore(1, 4, "a.zaz"));
    ASSERT_NE(first, nullptr);
    auto* firstFrame = dynamic_cast<app::CZazFrame*>(ViewOf(first)->GetParentFrame());
    firstFrame->showNormal();
    CBrevisto4Doc* second = Open(WriteScore(1, 4, "b.zaz"));
    auto* frame = dynamic_cast<app::CZazFrame*>(ViewOf(second)->GetParentFrame());
    EXPECT_FALSE(frame->isMaximized());
    // A useful size, not a postage stamp.
    EXPECT_GE(frame->width(), 400);
    EXPECT_GE(frame->height(), 300);
}

// Window > Cascade keeps each score large enough to work in, each title a step below the last; the Window
// menu lists the open scores, the active one ticked, and choosing one activates it.
TEST_F(ScoreViewFixture, WindowMenuCascadesLargeAndListsTheOpenScores) {
    CBrevisto4Doc* first = Open(WriteScore(2, 8, "first.zaz"));
    CBrevisto4Doc* second = Open(WriteScore(2, 8, "second.zaz"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    QMdiArea* area = frame_->MdiArea();
    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_WINDOW_CASCADE));
    QCoreApplication::processEvents();
    const QList<QMdiSubWindow*> windows = area->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 2);
    for (QMdiSubWindow* w : windows) {
        EXPECT_GE(w->width(), area->viewport()->width() * 2 / 3);
        EXPECT_GE(w->height(), area->viewport()->height() * 2 / 3);
        EXPECT_TRUE(area->viewport()->rect().contains(w->geometry().topLeft()));
    }
    EXPECT_GT(windows[1]->y(), windows[0]->y());

    QMenu* windowMenu = nullptr;
    // The score's Window menu (the harness shows the program's first menu bar).
    for (QMenu* menu : frame_->findChildren<QMenu*>())
        if (menu->actions().contains(frame_->Commands().Action(platform::ids::ID_WINDOW_CASCADE)))
            windowMenu = menu;
    ASSERT_NE(windowMenu, nullptr);
    const auto entries = [&] {
        emit windowMenu->aboutToShow();
        std::vector<QAction*> list;
        for (QAction* a : windowMenu->actions())
            if (a->text().contains(".zaz") || a->text().contains("first") || a->text().contains("second"))
                list.push_back(a);
        return list;
    };
    std::vector<QAction*> listed = entries();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0]->text().startsWith("&1 "));
    EXPECT_TRUE(listed[1]->isChecked()) << "the active score";
    EXPECT_FALSE(listed[0]->isChecked());
    listed[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(area->activeSubWindow(), windows[0]);
    listed = entries();
    ASSERT_EQ(listed.size(), 2u) << "each showing replaces the last list";
    EXPECT_TRUE(listed[0]->isChecked());
}

TEST_F(ScoreViewFixture, SaveAsPdfWritesOneSheetPerPage) {
    CBrevisto4Doc* doc = Open(WriteScore(4, 160));
    ASSERT_NE(doc, nullptr);
    const int pages = doc->GetScore()->GetPageCount();
    ASSERT_GE(pages, 5);
    CBrevisto4View* view = ViewOf(doc);
    EXPECT_EQ(view->PrintablePageCount(), pages);
    const std::string pdf = tmp_.path().toStdString() + "/score.pdf";
    bvtest::Responder().QueueFiles({pdf});
    frame_->Commands().Execute(app::ID_SAVE_AS_PDF);
    EXPECT_FALSE(view->IsPrintingToPdf());
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    if (!info.waitForFinished(10000) || info.exitCode() != 0)
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(pages)))) << out.toStdString();

    // A file that cannot be written keeps nothing and says so.
    bvtest::Responder().Clear();
    bvtest::Responder().QueueFiles({tmp_.path().toStdString() + "/no/such/folder/x.pdf"});
    frame_->Commands().Execute(app::ID_SAVE_AS_PDF);
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text, "There was an error found when converting to PDF.");
}

TEST_F(ScoreViewFixture, CommandLinePrintingPrintsEveryPageAndClosesTheScore) {
    const std::string path = WriteScore(4, 160);
    CBrevisto4Doc* shown = Open(path);
    ASSERT_NE(shown, nullptr);
    const int count = shown->GetScore()->GetPageCount();
    ASSERT_GE(count, 5);
    shown->OnCloseDocument();
    const std::string pdf = tmp_.path().toStdString() + "/printed.pdf";
    app_->SetPrintOutputFile(pdf);
    app_->SetCommandLine({"/p", path});
    // Printing ends the program: start-up goes no further.
    EXPECT_FALSE(app_->ProcessCommandLine());
    EXPECT_EQ(app_->CountDocuments(app::CBrevisto4App::TEMPLATE_ZAZ), 0);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    if (!info.waitForFinished(10000) || info.exitCode() != 0)
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(out);
    ASSERT_TRUE(pages.hasMatch()) << out.toStdString();
    EXPECT_EQ(pages.captured(1).toInt(), count);
}

TEST_F(ScoreViewFixture, TheZoomPaneOpensTheZoomMenuForTheScoreView) {
    CBrevisto4Doc* doc = Open(WriteScore(2, 8));
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    view->setFocus();
    frame_->SetActiveScoreView(view);
    ASSERT_TRUE(frame_->StatusBar()->showZoomMenu(frame_->mapToGlobal(QPoint(10, 10))));
    auto* zoom = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(zoom, nullptr);
    // 8 % to 1600 % and the two fits.
    QAction* half = frame_->Commands().Action(ID_ZOOM_50);
    EXPECT_TRUE(zoom->actions().contains(half));
    EXPECT_TRUE(zoom->actions().contains(frame_->Commands().Action(ID_ZOOM_FIT_HEIGHT)));
    // Its items take their states as it opens, and a choice reaches the view.
    EXPECT_TRUE(frame_->Commands().Action(ID_ZOOM_100)->isChecked());
    half->trigger();
    zoom->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NEAR(view->GetZoomPercent(), 50.0, 0.5);
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

TEST_F(ScoreViewFixture, ApplyingPreferencesRenumbersTheMeasuresAndLaysTheScoreOutAgain) {
    CBrevisto4Doc* doc = Open(WriteScore(2, 8));
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    frame_->SetActiveScoreView(view);
    CSystemManager* manager = doc->GetScore()->GetPart(0)->GetSystemManager();
    const int32_t numbered = manager->GetSystem(0)->GetEndBarline()->GetMeasureNumber();
    doc->SetPrefInt(DocPref::kFirstMeasureNumber, 10);
    const int32_t layout = doc->GetScore()->GetLayoutCounter();
    int32_t afterApply = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<app::CDialogPropertiesManager*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->OnClicked(app::CDialogPropertiesManager::IDC_APPLY);
        afterApply = manager->GetSystem(0)->GetEndBarline()->GetMeasureNumber();
        dialog->OnClicked(app::CDialogPropertiesManager::IDC_CANCEL);
    });
    app::ShowPropertiesDialog(*doc, nullptr);
    // The first measure, numbered from 10, ends at 11.
    EXPECT_NE(numbered, 11);
    EXPECT_EQ(afterApply, 11);
    EXPECT_NE(doc->GetScore()->GetLayoutCounter(), layout);
    EXPECT_EQ(view->GetEditor()->GetLayoutSnapshot(), doc->GetScore()->GetLayoutCounter());
}

TEST_F(ScoreViewFixture, PrintingOffersEveryPageAndPrintsTheRangeAsked) {
    CBrevisto4Doc* doc = Open(WriteScore(4, 160));
    ASSERT_NE(doc, nullptr);
    CBrevisto4View* view = ViewOf(doc);
    const int pages = doc->GetScore()->GetPageCount();
    ASSERT_GE(pages, 5);
    CBrevisto4View::PrintInfo info;
    ASSERT_TRUE(view->OnPreparePrinting(info));
    EXPECT_EQ(info.minPage, 1);
    EXPECT_EQ(info.maxPage, pages);
    EXPECT_EQ(info.toPage, pages);
    // Page 3 alone gives one sheet, and the print context goes with the end of printing.
    const QString pdf = QString::fromStdString(tmp_.path().toStdString() + "/third.pdf");
    {
        QPdfWriter writer(pdf);
        EXPECT_TRUE(view->PrintPages(writer, 3, 3));
    }
    EXPECT_FALSE(view->HasPrintContext());
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    // A range beyond the score prints nothing.
    QPdfWriter none(QString::fromStdString(tmp_.path().toStdString() + "/none.pdf"));
    EXPECT_FALSE(view->PrintPages(none, pages + 1, pages + 2));
}

} // namespace
