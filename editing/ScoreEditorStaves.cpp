// The structure commands of the score view (systems, staves, parts and ossias of the current line and row)
// and going to a place in the score with the view following.
#include "editing/ScoreEditor.h"
#include "notation/OssiaChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageArrangement.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <vector>

namespace {

// Undo captions (string-table ids).
constexpr int32_t kCaptionInsertSystemBelow = 44001;
constexpr int32_t kCaptionInsertSystemAbove = 44002;
constexpr int32_t kCaptionInsertStaffAbove = 44005;
constexpr int32_t kCaptionInsertStaffBelow = 44006;
constexpr int32_t kCaptionInsertOssiaAbove = 44137;
constexpr int32_t kCaptionInsertOssiaBelow = 44138;
constexpr int32_t kCaptionDeleteOssia = 44139;
// A new system's barlines are plain ones.
constexpr int kSingleBarline = 1;
// A new ossia covers its measure from the start to the end (measure positions run to 0x8000).
constexpr int32_t kOssiaFrom = 0;
// InsertOssia passes the same measure for both ends, so these two positions alone decide how much
// of it the ossia covers.
constexpr int32_t kOssiaTo = 0x8000;
// The view scrolls a place a tenth of the window in from its left edge, and puts a short line a sixth of
// the room it leaves below the window's top.
constexpr int kLeftMarginDivisor = 10;
constexpr int kTopMarginDivisor = 6;
// A line's rows end this many staff heights below their last row's top line (room for what hangs below).
constexpr int kBlockBottomStaffHeights = 2;

// Every measure of the part updates its vertical events (a change of systems or staves moves neighbours).
void UpdateAllEvents(CSystemManager& manager, COperationRecorder& recorder) {
    // A system's measures are indexed by staff (InsertOssia finds one by the staff's index), so
    // the inner loop runs down the staves of one system.
    for (int i = 0; i < manager.GetSystemCount(); ++i)
        if (CSystem* system = manager.GetSystem(i))
            for (int k = 0; k < system->GetMeasureCount(); ++k)
                if (CMeasure* m = system->GetMeasure(k))
                    m->UpdateVerticalEvents(recorder, false, false);
}

// Filter for HitTestObject: a rectangle without a chunk is passed over before the tag is read.
bool IsOssiaRect(const CHitRect& rect, void*) {
    return rect.chunk && rect.chunk->GetTag() == kTagOssiaSegment;
}

} // namespace

// --- systems
// ------------------------------------------------------------------------------------------------

void CScoreEditor::InsertSystemBelow() {
    // The sync comes before the test of block_, because it may change which block is current.
    if (!recorder_ || !EnsureSynced() || !block_)
        return;
    CSystem* last = block_->GetLastSystem();
    CSystemManager* manager = last ? last->GetManager() : nullptr;
    const CPageLayout* page = block_->GetPage();
    if (!manager || !page)
        return;
    const int32_t width = page->GetUsableWidth();
    recorder_->Begin(kCaptionInsertSystemBelow);
    // The new system goes right after the line's last one: if that has index 4, the new one is
    // inserted at 5. When nothing is made, End is still reached, so Begin and End stay paired.
    if (CSystem* made = manager->InsertSystem(*recorder_, last->GetIndex() + 1, kSingleBarline)) {
        last->CopyParamsTo(made, *recorder_, false);
        made->Resize(*recorder_, width);
        UpdateAllEvents(*manager, *recorder_);
    }
    recorder_->End();
    Repaginate();
}

// Works from the line's first system and inserts at that system's own index, which pushes it one
// place on: with first at 4, the new system takes 4 and first becomes 5. That is why first hands
// over to made although made now stands before it.
void CScoreEditor::InsertSystemAbove() {
    if (!recorder_ || !EnsureSynced() || !block_)
        return;
    CSystem* first = block_->GetFirstSystem();
    CSystemManager* manager = first ? first->GetManager() : nullptr;
    const CPageLayout* page = block_->GetPage();
    if (!manager || !page)
        return;
    const int32_t width = page->GetUsableWidth();
    recorder_->Begin(kCaptionInsertSystemAbove);
    if (CSystem* made = manager->InsertSystem(*recorder_, first->GetIndex(), kSingleBarline)) {
        first->CopyParamsTo(made, *recorder_, false);
        // The line's start (its time signature, its measures' key signatures and clefs) moves to the
        // system that now opens it, as it would to the next system.
        first->HandOverToNext(*recorder_, made);
        made->Resize(*recorder_, width);
        UpdateAllEvents(*manager, *recorder_);
    }
    recorder_->End();
    Repaginate();
}

// Takes away the systems of the current line within one undo step. The manager comes from the
// first of them and serves for the whole list, so a line's systems must belong to one part.
void CScoreEditor::RemoveSystems() {
    if (!recorder_ || !EnsureSynced() || !block_)
        return;
    // The line goes with its systems: they are taken first.
    const std::vector<CSystem*> systems = block_->LineSystems();
    CSystemManager* manager = systems.empty() ? nullptr : systems.front()->GetManager();
    if (!manager)
        return;
    recorder_->Begin(kCaptionDeleteSystem);
    for (CSystem* system : systems) {
        // The part keeps at least one system: the last one left is emptied instead of deleted. If
        // a part's only line holds three systems, two are deleted and the third is cleared. The
        // count is asked again in each pass because a deletion lowers it.
        if (manager->GetSystemCount() == 1) {
            system->Clear(*recorder_);
            break;
        }
        manager->DeleteSystemWithUndo(*recorder_, system);
    }
    // Runs once, after the loop, so that it sees only the systems that remain.
    UpdateAllEvents(*manager, *recorder_);
    recorder_->End();
    Repaginate();
}

// --- staves
// -------------------------------------------------------------------------------------------------

bool CScoreEditor::CanRemoveStaff() {
    // Only regular rows count, so a line with one regular row and two ossias answers no.
    return EnsureSynced() && block_ && row_ && block_->CountRegularRows() > 1;
}

// Opens no undo step of its own, unlike InsertStaff: the recorder goes straight to DeleteStaff.
// CanRemoveStaff has synced and checked row_, so it is used here without a test.
void CScoreEditor::RemoveStaff() {
    if (!recorder_ || !CanRemoveStaff())
        return;
    row_->DeleteStaff(*recorder_);
    Repaginate();
}

// Answers from the part's list of regular staves as well as from the line's rows, since a line
// need not show all the staves its part has.
bool CScoreEditor::CanInsertStaff(bool below) {
    if (!EnsureSynced() || !block_ || !row_ || !row_->GetStaff())
        return false;
    const CSystemManager* manager = part_ ? part_->GetSystemManager() : nullptr;
    if (!manager)
        return false;
    const int count = manager->GetRegularStaffCount();
    // Without regular staves there is no neighbour to compare with, so the insertion is allowed.
    if (count == 0)
        return true;
    const int own = manager->GetRegularIndex(row_->GetStaff());
    // A negative index means that the row's staff is not one of the regular ones.
    if (own < 0)
        return false;
    const int neighbour = below ? own + 1 : own - 1;
    if (neighbour < 0 || neighbour >= count)
        return false;
    // The neighbour is the staff with the next or the previous regular index: from index 2 that is
    // 3 below and 1 above. The answer is yes only if this line has no row for it.
    return !block_->HasStaff(manager->GetRegularStaff(neighbour));
}

// CanInsertStaff has already made sure of block_, row_ and the part's manager, so they are used
// here without tests. The events are updated only if a staff was really made.
void CScoreEditor::InsertStaff(bool below) {
    if (!recorder_ || !CanInsertStaff(below))
        return;
    CSystemManager* manager = part_->GetSystemManager();
    recorder_->Begin(below ? kCaptionInsertStaffBelow : kCaptionInsertStaffAbove);
    if (block_->InsertStaffNear(*recorder_, row_, below, CStaff::kRegular, 0))
        UpdateAllEvents(*manager, *recorder_);
    recorder_->End();
    Repaginate();
}

// --- parts
// --------------------------------------------------------------------------------------------------

bool CScoreEditor::CanRemovePart() {
    // A score keeps at least one part. The question is about the score and not about part_, so
    // RemovePart tests part_ itself.
    return EnsureSynced() && score_->GetPartCount() > 1;
}

void CScoreEditor::RemovePart() {
    if (!recorder_ || !CanRemovePart() || !part_)
        return;
    // The part to show afterwards, worked out while partIndex_ still fits the list: the one before
    // the removed part, or the new first one. Removing part 2 shows part 1; removing part 0 shows
    // the former part 1, which is then part 0.
    const int index = std::max(partIndex_ - 1, 0);
    score_->DeletePartWithUndo(part_, *recorder_);
    CPart* current = score_->GetPart(index);
    const CPageLayout* first = current ? current->GetFirstPage() : nullptr;
    // The current part, block and row no longer describe the score after the deletion, so only
    // indexes are set here and ShowMovedPosition finds the objects for them.
    pageIndex_ = first ? score_->IndexOfPage(first) : 0;
    blockIndex_ = 0;
    rowIndex_ = 0;
    ShowMovedPosition();
}

// --- ossias
// -------------------------------------------------------------------------------------------------

void CScoreEditor::InsertOssia(platform::Point device, bool below) {
    // The command acts on the place pointed at: the page is set from the point first, then HitTest
    // looks for the block and row there. The tests of block_ and row_ therefore have to follow it.
    if (!recorder_ || !EnsureSynced())
        return;
    SetPageFromPoint(device);
    HitTest(device, false, false);
    if (!block_ || !row_ || !row_->GetStaff())
        return;
    const int32_t x = ToPage(device.x);
    CMeasure* measure = row_->MeasureAtX(x, false, nullptr);
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system)
        return;
    // From an ossia row the new staff takes over that row's kind, whichever side was asked for;
    // from a regular row the side decides the kind.
    const int kind = row_->IsOssia() ? row_->GetStaff()->GetOssiaKind()
                     : below         ? CStaff::kOssiaBottom
                                     : CStaff::kOssiaTop;
    recorder_->Begin(below ? kCaptionInsertOssiaBelow : kCaptionInsertOssiaAbove);
    // The staff has to exist before the ossia can be put on it. Its index then gives the measure
    // of the clicked system that lies on the new staff.
    if (CStaff* staff = block_->InsertStaffNear(*recorder_, row_, below, kind, x - row_->x))
        if (CMeasure* target = system->GetMeasure(staff->GetIndex())) {
            CreateOssiaWithUndo(recorder_, target, kOssiaFrom, target, kOssiaTo);
            ShowMeasure(target);
        }
    recorder_->End();
    Repaginate();
}

bool CScoreEditor::CanRemoveOssia() {
    return EnsureSynced() && row_ && row_->IsOssia();
}

void CScoreEditor::RemoveOssia(platform::Point device) {
    if (!recorder_ || !EnsureSynced())
        return;
    SetPageFromPoint(device);
    HitTest(device, false, false);
    if (!row_ || !row_->IsOssia() || !row_->GetStaff())
        return;
    // Only the horizontal place of the point counts within the row: the height is fixed at the
    // ossia's own, so the point may lie higher or lower and still find the segment. The x is made
    // relative to the row's left end.
    const CHitRect* rect =
        row_->HitTestObject(ToPage(device.x) - row_->x, COssiaChunkData::kHeight, IsOssiaRect);
    // The hit gives a segment; its data is the ossia as a whole, and that is what gets deleted.
    auto* segment = rect ? dynamic_cast<CLongChunk*>(rect->chunk) : nullptr;
    CLongChunkData* ossia = segment ? segment->GetData() : nullptr;
    if (!ossia)
        return;
    CStaff* staff = row_->GetStaff();
    recorder_->Begin(kCaptionDeleteOssia);
    ossia->DeleteWithUndo(recorder_);
    // Looked up after the deletion, so that the removed ossia no longer counts. If others remain,
    // the staff stays and is tidied; if none does, the staff goes in the same undo step.
    const bool left = std::any_of(staff->AttachedObjects().begin(), staff->AttachedObjects().end(),
                                  [](const auto& data) { return data->GetTag() == kTagOssiaData; });
    if (left)
        TidyOssiaStaffWithUndo(*recorder_, *staff);
    else
        staff->Delete(*recorder_);
    recorder_->End();
    Repaginate();
}

// --- going to a place
// ---------------------------------------------------------------------------------------

int CScoreEditor::GetScorePageCount() {
    EnsureSynced();
    return score_ ? score_->GetPageCount() : 0;
}

// The number counts from zero and is clamped to what exists: with 5 pages, 9 leads to page 4 and
// -1 to page 0. Block and row are reset first, so a jump to a part or page lands on its top line;
// only the system case sets another block.
void CScoreEditor::GoTo(int kind, int number) {
    if (!EnsureSynced())
        return;
    blockIndex_ = 0;
    rowIndex_ = 0;
    if (kind == kGoToPart) {
        const int count = score_->GetPartCount();
        CPart* part = count > 0 ? score_->GetPart(std::clamp(number, 0, count - 1)) : nullptr;
        if (const CPageLayout* first = part ? part->GetFirstPage() : nullptr)
            pageIndex_ = score_->IndexOfPage(first);
    } else if (kind == kGoToPage) {
        // An empty score would give an upper bound of -1, below the lower one, which std::clamp
        // does not allow; std::max keeps it at 0.
        pageIndex_ = std::clamp(number, 0, std::max(score_->GetPageCount() - 1, 0));
    } else if (kind == kGoToSystem && part_) {
        const CSystemManager* manager = part_->GetSystemManager();
        const int count = manager ? manager->GetSystemCount() : 0;
        // The number counts the systems of the current part, not its lines; the view goes to the
        // line that holds the system.
        const CSystemBlock* block =
            count > 0 ? part_->FindBlockOfSystemIndex(std::clamp(number, 0, count - 1)) : nullptr;
        if (const CPageLayout* page = block ? block->GetPage() : nullptr) {
            pageIndex_ = score_->IndexOfPage(page);
            blockIndex_ = std::max(page->IndexOfBlock(block), 0);
        }
    }
    ShowMovedPosition();
}

// For callers that have just set the page, block and row indexes: the sync has to turn them into
// current objects before the scrolling reads block_ and row_.
void CScoreEditor::ShowMovedPosition() {
    layoutSnapshot_ = 0;
    if (SyncWithScore())
        ScrollBlockIntoView(0);
}

platform::Point CScoreEditor::ScrollBlockIntoView(int32_t x) {
    return ScrollIntoView(x, false);
}

platform::Point CScoreEditor::ScrollRowIntoView(int32_t x) {
    return ScrollIntoView(x, true);
}

// x is counted from the left end of the current row. The result is the corner of the content shown
// after scrolling or, without a usable window, the device point of the place itself; without a
// block or rows it is an empty point.
platform::Point CScoreEditor::ScrollIntoView(int32_t x, bool rowOnly) {
    if (!EnsureSynced() || !block_ || block_->Rows().empty())
        return {};
    const CBlockStaffRow* first = block_->GetFirstRow();
    const CBlockStaffRow* last = block_->GetLastRow();
    const CBlockStaffRow* current = row_ ? row_ : first;
    // The device top line of a row and the device height of its staff.
    auto top = [this](const CBlockStaffRow* row) {
        // Selecting a staff changes dc_, which stays on the row that was asked about last.
        dc_.SelectStaff(row);
        return dc_.GetCurrentStaffGeometry().topLine;
    };
    auto staffHeight = [this](const CBlockStaffRow* row) {
        dc_.SelectStaff(row);
        const CStaffGeometry g = dc_.GetCurrentStaffGeometry();
        return std::max(g.lines - 1, 0) * g.lineSpacing;
    };
    const int32_t blockTop = top(first);
    const int32_t blockBottom = top(last) + kBlockBottomStaffHeights * staffHeight(last);
    // Turns an x of the current row into one of the first row, where the origin lies: with the
    // rows at 300 and 200 and x = 50, along is 150, and 200 + 150 is the same place as 300 + 50.
    const int32_t rowOffset = current->x - first->x;
    const platform::Rect client = view_ ? view_->GetContentClientRect() : platform::Rect{};
    platform::Point origin{dc_.ToDevice(first->x), blockTop};
    int32_t along = x + rowOffset;
    // A row scrolls to its own origin when its line is taller than the window.
    if (rowOnly && !client.IsEmpty() && blockBottom - blockTop > client.Height()) {
        origin = {dc_.ToDevice(current->x), top(current)};
        along = x;
    }
    const int32_t pointX = origin.x + dc_.ToDevice(along);
    if (client.IsEmpty())
        return {pointX, origin.y};
    // Starts as the corner now in view, so a direction in which nothing is hidden does not move.
    platform::Point target{client.left, client.top};
    // In a window 1000 wide, a point at 1500 puts the left edge at 1400.
    if (pointX < client.left || pointX >= client.right)
        target.x = pointX - client.Width() / kLeftMarginDivisor;
    const int32_t bottom = rowOnly && origin.y != blockTop
                               ? origin.y + kBlockBottomStaffHeights * staffHeight(current)
                               : blockBottom;
    // Vertically both the top and the bottom must show, while horizontally the one point is
    // enough.
    if (origin.y < client.top || bottom > client.bottom) {
        target.y = origin.y;
        const int32_t height = bottom - origin.y;
        if (height < client.Height())
            target.y -= (client.Height() - height) / kTopMarginDivisor;
    }
    // view_ needs no test here: without a view the client rectangle is empty and the method has
    // already returned.
    if (target.x != client.left || target.y != client.top)
        view_->ScrollContentBy({target.x - client.left, target.y - client.top});
    return target;
}

// Makes the row of a hit current and scrolls to it. With samePartOnly, a hit in another part
// changes nothing.
void CScoreEditor::ScrollHitIntoView(CHitRect* rect, bool samePartOnly, bool wholeBlock) {
    if (!rect || !rect->row || !EnsureSynced())
        return;
    // The rectangle may go with the re-sync: what it says is read first.
    const int32_t x = rect->left;
    CBlockStaffRow* row = rect->row;
    CSystemBlock* block = row->GetBlock();
    CPageLayout* page = block ? block->GetPage() : nullptr;
    if (!page || (samePartOnly && page->GetPart() != part_))
        return;
    const int index = score_->IndexOfPage(page);
    if (index < 0)
        return;
    // The objects are stored as indexes, which the sync can resolve again. A block or row that is
    // not found falls back to the first.
    pageIndex_ = index;
    blockIndex_ = std::max(page->IndexOfBlock(block), 0);
    rowIndex_ = std::max(block->IndexOfRow(row), 0);
    layoutSnapshot_ = 0;
    if (!SyncWithScore())
        return;
    if (wholeBlock)
        ScrollBlockIntoView(x);
    else
        ScrollRowIntoView(x);
}
