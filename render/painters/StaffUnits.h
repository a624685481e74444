#pragma once
// Where a painter puts a symbol: page units along the row and height words across it become device
// coordinates of the current staff.
#include "render/ScoreDrawContext.h"

#include <cstdint>

namespace painters {

// TODO: convert through the page arrangement's current staff record (SelectStaff, LoadStaffOrigin) once
// the drawing context has it; until then the painters draw in the row's own frame: x in page units from
// the drawing origin, the bottom line at y 0 and each step half a staff space (the font set's scale)
// further up.
inline int StaffX(const CScoreDrawContext& context, int32_t pageX) {
    return static_cast<int>(pageX - context.origin);
}
inline int StepY(const CScoreDrawContext& context, int32_t step) {
    return -static_cast<int>((step - 0x8000) * context.fontSet.Scale() / 2);
}
inline int StaffSpace(const CScoreDrawContext& context) {
    return context.fontSet.Scale();
}

} // namespace painters
