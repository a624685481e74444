#pragma once
// The score editor that each score view owns: its cache of where the view stands in the score (part, laid-
// out page, line and staff row), the drawing context with the zoom and the page arrangement, the pictures
// of the laid-out pages at the current zoom, and the page geometry the view scrolls and zooms by.
//
// Units: page units are 1/9144 inch; device pixels are page units x zoom / 100 (the drawing context's
// zoom, a percentage).
// It also finds what lies under the pointer and turns each click into the change the palette's tool and
// edit mode ask for, as one undo step of the document's recorder.
#include "platform/DeviceContext.h"
#include "render/PageDrawing.h"
#include "render/ScoreDrawContext.h"
#include "score/HandleRecord.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CScore;
class CPart;
class CPageLayout;
class COperationRecorder;
class CScoreRuler;
class IPropertiesOwner;
class CBlockStaffRow;
class CDurationChunk;
class CSystemBlock;
class CHitRect;
class CMeasure;
class CMeasureChunk;
class CStemChunk;
class CRestChunk;
class CVerticalEventChunk;
class CPaletteSet;
class CScoreSelection;
class CSelectionRect;
class CBarlineChunk;
class CChunk;
struct CNewScoreRequest;
class CNoteChunk;
class CGuitarChordChunk;
class CExpressionChunk;
class CInPlaceTextEditor;
class CLongChunkData;
class CStaff;
class CTextChunk;
class CProgressTracker;
class ITextStyleFonts;

// Mouse flags the view passes with every click and move.
namespace mouseflag {
constexpr unsigned kLeft = 0x1;
constexpr unsigned kRight = 0x2;
constexpr unsigned kShift = 0x4;
constexpr unsigned kControl = 0x8;
} // namespace mouseflag

// The grey ghost of the note tool's head that follows the pointer over the current row.
struct CInsertionMarker {
    bool on = false;
    // Moves left before the marker shows again (a click resets it so the marker does not flash).
    int countdown = 0;
    int32_t deviceX = 0;
    int32_t deviceY = 0;
    int32_t pageX = 0;
    int32_t pageY = 0;
    // Staff position of the head (coarse, with its staff bits).
    int32_t position = 0;
    void Reset() {
        on = false;
        countdown = 0;
    }
};

// What the editor asks of the view that owns it.
class IScoreEditorView {
public:
    virtual ~IScoreEditorView() = default;
    // The document whose preferences drawing reads (text-symbol fonts, voice colouring); may be null.
    virtual const IPropertiesOwner* GetDocumentPrefs() const = 0;
    // A part of the content (device pixels of the laid-out pages) must be painted again; null: all.
    virtual void InvalidateContent(const platform::Rect* rect) { (void)rect; }
    // Every view of the document learns of a change to the score.
    virtual void UpdateAllViews() {}
    // The pointer's page position for the status bar (page units of the arrangement).
    virtual void ShowCursorPosition(int x, int y) {
        (void)x;
        (void)y;
    }
    // The tool cursor must be chosen again.
    virtual void UpdateToolCursor() {}
    // The full-page print preview is shown.
    virtual bool IsPreviewShown() const { return false; }
    // The document's MIDI model is playing.
    virtual bool IsPlaying() const { return false; }
    // The view's window timers (auto-scroll, delayed refresh, caret); 0 ms fires as often as events allow.
    virtual void SetViewTimer(int id, int milliseconds) {
        (void)id;
        (void)milliseconds;
    }
    virtual void KillViewTimer(int id) { (void)id; }
    // The visible part of the content, in device pixels of the laid-out pages; empty when unknown.
    virtual platform::Rect GetContentClientRect() const { return {}; }
    // Scrolls by up to (dx, dy) device pixels within the scroll limits; the distance actually scrolled.
    virtual platform::Point ScrollContentBy(platform::Point delta) {
        (void)delta;
        return {};
    }
    // Zooms so that the page rectangle fills the window; zooms by `factor` around a page point.
    virtual void ZoomToPageRect(const platform::Rect& page) { (void)page; }
    virtual void ZoomAround(platform::Point page, double factor) {
        (void)page;
        (void)factor;
    }
    // A command reaches the view now (send) or after the current event (post).
    virtual void SendCommand(unsigned id) { (void)id; }
    virtual void PostCommand(unsigned id) { SendCommand(id); }
    // The view's selection furniture (the Edit menu's state, the status) follows a changed selection.
    virtual void RefreshSelectionFurniture() {}
    // The document's busy flag: while it is set the views paint "Please Wait..." and take no edits.
    virtual void SetDocumentBusy(bool busy) { (void)busy; }
    // A wait cursor while a long score-wide change runs.
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // The score's texts and syllables measured again with the view's fonts (after a text changed).
    virtual void MeasureScore() {}
};

// The view's key table: the command a key (a digit or capital letter, as its character) gives with the
// modifiers held, 0 for none. The keypad's digits count as the digits.
int EditorKeyCommand(int key, bool ctrl, bool shift);

class CScoreEditor : public IPageDrawEditor {
public:
    CScoreEditor(CScore* score, COperationRecorder* recorder, IScoreEditorView* view);
    ~CScoreEditor() override;
    CScoreEditor(const CScoreEditor&) = delete;
    CScoreEditor& operator=(const CScoreEditor&) = delete;

    // Re-reads the current page and re-arranges the pages; false when the score cannot be shown (no pages).
    bool SyncWithScore();
    // The same only when the score's layout moved since the last re-sync.
    bool EnsureSynced();
    // Repaginates the part of the current page and re-syncs when that moved the layout (after new
    // preferences).
    void Relayout();
    // "Insert part above/below current": a part built from the new-part settings goes in at `index`, one
    // undo step, and becomes the current part from its first page; false when none was made.
    bool InsertPartFromSettings(int index, const CNewScoreRequest& request);
    int32_t GetLayoutSnapshot() const { return layoutSnapshot_; }

    // Sets the drawing context's zoom (percent) and forces a re-sync; the page pictures are dropped.
    void SetZoom(double zoom);
    double GetZoom() const { return dc_.zoom; }

    // Draws the laid-out pages that meet `clip` (device pixels of the content) into `dc`.
    void DrawScore(platform::DeviceContext& dc, const platform::Rect& clip);
    // The same through the page pictures kept at the current zoom: only pages not yet drawn are drawn.
    // With `quick`, a page without a picture at the current zoom is not drawn now: the picture of the zoom
    // before is shown scaled, or the page's paper alone; RefreshStalePages then draws them properly. So
    // scrolling and zooming never wait for a page to be drawn.
    void DrawPagesCached(platform::DeviceContext& dc, const platform::Rect& clip, bool quick = false);
    // Draws one page picture still missing at the current zoom among the pages that meet `ahead` (the
    // window and what a scroll shows next): one on screen (meeting `visible`) first, else the nearest to
    // it; its device rectangle, none when nothing is missing (the old zoom's pictures are then forgotten).
    std::vector<platform::Rect> DrawMissingPages(const platform::Rect& visible, const platform::Rect& ahead);
    // The scanned page images of the current part (the image pane).
    void DrawPageImages(platform::DeviceContext& dc, const platform::Rect& clip);
    // Drops every page picture (after an edit, a zoom change or new preferences).
    void Refresh();
    // The device rectangles of the page pictures whose content changed since they were last drawn, made
    // again for the pages that meet `clip`; the rest of the pictures are dropped.
    std::vector<platform::Rect> RedrawChangedPages(const platform::Rect& clip);

    // Geometry of the current page and of the whole arrangement.
    platform::Size GetPageSize();
    platform::Point GetPageOrigin(bool inDevice);
    platform::Point GetCurrentPageOrigin();
    platform::Size GetZoomedPageExtent();
    // The device rectangle of page slot `slot`; empty when there is none.
    platform::Rect GetPageRect(int slot);
    int GetPageSlotCount();

    // The current page's number in its part (from 0), and the number of pages of that part.
    int GetPageNumber();
    int GetPartPageCount();
    std::string GetPageFormatText();
    void NextPage();
    void PreviousPage();
    bool IsOnLastPage();
    // Makes the page slot under the device point current; true when the current page changed.
    bool SetPageFromPoint(platform::Point device);

    // The view's rulers: both emptied and refilled with the current system's marks.
    void FillRulerMarks(CScoreRuler& vertical, CScoreRuler& horizontal);
    void ApplyRulerMark(int id, int position);
    // The preview's margin marks: the current page's top or bottom margin (`kind` 2048 or 2304) moved to
    // `position` as one step, on a part whose pages are centred on the paper.
    void MovePageMargin(int kind, int position);

    // Printing: the laid-out pages of the score, the size of the first, a drawing context of its own at
    // `zoom` with every page placed at the origin, and one page (from 0) drawn into it.
    int GetPrintablePageCount();
    platform::Size GetPrintPageSize();
    std::unique_ptr<CScoreDrawContext> MakePrintContext(double zoom);
    void PrintPage(CScoreDrawContext& context, int index);

    // The image file of the current page, with its page in that file (from 0) when asked: "?" without a
    // page, empty when the page has no image.
    std::string GetPageName(int* pageInFile = nullptr);

    // --- the position dialogs' walk by part, page and line (ScoreEditorWalk.cpp) -------------------------
    // Each test first brings the position up to date with the layout. Pages are numbered across all parts,
    // so the walk runs from part to part.
    bool CanGoPrevPart();
    bool CanGoNextPart();
    bool CanGoPrevPage();
    bool CanGoNextPage();
    bool CanGoPrevSystem();
    bool CanGoNextSystem();
    void GoPrevPart();
    void GoNextPart();
    void GoPrevPage();
    void GoNextPage();
    void GoPrevSystem();
    void GoNextSystem();
    // The pictures are drawn again and the window repainted.
    void RedrawView();

    // --- the score-wide commands (ScoreEditorScoreWide.cpp) -----------------------------------------------
    // Each asks through the editor's dialogs, makes its change as one undo step and lays the part out
    // again; Cancel changes nothing.
    void AddEmptyPages();
    void FormatScore();
    void EditScoreHeader();
    // "Unify Score" on the current part, on the progress worker; OK and Cancel alike keep the dialog's
    // answer whether it comes up after the next recognition.
    void UnifyScore();
    // "Document Page Setup" over the current part's page formats; OK and Apply give them to the part (or
    // every part) as one step. False only after Apply, which leaves the preview to try again.
    bool PageSetup();

    // --- systems, staves, parts and ossias; going to a place (ScoreEditorStaves.cpp) --------------------
    // Each edit is one undo step on the current line and row, after which the part is paginated again.
    // A system after the line's last one, or before its first one (which hands its time signature and
    // its measures' signatures to it), a line wide.
    void InsertSystemBelow();
    void InsertSystemAbove();
    // The line's systems are deleted; the part's last system left is emptied instead.
    void RemoveSystems();
    // The current row's staff is emptied and hidden in this line.
    bool CanRemoveStaff();
    void RemoveStaff();
    // The regular staff next to the current one, hidden in this line, is shown in it again (a part
    // without regular staves gets one).
    bool CanInsertStaff(bool below);
    void InsertStaffAbove() { InsertStaff(false); }
    void InsertStaffBelow() { InsertStaff(true); }
    // The current part goes (never the only one); the part before it becomes current.
    bool CanRemovePart();
    void RemovePart();
    // An ossia staff above or below the row under the device point, with an ossia over the measure
    // there; nothing outside a row's measures.
    void InsertOssia(platform::Point device, bool below);
    // The ossia under the device point goes, and its staff with it when that held its last ossia.
    bool CanRemoveOssia();
    void RemoveOssia(platform::Point device);
    // Kind 0 a part (its first page), 1 a page of the score, 2 a system of the current part; numbers from
    // 0. Out of range: the nearest.
    static constexpr int kGoToPart = 0;
    static constexpr int kGoToPage = 1;
    static constexpr int kGoToSystem = 2;
    void GoTo(int kind, int number);
    // Laid-out pages of the whole score.
    int GetScorePageCount();
    bool HasSeveralPages() { return GetScorePageCount() >= 2; }
    // Scrolls the view so that the current line (or row) shows, x (page units from the row's start) a
    // tenth of the window in; the target's content origin (device pixels), where the window's left top
    // corner goes. Without a window rectangle the view is not scrolled.
    platform::Point ScrollBlockIntoView(int32_t x);
    platform::Point ScrollRowIntoView(int32_t x);
    // The rectangle's row, line and page become current (not when `samePartOnly` and the page is of
    // another part), then its line (`wholeBlock`) or row is scrolled into view.
    void ScrollHitIntoView(CHitRect* rect, bool samePartOnly, bool wholeBlock);
    // The document's recorder, through which the position dialogs make their steps.
    COperationRecorder* GetRecorder() const { return recorder_; }
    // The current line, for the dialogs that change it.
    CSystemBlock* GetCurrentLine() const { return block_; }

    CScore* GetScore() const { return score_; }
    CPageLayout* GetCurrentPage();
    CPart* GetCurrentPart();
    // The current page's place in the score's page list.
    int GetPageIndex() const { return pageIndex_; }
    CScoreDrawContext& DrawContext() { return dc_; }

    // What page drawing asks of the editor (EditorOverlays.cpp): the controllers shown, and the marks of
    // the current line while the System Manager or a spacing dialog is open.
    bool IsDrawingForPrinting() const override { return busy_; }
    bool IsFullPagePreview() const override { return view_ && view_->IsPreviewShown(); }
    const CPageLayout* GetCurrentPageLayout() const override;
    const CSystemBlock* GetCurrentBlock() const override { return block_; }
    const CBlockStaffRow* GetCurrentRow() const override { return row_; }
    uint32_t GetEditMode() const override;
    bool ShowsVelocities() const override { return ShowsVelocityControllers() && !ControllersHidden(); }
    bool ShowsTempo() const override { return ShowsTempoControllers() && !ControllersHidden(); }
    bool ShowsMarker() const override;
    bool WantsPositionFeedback() const override;
    void DrawPositionFeedback(CScoreDrawContext& context, const CSystemBlock& block) override;
    void DrawMarker(CScoreDrawContext& context, const CSystemBlock& block) override;
    void DrawTempoOverlay(CScoreDrawContext& context, const CBlockStaffRow& row) override;

    // --- state, hit testing and mouse dispatch (ScoreEditorMouse.cpp) ------------------------------------
    // Drag states.
    enum DragState : int32_t {
        kDragNone = 0,
        kDragSelectLeft = 2,
        kDragSelectRight = 3,
        kDragSpan = 5,
        kDragZoom = 6,
        kDragZoomOut = 7,
        kDragNudge = 8,
        kDragVelocity = 9,
        kDragTempo = 10,
    };
    // Points are device pixels of the laid-out content (the view's scrolled client less the rulers).
    bool HitTest(platform::Point device, bool useFine, bool ctrl);
    bool OnLButtonDown(platform::Point device, unsigned flags);
    bool OnRButtonDown(platform::Point device, unsigned flags);
    bool OnMouseMove(platform::Point device, unsigned flags);
    void OnMouseLeave();
    // Ends every step still open (the button went up).
    void OnButtonUp();
    void SetObjectSelected(CHitRect* rect, bool select, bool withRow);
    // A measure of a selection selected or deselected, repainted at once.
    void SetFurnitureSelected(CMeasure* measure, bool select);
    // The touched object shown selected again (after the view painted).
    void ReselectTouched() { SetObjectSelected(touched_, true, true); }
    void ClearSelection(bool dropSelections);
    void MakeTouchedCurrent(CHitRect* rect);
    void InvalidateView();
    bool IsEditable(const CBlockStaffRow* row);
    bool IsPreviewShown() const { return IsFullPagePreview(); }
    bool IsNudgeMode() const { return (GetEditMode() & 0x8000) != 0; }
    bool IsHiddenSymbolsMode() const { return (GetEditMode() & 0x10000) != 0; }
    bool IsPropertiesMode() const { return (GetEditMode() & 0x100000) != 0; }
    bool IsControllerMode() const { return velocityClicks_ || tempoClicks_; }
    bool ControllersHidden() const { return (controllerByte_ & 0x0F) == 0; }
    int GetControllerStyle() const { return controllerByte_ & 0x0F; }
    bool ShowsVelocityControllers() const { return controllerByte_ >= 16 && controllerByte_ <= 31; }
    bool ShowsTempoControllers() const { return controllerByte_ >= 32 && controllerByte_ <= 47; }
    int GetPartIndex() const { return partIndex_; }
    int GetBlockIndex() const { return blockIndex_; }
    int GetRowIndex() const { return rowIndex_; }
    CHitRect* GetTouched() const { return touched_; }
    CScoreSelection* GetSelection() const { return selection_.get(); }
    int32_t GetDragState() const { return dragState_; }
    const CInsertionMarker& GetInsertionMarker() const { return marker_; }
    void SetBusy(bool busy) { busy_ = busy; }
    void SetHighlightFlags(bool block, bool row) {
        blockHighlight_ = block;
        rowHighlight_ = row;
    }
    void SetControllerClicks(bool velocity, bool tempo) {
        velocityClicks_ = velocity;
        tempoClicks_ = tempo;
    }
    int currentVoice = 1;
    // The touched object drawn selected and the insertion marker, over the page pictures.
    void DrawOverlays(platform::DeviceContext& dc);
    // The palette whose tool and mode the editor follows (the program's one by default).
    void SetPalette(CPaletteSet* palette) { palette_ = palette; }
    CPaletteSet& Palette() const;

    // --- insertion with palette tools (ScoreEditorInsert.cpp) -------------------------------------------
    void InsertWithTool(platform::Point device, bool leftButton);
    void InsertNoteAt(int32_t x, int code, int32_t p, int dots, bool right, bool grace, bool hidden);
    void AddNoteToEvent(CVerticalEventChunk* event, int code, int32_t p, int dots, bool right, bool hidden);
    void ChangeStem(CStemChunk* stem, int code, int32_t p, int dots, bool right, bool hidden);
    void AddNotehead(CStemChunk* stem, int32_t p);
    void InsertRestAt(int32_t x, int code, int32_t p, int dots, bool hidden);
    void AddRestToEvent(CVerticalEventChunk* event, int code, int32_t p, int dots, bool hidden);
    void ChangeRest(CRestChunk* rest, int code, int dots, bool hidden);
    void SetArticulation(CStemChunk* stem, int tool, bool above);
    void SetTremolo(CStemChunk* stem, int strokes);
    void SetFermata(CChunk* object, bool above);
    void AddDots(CChunk* object, int n);
    void SetAccidental(CChunk* notehead, uint8_t code);
    void ToggleHidden(platform::Point device);

    // --- marks, signatures and barlines (ScoreEditorMarks.cpp) ------------------------------------------
    void InsertSimpleMark(int tool, int32_t x, int32_t height, bool hidden, CHitRect* touched);
    void InsertTempoMark(int32_t x, bool hidden);
    void InsertClef(int32_t x, int tool, bool hidden, CHitRect* touched);
    void InsertPercussionClef();
    void InsertTimeSignature(int32_t x, int tool, int numerator, int denominator, bool hidden);
    void InsertKeySignature(int32_t x, int tool, bool hidden);
    void InsertJump(CBarlineChunk* barline, int tool, bool hidden);
    void InsertRepeatLast(int32_t x);
    void SetMultiRest(int32_t x, int count);
    void ChangeBarline(CBarlineChunk* barline, int kind, bool atSystemEnd);
    void InsertBarline(int32_t x, int kind);
    void AltRepeatNumberDialog(CBarlineChunk* barline);
    void InsertGuitarChord(int32_t x, bool hidden);
    void EditGuitarChord(CGuitarChordChunk* chord, bool hidden, bool leftButton);
    // The chord dialog on `working`; the palette keeps what it leaves as the last chord.
    bool RunGuitarChordDialog(CGuitarChordChunk& working);
    // A new expression at x when `expression` is null.
    void EditExpression(int32_t x, CExpressionChunk* expression);
    void InsertPedalMark(CChunk* chunk, int32_t x);

    // --- deleting (ScoreEditorDelete.cpp) ---------------------------------------------------------------
    // The delete-mode click.
    void DeleteWithTool(platform::Point device);
    // Each of these is one undo step.
    void DeleteNote(CStemChunk* stem);
    void DeleteRest(CRestChunk* rest);
    // A note or rest in one step of the caption, with its event when no voice is left.
    void DeleteDuration(CDurationChunk* duration, int32_t caption);
    void DeleteNotehead(CNoteChunk* notehead);
    void RemoveArticulation(CStemChunk* stem, int tool);
    void DeleteFermata(CChunk* object);
    void DeleteTremolo(CStemChunk* stem);
    void DeleteBarline(CHitRect* hitRect);
    void RemoveAltRepeat(CBarlineChunk* barline);
    void RemoveAltRepeatEnd(CBarlineChunk* barline);
    void DeleteRepeatLast(int32_t x);
    void DeleteMultiRest(int32_t x);

    // --- drags and their endings (ScoreEditorDrag.cpp) --------------------------------------------------
    // View timers.
    static constexpr int kTimerAutoScroll = 2;
    static constexpr int kTimerCaret = 3;
    static constexpr int kTimerRefresh = 4;
    bool OnLButtonUp(platform::Point device);
    bool OnRButtonUp(platform::Point device);
    void OnTimer(int id);
    // The rubber band becomes the editor's selection; the selection, or null when nothing was taken.
    CScoreSelection* CommitRubberBand(bool filter, bool selectAll);
    // A selection from the rubber band: the objects the mode and tool accept; every object with its
    // measures and staves; the vertical events of the current row.
    void SelectInRect(CScoreSelection& selection, bool ctrl);
    void SelectAllInRect(CScoreSelection& selection);
    void SelectEventsInRect(CScoreSelection& selection);
    // A metronome mark from the tempo controller's height at a page x, inside the caller's step.
    void InsertTempoMarkFromController(int32_t x, int32_t height);
    CSelectionRect* GetRubberBand() const { return rubberBand_.get(); }
    // Whether the band's frame is on the screen; the view passes 0 before every left click, so a band left
    // over from a drag whose button-up never came is taken off the screen.
    void SetRubberBandFlag(uint8_t flag);

    // --- keys and commands (ScoreEditorKeys.cpp) ---------------------------------------------------------
    // Shift held: the tools are put aside for a temporary nudge mode, and given back when it goes up;
    // true when the mode changed.
    bool BeginTemporaryNudge();
    bool EndTemporaryNudge();
    // A key of the key table with its modifiers: its command is posted (a Shifted rest is chosen among the
    // restored tools, and the nudge resumes); false when the key gives nothing.
    bool OnTableKey(int key, bool ctrl, bool shift);
    void BeamNotes();
    void FlipStems();
    void SplitVoices();
    void AlignStems();
    void SwapStems();
    void FlipHalfBeams();
    void DeleteSelectedArticulations();
    void DefaultVoices();
    void MoveSelection(int step);
    void DeleteSelection();
    void Copy();
    void Cut();
    // With the selection in one part, its selected measures go to the measure clipboard.
    void CopySelectedMeasures();
    void PasteAtObject(CChunk* chunk, bool replace);
    void PasteAtPoint(platform::Point device, bool replace);
    void SelectAll(int a, int b, int c);
    void SelectMeasureRange(int first, int last, int flags);
    void ReselectMarked();
    std::unique_ptr<CScoreSelection> CopySelection() const;
    void ChangeVoice(platform::Point device);
    void PickTool(platform::Point device);
    void FlipTouchedStem();
    void SetControllerStyle(int style);
    void ShowVelocityControllers();
    void ShowTempoControllers();
    void ResetVelocities();
    void ResetTempi();
    void ScaleVelocities(double factor);
    void ScaleTempi(double factor);
    void ApplyAutoBeams();
    void ApplyAutoSpace();
    // The selection's rectangle drawn as a picture (what Copy puts on the clipboard); null when none.
    QImage SelectionPicture();
    uint8_t GetControllerByte() const { return controllerByte_; }

    // --- the in-place text and lyric box (ScoreEditorText.cpp) ------------------------------------------
    // Text modes: a new text, an existing text object, and the lyric verses 0 to 7.
    static constexpr int kTextNone = 0;
    static constexpr int kTextNew = 1;
    static constexpr int kTextObject = 2;
    static constexpr int kTextLyricFirst = 3;
    static constexpr int kVerses = 8;
    static constexpr int kTextLyricLast = kTextLyricFirst + kVerses - 1;
    bool HasTextBox() const { return textBox_ != nullptr; }
    CInPlaceTextEditor* GetTextBox() const { return textBox_.get(); }
    int GetTextMode() const { return textMode_; }
    // A box for a new text at the device point.
    void OpenTextBox(platform::Point device, int mode);
    // A box over the text object of the rectangle, its caret at the click.
    void OpenTextBoxOnText(platform::Point device, CHitRect* rect, int mode);
    // A box over the syllable of the verse (mode - 3) of the rectangle's event; false when none opened.
    bool OpenLyricBox(CHitRect* rect, int mode, bool caretAtEnd);
    // Turns the box into a text object, a changed text or a syllable, ends a walk of lyric entry as one
    // undo step and closes the box; with `relayout` the part is paginated again.
    void CommitTextEdit(bool relayout);
    // A key (Qt key code) or a character for the open box; false when no box is open. Every key is the
    // box's while it is open.
    bool OnTextEditKey(int key, bool shift);
    bool OnTextEditChar(char32_t ch);
    // The clipboard's text, or the given text, typed into the box: line feeds split lines, other control
    // characters are left out.
    void PasteText();
    void PasteText(const std::u32string& text);
    // The box's share of the mouse and the clipboard commands; false when no box is open.
    bool TextBoxMouseDown(platform::Point device, bool left);
    bool TextBoxMouseMove(platform::Point device, unsigned flags);
    bool CopyText();
    bool CutText();
    // The right click inside the box: the text-styles dialog chooses the box's style.
    void ChooseTextBoxStyle();
    // The caret timer.
    void BlinkCaret();

    // --- property dialogs (ScoreEditorProperties.cpp) ---------------------------------------------------
    // A properties-mode click: the dialog of the touched object's kind; true when the click was handled.
    bool ShowProperties(platform::Point device);
    // A properties click on a staff's name at the start of a line: the staff dialog, its answer one undo
    // step. False when no name stands under the point.
    bool EditStaffAt(platform::Point device);

    // --- spans over the selection (ScoreEditorSpans.cpp) -------------------------------------------------
    // At button up of a span tool's band: each checked span tool builds its span over the selection, each
    // one undo step; true when any was built (the part is then paginated again).
    bool InsertSpanOverSelection();
    // A tuplet of `actual` notes in the time of `normal` over the selected notes and rests of one measure.
    bool InsertTupletOverSelection(int actual, int normal, const std::string& label);
    // A roll over the selected chords of consecutive staves, one arpeggio a staff in one column of
    // measures, linked into a chain, each covering its staff's selected noteheads.
    bool InsertArpeggioOverSelection();
    // A pedal line of the tool from the band's anchor to its current corner on the current row: its
    // baseline at the lower corner, its hooks as tall as the band.
    bool InsertPedalLine(int tool);
    // The open box over the page.
    void DrawTextBox(platform::DeviceContext& dc);

private:
    // Runs `work` on a progress worker under the progress dialog while the document is busy; the flag is
    // cleared however the work ends.
    void RunBusyWork(const std::function<void(CProgressTracker*)>& work);
    // An object of the selection a span is built over, on the current row's staff.
    struct SpanMember {
        CChunk* object = nullptr;
        CVerticalEventChunk* event = nullptr;
        CMeasure* measure = nullptr;
        int measureIndex = 0;
        // Height words of its rectangle.
        int32_t top = 0;
        int32_t bottom = 0;
    };
    enum class SpanGather { kStems, kEvents, kDurations };
    // The band's current corner lies above its anchor: the span goes below the notes.
    bool BandDraggedUpward() const;
    // The selection's stems, events or notes and rests on the current staff, in time order.
    std::vector<SpanMember> GatherSpanMembers(SpanGather what) const;
    CLongChunkData* CreateSpanOver(const std::vector<SpanMember>& members, uint32_t dataTag, int kind);
    // One step `caption`: a span of the tag and kind from the first gathered object to the last (at least
    // `minimum` of them), its common voice when asked, the hidden mode, and `place` given the members' top
    // and bottom; false when nothing was built.
    bool BuildSpan(int32_t caption, SpanGather what, size_t minimum, uint32_t dataTag, int kind,
                   bool withVoice, const std::function<void(CLongChunkData&, int32_t, int32_t)>& place);

    void InsertStaff(bool below);
    // The current page and line after a move made by index; re-synced, then the line scrolled into view.
    void ShowMovedPosition();
    platform::Point ScrollIntoView(int32_t x, bool rowOnly);

    void StartBox(platform::Point device, int mode);
    // Stores the box's text as its mode says and closes it, leaving the layout and the undo walk alone.
    void CommitBox();
    // The lyric box of the event for the verse of `mode`, after the pages are laid out again; the walk
    // ends when there is no such event.
    void MoveToLyric(CVerticalEventChunk* event, int mode, bool caretAtEnd);
    void EndLyricFlow();
    void InvalidateTextBox();
    void ScrollBoxIntoView();
    const ITextStyleFonts* TextFonts();

    // A selection edit: one step of `caption` running `edit` on the current part, then repaginated.
    template <class Edit> void RunSelectionEdit(int32_t caption, Edit edit);
    // A controller edit over the whole score (velocities, or tempi when `tempi`) under the wait cursor.
    template <class Edit> void RunControllerEdit(bool tempi, Edit edit);
    void DeleteSelectedObjects();
    // The blocks of the current page lay their rows out again (controller values changed).
    void RelayoutCurrentPage();
    // The selection becomes the editor's, built on the current layout.
    void AdoptSelection(std::unique_ptr<CScoreSelection> selection);
    // A selection kept over an edit refers to rectangles and objects the edit may have replaced: it is
    // built again from its rectangle (a band's selection) or from the part's selected objects.
    void RefreshSelection();
    std::vector<CMeasure*> SelectedMeasures();
    void RemoveAltRepeatCommon(CBarlineChunk* barline, bool whole);
    // Moves the rubber band's corner and rebuilds the pending selection (states 2, 3, 5) or not (6).
    void TrackRubberBand(platform::Point device, bool select);
    void NudgeMove(platform::Point device);
    bool DragMove(platform::Point device, unsigned flags);
    // The handle of the current row under a device point (as drawn), or null.
    CHandleRecord* FindHandleAt(platform::Point device);
    void EndNudge();
    platform::Rect RubberBandDeviceRect() const;
    platform::Rect BandPageRect() const;
    void CollectInRect(CScoreSelection& selection, bool filter, bool ctrl, bool all);
    void InvalidateBand();
    // The measure under a page x of the current row and the position in it; null when none.
    CMeasure* MeasureAt(int32_t x, int32_t* position) const;
    // Makes the measure visible (its own nested step) before something is placed in it.
    void ShowMeasure(CMeasure* measure);
    // The automatic passes after a change of the measure's music.
    void AutoPasses(CMeasure* measure);
    // A notehead put or changed by a palette tool sounds once its step is done (the stem and the head's
    // height word; the head is found again, since the step's passes may have replaced it).
    void NoteToPreview(CStemChunk* stem, int32_t height);
    void PlayNotePreview();
    // Repaginates the current part and re-syncs.
    void Repaginate();
    // Lays out again only the line of the measure and re-syncs; false when the change may move page
    // breaks (the line's height or its systems' widths changed, or the part is not laid out), and the part
    // must be paginated again.
    bool RelayoutLineOf(CMeasure* measure);
    int32_t CoarsePosition(int32_t deviceY, bool neighbours);
    int32_t FinePosition(int32_t deviceY);
    bool TouchedMatches() const;
    CChunk* TouchedChunk() const;
    void UpdateMarker(platform::Point device, int32_t pageX, int32_t pageY);
    void UpdateStemDirection(int32_t deviceY);
    platform::Rect MarkerRect() const;
    int32_t ToPage(int32_t device) const;
    int32_t NewId();

    struct PagePicture {
        int slot = -1;
        platform::Rect rect; // device pixels of the content
        QImage image;
    };
    const PagePicture* StalePictureOf(int slot) const;
    const PagePicture* FreshPictureOf(int slot) const;
    // The score draws its pages that meet `clip` (device pixels of the content) into `dc`.
    void DrawPagesWith(platform::DeviceContext& dc, const platform::Rect& clip, bool printing);
    const PagePicture* PictureOf(int slot);
    // A page picture's bitmap in the grey around the pages, on the memory of a spare one when it fits.
    platform::Bitmap PageBitmap(int width, int height);

    CScore* score_;
    COperationRecorder* recorder_;
    IScoreEditorView* view_;
    CStemChunk* previewStem_ = nullptr;
    int32_t previewHeight_ = 0;
    CScoreDrawContext dc_;
    int pageIndex_ = 0;
    int32_t layoutSnapshot_ = 0;
    // The layout whose rows last built their hit rectangles.
    int32_t hitRectSnapshot_ = -1;
    void EnsureHitRects();
    std::vector<PagePicture> pictures_;
    // The pictures of the zoom before the last change, shown scaled until the pages are drawn again.
    std::vector<PagePicture> stale_;
    // The images of the pictures the last redraw replaced: a fresh page-sized image costs more to come by
    // than the page costs to draw, and every edit draws the pages in the window again.
    std::vector<QImage> spareImages_;
    // The page images scaled to the current zoom, one slot list a part (the image pane); empty when they
    // must be made again.
    std::vector<std::vector<QImage>> imageSlots_;

    CPaletteSet* palette_ = nullptr;
    CPart* part_ = nullptr;
    CSystemBlock* block_ = nullptr;
    CBlockStaffRow* row_ = nullptr;
    CHitRect* touched_ = nullptr;
    int partIndex_ = 0;
    int blockIndex_ = 0;
    int rowIndex_ = 0;
    bool blockHighlight_ = false;
    bool rowHighlight_ = false;
    bool busy_ = false;
    // Set while a worker changes the score: the interface thread then neither lays it out nor reads it.
    bool scoreOnWorker_ = false;
    uint8_t controllerByte_ = 0;
    int32_t dragState_ = kDragNone;
    std::unique_ptr<CScoreSelection> selection_;
    // The layout counter the selection was built on.
    int32_t selectionLayout_ = -1;
    std::unique_ptr<CScoreSelection> pending_;
    std::unique_ptr<CSelectionRect> rubberBand_;
    bool velocityClicks_ = false;
    bool tempoClicks_ = false;
    platform::Point dragStartDevice_;
    platform::Point dragStartPage_;
    CInsertionMarker marker_;
    // The handle a nudge drag moves, found again by this key after every relayout.
    CHandleKey nudgeKey_;
    platform::Rect bandDrawn_;
    std::unique_ptr<CInPlaceTextEditor> textBox_;
    int textMode_ = kTextNone;
    platform::Rect textBoxDrawn_;
    // What the open box edits: the text object (mode 2) or the event of the syllable (lyric modes).
    CTextChunk* textChunk_ = nullptr;
    CVerticalEventChunk* lyricEvent_ = nullptr;
    // The undo steps done when a walk of lyric entry, or a box whose style was chosen, began; -1 outside
    // one. The box's steps become one at its commit.
    int32_t lyricFlowBase_ = -1;
    // The box stays drawn without its caret while the text-styles dialog runs over it.
    bool textBoxParked_ = false;
    std::unique_ptr<ITextStyleFonts> textFonts_;
};
