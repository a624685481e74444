#pragma once
// Where a painter puts a symbol: page units along the row become device coordinates.
#include "render/ScoreDrawContext.h"

#include <cstdint>

namespace painters {

// A row x (page units from the origin) on the device.
inline int StaffX(const CScoreDrawContext& context, int32_t pageX) {
    return context.DevX(pageX);
}

} // namespace painters
