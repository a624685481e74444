// The score view's commands that this window answers itself: page navigation, the Scan View window,
// printing and Save as PDF, and the "Print Preview" display.
#include "app/Brevisto4Doc.h"
#include "app/ui/AppMenus.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/CheckedMessageBox.h"

#include "app/ui/BVStatusBar.h"
#include "app/ui/MainFrame.h"
#include "app/ui/RecogReportDlg.h"
#include "app/ui/ZazFrame.h"
#include "dialogs/ui/AutoDrumDlgs.h"
#include "dialogs/ui/DrumSetDlg.h"
#include "dialogs/ui/GuitarChordDlgs.h"
#include "dialogs/ui/InstrumentTemplatesDlg.h"
#include "dialogs/ui/NewZazDlg.h"
#include "dialogs/ui/TempoDlg.h"
#include "dialogs/ui/TextStylesDlg.h"
#include "dialogs/ui/TransposeSheet.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreSelection.h"
#include "editing/ui/ToolFaces.h"
#include "images/ImageDialogs.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/PageImage.h"
#include "midi/Midi.h"
#include "notation/Chunk.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/MenuBuilder.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/PageImageList.h"
#include "score/Tags.h"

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
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include <QCursor>
#include <QMenu>
#include <QPixmap>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>

namespace app {

namespace {
// Commands of the edit modes that have no id of the frame's own.
constexpr unsigned kIdNudgeMode = 32957;
constexpr unsigned kIdHiddenSymbols = 33159;
constexpr unsigned kIdFlipStem = 32837;
constexpr unsigned kIdDeleteKey = 32878;
constexpr unsigned kIdClusterKey = 32879;
constexpr unsigned kIdBeamKey = 32850;
constexpr unsigned kIdInsertKey = 32845;
constexpr unsigned kIdDotKey = 32848;
constexpr unsigned kIdTieKey = 32849;
constexpr unsigned kIdEscape = 2;
constexpr unsigned kIdsAppTitle = 57344;
constexpr unsigned kIdsHiddenSymbolsHints = 132;
constexpr unsigned kIdsDontShowAgain = 30;
// Document preference: lyrics are not shown.
constexpr uint32_t kPrefHideLyrics = 8247;
// The editor names a page's image file, or gives "?" (no page) or nothing (no image).
bool HasImageName(const std::string& name) {
    return !name.empty() && name != "?";
}
constexpr unsigned kIdsPdfFailed = 61490; // "There was an error found when converting to PDF."
// Page-view mode of the full-page display.
constexpr int32_t kHorizontalPages = 0;
// Staff grouping: "&None", "&Brace", "&Grand Staff" and the grouping kind each gives.
constexpr unsigned kCmdGroupNone = 32951;
constexpr unsigned kCmdGroupGrandStaff = 32953;
// Indexed by command id minus kCmdGroupNone, so the ids must stay consecutive and in the order of
// this table. For the middle command, 32952 - 32951 = 1 picks 16. The same subtraction serves both
// the command and its tick.
constexpr int32_t kGroupingOfCommand[] = {0, 16, 256};
// "Insert part above current" and "Insert part below current".
constexpr unsigned kCmdInsertPartAbove = 32828, kCmdInsertPartBelow = 32829;
// "Dr&um Set...".
constexpr unsigned kCmdDrumSet = 32789;
// The score-wide commands of the editor.
constexpr unsigned kCmdAddEmptyPages = 906, kCmdFormatScore = 32947, kCmdScoreHeader = 32888;
// The system, staff, part and ossia commands.
constexpr unsigned kCmdInsertSystemAbove = 32827, kCmdInsertSystemBelow = 32830, kCmdRemoveSystem = 32833;
constexpr unsigned kCmdInsertStaffAbove = 32917, kCmdInsertStaffBelow = 32919, kCmdRemoveStaff = 32921;
constexpr unsigned kCmdRemovePart = 32831;
constexpr unsigned kCmdInsertOssiaAbove = 33213, kCmdInsertOssiaBelow = 33214, kCmdRemoveOssia = 33215;
constexpr unsigned kCmdAutoDrumTrack = 33174;
constexpr unsigned kCmdGuitarChordLibrary = 149;
} // namespace

// Binds the command ids to lambdas that run later, when a command arrives or a menu asks for its
// state. The document, score and editor can change in between, so the handlers fetch and test them
// again at run time instead of capturing them here.
void CBrevisto4View::RegisterCommands() {
    // The palette tools: one table for every score view.
    OnCommandRange(tool::kFirst, tool::kLast, [this](unsigned id) { OnToolCommand(id); });
    OnUpdateRange(tool::kFirst, tool::kLast, [this](platform::CmdUI& cmd) {
        const CPaletteSet& palette = CPaletteSet::Get();
        const int id = static_cast<int>(cmd.Id());
        // Lyrics need a document that shows them.
        const bool lyricsOff = id == tool::kLyric && GetDoc() && GetDoc()->GetPrefInt(kPrefHideLyrics) == 1;
        cmd.Enable(palette.IsToolEnabled(id) && !lyricsOff);
        cmd.SetCheck(palette.IsToolCheckedEnabled(id) ? 1 : 0);
    });
    // ID_VOICE_COLOR is bound in RegisterModeCommands and again in RegisterDisplayCommands, so
    // keep these calls in this order.
    RegisterModeCommands();
    RegisterEditorModeKeys();
    RegisterDisplayCommands();
    RegisterEditCommands();
    RegisterPositionDialogCommands();
    OnCommand(ID_NEXT_PAGE, [this] { GoToPage(true); });
    OnCommand(ID_PREVIOUS_PAGE, [this] { GoToPage(false); });
    platform::CommandTarget::OnUpdate(ID_NEXT_PAGE, [this](platform::CmdUI& cmd) {
        // DropStaleEditor has to come first: its result guards the use of editor_ to the right of
        // the &&. Without a usable editor the item is greyed. The same pattern recurs throughout
        // this code.
        cmd.Enable(DropStaleEditor() && !editor_->IsOnLastPage());
    });
    platform::CommandTarget::OnUpdate(ID_PREVIOUS_PAGE, [this](platform::CmdUI& cmd) {
        cmd.Enable(DropStaleEditor() && editor_->GetPageIndex() > 0);
    });
    // One handler serves the whole range, the magnifications and the show command alike.
    // OnScanViewCommand and OnUpdateScanViewCommand single out ID_SCAN_SHOW and treat the other
    // ids as magnifications.
    OnCommandRange(ID_SCAN_ZOOM_NORMAL, ID_SCAN_SHOW, [this](unsigned id) { OnScanViewCommand(id); });
    OnUpdateRange(ID_SCAN_ZOOM_NORMAL, ID_SCAN_SHOW,
                  [this](platform::CmdUI& cmd) { OnUpdateScanViewCommand(cmd); });
    OnCommand(platform::ids::ID_FILE_PRINT, [this] { OnFilePrint(); });
    OnCommand(ID_SAVE_AS_PDF, [this] { PrintToPdf(); });
    OnCommand(ID_VIEW_PRINT_PREVIEW, [this] { OnPrintPreview(); });
    // saved_ doubles as the sign that the preview is up: OnPrintPreview creates it and
    // OnReturnToMainView resets it. For one view this command and ID_VIEW_RETURN_TO_MAIN are
    // therefore enabled in turn, not together.
    platform::CommandTarget::OnUpdate(ID_VIEW_PRINT_PREVIEW,
                                      [this](platform::CmdUI& cmd) { cmd.Enable(!saved_); });
    OnCommand(ID_VIEW_RETURN_TO_MAIN, [this] { OnReturnToMainView(); });
    OnCommandRange(kCmdInsertPartAbove, kCmdInsertPartBelow, [this](unsigned id) { InsertPart(id); });
    OnCommand(CBrevisto4Doc::ID_DEFAULT_TEMPO, [this] {
        CBrevisto4Doc* doc = GetDoc();
        COperationRecorder* recorder = doc ? doc->GetUndoRecorder() : nullptr;
        // The score and the recorder are passed by reference, so both must exist before the dialog
        // may run. The views are refreshed only when the dialog function answers true. The
        // instrument template, drum track and drum set commands on the score follow the same
        // pattern.
        if (doc && doc->GetScore() && recorder && EditDefaultTempo(*doc->GetScore(), *recorder, this))
            doc->UpdateAllViews(nullptr);
    });
    platform::CommandTarget::OnUpdate(CBrevisto4Doc::ID_DEFAULT_TEMPO, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() && GetDoc()->GetScore());
    });
    OnCommand(CBrevisto4Doc::ID_INSTRUMENT_TEMPLATES, [this] {
        CBrevisto4Doc* doc = GetDoc();
        COperationRecorder* recorder = doc ? doc->GetUndoRecorder() : nullptr;
        if (doc && doc->GetScore() && recorder && EditInstrumentTemplates(*doc->GetScore(), *recorder, this))
            doc->UpdateAllViews(nullptr);
    });
    platform::CommandTarget::OnUpdate(CBrevisto4Doc::ID_INSTRUMENT_TEMPLATES, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() && GetDoc()->GetScore());
    });
    // Works on the document's MIDI, whereas kCmdAutoDrumTrack below works on the score through the
    // undo recorder. That is why no recorder is fetched here and no refresh of the views follows.
    OnCommand(CBrevisto4Doc::ID_AUTOMATIC_DRUM_TRACK, [this] {
        CBrevisto4Doc* doc = GetDoc();
        if (doc && doc->GetMidi()) {
            CDrumTrackCreateDialog dialog(doc->GetMidi(), this);
            dialog.DoModal();
        }
    });
    platform::CommandTarget::OnUpdate(CBrevisto4Doc::ID_AUTOMATIC_DRUM_TRACK, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() && GetDoc()->GetMidi() && GetDoc()->GetMidi()->GetPartCount() > 0);
    });
    OnCommand(kCmdAutoDrumTrack, [this] {
        CBrevisto4Doc* doc = GetDoc();
        COperationRecorder* recorder = doc ? doc->GetUndoRecorder() : nullptr;
        if (doc && doc->GetScore() && recorder && EditAutoDrumTrack(*doc->GetScore(), *recorder, this))
            doc->UpdateAllViews(nullptr);
    });
    platform::CommandTarget::OnUpdate(kCmdAutoDrumTrack, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() && GetDoc()->GetScore() && GetDoc()->GetScore()->GetPartCount() > 0);
    });
    OnCommand(kCmdDrumSet, [this] {
        CBrevisto4Doc* doc = GetDoc();
        COperationRecorder* recorder = doc ? doc->GetUndoRecorder() : nullptr;
        if (doc && doc->GetScore() && recorder && EditDrumSet(*doc->GetScore(), *recorder, this))
            doc->UpdateAllViews(nullptr);
    });
    platform::CommandTarget::OnUpdate(
        kCmdDrumSet, [this](platform::CmdUI& cmd) { cmd.Enable(GetDoc() && GetDoc()->GetScore()); });
    // Turns an editor method without arguments into a command handler. The editor is looked up
    // when the command runs, not when it is registered, because it may have been replaced since.
    // The parentheses around the ->* expression are required, since a call binds tighter than ->*.
    auto withEditor = [this](void (CScoreEditor::*command)()) {
        return [this, command] {
            if (!DropStaleEditor())
                return;
            (editor_.get()->*command)();
            UpdateAllViews();
        };
    };
    OnCommand(kCmdAddEmptyPages, withEditor(&CScoreEditor::AddEmptyPages));
    OnCommand(kCmdScoreHeader, withEditor(&CScoreEditor::EditScoreHeader));
    OnCommand(kCmdFormatScore, [this] {
        if (!DropStaleEditor())
            return;
        // The snapshot must precede the edit: it notes whether the score has a scanned layout now,
        // and WatchScanLayout afterwards compares that with what the edit left. UnifyScore and
        // Page Setup bracket their edits in the same way.
        TakeScanLayoutSnapshot();
        editor_->FormatScore();
        UpdateAllViews();
        WatchScanLayout();
    });
    OnCommand(platform::ids::ID_UNIFY_SIGNATURES, [this] { UnifyScore(); });
    // Here the mere presence of an editor enables the items. The handlers behind these ids still
    // call DropStaleEditor before they touch it, so an enabled item may do nothing if the editor
    // turns out to be stale.
    for (unsigned id :
         {kCmdAddEmptyPages, kCmdFormatScore, kCmdScoreHeader, platform::ids::ID_UNIFY_SIGNATURES})
        platform::CommandTarget::OnUpdate(id,
                                          [this](platform::CmdUI& cmd) { cmd.Enable(editor_ != nullptr); });
    OnCommand(kCmdTextStyles, [this] {
        CBrevisto4Doc* doc = GetDoc();
        COperationRecorder* recorder = doc ? doc->GetUndoRecorder() : nullptr;
        CScore* score = GetScore();
        if (!score || !recorder)
            return;
        RunTextStylesCommand(*score, *recorder, 0, false, this);
        // Whatever the answer, the texts are measured and laid out again with the styles they now have.
        MeasureScore();
        score->Repaginate(nullptr);
        UpdateAllViews();
    });
    OnCommand(kCmdGuitarChordLibrary, [this] {
        // The dialog's chord is filled from guch::LastChord and given the document as its
        // properties owner before Run is called. Nothing is read back from the dialog here, so no
        // undo recorder and no refresh are involved.
        CGuchMainDlg dialog(-1, this);
        dialog.chord.CopyChordData(guch::LastChord());
        dialog.chord.SetPropertiesOwner(GetDoc());
        dialog.Run();
    });
    // The cast gives both entries one type, which a braced list in a range-based for needs in
    // order to compile.
    for (unsigned id : {unsigned(kCmdTextStyles), kCmdGuitarChordLibrary})
        platform::CommandTarget::OnUpdate(
            id, [this](platform::CmdUI& cmd) { cmd.Enable(GetDoc() && GetDoc()->GetScore()); });
    OnUpdateRange(kCmdInsertPartAbove, kCmdInsertPartBelow,
                  [this](platform::CmdUI& cmd) { cmd.Enable(editor_ != nullptr); });
    OnCommandRange(kCmdGroupNone, kCmdGroupGrandStaff, [this](unsigned id) {
        CBrevisto4Doc* doc = GetDoc();
        CScore* score = doc ? doc->GetScore() : nullptr;
        CPart* part = score ? score->GetCurrentPart() : nullptr;
        // A part and an undo recorder are both required, as they are passed on by reference.
        // Without either one the command does nothing.
        if (!part || !doc->GetUndoRecorder())
            return;
        GroupAllStaves(*part, *doc->GetUndoRecorder(), kGroupingOfCommand[id - kCmdGroupNone]);
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    });
    OnUpdateRange(kCmdGroupNone, kCmdGroupGrandStaff, [this](platform::CmdUI& cmd) {
        CBrevisto4Doc* doc = GetDoc();
        CScore* score = doc ? doc->GetScore() : nullptr;
        CPart* part = score ? score->GetCurrentPart() : nullptr;
        // The staff of the row last clicked decides the tick; before any click, the part's first staff.
        const CBlockStaffRow* row =
            part && DropStaleEditor() && editor_->EnsureSynced() ? editor_->GetCurrentRow() : nullptr;
        // The clicked row counts only if its staff belongs to the score's current part; a row
        // without a staff, or with a staff of another part, falls back to the first staff of the
        // current part. Without a part the result is null, and the items are then greyed and
        // unticked.
        const CStaff* staff = row && row->GetStaff() && row->GetStaff()->GetPart() == part ? row->GetStaff()
                              : part && part->GetSystemManager() ? part->GetSystemManager()->GetStaff(0)
                                                                 : nullptr;
        cmd.Enable(staff != nullptr);
        const bool ticked =
            staff && StaffGroupingOf(staff->GetBracketing()) == kGroupingOfCommand[cmd.Id() - kCmdGroupNone];
        cmd.SetCheck(ticked ? 1 : 0);
    });
    platform::CommandTarget::OnUpdate(ID_VIEW_RETURN_TO_MAIN,
                                      [this](platform::CmdUI& cmd) { cmd.Enable(saved_ != nullptr); });
}

// Asks for the new part's settings in a dialog, inserts the part beside the editor's current one
// and scrolls to it. A cancelled dialog or a refused insertion leaves early, before the views are
// refreshed or scrolled.
void CBrevisto4View::InsertPart(unsigned id) {
    if (!DropStaleEditor() || !editor_->GetScore())
        return;
    CNewZazDlg dialog(GetProgramOwner(), this);
    if (dialog.DoModalForPart(*editor_->GetScore()) != platform::IDOK)
        return;
    // The index is the place the new part will take. With the current part at index 2, inserting
    // above gives 2, which pushes the current part down, and inserting below gives 3.
    const int index = editor_->GetPartIndex() + (id == kCmdInsertPartBelow ? 1 : 0);
    if (!editor_->InsertPartFromSettings(index, dialog.Request()))
        return;
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    // The new part's first page comes into view.
    const platform::Point o = editor_->GetCurrentPageOrigin();
    ScrollToY(SB_THUMBTRACK, o.y);
    ScrollToX(SB_THUMBTRACK, o.x);
}

// Moves the editor to its next or previous page, then scrolls to that page's origin. The update
// handlers in RegisterCommands grey the commands at the last page and at page index 0, so this
// method makes no range check of its own.
void CBrevisto4View::GoToPage(bool next) {
    if (!DropStaleEditor())
        return;
    if (next)
        editor_->NextPage();
    else
        editor_->PreviousPage();
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    // Read after the page change, since it is the origin of the page the editor now stands on.
    const platform::Point o = editor_->GetCurrentPageOrigin();
    ScrollToY(SB_THUMBTRACK, o.y);
    ScrollToX(SB_THUMBTRACK, o.x);
    // In a split window the other pane follows to the same position. The partner stays null unless
    // there are two panes, and the comparison with this keeps a view from scrolling itself twice.
    if (CBrevisto4View* partner = paneCount_ == 2 ? GetPartnerPane() : nullptr; partner && partner != this) {
        partner->ScrollToY(SB_THUMBTRACK, o.y);
        partner->ScrollToX(SB_THUMBTRACK, o.x);
    }
}

// --- the Scan View window ---------------------------------------------------------------------------

bool CBrevisto4View::OnZoomWndErase(int) {
    CZoomWnd& scan = CZoomWnd::Instance();
    // Answers true only while the window is visible, is set to show the image and holds one.
    return scan.IsVisible() && (scan.Flags() & CZoomWnd::kShowImage) && scan.GetImageHolder();
}

// Draws the part of the current page's scan that lies around the centre point of the Scan View
// window. Nothing is drawn while this view holds the mouse grab or the window is hidden, and the
// answer is then false.
bool CBrevisto4View::OnZoomWndPaint(QPainter& painter, int reload) {
    CZoomWnd& scan = CZoomWnd::Instance();
    if (QWidget::mouseGrabber() == this || !scan.IsVisible())
        return false;
    const int p = scan.GetMagnificationPercent();
    const QSize size = scan.Window()->size();
    // The centre point is scaled to the magnification and half the window is taken off, which
    // gives the left edge to show. Centre 1000 at 50 percent in a window 300 wide gives 500 - 150
    // = 350; centre 200 gives 100 - 150 = -50, raised to 0. The product is made in 64 bits so that
    // it can't overflow before the division.
    const int x = std::max(0, static_cast<int>(int64_t{scan.CentrePoint().x()} * p / 100) - size.width() / 2);
    const int y =
        std::max(0, static_cast<int>(int64_t{scan.CentrePoint().y()} * p / 100) - size.height() / 2);
    if ((scan.Flags() & CZoomWnd::kShowImage) && DropStaleEditor()) {
        int page = 0;
        if (const std::string path = editor_->GetPageName(&page); HasImageName(path)) {
            // GetPageName fills in a page index counted from 0, while SetImage counts from 1. The
            // result tells whether the zoom and colours below have to be set again.
            const bool loaded = scan.SetImage(path.c_str(), page + 1);
            if (images::CGear* holder = scan.GetImageHolder()) {
                // A newly loaded image has not had this zoom and these colours yet, so they are
                // applied after a load. Passing 0 for reload forces the same for an image that was
                // already there.
                if (reload == 0 || loaded) {
                    holder->SetZoom(p);
                    // Ink black on the pale yellow of the scan.
                    if (holder->IsBilevel())
                        holder->SetColorsRgb(0, 0xFFFFC0, 0x000000);
                }
                // Shifting the painter by -x, -y brings the image point (x, y) to the window's top
                // left corner. Save and restore keep that shift from leaking into whatever the
                // caller paints next.
                painter.save();
                painter.translate(-x, -y);
                holder->Draw(painter, -1, false);
                painter.restore();
            }
        }
    }
    // The answer depends on there being an editor, not on whether a scan was drawn.
    return editor_ != nullptr;
}

void CBrevisto4View::OnZoomWndClose() {
    // The command is a toggle, so this relies on the window being visible when it is closed; with
    // a hidden window it would open it. Going through the command also gives the frame its split
    // back.
    OnScanViewCommand(ID_SCAN_SHOW);
}

// Shows, hides or magnifies the Scan View window. The window and the image pane stand in for each
// other: showing the window removes the upper row of a split frame, and hiding it splits an
// unsplit frame again.
void CBrevisto4View::OnScanViewCommand(unsigned id) {
    // The image pane passes the command to the other pane and stops. The code below may delete row
    // 0 of the frame, so it must run in the pane that stays.
    if (IsImagePane()) {
        if (CBrevisto4View* partner = GetPartnerPane(); partner && partner != this)
            partner->OnScanViewCommand(id);
        return;
    }
    CZoomWnd& scan = CZoomWnd::Instance();
    if (!scan.Exists())
        return;
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    // Taken once, before anything is shown or hidden, so that the decisions below rest on the
    // layout as the command found it.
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
            // An unsplit frame gets a split at half the height of this view; a view 600 high asks
            // for 300. A frame that is still split is left as it is.
            if (frame && !split)
                frame->OnSplitRequest(ClientSize().height() / 2);
        } else {
            showWindow();
        }
        return;
    }
    // Choosing a magnification while the window is hidden also opens it. The magnification is set
    // first, so the window appears with the new one already in force.
    const bool wasHidden = !scan.IsVisible();
    scan.SetMagnification(CZoomWnd::FindCommand(id));
    if (wasHidden)
        showWindow();
}

void CBrevisto4View::OnUpdateScanViewCommand(platform::CmdUI& cmd) {
    CZoomWnd& scan = CZoomWnd::Instance();
    // Everything in the range needs the window to exist, though it may be hidden. The show item is
    // ticked by visibility, the others by the magnification their id stands for.
    cmd.Enable(scan.Exists());
    if (cmd.Id() == ID_SCAN_SHOW)
        cmd.SetCheck(scan.IsVisible() ? 1 : 0);
    else
        cmd.SetCheck(scan.HasMagnification(CZoomWnd::FindCommand(cmd.Id())) ? 1 : 0);
}

// First half of a pair with WatchScanLayout: stores whether the score has a scanned layout just
// before an edit. Without a score it stores false, which makes the second half do nothing.
void CBrevisto4View::TakeScanLayoutSnapshot() {
    CScore* score = GetScore();
    scanLayoutSnapshot_ = score && score->HasScannedLayout();
}

// Acts only when the snapshot found a scanned layout and the edit has removed it. The scans are
// then shown in the Scan View window. Called without a fresh TakeScanLayoutSnapshot it would judge
// by an old answer.
void CBrevisto4View::WatchScanLayout() {
    CScore* score = GetScore();
    if (!scanLayoutSnapshot_ || !score || score->HasScannedLayout())
        return;
    // During the preview the window is not opened at once. The wish is left in saved_, and
    // OnReturnToMainView carries it out after asking for a split height of 0 instead of the height
    // saved earlier.
    if (saved_) {
        saved_->splitHeight = 0;
        saved_->openScanView = true;
    } else if (!CZoomWnd::Instance().IsVisible()) {
        // ID_SCAN_SHOW toggles, so it may be sent only while the window is hidden; a visible one
        // would be closed.
        OnScanViewCommand(ID_SCAN_SHOW);
    }
}

// --- printing ---------------------------------------------------------------------------------------

int CBrevisto4View::PrintablePageCount() {
    return DropStaleEditor() ? editor_->GetPrintablePageCount() : 0;
}

// Brings the requested range into the pages that exist, counted from 1; an end of 0 or less means
// the last page. With 5 pages, a request for 0 to 9 becomes 1 to 5. A request for 4 to 2, or a
// score without pages, gives false and nothing is printed.
bool CBrevisto4View::OnPreparePrinting(PrintInfo& info) {
    info.minPage = 1;
    info.maxPage = PrintablePageCount();
    info.fromPage = std::max(info.fromPage, info.minPage);
    info.toPage = info.toPage <= 0 ? info.maxPage : std::min(info.toPage, info.maxPage);
    return info.maxPage > 0 && info.fromPage <= info.toPage;
}

// Creates the context that OnPrint draws each page with. The zoom comes from the lower of the two
// resolutions: 1200 by 600 dpi gives 600 * kPrintScale. Without a usable editor the context stays
// null, which PrintPages takes as a failure.
void CBrevisto4View::OnBeginPrinting(const QPaintDevice& device) {
    if (!DropStaleEditor())
        return;
    // The print context lives from the beginning of printing to its end, with a zoom of its own.
    printContext_ =
        editor_->MakePrintContext(std::min(device.logicalDpiX(), device.logicalDpiY()) * kPrintScale);
    // Paper shows what the screen shows: voices in black unless the user chose to colour them.
    printContext_->voiceColouring = VoicesColoured();
}

void CBrevisto4View::OnPrint(platform::DeviceContext& dc, const PrintInfo& info) {
    // Needs OnBeginPrinting to have run, since that makes the context.
    if (!printContext_ || !DropStaleEditor())
        return;
    printContext_->SetDocument(GetDoc());
    printContext_->BeginDraw(&dc, true);
    printContext_->alternateRehearsalGlyphs = prefs::GetPrefInt(GetDoc(), DocPref::kRehearsalMarkStyle) == 1;
    // Print pages count from 1 and the editor's pages from 0, so print page 1 is page index 0.
    editor_->PrintPage(*printContext_, info.currentPage - 1);
    printContext_->EndDraw();
}

void CBrevisto4View::OnEndPrinting() {
    // The context's zoom belongs to the device just printed on, so it is dropped here and the next
    // print makes its own.
    printContext_.reset();
}

// Prints a range of pages to a printer or a PDF writer; OnFilePrint uses it for both. It runs
// OnPreparePrinting, OnBeginPrinting, OnPrint for the pages and OnEndPrinting, in that order. The
// result is true only if the pages were started without a failure and the painter ended well.
bool CBrevisto4View::PrintPages(QPagedPaintDevice& device, int from, int to) {
    PrintInfo info;
    info.fromPage = from;
    // OnPreparePrinting reads an end of 0 as the last page. Raising it to 1 here keeps an end of 0
    // from printing the whole score: 1 to 0 becomes page 1 alone, and 3 to 0 becomes 3 to 1, which
    // is refused.
    info.toPage = std::max(to, 1);
    if (!GetScore() || !OnPreparePrinting(info))
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    OnBeginPrinting(device);
    bool ok = printContext_ != nullptr;
    for (info.currentPage = info.fromPage; info.currentPage <= info.toPage && ok; ++info.currentPage) {
        // Starting the painter already opens the first sheet, so a new one is asked for only from
        // the second page on. For pages 2 to 4, newPage runs twice, before 3 and before 4.
        if (info.currentPage > info.fromPage && !device.newPage()) {
            ok = false;
            break;
        }
        platform::QtDeviceContext dc(painter, true);
        // The page stands right of and below the ruler bands, as on the screen.
        OnPrepareDC(dc, true);
        OnPrint(dc, info);
    }
    // Reached after a failed page too, so that the context is released either way.
    OnEndPrinting();
    // painter.end() stands to the left of the && so that it runs even when ok is already false;
    // the other way round, a failure would leave the painter active on the device.
    ok = painter.end() && ok;
    return ok;
}

// Serves both Print and Save as PDF, told apart by printingToPdf_. The PDF branch exports the
// whole score and reports a failure, while the printer branch leaves quietly when there is nothing
// to print.
void CBrevisto4View::OnFilePrint() {
    const int count = PrintablePageCount();
    if (printingToPdf_) {
        CBrevisto4Doc* doc = GetDoc();
        platform::FileDialogRequest request;
        request.save = true;
        request.filter = "PDF (*.pdf)";
        // The proposed name comes from the document's path, or from its title while it has no
        // path.
        std::string name = doc ? doc->GetPathName() : std::string();
        if (name.empty() && doc)
            name = doc->GetTitle();
        // A dot counts as the start of an extension only if no slash follows it. "/music/song.xyz"
        // becomes "/music/song.pdf", while "/music/v1.2/song" has its last dot in a folder name
        // and becomes "/music/v1.2/song.pdf".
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
        // A score without pages is treated as a failed export, so the user gets the message below.
        // The count is 0 when there is no usable editor as well, which protects the use of editor_
        // further down.
        bool ok = count > 0 && file.open(QIODevice::WriteOnly);
        if (ok) {
            QPdfWriter writer(&file);
            writer.setCreator(QStringLiteral("Brevisto"));
            const platform::Size page = editor_->GetPrintPageSize();
            // The editor's page size holds 9144 units to the inch: 77724 by 100584 gives 8.5 by 11
            // inches. It is set before PrintPages starts the painter so that the first page has it
            // too. A size of 0 or less leaves the writer's default page.
            if (page.cx > 0 && page.cy > 0)
                writer.setPageSize(QPageSize(QSizeF(page.cx / 9144.0, page.cy / 9144.0), QPageSize::Inch));
            // With no margins the drawing area is the full sheet, so page positions are measured
            // from the paper's edge.
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            ok = PrintPages(writer, 1, count);
        }
        // The writer has gone out of scope by now, so nothing writes to the file any more. The
        // commit, which replaces the target, is reached only after a complete export; its own
        // failure leads to the message as well.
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
    // The dialog offers the pages that exist and starts with the full range.
    dialog.setMinMax(1, count);
    dialog.setFromTo(1, count);
    if (dialog.exec() != QDialog::Accepted)
        return; // cancelled before anything was made
    int from = 1, to = count;
    // The page numbers count only if the user chose a page range; with the other choices the range
    // stays 1 to count. OnPreparePrinting still brings the numbers into bounds.
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    PrintPages(printer, from, to);
}

void CBrevisto4View::PrintToPdf() {
    // The flag lasts for this one call. OnFilePrint does not return until its dialog and the
    // export are done, and the flag must be cleared then, or the next Print command would write a
    // PDF.
    printingToPdf_ = true;
    OnFilePrint();
    printingToPdf_ = false;
}

// --- the full-page display ----------------------------------------------------------------------------

void CBrevisto4View::OnPrintPreview() {
    // The saved display belongs to the score pane, so the image pane passes the command on. It
    // must return right after that, because the partner deletes row 0 of a split frame.
    if (IsImagePane()) {
        if (CBrevisto4View* partner = GetPartnerPane(); partner && partner != this)
            partner->OnPrintPreview();
        return;
    }
    if (!saved_)
        saved_ = std::make_unique<SavedDisplay>();
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    if (frame && frame->RowCount() == 2) {
        // The height has to be read before the row is deleted, as the splitter no longer knows it
        // afterwards. value(0) gives 0 if the splitter has no sizes.
        saved_->splitHeight = frame->Splitter()->sizes().value(0);
        frame->DeleteView(0);
    }
    CScore* score = GetScore();
    // The display is recorded before the steps below change it: ID_ZOOM_50 the zoom,
    // SetPageViewMode the arrangement of the pages, and SetEditMode the editing mode. Moving one
    // of them above this block would make the return restore the preview's own state.
    saved_->zoom = zoom_;
    saved_->pageViewMode = score ? score->GetPageViewMode() : 0;
    saved_->scroll = CScrView::GetScrollPosition();
    saved_->openScanView = false;
    CPaletteSet& palette = CPaletteSet::Get();
    // The full mode word is kept, with switches such as auto spacing, because the preview
    // overwrites it with the mask ~0u and not just the bits of kToolMask.
    saved_->editMode = palette.GetEditMode();
    saved_->tool = palette.GetCurrentTool();
    SetMainFrameLayoutKind(CMainFrame::KIND_PRINT_PREVIEW, false);
    if (frame)
        frame->showMaximized();
    OnZoomCommand(ID_ZOOM_50);
    if (score)
        score->SetPageViewMode(kHorizontalPages);
    // The preview only pages through the score: nothing in it can be edited.
    palette.SetEditMode(~0u, editmode::kHand);
    // The cursor follows the mode, so it is chosen again after the change to kHand.
    UpdateToolCursor();
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    OnActivateView(true);
}

// Puts back what OnPrintPreview recorded in saved_ and does nothing if the preview is not up. Page
// Setup also ends here when its dialog reports that it is done.
void CBrevisto4View::OnReturnToMainView() {
    if (!saved_)
        return;
    // Forced: the frame otherwise keeps the preview's tool bars while any score view asks for its own.
    SetMainFrameLayoutKind(CMainFrame::KIND_SCORE, true);
    if (auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame()))
        frame->OnSplitRequest(saved_->splitHeight);
    if (CScore* score = GetScore())
        score->SetPageViewMode(saved_->pageViewMode);
    // Zoom 0 or less is taken as not recorded, and the current zoom then stays.
    if (saved_->zoom > 0)
        SetZoom(saved_->zoom);
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    CPaletteSet::Get().SetEditMode(~0u, saved_->editMode);
    UpdateToolCursor();
    // The scroll position was measured with the old zoom and page arrangement, so it is restored
    // after both of them and after the views have been updated.
    ScrollTo(saved_->scroll.x, saved_->scroll.y);
    // Set by WatchScanLayout when an edit in the preview removed the scanned layout. The
    // visibility test matters because the command is a toggle.
    if (saved_->openScanView && !CZoomWnd::Instance().IsVisible())
        OnScanViewCommand(ID_SCAN_SHOW);
    // Dropped after its last use. From here on ID_VIEW_PRINT_PREVIEW is enabled again and the
    // return command is greyed.
    saved_.reset();
    OnActivateView(true);
}

} // namespace app

namespace app {

// Registers the edit modes, the switches beside them, and the keys that act on stems, deletion,
// clusters and beams. The state lives in the palette's mode word: the modes share the bits of
// kToolMask and replace each other, while a switch owns a bit that changes independently.
void CBrevisto4View::RegisterModeCommands() {
    using namespace editmode;
    // Modes that replace the others; zoom, nudge and select give back the mode before them when given
    // again.
    const struct {
        unsigned id;
        uint32_t bit;
        bool toggles;
    } modes[] = {{platform::ids::ID_INSERT, kInsert, false},
                 {platform::ids::ID_DELETE_BY_GROUP, kDelete, false},
                 {platform::ids::ID_SELECT, kSelect, true},
                 {platform::ids::ID_VOICE_COLOR, kVoice, false},
                 {platform::ids::ID_TOOL_ZOOM, kZoom, true},
                 {kIdNudgeMode, kNudge, true},
                 {platform::ids::ID_PROPERTIES, kProperties, false},
                 {platform::ids::ID_HAND, kHand, false}};
    for (const auto& m : modes) {
        // The bit and the flag are copied into the lambda because the table is local to this
        // function and is gone by the time a command runs.
        OnCommand(m.id, [this, bit = m.bit, toggles = m.toggles] {
            CPaletteSet& palette = CPaletteSet::Get();
            const uint32_t word = palette.GetEditMode();
            // Insert, then zoom, then select: zoom saves insert, select saves zoom. Select again
            // returns to zoom. Zoom again finds itself as the saved mode, so the test below falls
            // back to insert; without it the command could not leave the mode.
            if (toggles && (word & bit)) {
                palette.SetEditMode(kToolMask, palette.GetSavedMode());
                if (palette.GetEditMode() & bit)
                    palette.SetEditMode(kToolMask, kInsert);
            } else {
                // Done before the mode changes, and only for the toggling modes, which are the
                // ones that read the saved mode later.
                if (toggles)
                    palette.SetSavedMode(word & kToolMask);
                palette.SetEditMode(kToolMask, bit);
            }
            UpdateToolCursor();
            UpdateAllViews();
        });
        platform::CommandTarget::OnUpdate(m.id, [this, bit = m.bit](platform::CmdUI& cmd) {
            cmd.Enable(editor_ != nullptr);
            cmd.SetCheck((CPaletteSet::Get().GetEditMode() & bit) ? 1 : 0);
        });
    }
    // Switches beside the modes.
    const struct {
        unsigned id;
        uint32_t bit;
    } switches[] = {{kIdHiddenSymbols, kHiddenSymbols},
                    {platform::ids::ID_AUTO_SPACING, kAutoSpacing},
                    {platform::ids::ID_AUTO_BEAMING, kAutoBeaming}};
    for (const auto& m : switches) {
        OnCommand(m.id, [this, bit = m.bit] {
            CPaletteSet& palette = CPaletteSet::Get();
            // The first argument names the bits that may change, so the flip touches this switch
            // and leaves the current mode and the other switches alone.
            const uint32_t word = palette.SetEditMode(bit, palette.GetEditMode() ^ bit);
            (void)word;
            // Hidden symbols need a new layout and a refresh of the views, which that method does.
            // The other two switches only have their cursor updated here.
            if (bit == kHiddenSymbols)
                OnHiddenSymbolsSwitched();
            UpdateToolCursor();
        });
        platform::CommandTarget::OnUpdate(m.id, [this, bit = m.bit](platform::CmdUI& cmd) {
            cmd.Enable(editor_ != nullptr);
            cmd.SetCheck((CPaletteSet::Get().GetEditMode() & bit) ? 1 : 0);
        });
    }
    // Flip Stem: the selected stems; without any, the stem direction of notes yet to be inserted.
    OnCommand(kIdFlipStem, [this] {
        // Three cases in order: a selection is flipped as a whole; else a stem under the editor's
        // touched object is flipped alone; else the default for new notes changes.
        if (!DropStaleEditor())
            return;
        if (editor_->GetSelection() && !editor_->GetSelection()->IsEmpty()) {
            editor_->FlipStems();
            UpdateAllViews();
            return;
        }
        CPaletteSet& palette = CPaletteSet::Get();
        const CHitRect* touched = editor_ ? editor_->GetTouched() : nullptr;
        if (touched && touched->chunk && touched->chunk->GetTag() == kTagStem)
            return editor_->FlipTouchedStem();
        // The two bits are flipped together: both clear becomes both set, and the next press
        // clears them again.
        palette.SetEditMode(kFlipStem | kStemDown, palette.GetEditMode() ^ (kFlipStem | kStemDown));
        UpdateToolCursor();
    });
    // X: delete mode; inside it, every tool is put aside so any object can go, or brought back.
    OnCommand(kIdDeleteKey, [this] {
        CPaletteSet& palette = CPaletteSet::Get();
        // With a tool chosen, the first press enters delete mode, the second saves and unchecks
        // the tools, and the third restores them. Once in delete mode the key does not leave it;
        // choosing another mode does.
        if (!(palette.GetEditMode() & kDelete)) {
            palette.SetEditMode(kToolMask, kDelete);
        } else if (palette.GetCurrentTool() != 0) {
            palette.SaveTools();
            palette.UncheckTools(true);
        } else {
            palette.RestoreTools();
        }
        UpdateToolCursor();
    });
    // Z: the cluster tool, or back to the last note or rest.
    OnCommand(kIdClusterKey, [this] {
        CPaletteSet& palette = CPaletteSet::Get();
        // The cluster tool counts as active only if it is checked and enabled. Both branches go
        // through OnToolCommand, so this key also switches to insert mode and commits an open text
        // edit.
        if (palette.GetCheckedTool(tool::kNoteBreve, tool::kCluster) != 0 &&
            palette.IsToolCheckedEnabled(tool::kCluster))
            OnToolCommand(static_cast<unsigned>(palette.GetLastNoteRestTool()));
        else
            OnToolCommand(tool::kCluster);
    });
    // A: the next beam of the cycle Right, Middle, Left while a short note is chosen.
    OnCommand(kIdBeamKey, [this] {
        CPaletteSet& palette = CPaletteSet::Get();
        // Beams apply to notes from an eighth to a 128th. If none of these is checked, the key
        // does nothing.
        if (palette.GetCheckedTool(tool::kNoteEighth, tool::kNote128th) == 0)
            return;
        const int beam = palette.GetCheckedTool(tool::kRightBeam, tool::kLeftBeam);
        // With no beam checked the last branch applies, so the cycle starts at right: right,
        // middle, left, right.
        const int next = beam == tool::kRightBeam    ? tool::kMiddleBeam
                         : beam == tool::kMiddleBeam ? tool::kLeftBeam
                                                     : tool::kRightBeam;
        palette.SelectTool(next);
        UpdateToolCursor();
    });
}

// Common way into a tool, used by the palette range and the cluster key. It takes the keyboard
// focus and commits an open text edit, so that text begun with the previous tool is kept.
void CBrevisto4View::OnToolCommand(unsigned id) {
    CPaletteSet& palette = CPaletteSet::Get();
    // Choosing a tool puts the editor in insert mode.
    palette.SetEditMode(editmode::kToolMask, editmode::kInsert);
    palette.SelectTool(static_cast<int>(id));
    setFocus(Qt::OtherFocusReason);
    if (DropStaleEditor())
        editor_->CommitTextEdit(true);
    UpdateToolCursor();
}

// Redoes the layout and the views after the hidden symbols switch has changed; the caller must
// have set the mode word first. When the switch went on, a notice may come first.
void CBrevisto4View::OnHiddenSymbolsSwitched() {
    using namespace editmode;
    IPropertiesOwner* program = GetProgramOwner();
    // The notice appears only when the symbols were switched on, and only while its preference is
    // still set. Ticking the box in the message clears the preference, so the notice does not come
    // back.
    if ((CPaletteSet::Get().GetEditMode() & kHiddenSymbols) && program &&
        prefs::GetPrefBool(program, ProgPref::kHiddenSymbolsNotice)) {
        int check = 0;
        ShowCheckedMessageBox(kIdsAppTitle, kIdsHiddenSymbolsHints, kIdsDontShowAgain,
                              platform::MB_OK | platform::MB_ICONINFORMATION, &check);
        if (check != 0)
            program->SetPrefBool(ProgPref::kHiddenSymbolsNotice, false);
    }
    if (CScore* score = GetScore())
        score->Repaginate(nullptr);
    update();
    UpdateAllViews();
}

void CBrevisto4View::RegisterEditorModeKeys() {
    using namespace editmode;
    // C: insert mode, as "Insert".
    OnCommand(kIdInsertKey, [this] { OnCmdMsg(platform::ids::ID_INSERT, nullptr); });
    // Esc: properties mode with no tool.
    OnCommand(kIdEscape, [this] {
        // The old tools are unchecked along with the mode change, since a mode change alone leaves
        // the current tool in the palette.
        CPaletteSet& palette = CPaletteSet::Get();
        palette.SetEditMode(kToolMask, kProperties);
        palette.UncheckTools(true);
        UpdateToolCursor();
    });
    // D and V: the dot and the multiple tie; pressed again they turn insert into delete and back.
    const struct {
        unsigned id;
        int tool;
    } toggling[] = {{kIdDotKey, tool::kDot}, {kIdTieKey, tool::kMultipleTie}};
    for (const auto& k : toggling) {
        OnCommand(k.id, [this, t = k.tool] {
            CPaletteSet& palette = CPaletteSet::Get();
            const uint32_t word = palette.GetEditMode();
            // First press of the dot key: the other tools are cleared, the dot is chosen and
            // insert mode is set. The second press finds the dot as the current tool and swaps
            // insert for delete, the third swaps back. With the dot chosen but another mode
            // active, such as select, the key returns to insert.
            if (palette.GetCurrentTool() != t) {
                palette.UncheckTools(true);
                palette.SelectTool(t);
                palette.SetEditMode(kToolMask, kInsert);
            } else if (word & (kInsert | kDelete)) {
                // The swap relies on just one of the two bits being set, which holds because modes
                // set through kToolMask replace each other: insert ^ (insert | delete) leaves
                // delete.
                palette.SetEditMode(kInsert | kDelete, word ^ (kInsert | kDelete));
            } else {
                palette.SetEditMode(kToolMask, kInsert);
            }
            UpdateToolCursor();
        });
    }
}

// Lets the palette choose the cursor for its current tool and shows it over this view. It must be
// called after a change of tool or mode, because nothing here watches the palette; setCursor
// affects this view and not the other pane.
void CBrevisto4View::UpdateToolCursor() {
    CPaletteSet& palette = CPaletteSet::Get();
    palette.ChooseCursor(palette.GetCurrentTool(), false, false);
    setCursor(ToolCursor(palette.GetCursor()));
}

} // namespace app

namespace app {

namespace {
// Page-view modes: "Horizontal", "Vertical", "Facing", "Long View".
constexpr unsigned kCmdHorizontal = 904, kCmdVertical = 905, kCmdFacing = 903, kCmdLongView = 902;
constexpr unsigned kCmdShowActiveStaff = 32918;
constexpr unsigned kCmdShowErrorMeasures = 32960;
constexpr unsigned kCmdPartNamesFirst = 63539, kCmdPartNamesLast = 63542;
constexpr unsigned kCmdLyricsShown = 63543, kCmdLyricsHidden = 63544;
constexpr unsigned kCmdPlayAsWritten = 32770;
constexpr unsigned kCmdBlackVoices = 115, kCmdColorByPart = 117;
constexpr unsigned kCmdSwitchVoiceMode = 33189;
// The voice number is the id minus 299: 300 is voice 1 and 304 is 5. The command, its tick and the
// voice menu share this rule.
constexpr unsigned kCmdVoiceFirst = 300, kCmdVoiceLast = 304;
constexpr unsigned kCmdAssociateImages = 32814;
constexpr unsigned kCmdImageInformation = 32815;
// Program preference: the current staff is marked; program colours of the voices (1552: all voices).
constexpr uint32_t kPrefShowActiveStaff = 65;
constexpr uint32_t kPrefAllVoicesColour = 1552;
// Document preferences.
constexpr uint32_t kPrefErrorMeasures = 8252;
constexpr uint32_t kPrefPartNames = 8240;
constexpr uint32_t kPrefPlayAsWritten = 8321;
constexpr unsigned kIdsVoiceN = 24696, kIdsAllVoices = 24755;
// The editor's commands.
constexpr unsigned kCmdBeamNotes = 32776, kCmdSplitVoices = 32936, kCmdVerticalAlignment = 32901,
                   kCmdSwapStems = 63502, kCmdHalfBeams = 63547, kCmdDeleteArticulations = 32900,
                   kCmdDefaultVoices = 32892, kCmdApplyAutoBeams = 63546, kCmdApplyAutoSpace = 63545;
constexpr unsigned kCmdDelete = 57632, kCmdSelectAll = 57642, kCmdPasteReplace = 57639;
constexpr unsigned kCmdControllerStyleFirst = 32980, kCmdControllerStyleLast = 32983;
constexpr unsigned kCmdVelocity = 32988, kCmdTempo = 32989, kCmdResetVelocity = 32991, kCmdResetTempo = 32992;
// The velocity and tempo ranges must stay next to each other, since RegisterEditCommands registers
// them as one range from kCmdScaleVelocityFirst to kCmdScaleTempoLast.
constexpr unsigned kCmdScaleVelocityFirst = 33140, kCmdScaleVelocityLast = 33143;
constexpr unsigned kCmdScaleTempoFirst = 33144, kCmdScaleTempoLast = 33147;

// "Image Info" of one page of a scan; a grey page is shown as its automatic threshold gives it.
void ShowPageImageInformation(const std::string& path, int page) {
    // Starts as null because FreeImageHandle runs at the end whether or not the page was loaded.
    images::TImageHandle handle = nullptr;
    if (images::LoadPageHandle(path.c_str(), page + 1, &handle) == images::kImageOk && handle && *handle) {
        images::TPageImage* image = *handle;
        images::TPageImage* shown = image;
        // An image of one bit per pixel is shown directly. Otherwise a second image takes the
        // thresholded copy, and if that fails the copy is freed and set to null, so no dialog
        // appears.
        if (images::GetImageBitCount(image) != 1) {
            shown = images::NewImage();
            if (shown &&
                images::ThresholdImage(shown, image, images::AutoThreshold(image)) != images::kImageOk) {
                images::FreeImage(shown);
                shown = nullptr;
            }
        }
        // The bit count is that of the loaded image and not of the thresholded copy, so the dialog
        // is told the real depth of the scan.
        if (images::ImageDialogUi* ui = images::GetImageDialogUi(); ui && shown)
            ui->ShowImageInfo(shown, images::GetImageBitCount(image), path, page + 1);
        // Only the copy is freed here. The loaded image belongs to the handle and goes with it
        // below; freeing it here as well would free it twice.
        if (shown && shown != image)
            images::FreeImage(shown);
    }
    images::FreeImageHandle(&handle);
}

int32_t ColoringMode() {
    // The low two bits hold the mode and the rest of the value is kept for other uses, so callers
    // mask the result with 3 before comparing it.
    return static_cast<int32_t>(prefs::GetSettingDword(GetProgramOwner(), ProgSetting::kScoreColoringMode));
}

} // namespace

// Registers the page arrangement, the display preferences, voice colouring, undo and redo, the
// page scans, the structure commands and Page Setup.
void CBrevisto4View::RegisterDisplayCommands() {
    // The arrangement of the pages.
    const struct {
        unsigned id;
        int32_t mode;
    } arrangements[] = {{kCmdHorizontal, 0}, {kCmdVertical, 1}, {kCmdFacing, 2}, {kCmdLongView, 3}};
    for (const auto& a : arrangements) {
        OnCommand(a.id, [this, mode = a.mode] { SetPageViewMode(mode); });
        platform::CommandTarget::OnUpdate(a.id, [this, mode = a.mode](platform::CmdUI& cmd) {
            cmd.Enable(GetScore() != nullptr);
            cmd.SetCheck(GetScore() && GetScore()->GetPageViewMode() == mode);
        });
    }
    // Switches kept in the preferences (check boxes there).
    auto flipPref = [this](IPropertiesOwner* owner, uint32_t id) {
        // Without an owner, for instance with no document open, there is nothing to flip.
        if (!owner)
            return;
        owner->SetPrefBool(id, !prefs::GetPrefBool(owner, id));
        UpdateAllViews();
    };
    // Captured by copy, because the helper is a local of this function and the handler runs long
    // after it has returned.
    OnCommand(kCmdShowActiveStaff, [flipPref] { flipPref(GetProgramOwner(), kPrefShowActiveStaff); });
    platform::CommandTarget::OnUpdate(kCmdShowActiveStaff, [](platform::CmdUI& cmd) {
        cmd.SetCheck(prefs::GetPrefBool(GetProgramOwner(), kPrefShowActiveStaff) ? 1 : 0);
    });
    OnCommand(kCmdShowErrorMeasures, [this, flipPref] { flipPref(GetDoc(), kPrefErrorMeasures); });
    platform::CommandTarget::OnUpdate(kCmdShowErrorMeasures, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() != nullptr);
        cmd.SetCheck(GetDoc() && GetDoc()->GetPrefBool(kPrefErrorMeasures) ? 1 : 0);
    });
    OnCommandRange(kCmdPartNamesFirst, kCmdPartNamesLast, [this](unsigned id) {
        if (CBrevisto4Doc* doc = GetDoc()) {
            // The four ids map to the stored values 0 to 3, and the tick below compares with the
            // same difference. A change marks the document as modified.
            doc->SetPrefInt(kPrefPartNames, static_cast<int32_t>(id - kCmdPartNamesFirst));
            UpdateAllViews();
            doc->SetModifiedFlag(true);
        }
    });
    OnUpdateRange(kCmdPartNamesFirst, kCmdPartNamesLast, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() != nullptr);
        cmd.SetCheck(GetDoc() && GetDoc()->GetPrefInt(kPrefPartNames) ==
                                     static_cast<int32_t>(cmd.Id() - kCmdPartNamesFirst));
    });
    OnCommandRange(kCmdLyricsShown, kCmdLyricsHidden, [this](unsigned id) {
        if (CBrevisto4Doc* doc = GetDoc()) {
            // Shown stores 0 and hidden stores 1. The lyric tool in RegisterCommands is greyed
            // while the value is 1. The score is laid out again before the views are drawn.
            doc->SetPrefInt(kPrefHideLyrics, static_cast<int32_t>(id - kCmdLyricsShown));
            if (CScore* score = GetScore())
                score->Repaginate(nullptr);
            UpdateAllViews();
        }
    });
    OnUpdateRange(kCmdLyricsShown, kCmdLyricsHidden, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() != nullptr);
        cmd.SetCheck(GetDoc() && GetDoc()->GetPrefInt(kPrefHideLyrics) ==
                                     static_cast<int32_t>(cmd.Id() - kCmdLyricsShown));
    });
    OnCommand(kCmdPlayAsWritten, [this] {
        CBrevisto4Doc* doc = GetDoc();
        CScore* score = GetScore();
        if (!doc || !score)
            return;
        // A stored value other than 1 becomes 1. The event times are then computed, the MIDI of
        // the systems refreshed and the editor synchronised, in that order, so that the later
        // steps work with the new times.
        doc->SetPrefInt(kPrefPlayAsWritten, doc->GetPrefInt(kPrefPlayAsWritten) == 1 ? 0 : 1);
        score->ComputeAllEventTimes();
        score->RefreshAllSystemMidi();
        if (DropStaleEditor())
            editor_->SyncWithScore();
        UpdateAllViews();
    });
    platform::CommandTarget::OnUpdate(kCmdPlayAsWritten, [this](platform::CmdUI& cmd) {
        cmd.Enable(GetDoc() != nullptr);
        cmd.SetCheck(GetDoc() && GetDoc()->GetPrefInt(kPrefPlayAsWritten) == 1 ? 1 : 0);
    });

    // Voice colouring and the voice the editor works in.
    OnCommandRange(kCmdBlackVoices, kCmdColorByPart,
                   [this](unsigned id) { SetColoringMode(int32_t(id - kCmdBlackVoices)); });
    OnUpdateRange(kCmdBlackVoices, kCmdColorByPart, [](platform::CmdUI& cmd) {
        cmd.SetCheck((ColoringMode() & 3) == static_cast<int32_t>(cmd.Id() - kCmdBlackVoices));
    });
    // Any colouring goes to black voices; from black the key goes to mode 1, whichever mode was in
    // use before.
    OnCommand(kCmdSwitchVoiceMode, [this] { SetColoringMode((ColoringMode() & 3) != 0 ? 0 : 1); });
    OnCommandRange(kCmdVoiceFirst, kCmdVoiceLast, [this](unsigned id) {
        if (!editor_)
            return;
        editor_->currentVoice = static_cast<int>(id) - 299;
        ShowVoiceButton();
    });
    OnUpdateRange(kCmdVoiceFirst, kCmdVoiceLast, [this](platform::CmdUI& cmd) {
        cmd.Enable(editor_ != nullptr);
        cmd.SetCheck(editor_ && editor_->currentVoice == static_cast<int>(cmd.Id()) - 299 ? 1 : 0);
    });
    OnCommand(platform::ids::ID_VOICE_COLOR, [this] { ShowVoiceMenu(); });
    platform::CommandTarget::OnUpdate(platform::ids::ID_VOICE_COLOR, [this](platform::CmdUI& cmd) {
        // The voice menu is offered only in colouring mode 1, not with black voices or colouring
        // by part.
        cmd.Enable(editor_ != nullptr && (ColoringMode() & 3) == 1);
        cmd.SetCheck((CPaletteSet::Get().GetEditMode() & editmode::kVoice) ? 1 : 0);
    });

    // Undo and redo measure the score again, as a change of sizes needs.
    const struct {
        unsigned id;
        bool undo;
    } steps[] = {{platform::ids::ID_EDIT_UNDO, true}, {platform::ids::ID_EDIT_REDO, false}};
    for (const auto& st : steps) {
        OnCommand(st.id, [this, undo = st.undo] {
            CBrevisto4Doc* doc = GetDoc();
            if (!doc)
                return;
            if (undo)
                doc->Undo();
            else
                doc->Redo();
            // The order matters: sizes first, then the layout, then the event times, and the views
            // last so that they draw the finished result.
            MeasureScore();
            if (CScore* score = GetScore()) {
                score->Repaginate(nullptr);
                score->Repaginate(nullptr);
                score->ComputeAllEventTimes();
            }
            UpdateAllViews();
        });
        // Enabled while the document's history has a step to take.
        platform::CommandTarget::OnUpdate(st.id, [this](platform::CmdUI& cmd) {
            CBrevisto4Doc* doc = GetDoc();
            // The document's own handler sets the state of the item; the view disables it only
            // when there is no document or the document does not handle the id.
            if (!doc || !doc->OnCmdMsg(cmd.Id(), &cmd))
                cmd.Enable(false);
        });
    }

    // The scans of the pages.
    OnCommand(kCmdAssociateImages, [this] { OnAssociateImageFiles(); });
    platform::CommandTarget::OnUpdate(kCmdAssociateImages,
                                      [this](platform::CmdUI& cmd) { cmd.Enable(GetScore() != nullptr); });
    OnCommand(kCmdImageInformation, [this] {
        int page = 0;
        // Without a usable editor the path is empty and HasImageName stops the command. Otherwise
        // GetPageName also fills in the page index counted from 0, as ShowPageImageInformation
        // expects.
        if (const std::string path = DropStaleEditor() ? editor_->GetPageName(&page) : std::string();
            HasImageName(path))
            ShowPageImageInformation(path, page);
    });
    platform::CommandTarget::OnUpdate(kCmdImageInformation, [this](platform::CmdUI& cmd) {
        cmd.Enable(DropStaleEditor() && HasImageName(editor_->GetPageName()));
    });
    // The structure commands on the editor's current line and row, each one undo step of the editor; the
    // ossia commands at the point where the context menu was opened.
    const struct {
        unsigned id;
        void (CScoreEditor::*edit)();
        // Null means that the command needs no more than a usable editor.
        bool (CScoreEditor::*enabled)();
    } structure[] = {{kCmdInsertSystemAbove, &CScoreEditor::InsertSystemAbove, nullptr},
                     {kCmdInsertSystemBelow, &CScoreEditor::InsertSystemBelow, nullptr},
                     {kCmdRemoveSystem, &CScoreEditor::RemoveSystems, nullptr},
                     {kCmdInsertStaffAbove, &CScoreEditor::InsertStaffAbove, nullptr},
                     {kCmdInsertStaffBelow, &CScoreEditor::InsertStaffBelow, nullptr},
                     {kCmdRemoveStaff, &CScoreEditor::RemoveStaff, &CScoreEditor::CanRemoveStaff},
                     {kCmdRemovePart, &CScoreEditor::RemovePart, &CScoreEditor::CanRemovePart}};
    for (const auto& c : structure) {
        OnCommand(c.id, [this, edit = c.edit] {
            if (!DropStaleEditor())
                return;
            ((*editor_).*edit)();
            if (CBrevisto4Doc* doc = GetDoc())
                doc->UpdateAllViews(nullptr, HINT_GENERAL);
            update();
        });
        platform::CommandTarget::OnUpdate(c.id, [this, enabled = c.enabled, id = c.id](platform::CmdUI& cmd) {
            if (!DropStaleEditor()) {
                cmd.Enable(false);
                return;
            }
            // Inserting a staff asks with an argument, true for below, so its test can't stand in
            // the table of argumentless methods and is handled here.
            if (id == kCmdInsertStaffAbove || id == kCmdInsertStaffBelow)
                cmd.Enable(editor_->CanInsertStaff(id == kCmdInsertStaffBelow));
            else
                cmd.Enable(!enabled || ((*editor_).*enabled)());
        });
    }
    OnCommandRange(kCmdInsertOssiaAbove, kCmdRemoveOssia, [this](unsigned id) {
        if (!DropStaleEditor())
            return;
        // ShowContextMenu stored the click in the view's own coordinates. It is converted only
        // now, so that it matches the scroll position and zoom at the time of the command.
        const platform::Point at = ClientToContent(lastClick_);
        if (id == kCmdRemoveOssia)
            editor_->RemoveOssia(at);
        else
            editor_->InsertOssia(at, id == kCmdInsertOssiaBelow);
        if (CBrevisto4Doc* doc = GetDoc())
            doc->UpdateAllViews(nullptr, HINT_GENERAL);
        update();
    });
    OnUpdateRange(kCmdInsertOssiaAbove, kCmdRemoveOssia, [this](platform::CmdUI& cmd) {
        // Inserting an ossia needs just an editor; removing one also depends on the editor's own
        // test.
        cmd.Enable(DropStaleEditor() && (cmd.Id() != kCmdRemoveOssia || editor_->CanRemoveOssia()));
    });
    // Page Setup works in the preview: Apply stays there to try again, OK returns to the main view.
    OnCommand(ID_PAGE_SETUP, [this] {
        if (!DropStaleEditor())
            return;
        if (!InPrintPreview())
            OnPrintPreview();
        // Tested again because entering the preview updates the views, after which the earlier
        // answer about the editor may no longer hold.
        if (!DropStaleEditor())
            return;
        TakeScanLayoutSnapshot();
        const bool done = editor_->PageSetup();
        UpdateAllViews();
        // Must come before the return to the main view. In the preview it only leaves the wish to
        // open the Scan View window in saved_, and OnReturnToMainView reads that and then discards
        // saved_.
        WatchScanLayout();
        if (done)
            OnReturnToMainView();
    });
    platform::CommandTarget::OnUpdate(ID_PAGE_SETUP, [this](platform::CmdUI& cmd) {
        cmd.Enable(DropStaleEditor() && !IsImagePane() && GetScore() && GetScore()->GetPartCount() > 0);
    });
}

void CBrevisto4View::UnifyScore() {
    if (IsImagePane())
        return;
    // Right after a recognition the editor of the new score may not be made yet.
    if (!DropStaleEditor())
        OnUpdate(nullptr, HINT_GENERAL, nullptr);
    // The update above is meant to supply an editor but may not have done so, hence the second
    // test.
    if (!DropStaleEditor())
        return;
    TakeScanLayoutSnapshot();
    editor_->UnifyScore();
    UpdateAllViews();
    WatchScanLayout();
}

void CBrevisto4View::SetDocumentBusy(bool busy) {
    if (CBrevisto4Doc* doc = GetDoc())
        doc->SetBusy(busy);
    update();
}

// Passes commands on to the table, but first commits an open text box so that a command works on
// the finished text. When cmdUi is given, the call merely asks for an item's state, and such a
// query must not end the user's typing.
bool CBrevisto4View::OnCmdMsg(unsigned id, platform::CmdUI* cmdUi) {
    namespace ids = platform::ids;
    // These commands act on the text in the box itself, so they must find it still open.
    const bool boxCommand = id == ids::ID_EDIT_COPY || id == ids::ID_EDIT_CUT || id == ids::ID_EDIT_PASTE ||
                            id == kCmdPasteReplace || id == kCmdDelete;
    // The scores are compared so that a box left in an editor of another score is not committed.
    if (!cmdUi && !boxCommand && editor_ && editor_->HasTextBox() && editor_->GetScore() == GetScore()) {
        editor_->CommitTextEdit(true);
        update();
    }
    return platform::CommandTarget::OnCmdMsg(id, cmdUi);
}

void CBrevisto4View::RegisterEditCommands() {
    namespace ids = platform::ids;
    auto withEditor = [this](auto edit) {
        // Like the helper of the same name in RegisterCommands, but it takes something callable
        // with the editor, so that commands with arguments or several steps can use the same guard
        // and refresh.
        return [this, edit] {
            if (!DropStaleEditor())
                return;
            edit(*editor_);
            UpdateAllViews();
        };
    };
    auto enabledWithEditor = [this](platform::CmdUI& cmd) { cmd.Enable(editor_ != nullptr); };
    // The edits of the selection, each one undo step of the editor.
    const struct {
        unsigned id;
        void (CScoreEditor::*edit)();
    } edits[] = {{kCmdBeamNotes, &CScoreEditor::BeamNotes},
                 {kCmdSplitVoices, &CScoreEditor::SplitVoices},
                 {kCmdVerticalAlignment, &CScoreEditor::AlignStems},
                 {kCmdSwapStems, &CScoreEditor::SwapStems},
                 {kCmdHalfBeams, &CScoreEditor::FlipHalfBeams},
                 {kCmdDeleteArticulations, &CScoreEditor::DeleteSelectedArticulations},
                 {kCmdDefaultVoices, &CScoreEditor::DefaultVoices},
                 {kCmdApplyAutoBeams, &CScoreEditor::ApplyAutoBeams},
                 {kCmdApplyAutoSpace, &CScoreEditor::ApplyAutoSpace},
                 {kCmdResetVelocity, &CScoreEditor::ResetVelocities},
                 {kCmdResetTempo, &CScoreEditor::ResetTempi},
                 {ids::ID_EDIT_COPY, &CScoreEditor::Copy},
                 {ids::ID_EDIT_CUT, &CScoreEditor::Cut}};
    for (const auto& e : edits) {
        OnCommand(e.id, withEditor([edit = e.edit](CScoreEditor& editor) { (editor.*edit)(); }));
        platform::CommandTarget::OnUpdate(e.id, enabledWithEditor);
    }
    OnCommand(kCmdSelectAll, withEditor([](CScoreEditor& editor) { editor.SelectAll(0, 0, 0); }));
    platform::CommandTarget::OnUpdate(kCmdSelectAll, enabledWithEditor);
    // "Transpose": the sheet over the editor's selection or part, one undo step of the document.
    OnCommand(ids::ID_TRANSPOSE, [this] {
        CBrevisto4Doc* doc = GetDoc();
        // Registered without the helper because the command needs the document's undo recorder as
        // well as the editor.
        if (!DropStaleEditor() || !doc || !doc->GetUndoRecorder())
            return;
        RunTransposeCommand(*editor_, *doc->GetUndoRecorder(), GetProgramOwner(), this);
        UpdateAllViews();
    });
    platform::CommandTarget::OnUpdate(ids::ID_TRANSPOSE, enabledWithEditor);
    // "Delete" is the Delete key of an open text box.
    OnCommand(kCmdDelete, withEditor([](CScoreEditor& editor) {
                  // True means that an open text box has used up the key. Going on would also
                  // delete the selection behind the box.
                  if (editor.OnTextEditKey(Qt::Key_Delete, false))
                      return;
                  editor.DeleteSelection();
                  // Removing objects changes the layout, so the score is paginated again before
                  // the helper refreshes the views.
                  if (CScore* score = editor.GetScore())
                      score->Repaginate(nullptr);
              }));
    platform::CommandTarget::OnUpdate(kCmdDelete, enabledWithEditor);
    // Paste and Paste Replace: the next click places the clipboard's measures.
    const struct {
        unsigned id;
        uint32_t mode;
    } pastes[] = {{ids::ID_EDIT_PASTE, editmode::kPaste}, {kCmdPasteReplace, editmode::kPasteReplace}};
    for (const auto& p : pastes) {
        OnCommand(p.id, [this, mode = p.mode] {
            // With an open text box the clipboard's text goes into it; else the paste mode (in the palette's
            // mode word) places the clipboard's measures at the next click.
            if (DropStaleEditor() && editor_->HasTextBox()) {
                editor_->PasteText();
                update();
                return;
            }
            CPaletteSet& palette = CPaletteSet::Get();
            // Giving the command again does not leave the paste mode; it is set only if it is not
            // active yet.
            if (!(palette.GetEditMode() & mode)) {
                palette.SetEditMode(editmode::kToolMask, mode);
                UpdateToolCursor();
            }
            UpdateAllViews();
        });
        platform::CommandTarget::OnUpdate(p.id, enabledWithEditor);
    }
    // The graphical controllers.
    OnCommandRange(kCmdControllerStyleFirst, kCmdControllerStyleLast, [this](unsigned id) {
        const int style = static_cast<int>(id - kCmdControllerStyleFirst);
        // Choosing the style already in use changes nothing and skips the refresh.
        if (DropStaleEditor() && editor_->GetControllerStyle() != style) {
            editor_->SetControllerStyle(style);
            UpdateAllViews();
        }
    });
    OnUpdateRange(kCmdControllerStyleFirst, kCmdControllerStyleLast, [this](platform::CmdUI& cmd) {
        cmd.Enable(editor_ != nullptr);
        cmd.SetCheck(editor_ &&
                     editor_->GetControllerStyle() == static_cast<int>(cmd.Id() - kCmdControllerStyleFirst));
    });
    const struct {
        unsigned id;
        bool velocity;
    } kinds[] = {{kCmdVelocity, true}, {kCmdTempo, false}};
    for (const auto& k : kinds) {
        OnCommand(k.id, [this, velocity = k.velocity] {
            if (!DropStaleEditor() || IsImagePane())
                return;
            if (velocity)
                editor_->ShowVelocityControllers();
            else
                editor_->ShowTempoControllers();
            UpdateAllViews();
            UpdateToolCursor();
        });
        platform::CommandTarget::OnUpdate(k.id, [this, velocity = k.velocity](platform::CmdUI& cmd) {
            cmd.Enable(editor_ != nullptr);
            // Ticked only while the controllers are visible and of this kind. Hidden controllers
            // untick both items.
            const bool shown =
                editor_ && !editor_->ControllersHidden() &&
                (velocity ? editor_->ShowsVelocityControllers() : editor_->ShowsTempoControllers());
            cmd.SetCheck(shown ? 1 : 0);
        });
    }
    OnCommandRange(kCmdScaleVelocityFirst, kCmdScaleTempoLast, [this](unsigned id) {
        if (!DropStaleEditor())
            return;
        const bool velocity = id <= kCmdScaleVelocityLast;
        const unsigned first = velocity ? kCmdScaleVelocityFirst : kCmdScaleTempoFirst;
        // Four steps of 0.2 in each half of the range: 33140 gives 0.2 and 33143 gives 0.8 for
        // velocities, and 33144 starts again at 0.2 for tempi. Working from the matching first id
        // keeps both halves on the same scale.
        const double factor = (id - first + 1) * 0.2;
        if (velocity)
            editor_->ScaleVelocities(factor);
        else
            editor_->ScaleTempi(factor);
        UpdateAllViews();
    });
    OnUpdateRange(kCmdScaleVelocityFirst, kCmdScaleTempoLast, enabledWithEditor);
}

// Sets the arrangement of the pages in the score and the status bar, and trades the image pane for
// the Scan View window when Long View begins or ends. The arrangement belongs to the score, so
// views of the same score share it.
void CBrevisto4View::SetPageViewMode(int32_t mode) {
    CScore* score = GetScore();
    if (!score)
        return;
    score->SetPageViewMode(mode);
    if (CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr)
        if (CBVStatusBar* bar = frame->StatusBar()) {
            bar->pageViewMode = mode;
            bar->UpdatePaneStates();
        }
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    const bool split = frame && frame->RowCount() == 2;
    CZoomWnd& scan = CZoomWnd::Instance();
    if (mode == 3) {
        // A long strip cannot stand beside the page scans: the Scan View window takes the image pane's place.
        if (split && !scan.IsVisible()) {
            // Both panes are marked, since showing the window deletes row 0 and the pane that
            // remains must still know that Long View opened it.
            for (int row = 0; row < 2; ++row)
                if (CBrevisto4View* pane = frame->PaneView(row))
                    pane->scanViewRequest_ = true;
            OnScanViewCommand(ID_SCAN_SHOW);
        }
    } else {
        // Leaving Long View closes the window only if entering it had opened it, and the toggle
        // then splits the frame again. A window the user opened himself is not marked and stays.
        if (scanViewRequest_ && scan.IsVisible() && !split)
            OnScanViewCommand(ID_SCAN_SHOW);
        scanViewRequest_ = false;
    }
    update();
    UpdateAllViews();
}

void CBrevisto4View::SetColoringMode(int32_t mode) {
    IPropertiesOwner* program = GetProgramOwner();
    if (!program)
        return;
    // Replaces the low two bits and keeps the others. With 6 stored, mode 1 gives (6 & ~3) | 1 =
    // 5.
    program->SetSettingDword(ProgSetting::kScoreColoringMode,
                             static_cast<uint32_t>((ColoringMode() & ~3) | (mode & 3)));
    // The button's images depend on whether voices are coloured, so it is renewed after the
    // setting is stored.
    ShowVoiceButton();
    UpdateAllViews();
}

void CBrevisto4View::ShowVoiceButton() {
    CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr;
    // The button needs the main frame and an editor; the voice number is the editor's, while the
    // colouring is a program setting.
    if (frame && editor_)
        frame->SetVoiceButtonImages(editor_->currentVoice, (ColoringMode() & 3) != 0);
}

void CBrevisto4View::ShowVoiceMenu() {
    if (!editor_)
        return;
    CPaletteSet& palette = CPaletteSet::Get();
    // Opening the menu also enters voice mode, even if the user then closes it without choosing a
    // voice.
    if (!(palette.GetEditMode() & editmode::kVoice)) {
        palette.SetEditMode(editmode::kToolMask, editmode::kVoice);
        UpdateToolCursor();
    }
    // Each voice with a swatch of its colour, the current one ticked.
    QMenu menu(this);
    for (unsigned id = kCmdVoiceFirst; id < kCmdVoiceLast; ++id) {
        const int n = static_cast<int>(id) - 299;
        // The loaded text serves as a format string for n, so it must contain exactly one integer
        // placeholder in each language.
        const QString text = n == 5 ? QString::fromStdString(platform::LoadString(kIdsAllVoices))
                                    : QString::asprintf(platform::LoadString(kIdsVoiceN).c_str(), n);
        // The colours of the voices follow the preference for all voices: voice 2 reads 1552 + 2 =
        // 1554.
        const uint32_t colour =
            prefs::GetPrefDword(GetProgramOwner(), kPrefAllVoicesColour + (n == 5 ? 0 : n));
        QPixmap swatch(16, 16);
        // Red is in the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255. QColor's own
        // numeric form has red and blue the other way round, so the bytes are taken apart here.
        swatch.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
        QAction* action = menu.addAction(QIcon(swatch), text);
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(editor_->currentVoice == n);
    }
    CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr;
    const QRect button = frame ? frame->GetVoiceColorButtonRect() : QRect();
    // If the button has no valid place, the menu opens at the mouse pointer.
    const QPoint at = button.isValid() ? button.bottomLeft() : QCursor::pos();
    // The choice is sent as an ordinary command, so OnCmdMsg commits an open text box first and
    // the range handler sets the voice. A menu closed without a choice gives null.
    if (QAction* chosen = menu.exec(at))
        OnCmdMsg(chosen->data().toUInt(), nullptr);
}

// Lets the user assign image files to the pages and writes back only the rows that differ. The
// score is left alone until the dialog is accepted.
void CBrevisto4View::OnAssociateImageFiles() {
    CBrevisto4Doc* doc = GetDoc();
    CScore* score = GetScore();
    if (!doc || !score)
        return;
    std::vector<CPageImageRow> rows;
    score->ListPageImages(rows);
    CImgList list;
    // The list is filled in the order of rows, as the comparison after the dialog pairs the two by
    // position.
    for (const CPageImageRow& row : rows)
        list.AddItem(row.path, row.page, row.pagesInFile, row.tag, row.index);
    CAssociateDlg dialog(GetProgramOwner(), &list, score->GetPartCount(), this);
    if (dialog.DoModal() != platform::IDOK)
        return;
    const std::string folder = CPageImageList::FolderOf(doc->GetPathName());
    bool changed = false;
    // Bounded by both lengths, since item i is compared with row i. Rows with the same path and
    // page are skipped, so an accepted dialog without changes does not mark the document as
    // modified.
    for (int i = 0; i < list.GetCount() && i < static_cast<int>(rows.size()); ++i) {
        const CImgItem* item = list.GetAt(i);
        const CPageImageRow& before = rows[static_cast<size_t>(i)];
        if (!item || (item->path == before.path && item->page == before.page))
            continue;
        score->SetPageImage(item->part, item->pageIndex, item->path, item->page, folder);
        changed = true;
    }
    if (changed)
        doc->SetModifiedFlag(true);
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    // An unsplit frame gets its image pane as soon as the score has page images, even if this
    // dialog changed none of them.
    if (frame && frame->RowCount() < 2 && score->HasPageImages())
        frame->SplitRow(ClientSize().height() / 2);
    doc->UpdateAllViews(nullptr, HINT_REFRESH_CACHES);
}

void CBrevisto4View::ShowContextMenu(QPoint client) {
    // Stored before the menu opens, because the ossia commands read it when one of them is chosen.
    lastClick_ = client;
    CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr;
    if (!frame)
        return;
    const std::vector<platform::MenuItemDef> items = MenuFor(IDR_SCORE_CONTEXT);
    if (items.empty())
        return;
    QMenu menu(this);
    // The first entry of the resource is just the holder of the real items, so its children fill
    // the menu.
    platform::FillMenu(&menu, items.front().children, frame->Commands());
    // The items take their states before the menu shows.
    frame->Commands().UpdateAll();
    menu.exec(mapToGlobal(client));
}

} // namespace app
