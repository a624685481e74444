// What happens between a button going down and coming up: the rubber bands of selection, spans and zoom,
// the nudge drag of a handle, the velocity and tempo controllers, and the button-up endings of all of them.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "notation/Chunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/VerticalEventChunk.h"
#include "render/SelectionRect.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cmath>

namespace {

// The zoom-out of a right click with the zoom tool: 1/sqrt(2).
constexpr double kZoomOutFactor = 0.7071067811865475;
// The right-button band refreshes every view this long after its last move.
constexpr int kRefreshDelayMs = 50;
// Mode bits of a staff-position word (which staff, and the fine flag) that a handle keeps.
constexpr int32_t kPositionModeBits = 0x2F000000;
// The velocity band's positions carry these mode bits.
constexpr int32_t kControllerModeBits = 0x8000000;
// The tempo controller's band, its step per tempo unit and the lowest tempo it gives.
constexpr int32_t kTempoBandLow = 0x7FF900;
constexpr int32_t kTempoBandHigh = 0x800F00;
// The band is 0x1600, or 5632, units high. Its low edge gives tempo 30, its high edge 5632 / 33 =
// 170 plus 30, so 200. The height 0x800000 lies 1792 above the low edge and gives 54 + 30 = 84.
constexpr int32_t kTempoStep = 33;
constexpr int kTempoLowest = 30;
// A height word without its mode bits.
constexpr uint32_t kHeightWithoutMode = 0xD0FFFFFF;
// A metronome mark's beat: a quarter note without dots.
constexpr int kQuarterNote = 4;
// Caption of a left-button selection and of a right-button one, in the selection's word.
constexpr uint32_t kLeftSelection = 1;
// RefreshSelection reads this word to decide how to collect again: a right-button band takes
// everything under it, a left-button band goes through the tool filter.
constexpr uint32_t kRightSelection = 2;
// Positions strictly inside a measure.
constexpr int32_t kWholeMeasure = 0x8000;
// The band's frame.
constexpr int kBandPen = 2;

// The three values handed to MatchesFilter, read once per collection so that every rectangle is
// judged by the same mode and tool.
struct FilterData {
    uint32_t mode;
    int tool;
    uint32_t flags;
};

void DeselectAllOf(CPart* part) {
    if (part)
        part->DeselectAll();
}

} // namespace

// The band can be pulled in any direction, so the corners are sorted here. An anchor at (300, 80)
// with the pointer at (100, 200) gives left 100, top 80, right 300, bottom 200. Without a band the
// result is an empty rectangle.
platform::Rect CScoreEditor::RubberBandDeviceRect() const {
    if (!rubberBand_)
        return {};
    const TZoomedPoint a = rubberBand_->GetAnchor();
    const TZoomedPoint c = rubberBand_->GetCurrent();
    return {std::min(a.deviceX, c.deviceX), std::min(a.deviceY, c.deviceY), std::max(a.deviceX, c.deviceX),
            std::max(a.deviceY, c.deviceY)};
}

// The same sorting in page units, which is what row positions are compared with.
platform::Rect CScoreEditor::BandPageRect() const {
    if (!rubberBand_)
        return {};
    const TZoomedPoint a = rubberBand_->GetAnchor();
    const TZoomedPoint c = rubberBand_->GetCurrent();
    return {std::min(a.pageX, c.pageX), std::min(a.pageY, c.pageY), std::max(a.pageX, c.pageX),
            std::max(a.pageY, c.pageY)};
}

void CScoreEditor::InvalidateBand() {
    if (!view_)
        return;
    // The frame's old place and its new one.
    platform::Rect now = RubberBandDeviceRect();
    for (platform::Rect r : {bandDrawn_, now}) {
        // Skips the default rectangle that stands for no band. A band without width or height
        // elsewhere on the screen still passes, because its frame is painted with a thick pen.
        if (r.IsEmpty() && r.left == 0 && r.top == 0)
            continue;
        // Widened by 3 on each side, the pen's 2 plus 1, so the whole frame is repainted. The loop
        // works on copies, so the stored rectangle keeps its true size.
        r.Inflate(kBandPen + 1, kBandPen + 1);
        view_->InvalidateContent(&r);
    }
    // Remembers what is on the screen for the next call. Whoever ends a band calls this while the
    // band still exists, and then drops the band and clears this rectangle.
    bandDrawn_ = rubberBand_ ? now : platform::Rect{};
}

void CScoreEditor::SetRubberBandFlag(uint8_t flag) {
    if (!rubberBand_)
        return;
    // Has to be asked before Reset, which sets the shown state anew.
    const bool hiding = rubberBand_->IsShown() && flag == 0;
    rubberBand_->Reset(flag != 0);
    if (hiding)
        InvalidateBand();
}

// Collects into the given selection what lies under the band on the current page. It reads the
// band from the member, so a caller that wants another rectangle has to put it there first. With
// the last argument set, measures under the band are taken directly; otherwise they follow from
// the selected objects.
void CScoreEditor::CollectInRect(CScoreSelection& selection, bool filter, bool ctrl, bool all) {
    CPageLayout* page = score_ ? score_->GetPage(pageIndex_) : nullptr;
    if (!page || !rubberBand_)
        return;
    const platform::Rect pageBand = BandPageRect();
    FilterData f{GetEditMode() & editmode::kToolMask, Palette().GetCurrentTool(), ctrl ? 1u : 0u};
    std::vector<CChunk*> seen;
    const auto take = [&](CHitRect* r) {
        if (!r || !r->IsInUse() || !r->chunk)
            return;
        // A rectangle that fails the filter is not noted as seen, so another rectangle of the same
        // chunk can still bring that chunk in.
        if (filter && !r->MatchesFilter(f.mode, f.tool, f.flags))
            return;
        // Compared by chunk, not by rectangle: a chunk with several rectangles under the band is
        // added once, with the first one that passes.
        if (std::find(seen.begin(), seen.end(), r->chunk) != seen.end())
            return;
        seen.push_back(r->chunk);
        selection.AddTouched(r);
        selection.AddSelected(r->chunk);
    };
    std::vector<CHitRect*> rects;
    std::vector<CMeasure*> measures;
    for (const auto& block : page->Blocks())
        for (const auto& row : block->Rows()) {
            // Only the horizontal extent is compared here; the row itself sorts out what lies
            // above or below the band.
            if (pageBand.right < row->x || pageBand.left > row->right)
                continue;
            // The rows find what lies under the band; the editor's filter and the event rule apply here.
            rects.clear();
            // The returned rectangle is the band as the row sees it, and the noteheads below are
            // tested against it.
            const CHitRect drag = row->CollectRectsInBand(dc_, *rubberBand_, true, rects);
            for (CHitRect* r : rects) {
                // An event stands for its column: its voices and heads are what is selected.
                if (auto* event = dynamic_cast<CVerticalEventChunk*>(r->chunk)) {
                    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                        CDurationChunk* voice = event->GetVoiceChunk(slot);
                        if (!voice)
                            continue;
                        // A voice comes in with its event, without a test of its own against the
                        // band. Heads are stricter and have to overlap it, so a band over part of
                        // a chord takes only the heads it reaches.
                        if (CHitRect* v = voice->FindHitRect(nullptr))
                            take(v);
                        if (auto* stem = dynamic_cast<CStemChunk*>(voice))
                            for (int i = 0; i < stem->GetNoteHeadCount(); ++i)
                                if (CHitRect* h = stem->GetNoteHeadAt(i)->FindHitRect(nullptr))
                                    if (drag.Overlaps(*h))
                                        take(h);
                    }
                    if (!filter || r->MatchesFilter(f.mode, f.tool, f.flags))
                        take(r);
                } else {
                    take(r);
                }
            }
            if (all)
                row->CollectMeasuresInRect(dc_, *rubberBand_, measures);
        }
    for (CMeasure* m : measures)
        selection.AddMeasure(m);
    // Without the direct collection above, the selection works out its measures from the objects
    // just added, so this has to come last.
    if (!all)
        selection.CollectMeasures();
}

void CScoreEditor::SelectInRect(CScoreSelection& selection, bool ctrl) {
    CollectInRect(selection, true, ctrl, false);
}

void CScoreEditor::SelectAllInRect(CScoreSelection& selection) {
    CollectInRect(selection, false, false, true);
}

// For spans that belong to columns of music: it looks at the current row only and compares
// horizontally, so the height of the drag does not matter.
void CScoreEditor::SelectEventsInRect(CScoreSelection& selection) {
    if (!row_ || !rubberBand_ || !score_)
        return;
    const platform::Rect pageBand = BandPageRect();
    CHitRectPool& pool = score_->HitRects();
    for (int32_t index : row_->ObjectRects()) {
        CHitRect* r = pool.Find(index);
        // The row holds indexes into the score's pool, so an index may find no rectangle or one
        // that is not in use; both are passed over.
        if (!r || !r->IsInUse() || !dynamic_cast<CVerticalEventChunk*>(r->chunk))
            continue;
        // Rectangles are relative to their row, so the band is shifted by the row's x. With the
        // row at 1000 and a band from 1500 to 2500, a rectangle from 1400 to 1600 is compared with
        // 500 to 1500 and is taken.
        if (r->left <= pageBand.right - row_->x && r->right >= pageBand.left - row_->x) {
            selection.AddTouched(r);
            selection.AddSelected(r->chunk);
        }
    }
    selection.CollectMeasures();
}

void CScoreEditor::AdoptSelection(std::unique_ptr<CScoreSelection> selection) {
    selection_ = std::move(selection);
    // The layout counter is kept with the selection, so that RefreshSelection can tell whether the
    // layout has changed since.
    selectionLayout_ = score_ ? score_->GetLayoutCounter() : -1;
}

// Rebuilds the selection after a new layout. One made with a band is collected again from its
// stored corners; any other is rebuilt from the objects in the part that are still marked as
// selected.
void CScoreEditor::RefreshSelection() {
    EnsureSynced();
    if (!selection_ || !score_ || score_->GetLayoutCounter() == selectionLayout_)
        return;
    auto fresh = std::make_unique<CScoreSelection>();
    fresh->word = selection_->word;
    fresh->anchorX = selection_->anchorX;
    fresh->anchorY = selection_->anchorY;
    fresh->currentX = selection_->currentX;
    fresh->currentY = selection_->currentY;
    // Equal corners mean that no band was drawn, so such a selection takes the second way even
    // when its word names a button.
    const bool fromBand = (fresh->word == kLeftSelection || fresh->word == kRightSelection) &&
                          (fresh->anchorX != fresh->currentX || fresh->anchorY != fresh->currentY);
    if (fromBand) {
        // The band the selection was made with, laid over the new layout.
        std::unique_ptr<CSelectionRect> band = std::move(rubberBand_);
        // The collecting methods read the member, so a temporary band takes its place and the real
        // one, which may be in the middle of a drag, is put back afterwards. The stored corners
        // are page units and are converted with the current zoom.
        rubberBand_ = std::make_unique<CSelectionRect>();
        rubberBand_->Start(SetZoomedSize({fresh->anchorX, fresh->anchorY}, dc_.zoom));
        rubberBand_->Track(SetZoomedSize({fresh->currentX, fresh->currentY}, dc_.zoom));
        if (fresh->word == kRightSelection)
            SelectAllInRect(*fresh);
        else
            SelectInRect(*fresh, false);
        rubberBand_ = std::move(band);
    } else if (part_) {
        CScoreObjectList list;
        part_->AddToList(list);
        for (CScoreObject* o : list)
            if (o->IsSelected() && !dynamic_cast<CMeasure*>(o))
                fresh->AddSelected(o);
        fresh->CollectMeasures();
    }
    AdoptSelection(std::move(fresh));
}

// Makes the final selection from one of three sources: the one pending from the drag, the current
// band, or the old selection's own rectangle when neither exists. Returns null when nothing is
// selected, so callers have to test the result. When both arguments are true, the tool filter
// wins.
CScoreSelection* CScoreEditor::CommitRubberBand(bool filter, bool selectAll) {
    EnsureSynced();
    if (selection_) {
        // The old objects lose their mark before the new selection is built, so nothing stays
        // highlighted that is no longer in it.
        DeselectAllOf(part_);
        selection_->ClearTouched();
    }
    if (!pending_ && !rubberBand_ && selection_) {
        // A re-commit after an edit: the selection is made again from its own rectangle, and replaced
        // even when nothing is left in it, since its lists may name what the edit removed.
        auto again = std::make_unique<CScoreSelection>();
        again->word = selection_->word;
        again->anchorX = selection_->anchorX;
        again->anchorY = selection_->anchorY;
        again->currentX = selection_->currentX;
        again->currentY = selection_->currentY;
        // A selection without an extent cannot be collected again, so an empty one replaces it.
        if (again->anchorX != again->currentX || again->anchorY != again->currentY) {
            rubberBand_ = std::make_unique<CSelectionRect>();
            rubberBand_->Start(SetZoomedSize({again->anchorX, again->anchorY}, dc_.zoom));
            rubberBand_->Track(SetZoomedSize({again->currentX, again->currentY}, dc_.zoom));
            if (filter)
                SelectInRect(*again, false);
            else if (selectAll)
                SelectAllInRect(*again);
            rubberBand_.reset();
        }
        AdoptSelection(std::move(again));
    }
    if (!pending_ && rubberBand_) {
        auto made = std::make_unique<CScoreSelection>();
        made->SetRect(rubberBand_.get());
        made->SetRect(nullptr);
        if (filter)
            SelectInRect(*made, false);
        else if (selectAll)
            SelectAllInRect(*made);
        // An empty result is dropped here, so a band over nothing leaves the earlier selection
        // object in place.
        if (!made->IsEmpty())
            pending_ = std::move(made);
    }
    if (pending_)
        AdoptSelection(std::move(pending_));
    if (!selection_ || selection_->IsEmpty())
        return selection_ && !selection_->IsEmpty() ? selection_.get() : nullptr;
    // The band may have been dragged from any corner.
    const int32_t left = std::min(selection_->anchorX, selection_->currentX);
    // Both minima are taken before the maxima overwrite the current corner. With anchor x 900 and
    // current x 400, left becomes 400, the current x 900, and then the anchor 400.
    const int32_t top = std::min(selection_->anchorY, selection_->currentY);
    selection_->currentX = std::max(selection_->anchorX, selection_->currentX);
    selection_->currentY = std::max(selection_->anchorY, selection_->currentY);
    selection_->anchorX = left;
    selection_->anchorY = top;
    selection_->FilterByTool(Palette());
    selection_->SelectObjects();
    return selection_.get();
}

// Moves the free corner of the band to the pointer and, if asked, collects what the band now
// covers into the pending selection. The zoom band asks for no selection.
void CScoreEditor::TrackRubberBand(platform::Point device, bool select) {
    if (!rubberBand_)
        return;
    // The pointer is stored unclamped, because OnTimer needs to know how far outside the window it
    // is.
    dragStartDevice_ = device;
    dragStartPage_ = {ToPage(device.x), ToPage(device.y)};
    if (view_) {
        // The timer is stopped on every move and started again only while the pointer is outside,
        // so coming back into the window ends the scrolling.
        view_->KillViewTimer(kTimerAutoScroll);
        const platform::Rect client = view_->GetContentClientRect();
        if (!client.IsEmpty() && (device.x < client.left || device.x > client.right ||
                                  device.y < client.top + 1 || device.y > client.bottom - 2))
            view_->SetViewTimer(kTimerAutoScroll, 0);
    }
    platform::Point corner = device;
    if (view_) {
        const platform::Rect client = view_->GetContentClientRect();
        if (!client.IsEmpty()) {
            // The inner max keeps the upper limit from falling below the lower one in a very small
            // window, which std::clamp does not allow. With left 0 and right 2 both limits become
            // 1.
            corner.x = std::clamp(corner.x, client.left + 1, std::max(client.left + 1, client.right - 2));
            corner.y = std::clamp(corner.y, client.top + 1, std::max(client.top + 1, client.bottom - 2));
        }
    }
    rubberBand_->Track(SetZoomedSize({ToPage(corner.x), ToPage(corner.y)}, dc_.zoom));
    if (select) {
        auto now = std::make_unique<CScoreSelection>();
        now->SetRect(rubberBand_.get());
        now->SetRect(nullptr);
        CPaletteSet& palette = Palette();
        // These three tools mark whole columns of a row, so the usual object filter is not used
        // for them.
        if (dragState_ == kDragSpan && (palette.IsToolCheckedEnabled(tool::kRitenuto) ||
                                        palette.IsToolCheckedEnabled(tool::kAccelerando) ||
                                        palette.IsToolCheckedEnabled(tool::kDecel))) {
            SelectEventsInRect(*now);
        } else if (dragState_ == kDragSelectRight) {
            SelectAllInRect(*now);
            if (view_)
                view_->SetViewTimer(kTimerRefresh, kRefreshDelayMs);
        } else {
            SelectInRect(*now, false);
        }
        // What left the band is repainted plain; what came in, selected.
        if (pending_)
            for (CScoreObject* o : pending_->Selected())
                if (std::find(now->Selected().begin(), now->Selected().end(), o) == now->Selected().end())
                    o->Deselect();
        // Runs after the loop that deselects what left the band, so an object found in both
        // selections stays selected throughout.
        for (CScoreObject* o : now->Selected())
            o->Select();
        // Kept until the button comes up, when CommitRubberBand adopts it without collecting a
        // second time.
        pending_ = std::move(now);
    }
    InvalidateBand();
}

void CScoreEditor::NudgeMove(platform::Point device) {
    EnsureSynced();
    // Looked up by key on every move, because the layout after the previous move has replaced the
    // handle records.
    CHandleRecord* handle = row_ ? row_->FindHandle(nudgeKey_) : nullptr;
    if (!handle)
        return;
    // The conversion below depends on the staff set in the drawing context, so the row has to be
    // selected first.
    dc_.SelectStaff(row_);
    // The handle's own mode bits are passed in, so the new position keeps its staff and fine flag
    // while only the height changes.
    const int32_t position = dc_.YToStaffPositionFine(device.y, false, handle->y & kPositionModeBits);
    // Fetched before the drag changes anything, as the way to find the line that has to be laid
    // out again.
    CMeasure* line = row_->Measures().empty() ? nullptr : row_->Measures().front();
    handle->DragTo(ToPage(device.x), position, recorder_);
    // The block lays its rows out again; the handles of the new layout are new: the dragged one is found
    // again by its key.
    if (!RelayoutLineOf(line))
        Repaginate();
    // If the new layout has no such handle, nothing is left to drag, and the drag ends as if the
    // button had come up, which also closes the open undo step.
    if (!row_ || !row_->FindHandle(nudgeKey_))
        OnLButtonUp(device);
    if (view_)
        view_->UpdateAllViews();
}

void CScoreEditor::EndNudge() {
    // A nesting of zero means that no step is open, so there is nothing to finish.
    if (!recorder_ || recorder_->GetNesting() == 0)
        return;
    // Every move laid its line out (or paginated the part when page breaks moved) right after its change:
    // the layout is current here, and laying the line out once more would only cost the time of it.
    if (block_)
        block_->RecordSystemWidths(*recorder_);
    // The first measure of each staff updates its events and walks on along the staff by itself: started
    // from every measure, the walk would go over the rest of the staff once per measure.
    if (CSystemManager* manager = part_ ? part_->GetSystemManager() : nullptr)
        if (CSystem* first = manager->GetSystem(0))
            for (int s = 0; s < manager->GetStaffCount(); ++s)
                if (CMeasure* m = first->GetMeasure(s))
                    m->UpdateVerticalEvents(*recorder_, false, false);
    if (part_)
        part_->ClearMarks();
    recorder_->End();
    SyncWithScore();
}

// Sends a mouse move to the action of the current drag state. The result is true when the move was
// used and false when there was nothing to do.
bool CScoreEditor::DragMove(platform::Point device, unsigned flags) {
    (void)flags;
    switch (dragState_) {
    case kDragSelectLeft:
    case kDragSelectRight:
    case kDragSpan:
        TrackRubberBand(device, true);
        return true;
    case kDragZoom:
        TrackRubberBand(device, false);
        return true;
    case kDragNudge:
        NudgeMove(device);
        return true;
    case kDragVelocity: {
        if (!row_)
            return false;
        dc_.SelectStaff(row_);
        // Both heights are converted with the same staff and mode bits, so they can be compared
        // directly.
        const int32_t from = dc_.YToStaffPositionFine(dragStartDevice_.y, false, kControllerModeBits);
        const int32_t to = dc_.YToStaffPositionFine(device.y, false, kControllerModeBits);
        const int32_t px = ToPage(device.x);
        row_->DragVelocities(recorder_, dragStartPage_.x - row_->x, from, px - row_->x, to);
        // The end of this piece becomes the start of the next one. Moves at x 100, 130 and 170
        // edit from 100 to 130 and then from 130 to 170, with no gap between them.
        dragStartDevice_ = device;
        dragStartPage_ = {px, ToPage(device.y)};
        InvalidateView();
        return true;
    }
    case kDragTempo: {
        if (!row_)
            return false;
        dc_.SelectStaff(row_);
        const int32_t from = dc_.YToStaffPositionFine(dragStartDevice_.y, false, kControllerModeBits);
        const int32_t px = ToPage(device.x);
        // Held at 0, so a pointer left of the row edits up to the row's beginning.
        const int32_t now = std::max(0, px - row_->x);
        const int32_t start = dragStartPage_.x - row_->x;
        // A purely vertical move changes nothing here, because the tempo height is not taken from
        // the pointer's present position.
        if (now == start)
            return false;
        row_->EditTempoLine(recorder_, start, from, now);
        // Only a move to the left places a mark, at the new x and with the drag's height.
        if (px < dragStartPage_.x)
            InsertTempoMarkFromController(px, from);
        // Only x moves on. The stored y stays where the drag began, so the whole drag works at one
        // height.
        dragStartDevice_.x = device.x;
        dragStartPage_.x = px;
        InvalidateView();
        return true;
    }
    default:
        if (rubberBand_)
            rubberBand_->Track(SetZoomedSize({ToPage(device.x), ToPage(device.y)}, dc_.zoom));
        return false;
    }
}

void CScoreEditor::InsertTempoMarkFromController(int32_t x, int32_t height) {
    if (!recorder_)
        return;
    EnsureSynced();
    // Removes the mode bits so that the height can be compared with the band: 0x8800000 becomes
    // 0x800000. The detour through unsigned is there because the mask uses the top bit.
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(height) & kHeightWithoutMode);
    // A height outside the band creates no mark, but the tempo update and the new layout below are
    // still carried out.
    if (h >= kTempoBandLow && h <= kTempoBandHigh) {
        int32_t position = 0;
        CMeasure* m = MeasureAt(x, &position);
        // The two ends, 0 and 0x8000, are excluded: a mark is created only between them.
        if (m && position > 0 && position < kWholeMeasure) {
            ShowMeasure(m);
            if (CTempoMarkChunk* mark = CreateTempoMarkWithUndo(recorder_, m, position, NewId())) {
                mark->SetTempoWithUndo(recorder_, kQuarterNote, 0,
                                       (h - kTempoBandLow) / kTempoStep + kTempoLowest);
                // The mark is hidden, so the change of tempo is recorded without a sign for it in
                // the score.
                mark->SetVisibleWithUndo(recorder_, false);
            }
        }
    }
    if (block_)
        if (CSystem* first = block_->GetFirstSystem())
            if (CPart* part = first->GetPart())
                if (CSystemManager* manager = part->GetSystemManager())
                    manager->PropagateTempo();
    if (block_) {
        // The new layout may replace the hit rectangles, so the touched one is dropped. The value
        // -1 makes the next RefreshSelection treat the selection as out of date.
        block_->Relayout(false);
        touched_ = nullptr;
        selectionLayout_ = -1;
    }
}

bool CScoreEditor::OnLButtonUp(platform::Point device) {
    (void)device;
    EnsureSynced();
    // Copied first, because several branches reset the member while the cleanup at the end and the
    // return value still need the state the drag had.
    const int32_t state = dragState_;
    if (state == kDragSelectLeft || state == kDragSpan) {
        if (CScoreSelection* s = CommitRubberBand(true, false))
            s->word = kLeftSelection;
    }
    if (state == kDragSelectLeft) {
        if (selection_)
            selection_->SelectObjects();
        InvalidateView();
        EnsureSynced();
        InvalidateBand();
        rubberBand_.reset();
        bandDrawn_ = {};
        dragState_ = kDragNone;
        marker_.Reset();
        if (part_)
            part_->ClearMarks();
    } else if (state == kDragSpan) {
        // A pedal line needs no notes under the band: the builders check what each needs.
        if ((GetEditMode() & editmode::kInsert) && selection_) {
            // Uses the selection committed above, which is cleared afterwards so that the notes do
            // not stay selected under the new span.
            InsertSpanOverSelection();
            ClearSelection(true);
        }
    } else if (state == kDragZoom) {
        // The page rectangle has to be read while the band exists; once the band is dropped it
        // would come out empty.
        const platform::Rect page = BandPageRect();
        InvalidateBand();
        rubberBand_.reset();
        bandDrawn_ = {};
        dragState_ = kDragNone;
        if (view_ && !page.IsEmpty())
            view_->ZoomToPageRect(page);
    } else if (state == kDragNudge) {
        EndNudge();
    } else if (state == kDragVelocity) {
        dragState_ = kDragNone;
        // The drag's edits share one step, which is closed here if any edit opened it.
        if (recorder_ && recorder_->GetNesting() > 0)
            recorder_->End();
        EnsureSynced();
    } else if (state == kDragTempo) {
        dragState_ = kDragNone;
        if (recorder_ && recorder_->GetNesting() > 0)
            recorder_->End();
        RelayoutCurrentPage();
        EnsureSynced();
    }
    if (view_)
        view_->KillViewTimer(kTimerAutoScroll);
    // Mainly for the span drag, which still has its band at this point. The selection and zoom
    // branches have already dropped theirs, so the test passes them by.
    if (rubberBand_ && (state == kDragSelectLeft || state == kDragSpan || state == kDragZoom)) {
        InvalidateBand();
        rubberBand_.reset();
        bandDrawn_ = {};
    }
    dragState_ = kDragNone;
    marker_.countdown = 3;
    // Closes whatever steps are still open, whichever branch ran, so that the next edit does not
    // land inside this one.
    while (recorder_ && recorder_->GetNesting() > 0)
        recorder_->End();
    return state != kDragNone;
}

bool CScoreEditor::OnRButtonUp(platform::Point device) {
    EnsureSynced();
    const int32_t state = dragState_;
    if (state == kDragZoomOut) {
        if (view_)
            view_->ZoomAround({ToPage(device.x), ToPage(device.y)}, kZoomOutFactor);
    } else if (state == kDragSelectLeft || state == kDragSelectRight) {
        // The lines below write into the selection, so an empty one is made when none exists.
        if (!selection_)
            AdoptSelection(std::make_unique<CScoreSelection>());
        // A drag begun with the left button ends here as a right-button selection too, so a later
        // refresh collects it without the tool filter.
        selection_->word = kRightSelection;
        selection_->ClearTouched();
        selection_->SetRect(rubberBand_.get());
        selection_->SetRect(nullptr);
        // The arguments ask for everything under the band instead of the tool's objects. The word
        // is set again because the commit may have put another selection object in place.
        if (CScoreSelection* s = CommitRubberBand(false, true)) {
            s->word = kRightSelection;
            s->SelectObjects();
        }
        InvalidateBand();
        rubberBand_.reset();
        bandDrawn_ = {};
        dragState_ = kDragNone;
        if (part_)
            part_->ClearMarks();
    }
    if (view_) {
        view_->KillViewTimer(kTimerAutoScroll);
        // All views are updated right below, so a refresh still waiting from the last move is no
        // longer needed.
        view_->KillViewTimer(kTimerRefresh);
        view_->UpdateAllViews();
    }
    dragState_ = kDragNone;
    marker_.countdown = 3;
    while (recorder_ && recorder_->GetNesting() > 0)
        recorder_->End();
    return state != kDragNone;
}

// Serves two timers: the delayed refresh, which stops itself after one run, and the scrolling
// during a drag, which goes on until a move or a button-up stops it.
void CScoreEditor::OnTimer(int id) {
    if (id == kTimerRefresh) {
        if (view_) {
            view_->UpdateAllViews();
            view_->KillViewTimer(kTimerRefresh);
        }
        return;
    }
    if (id != kTimerAutoScroll || !view_ || !rubberBand_)
        return;
    const platform::Rect client = view_->GetContentClientRect();
    if (client.IsEmpty())
        return;
    // Each tick scrolls by half the distance between pointer and window edge: 40 beyond the right
    // edge asks for 20. At a distance of 1 the integer division gives 0, so nothing scrolls.
    platform::Point want{0, 0};
    const platform::Point corner = dragStartDevice_;
    if (corner.x < client.left)
        want.x = (corner.x - client.left) / 2;
    else if (corner.x > client.right)
        want.x = (corner.x - client.right) / 2;
    if (corner.y < client.top)
        want.y = (corner.y - client.top) / 2;
    else if (corner.y > client.bottom)
        want.y = (corner.y - client.bottom) / 2;
    if (want.x == 0 && want.y == 0)
        return;
    const platform::Point moved = view_->ScrollContentBy(want);
    // No movement means that the view could not scroll further, so the band stays as it is.
    if (moved.x == 0 && moved.y == 0)
        return;
    // The stored corner follows what the view reports as scrolled, not what was asked for, so the
    // band's corner keeps pace with the content even when the scroll was cut short.
    dragStartDevice_.x += moved.x;
    dragStartDevice_.y += moved.y;
    dragStartPage_ = {ToPage(dragStartDevice_.x), ToPage(dragStartDevice_.y)};
    rubberBand_->Track(SetZoomedSize(dragStartPage_, dc_.zoom));
    InvalidateBand();
}
