#pragma once
// Staff records set up by hand, for renderer tests that need a current staff without a laid-out score.
#include "render/ScoreDrawContext.h"

namespace test {

inline CScoreDrawContext::PageSlot& AddPage(CScoreDrawContext& ctx) {
    ctx.pageSlots.emplace_back();
    ctx.currentPageSlot = static_cast<int32_t>(ctx.pageSlots.size()) - 1;
    return ctx.pageSlots.back();
}

// A five-line staff whose top line is at device y `top`, `spacing` device units between lines.
inline CScoreDrawContext::StaffRecord& AddStaff(CScoreDrawContext::PageSlot& slot, int top, int spacing) {
    CScoreDrawContext::StaffRecord r;
    r.topLine = top;
    r.lineSpacing = spacing;
    r.exactLineSpacing = spacing;
    r.lines = 5;
    slot.staffRecords.push_back(r);
    return slot.staffRecords.back();
}

} // namespace test
