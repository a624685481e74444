// Where the pointer is in the score, what lies under it, and which action a click takes.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "notation/Chunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "render/SelectionRect.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "undo/OperationRecorder.h"

#include "score/Tags.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Coarse staff positions: bottom line of the own staff, and the selector bits.
constexpr int32_t kOwnStaff = 0x80000;
// Positions at or above this one (a half-space over the middle line) give a downward stem.
constexpr int32_t kStemDownFrom = 0x88005;
// The marker head stands this far left of the touched object's x (page units).
constexpr int32_t kMarkerSnap = 4;
// Program preference "Show active staff".
constexpr uint32_t kPrefShowActiveStaff = 65;
// Hit-test band of a row: a point lies on the staff between these coarse positions (exclusive).
constexpr int32_t kRowBandLow = 0x87FFF;
// With both limits exclusive, positions 0x88000 to 0x88008 count as on the staff.
constexpr int32_t kRowBandHigh = 0x88009;
// A handle is drawn as a square of five pixels: a press this many pixels from its point takes it.
constexpr int32_t kHandleGrip = 3;
// Undo captions of the drags this part opens.
constexpr int32_t kCaptionChangeVelocity = 44130;
constexpr int32_t kCaptionEditTempo = 63503;
constexpr int32_t kCaptionEditShape = 44090;

// The hit test passes its callback a bare data pointer. This struct carries the edit mode, the
// tool and the Ctrl flag through it, and has to live until the test returns.
struct FilterData {
    uint32_t mode;
    int tool;
    uint32_t flags;
};

// Rectangles without a chunk are refused. The cast drops const because MatchesFilter takes a
// pointer to a modifiable rectangle.
bool AcceptsRect(const CHitRect& rect, void* data) {
    const auto* f = static_cast<const FilterData*>(data);
    return rect.chunk && rect.chunk->MatchesFilter(const_cast<CHitRect*>(&rect), f->mode, f->tool, f->flags);
}

// Lets an event through even if the tool has no use for it, so that HitTest can go on to look at
// the heads and voices inside.
bool AcceptsRectOrEvent(const CHitRect& rect, void* data) {
    return dynamic_cast<const CVerticalEventChunk*>(rect.chunk) || AcceptsRect(rect, data);
}

// Every object of the part and every measure loses its selected flag.
void DeselectPart(CPart* part) {
    CScoreObjectList list;
    part->AddToList(list);
    for (CScoreObject* o : list)
        if (o->IsSelected())
            o->Deselect();
    if (CSystemManager* manager = part->GetSystemManager())
        for (int i = 0; i < manager->GetSystemCount(); ++i)
            if (CSystem* system = manager->GetSystem(i))
                for (int k = 0; k < system->GetMeasureCount(); ++k)
                    if (CMeasure* m = system->GetMeasure(k))
                        m->DeselectMeasure();
}

// Returns the first of the chunk's rectangles that contains the point and suits the tool. Edges
// count as inside, and entries no longer in use are skipped. Where rectangles overlap, the order
// of the index list decides.
CHitRect* FirstHitOf(CChunk* chunk, int32_t x, int32_t height, FilterData& f) {
    CHitRectPool* pool = chunk ? chunk->HitRectPool() : nullptr;
    if (!pool)
        return nullptr;
    for (int32_t index : chunk->HitRectIndexes()) {
        CHitRect* r = pool->Find(index);
        if (r && r->IsInUse() && x >= r->left && x <= r->right && height >= r->top && height <= r->bottom &&
            AcceptsRect(*r, &f))
            return r;
    }
    return nullptr;
}

// Looks through the heads of every voice before any voice chunk itself. A head of the second voice
// therefore wins over an overlapping stem of the first.
CHitRect* InnerHit(CVerticalEventChunk& event, int32_t x, int32_t height, FilterData& f) {
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (auto* stem = dynamic_cast<CStemChunk*>(event.GetVoiceChunk(slot)))
            for (int i = 0; i < stem->GetNoteHeadCount(); ++i)
                if (CHitRect* r = FirstHitOf(stem->GetNoteHeadAt(i), x, height, f))
                    return r;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (CHitRect* r = FirstHitOf(event.GetVoiceChunk(slot), x, height, f))
            return r;
    return nullptr;
}

} // namespace

// An editor without a palette set of its own uses the shared one.
CPaletteSet& CScoreEditor::Palette() const {
    return palette_ ? *palette_ : CPaletteSet::Get();
}

uint32_t CScoreEditor::GetEditMode() const {
    return Palette().GetEditMode();
}

// Converts pixels to page units by the zoom percentage, cutting fractions towards zero. At zoom
// 200, pixel 301 gives 150. A zoom of zero or less returns 0 and so avoids the division.
int32_t CScoreEditor::ToPage(int32_t device) const {
    if (dc_.zoom <= 0)
        return 0;
    return static_cast<int32_t>(std::trunc((1.0L / dc_.zoom) * device * 100));
}

// Without a recorder the id is 0, so callers that need a distinct id must have one.
int32_t CScoreEditor::NewId() {
    return recorder_ ? recorder_->NextObjectId() : 0;
}

// The conversion is relative to the staff selected in the drawing context, so the current row is
// selected first. Without a row the base position of the own staff is returned.
int32_t CScoreEditor::CoarsePosition(int32_t deviceY, bool neighbours) {
    if (!row_)
        return kOwnStaff;
    dc_.SelectStaff(row_);
    return dc_.YToStaffPosition(deviceY, neighbours, 0);
}

int32_t CScoreEditor::FinePosition(int32_t deviceY) {
    if (!row_)
        return 0;
    dc_.SelectStaff(row_);
    return dc_.YToStaffPositionFine(deviceY, false, 0);
}

// The order of the tests sets their priority: preview and busy state allow every row, controller
// mode then forbids all, and the preference for the active staff is asked only after these.
bool CScoreEditor::IsEditable(const CBlockStaffRow* row) {
    if (IsPreviewShown() || busy_)
        return true;
    if (IsControllerMode())
        return false;
    // While the nudge override is on, editing is tied to the current row, matching HitTest, which
    // does not change rows then.
    if (Palette().IsNudgeOverride() && row != row_)
        return false;
    if (!prefs::GetPrefBool(GetProgramOwner(), kPrefShowActiveStaff))
        return true;
    // With the block highlighted, all rows of the current block count as active, not just the
    // current one.
    if (blockHighlight_)
        return row && row->GetBlock() == block_;
    if (row == row_)
        return true;
    return (GetEditMode() & (editmode::kZoom | editmode::kHand)) || (view_ && view_->IsPlaying());
}

void CScoreEditor::InvalidateView() {
    if (view_)
        view_->InvalidateContent(nullptr);
}

// Keeps no selection state: it only asks for a repaint, and DrawOverlays then draws whatever
// touched_ points to. Callers must therefore set or clear touched_ themselves.
void CScoreEditor::SetObjectSelected(CHitRect* rect, bool select, bool withRow) {
    (void)withRow;
    if (!rect || !view_)
        return;
    // The touched object is drawn selected over the page picture: repainting its area shows or clears it.
    (void)select;
    dc_.SelectStaff(rect->row ? rect->row : row_);
    // The load is made for its effect on the drawing context, which the conversions below depend
    // on; the returned value is not needed.
    const int32_t origin = dc_.LoadStaffOrigin();
    (void)origin;
    const int32_t a = dc_.DevX(rect->left);
    const int32_t b = dc_.DevX(rect->right);
    // Staff heights grow upwards while device y grows downwards, so the rectangle's bottom yields
    // the upper edge on the screen.
    const int32_t top = dc_.StaffPositionToYFine(rect->bottom);
    const int32_t bottom = dc_.StaffPositionToYFine(rect->top);
    // Symbols reach past their rectangles (flags, accidentals, dots): a margin of two staff spaces.
    const int32_t margin = dc_.ToDevice(rect->row ? 2 * rect->row->GetStaffSpace() : 200) + 4;
    platform::Rect r{std::min(a, b) - margin, std::min(top, bottom) - margin, std::max(a, b) + margin,
                     std::max(top, bottom) + margin};
    view_->InvalidateContent(&r);
}

void CScoreEditor::SetFurnitureSelected(CMeasure* measure, bool select) {
    if (!measure)
        return;
    if (select)
        measure->SelectMeasure();
    else
        measure->DeselectMeasure();
    if (view_)
        view_->InvalidateContent(nullptr);
}

// Moves the whole cursor state, from page down to row index, to the row of the given rectangle. A
// rectangle without a row becomes the touched one but leaves the position as it was.
void CScoreEditor::MakeTouchedCurrent(CHitRect* rect) {
    touched_ = rect;
    if (!rect || !rect->row)
        return;
    row_ = rect->row;
    block_ = row_->GetBlock();
    if (CPageLayout* page = block_ ? block_->GetPage() : nullptr) {
        blockIndex_ = page->IndexOfBlock(block_);
        const int index = score_->IndexOfPage(page);
        // A page the score does not know gives a negative index, and the former page index is then
        // kept.
        if (index >= 0)
            pageIndex_ = index;
    }
    const auto& rows = block_->Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == row_)
            rowIndex_ = static_cast<int>(i);
}

// With false it ends just the drag, the rubber band and the insertion marker. With true it also
// drops the pending state, the selected flags and the marks of the part.
void CScoreEditor::ClearSelection(bool dropSelections) {
    EnsureSynced();
    if (dropSelections) {
        pending_.reset();
        if (part_)
            DeselectPart(part_);
        // An empty selection is put in place instead of null, because OnLButtonDown asks
        // selection_ without testing the pointer.
        selection_ = std::make_unique<CScoreSelection>();
        if (part_)
            part_->ClearMarks();
    }
    rubberBand_.reset();
    dragState_ = kDragNone;
    marker_.Reset();
}

// First finds the row under the pointer, then the object in it, and stores both in row_ and
// touched_. The result is also true for a mere change of row, so a caller interested in an object
// must check touched_ too.
bool CScoreEditor::HitTest(platform::Point device, bool useFine, bool ctrl) {
    if (score_ && score_->GetPageViewMode() == CScore::kSinglePageMode && score_->GetPageCount() == 0)
        return false;
    if (!EnsureSynced())
        return false;
    const bool findObjects = !IsControllerMode();
    CBlockStaffRow* before = row_;
    CPageLayout* page = score_->GetPage(pageIndex_);
    // With the nudge override on, this search is skipped and the row stays fixed, wherever the
    // pointer goes.
    if (page && !Palette().IsNudgeOverride()) {
        CBlockStaffRow* found = nullptr;
        const int32_t px = ToPage(device.x);
        // The first pass looks for a staff whose lines are under the pointer. useFine skips it, so
        // an object under the pointer decides the row before the distance does.
        if (!useFine) {
            for (const auto& b : page->Blocks()) {
                for (const auto& r : b->Rows()) {
                    if (px < r->x || px > r->right)
                        continue;
                    dc_.SelectStaff(r.get());
                    const int32_t p = dc_.YToStaffPosition(device.y, false, 0);
                    if (p > kRowBandLow && p < kRowBandHigh) {
                        found = r.get();
                        break;
                    }
                }
                if (found)
                    break;
            }
        }
        // Outside every staff the pointer may still be on an object its row drew there (a pedal line or a
        // dynamic well below its staff): that row is taken before the nearest one, which may be the next
        // line's.
        if (!found && findObjects) {
            FilterData f{GetEditMode() & editmode::kHitMask, Palette().GetCurrentTool(), ctrl ? 1u : 0u};
            for (const auto& b : page->Blocks()) {
                for (const auto& r : b->Rows()) {
                    if (px < r->x || px > r->right)
                        continue;
                    dc_.SelectStaff(r.get());
                    if (r->HitTestObject(px - r->x, dc_.YToStaffPositionFine(device.y, false, 0), AcceptsRect,
                                         &f)) {
                        found = r.get();
                        break;
                    }
                }
                if (found)
                    break;
            }
        }
        if (!found)
            found = page->FindNearestBlock(dc_, device.x, device.y);
        // Row, block and their indexes must change together, since other methods use the indexes
        // without looking them up again.
        if (found && found != row_) {
            row_ = found;
            block_ = found->GetBlock();
            blockIndex_ = page->IndexOfBlock(block_);
            const auto& rows = block_->Rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].get() == row_)
                    rowIndex_ = static_cast<int>(i);
        }
    }
    const bool rowChanged = row_ != before;
    // An object touched in the former row is no longer under the pointer. Its area is repainted
    // before the pointer to it is cleared, since the rectangle is still needed for that.
    if (rowChanged && touched_) {
        SetObjectSelected(touched_, false, false);
        touched_ = nullptr;
    }
    if (row_) {
        dc_.SelectStaff(row_);
        if (findObjects) {
            FilterData f{GetEditMode() & editmode::kHitMask, Palette().GetCurrentTool(), ctrl ? 1u : 0u};
            const int32_t height = dc_.YToStaffPositionFine(device.y, false, 0);
            // Hit rectangles are stored relative to their row, so the row's left edge is taken off
            // the page x.
            const int32_t x = ToPage(device.x) - row_->x;
            // An event's rectangle stands for its column: its heads and voices are looked at first, even
            // when the event itself is nothing to the tool (a head in delete mode).
            CHitRect* hit = row_->HitTestObject(x, height, AcceptsRectOrEvent, &f);
            if (auto* event = hit ? dynamic_cast<CVerticalEventChunk*>(hit->chunk) : nullptr) {
                // Three outcomes follow for an event: a matching part inside it wins, then the
                // event itself if the tool accepts it, and finally a second search that ignores
                // events the tool cannot use.
                if (CHitRect* inner = InnerHit(*event, x, height, f))
                    hit = inner;
                else if (!AcceptsRect(*hit, &f))
                    hit = row_->HitTestObject(x, height, AcceptsRect, &f);
            }
            if (hit) {
                // Staying on the same object causes no repaint.
                if (hit != touched_) {
                    if (touched_)
                        SetObjectSelected(touched_, false, false);
                    touched_ = hit;
                    SetObjectSelected(hit, true, true);
                }
                return true;
            }
        }
    }
    if (touched_) {
        // The cluster tool in insert mode needs a note to work on, so the last touched object is
        // kept when the pointer slips off it.
        const bool keep =
            (GetEditMode() & editmode::kInsert) && Palette().IsToolCheckedEnabled(tool::kCluster);
        if (!keep) {
            SetObjectSelected(touched_, false, false);
            touched_ = nullptr;
        }
    }
    return rowChanged;
}

// Asks the row for a handle near the point first, and measures distances in pixels only if that
// finds none. The pixel search does not depend on the zoom, so small handles stay easy to take.
CHandleRecord* CScoreEditor::FindHandleAt(platform::Point device) {
    if (!row_ || !score_)
        return nullptr;
    if (CHandleRecord* exact = row_->FindHandleNear(ToPage(device.x) - row_->x, FinePosition(device.y)))
        return exact;
    // A handle is taken where it is drawn: a small square around its point.
    dc_.SelectStaff(row_);
    dc_.LoadStaffOrigin();
    CHandleRecord* best = nullptr;
    // Starting one above the grip means that distances 0 to 3 qualify. The comparison is strict,
    // so the first of two equally near handles is taken.
    int32_t bestDistance = kHandleGrip + 1;
    for (int32_t index : row_->HandleIndices()) {
        CHandleRecord* h = score_->Handles().Find(index);
        if (!h || !h->IsInUse())
            continue;
        // The larger of the two offsets counts, which makes the reach a square: 3 across and 2
        // down is taken, 4 across and 0 down is not.
        const int32_t d = std::max(std::abs(dc_.DevX(h->x) - device.x),
                                   std::abs(dc_.StaffPositionToYFine(h->y) - device.y));
        if (d < bestDistance) {
            best = h;
            bestDistance = d;
        }
    }
    return best;
}

// Settles the row and object under the click, then lets the controller tools and the Ctrl click
// take it whole. What remains goes to the edit modes, which are separate bits tested one after the
// other, so more than one may act on a click.
bool CScoreEditor::OnLButtonDown(platform::Point device, unsigned flags) {
    // An open text box takes the click: inside it places the caret, outside it commits the box.
    if (TextBoxMouseDown(device, true))
        return true;
    const bool ctrl = (flags & mouseflag::kControl) && !IsPreviewShown();
    const int32_t px = ToPage(device.x);
    const int32_t py = ToPage(device.y);
    if (view_)
        view_->ShowCursorPosition(px, py);
    // The page must be set before the hit test, which searches the blocks of the current page.
    SetPageFromPoint(device);
    HitTest(device, false, ctrl);
    if (!row_)
        return false;
    dragState_ = kDragNone;
    marker_.countdown = 0;
    // Read once: an action below that changes the palette's mode does not alter which of the later
    // branches run for this click.
    const uint32_t mode = GetEditMode();
    const bool zoomOrHand = mode & (editmode::kZoom | editmode::kHand);
    if (velocityClicks_ && !zoomOrHand) {
        dragStartDevice_ = device;
        dragStartPage_ = {px, py};
        dragState_ = kDragVelocity;
        // No End follows here, so the step stays open and the changes of the drag are collected in
        // it.
        recorder_->Begin(kCaptionChangeVelocity);
        return true;
    }
    if (tempoClicks_ && !zoomOrHand) {
        // Tempo is edited on the top row of the block. A click in another row is still consumed,
        // so it does not fall through to the edit modes.
        if (block_ && !block_->Rows().empty() && block_->Rows().front().get() == row_) {
            dragStartDevice_ = device;
            dragStartPage_ = {px, py};
            dragState_ = kDragTempo;
            recorder_->Begin(kCaptionEditTempo);
            dc_.SelectStaff(row_);
            InsertTempoMarkFromController(px, dc_.YToStaffPositionFine(device.y, false, 0));
            if (view_)
                view_->UpdateAllViews();
        }
        return true;
    }
    // Ctrl picks the tool from what was clicked and returns, so no edit mode acts on the score.
    if (ctrl) {
        PickTool(device);
        return true;
    }
    if (mode & editmode::kInsert)
        InsertWithTool(device, true);
    if (mode & editmode::kDelete)
        DeleteWithTool(device);
    if (mode & editmode::kNudge) {
        // Nudging works on handles, so the highlighted object is released first and does not cover
        // them.
        if (touched_) {
            SetObjectSelected(touched_, false, false);
            touched_ = nullptr;
        }
        if (CHandleRecord* handle = FindHandleAt(device)) {
            dragStartDevice_ = device;
            dragStartPage_ = {px, py};
            dragState_ = kDragNudge;
            // A relayout rebuilds every handle: the drag finds its handle again by this key.
            nudgeKey_ = handle->GetInfo();
            recorder_->Begin(kCaptionEditShape);
            if (view_)
                view_->UpdateAllViews();
        }
    }
    if (mode & editmode::kVoice)
        ChangeVoice(device);
    if ((mode & editmode::kSelect) && !IsPreviewShown()) {
        dragState_ = kDragSelectLeft;
        if (!selection_->IsEmpty() && !(flags & mouseflag::kControl))
            selection_ = std::make_unique<CScoreSelection>();
        EnsureSynced();
        // The old flags are cleared before a new band starts, so objects from the last selection
        // do not remain marked beside the new one.
        if (part_)
            DeselectPart(part_);
        if (!rubberBand_)
            rubberBand_ = std::make_unique<CSelectionRect>();
        rubberBand_->Start(SetZoomedSize({px, py}, dc_.zoom));
        rubberBand_->Reset(true);
        pending_.reset();
        CommitRubberBand(true, false);
    }
    if (mode & (editmode::kPaste | editmode::kPasteReplace)) {
        const bool replace = (mode & editmode::kPasteReplace) != 0;
        // A touched object gives an exact place for the paste; otherwise the bare point has to do.
        if (touched_ && touched_->chunk)
            PasteAtObject(touched_->chunk, replace);
        else
            PasteAtPoint(device, replace);
    }
    if (mode & editmode::kZoom) {
        dragState_ = kDragZoom;
        rubberBand_ = std::make_unique<CSelectionRect>();
        rubberBand_->Start(SetZoomedSize({px, py}, dc_.zoom));
        rubberBand_->Reset(true);
    } else {
        // Any click outside zoom mode removes the part's marks, while zooming leaves them alone.
        EnsureSynced();
        if (part_)
            part_->ClearMarks();
    }
    // Insert with hidden symbols toggles what is clicked; that is the last step of the insertion above.
    if (mode & editmode::kProperties)
        ShowProperties(device);
    return true;
}

// The right button serves inserting, zooming out and selecting; deleting, nudging and pasting are
// left to the left button. Ctrl does not pick a tool here.
bool CScoreEditor::OnRButtonDown(platform::Point device, unsigned flags) {
    (void)flags;
    if (TextBoxMouseDown(device, false))
        return true;
    const int32_t px = ToPage(device.x);
    const int32_t py = ToPage(device.y);
    if (view_)
        view_->ShowCursorPosition(px, py);
    SetPageFromPoint(device);
    HitTest(device, false, false);
    if (!row_ || IsControllerMode())
        return false;
    dragState_ = kDragNone;
    marker_.countdown = 0;
    const uint32_t mode = GetEditMode();
    if (mode & editmode::kInsert)
        InsertWithTool(device, false);
    if (mode & editmode::kZoom)
        dragState_ = kDragZoomOut;
    if ((mode & editmode::kSelect) && !IsPreviewShown()) {
        dragState_ = kDragSelectRight;
        // Holding Ctrl keeps the current selection object, so the new band starts from it instead
        // of an empty one.
        if (!(flags & mouseflag::kControl))
            selection_ = std::make_unique<CScoreSelection>();
        EnsureSynced();
        if (part_)
            DeselectPart(part_);
        rubberBand_ = std::make_unique<CSelectionRect>();
        rubberBand_->Start(SetZoomedSize({px, py}, dc_.zoom));
        rubberBand_->Reset(true);
        pending_.reset();
        CommitRubberBand(false, true);
    }
    return true;
}

void CScoreEditor::OnButtonUp() {
    // A release whose button is not known: the drag's own button ends it.
    if (dragState_ == kDragSelectRight || dragState_ == kDragZoomOut)
        OnRButtonUp(dragStartDevice_);
    else
        OnLButtonUp(dragStartDevice_);
}

// Derives the stem direction from the pointer's height and keeps it in the palette's edit mode.
// Zoom and hand modes do not place notes and leave it alone.
void CScoreEditor::UpdateStemDirection(int32_t deviceY) {
    if (!row_ || (GetEditMode() & (editmode::kZoom | editmode::kHand)))
        return;
    const int32_t p = CoarsePosition(deviceY, true);
    CPaletteSet& palette = Palette();
    const uint32_t before = palette.GetEditMode();
    const bool flip = before & editmode::kFlipStem;
    // Normally 0x88005 and higher give a downward stem, and the flip mode swaps the two halves.
    // Position 0x88006 thus gives down without flip, and up with it.
    const bool down = flip == (p < kStemDownFrom);
    palette.SetEditMode(editmode::kStemDown, down ? editmode::kStemDown : 0);
    // The cursor is refreshed only if the direction really changed, not on each mouse move.
    if (palette.GetEditMode() != before && view_)
        view_->UpdateToolCursor();
}

platform::Rect CScoreEditor::MarkerRect() const {
    // The head and a margin for its ledger lines.
    const int32_t r = std::max(8, static_cast<int32_t>(dc_.zoom * 0.2));
    return {marker_.deviceX - 2 * r, marker_.deviceY - 2 * r, marker_.deviceX + 3 * r,
            marker_.deviceY + 2 * r};
}

// Decides whether the insertion marker shows and where, then repaints the places it left and
// entered. It must run for negative coordinates too, since that is how the marker is switched off
// when the pointer leaves.
void CScoreEditor::UpdateMarker(platform::Point device, int32_t pageX, int32_t pageY) {
    const bool wasOn = marker_.on;
    // Taken before the marker moves, because this is the area that has to be cleaned afterwards.
    const platform::Rect old = MarkerRect();
    marker_.on = false;
    CPaletteSet& palette = Palette();
    const int tool = palette.GetCheckedTool(tool::kNoteBreve, tool::kCluster);
    const bool wanted = (GetEditMode() & editmode::kInsert) && !IsControllerMode() && tool != 0 &&
                        palette.IsToolCheckedEnabled(tool);
    if (wanted && device.x >= 0 && device.y >= 0 && row_ && marker_.countdown <= 0) {
        int32_t x = pageX;
        bool show = true;
        if (touched_ && touched_->chunk) {
            // Over an object the marker lines up with it instead of following the pointer. In a
            // row at 500, an object at 120 puts the marker at 616.
            x = row_->x + touched_->value - kMarkerSnap;
        } else if (tool == tool::kCluster) {
            // The cluster tool shows no marker without an object. The countdown of 1 makes the
            // next call skip the marker and count down to 0, and the call after that tries again.
            show = false;
            marker_.countdown = 1;
        }
        if (show && x >= row_->x && x <= row_->right) {
            marker_.on = true;
            marker_.pageX = x;
            marker_.pageY = pageY;
            dc_.SelectStaff(row_);
            marker_.position = dc_.YToStaffPosition(device.y, false, 0);
            dc_.LoadStaffOrigin();
            marker_.deviceX = dc_.DevX(x - row_->x);
            // Computed back from the staff position, not taken from the pointer, so the head jumps
            // from line to space instead of gliding.
            marker_.deviceY = dc_.StaffPositionToY(marker_.position);
        }
    } else if (marker_.countdown > 0) {
        --marker_.countdown;
    }
    if (!view_)
        return;
    if (wasOn)
        view_->InvalidateContent(&old);
    if (marker_.on) {
        const platform::Rect now = MarkerRect();
        view_->InvalidateContent(&now);
    }
}

// An active drag takes the movement first, then an open text box; otherwise the marker, page, row
// and touched object are brought up to date. The result is true if the page or row changed or an
// object is touched.
bool CScoreEditor::OnMouseMove(platform::Point device, unsigned flags) {
    if (dragState_ != kDragNone)
        return DragMove(device, flags);
    if (TextBoxMouseMove(device, flags))
        return true;
    const bool ctrl = (flags & mouseflag::kControl) && !IsPreviewShown();
    const int32_t px = ToPage(device.x);
    const int32_t py = ToPage(device.y);
    if (view_ && device.x >= 0)
        view_->ShowCursorPosition(px, py);
    const int pageBefore = pageIndex_;
    const CBlockStaffRow* rowBefore = row_;
    // Called before the page and hit tests, so the marker uses the row and object found by the
    // previous move. It also precedes the exit for negative points, which OnMouseLeave relies on.
    UpdateMarker(device, px, py);
    dragStartDevice_ = device;
    dragStartPage_ = {px, py};
    if (device.x < 0 || device.y < 0)
        return false;
    SetPageFromPoint(device);
    const bool found = HitTest(device, false, ctrl) && touched_;
    UpdateStemDirection(device.y);
    return pageIndex_ != pageBefore || row_ != rowBefore || found;
}

void CScoreEditor::OnMouseLeave() {
    EnsureSynced();
    if (touched_) {
        SetObjectSelected(touched_, false, false);
        touched_ = nullptr;
    }
    // The negative point turns the marker off and leaves before any hit test. During a drag it
    // goes to DragMove instead.
    OnMouseMove({-1, -1}, 0);
}

// Draws what changes with the pointer on top of the finished page: the rubber band, the text box,
// the touched object and the insertion marker, in that order.
void CScoreEditor::DrawOverlays(platform::DeviceContext& dc) {
    if (!EnsureSynced())
        return;
    if (rubberBand_ && rubberBand_->IsShown() && dragState_ != kDragNone && dragState_ != kDragZoomOut) {
        // The band's frame, two pixels wide, over the pages.
        constexpr int kPen = 2;
        constexpr platform::ColorRef kBandColor = 0x000000;
        const platform::Rect r = RubberBandDeviceRect();
        dc.FillSolidRect({r.left, r.top, r.right, r.top + kPen}, kBandColor);
        dc.FillSolidRect({r.left, r.bottom - kPen, r.right, r.bottom}, kBandColor);
        dc.FillSolidRect({r.left, r.top, r.left + kPen, r.bottom}, kBandColor);
        dc.FillSolidRect({r.right - kPen, r.top, r.right, r.bottom}, kBandColor);
    }
    // Rectangles inside an event are not filed in a row: they stand in the current one.
    CBlockStaffRow* touchedRow = touched_ && touched_->row ? touched_->row : row_;
    // Without a row there is no staff to place the object on, so it is then not drawn.
    const bool hasTouched = touched_ && touched_->chunk && touchedRow;
    DrawTextBox(dc);
    if (!hasTouched && !marker_.on)
        return;
    // Begun only once something is known to be drawn, after the early return above, so that
    // BeginDraw and EndDraw stay paired.
    dc_.BeginDraw(&dc, false);
    if (hasTouched) {
        dc_.SelectStaff(touchedRow);
        dc_.LoadStaffOrigin();
        touched_->DrawChunk(dc_, kDrawSelected, nullptr, true);
    }
    if (marker_.on && row_) {
        // The touched object may have selected another row's staff, so the marker selects the
        // current one again.
        dc_.SelectStaff(row_);
        dc_.LoadStaffOrigin();
        dc_.DrawInsertionMarker(marker_.pageX - row_->x, marker_.position);
    }
    dc_.EndDraw();
}
