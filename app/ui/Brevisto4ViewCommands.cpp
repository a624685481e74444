// The score view's commands that this window answers itself: page navigation, the Scan View window,
// printing and Save as PDF, and the "Print Preview" display.
#include "app/Brevisto4Doc.h"
#include "app/ui/AppMenus.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ZazFrame.h"
#include "platform/CommandIds.h"
#include "platform/QtDeviceContext.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/StaffBracketTable.h"
#include "score/SystemManager.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>

namespace app {

namespace {
constexpr unsigned kIdsPdfFailed = 61490; // "There was an error found when converting to PDF."
// Page-view mode of the full-page display.
constexpr int32_t kHorizontalPages = 0;
// Staff grouping: "&None", "&Brace", "&Grand Staff" and the grouping kind each gives.
constexpr unsigned kCmdGroupNone = 32951;
constexpr unsigned kCmdGroupGrandStaff = 32953;
constexpr int32_t kGroupingOfCommand[] = {0, 16, 256};
} // namespace

void CBrevisto4View::RegisterCommands() {
    OnCommand(ID_NEXT_PAGE, [this] { GoToPage(true); });
    OnCommand(ID_PREVIOUS_PAGE, [this] { GoToPage(false); });
    platform::CommandTarget::OnUpdate(
        ID_NEXT_PAGE, [this](platform::CmdUI& cmd) { cmd.Enable(editor_ && !editor_->IsOnLastPage()); });
    platform::CommandTarget::OnUpdate(ID_PREVIOUS_PAGE, [this](platform::CmdUI& cmd) {
        cmd.Enable(editor_ && editor_->GetPageIndex() > 0);
    });
    OnCommandRange(ID_SCAN_ZOOM_NORMAL, ID_SCAN_SHOW, [this](unsigned id) { OnScanViewCommand(id); });
    OnUpdateRange(ID_SCAN_ZOOM_NORMAL, ID_SCAN_SHOW,
                  [this](platform::CmdUI& cmd) { OnUpdateScanViewCommand(cmd); });
    OnCommand(platform::ids::ID_FILE_PRINT, [this] { OnFilePrint(); });
    OnCommand(ID_SAVE_AS_PDF, [this] { PrintToPdf(); });
    OnCommand(ID_VIEW_PRINT_PREVIEW, [this] { OnPrintPreview(); });
    platform::CommandTarget::OnUpdate(ID_VIEW_PRINT_PREVIEW,
                                      [this](platform::CmdUI& cmd) { cmd.Enable(!saved_); });
    OnCommand(ID_VIEW_RETURN_TO_MAIN, [this] { OnReturnToMainView(); });
    OnCommandRange(kCmdGroupNone, kCmdGroupGrandStaff, [this](unsigned id) {
        CBrevisto4Doc* doc = GetDoc();
        CScore* score = doc ? doc->GetScore() : nullptr;
        CPart* part = score ? score->GetCurrentPart() : nullptr;
        if (!part || !doc->GetUndoRecorder())
            return;
        GroupAllStaves(*part, *doc->GetUndoRecorder(), kGroupingOfCommand[id - kCmdGroupNone]);
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    });
    OnUpdateRange(kCmdGroupNone, kCmdGroupGrandStaff, [this](platform::CmdUI& cmd) {
        CBrevisto4Doc* doc = GetDoc();
        CScore* score = doc ? doc->GetScore() : nullptr;
        CPart* part = score ? score->GetCurrentPart() : nullptr;
        // TODO: the editor's current staff decides the tick once the editor keeps one; until then the
        // part's first staff does.
        const CStaff* staff =
            part && part->GetSystemManager() ? part->GetSystemManager()->GetStaff(0) : nullptr;
        cmd.Enable(staff != nullptr);
        const bool ticked =
            staff && StaffGroupingOf(staff->GetBracketing()) == kGroupingOfCommand[cmd.Id() - kCmdGroupNone];
        cmd.SetCheck(ticked ? 1 : 0);
    });
    platform::CommandTarget::OnUpdate(ID_VIEW_RETURN_TO_MAIN,
                                      [this](platform::CmdUI& cmd) { cmd.Enable(saved_ != nullptr); });
}

void CBrevisto4View::GoToPage(bool next) {
    if (!DropStaleEditor())
        return;
    if (next)
        editor_->NextPage();
    else
        editor_->PreviousPage();
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    const platform::Point o = editor_->GetCurrentPageOrigin();
    ScrollToY(SB_THUMBTRACK, o.y);
    ScrollToX(SB_THUMBTRACK, o.x);
    if (CBrevisto4View* partner = paneCount_ == 2 ? GetPartnerPane() : nullptr; partner && partner != this) {
        partner->ScrollToY(SB_THUMBTRACK, o.y);
        partner->ScrollToX(SB_THUMBTRACK, o.x);
    }
}

// --- the Scan View window ---------------------------------------------------------------------------

bool CBrevisto4View::OnZoomWndErase(int) {
    CZoomWnd& scan = CZoomWnd::Instance();
    return scan.IsVisible() && (scan.Flags() & CZoomWnd::kShowImage) && scan.GetImageHolder();
}

bool CBrevisto4View::OnZoomWndPaint(QPainter& painter, int reload) {
    CZoomWnd& scan = CZoomWnd::Instance();
    if (QWidget::mouseGrabber() == this || !scan.IsVisible())
        return false;
    const int p = scan.GetMagnificationPercent();
    const QSize size = scan.Window()->size();
    const int x = std::max(0, static_cast<int>(int64_t{scan.CentrePoint().x()} * p / 100) - size.width() / 2);
    const int y =
        std::max(0, static_cast<int>(int64_t{scan.CentrePoint().y()} * p / 100) - size.height() / 2);
    if ((scan.Flags() & CZoomWnd::kShowImage) && editor_) {
        std::string path;
        int page = 0;
        if (editor_->GetPageImageFile(path, page)) {
            const bool loaded = scan.SetImage(path.c_str(), page + 1);
            if (images::CGear* holder = scan.GetImageHolder()) {
                if (reload == 0 || loaded) {
                    holder->SetZoom(p);
                    // Ink black on the pale yellow of the scan.
                    if (holder->IsBilevel())
                        holder->SetColorsRgb(0, 0xFFFFC0, 0x000000);
                }
                painter.save();
                painter.translate(-x, -y);
                holder->Draw(painter, -1, false);
                painter.restore();
            }
        }
    }
    return editor_ != nullptr;
}

void CBrevisto4View::OnZoomWndClose() {
    OnScanViewCommand(ID_SCAN_SHOW);
}

void CBrevisto4View::OnScanViewCommand(unsigned id) {
    if (IsImagePane()) {
        if (CBrevisto4View* partner = GetPartnerPane(); partner && partner != this)
            partner->OnScanViewCommand(id);
        return;
    }
    CZoomWnd& scan = CZoomWnd::Instance();
    if (!scan.Exists())
        return;
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    const bool split = frame && frame->RowCount() == 2;
    auto showWindow = [&] {
        if (split)
            frame->DeleteView(0);
        scan.Show();
        scan.Refresh(nullptr, 0, true);
    };
    if (id == ID_SCAN_SHOW) {
        if (scan.IsVisible()) {
            scan.Hide();
            if (frame && !split)
                frame->OnSplitRequest(ClientSize().height() / 2);
        } else {
            showWindow();
        }
        return;
    }
    const bool wasHidden = !scan.IsVisible();
    scan.SetMagnification(CZoomWnd::FindCommand(id));
    if (wasHidden)
        showWindow();
}

void CBrevisto4View::OnUpdateScanViewCommand(platform::CmdUI& cmd) {
    CZoomWnd& scan = CZoomWnd::Instance();
    cmd.Enable(scan.Exists());
    if (cmd.Id() == ID_SCAN_SHOW)
        cmd.SetCheck(scan.IsVisible() ? 1 : 0);
    else
        cmd.SetCheck(scan.HasMagnification(CZoomWnd::FindCommand(cmd.Id())) ? 1 : 0);
}

void CBrevisto4View::TakeScanLayoutSnapshot() {
    CScore* score = GetScore();
    scanLayoutSnapshot_ = score && score->HasScannedLayout();
}

void CBrevisto4View::WatchScanLayout() {
    CScore* score = GetScore();
    if (!scanLayoutSnapshot_ || !score || score->HasScannedLayout())
        return;
    if (saved_) {
        saved_->splitHeight = 0;
        saved_->openScanView = true;
    } else if (!CZoomWnd::Instance().IsVisible()) {
        OnScanViewCommand(ID_SCAN_SHOW);
    }
}

// --- printing ---------------------------------------------------------------------------------------

int CBrevisto4View::PrintablePageCount() {
    return DropStaleEditor() ? editor_->GetPrintablePageCount() : 0;
}

bool CBrevisto4View::PrintPages(QPagedPaintDevice& device, int from, int to) {
    CScore* score = GetScore();
    const int count = PrintablePageCount();
    if (!score || !editor_ || count <= 0)
        return false;
    from = std::max(1, from);
    to = std::min(count, to);
    if (from > to)
        return false;
    // The print context lives from the beginning of printing to its end.
    printContext_ =
        editor_->MakePrintContext(std::min(device.logicalDpiX(), device.logicalDpiY()) * kPrintScale);
    QPainter painter;
    if (!painter.begin(&device)) {
        printContext_.reset();
        return false;
    }
    bool ok = true;
    for (int n = from; n <= to && ok; ++n) {
        if (n > from)
            ok = device.newPage();
        if (!ok)
            break;
        platform::QtDeviceContext dc(painter, true);
        // The page stands right of and below the ruler bands, as on the screen.
        OnPrepareDC(dc, true);
        printContext_->SetDocument(GetDoc());
        printContext_->BeginDraw(&dc, true);
        printContext_->alternateRehearsalGlyphs =
            prefs::GetPrefInt(GetDoc(), DocPref::kRehearsalMarkStyle) == 1;
        editor_->PrintPage(*printContext_, n - 1);
        printContext_->EndDraw();
    }
    ok = painter.end() && ok;
    printContext_.reset();
    return ok;
}

void CBrevisto4View::OnFilePrint() {
    const int count = PrintablePageCount();
    if (printingToPdf_) {
        CBrevisto4Doc* doc = GetDoc();
        platform::FileDialogRequest request;
        request.save = true;
        request.filter = "PDF (*.pdf)";
        std::string name = doc ? doc->GetPathName() : std::string();
        if (name.empty() && doc)
            name = doc->GetTitle();
        const size_t dot = name.find_last_of('.');
        request.fileName =
            (dot == std::string::npos || name.find('/', dot) != std::string::npos ? name
                                                                                  : name.substr(0, dot)) +
            ".pdf";
        const std::vector<std::string> chosen = platform::Ui().FileDialog(request);
        if (chosen.empty())
            return;
        // Written beside the target and moved over it only when complete: a failed export keeps the old file.
        QSaveFile file(QString::fromStdString(chosen.front()));
        bool ok = count > 0 && file.open(QIODevice::WriteOnly);
        if (ok) {
            QPdfWriter writer(&file);
            writer.setCreator(QStringLiteral("Brevisto"));
            const platform::Size page = editor_->GetPrintPageSize();
            if (page.cx > 0 && page.cy > 0)
                writer.setPageSize(QPageSize(QSizeF(page.cx / 9144.0, page.cy / 9144.0), QPageSize::Inch));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            ok = PrintPages(writer, 1, count);
        }
        ok = ok && file.commit();
        if (!ok) {
            file.cancelWriting();
            platform::ShowMessage(platform::LoadString(kIdsPdfFailed), platform::MB_OK);
        }
        return;
    }
    if (count <= 0)
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, count);
    dialog.setFromTo(1, count);
    if (dialog.exec() != QDialog::Accepted)
        return; // cancelled before anything was made
    int from = 1, to = count;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    PrintPages(printer, from, to);
}

void CBrevisto4View::PrintToPdf() {
    printingToPdf_ = true;
    OnFilePrint();
    printingToPdf_ = false;
}

// --- the full-page display ----------------------------------------------------------------------------

void CBrevisto4View::OnPrintPreview() {
    if (IsImagePane()) {
        if (CBrevisto4View* partner = GetPartnerPane(); partner && partner != this)
            partner->OnPrintPreview();
        return;
    }
    if (!saved_)
        saved_ = std::make_unique<SavedDisplay>();
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    if (frame && frame->RowCount() == 2) {
        saved_->splitHeight = frame->Splitter()->sizes().value(0);
        frame->DeleteView(0);
    }
    CScore* score = GetScore();
    saved_->zoom = zoom_;
    saved_->pageViewMode = score ? score->GetPageViewMode() : 0;
    saved_->scroll = CScrView::GetScrollPosition();
    saved_->openScanView = false;
    // TODO: the palette's edit-mode word and current tool are saved here and hand mode set once the tool
    // palette exists.
    SetMainFrameLayoutKind(CMainFrame::KIND_PRINT_PREVIEW, false);
    if (frame)
        frame->showMaximized();
    OnZoomCommand(ID_ZOOM_50);
    if (score)
        score->SetPageViewMode(kHorizontalPages);
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    OnActivateView(true);
}

void CBrevisto4View::OnReturnToMainView() {
    if (!saved_)
        return;
    SetMainFrameLayoutKind(CMainFrame::KIND_SCORE, false);
    if (auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame()))
        frame->OnSplitRequest(saved_->splitHeight);
    if (CScore* score = GetScore())
        score->SetPageViewMode(saved_->pageViewMode);
    if (saved_->zoom > 0)
        SetZoom(saved_->zoom);
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    ScrollTo(saved_->scroll.x, saved_->scroll.y);
    if (saved_->openScanView && !CZoomWnd::Instance().IsVisible())
        OnScanViewCommand(ID_SCAN_SHOW);
    saved_.reset();
    OnActivateView(true);
}

} // namespace app
