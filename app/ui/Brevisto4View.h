#pragma once
// The score view: one score document shown page by page, scrolled and zoomed, double-buffered, with two
// rulers, the link to the Scan View window, its status-bar texts and timers, the reaction to document
// updates, the full-page "Print Preview" display and printing. It owns the score editor, which draws and
// will do the editing. In a split frame the top pane (the image pane) shows the scanned pages instead.
#include "editing/ScoreEditor.h"
#include "render/ScoreRuler.h"
#include "render/ui/ScrollZoomView.h"
#include "render/ui/ZoomWnd.h"

#include <QTimer>
#include <map>
#include <memory>

class QPagedPaintDevice;
class CNoteChunk;
class CPlayHighlight;

namespace app {

class CBrevisto4Doc;

// Update hints the score view answers.
enum ScoreViewHint : int { HINT_GENERAL = 0, HINT_PLAY_HIGHLIGHT = 1, HINT_REFRESH_CACHES = 3 };

enum ScoreViewCommand : unsigned {
    ID_SCAN_ZOOM_NORMAL = 285,
    ID_SCAN_ZOOM_50 = 286,
    ID_SCAN_ZOOM_25 = 287,
    ID_SCAN_SHOW = 288,
    ID_NEXT_PAGE = 32808,
    ID_PREVIOUS_PAGE = 32807,
    ID_SAVE_AS_PDF = 34106,
    ID_VIEW_PRINT_PREVIEW = 34109,
    ID_VIEW_RETURN_TO_MAIN = 33199,
};

class CBrevisto4View : public CScrollZoomView,
                       public IRulerOwner,
                       public IZoomWndClient,
                       public IScoreEditorView {
    Q_OBJECT
public:
    // Timers: the minute tick, the start-up poll of the document's ready flag, the busy poll. Ids 2 to 4
    // are the editor's (CScoreEditor::kTimerAutoScroll, kTimerCaret, kTimerRefresh).
    enum Timer : int { TIMER_MINUTE = 1, TIMER_STARTUP = 5, TIMER_BUSY = 6 };
    static constexpr int kMinuteMs = 60000;
    static constexpr int kStartupMs = 1000;
    static constexpr int kBusyMs = 500;
    // Grey of everything outside the pages.
    static constexpr platform::ColorRef kBackground = 0xCCCCCC;
    // Printing: one page inch is printed as 0.97 inch at the printer's lower resolution (97 / 9144).
    static constexpr double kPrintScale = 0.010608048993875767;

    CBrevisto4View();
    ~CBrevisto4View() override;

    CBrevisto4Doc* GetDoc() const;
    CScore* GetScore() const;
    CScoreEditor* GetEditor() const { return editor_.get(); }
    // The System Manager over the current line (started at "Super" after recognition) and the spacing
    // dialog.
    void OpenSystemManager(bool afterRecognition);
    void OpenSpacingDialog();
    // "Go To...": a part, page or system of the score, in this view or in a new one.
    void OpenGoToDialog();
    // "Unify Score" on the current part, through the editor.
    void UnifyScore();

    // --- the framework's view operations ---------------------------------------------------------
    void OnInitialUpdate() override;
    void OnUpdate(platform::DocView* sender, intptr_t hint, void* hintObject) override;
    void OnActivateView(bool activate) override;
    // Paints the client area's rectangle `area` (client coordinates) into `dc`.
    void OnDraw(platform::DeviceContext& dc, const QRect& area);
    void OnTimer(int id);

    // --- zooming -------------------------------------------------------------------------------
    platform::Size GetPageSize() const override;
    platform::Point GetPageOrigin(bool inDevice) const override;
    void SetZoom(double zoom) override;
    void ZoomAbout(double zoom, int x, int y, int mode, bool sync) override;
    void ScrollCentered(int x, int y, int mode, bool sync) override;

    // --- panes ---------------------------------------------------------------------------------
    void SetPane(int index, int count) {
        paneIndex_ = index;
        paneCount_ = count;
    }
    int PaneIndex() const { return paneIndex_; }
    int PaneCount() const { return paneCount_; }
    bool IsImagePane() const { return paneCount_ == 2 && paneIndex_ == 0; }
    // A pane taken out of its frame: it leaves its document and the Scan View window's list and its timers
    // stop, so that nothing reaches it before it is deleted.
    void Retire();
    CBrevisto4View* GetPartnerPane() const;

    // --- status bar ----------------------------------------------------------------------------
    void ShowPageStatus(int page, int count);
    void ShowZoomStatus(int percent);
    void ShowPageFormatStatus(const std::string& text);
    void ShowCursorPosition(int x, int y) override;
    // Pixels of one display unit (cm or inch) at the current zoom.
    double GetPixelsPerUnit() const override;

    // --- rulers --------------------------------------------------------------------------------
    CScoreRuler& HorizontalRuler() { return hRuler_; }
    CScoreRuler& VerticalRuler() { return vRuler_; }
    double GetZoom() const override { return CScrollZoomView::GetZoom(); }
    platform::Point GetScrollPosition() const override { return CScrView::GetScrollPosition(); }
    platform::Point GetRulerPageOrigin() const override { return GetPageOrigin(true); }
    platform::Size GetRulerPageSize() const override { return GetPageSize(); }
    platform::Size GetRulerClientSize() const override;
    void OnRulerMarkMoved() override;
    void OnRulerMarkDropped(int id, int position) override;

    // New preferences were applied: the score's measures are numbered again, its event times and MIDI
    // flags follow, the editor lays its part out again and every view of the document shows the result.
    void OnPreferencesApplied();

    // --- the Scan View window ------------------------------------------------------------------
    bool OnZoomWndErase(int reload) override;
    bool OnZoomWndPaint(QPainter& painter, int reload) override;
    void OnZoomWndClose() override;
    void OnScanViewCommand(unsigned id);
    void OnUpdateScanViewCommand(platform::CmdUI& cmd);

    // --- printing ------------------------------------------------------------------------------
    // The pages a print run offers and prints (from 1), and the page being printed.
    struct PrintInfo {
        int minPage = 1;
        int maxPage = 0;
        int fromPage = 1;
        int toPage = 0;
        int currentPage = 1;
    };
    // The page range: 1 to the number of laid-out pages; false when there is nothing to print.
    bool OnPreparePrinting(PrintInfo& info);
    // The print context at the printer's lower resolution, the score's pages placed for printing.
    void OnBeginPrinting(const QPaintDevice& device);
    // Page `info.currentPage` drawn through the print context.
    void OnPrint(platform::DeviceContext& dc, const PrintInfo& info);
    void OnEndPrinting();
    bool HasPrintContext() const { return printContext_ != nullptr; }
    // Prints laid-out pages `from` to `to` (from 1) on `device`, one score page per printed page, through
    // the four operations above; false when nothing could be printed.
    bool PrintPages(QPagedPaintDevice& device, int from, int to);
    // The number of laid-out pages that printing offers.
    int PrintablePageCount();
    void OnFilePrint();
    virtual void PrintToPdf();
    bool IsPrintingToPdf() const { return printingToPdf_; }

    // --- Print Preview -------------------------------------------------------------------------
    void OnPrintPreview();
    void OnReturnToMainView();
    bool InPrintPreview() const { return saved_ != nullptr; }
    bool SavedScanViewRequest() const { return saved_ && saved_->openScanView; }

    // --- the scan layout watch ---------------------------------------------------------------------
    // Before a mouse action, "Page Setup..." or "Format Score": remembers whether the pages match the scans.
    void TakeScanLayoutSnapshot();
    // After it: pages that no longer match the scans cannot line up with an image pane, so the Scan View
    // window takes its place.
    void WatchScanLayout();

    // --- IScoreEditorView ----------------------------------------------------------------------
    const IPropertiesOwner* GetDocumentPrefs() const override;
    void InvalidateContent(const platform::Rect* rect) override;
    void UpdateAllViews() override;
    void UpdateToolCursor() override;
    bool IsPreviewShown() const override { return InPrintPreview(); }
    // The editor's drags (Brevisto4ViewEditorHost.cpp).
    void SetViewTimer(int id, int milliseconds) override;
    void KillViewTimer(int id) override;
    platform::Rect GetContentClientRect() const override;
    platform::Point ScrollContentBy(platform::Point delta) override;
    void ZoomToPageRect(const platform::Rect& page) override;
    void ZoomAround(platform::Point page, double factor) override;
    void SendCommand(unsigned id) override;
    void PostCommand(unsigned id) override;
    void RefreshSelectionFurniture() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetDocumentBusy(bool busy) override;

    // --- measuring ------------------------------------------------------------------------------
    // A device context like the window's, prepared for the scrolled content and clipped to the client
    // less the ruler bands. A widget is painted only while it repaints, so this one draws on a picture of
    // the client: it measures as the screen does, and what it draws reaches the screen through a repaint.
    std::unique_ptr<platform::DeviceContext> GetClippedDC();
    // Every measure of the score measures itself (lyric syllables at the screen's resolution).
    void MeasureScore() override;

    // --- the mouse on the page area (client coordinates) ----------------------------------------
    // The client point in device pixels of the laid-out content.
    platform::Point ClientToContent(QPoint client) const;
    void OnPageMouseDown(QPoint client, bool left, unsigned flags);
    void OnPageMouseUp(QPoint client, bool left);
    void OnPageMouseMove(QPoint client, unsigned flags);
    // The floating Scan View window follows the pointer onto the page's scan.
    void FeedScanView(platform::Point content);
    // A command other than the clipboard's and Delete commits an open text box before it runs: nothing
    // (an undo above all) changes the score under a box.
    bool OnCmdMsg(unsigned id, platform::CmdUI* update) override;
    // A palette tool command (16400..16567).
    void OnToolCommand(unsigned id);

    // --- the keyboard --------------------------------------------------------------------------------
    void OnKeyDown(int key, Qt::KeyboardModifiers modifiers, bool keypad);
    void OnKeyUp(int key);
    // Both panes of a split frame scroll together.
    bool OnScrollBy(int dx, int dy, bool doScroll) override;
    // The context menu of the page area at a client point (properties mode, or no tool to insert with).
    void ShowContextMenu(QPoint client);

    // --- the play highlight ------------------------------------------------------------------------
    // A note that starts sounding is drawn highlighted with its whole tie chain, and the view scrolls to
    // it; it goes back to normal when it stops.
    void ShowPlayHighlight(const CPlayHighlight& highlight);
    // Scrolls so that the line holding the note is in view; true when it scrolled.
    bool FollowPlayedNote(const CNoteChunk* note);
    // The page the window shows becomes the current one once the current page is scrolled out of sight,
    // so that the status bar and the rulers speak of the page in view.
    void KeepShownPageCurrent();
    platform::Rect VisibleContent() const;

    bool IsBusyTimerRunning() const { return busyTimer_.isActive(); }
    bool IsStartupTimerRunning() const { return startupTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Tab is a syllable's end while a lyric box is open, not a move to the next widget.
    bool focusNextPrevChild(bool next) override;
    // While a text box is open, plain keys are typed into it, not taken as shortcuts (Space plays).
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // "Black Voices" draws every voice in black; the colouring modes (by voice, by part) colour them.
    static bool VoicesColoured();
    struct SavedDisplay {
        int splitHeight = 0;
        double zoom = 0;
        int32_t pageViewMode = 0;
        platform::Point scroll;
        bool openScanView = false;
        uint32_t editMode = 0;
        int tool = 0;
    };
    // Commands 32828 and 32829: the new-part dialog, then the part above or below the current one.
    void InsertPart(unsigned id);
    void RegisterCommands();
    void RegisterModeCommands();
    void RegisterEditorModeKeys();
    void RegisterDisplayCommands();
    void RegisterEditCommands();
    // "System Manager..." and "Line/Staff Spacing" (Brevisto4ViewPositionDialogs.cpp).
    void RegisterPositionDialogCommands();
    void OnHiddenSymbolsSwitched();
    void OnAssociateImageFiles();
    // "Horizontal", "Vertical", "Facing" and "Long View".
    void SetPageViewMode(int32_t mode);
    // "Black Voices", "Color by Voice", "Color by Part".
    void SetColoringMode(int32_t mode);
    void ShowVoiceButton();
    // The voices to work in, under the main frame's voice button.
    void ShowVoiceMenu();
    void GoToPage(bool next);
    void FillRulers();
    void RepaintChangedPages();
    void RefreshStalePages();
    void ScheduleStalePages();
    // Drops an editor whose score is no longer the document's; true when an editor is left.
    bool DropStaleEditor();
    void ShowRetrievedFilePrompt();
    void SetStatusPane(unsigned pane, const QString& text);

    int paneIndex_ = 0;
    int paneCount_ = 1;
    bool syncGuard_ = false;
    QPoint lastClick_;
    CScoreRuler hRuler_{CScoreRuler::kHorizontal};
    CScoreRuler vRuler_{CScoreRuler::kVertical};
    int scanImageIndex_ = -1;
    bool overBands_ = false;
    bool scanViewRequest_ = false;
    bool printingToPdf_ = false;
    bool scanLayoutSnapshot_ = false;
    std::unique_ptr<CScoreDrawContext> printContext_;
    std::unique_ptr<CScoreEditor> editor_;
    bool skipOverlays_ = false;
    std::unique_ptr<SavedDisplay> saved_;
    QTimer minuteTimer_;
    QTimer startupTimer_;
    QTimer busyTimer_;
    // The editor's timers by their ids (auto-scroll, delayed refresh), children of the view.
    std::map<int, QTimer*> editorTimers_;
    // The picture painted last: the general update after an edit repaints only what differs from it.
    bool painted_ = false;
    bool stalePending_ = false;
    // Highlights that come together repaint once.
    bool highlightRepaintPending_ = false;
};

} // namespace app
