// The marks of a line that the page drawing puts behind the editor's current line, through the page
// arrangement's staff records of the line's first and last row.
#include "render/ScoreDrawContext.h"
#include "score/BlockStaffRow.h"
#include "score/SystemBlock.h"

void CSystemBlock::DrawStaffLabels(CScoreDrawContext& context, CLineMark mark) const {
    // Rows of one line stand on one page; a line the arrangement never placed draws nothing.
    if (mark == CLineMark::Band)
        context.DrawRowBand(GetFirstRow(), GetLastRow());
    else
        context.DrawRowRangeBars(GetFirstRow(), GetLastRow());
}
