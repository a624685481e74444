#include "notation/ArpeggioChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"

#include <algorithm>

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
    const int32_t top = std::min(head->GetTop(), int32_t(0x8008));
    const int32_t bottom = std::max(tail.GetBottom(), int32_t(0x8000));
    context.DrawArpeggioWave(x, headStaff.Y(top), ownStaff.Y(bottom),
                             tail.GetKind() == CArpeggioChunk::kRolledDown);
    context.PopColors(1);
}

void PaintArpeggioChunk(CChunk&, CScoreDrawContext&, CHitRect*, unsigned, bool) {
    // TODO: draw through PaintArpeggio on the rows of the head's and the tail's staves once the drawing
    // context knows its staves (SelectStaff and the page arrangement).
}
