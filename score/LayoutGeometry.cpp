#include "score/LayoutGeometry.h"

#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/System.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The columns of a line's start and end that its rows' hit rectangles are placed by.
bool SameColumns(const CBlockSystemEntry& a, const CBlockSystemEntry& b) {
    return a.system == b.system && a.startGap == b.startGap && a.clefEnd == b.clefEnd &&
           a.keyEnd == b.keyEnd && a.timeEnd == b.timeEnd && a.headerEnd == b.headerEnd &&
           a.courtesyTimeWidth == b.courtesyTimeWidth && a.courtesyKeyEnd == b.courtesyKeyEnd &&
           a.trailerEnd == b.trailerEnd && a.trailerWidth == b.trailerWidth;
}

// Each measure of the row at the sum of the displayed widths before it, as the hit rectangles place it;
// true when one moved.
bool PlaceMeasures(const CBlockStaffRow& row) {
    bool moved = false;
    int64_t x = 0;
    for (CMeasure* m : row.Measures()) {
        const auto at = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
        moved = moved || m->GetDrawX() != at;
        m->SetDrawX(at);
        const CSystem* system = m->GetSystem();
        x += system ? std::max(system->GetWidth(), 0) : 0;
    }
    return moved;
}

} // namespace

void RelayoutLineGeometry(CSystemBlock& block) {
    const std::vector<CBlockSystemEntry> before = block.Entries();
    block.ComputeHeader();
    block.ComputeTrailer();
    const std::vector<CBlockSystemEntry>& after = block.Entries();
    const bool columnsMoved =
        !std::equal(before.begin(), before.end(), after.begin(), after.end(), SameColumns);
    for (const auto& row : block.Rows()) {
        const bool moved = PlaceMeasures(*row) || columnsMoved;
        if (moved && row->HitRectsBuilt()) {
            row->BuildHitRects(after, false);
            row->BuildHandles();
        }
    }
}

void RelayoutAllPageGeometry(CScore& score) {
    for (int p = 0; p < score.GetPageCount(); ++p)
        for (const auto& block : score.GetPage(p)->Blocks())
            RelayoutLineGeometry(*block);
}
