#include "notation/ArpeggioChunk.h"
#include "notation/NoteChunk.h"
#include "notation/VerticalEventChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/SystemBlock.h"

#include <algorithm>

namespace {

// The steps of a five-line staff's outer lines.
constexpr int32_t kBottomLine = 0x8000;
constexpr int32_t kTopLine = 0x8008;
// Steps are 16-bit; a range end beyond them is open.
constexpr int32_t kLargestStep = 0xFFFF;

// The row of the arpeggio's staff in the line being drawn; null when the line does not show that staff.
const CBlockStaffRow* RowOf(const CArpeggioChunk& arpeggio, const CBlockStaffRow* current) {
    const CVerticalEventChunk* event = arpeggio.GetVerticalEvent();
    const CMeasure* measure = event ? event->GetMeasure() : nullptr;
    const CSystemBlock* block = current ? current->GetBlock() : nullptr;
    if (!measure || !block)
        return nullptr;
    return block->FindRowOfStaff(measure->GetStaff());
}

} // namespace

void PaintArpeggio(CScoreDrawContext& context, const CArpeggioChunk& tail, int x, const CSignStaff& headStaff,
                   const CSignStaff& ownStaff, unsigned stateFlags) {
    // Only the tail of a chain draws, for the whole roll.
    if (tail.GetNext())
        return;
    const CArpeggioChunk* head = &tail;
    for (int guard = 0; head->GetPrevious() && guard < 1000; ++guard)
        head = head->GetPrevious();
    context.PushColors(stateFlags | (tail.GetPrevious() ? kDrawActiveStaff : 0u), -1);
    // An open range runs over the staff.
    const int32_t top = std::min(head->GetTop(), kTopLine);
    const int32_t bottom = std::max(tail.GetBottom(), kBottomLine);
    context.DrawArpeggioWave(x, headStaff.Y(top), ownStaff.Y(bottom),
                             tail.GetKind() == CArpeggioChunk::kRolledDown);
    context.PopColors(1);
}

void PaintArpeggioChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                        bool) {
    auto& tail = static_cast<CArpeggioChunk&>(chunk);
    // The tail draws the whole chain when its own row draws.
    if (!rect || tail.GetNext())
        return;
    CArpeggioChunk* head = tail.GetHead();
    const CBlockStaffRow* ownRow = context.GetCurrentStaff();
    const CBlockStaffRow* headRow = RowOf(*head, ownRow);
    // A head on a staff this line does not show: the line starts on the tail's own staff.
    if (!headRow)
        headRow = ownRow;
    // An open end (a new arpeggio covers any head) stops at the outermost head it covers, or at the staff.
    int32_t top = head->GetTop();
    if (top > kLargestStep) {
        const CNoteChunk* highest = tail.GetTopNoteHead();
        top = highest ? height::Step(highest->GetHeight()) : kTopLine;
    }
    int32_t bottom = tail.GetBottom();
    if (bottom <= 0) {
        const CNoteChunk* lowest = tail.GetBottomNoteHead();
        bottom = lowest ? height::Step(lowest->GetHeight()) : kBottomLine;
    }
    context.PushColors(stateFlags | (tail.GetPrevious() ? kDrawActiveStaff : 0u), -1);
    context.DrawArpeggio(rect->value, headRow, top * height::kUnit, ownRow, bottom * height::kUnit,
                         tail.GetKind() == CArpeggioChunk::kRolledDown);
    context.PopColors(1);
}
