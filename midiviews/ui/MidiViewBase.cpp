/*
 * Draws one part of a MIDI model as note boxes on a plane of ticks across and rows down, and turns
 * mouse input into scrolling, zooming, selecting and playing. BuildLayout fills the rows with
 * measure boxes, and BuildMeasureRect puts the note boxes into them. Positions are kept in ticks
 * and row units and become pixels through timeScale and rowScale when something is drawn or hit.
 * OnUpdate takes the hints of the document and of other views and decides between a full rebuild,
 * a rebuild of changed measures and a plain repaint. Changed measures are collected first and
 * rebuilt before the next paint or left press, so code that follows a box pointer must expect it
 * to go then.
 */
#include "midiviews/ui/MidiViewBase.h"

#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"
#include "midi/Midi.h"
#include "midi/MidiHints.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiPartResetHint.h"
#include "midi/MidiPlayControl.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "platform/ui/ChildFrame.h"
#include "playback/PlayHints.h"
#include "playback/PlaybackController.h"
#include "render/SynchronizeHint.h"
#include "score/ScoreDocument.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QColor kRulerBack(255, 255, 255);
const QColor kPlayCursor(0, 160, 128);
const QColor kBeatLine(128, 128, 224);
const QColor kMeasureLine(160, 0, 0);
const QColor kCursorLine(255, 0, 0);
const QColor kSelectionBand(180, 180, 180);
// Frame lines are 2 pixels wide.
constexpr int kFramePen = 2;

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. The clamp keeps the value within the range
// of int, since converting a double outside that range is undefined; long parts at a high scale
// could otherwise reach it.
int Trunc(double v) {
    return int(std::clamp(v, -2.0e9, 2.0e9));
}

// Sets the main frame's document kind: 2 a MIDI document.
constexpr int kMidiDocKind = 2;

// The static inside the function is built at the first call, so the setter works however early it
// runs. The reference lets the setter replace the runner; until then it is empty and the command
// does nothing.
CMidiViewBase::SelectionDialogRunner& SelectionRunner() {
    static CMidiViewBase::SelectionDialogRunner runner;
    return runner;
}

// The shuttle is one mode for the whole program.
bool& ShuttleFlag() {
    static bool on = false;
    return on;
}

// Without a program owner the setting reads as off, and SetSameTimeRange then stores nothing.
bool IsSameTimeRange() {
    const IPropertiesOwner* owner = GetProgramOwner();
    return owner && prefs::GetSettingBool(owner, ProgSetting::kMidiViewsSameRange);
}

void SetSameTimeRange(bool on) {
    if (IPropertiesOwner* owner = GetProgramOwner())
        owner->SetSettingBool(ProgSetting::kMidiViewsSameRange, on);
}

// Set while a view follows another's time range, so that it does not send the range back.
bool gFollowingRange = false;

} // namespace

// --- note and measure boxes -------------------------------------------------------------------------------

QRect CMidiRect::PixelRect(double xs, double ys) const {
    // The coordinates are relative to the measure box, and both corners of this QRect belong to
    // it. An untied box gives up its last pixel column, which leaves a gap before the next note; a
    // box tied onward keeps it and reaches its neighbour. With right 480 and xs 0.1 the last
    // column is 47 untied and 48 tied.
    int r = Trunc(right * xs);
    if (!nextTied)
        --r;
    return QRect(QPoint(Trunc(left * xs), Trunc(top * ys)), QPoint(r, Trunc(bottom * ys) - 1));
}

void CMidiRect::Draw(QPainter& painter, double xs, double ys) const {
    const QRect r = PixelRect(xs, ys);
    // The count adds up separate reasons to be lit, such as the pointer and playback, so the end
    // of one does not darken a box that the other still lights.
    const bool lit = highlightCount > 0 || (event && event->IsMarked());
    painter.fillRect(r, lit ? highlight : fill);
    if (!event || !event->IsSelected())
        return;
    painter.setPen(QPen(outline, 2));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    // A side with a tie stays open, so the selected boxes of a tied note read as one frame across
    // the measure lines.
    if (!nextTied)
        painter.drawLine(r.topRight(), r.bottomRight());
    if (!prevTied)
        painter.drawLine(r.topLeft(), r.bottomLeft());
}

// The measure may be null: BuildLayout makes a box for a row that has no measure in the column as
// well, so that the rows keep equal box counts.
CMidiMeasureRect::CMidiMeasureRect(CMidiViewBase* view, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom, CMidiMeasure* measure, CMidiSystem* system)
    : left(left), top(top), right(right), bottom(bottom), measure(measure), system(system), view(view) {}

// Goes through ClearNoteBoxes because events and tied boxes hold plain pointers to the note boxes,
// which would dangle after a bare destruction of the vector.
CMidiMeasureRect::~CMidiMeasureRect() {
    ClearNoteBoxes();
}

// Hands the event a plain pointer to the box, by which FindViewBox later finds it for this view.
// Moving the unique_ptr into the vector, or the vector growing, does not move the box itself, so
// the registered pointer stays valid until ClearNoteBoxes.
void CMidiMeasureRect::AddNoteBox(std::unique_ptr<CMidiRect> box) {
    box->measureBox = this;
    if (box->event)
        box->event->RegisterViewBox(view, box.get());
    notes.push_back(std::move(box));
}

void CMidiMeasureRect::ClearNoteBoxes() {
    for (auto& box : notes) {
        // The registration must end before the boxes are destroyed. The tie links may lead into
        // other measures whose boxes stay, so the neighbour's pointer back to this box is cleared
        // on both sides. In a chain A-B-C, clearing B leaves A without a next box and C without a
        // previous one.
        if (box->event)
            box->event->UnregisterViewBox(view);
        if (box->prevTied)
            box->prevTied->nextTied = nullptr;
        if (box->nextTied)
            box->nextTied->prevTied = nullptr;
    }
    notes.clear();
}

// Unlike a note box, the measure box includes the pixel column of its right edge. That column is
// also the left edge of the next measure, so one point can lie in two measure boxes and hit tests
// have to go on after a miss in the first.
QRect CMidiMeasureRect::PixelRect(double xs, double ys) const {
    return QRect(QPoint(Trunc(left * xs), Trunc(top * ys)), QPoint(Trunc(right * xs), Trunc(bottom * ys)));
}

void CMidiMeasureRect::Draw(QPainter& painter, double xs, double ys) const {
    // The origin is cut to whole pixels before the note boxes are cut on their own. ClientRectOf
    // and NoteBoxAt add up the same two steps, so hits and repaints match what is drawn here;
    // change them together.
    const QPoint origin(Trunc(left * xs), Trunc(top * ys));
    painter.translate(origin);
    for (const auto& box : notes)
        box->Draw(painter, xs, ys);
    painter.translate(-origin);
}

// --- the view ---------------------------------------------------------------------------------------------

CMidiViewBase::CMidiViewBase() {
    setProperty("bvViewKind", kMidiDocKind);
    SetRulerOffsets(kInitialRulerHeight, kInitialHeaderWidth);
    // Without tracking Qt sends moves only while a button is down, and the hover highlight and the
    // resize cursors over borders need the others.
    setMouseTracking(true);
    // Qt no longer clears the widget before a paint, so Paint must cover the whole client area
    // itself; it does so with its white fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    RegisterScrViewCommands();
    // Pairs with the removal in the destructor. From here on OnMeasureChanged can be called, also
    // for measures of other parts.
    AddMidiMeasureListener(this);
}

// Ties each command to its action and to a second handler that sets the enabled and checked state
// of its menu item or button. The handlers capture this, so they must not outlive the view.
void CMidiViewBase::RegisterScrViewCommands() {
    OnCommand(kCmdShowActualPlayback, [this] {
        SetTimeKind(timeKind != kPlayedTimes ? kPlayedTimes : kNotatedTimes);
        UpdateView();
    });
    OnUpdate(kCmdShowActualPlayback, [this](platform::CmdUI& ui) {
        // Played times are offered only where the model has a score; without one OnInitialUpdate
        // sets notated times.
        CMidi* model = GetMidi();
        ui.Enable(model && model->GetScore());
        ui.SetCheck(timeKind == kPlayedTimes ? 1 : 0);
    });
    // The command id itself is the snap setting the model keeps, so the check mark needs no table:
    // the item whose id equals the stored value is the checked one. The ids from first to last
    // must stay one unbroken range.
    OnCommandRange(kCmdSnapFirst, kCmdSnapLast, [this](unsigned id) { OnSnapCommand(id); });
    OnUpdateRange(kCmdSnapFirst, kCmdSnapLast, [this](platform::CmdUI& ui) {
        CMidi* model = GetMidi();
        const int32_t checked = model ? model->GetSnapCommand() : CMidi::kDefaultSnapCommand;
        ui.Enable(true);
        ui.SetCheck(int32_t(ui.Id()) == checked ? 1 : 0);
    });
    OnCommand(kCmdSameTimeRange, [] { SetSameTimeRange(!IsSameTimeRange()); });
    OnUpdate(kCmdSameTimeRange, [](platform::CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(IsSameTimeRange() ? 1 : 0);
    });
    OnCommand(kCmdSelectByRange, [this] {
        if (SelectionRunner())
            SelectionRunner()(*this);
    });
    OnUpdate(kCmdSelectByRange, [](platform::CmdUI& ui) { ui.Enable(true); });
    OnCommand(kCmdGlobalSettings, [this] { OnGlobalSettings(); });
    OnUpdate(kCmdGlobalSettings, [](platform::CmdUI& ui) { ui.Enable(true); });
    OnCommand(kCmdShuttle, [this] {
        // The flag is switched first and then read again, so the cursor is taken away when the
        // mode has just been turned off.
        SetShuttleMode(!IsShuttleMode());
        if (!IsShuttleMode())
            MovePlayCursor(-1, true, 0);
    });
    OnUpdate(kCmdShuttle, [](platform::CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(IsShuttleMode() ? 1 : 0);
    });
}

void CMidiViewBase::SetSelectionDialogRunner(SelectionDialogRunner runner) {
    SelectionRunner() = std::move(runner);
}

bool CMidiViewBase::IsShuttleMode() {
    return ShuttleFlag();
}

void CMidiViewBase::SetShuttleMode(bool on) {
    ShuttleFlag() = on;
}

// Does nothing for a view without a part or for a part without columns. The dialog gets a null
// track when the first column yields no measure.
void CMidiViewBase::OnGlobalSettings() {
    CMidiSystem* first = part ? part->GetFirstSystem() : nullptr;
    if (!first)
        return;
    CMidiMeasure* measure = GetMeasureAt(first, -1);
    RunGlobalSettingsDialog(part, measure ? measure->GetTrack() : nullptr);
}

void CMidiViewBase::UpdateAllViewsAfterStep() {
    // Views that keep pointers to boxes or use them for an edit let go here, before the full hint
    // makes the layout new and destroys the boxes.
    DroppingBoxes();
    if (auto* doc = dynamic_cast<IScoreDocument*>(GetDocument())) {
        doc->SetModifiedFlag(true);
        doc->UpdateViewsWithHint(kMidiHintFull, nullptr);
    }
}

void CMidiViewBase::OnSnapCommand(unsigned id) {
    if (CMidi* model = GetMidi())
        model->SetSnap(int32_t(id));
}

// An unchanged kind ends here without reaching the base class. The kind is part of
// LayoutSignature, so measures that change after a switch lead to a full rebuild instead of one
// into boxes laid out for the other times.
void CMidiViewBase::SetTimeKind(int32_t kind) {
    if (kind == timeKind)
        return;
    CMidiView::SetTimeKind(kind);
}

CMidiViewBase::~CMidiViewBase() {
    // The listener goes first, so no change of a measure reaches a view that is coming apart. The
    // rows are cleared while the view is still whole, because their boxes unregister from their
    // events with its pointer.
    RemoveMidiMeasureListener(this);
    ClearRows();
}

// The hovered box points into the rows, so it is reset without taking its highlight off; the count
// dies with the box. With the signature empty, a measure that changes later cannot match it, since
// the signature of a part has at least three entries, and so a full rebuild follows.
void CMidiViewBase::ClearRows() {
    hovered = nullptr;
    rows.clear();
    changedMeasures.clear();
    layoutSignature.clear();
}

void CMidiViewBase::LetGoOfPart() {
    // The hovered box goes with the rows: nothing of it is lit afterwards.
    hovered = nullptr;
    // Boxes and part are let go in this order: first whatever refers to boxes, then whatever
    // refers to the contents of the part, then the boxes themselves, which still need their events
    // to unregister.
    DroppingBoxes();
    PartResetting();
    ClearRows();
    update();
    // The part is filled again after this call: the view is built once it is whole. An update from the
    // step that rendered it may come first and make this one needless.
    if (rebuildPending)
        return;
    // One timer is enough for several resets in a row. A full update clears the flag, and the
    // timer then finds nothing to do. With the view as its context, Qt drops the call if the view
    // is destroyed first.
    rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending)
            OnUpdate(nullptr, kMidiHintFull, nullptr);
    });
}

void CMidiViewBase::OnMeasureChanged(CMidiMeasure& measure) {
    // The listener hears of measures whatever part they belong to, so the others are sorted out by
    // the track's part. Recording the pointer and asking for a repaint is cheap; the boxes are
    // rebuilt once, however many notes changed in between.
    CMidiTrack* track = measure.GetTrack();
    if (!part || !track || track->GetPart() != part)
        return;
    // Told twice, a measure is still drawn once: the rebuild searches the list.
    changedMeasures.push_back(&measure);
    update();
}

// Lists what the places of the measure boxes depend on: row range, time kind, row heights, and for
// each column its count, length and measures. If two lists are equal, the boxes still stand right
// and only their notes can be out of date. One column and rows 0 and 1 give 3 + 2 + 3 + 2 = 10
// entries. The pointers are kept as numbers for comparing and are not followed.
std::vector<intptr_t> CMidiViewBase::LayoutSignature() const {
    std::vector<intptr_t> signature;
    if (!part)
        return signature;
    const int32_t first = GetFirstRow();
    const int32_t count = GetRowCount();
    signature.push_back(first);
    signature.push_back(count);
    signature.push_back(timeKind);
    for (int32_t i = first; i < count; ++i)
        signature.push_back(GetRowHeight(i));
    for (CMidiSystem* column = part->GetFirstSystem(); column; column = column->GetNext()) {
        signature.push_back(reinterpret_cast<intptr_t>(column));
        signature.push_back(column->GetMeasureCount());
        signature.push_back(column->GetMeasureLengthTicks());
        for (int32_t i = first; i < count; ++i)
            signature.push_back(reinterpret_cast<intptr_t>(GetMeasureAt(column, i)));
    }
    return signature;
}

// Brings the boxes of changed measures up to date and leaves the others alone. It must run before
// code that draws or hits boxes; with nothing recorded it returns at once.
void CMidiViewBase::RebuildChangedMeasures() {
    if (changedMeasures.empty())
        return;
    // Rows, columns or measures were added, removed or resized, so single boxes cannot be patched.
    // The full update builds the layout and clears the list of changes through ClearRows.
    if (LayoutSignature() != layoutSignature) {
        OnUpdate(nullptr, kMidiHintFull, nullptr);
        return;
    }
    // The hovered box may go: its highlight comes off the chain first and goes back to the event's new box.
    CMidiTrackEvent* hoveredEvent = hovered ? hovered->event : nullptr;
    SetHovered(nullptr);
    DroppingBoxes();
    // The list is taken out first, so a change reported during the rebuild starts a new one. The
    // clear gives the moved-from vector a definite empty state.
    std::vector<CMidiMeasure*> changed = std::move(changedMeasures);
    changedMeasures.clear();
    // std::less orders unrelated pointers consistently, which the plain operator does not promise.
    // The binary search must use the same order.
    std::sort(changed.begin(), changed.end(), std::less<CMidiMeasure*>());
    // GetRowCount may have grown since the rows were built, so the smaller count bounds the index.
    // The scan does not stop at the first match, because a column that stands for several equal
    // measures shows the same measure in several boxes.
    const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i)
        for (auto& box : rows[size_t(i)])
            if (box->measure &&
                std::binary_search(changed.begin(), changed.end(), box->measure, std::less<CMidiMeasure*>()))
                BuildMeasureRect(*box, box->measure, i);
    if (hoveredEvent)
        if (auto* box = dynamic_cast<CMidiRect*>(hoveredEvent->FindViewBox(this)))
            SetHovered(box);
    update();
}

// Does the pending rebuilds at once instead of at the next paint, in this view as well as in the
// others of the document. Views with no recorded change return immediately.
void CMidiViewBase::UpdateChangedMeasures() {
    if (!GetDocument())
        return;
    for (platform::DocView* view : GetDocument()->Views())
        if (auto* midiView = dynamic_cast<CMidiViewBase*>(view))
            midiView->OnUpdate(this, kMidiHintMeasures, nullptr);
}

// Null while the view has no document or one of another kind, so callers have to test the result.
CMidi* CMidiViewBase::GetMidi() const {
    auto* doc = dynamic_cast<IScoreDocument*>(GetDocument());
    return doc ? doc->GetMidi() : nullptr;
}

// Changes the pointer and the title, not the boxes, which still belong to the former part. The
// callers here let a full update follow, and new ones must too.
void CMidiViewBase::SetPart(CMidiPart* newPart) {
    part = newPart;
    UpdateTitle();
}

void CMidiViewBase::UpdateTitle() {
    platform::ChildFrame* frame = GetParentFrame();
    if (!frame || !part)
        return;
    // The frame's own title has to be in place first, since the caption is appended to whatever
    // the window title then is.
    frame->OnUpdateFrameTitle();
    frame->setWindowTitle(frame->windowTitle() + " - " + QString::fromStdString(part->FormatCaption(false)));
}

void CMidiViewBase::OnInitialUpdate() {
    if (CMidi* model = GetMidi()) {
        // The step follows the model's current ticks per quarter.
        model->SetSnap(model->GetSnapCommand());
        // A part chosen before the first update is kept; otherwise the view takes the first part
        // of the model. Part and time kind must be settled before the full update below, which
        // lays out the boxes from them.
        if (!part)
            SetPart(model->GetNextPart(nullptr));
        if (!model->GetScore())
            SetTimeKind(kNotatedTimes);
    }
    OnUpdate(nullptr, kMidiHintFull, nullptr);
}

namespace {
std::function<void(int)>& ActivationHandler() {
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

// There is one handler for the whole program: a later call replaces the earlier one, and an empty
// function switches the notice off.
void CMidiViewBase::SetActivationHandler(std::function<void(int kind)> handler) {
    ActivationHandler() = std::move(handler);
}

namespace {
CMidiViewBase::OpenViewHandler& OpenHandler() {
    static CMidiViewBase::OpenViewHandler handler;
    return handler;
}
} // namespace

void CMidiViewBase::SetOpenViewHandler(OpenViewHandler handler) {
    OpenHandler() = std::move(handler);
}

void CMidiViewBase::OpenView(int kind, CMidiPart* forPart, CMidiTrack* track) {
    if (OpenHandler())
        OpenHandler()(*this, kind, forPart, track);
}

void CMidiViewBase::OnActivateView(bool activate) {
    if (activate && ActivationHandler())
        ActivationHandler()(kMidiDocKind);
}

void CMidiViewBase::UpdateOtherMidiViews(int32_t code, CHint* hint) {
    // The views are called directly, one after another, so a hint on the sender's stack lasts long
    // enough; a receiver must not keep it. If the document is no score document, nothing happens,
    // not even the repaint of this view.
    auto* doc = dynamic_cast<IScoreDocument*>(GetDocument());
    if (!doc)
        return;
    // The document hands the code to every MIDI view but the sender; this view repaints itself.
    for (platform::DocView* view : GetDocument()->Views())
        if (view != this)
            if (auto* midiView = dynamic_cast<CMidiView*>(view))
                midiView->OnMidiUpdate(this, code, hint);
    update();
}

void CMidiViewBase::OnMidiUpdate(platform::DocView* sender, int32_t code, CHint* hint) {
    OnUpdate(sender, code, hint);
}

// The hint object travels as a void pointer and is cast straight to CHint, so senders have to pass
// a pointer of exactly that type or null. The dynamic casts then turn null or an unexpected hint
// into null, and the case is passed over.
void CMidiViewBase::OnUpdate(platform::DocView*, intptr_t hint, void* hintObject) {
    if (!part) {
        // A part may have come with the model (a document that was empty at the first update).
        if (hint == kMidiHintFull)
            if (CMidi* model = GetMidi(); model && model->GetPartCount() > 0)
                SetPart(model->GetNextPart(nullptr));
        if (!part)
            return;
    }
    switch (hint) {
    case kMidiHintFull: {
        // Tells the timer started by LetGoOfPart that its work is done.
        rebuildPending = false;
        // The event is remembered instead of the box, since BuildLayout destroys the box. Hovered
        // is reset without touching the highlight, and SetHovered below lights the event's new box
        // if it has one.
        CMidiTrackEvent* hoveredEvent = hovered ? hovered->event : nullptr;
        hovered = nullptr;
        RecalcScrollSizes();
        BuildLayout();
        if (hoveredEvent)
            if (auto* box = dynamic_cast<CMidiRect*>(hoveredEvent->FindViewBox(this)))
                SetHovered(box);
        update();
        break;
    }
    case kHintPlayHighlight:
        OnPlayHighlight(static_cast<CHint*>(hintObject));
        break;
    case kHintPlayTime:
        if (auto* time = dynamic_cast<CPlayTimeHint*>(static_cast<CHint*>(hintObject))) {
            // Several models may be open, so times from another one are ignored. The time is asked
            // for by the part's index, and a negative one takes the cursor away.
            if (time->model != GetMidi())
                break;
            const int32_t tick = time->GetPartTime(part->GetIndex());
            MovePlayCursor(tick, time->forward, time->scrub ? 2 : 1);
            if (tick < 0)
                update();
        }
        break;
    case kHintPartRemoveBefore:
        if (auto* removed = dynamic_cast<CMidiPartRemoveHint*>(static_cast<CHint*>(hintObject));
            removed && removed->part == part) {
            // The neighbour has to be found while the removed part is still in the model. The next
            // part is preferred, then the previous one. With neither left, the view drops its
            // boxes before the part and closes its frame; it returns straight after, because the
            // view may go with the frame.
            CMidi* model = GetMidi();
            CMidiPart* next = model ? model->GetNextPart(part) : nullptr;
            if (!next && model)
                next = model->GetPreviousPart(part);
            if (!next) {
                ClearRows();
                part = nullptr;
                DestroyFrame();
                return;
            }
            SetPart(next);
            OnUpdate(nullptr, kMidiHintFull, nullptr);
        }
        break;
    case kHintPartRemoveAfter:
    case kHintPartInsert:
        UpdateTitle();
        break;
    case kHintSynchronize:
        if (auto* sync = dynamic_cast<CSynchronizeHint*>(static_cast<CHint*>(hintObject));
            sync && sync->tick >= 0 && sync->object == part) {
            // Scrolling ends in OnScrollBy, which would send the range on to the other views and
            // start a loop; the flag stops that. The hint carries a tick, and each view applies
            // its own scale: tick 960 at 0.25 scrolls to pixel 240, at 0.5 to pixel 480.
            gFollowingRange = true;
            ScrollToX(SB_THUMBPOSITION, Trunc(sync->tick * timeScale));
            gFollowingRange = false;
            update();
        }
        break;
    case kMidiHintPlayStopped:
        // The hint alone is not enough: the cursor stays while the model is still playing,
        // recording or paused.
        if (CMidi* model = GetMidi();
            model && !model->IsPlaying() && !model->IsRecording() && !model->IsPaused())
            MovePlayCursor(-1, true, 0);
        break;
    case kHintTrackRemoveAfter:
        // The rows must not keep the boxes of the track's measures, nor a view its track.
        if (auto* removed = dynamic_cast<CMidiTrackRemoveHint*>(static_cast<CHint*>(hintObject)))
            TrackRemoved(removed->track);
        DroppingBoxes();
        OnUpdate(nullptr, kMidiHintFull, nullptr);
        break;
    case kMidiHintMeasures:
        RebuildChangedMeasures();
        break;
    case kHintPartReset:
        if (auto* reset = dynamic_cast<CMidiPartResetHint*>(static_cast<CHint*>(hintObject));
            reset && reset->part == part)
            LetGoOfPart();
        break;
    case kHintTrackRemoveBefore:
    case kMidiHintSelection:
    case kMidiHintCursor:
        // Selection and cursor are not stored in the boxes. Painting reads them from the events,
        // measures and model, so a repaint is enough.
        update();
        break;
    default:
        break;
    }
}

void CMidiViewBase::OnPlayHighlight(CHint* hint) {
    auto* light = dynamic_cast<CPlayHighlight*>(hint);
    CMidiTrackEvent* event = light ? light->noteEvent : nullptr;
    if (!event || !event->GetTrack() || event->GetTrack()->GetPart() != part)
        return;
    // In notated times the boxes are registered with the source events, while playback reports the
    // event it plays, so the lookup must go through the source.
    if (timeKind == kNotatedTimes)
        event = event->GetSourceEvent();
    if (auto* box = dynamic_cast<CMidiRect*>(event->FindViewBox(this)))
        ChangeHighlight(box, light->on ? 1 : -1);
}

// Walks back to the first box of the tie chain and changes the count along the whole chain, so a
// note tied over measure lines lights up as one.
void CMidiViewBase::ChangeHighlight(CMidiRect* box, int delta) {
    CMidiRect* first = box;
    while (first->prevTied)
        first = first->prevTied;
    // Rebuilt boxes start without highlights, so an "off" can arrive for a note whose "on" went to
    // the old box. Stopping at zero keeps such an "off" from cancelling the next "on".
    for (CMidiRect* b = first; b; b = b->nextTied)
        b->highlightCount = std::max(0, b->highlightCount + delta);
    // The chain's area grows by 2 pixels on each side to take in the selection outline, which is
    // drawn with a pen 2 pixels wide.
    update(ClientRectOf(*box, true).adjusted(-2, -2, 2, 2));
}

void CMidiViewBase::SetHovered(CMidiRect* box) {
    // Mouse moves within one box end here, so the highlight and tip text are not made anew for
    // each of them.
    if (box == hovered)
        return;
    // The old box loses its highlight before the new one gains it, so hovered must still be a
    // living box here. Code about to destroy boxes therefore calls this with null or resets the
    // pointer first.
    if (hovered)
        ChangeHighlight(hovered, -1);
    hovered = box;
    if (hovered)
        ChangeHighlight(hovered, 1);
    tipText = hovered ? GetTipText(hovered) : std::string();
    setToolTip(QString::fromStdString(tipText));
}

// --- layout -----------------------------------------------------------------------------------------------

int32_t CMidiViewBase::GetTotalRowUnits() const {
    int32_t total = 0;
    for (int32_t i = GetFirstRow(); i < GetRowCount(); ++i)
        total += GetRowHeight(i);
    return total;
}

void CMidiViewBase::RecalcScrollSizes() {
    CMidi* model = GetMidi();
    // The end tick is kept for the scroll range and for the width of what Paint draws. Without a
    // part the whole model gives the length.
    endTick = part ? part->GetEndTick() : model ? model->GetEndTick() : 0;
    // A vertical scroll step is half the first row, at least 1 pixel: 12 units at scale 1.5 give 9
    // pixels. A horizontal step is one tick, rounded up to whole pixels.
    const int lineY = int(std::ceil(GetRowHeight(GetFirstRow()) * rowScale * 0.5));
    SetScrollSizes(Trunc(endTick * timeScale), Trunc(GetTotalRowUnits() * rowScale),
                   int(std::ceil(timeScale)), std::max(lineY, 1));
}

void CMidiViewBase::BuildLayout() {
    // Whatever refers to boxes has to let go before ClearRows destroys them.
    DroppingBoxes();
    ClearRows();
    if (!part)
        return;
    const int32_t rowCount = GetRowCount();
    const int32_t first = GetFirstRow();
    // The vector is indexed by row number, so entries before the first row exist but stay empty.
    // Readers therefore start at GetFirstRow and check for empty rows.
    rows.resize(size_t(std::max(rowCount, 0)));
    std::vector<int32_t> tops(rows.size(), 0);
    int32_t unit = 0;
    for (int32_t i = first; i < rowCount; ++i) {
        tops[size_t(i)] = unit;
        unit += GetRowHeight(i);
    }
    // Must come after ClearRows, which empties the signature. It records the state these boxes are
    // built from, for RebuildChangedMeasures to compare with.
    layoutSignature = LayoutSignature();
    // Measures go back to back from tick 0, each column standing for its count of equal measures.
    double tick = 0;
    for (CMidiSystem* column = part->GetFirstSystem(); column; column = column->GetNext()) {
        const int32_t length = column->GetMeasureLengthTicks();
        for (int32_t k = 0; k < column->GetMeasureCount(); ++k) {
            // One box's right is the next one's left. A column of length 1920 with count 3,
            // starting at 0, gives boxes from 0, 1920 and 3840, the last ending at 5760.
            // FirstBoxFrom relies on this rising order.
            const int32_t left = Trunc(tick);
            const int32_t right = Trunc(tick + length);
            for (int32_t i = first; i < rowCount; ++i) {
                const int32_t top = tops[size_t(i)];
                CMidiMeasure* measure = GetMeasureAt(column, i);
                auto box = std::make_unique<CMidiMeasureRect>(this, left, top, right, top + GetRowHeight(i),
                                                              measure, column);
                // A missing measure still gets an empty box, so index k means the same measure in
                // each row. The ruler, the grid and the border drag look at the first row alone
                // and depend on this.
                if (measure)
                    BuildMeasureRect(*box, measure, i);
                rows[size_t(i)].push_back(std::move(box));
            }
            tick += length;
        }
    }
}

// --- coordinates ------------------------------------------------------------------------------------------

QPoint CMidiViewBase::ModelToClient(int32_t tick, int32_t unit) const {
    // With timeScale 0.25, a header of 60 pixels and a scroll position of 50, tick 960 lands at
    // 240 + 60 - 50 = 250.
    const platform::Point s = GetScrollPosition();
    return QPoint(Trunc(tick * timeScale) + HeaderWidth() - s.x,
                  Trunc(unit * rowScale) + RulerHeight() - s.y);
}

// The way back loses what the pixels cannot hold: at scale 0.25 ticks 960 and 963 share a pixel,
// and both come back as 960. Points over the header or ruler can give negative values, so callers
// that need a valid tick clamp them.
QPoint CMidiViewBase::ClientToModel(QPoint client) const {
    const platform::Point s = GetScrollPosition();
    return QPoint(Trunc((client.x() + s.x - HeaderWidth()) / timeScale),
                  Trunc((client.y() + s.y - RulerHeight()) / rowScale));
}

int32_t CMidiViewBase::RowFromY(int clientY) const {
    const int32_t unit = ClientToModel(QPoint(0, clientY)).y();
    const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
    // Both edges count, and the first match wins, so a unit on the border of two rows belongs to
    // the upper one. A row without boxes cannot be hit, and -1 means that no row was.
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i) {
        const auto& row = rows[size_t(i)];
        if (!row.empty() && row.front()->top <= unit && unit <= row.front()->bottom)
            return i;
    }
    return -1;
}

// The first row stands for all of them, as their boxes share the same ticks. The right edge is
// left out, so a point on a measure line belongs to the measure that starts there; null is
// returned beyond the last measure.
CMidiSystem* CMidiViewBase::SystemAtX(int dataX) const {
    const int32_t first = GetFirstRow();
    if (first < 0 || size_t(first) >= rows.size())
        return nullptr;
    for (const auto& box : rows[size_t(first)])
        if (Trunc(box->left * timeScale) <= dataX && dataX < Trunc(box->right * timeScale))
            return box->system;
    return nullptr;
}

size_t CMidiViewBase::FirstBoxFrom(const std::vector<std::unique_ptr<CMidiMeasureRect>>& row,
                                   int dataX) const {
    // Binary search for the first box that does not end left of dataX, possible because the right
    // edges rise along the row. A box ending exactly at dataX still counts, since its edge column
    // is visible. If the whole row lies to the left, the result is its size and the callers' loops
    // do not run.
    auto it = std::partition_point(row.begin(), row.end(),
                                   [&](const auto& box) { return Trunc(box->right * timeScale) < dataX; });
    return size_t(it - row.begin());
}

CMidiRect* CMidiViewBase::NoteBoxAt(QPoint client) const {
    if (client.x() <= HeaderWidth() || client.y() <= RulerHeight())
        return nullptr;
    const platform::Point s = GetScrollPosition();
    const QPoint p(client.x() + s.x - HeaderWidth(), client.y() + s.y - RulerHeight());
    const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i) {
        const auto& row = rows[size_t(i)];
        for (size_t k = FirstBoxFrom(row, p.x()); k < row.size(); ++k) {
            const CMidiMeasureRect& box = *row[k];
            const QRect r = box.PixelRect(timeScale, rowScale);
            // The boxes rise from left to right, so no later one in this row can contain the point
            // either.
            if (r.left() > p.x())
                break;
            if (!r.contains(p))
                continue;
            const QPoint inner = p - r.topLeft();
            for (const auto& note : box.notes) {
                const QRect n = note->PixelRect(timeScale, rowScale);
                // The hit area is one pixel larger to the right and below than the drawn box. A
                // very short note, whose drawn width is cut to zero, can be hit this way too.
                // Where boxes overlap, the first in the list wins.
                if (QRect(n.topLeft(), n.bottomRight() + QPoint(1, 1)).contains(inner))
                    return note.get();
            }
        }
    }
    return nullptr;
}

QRect CMidiViewBase::ClientRectOf(const CMidiRect& box, bool withTies) const {
    auto one = [this](const CMidiRect& b) {
        const QRect n = b.PixelRect(timeScale, rowScale);
        const QPoint corner =
            ModelToClient(b.measureBox ? b.measureBox->left : 0, b.measureBox ? b.measureBox->top : 0);
        return n.translated(corner);
    };
    QRect r = one(box);
    // Note boxes are relative to their own measure, so each box of the chain is moved by its own
    // corner before the rectangles are united. The walk goes both ways, so it may start anywhere
    // in the chain.
    if (withTies) {
        for (const CMidiRect* b = box.prevTied; b; b = b->prevTied)
            r |= one(*b);
        for (const CMidiRect* b = box.nextTied; b; b = b->nextTied)
            r |= one(*b);
    }
    return r;
}

// --- scales -----------------------------------------------------------------------------------------------

void CMidiViewBase::SetTimeScale(double x) {
    timeScale = std::clamp(x, kTimeScaleMin, kTimeScaleMax);
    // The scroll range depends on the scale and has to follow it. SetRowScale leaves this to its
    // caller, so code that calls it alone must call RecalcScrollSizes afterwards.
    RecalcScrollSizes();
}

bool CMidiViewBase::SetRowScale(double y) {
    const double value = std::clamp(y, kRowScaleMin, kRowScaleMax);
    const bool changed = value != rowScale;
    rowScale = value;
    return changed;
}

void CMidiViewBase::SetScales(double x, double y) {
    SetTimeScale(x);
    SetRowScale(y);
    // The call within SetTimeScale still used the old row scale, so the height has to be worked
    // out again.
    RecalcScrollSizes();
    update();
}

// Sets both scales and scrolls the model point under the given client point to the middle of the
// data area, as far as the scroll range allows. The point is worked out first, because the
// conversion depends on the old scales. Tick 1000 at a new scale of 0.5 lies at pixel 500, and in
// a data area 400 wide the view scrolls to 300.
void CMidiViewBase::ZoomAt(double x, double y, int clientX, int clientY) {
    const QPoint model = ClientToModel(QPoint(clientX, clientY));
    SetTimeScale(x);
    SetRowScale(y);
    RecalcScrollSizes();
    const QSize client = ClientSize();
    const int centreX = (client.width() - HeaderWidth()) / 2;
    const int centreY = (client.height() - RulerHeight()) / 2;
    ScrollTo(std::max(0, Trunc(model.x() * timeScale) - centreX),
             std::max(0, Trunc(model.y() * rowScale) - centreY));
    update();
}

void CMidiViewBase::ZoomToRect(const QRect& clientRect) {
    const QPoint from = ClientToModel(clientRect.topLeft());
    const QPoint to = ClientToModel(clientRect.bottomRight());
    const int modelWidth = to.x() - from.x();
    const int modelHeight = to.y() - from.y();
    // A band thinner than one tick or one unit gives no usable ratio and could divide by zero, so
    // the zoom stays as it is.
    if (modelWidth <= 0 || modelHeight <= 0)
        return;
    const QSize client = ClientSize();
    const QPoint centre = clientRect.center();
    // The scale is the room in pixels over the model distance: 1000 ticks in a data area 500
    // pixels wide give 0.5. The two axes are fitted separately, and the setters clamp the result.
    ZoomAt(double(client.width() - HeaderWidth()) / modelWidth,
           double(client.height() - RulerHeight()) / modelHeight, centre.x(), centre.y());
}

void CMidiViewBase::ZoomClick(QPoint p, double factor) {
    const QSize client = ClientSize();
    // A click beside the rows zooms the rows alone, and one in the ruler zooms time alone. For the
    // axis that keeps its scale, the middle of the data area is passed, so ZoomAt leaves its
    // scroll position about where it was. The corner counts as header.
    if (p.x() < HeaderWidth())
        ZoomAt(timeScale, rowScale * factor, HeaderWidth() + (client.width() - HeaderWidth()) / 2, p.y());
    else if (p.y() < RulerHeight())
        ZoomAt(timeScale * factor, rowScale, p.x(), RulerHeight() + (client.height() - RulerHeight()) / 2);
    else
        ZoomAt(timeScale * factor, rowScale * factor, p.x(), p.y());
}

bool CMidiViewBase::IsZoomMode() {
    return CPaletteSet::Get().GetEditMode() & editmode::kZoom;
}

void CMidiViewBase::ZoomIn() {
    const QSize c = ClientSize();
    ZoomAt(timeScale * 2, rowScale * 2, c.width() / 2, c.height() / 2);
}

void CMidiViewBase::ZoomOut() {
    const QSize c = ClientSize();
    ZoomAt(timeScale * 0.5, rowScale * 0.5, c.width() / 2, c.height() / 2);
}

void CMidiViewBase::SetRulerHeight(int h) {
    // The lower limit also catches a border dragged past the window edge, which would give a
    // negative height.
    SetRulerOffsets(std::max(h, kMinMargin), HeaderWidth());
    update();
}

void CMidiViewBase::SetHeaderWidth(int w) {
    SetRulerOffsets(RulerHeight(), std::max(w, kMinMargin));
    RecalcScrollSizes();
    update();
}

// One scale serves all rows, so pulling the lower border of the k-th row spreads the change over k
// rows. With height 10, k = 3 and 16 units wanted, the factor is (6 / 3 + 10) / 10 = 1.2, and with
// equal rows the border moves from 30 to 36, just as far as it was pulled. A pull beyond the top
// gives a small or negative scale, which SetRowScale clamps.
void CMidiViewBase::ResizeRow(int32_t row, int32_t units) {
    const int32_t h = GetRowHeight(row);
    const int32_t k = row - GetFirstRow() + 1;
    if (h <= 0 || k <= 0)
        return;
    SetScales(timeScale, rowScale * ((double(units) - h) / k + h) / h);
}

void CMidiViewBase::HitBorders(QPoint client, int& rowHit, int& columnHit) const {
    // A border counts as hit from 2 pixels before it to 1 pixel after it.
    auto near = [](int pointer, int border) { return border - 2 <= pointer && pointer <= border + 1; };
    // In the results -1 means no border, 0 the edge of the ruler or header itself, and k from 1 up
    // the lower edge of the k-th row or the right edge of the k-th measure. Row borders are found
    // over the headers and measure borders in the ruler, but the edges marked 0 along their full
    // length. Both results can be set at once, so the caller has to choose.
    rowHit = columnHit = -1;
    const int H = HeaderWidth();
    const int R = RulerHeight();
    const platform::Point s = GetScrollPosition();
    if (near(client.y(), R))
        rowHit = 0;
    if (client.x() < H && client.y() > R) {
        const int py = client.y() + s.y - R;
        int32_t units = 0;
        const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
        for (int32_t row = std::max(GetFirstRow(), 0), k = 1; row < count; ++row, ++k) {
            units += GetRowHeight(row);
            if (near(py, Trunc(units * rowScale))) {
                rowHit = k;
                break;
            }
        }
    }
    if (near(client.x(), H))
        columnHit = 0;
    const int32_t first = GetFirstRow();
    if (client.y() < R && client.x() > H && first >= 0 && size_t(first) < rows.size()) {
        const int px = client.x() + s.x - H;
        int k = 1;
        for (const auto& box : rows[size_t(first)]) {
            if (near(px, Trunc(box->right * timeScale))) {
                columnHit = k;
                break;
            }
            ++k;
        }
    }
}

bool CMidiViewBase::OnScrollBy(int dx, int dy, bool doScroll) {
    const bool moved = CScrView::OnScrollBy(dx, dy, doScroll);
    if (moved)
        update();
    // Sends the new range when this view really moved sideways by its own doing. A view that
    // follows another has gFollowingRange set and stays silent.
    if (moved && dx != 0 && doScroll && part && !gFollowingRange && IsSameTimeRange()) {
        // The corner where header and ruler meet is the left edge of the data area, so its tick is
        // the first one visible.
        const int32_t tick = ClientToModel(QPoint(HeaderWidth(), RulerHeight())).x();
        if (tick >= 0) {
            CSynchronizeHint hint(part, tick);
            UpdateOtherMidiViews(kHintSynchronize, &hint);
        }
    }
    return moved;
}

// --- cursors ----------------------------------------------------------------------------------------------

void CMidiViewBase::SetCursorFromPoint(int32_t tick) {
    // The model keeps one cursor, snapped to the current step. The update below repaints this view
    // along with the others.
    if (CMidi* model = GetMidi())
        model->SetCursorTick(SnapTick(tick, 0));
    UpdateOtherMidiViews(kMidiHintCursor);
}

void CMidiViewBase::MovePlayCursor(int32_t tick, bool leading, int mode) {
    const QSize client = ClientSize();
    if (tick >= 0 && mode != 0) {
        const int x = ModelToClient(tick, 0).x();
        // Scrolls only when the cursor has left the visible part of the data area, so the picture
        // stands still in between. Mode 0 does not scroll at all.
        if (x >= client.width() || x < HeaderWidth()) {
            const int margin = client.width() / 10;
            const int at = Trunc(tick * timeScale);
            int target;
            // Take a client 1000 wide, a header of 100 and the tick at pixel 5000. Going forward,
            // mode 1 scrolls to 5000 and the cursor starts at the left edge. Mode 2 keeps a tenth
            // of the width as margin ahead of the cursor: forward it scrolls to 4200 and the
            // cursor stands at 900, backward to 4900 and it stands at 200.
            if (mode == 1)
                target = leading ? at : at - client.width() + HeaderWidth();
            else
                target = leading ? at - client.width() + HeaderWidth() + margin : at - margin;
            ScrollToX(SB_THUMBPOSITION, std::max(target, 0));
            update();
        }
    }
    // A strip 3 pixels wide around the line is repainted at the old and the new place instead of
    // the whole view, which matters because the cursor moves often during playback.
    auto strip = [this, client](int32_t t) {
        const int x = ModelToClient(t, 0).x();
        return QRect(x - 1, 0, 3, client.height());
    };
    if (playCursorTick >= 0)
        update(strip(playCursorTick));
    // Any negative tick is stored as -1, which stands for no cursor.
    playCursorTick = tick >= 0 ? tick : -1;
    if (playCursorTick >= 0)
        update(strip(playCursorTick));
}

// --- painting ---------------------------------------------------------------------------------------------

void CMidiViewBase::paintEvent(QPaintEvent* event) {
    // Must run before drawing starts, so that the boxes drawn below are those of the current
    // measures.
    RebuildChangedMeasures();
    QPainter painter(this);
    Paint(painter, event->rect());
}

// Paints from back to front: ground, ruler, headers, data area, overlay, drag lines, play cursor.
// The ruler, headers and data area each move the painter's origin by the scroll position between
// save and restore, so their helpers draw in unscrolled pixels and get the visible range in the
// same terms.
void CMidiViewBase::Paint(QPainter& painter, const QRect& clip) {
    const QSize client = ClientSize();
    const int H = HeaderWidth();
    const int R = RulerHeight();
    const platform::Point s = GetScrollPosition();
    const int totalW = Trunc(endTick * timeScale);
    const int totalH = Trunc(GetTotalRowUnits() * rowScale);
    painter.setClipRect(clip);
    painter.fillRect(QRect(0, 0, client.width(), client.height()), Qt::white);
    painter.fillRect(QRect(H, R, client.width() - H, std::min(client.height(), R + totalH - s.y) - R),
                     background);

    // Ruler and header frames.
    QFont font = painter.font();
    // The ruler text takes two thirds of the ruler's height, at least 6 pixels: a height of 24
    // gives 16.
    font.setPixelSize(std::max(6, R * 2 / 3));
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, kFramePen));
    painter.drawRect(QRect(0, 0, std::max(client.width(), H + totalW) + 1, R));
    painter.save();
    // setClipRect replaces the former clip instead of narrowing it, so the paint event's area has
    // to be joined in again, here and below.
    painter.setClipRect(QRect(H, 0, client.width() - H, R) & clip);
    painter.translate(H - s.x, 0);
    DrawRuler(painter, s.x, s.x + client.width() - H);
    painter.restore();

    painter.save();
    painter.setClipRect(QRect(0, R, H, client.height() - R) & clip);
    painter.translate(0, R - s.y);
    QFont rowFont = font;
    // The row names grow with the rows between 6 pixels and rowFontMax, which must not be below 6
    // because std::clamp needs its limits in order.
    rowFont.setPixelSize(std::clamp(Trunc(GetFontBaseHeight() * rowScale) - 2, 6, rowFontMax));
    painter.setFont(rowFont);
    DrawTrackHeaders(painter, s.y, s.y + client.height() - R);
    painter.restore();
    painter.setPen(QPen(Qt::black, kFramePen));
    painter.drawRect(QRect(0, 0, H, R));
    painter.drawLine(H, R, H, R + totalH - s.y);

    // The data area, clipped to the content.
    painter.save();
    painter.setClipRect(QRect(H, R, client.width() - H, std::min(client.height() - R, totalH - s.y + 1)) &
                        clip);
    painter.translate(H - s.x, R - s.y);
    const int visibleLeft = s.x;
    const int visibleRight = s.x + client.width() - H;
    const int visibleTop = s.y;
    const int visibleBottom = s.y + client.height() - R;
    // The order sets what covers what: selected measures lie under the grid, and the notes lie
    // over both.
    DrawSelectionBands(painter, visibleLeft, visibleRight);
    DrawGrid(painter, visibleLeft, visibleRight, visibleBottom);
    DrawMeasureContents(painter, visibleLeft, visibleRight, visibleTop, visibleBottom);
    painter.restore();
    DrawOverlay(painter);

    // During a border drag only this line follows the pointer; the sizes change when EndBorderDrag
    // runs at the release.
    if (borderDrag) {
        painter.setPen(QPen(QColor(128, 128, 128), 1));
        if (rowBorder >= 0)
            painter.drawLine(0, lastPoint.y(), client.width(), lastPoint.y());
        else
            painter.drawLine(lastPoint.x(), 0, lastPoint.x(), client.height());
    }
    if (rubberBand) {
        painter.setPen(QPen(QColor(128, 128, 128), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(dragStart, lastPoint).normalized());
    }
    if (playCursorTick >= 0) {
        const int x = ModelToClient(playCursorTick, 0).x();
        // Drawn from the very top through the ruler, but not over the headers and not beyond the
        // end of the content.
        if (x > H && x <= H + totalW - s.x) {
            painter.setPen(QPen(kPlayCursor, 1));
            painter.drawLine(x, 0, x, std::min(R + totalH - s.y, client.height()));
        }
    }
}

void CMidiViewBase::DrawRuler(QPainter& painter, int visibleLeft, int visibleRight) {
    const int32_t first = GetFirstRow();
    if (first < 0 || size_t(first) >= rows.size())
        return;
    const auto& row = rows[size_t(first)];
    const int R = RulerHeight();
    painter.setPen(QPen(Qt::black, 1));
    auto drawMeasure = [&](int left, int right, int number) {
        painter.drawLine(right, 0, right, R - 1);
        // A measure too narrow for text keeps its line but gets no number.
        if (right - left - 2 > 1)
            painter.drawText(QRect(left + 1, 0, right - left - 2, R), Qt::AlignCenter | Qt::TextSingleLine,
                             QString::number(number));
    };
    size_t k = FirstBoxFrom(row, visibleLeft);
    for (; k < row.size(); ++k) {
        const QRect r = row[k]->PixelRect(timeScale, rowScale);
        if (r.left() > visibleRight)
            return;
        // The index counts from 0 and the measures from 1. It is the true number because the row
        // holds a box for each repetition of a column.
        drawMeasure(r.left(), r.right(), int(k) + 1);
    }
    // Beyond the last measure the ruler goes on with its length.
    if (row.empty())
        return;
    const int32_t length = row.back()->right - row.back()->left;
    if (length < 1)
        return;
    int number = int(row.size());
    // Starts at the end of the content and steps on even over measures left of the view, so the
    // numbers stay right. After 8 measures of 1920 ticks, the first added one runs from 15360 to
    // 17280 and is number 9. The loop ends because the length is at least 1.
    for (double tick = row.back()->right; Trunc(tick * timeScale) <= visibleRight; tick += length) {
        ++number;
        const int left = Trunc(tick * timeScale);
        const int right = Trunc((tick + length) * timeScale);
        if (right >= visibleLeft)
            drawMeasure(left, right, number);
    }
}

void CMidiViewBase::DrawTrackHeaders(QPainter& painter, int visibleTop, int visibleBottom) {
    const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i) {
        const auto& row = rows[size_t(i)];
        if (row.empty())
            continue;
        const int top = Trunc(row.front()->top * rowScale);
        const int bottom = Trunc(row.front()->bottom * rowScale);
        // The rows go downwards, so the first one below the view ends the loop.
        if (top > visibleBottom)
            break;
        if (bottom >= visibleTop)
            DrawRowHeader(painter, top, bottom, i);
    }
}

void CMidiViewBase::DrawGrid(QPainter& painter, int visibleLeft, int visibleRight, int visibleBottom) {
    const int totalW = Trunc(endTick * timeScale);
    const int totalH = Trunc(GetTotalRowUnits() * rowScale);
    painter.setPen(QPen(Qt::black, kFramePen));
    double y = 0;
    for (int32_t i = std::max(GetFirstRow(), 0); i < GetRowCount(); ++i) {
        // The height is summed as a fraction and cut only when drawn, so rounding errors do not
        // build up from row to row.
        y += GetRowHeight(i) * rowScale;
        if (y > visibleBottom + 2)
            break;
        painter.drawLine(-1, Trunc(y), std::max(totalW, visibleRight), Trunc(y));
    }
    const int32_t first = GetFirstRow();
    if (first >= 0 && size_t(first) < rows.size()) {
        const auto& row = rows[size_t(first)];
        auto drawMeasure = [&](double left, double right, int32_t beat) {
            // Beats start at 1, since the measure's own line stands at beat 0. A beat length of 0
            // draws none and would keep the inner loop from moving on. With 480 ticks per beat, a
            // measure from 0 to 1920 and scale 0.25, lines fall at 120, 240 and 360, and the
            // measure line at 480.
            if (beat > 0) {
                painter.setPen(QPen(kBeatLine, 1));
                for (int k = 1;; ++k) {
                    const int x = Trunc(k * double(beat) * timeScale + left * timeScale);
                    if (x >= Trunc(right * timeScale))
                        break;
                    painter.drawLine(x, 0, x, totalH);
                }
            }
            painter.setPen(QPen(kMeasureLine, 1));
            const int xr = Trunc(right * timeScale);
            painter.drawLine(xr, 0, xr, totalH);
        };
        for (size_t k = FirstBoxFrom(row, visibleLeft); k < row.size(); ++k) {
            const CMidiMeasureRect& box = *row[k];
            if (Trunc(box.left * timeScale) > visibleRight)
                break;
            drawMeasure(box.left, box.right, box.system ? box.system->GetTicksPerBeat() : 0);
        }
        if (!row.empty()) {
            const CMidiMeasureRect& last = *row.back();
            // The grid goes on past the end with the length and beat of the last measure, as the
            // ruler does, so both have to use the same steps.
            const int32_t length = last.right - last.left;
            const int32_t beat = last.system ? last.system->GetTicksPerBeat() : 0;
            if (length > 0)
                for (double tick = last.right; Trunc(tick * timeScale) <= visibleRight; tick += length)
                    if (Trunc((tick + length) * timeScale) >= visibleLeft)
                        drawMeasure(tick, tick + length, beat);
        }
    }
    // Drawn as part of the grid, so notes cover the cursor line. A negative tick means that there
    // is no cursor.
    if (CMidi* model = GetMidi(); model && model->GetCursorTick() >= 0) {
        painter.setPen(QPen(kCursorLine, 1));
        const int x = Trunc(model->GetCursorTick() * timeScale);
        painter.drawLine(x, 0, x, totalH);
    }
}

void CMidiViewBase::DrawSelectionBands(QPainter& painter, int visibleLeft, int visibleRight) {
    const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i) {
        const auto& row = rows[size_t(i)];
        for (size_t k = FirstBoxFrom(row, visibleLeft); k < row.size(); ++k) {
            const CMidiMeasureRect& box = *row[k];
            if (Trunc(box.left * timeScale) > visibleRight)
                break;
            if (!box.measure || !box.measure->IsSelected())
                continue;
            // The selected range counts from the start of the measure, and a negative end leaves
            // that side open. For a box starting at 1920, a start of -1 and an end of 960 fill
            // ticks 1920 to 2880.
            const int32_t from =
                box.measure->GetRangeStart() < 0 ? box.left : box.left + box.measure->GetRangeStart();
            const int32_t to =
                box.measure->GetRangeEnd() < 0 ? box.right : box.left + box.measure->GetRangeEnd();
            painter.fillRect(QRect(QPoint(Trunc(from * timeScale), Trunc(box.top * rowScale)),
                                   QPoint(Trunc(to * timeScale), Trunc(box.bottom * rowScale))),
                             kSelectionBand);
        }
    }
}

void CMidiViewBase::DrawMeasureContents(QPainter& painter, int visibleLeft, int visibleRight, int visibleTop,
                                        int visibleBottom) {
    const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
    painter.setPen(QPen(Qt::white, 0));
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i) {
        const auto& row = rows[size_t(i)];
        if (row.empty())
            continue;
        // Rows below the view end the loop, while rows above it are merely skipped, since visible
        // ones may still follow.
        if (Trunc(row.front()->top * rowScale) > visibleBottom)
            break;
        if (Trunc(row.front()->bottom * rowScale) < visibleTop)
            continue;
        for (size_t k = FirstBoxFrom(row, visibleLeft); k < row.size(); ++k) {
            const CMidiMeasureRect& box = *row[k];
            if (Trunc(box.left * timeScale) > visibleRight)
                break;
            box.Draw(painter, timeScale, rowScale);
        }
    }
}

// --- mouse ------------------------------------------------------------------------------------------------

void CMidiViewBase::SelectInRect(const QRect& clientRect) {
    CMidi* model = GetMidi();
    if (!model)
        return;
    const platform::Point s = GetScrollPosition();
    // Brings the band into data pixels, where boxes can be tested without the scroll position.
    const QRect r = clientRect.translated(s.x - HeaderWidth(), s.y - RulerHeight());
    // The value -1 means that no note was found yet; the wider type holds it beside any 32-bit
    // time.
    int64_t earliest = -1;
    const int32_t count = std::min<int32_t>(GetRowCount(), int32_t(rows.size()));
    for (int32_t i = std::max(GetFirstRow(), 0); i < count; ++i) {
        const auto& row = rows[size_t(i)];
        if (row.empty())
            continue;
        if (Trunc(row.front()->top * rowScale) > r.bottom())
            break;
        if (Trunc(row.front()->bottom * rowScale) < r.top())
            continue;
        for (const auto& box : row) {
            const QPoint corner(Trunc(box->left * timeScale), Trunc(box->top * rowScale));
            for (const auto& note : box->notes) {
                if (!note->event || !note->PixelRect(timeScale, rowScale).translated(corner).intersects(r))
                    continue;
                // Adds to the selection. Notes selected before stay so, as nothing here deselects.
                note->event->Select();
                const int32_t t = note->event->GetAbsoluteTimeOfKind(timeKind);
                if (earliest < 0 || t < earliest)
                    earliest = t;
            }
        }
    }
    // The cursor goes to the earliest note caught, in the time kind shown, or to the left edge of
    // the band if it caught none.
    const int32_t tick = earliest >= 0 ? int32_t(earliest) : ClientToModel(clientRect.topLeft()).x();
    model->SetCursorTick(SnapTick(tick, 0));
    UpdateOtherMidiViews(kMidiHintCursor);
}

// Offers a left press in a fixed order to the zoom tool, the borders, the shuttle, the derived
// view's OnDataPress and last the rubber band. The first taker ends the search and leaves a flag
// that the move and release handlers go by.
void CMidiViewBase::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !part)
        return;
    // The hit tests below and in OnDataPress need boxes that match the current measures, and a
    // change may not have been painted yet.
    RebuildChangedMeasures();
    const QPoint p = event->position().toPoint();
    dragStart = lastPoint = p;
    if (IsZoomMode()) {
        // The band starts only over the data. A zoom click on the ruler or headers has none and is
        // dealt with at the release.
        rubberBand = p.x() > HeaderWidth() && p.y() > RulerHeight();
        return;
    }
    HitBorders(p, rowBorder, columnBorder);
    if (rowBorder >= 0 || columnBorder >= 0) {
        // A row border wins over a column border under the same point.
        if (rowBorder >= 0)
            columnBorder = -1;
        borderDrag = true;
        return;
    }
    if (IsShuttleMode() && p.x() > HeaderWidth()) {
        CMidi* model = GetMidi();
        if (!model)
            return;
        // Playback started elsewhere is stopped and started again from the view, since dragging
        // and the release act only on playback that a view started.
        if (!model->IsPlayingStartedFromView()) {
            model->StopAndRewind();
            model->StartPlaybackFromView();
        }
        if (IMidiPlayController* controller = model->FindPlayController())
            controller->MoveTo(std::max(ClientToModel(p).x(), 0));
        playDrag = true;
        return;
    }
    if (p.x() > HeaderWidth() && p.y() > RulerHeight() && OnDataPress(event))
        return;
    // In played times a press that OnDataPress leaves alone starts no band, so its release neither
    // selects nor moves the cursor.
    if (p.x() > HeaderWidth() && p.y() > RulerHeight() && timeKind == kNotatedTimes)
        rubberBand = true;
}

void CMidiViewBase::mouseMoveEvent(QMouseEvent* event) {
    CScrView::mouseMoveEvent(event);
    const QPoint p = event->position().toPoint();
    if (borderDrag) {
        lastPoint = p;
        update();
        return;
    }
    if (playDrag) {
        // The play position follows the pointer while the view plays.
        if (CMidi* model = GetMidi(); model && model->IsPlayingStartedFromView())
            if (IMidiPlayController* controller = model->FindPlayController())
                controller->MoveTo(std::max(ClientToModel(p).x(), 0));
        return;
    }
    if (OnDataMove(event))
        return;
    if (rubberBand) {
        lastPoint = p;
        update();
        return;
    }
    // With a button down the hovered box stays as it is, so a drag across notes does not light
    // them one after another.
    SetHovered(event->buttons() == Qt::NoButton ? NoteBoxAt(p) : hovered);
    if (event->buttons() == Qt::NoButton && !(p.x() > HeaderWidth() && p.y() > RulerHeight())) {
        int rowHit = -1, columnHit = -1;
        HitBorders(p, rowHit, columnHit);
        if (rowHit >= 0)
            setCursor(Qt::SizeVerCursor);
        else if (columnHit >= 0)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
    }
}

void CMidiViewBase::EndBorderDrag(QPoint p) {
    borderDrag = false;
    const int32_t first = GetFirstRow();
    if (rowBorder == 0) {
        SetRulerHeight(RulerHeight() + p.y() - dragStart.y());
    } else if (rowBorder > 0) {
        // Border k closes the k-th row, so its row number is k - 1 past the first.
        const int32_t row = first + rowBorder - 1;
        // The way in pixels becomes row units: 30 pixels at scale 1.5 add 20 units to the height.
        ResizeRow(row, GetRowHeight(row) + Trunc((p.y() - dragStart.y()) / rowScale));
    } else if (columnBorder == 0) {
        SetHeaderWidth(HeaderWidth() + p.x() - dragStart.x());
    } else if (columnBorder > 0 && first >= 0 && size_t(first) < rows.size() &&
               size_t(columnBorder) <= rows[size_t(first)].size()) {
        const CMidiMeasureRect& box = *rows[size_t(first)][size_t(columnBorder - 1)];
        const int32_t end = box.system ? box.system->GetEndTick() : box.right;
        // Picks the scale that puts the dragged line under the pointer. A column ending at tick
        // 1920 stands at pixel 480 with scale 0.25; pulled 96 pixels to the right, it gives 576 /
        // 1920 = 0.3. An end of 0 is left out because it would divide by zero.
        if (end > 0)
            SetScales(double(p.x() + Trunc(box.right * timeScale) - dragStart.x()) / end, rowScale);
    }
    rowBorder = columnBorder = -1;
    update();
}

void CMidiViewBase::mouseReleaseEvent(QMouseEvent* event) {
    // Zoom factors of a left and a right click of the zoom tool.
    constexpr double kZoomInStep = 1.5;
    constexpr double kZoomOutStep = 2.0 / 3.0;
    if (!part)
        return;
    const QPoint p = event->position().toPoint();
    if (IsZoomMode() && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        const QRect band = QRect(dragStart, p).normalized();
        // A hand moves a little even in a click, so a band counts as dragged only when it exceeds
        // kClickBand in one direction.
        const bool dragged = rubberBand && (band.width() > kClickBand || band.height() > kClickBand);
        rubberBand = false;
        // Only the left button can zoom to a band. Its click zooms in by 1.5 and a right click out
        // by 2/3, so one undoes the other as long as no scale limit is met.
        if (event->button() == Qt::LeftButton && dragged)
            ZoomToRect(band);
        else
            ZoomClick(p, event->button() == Qt::LeftButton ? kZoomInStep : kZoomOutStep);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (borderDrag) {
        EndBorderDrag(p);
        return;
    }
    if (playDrag) {
        playDrag = false;
        // Playing stops where the drag left it: the next play goes on from there.
        CMidi* model = GetMidi();
        if (model && model->IsPlayingStartedFromView())
            if (auto* controller = dynamic_cast<CPlaybackController*>(model->FindPlayController())) {
                // The time has to be read before the stop, which also rewinds, and is set again
                // afterwards.
                const int32_t time = controller->GetPlayTime();
                model->StopAndRewind();
                controller->JumpTo(time);
            }
        return;
    }
    if (OnDataRelease(event))
        return;
    if (!rubberBand)
        return;
    rubberBand = false;
    lastPoint = p;
    const QRect band = QRect(dragStart, lastPoint).normalized();
    CMidi* model = GetMidi();
    if (!model)
        return;
    // A dragged band adds its notes to the selection, while a click sets the cursor and clears the
    // selection. Either way the other views hear of the selection below.
    if (band.width() > kClickBand || band.height() > kClickBand) {
        SelectInRect(band);
    } else {
        SetCursorFromPoint(ClientToModel(p).x());
        model->DeselectAll(true);
    }
    UpdateOtherMidiViews(kMidiHintSelection);
}

void CMidiViewBase::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The corner above the headers belongs to the ruler here and opens the global settings; only
    // the column on the border between them is left out.
    const bool inRuler = p.y() < RulerHeight() && p.x() != HeaderWidth();
    if (!inRuler || event->button() != Qt::LeftButton || !part) {
        // Elsewhere the second press is a press like the first.
        CScrView::mouseDoubleClickEvent(event);
        return;
    }
    // With the zoom tool a double click counts as two zoom clicks, which the releases carry out,
    // so no dialog may open in between.
    if (IsZoomMode() || rubberBand || borderDrag || playDrag)
        return;
    if (p.x() < HeaderWidth()) {
        OnGlobalSettings();
    } else if (CMidiSystem* column = SystemAtX(p.x() + GetScrollPosition().x - HeaderWidth())) {
        RunColumnDialog(column, GetMeasureAt(column, -1));
    }
}
