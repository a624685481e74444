#pragma once
// Staff rows placed through the page arrangement at chosen device heights, for renderer tests that need
// a current staff without a laid-out score.
#include "render/ScoreDrawContext.h"
#include "score/BlockStaffRow.h"

#include <cmath>
#include <memory>
#include <vector>

namespace test {

struct StaffOptions {
    int stavesInLine = 1;
    bool joinsAbove = false;
    bool mayPass = false;
    bool ossia = false;
};

// Starts a new arrangement with one page at the origin (the zoom must be set first).
inline CScoreDrawContext& AddPage(CScoreDrawContext& ctx) {
    ctx.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    ctx.PlacePage(nullptr, 1000000, 1000000, 0, 0, 0, 0, 0, 0, false);
    return ctx;
}

// The next five-line staff, its top line at device y `top` and `spacing` device units between lines; it
// becomes the current staff. Without a row of its own the staff is known by a key.
inline void AddStaff(CScoreDrawContext& ctx, int top, int spacing, const StaffOptions& o = {},
                     const CBlockStaffRow* ownRow = nullptr) {
    static char rowKeys[64];
    const double z = ctx.zoom * 0.01;
    const CPageSlot* slot = ctx.GetPageSlot(ctx.currentPageSlot);
    const int index = slot ? static_cast<int>(slot->staves.size()) : 0;
    int32_t cursor = 0;
    if (slot && !slot->staves.empty()) {
        const CStaffRecord& last = slot->staves.back();
        cursor = static_cast<int32_t>(
            std::lround(last.topLine / z + (last.lines - 1) * last.exactLineSpacing / z));
    }
    const int32_t topPage = static_cast<int32_t>(std::lround(top / z));
    const int32_t spacingPage = static_cast<int32_t>(std::lround(spacing / z));
    const auto* row = ownRow ? ownRow : reinterpret_cast<const CBlockStaffRow*>(&rowKeys[index % 64]);
    ctx.RegisterStaff(index, row, 0, topPage - cursor, 5, spacingPage, 0, o.stavesInLine, o.joinsAbove,
                      o.mayPass, index == 0, false, o.ossia, {});
    ctx.SelectStaff(row);
}

// Rows of a staff, `perRow` of the measures each, placed on one page one under another: row r's top
// line at device y firstTop + r * rowStep, `spacing` device units between lines (the zoom must be set).
inline std::vector<std::unique_ptr<CBlockStaffRow>> PlaceRows(CScoreDrawContext& ctx, CStaff* staff,
                                                              const std::vector<CMeasure*>& measures,
                                                              int perRow, int firstTop, int rowStep,
                                                              int spacing) {
    std::vector<std::unique_ptr<CBlockStaffRow>> rows;
    AddPage(ctx);
    for (size_t i = 0; i < measures.size(); ++i) {
        if (i % static_cast<size_t>(perRow) == 0)
            rows.push_back(std::make_unique<CBlockStaffRow>(staff, nullptr, CLayoutPools{}));
        rows.back()->AddMeasure(measures[i]);
    }
    for (size_t r = 0; r < rows.size(); ++r)
        AddStaff(ctx, firstTop + static_cast<int>(r) * rowStep, spacing, {}, rows[r].get());
    return rows;
}

} // namespace test
