// What a rubber band takes from the laid-out rows: the band is kept in device pixels and page units, the
// rows' rectangles in page units and staff positions, so each row turns the band into its own terms through
// the drawing context.
#include "notation/Chunk.h"
#include "render/ScoreDrawContext.h"
#include "render/SelectionRect.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemBlock.h"

#include <algorithm>
#include <climits>

// Appends to rects without clearing it and returns the band in this row's terms: x from the row's
// left edge, heights as fine staff positions. The band comes back even when the row has no
// rectangle pool.
CHitRect CBlockStaffRow::CollectRectsInBand(CScoreDrawContext& context, const CSelectionRect& band,
                                            bool withBars, std::vector<CHitRect*>& rects) {
    const TZoomedPoint a = band.GetAnchor();
    const TZoomedPoint b = band.GetCurrent();
    // The row must be selected before the two height conversions, which read the staff from the
    // context.
    context.SelectStaff(this);
    const int32_t h1 = context.YToStaffPositionFine(a.deviceY, false, 0);
    const int32_t h2 = context.YToStaffPositionFine(b.deviceY, false, 0);
    CHitRect drag;
    // The drag may run either way, so the smaller x becomes the left edge. With x at 500, page
    // positions 1200 and 800 give 300 to 700. The subtraction runs in 64 bits and is clamped, so
    // far-off points cannot wrap round.
    drag.left = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(std::min(a.pageX, b.pageX)) - x, INT32_MIN, INT32_MAX));
    drag.right = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(std::max(a.pageX, b.pageX)) - x, INT32_MIN, INT32_MAX));
    drag.top = std::min(h1, h2);
    drag.bottom = std::max(h1, h2);
    CHitRectPool* pool = pools_.hitRects;
    if (!pool)
        return drag;
    for (const auto* list : {&ListsRead().objectRects, &ListsRead().spanRects, &ListsRead().barRects}) {
        // The bar list is recognised by its address, which relies on ListsRead handing back the
        // same lists on each call.
        if (list == &ListsRead().barRects && !withBars)
            continue;
        for (int32_t index : *list) {
            CHitRect* rect = pool->Find(index);
            if (rect && rect->IsInUse() && rect->chunk && drag.Overlaps(*rect))
                rects.push_back(rect);
        }
    }
    return drag;
}

// Barlines are left out of the search here, and what remains is appended to touched only if it
// passes the filter.
void CBlockStaffRow::SelectInRect(CScoreDrawContext& context, const CSelectionRect& band, uint32_t modeWord,
                                  int paletteId, uint32_t flags, std::vector<CHitRect*>& touched) {
    std::vector<CHitRect*> rects;
    CollectRectsInBand(context, band, false, rects);
    for (CHitRect* rect : rects)
        if (rect->MatchesFilter(modeWord, paletteId, flags))
            touched.push_back(rect);
}

// Works in device pixels, unlike CollectRectsInBand, because it compares the band with the staff's
// rectangle on the screen and with measure edges put through DevX.
void CBlockStaffRow::CollectMeasuresInRect(CScoreDrawContext& context, const CSelectionRect& band,
                                           std::vector<CMeasure*>& measures) {
    const TZoomedPoint a = band.GetAnchor();
    const TZoomedPoint b = band.GetCurrent();
    const int32_t left = std::min(a.deviceX, b.deviceX);
    const int32_t right = std::max(a.deviceX, b.deviceX);
    const int32_t top = std::min(a.deviceY, b.deviceY);
    const int32_t bottom = std::max(a.deviceY, b.deviceY);
    context.SelectStaff(this);
    if (!context.GetCurrentStaffRecord())
        return;
    context.LoadStaffOrigin();
    const CDeviceRect staff = context.GetCurrentStaffRect();
    // A band that only touches the staff's edge still counts, and the same holds for measure edges
    // below.
    if (staff.bottom < top || staff.top > bottom)
        return;
    int64_t start = 0;
    for (CMeasure* m : measures_) {
        const int32_t width = m->GetSystem() ? std::max(m->GetSystem()->GetWidth(), 0) : 0;
        // Measure edges are running sums of the widths from the row's start: widths 1000 and 1500
        // put the second measure at 1000 to 2500. The sum is kept in 64 bits and capped only for
        // the conversion.
        const auto from = static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
        const auto to = static_cast<int32_t>(std::min<int64_t>(start + width, INT32_MAX));
        start += width;
        if (context.DevX(to) < left || context.DevX(from) > right)
            continue;
        // The same vector passes through row after row, so a measure already in it is not added
        // again.
        if (std::find(measures.begin(), measures.end(), m) == measures.end())
            measures.push_back(m);
    }
}

void CPageLayout::SelectInRect(CScoreDrawContext& context, const CSelectionRect& band, uint32_t modeWord,
                               int paletteId, uint32_t flags, std::vector<CHitRect*>& touched) {
    for (const auto& block : blocks_)
        for (const auto& row : block->Rows())
            row->SelectInRect(context, band, modeWord, paletteId, flags, touched);
}

void CPageLayout::CollectMeasuresInRect(CScoreDrawContext& context, const CSelectionRect& band,
                                        std::vector<CMeasure*>& measures) {
    for (const auto& block : blocks_)
        for (const auto& row : block->Rows())
            row->CollectMeasuresInRect(context, band, measures);
}

void CPart::SelectInRect(CScoreDrawContext& context, const CSelectionRect* band, uint32_t modeWord,
                         int paletteId, uint32_t flags, std::vector<CHitRect*>& touched) {
    // Without a band nothing is added and touched keeps what it held.
    if (!band)
        return;
    for (const auto& page : pages_)
        page->SelectInRect(context, *band, modeWord, paletteId, flags, touched);
}

void CPart::CollectMeasuresInRect(CScoreDrawContext& context, const CSelectionRect* band,
                                  std::vector<CMeasure*>& measures) {
    if (!band)
        return;
    for (const auto& page : pages_)
        page->CollectMeasuresInRect(context, *band, measures);
}
