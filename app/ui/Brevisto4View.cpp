/*
 * Runs one pane of a score window: a CScoreEditor draws the pages and handles the clicks, while
 * the view supplies scrolling, zoom, rulers, timers and the status-bar texts. The editor is made
 * in OnUpdate once the document has a score, and DropStaleEditor discards it when that score is
 * replaced, so the mouse, paint and timer paths run that check before using it. A change to the
 * score goes out through the document's UpdateAllViews and comes back in OnUpdate, which repaints
 * the page areas that differ. Painting uses cached page pictures, and the ones still to be drawn
 * are left to idle steps queued by zero-length timers.
 */
#include "app/ui/Brevisto4View.h"

#include "app/Brevisto4Doc.h"
#include "app/ui/BVStatusBar.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PendingView.h"
#include "app/ui/RecogReportDlg.h"
#include "app/ui/TaskDlg.h"
#include "app/ui/ZazFrame.h"
#include "editing/PaletteSet.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "platform/QtDeviceContext.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "playback/PlayHints.h"
#include "render/SynchronizeHint.h"
#include "render/TextBlock.h"
#include "render/painters/LyricsPainter.h"
#include "render/painters/TextPainter.h"
#include "score/ETextStyleMgr.h"
#include "score/Measure.h"
#include "score/PageImageList.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemBlock.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <cmath>

namespace app {

namespace {

constexpr unsigned kIdsPleaseWait = 63056; // "Please Wait..."
constexpr unsigned kIdsPageStatus = 24695; // " Page %d / %d"
constexpr unsigned kIdsRetrievedFile = 50036;
// Status-bar panes by their place: page, cursor position, page format, zoom.
constexpr unsigned kPanePage = CBVStatusBar::ID_PANE_PAGE;
constexpr unsigned kPanePosition = CBVStatusBar::ID_PANE_SIZE;
constexpr unsigned kPaneFormat = CBVStatusBar::ID_PANE_PAGE_IMAGE;
constexpr unsigned kPaneZoom = CBVStatusBar::ID_PANE_ZOOM;
// Width of the ruler bands along the top and left edges. Content begins this many pixels in, so a
// window position becomes a content position by subtracting it and adding the scroll position.
constexpr int kRulerOffset = CScoreRuler::kBand;
// Page units in a centimetre and in an inch.
constexpr double kUnitsPerCm = 3600.0;
// The two scales agree with each other: 9144 / 3600 = 2.54 centimetres to the inch.
constexpr double kUnitsPerInch = 9144.0;

// Null when there is no application object or no main frame, so callers test the result before
// using it.
CBVStatusBar* StatusBar() {
    CBrevisto4App* app = CBrevisto4App::Get();
    CMainFrame* frame = app ? app->MainFrame() : nullptr;
    return frame ? frame->StatusBar() : nullptr;
}

platform::FontRef MessageFont() {
    platform::FontDesc desc;
    desc.faceName = "Arial";
    desc.height = -13;
    desc.weight = 400;
    return platform::Font::Create(desc);
}

} // namespace

CBrevisto4View::CBrevisto4View() {
    setProperty("bvViewKind", VIEW_SCORE);
    setMinimumSize(120, 90);
    SetRulerOffsets(kRulerOffset, kRulerOffset);
    hRuler_.SetOwner(this);
    vRuler_.SetOwner(this);
    // The window is shared by all score views and each new view makes this call. The parent is
    // null when there is no application object.
    CZoomWnd::Instance().CreateOnce(CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr);
    minuteTimer_.setInterval(kMinuteMs);
    startupTimer_.setInterval(kStartupMs);
    busyTimer_.setInterval(kBusyMs);
    connect(&minuteTimer_, &QTimer::timeout, this, [this] { OnTimer(TIMER_MINUTE); });
    connect(&startupTimer_, &QTimer::timeout, this, [this] { OnTimer(TIMER_STARTUP); });
    connect(&busyTimer_, &QTimer::timeout, this, [this] { OnTimer(TIMER_BUSY); });
    // Polls from construction until the document is ready, and OnTimer stops it then. The busy
    // timer is started by OnDraw and the minute timer by OnInitialUpdate.
    startupTimer_.start();
    RegisterCommands();
}

CBrevisto4View::~CBrevisto4View() {
    // The main frame's record of the active score view clears itself.
    CZoomWnd& scan = CZoomWnd::Instance();
    // A result of 0 empties the shared window, so that it does not go on showing a scan after the
    // views have gone. After Retire this call is made a second time for the same view.
    if (scan.RemoveView(this) == 0) {
        scan.SetImage(nullptr, 0);
        scan.Refresh(nullptr, 0, true);
    }
}

// Takes the view out of service while the object itself lives on. The timers stop first so that no
// tick arrives half way, the document is told before AttachDocument forgets it, and the editor
// goes last. A zero-length timer queued earlier can still fire afterwards: RepaintChangedPages
// then finds no document and RefreshStalePages no editor, and both return.
void CBrevisto4View::Retire() {
    minuteTimer_.stop();
    startupTimer_.stop();
    busyTimer_.stop();
    for (auto& [id, timer] : editorTimers_)
        timer->stop();
    CZoomWnd::Instance().RemoveView(this);
    if (platform::Document* doc = GetDocument())
        doc->RemoveView(this);
    AttachDocument(nullptr);
    editor_.reset();
}

// Null both without a document and when the attached document is of another class.
CBrevisto4Doc* CBrevisto4View::GetDoc() const {
    return dynamic_cast<CBrevisto4Doc*>(GetDocument());
}

CScore* CBrevisto4View::GetScore() const {
    CBrevisto4Doc* doc = GetDoc();
    return doc ? doc->GetScore() : nullptr;
}

const IPropertiesOwner* CBrevisto4View::GetDocumentPrefs() const {
    return GetDoc();
}

// In a split frame each pane gets the other one. The top pane of an unsplit frame gets itself, so
// callers must compare the result with this before forwarding anything, or they would call
// themselves.
CBrevisto4View* CBrevisto4View::GetPartnerPane() const {
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    if (!frame)
        return nullptr;
    CBrevisto4View* top = frame->PaneView(0);
    if (top == this && frame->RowCount() == 2)
        return frame->PaneView(1);
    return top;
}

// --- updates ----------------------------------------------------------------------------------------

bool CBrevisto4View::DropStaleEditor() {
    // The document made or read another score: the editor of the old one goes with it.
    if (editor_ && editor_->GetScore() != GetScore()) {
        // With painted_ cleared as well, the next repaint covers the whole window instead of
        // comparing against the picture of the old score.
        editor_.reset();
        painted_ = false;
    }
    // While the document is being made or read, a worker may be replacing the score's parts and pages:
    // nothing here reads them until it is done.
    if (const CBrevisto4Doc* doc = GetDoc(); doc && !doc->IsReady())
        return false;
    // True means that the editor exists, belongs to the document's current score and that the
    // document is ready, so callers can use editor_ without further tests.
    return editor_ != nullptr;
}

bool CBrevisto4View::VoicesColoured() {
    // The low two bits of the setting decide: 1, 2 and 3 give true, while 0 and 4 give false.
    return (static_cast<int32_t>(prefs::GetSettingDword(GetProgramOwner(), ProgSetting::kScoreColoringMode)) &
            3) != 0;
}

void CBrevisto4View::OnUpdate(platform::DocView*, intptr_t hint, void* hintObject) {
    CBrevisto4Doc* doc = GetDoc();
    // A missing editor alone does not end the update, since the next step makes one. A document
    // still being made or read does, because its score may not be touched yet.
    if (!DropStaleEditor() && doc && !doc->IsReady())
        return;
    if (!editor_) {
        if (!doc || !doc->GetScore())
            return;
        // SetZoom hands the zoom on only when there is an editor, so a zoom chosen earlier is
        // known to the view alone and has to be passed on here.
        editor_ = std::make_unique<CScoreEditor>(doc->GetScore(), doc->GetUndoRecorder(), this);
        editor_->SetZoom(zoom_);
    }
    CScore* score = editor_->GetScore();
    // A layout counter different from the editor's snapshot means the score has moved on since the
    // editor last matched it. When the sync returns false, the page data below cannot be relied on
    // and the update ends.
    if (score->GetLayoutCounter() != editor_->GetLayoutSnapshot() && !editor_->SyncWithScore())
        return;
    const bool coloured = VoicesColoured();
    // The preference is compared on each update, so a changed setting takes effect with the next
    // hint of whatever kind. Pictures drawn with the former colouring are refreshed and the whole
    // window is repainted.
    if (editor_->DrawContext().voiceColouring != coloured) {
        editor_->DrawContext().voiceColouring = coloured;
        editor_->Refresh();
        painted_ = false;
        update();
    }
    switch (hint) {
    case HINT_GENERAL: {
        const platform::Size extent = editor_->GetZoomedPageExtent();
        const QSize client = ClientSize();
        // A quarter of the window is added past the pages, so that the last one can be scrolled
        // clear of the edge: an extent of 800 in a window 400 wide gives 900.
        const int w = extent.cx + client.width() / 4;
        const int h = extent.cy + client.height() / 4;
        if (!IsImagePane()) {
            ShowPageStatus(editor_->GetPageNumber() + 1, editor_->GetPartPageCount());
            ShowPageFormatStatus(editor_->GetPageFormatText());
            ShowZoomStatus(static_cast<int>(std::ceil(GetZoomPercent())));
        }
        if (paneCount_ != 0 && !IsImagePane())
            FillRulers();
        RepaintChangedPages();
        // At zoom_ 1 a pixel stands for 100 page units, so a centimetre of 3600 units is 36
        // pixels. The scroll line is therefore one centimetre of paper at any zoom, for example 54
        // pixels at zoom_ 1.5.
        const int line = static_cast<int>(zoom_ * 36);
        SetScrollSizes(w, h, line, line);
        if (CZoomWnd::Instance().IsVisible())
            CZoomWnd::Instance().Refresh(nullptr, 0, true);
        break;
    }
    case HINT_PLAY_HIGHLIGHT:
        // The pointer arrives untyped, so it is first turned back into CHint* and only then cast
        // down. The sender must therefore pass it as a CHint*, and this hint value must come with
        // a CPlayHighlight.
        if (hintObject && !IsImagePane())
            ShowPlayHighlight(*static_cast<const CPlayHighlight*>(static_cast<CHint*>(hintObject)));
        break;
    case HINT_REFRESH_CACHES:
        editor_->Refresh();
        painted_ = false;
        update();
        break;
    case kHintSynchronize:
        break; // the MIDI views align their time ranges to a CSynchronizeHint
    default:
        break; // the MIDI views' other hints
    }
}

void CBrevisto4View::ShowPlayHighlight(const CPlayHighlight& highlight) {
    CNoteChunk* note = highlight.noteChunk;
    // A hint may carry just the MIDI event, and its note is then looked up from it. An event that
    // stems from another kind of score object gives null here and nothing is highlighted.
    if (!note && highlight.noteEvent)
        note = dynamic_cast<CNoteChunk*>(highlight.noteEvent->GetScoreObject());
    if (!note || !editor_)
        return;
    if (highlight.on)
        FollowPlayedNote(note);
    // A tie chain sounds as one note; a damaged chain that loops back is walked no further than its length.
    constexpr int kMaxChain = 4096;
    // Goes back to the head of the chain and then forward through it, so every tied note gets the
    // same state whichever one was reported: for the second of three, the walk returns to the
    // first and then marks all three.
    CNoteChunk* first = note;
    for (int k = 0; k < kMaxChain && first->GetTiedPrevious(); ++k)
        first = first->GetTiedPrevious();
    CNoteChunk* n = first;
    for (int k = 0; k < kMaxChain && n; ++k, n = n->GetTiedNext()) {
        if (highlight.on)
            n->Highlight();
        else
            n->Unhighlight();
    }
    // A chord sends several highlights in quick succession. The flag lets them share one repaint,
    // which runs when the event loop is next idle. With this as the timer's context, Qt drops the
    // call if the view is destroyed first.
    if (!highlightRepaintPending_) {
        highlightRepaintPending_ = true;
        QTimer::singleShot(0, this, [this] {
            highlightRepaintPending_ = false;
            RepaintChangedPages();
        });
    }
}

// Scrolls so that the system holding the note is in view, and returns true only when it scrolled.
// The first page slot that contains the system decides, and a note without a stem, measure or
// system is ignored.
bool CBrevisto4View::FollowPlayedNote(const CNoteChunk* note) {
    CMeasure* measure = note->GetStem() ? note->GetStem()->GetMeasure() : nullptr;
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    CScore* score = editor_ ? editor_->GetScore() : nullptr;
    if (!system || !score)
        return false;
    for (int slot = 0; slot < editor_->GetPageSlotCount(); ++slot) {
        CPageLayout* page = score->GetPage(slot);
        CSystemBlock* block = page ? page->FindBlockOfSystem(system) : nullptr;
        if (!block)
            continue;
        const platform::Rect pageRect = editor_->GetPageRect(slot);
        CScoreDrawContext& dc = editor_->DrawContext();
        const int top = pageRect.top + dc.ToDevice(page->GetBlockTop(block));
        const int bottom = top + dc.ToDevice(block->GetHeight());
        const platform::Point s = CScrView::GetScrollPosition();
        const QSize client = ClientSize();
        const int visibleBottom = s.y + client.height() - kRulerOffset;
        const int visibleRight = s.x + client.width() - kRulerOffset;
        int x = s.x, y = s.y;
        // A block that is not wholly visible is placed an eighth of the visible height below the
        // top edge: with 800 visible pixels and a block at 1000, y becomes 900. A block taller
        // than the window never fits, but it yields the same target each time, so the comparison
        // below ends the scrolling.
        if (top < s.y || bottom > visibleBottom)
            y = std::max(0, top - (client.height() - kRulerOffset) / 8);
        // Sideways only the page's left edge counts, so a page wider than the window does not make
        // the view jump while its left edge is in sight.
        if (pageRect.left < s.x || pageRect.left >= visibleRight)
            x = std::max(0, pageRect.left);
        if (x == s.x && y == s.y)
            return false;
        ScrollTo(x, y);
        return true;
    }
    return false;
}

// The visible part of the pages in content coordinates. The ruler bands cover kRulerOffset pixels
// on each axis, so the right and bottom edges lie that much short of the scroll position plus the
// window size.
platform::Rect CBrevisto4View::VisibleContent() const {
    const platform::Point s = CScrView::GetScrollPosition();
    const QSize client = ClientSize();
    return {s.x, s.y, s.x + client.width() - kRulerOffset, s.y + client.height() - kRulerOffset};
}

void CBrevisto4View::KeepShownPageCurrent() {
    if (!editor_ || IsImagePane() || !GetDocument())
        return;
    const platform::Rect visible = VisibleContent();
    const int pageSlots = editor_->GetPageSlotCount();
    // The current page stays current as long as any part of it is visible, so a small scroll does
    // not switch pages while the user works near a page break.
    if (pageSlots <= 0 || editor_->GetPageRect(editor_->GetPageIndex()).Intersects(visible))
        return;
    // The page that fills most of the window.
    platform::Rect best;
    int64_t bestArea = 0;
    for (int slot = 0; slot < pageSlots; ++slot) {
        const platform::Rect shown = platform::Rect::Intersection(editor_->GetPageRect(slot), visible);
        const int64_t area = int64_t{shown.Width()} * shown.Height();
        // With 200 x 600 pixels of one page showing and 500 x 600 of the next, 300000 beats 120000
        // and the second wins. On a tie the earlier slot stays, because the comparison is strict.
        if (area > bestArea) {
            bestArea = area;
            best = shown;
        }
    }
    // The centre of the visible part is sure to lie on the chosen page, so it serves as the point
    // by which the editor finds that page.
    if (bestArea == 0 || !editor_->SetPageFromPoint(best.Center()))
        return;
    ShowPageStatus(editor_->GetPageNumber() + 1, editor_->GetPartPageCount());
    ShowPageFormatStatus(editor_->GetPageFormatText());
    if (paneCount_ != 0)
        FillRulers();
    // Only the ruler bands are repainted, since changing the current page leaves the page pictures
    // as they are.
    update(QRect(0, 0, width(), kRulerOffset));
    update(QRect(0, 0, kRulerOffset, height()));
}

void CBrevisto4View::RepaintChangedPages() {
    // A repaint queued while playing can come after the document has closed and let go of the view,
    // whose editor still names the closed score.
    if (!GetDocument())
        return;
    // The first picture, or after a zoom or a scroll bar change, the whole window; after an edit only the
    // pages' areas that now differ from what was painted.
    if (!painted_ || !editor_) {
        update();
        return;
    }
    const platform::Point s = CScrView::GetScrollPosition();
    const platform::Rect visible = VisibleContent();
    // The editor redraws the pictures that are out of date and returns the changed areas in
    // content coordinates. Subtracting the scroll position and adding the band width turns each
    // into window coordinates: a left edge of 500 at scroll 450 lies 50 pixels right of the ruler.
    for (const platform::Rect& r : editor_->RedrawChangedPages(visible))
        update(QRect(r.left - s.x + kRulerOffset, r.top - s.y + kRulerOffset, r.Width(), r.Height()));
    // The rulers follow the current system.
    update(QRect(0, 0, width(), kRulerOffset));
    update(QRect(0, 0, kRulerOffset, height()));
}

void CBrevisto4View::RefreshStalePages() {
    // Cleared before any of the early returns. Otherwise a step that ends early would leave the
    // flag set and ScheduleStalePages would never queue another.
    stalePending_ = false;
    if (!DropStaleEditor() || IsImagePane())
        return;
    CBrevisto4Doc* doc = GetDoc();
    // The chain of idle steps ends here without a successor while the document is busy. The next
    // paint that finds it free queues a new step.
    if (doc && doc->IsBusy())
        return;
    const platform::Point s = CScrView::GetScrollPosition();
    const QSize client = ClientSize();
    const platform::Rect visible{s.x, s.y, s.x + client.width() - kRulerOffset,
                                 s.y + client.height() - kRulerOffset};
    // One page per idle step, so that scrolling and typing go on between them: the pages on screen first,
    // then those within a window's height (and width) around it, which a scroll shows next.
    platform::Rect ahead = visible;
    ahead.Inflate(visible.Width(), visible.Height());
    const std::vector<platform::Rect> drawn = editor_->DrawMissingPages(visible, ahead);
    for (const platform::Rect& r : drawn)
        update(QRect(r.left - s.x + kRulerOffset, r.top - s.y + kRulerOffset, r.Width(), r.Height()));
    // Another step follows only when this one drew something. An empty result means that nothing
    // within reach is left to draw, which keeps the idle steps from repeating forever.
    if (!drawn.empty())
        ScheduleStalePages();
}

void CBrevisto4View::ScheduleStalePages() {
    if (stalePending_)
        return;
    // At most one step is queued, however many paints ask for one. A zero-length timer fires after
    // the waiting window events are handled, so input comes before the drawing.
    stalePending_ = true;
    QTimer::singleShot(0, this, [this] { RefreshStalePages(); });
}

void CBrevisto4View::FillRulers() {
    if (editor_)
        editor_->FillRulerMarks(vRuler_, hRuler_);
}

// Rebuilds what the score derives from the preferences, namely measure numbers, MIDI data, event
// times and systems, and only then lets the editor lay out its pages from the result. The closing
// hint makes the document's views, the partner pane included, discard cached pictures that show
// the former settings.
void CBrevisto4View::OnPreferencesApplied() {
    CBrevisto4Doc* doc = GetDoc();
    CScore* score = GetScore();
    if (!doc || !score || !doc->IsReady())
        return;
    score->NumberAllMeasures();
    score->RefreshAllSystemMidi();
    score->ComputeAllEventTimes();
    score->RefreshAllSystems();
    if (DropStaleEditor()) {
        editor_->Relayout();
        editor_->Refresh();
    }
    doc->ApplyPrefsToPalette();
    painted_ = false;
    doc->UpdateAllViews(nullptr, HINT_REFRESH_CACHES);
}

void CBrevisto4View::OnInitialUpdate() {
    // Read before the base class runs, so that a zoom set by that call is not taken for the pane's
    // own.
    const double ownZoom = zoom_;
    CScrollZoomView::OnInitialUpdate();
    // The second pane of a split opens at its partner's zoom. A zoom of 0 or less counts as not
    // chosen and falls back to the 100 % command.
    CBrevisto4View* partner = paneCount_ == 2 ? GetPartnerPane() : nullptr;
    const double zoom = partner && partner != this ? partner->GetZoom() : ownZoom;
    if (zoom > 0)
        SetZoom(zoom);
    else
        OnZoomCommand(ID_ZOOM_100);
    CScore* score = GetScore();
    auto* frame = dynamic_cast<CZazFrame*>(GetParentFrame());
    // A score with scanned pages opens split, with the divider at half the height. The row count
    // keeps a frame that already has two panes from being split again.
    if (frame && frame->RowCount() < 2 && score && score->HasPageImages()) {
        frame->SplitRow(ClientSize().height() / 2);
        if (CBrevisto4Doc* doc = GetDoc())
            doc->UpdateAllViews(nullptr, HINT_REFRESH_CACHES);
    }
    OnUpdate(nullptr, HINT_GENERAL, nullptr);
    CZoomWnd::Instance().AddView(this);
    minuteTimer_.start();
}

// The status bar and the tool palette are shared between windows, so an activated view loads them
// from its own document. On deactivation the icon panes are switched off until another view claims
// them.
void CBrevisto4View::OnActivateView(bool activate) {
    SetMainFrameDocKind(VIEW_SCORE);
    CBVStatusBar* bar = StatusBar();
    if (activate) {
        CBrevisto4Doc* doc = GetDoc();
        if (doc)
            doc->ApplyPrefsToPalette();
        if (bar && GetScore()) {
            bar->pageViewMode = GetScore()->GetPageViewMode();
            bar->UpdatePaneStates();
        }
        if (doc)
            doc->UpdateAllViews(nullptr, HINT_GENERAL);
        if (CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr)
            frame->SetActiveScoreView(this);
        if (bar)
            bar->SetIconPanesEnabled({!saved_, true, true, true, !saved_});
    } else if (bar) {
        bar->SetIconPanesEnabled({false, false, false, false, false});
    }
}

// Focus can move between the two panes of a frame, so the main frame's record of the active score
// view is also updated here.
void CBrevisto4View::focusInEvent(QFocusEvent* event) {
    CScrollZoomView::focusInEvent(event);
    if (CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr)
        frame->SetActiveScoreView(this);
}

// --- painting ---------------------------------------------------------------------------------------

void CBrevisto4View::paintEvent(QPaintEvent* event) {
    platform::QtDeviceContext dc(this);
    OnDraw(dc, event->rect());
}

// Paints from back to front: background, page pictures, rulers, then the touched object and
// insertion marker. The viewport origin found on entry is put back on each way out once it has
// been changed, and a new early return has to do the same.
void CBrevisto4View::OnDraw(platform::DeviceContext& dc, const QRect& area) {
    const QSize client = ClientSize();
    QRect paint = area.intersected(QRect(QPoint(0, 0), client));
    if (paint.isEmpty())
        return;
    // The window's backing store is the off-screen picture: what is painted here reaches the screen in one
    // piece, so a page is never seen half drawn, and only the exposed area is painted.
    const platform::Point origin = dc.SetViewportOrg({0, 0});
    const bool usable = DropStaleEditor();
    CBrevisto4Doc* doc = GetDoc();
    // An editor that is kept while the document is not ready counts as busy too: its pages must
    // not be read, but the window still needs a message.
    const bool busy = editor_ && doc && (doc->IsBusy() || !usable);
    if (busy)
        paint = QRect(QPoint(0, 0), client); // the message stands at the window's corner
    // QRect's right() and bottom() name the last pixel inside, while platform::Rect ends one past
    // it, hence the + 1: a rectangle at 10 with width 5 has right() 14 and must be filled up to
    // 15.
    dc.FillSolidRect({paint.left(), paint.top(), paint.right() + 1, paint.bottom() + 1}, kBackground);
    if (!editor_) {
        dc.SetViewportOrg(origin);
        return;
    }
    if (busy) {
        dc.SelectFont(MessageFont());
        dc.SetBkMode(platform::BkMode::Transparent);
        dc.SetTextColor(0x000000);
        dc.TextOut(2, 2, platform::LoadString(kIdsPleaseWait));
        // The timer keeps asking whether the document is free and then repaints, since nothing
        // else is certain to trigger a paint when the work ends.
        busyTimer_.start();
        dc.SetViewportOrg(origin);
        return;
    }
    const platform::Point s = CScrView::GetScrollPosition();
    // The painted area in content coordinates.
    const platform::Rect content{paint.left() - kRulerOffset + s.x, paint.top() - kRulerOffset + s.y,
                                 paint.right() + 1 - kRulerOffset + s.x,
                                 paint.bottom() + 1 - kRulerOffset + s.y};
    OnPrepareDC(dc, false);
    if (!IsImagePane()) {
        editor_->DrawPagesCached(dc, content, true);
        // Pages not drawn yet at this zoom show scaled or as paper; they, and the pages around the window,
        // are drawn at the next idle moments.
        ScheduleStalePages();
    } else
        editor_->DrawPageImages(dc, content);
    // The rulers use window coordinates. They come after the pages so that they cover any content
    // that reaches under the bands.
    dc.SetViewportOrg({0, 0});
    if (paint.top() < kRulerOffset)
        hRuler_.Draw(dc);
    if (paint.left() < kRulerOffset)
        vRuler_.Draw(dc);
    painted_ = true;
    dc.SetViewportOrg(origin);
    // The flag works once: it leaves the overlays out of a single paint and clears itself.
    if (skipOverlays_) {
        skipOverlays_ = false;
        return;
    }
    // The touched object and the insertion marker over the page pictures, clipped to the page area.
    if (!IsImagePane()) {
        const platform::Region pageArea(
            platform::Rect{kRulerOffset, kRulerOffset, client.width(), client.height()});
        dc.SelectClipRegion(&pageArea);
        // The clip above was set in window coordinates. From here the origin is shifted so that
        // the content point at the scroll position falls on the inner corner of the ruler bands.
        dc.SetViewportOrg({kRulerOffset - s.x, kRulerOffset - s.y});
        editor_->DrawOverlays(dc);
        dc.SetViewportOrg(origin);
        dc.SelectClipRegion(nullptr);
    }
}

// --- measuring --------------------------------------------------------------------------------------

namespace {

// The picture a clipped device context draws on, made before the context that paints on it.
struct ClientPicture {
    // A view that has no size yet would ask for an empty bitmap, so each side is at least one
    // pixel.
    explicit ClientPicture(QSize size) : bitmap(std::max(1, size.width()), std::max(1, size.height())) {}
    platform::Bitmap bitmap;
};

// Base classes are built from left to right and destroyed in reverse, so the bitmap exists before
// the context that paints on it and outlives it. As a member of this class it would be built after
// the context.
class ClippedDC : private ClientPicture, public platform::QtDeviceContext {
public:
    explicit ClippedDC(QSize size) : ClientPicture(size), platform::QtDeviceContext(bitmap) {}
};

// The fonts of the score's text styles, as text blocks read them.
class ScoreStyleFonts : public ITextStyleFonts {
public:
    explicit ScoreStyleFonts(const CETextStyleMgr& styles) : styles_(styles) {}
    int StyleCount() const override { return styles_.GetSize(); }
    platform::FontDesc StyleFont(int index) const override { return styles_.GetAt(index).GetFontDesc(); }

private:
    // Borrowed from the score, which must outlive this object. MeasureScore keeps it for the
    // length of one call.
    const CETextStyleMgr& styles_;
};

} // namespace

// Returns a context for measuring that has the window's size, clip and scroll setup but paints on
// its own bitmap, so nothing reaches the screen. The caller owns both. In a window smaller than
// the bands the clip shrinks to nothing instead of turning inside out.
std::unique_ptr<platform::DeviceContext> CBrevisto4View::GetClippedDC() {
    const QSize client = ClientSize();
    auto dc = std::make_unique<ClippedDC>(client);
    const platform::Region pageArea(platform::Rect{kRulerOffset, kRulerOffset,
                                                   std::max(kRulerOffset, client.width()),
                                                   std::max(kRulerOffset, client.height())});
    dc->SelectClipRegion(&pageArea);
    OnPrepareDC(*dc, false);
    return dc;
}

void CBrevisto4View::MeasureScore() {
    CScore* score = GetScore();
    if (!score)
        return;
    const std::unique_ptr<platform::DeviceContext> dc = GetClippedDC();
    const ScoreStyleFonts fonts(score->TextStyles());
    // Both callbacks hold pointers to objects local to this method, so they are valid only during
    // this call. The first measures lyric text, the second the score's text blocks.
    score->MeasureAll(
        [&dc, &fonts](const std::string& text) -> int32_t {
            // The lyric style must exist before its index is used. In a score with a shorter style
            // table lyrics count as having no width.
            if (fonts.StyleCount() <= kLyricTextStyle)
                return 0;
            const std::vector<std::string> lines{text};
            CTextBlock block(dc.get(), &lines, kLyricTextStyle, &fonts, 100.0, false);
            return block.MeasureLine(0);
        },
        MakeTextBlockMeasure(dc.get(), &score->TextStyles()));
}

// --- the mouse --------------------------------------------------------------------------------------

platform::Point CBrevisto4View::ClientToContent(QPoint client) const {
    // With the view scrolled by 200, a click 30 pixels right of the ruler gives 230. A point on a
    // band gives a value below the scroll position, which callers must expect during drags.
    const platform::Point s = CScrView::GetScrollPosition();
    return {client.x() - kRulerOffset + s.x, client.y() - kRulerOffset + s.y};
}

namespace {

// buttons() holds the buttons that are down after the event, so a press includes the button just
// pressed, and a plain hover without Shift or Control gives 0. OnPageMouseMove relies on that 0 to
// recognise a hover.
unsigned MouseFlags(const QMouseEvent* event) {
    unsigned flags = 0;
    if (event->buttons() & Qt::LeftButton)
        flags |= mouseflag::kLeft;
    if (event->buttons() & Qt::RightButton)
        flags |= mouseflag::kRight;
    if (event->modifiers() & Qt::ShiftModifier)
        flags |= mouseflag::kShift;
    if (event->modifiers() & Qt::ControlModifier)
        flags |= mouseflag::kControl;
    return flags;
}

} // namespace

namespace {

// Hand and zoom mode reach the image pane too.
bool HandOrZoomMode() {
    return (CPaletteSet::Get().GetEditMode() & (editmode::kHand | editmode::kZoom)) != 0;
}

} // namespace

void CBrevisto4View::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        CScrollZoomView::mousePressEvent(event);
        return;
    }
    // The ruler bands belong to the rulers: a left click there picks the mark to drag.
    if (p.x() < kRulerOffset || p.y() < kRulerOffset) {
        if (event->button() == Qt::LeftButton) {
            // The corner where the bands cross belongs to the horizontal ruler, because its band
            // is tested first.
            if (p.y() < kRulerOffset)
                hRuler_.OnClick(p.x(), p.y());
            else
                vRuler_.OnClick(p.x(), p.y());
        }
        CScrollZoomView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        const uint32_t mode = CPaletteSet::Get().GetEditMode();
        // The right button opens the menu in properties mode, and in insert or delete mode when
        // the current tool is 0. Otherwise it goes on to the editor as an ordinary page click.
        if ((mode & editmode::kProperties) ||
            ((mode & (editmode::kInsert | editmode::kDelete)) && CPaletteSet::Get().GetCurrentTool() == 0)) {
            // This path skips OnPageMouseDown, which takes the same snapshot, so it has to be
            // taken here before a menu command can change anything.
            TakeScanLayoutSnapshot();
            ShowContextMenu(p);
            return;
        }
    }
    OnPageMouseDown(p, event->button() == Qt::LeftButton, MouseFlags(event));
    CZoomWnd::Instance().AddView(this);
}

// Qt delivers the second press of a quick pair as a double click instead of a press. Treating it
// as a press keeps rapid clicking with a tool from losing every other click.
void CBrevisto4View::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void CBrevisto4View::mouseReleaseEvent(QMouseEvent* event) {
    // Ends a ruler drag. Both rulers are told, since either may hold the mark, and the editor gets
    // no button-up because it never saw the press.
    if (event->button() == Qt::LeftButton && (hRuler_.DraggedMark() != 0 || vRuler_.DraggedMark() != 0)) {
        hRuler_.OnRelease();
        vRuler_.OnRelease();
        if (editor_)
            editor_->Relayout();
        update();
        CScrollZoomView::mouseReleaseEvent(event);
        return;
    }
    OnPageMouseUp(event->position().toPoint(), event->button() == Qt::LeftButton);
    CScrollZoomView::mouseReleaseEvent(event);
}

void CBrevisto4View::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A dragged ruler mark follows the pointer along its ruler's axis until the release.
    if (vRuler_.DraggedMark() != 0 || hRuler_.DraggedMark() != 0) {
        vRuler_.OnDrag(p.y());
        hRuler_.OnDrag(p.x());
        update();
        CScrollZoomView::mouseMoveEvent(event);
        return;
    }
    const bool inBands = p.x() < kRulerOffset || p.y() < kRulerOffset;
    // The hand drags the content with the pointer; the partner pane follows through the scrolling.
    if (!inBands && (event->buttons() & Qt::LeftButton) &&
        (CPaletteSet::Get().GetEditMode() & editmode::kHand)) {
        if (p != lastClick_) {
            // The difference runs from the new place back to the old one: moving the pointer from
            // 100 to 110 scrolls by -10, so the paper travels with the hand. lastClick_ then
            // becomes the start of the next step.
            const QPoint by = lastClick_ - p;
            lastClick_ = p;
            OnScrollBy(by.x(), by.y(), true);
        }
        CScrollZoomView::mouseMoveEvent(event);
        return;
    }
    // Over the rulers the arrow; elsewhere the tool's cursor.
    if (inBands != overBands_) {
        overBands_ = inBands;
        if (inBands)
            setCursor(Qt::ArrowCursor);
        else
            UpdateToolCursor();
    }
    CScrollZoomView::mouseMoveEvent(event);
    OnPageMouseMove(p, MouseFlags(event));
}

void CBrevisto4View::leaveEvent(QEvent* event) {
    CBrevisto4Doc* doc = GetDoc();
    if (DropStaleEditor() && !IsImagePane() && !(doc && doc->IsBusy())) {
        editor_->OnMouseLeave();
        update();
    }
    CScrollZoomView::leaveEvent(event);
}

void CBrevisto4View::OnPageMouseDown(QPoint client, bool left, unsigned flags) {
    if (!DropStaleEditor() || (IsImagePane() && !HandOrZoomMode()))
        return;
    CBrevisto4Doc* doc = GetDoc();
    if (!doc || doc->IsBusy())
        return;
    lastClick_ = client;
    // Has to come before the editor acts, as the state to compare with. WatchScanLayout follows
    // after a change here and again when the button is released.
    TakeScanLayoutSnapshot();
    // The hand drags the content itself.
    if (left && (CPaletteSet::Get().GetEditMode() & editmode::kHand))
        return;
    const int32_t before = editor_->GetScore()->GetLayoutCounter();
    const platform::Point at = ClientToContent(client);
    if (left)
        editor_->SetRubberBandFlag(0);
    const bool acted = left ? editor_->OnLButtonDown(at, flags) : editor_->OnRButtonDown(at, flags);
    // A change of the score moved its layout on: every view shows it.
    if (acted && editor_ && editor_->GetScore()->GetLayoutCounter() != before) {
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
        WatchScanLayout();
    }
    if (!overBands_)
        UpdateToolCursor();
}

void CBrevisto4View::OnPageMouseUp(QPoint client, bool left) {
    if (!DropStaleEditor() || (IsImagePane() && !HandOrZoomMode()))
        return;
    UpdateToolCursor();
    const platform::Point at = ClientToContent(client);
    if (left)
        editor_->OnLButtonUp(at);
    else
        editor_->OnRButtonUp(at);
    WatchScanLayout();
}

void CBrevisto4View::OnPageMouseMove(QPoint client, unsigned flags) {
    if (!DropStaleEditor() || (IsImagePane() && !HandOrZoomMode()))
        return;
    CBrevisto4Doc* doc = GetDoc();
    if (!doc || doc->IsBusy())
        return;
    const bool inside = client.x() >= kRulerOffset && client.y() >= kRulerOffset;
    // A hover over the ruler bands ends here. With a button or a modifier key held the move goes
    // on.
    if (!inside && flags == 0)
        return;
    // A drag goes on over the rulers and past the window's edges, where the pointer's place tells how far
    // the view scrolls; a hover there is off the page.
    const bool dragging = flags & (mouseflag::kLeft | mouseflag::kRight);
    // With only Shift or Control held over a band this is no drag, and the editor is given (-1,
    // -1), a place off the page.
    const platform::Point at = inside || dragging ? ClientToContent(client) : platform::Point{-1, -1};
    const bool changed = editor_->OnMouseMove(at, flags);
    FeedScanView(at);
    // A plain hover does not update the other views even when the editor reports a change. That
    // would repeat the full update on ordinary pointer moves.
    if (changed && flags != 0)
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
}

void CBrevisto4View::FeedScanView(platform::Point content) {
    CZoomWnd& scan = CZoomWnd::Instance();
    CScore* score = GetScore();
    if (!scan.Exists() || !scan.IsVisible() || !(scan.Flags() & CZoomWnd::kFollowMouse) || !editor_ || !score)
        return;
    scan.MoveToFront(this);
    // The page under the pointer, and the pointer on its scan (in the scan's pixels).
    int index = -1;
    QPoint onScan;
    for (int slot = 0; slot < editor_->GetPageSlotCount() && index < 0; ++slot) {
        const platform::Rect r = editor_->GetPageRect(slot);
        const CPageLayout* page = score->GetPage(slot);
        if (!page || !page->GetPart() || content.x < r.left || content.x >= r.right || content.y < r.top ||
            content.y >= r.bottom)
            continue;
        const CPageImage* image = page->GetPart()->PageImages().GetEntry(page->GetPageIndex());
        // The pointer is on a page, but there is no loaded scan to show for it. The search stops
        // with index still -1, which clears the scan window below.
        if (!image || !image->IsLoaded() || editor_->GetZoom() <= 0)
            break;
        // Content pixels become page units (times 100 / zoom), then inches, then scan pixels. At
        // zoom 1 and 300 dots per inch the factor is about 3.28, so an inch of 91.44 content
        // pixels covers 300 pixels of the scan.
        const double toScan = 100.0 / editor_->GetZoom() * image->DotsPerInch() / kUnitsPerInch;
        onScan = QPoint(static_cast<int>((content.x - r.left) * toScan),
                        static_cast<int>((content.y - r.top) * toScan));
        index = slot;
    }
    if (index < 0) {
        scan.SetImage(nullptr, 0);
    } else {
        scan.Refresh(&onScan, 1, false);
        // The forced refresh is kept for a change of page, while moves within one page pass only
        // the new pointer position.
        if (index != scanImageIndex_)
            scan.Refresh(nullptr, 0, true);
    }
    // Leaving the pages stores -1, so coming back to the same page counts as a change and
    // refreshes the window fully.
    scanImageIndex_ = index;
}

// Takes content coordinates and moves them into the window. Null asks for the whole window.
void CBrevisto4View::InvalidateContent(const platform::Rect* rect) {
    if (!rect) {
        update();
        return;
    }
    const platform::Point s = CScrView::GetScrollPosition();
    update(QRect(rect->left - s.x + kRulerOffset, rect->top - s.y + kRulerOffset, rect->Width(),
                 rect->Height()));
}

void CBrevisto4View::UpdateAllViews() {
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
}

void CBrevisto4View::OnTimer(int id) {
    CBrevisto4Doc* doc = GetDoc();
    switch (id) {
    case TIMER_STARTUP:
        if (!doc || !doc->IsReady())
            return;
        // Stopped before the prompt below. A message box runs its own event loop, and a timer
        // still ticking would open a second prompt on top of the first.
        startupTimer_.stop();
        // A document opened while the start page was up (a file handed over by a second start) ends it.
        CloseTaskWindow();
        // Only the score pane goes on to the prompts, so a split window does not ask twice.
        if (IsImagePane())
            return;
        if (doc->IsRetrieved())
            ShowRetrievedFilePrompt();
        else if (doc->IsSaveAsRequired() && !doc->IsPostRecognitionDone())
            RunPostRecognitionSteps(this, doc);
        return;
    case TIMER_BUSY:
        // Returning with the timer still running keeps the poll going. It stops at the first tick
        // that finds the document free or gone.
        if (doc && doc->IsBusy())
            return;
        busyTimer_.stop();
        painted_ = false;
        update();
        if (CBrevisto4View* partner = paneCount_ == 2 ? GetPartnerPane() : nullptr;
            partner && partner != this)
            partner->update();
        return;
    case CScoreEditor::kTimerAutoScroll:
    case CScoreEditor::kTimerRefresh:
        // The editor's drags: auto-scroll while a rubber band is dragged past the window's edge, and the
        // refresh after a right-button band.
        if (DropStaleEditor())
            editor_->OnTimer(id);
        else
            KillViewTimer(id);
        return;
    case CScoreEditor::kTimerCaret:
        // Without a usable editor there is no caret to blink, so the timer is ended instead of
        // ticking on with nothing to do.
        if (DropStaleEditor())
            editor_->BlinkCaret();
        else
            KillViewTimer(id);
        return;
    default:
        // The minute timer has no case of its own and reaches the document through here.
        if (doc)
            doc->OnTimer(id);
        return;
    }
}

void CBrevisto4View::ShowRetrievedFilePrompt() {
    CBrevisto4Doc* doc = GetDoc();
    // Cleared before the question is shown, so it is asked once whatever the answer. The document
    // must exist, which OnTimer has checked.
    doc->SetRetrieved(false);
    if (platform::ShowMessage(platform::LoadString(kIdsRetrievedFile),
                              platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
        doc->OnFileSaveAs();
}

// --- zoom -------------------------------------------------------------------------------------------

platform::Size CBrevisto4View::GetPageSize() const {
    // An editor left over from a replaced score gives an empty size. This method is const, so it
    // cannot discard the editor as DropStaleEditor does.
    return editor_ && editor_->GetScore() == GetScore() ? editor_->GetPageSize() : platform::Size{};
}

platform::Point CBrevisto4View::GetPageOrigin(bool inDevice) const {
    return editor_ && editor_->GetScore() == GetScore() ? editor_->GetPageOrigin(inDevice)
                                                        : platform::Point{};
}

void CBrevisto4View::SetZoom(double zoom) {
    CScrollZoomView::SetZoom(zoom);
    // Cleared ahead of the broadcast, so that the repaint it causes in this view takes the whole
    // window instead of comparing pages at different zooms.
    painted_ = false;
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
    if (editor_) {
        // Uses the zoom_ member kept by the base class, not the argument, so that the editor and
        // the view work with the same value.
        editor_->SetZoom(zoom_);
        // The pages are placed at the new zoom now, not in the paint that follows.
        if (DropStaleEditor())
            editor_->EnsureSynced();
    }
    update();
}

void CBrevisto4View::ZoomAbout(double zoom, int x, int y, int mode, bool sync) {
    CScrollZoomView::ZoomAbout(zoom, x, y, mode, sync);
    // The partner is called with sync false. If it were true, the two panes would go on calling
    // each other without end.
    if (sync && paneCount_ == 2)
        if (CBrevisto4View* partner = GetPartnerPane(); partner && partner != this)
            partner->ZoomAbout(zoom, x, y, mode, false);
}

void CBrevisto4View::ScrollCentered(int x, int y, int mode, bool sync) {
    CScrollZoomView::ScrollCentered(x, y, mode, sync);
    // As in ZoomAbout, the partner scrolls along with sync off, so the request is not sent back.
    if (sync && paneCount_ == 2)
        if (CBrevisto4View* partner = GetPartnerPane(); partner && partner != this)
            partner->ScrollCentered(x, y, mode, false);
}

// --- status bar -------------------------------------------------------------------------------------

void CBrevisto4View::SetStatusPane(unsigned pane, const QString& text) {
    if (CBVStatusBar* bar = StatusBar())
        bar->SetPaneText(pane, text);
}

void CBrevisto4View::ShowPageStatus(int page, int count) {
    // The format comes from the string table and must hold two %d, the page first and then the
    // count. Callers pass a page number counted from 1.
    SetStatusPane(kPanePage, QString::asprintf(platform::LoadString(kIdsPageStatus).c_str(), page, count));
}

void CBrevisto4View::ShowZoomStatus(int percent) {
    // Padded to three places, so 75 shows as " 75%" and lines up with "100%".
    SetStatusPane(kPaneZoom, QString::asprintf("%3d%%", percent));
}

void CBrevisto4View::ShowPageFormatStatus(const std::string& text) {
    SetStatusPane(kPaneFormat, QString(" ") + QString::fromStdString(text));
}

// Shows the distance of the pointer from the page origin, both in page units and without a sign:
// 7200 units read as 2.0 cm and 9144 as 1.00 inches. Another value of the display-unit preference
// empties the pane.
void CBrevisto4View::ShowCursorPosition(int x, int y) {
    const platform::Point o = GetPageOrigin(false);
    const double dx = std::fabs(double(x) - o.x);
    const double dy = std::fabs(double(y) - o.y);
    switch (prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDisplayUnits)) {
    case 1:
        SetStatusPane(kPanePosition, QString::asprintf(" %.1f,%.1f cm", dx / kUnitsPerCm, dy / kUnitsPerCm));
        break;
    case 0:
        SetStatusPane(kPanePosition,
                      QString::asprintf(" %.2f,%.2f inches", dx / kUnitsPerInch, dy / kUnitsPerInch));
        break;
    default:
        SetStatusPane(kPanePosition, QString());
        break;
    }
}

// Pixels per displayed unit, following from 100 page units to a pixel at zoom_ 1: 3600 / 100 = 36
// for a centimetre and 9144 / 100 = 91.44 for an inch. At zoom_ 1.5 these are 54 and 137.16.
double CBrevisto4View::GetPixelsPerUnit() const {
    switch (prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDisplayUnits)) {
    case 1:
        return zoom_ * 36.0;
    case 0:
        return zoom_ * 91.44;
    default:
        return 1.0;
    }
}

// --- rulers -----------------------------------------------------------------------------------------

platform::Size CBrevisto4View::GetRulerClientSize() const {
    const QSize c = ClientSize();
    return {c.width(), c.height()};
}

void CBrevisto4View::OnRulerMarkMoved() {
    // Only the two bands are repainted while a mark moves. The pages wait for the drop.
    update(QRect(0, 0, width(), kRulerOffset));
    update(QRect(0, 0, kRulerOffset, height()));
}

void CBrevisto4View::OnRulerMarkDropped(int id, int position) {
    // The editor applies the new position first, so that the update that follows shows its result
    // in every view.
    if (editor_)
        editor_->ApplyRulerMark(id, position);
    if (CBrevisto4Doc* doc = GetDoc())
        doc->UpdateAllViews(nullptr, HINT_GENERAL);
}

} // namespace app
