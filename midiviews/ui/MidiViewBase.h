#pragma once
// The engine of the MIDI views: a scrolling, zoomable time line of one MIDI part in which time runs from
// left to right in ticks and the part is cut into horizontal rows. A ruler at the top numbers the measures,
// a header column at the left names the rows, and the data area holds one measure box per row and
// measure, filled with note boxes by the subclass. The base has no rows of its own.
#include "midi/MidiMeasureListener.h"
#include "midi/MidiTrackEvent.h"
#include "midiviews/MidiView.h"
#include "render/ui/ScrView.h"

#include <QColor>
#include <QRect>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMidiMeasure;
class CMidiMeasureRect;
class CMidiSystem;
class CMidiTrack;
class CMidiViewBase;
class QPainter;

// One note of a measure box: ticks and row units relative to the box's top-left corner.
class CMidiRect : public IMidiEventBox {
public:
    explicit CMidiRect(CMidiTrackEvent* event) : event(event) {}
    virtual ~CMidiRect() = default;
    void EventGone() override { event = nullptr; }
    // Draws in pixels with the origin at the box's corner.
    virtual void Draw(QPainter& painter, double xs, double ys) const;
    QRect PixelRect(double xs, double ys) const;

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    CMidiTrackEvent* event;
    CMidiMeasureRect* measureBox = nullptr;
    CMidiRect* prevTied = nullptr;
    CMidiRect* nextTied = nullptr;
    // Above 0 while hovered or sounding.
    int32_t highlightCount = 0;
    QColor fill{255, 0, 0};
    QColor highlight{0, 255, 0};
    QColor outline{255, 0, 0};
};

// One measure of one row: ticks from the part's start and row units; owns its note boxes.
class CMidiMeasureRect {
public:
    CMidiMeasureRect(CMidiViewBase* view, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     CMidiMeasure* measure, CMidiSystem* system);
    virtual ~CMidiMeasureRect();
    CMidiMeasureRect(const CMidiMeasureRect&) = delete;
    CMidiMeasureRect& operator=(const CMidiMeasureRect&) = delete;

    // The note box joins the box and its event's registry of this view.
    void AddNoteBox(std::unique_ptr<CMidiRect> box);
    // Unregisters and deletes the note boxes, unlinking the tie neighbours in other boxes.
    void ClearNoteBoxes();
    virtual void Draw(QPainter& painter, double xs, double ys) const;
    QRect PixelRect(double xs, double ys) const;

    int32_t left, top, right, bottom;
    CMidiMeasure* measure;
    CMidiSystem* system;
    CMidiViewBase* view;
    std::vector<std::unique_ptr<CMidiRect>> notes;
};

class CMidiViewBase : public CScrView,
                      public CMidiView,
                      public CMidiPerPartView,
                      public IMidiMeasureListener {
    Q_OBJECT
public:
    static constexpr double kTimeScaleMin = 0.01;
    static constexpr double kTimeScaleMax = 400.0;
    static constexpr double kRowScaleMin = 0.1;
    static constexpr double kRowScaleMax = 100.0;
    // Ruler height and header width, pixels, and their least value.
    static constexpr int kInitialRulerHeight = 20;
    static constexpr int kInitialHeaderWidth = 50;
    static constexpr int kMinMargin = 5;
    // A rubber band up to this size in pixels counts as a click.
    static constexpr int kClickBand = 5;

    // Commands every MIDI view shares.
    static constexpr unsigned kCmdShowActualPlayback = 33216;
    static constexpr unsigned kCmdSnapFirst = 22401;
    static constexpr unsigned kCmdSnapLast = 22410;
    static constexpr unsigned kCmdSameTimeRange = 22400;
    static constexpr unsigned kCmdGlobalSettings = 22418;
    static constexpr unsigned kCmdSelectByRange = 22458;
    static constexpr unsigned kCmdShuttle = 32924;

    CMidiViewBase();
    ~CMidiViewBase() override;
    // An unchanged kind is ignored.
    void SetTimeKind(int32_t kind) override;
    // Sets the model's grid (the overview also snaps the selection to it).
    virtual void OnSnapCommand(unsigned id);

    // --- CMidiView / CMidiPerPartView ----------------------------------------------------------------
    CMidi* GetMidi() const override;
    void UpdateView() override { OnUpdate(nullptr, kMidiHintFull, nullptr); }
    void OnMidiUpdate(platform::DocView* sender, int32_t code, CHint* hint) override;
    CMidiPart* GetPart() const override { return part; }
    void SetPart(CMidiPart* newPart) override;

    void OnInitialUpdate() override;
    void OnUpdate(platform::DocView* sender, intptr_t hint, void* hintObject) override;
    void OnActivateView(bool activate) override;
    // What an activated MIDI view tells the main frame (the document kind 2); set by the application.
    static void SetActivationHandler(std::function<void(int kind)> handler);

    // A changed measure of the shown part is drawn anew at the next paint or measures update.
    void OnMeasureChanged(CMidiMeasure& measure) override;
    // Rebuilds the boxes of the changed measures; everything when the columns, rows or bands moved.
    void RebuildChangedMeasures();
    // Tells the document's MIDI views to draw the measures they heard of.
    void UpdateChangedMeasures();

    // --- rows (none here) -----------------------------------------------------------------------------
    virtual int32_t GetFirstRow() const { return 0; }
    virtual int32_t GetRowCount() const { return 0; }
    virtual int32_t GetFontBaseHeight() const { return 0; }
    virtual int32_t GetRowHeight(int32_t /*row*/) const { return 0; }
    virtual CMidiMeasure* GetMeasureAt(CMidiSystem* /*system*/, int32_t /*row*/) const { return nullptr; }
    virtual std::string GetTipText(const CMidiRect* /*box*/) const { return {}; }
    virtual void BuildMeasureRect(CMidiMeasureRect& /*box*/, CMidiMeasure* /*measure*/, int32_t /*row*/) {}
    virtual void BuildLayout();
    virtual void DrawRowHeader(QPainter& /*painter*/, int /*top*/, int /*bottom*/, int32_t /*row*/) {}
    virtual void SelectInRect(const QRect& clientRect);
    virtual void UpdateTitle();

    // --- geometry -------------------------------------------------------------------------------------
    double GetTimeScale() const { return timeScale; }
    double GetRowScale() const { return rowScale; }
    int RulerHeight() const { return TopOffset(); }
    int HeaderWidth() const { return LeftOffset(); }
    int32_t GetEndTick() const { return endTick; }
    int32_t GetTotalRowUnits() const;
    QPoint ModelToClient(int32_t tick, int32_t unit) const;
    // Tick and row unit of a client point.
    QPoint ClientToModel(QPoint client) const;
    int32_t RowFromY(int clientY) const;
    CMidiSystem* SystemAtX(int dataX) const;
    const std::vector<std::vector<std::unique_ptr<CMidiMeasureRect>>>& Rows() const { return rows; }
    // The note box under a client point, or null.
    CMidiRect* NoteBoxAt(QPoint client) const;
    // The client rectangle of a note box (with its tied neighbours when asked).
    QRect ClientRectOf(const CMidiRect& box, bool withTies) const;

    // --- scales ---------------------------------------------------------------------------------------
    void SetTimeScale(double x);
    bool SetRowScale(double y);
    void SetScales(double x, double y);
    void ZoomAt(double x, double y, int clientX, int clientY);
    void ZoomIn() override;
    void ZoomOut() override;
    // The model area under a client rectangle fills the data area, centred on it.
    void ZoomToRect(const QRect& clientRect);
    // A click of the zoom tool: both scales times the factor at the point; in the header column only the
    // row scale changes, in the ruler only the time scale.
    void ZoomClick(QPoint client, double factor);
    // While the zoom tool is chosen the mouse zooms instead of selecting.
    static bool IsZoomMode();
    void SetRulerHeight(int h);
    void SetHeaderWidth(int w);
    // The row's height becomes `units` by a new row scale: ((units - h) / k + h) / h times the old one, k
    // being the row's place among the shown rows from 1 and h its height.
    void ResizeRow(int32_t row, int32_t units);
    // The borders under a client point: the ruler's (0) or the lower edge of the k-th shown row, and the
    // header's (0) or the right edge of the k-th measure; -1 for none.
    void HitBorders(QPoint client, int& rowBorder, int& columnBorder) const;
    void RecalcScrollSizes();
    // Scrolls, then repaints the whole view (the ruler and header follow the data).
    bool OnScrollBy(int dx, int dy, bool doScroll) override;

    // --- cursor and play cursor -----------------------------------------------------------------------
    void SetCursorFromPoint(int32_t tick);
    // Mode 0 keeps the scroll position, 1 puts the tick at an edge, 2 leaves a margin.
    void MovePlayCursor(int32_t tick, bool leading, int mode);
    int32_t PlayCursorTick() const { return playCursorTick; }
    const std::string& TipText() const { return tipText; }

    // Opens another MIDI view of the document (kind 0 piano roll, 2 overview) on the part and track;
    // the application installs the handler.
    using OpenViewHandler =
        std::function<void(CMidiViewBase& from, int kind, CMidiPart* part, CMidiTrack* track)>;
    static void SetOpenViewHandler(OpenViewHandler handler);
    void OpenView(int kind, CMidiPart* part, CMidiTrack* track);

    // The document's MIDI views but this one get the code.
    void UpdateOtherMidiViews(int32_t code, CHint* hint = nullptr);

    // "Select by time range and tracks" asks through a dialog the application installs; the dialog selects
    // in the model itself.
    using SelectionDialogRunner = std::function<void(CMidiViewBase& view)>;
    static void SetSelectionDialogRunner(SelectionDialogRunner runner);
    // The global settings of the shown part, the key on the first shown row's track.
    void OnGlobalSettings();
    // The program-wide shuttle: a press in the view plays from there and a drag jogs the play position.
    static bool IsShuttleMode();
    static void SetShuttleMode(bool on);

protected:
    // The command table's update registration beside the document update of the view.
    using platform::CommandTarget::OnUpdate;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void UpdateAllViewsAfterStep() override;
    // Applies a dragged ruler, header, row or measure border.
    void EndBorderDrag(QPoint client);
    bool IsDraggingBorder() const { return borderDrag; }

    // Painting steps.
    void Paint(QPainter& painter, const QRect& clip);
    void DrawRuler(QPainter& painter, int visibleLeft, int visibleRight);
    void DrawTrackHeaders(QPainter& painter, int visibleTop, int visibleBottom);
    void DrawGrid(QPainter& painter, int visibleLeft, int visibleRight, int visibleBottom);
    void DrawSelectionBands(QPainter& painter, int visibleLeft, int visibleRight);
    void DrawMeasureContents(QPainter& painter, int visibleLeft, int visibleRight, int visibleTop,
                             int visibleBottom);
    // Index of the first box of the row whose right edge lies at or right of the data pixel x.
    size_t FirstBoxFrom(const std::vector<std::unique_ptr<CMidiMeasureRect>>& row, int dataX) const;

    // Raises or lowers the highlight of a box and its tie chain, repainting it.
    void ChangeHighlight(CMidiRect* box, int delta);
    void SetHovered(CMidiRect* box);
    void OnPlayHighlight(CHint* hint);

    // Mouse hooks for subclasses: true when they took the press / move / release.
    virtual bool OnDataPress(QMouseEvent*) { return false; }
    virtual bool OnDataMove(QMouseEvent*) { return false; }
    virtual bool OnDataRelease(QMouseEvent*) { return false; }
    virtual void DrawOverlay(QPainter&) {}
    // The note boxes are about to go (a rebuild): nothing may keep pointers to them.
    virtual void DroppingBoxes() {}
    // A track has left the shown part (it still exists for the call).
    virtual void TrackRemoved(CMidiTrack* /*track*/) {}
    // The shown part is about to drop every track and column (still whole for the call): nothing may keep
    // pointers into them.
    virtual void PartResetting() {}
    // What the layout was built on: rows, their heights, the columns and the measures of each row. A
    // changed answer means that boxes cannot be rebuilt one measure at a time.
    virtual std::vector<intptr_t> LayoutSignature() const;

    double timeScale = 0.175;
    double rowScale = 0.25;
    QColor background{224, 224, 208};
    int rowFontMax = 20;

private:
    void ClearRows();
    // The part renders anew: the rows go now, and the view is built again from the filled part.
    void LetGoOfPart();
    void RegisterScrViewCommands();

    int32_t endTick = 0;
    std::string tipText;
    CMidiPart* part = nullptr;
    std::vector<std::vector<std::unique_ptr<CMidiMeasureRect>>> rows;
    CMidiRect* hovered = nullptr;
    bool rubberBand = false;
    // The borders a press caught, dragged until the button is released; -1 for none.
    int rowBorder = -1;
    int columnBorder = -1;
    bool borderDrag = false;
    QPoint dragStart;
    QPoint lastPoint;
    int32_t playCursorTick = -1;
    bool playDrag = false;
    std::vector<CMidiMeasure*> changedMeasures;
    std::vector<intptr_t> layoutSignature;
    // A rebuild is posted after the part was reset and no full update has come since.
    bool rebuildPending = false;
};
