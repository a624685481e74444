// The marks of a line that the page drawing puts behind the editor's current line, through the page
// arrangement's staff records of the line's first and last row.
#include "render/ScoreDrawContext.h"
#include "score/BlockStaffRow.h"
#include "score/SystemBlock.h"

void CSystemBlock::DrawStaffLabels(CScoreDrawContext& context, CLineMark mark) const {
    const CBlockStaffRow* first = GetFirstRow();
    const CBlockStaffRow* last = GetLastRow();
    if (!first || !last)
        return;
    context.SelectStaff(last);
    const int32_t lastSlot = context.currentPageSlot;
    const int32_t lastRecord = context.currentStaffRecord;
    context.SelectStaff(first);
    // Rows of one line stand on one page; a line the arrangement never placed draws nothing.
    if (context.currentPageSlot != lastSlot)
        return;
    if (mark == CLineMark::Band)
        context.DrawRowBandRecords(context.currentStaffRecord, lastRecord);
    else
        context.DrawRowRangeBarRecords(context.currentStaffRecord, lastRecord);
}
