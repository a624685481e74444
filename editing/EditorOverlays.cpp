// The editor's feedback drawn with the pages: velocity and tempo controllers, and the band and bars that
// mark the current line while a dialog edits its spacing. They are drawn into the page pictures, which are
// drawn again whenever what they show changes.
#include "editing/ScoreEditor.h"
#include "score/BlockStaffRow.h"
#include "score/SystemBlock.h"

bool CScoreEditor::WantsPositionFeedback() const {
    return blockHighlight_ && !IsDrawingForPrinting();
}

bool CScoreEditor::ShowsMarker() const {
    return rowHighlight_ && !IsDrawingForPrinting();
}

void CScoreEditor::DrawPositionFeedback(CScoreDrawContext& context, const CSystemBlock& block) {
    // Drawn before the lines, so the band lies behind the music.
    block.DrawStaffLabels(context, CSystemBlock::CLineMark::Band);
}

void CScoreEditor::DrawMarker(CScoreDrawContext& context, const CSystemBlock& block) {
    block.DrawStaffLabels(context, CSystemBlock::CLineMark::RowBars);
    // The triangle points at the current row from the left of the line.
    const CBlockStaffRow* row = row_ && row_->GetBlock() == &block ? row_ : nullptr;
    if (!row)
        return;
    context.SelectStaff(row);
    context.LoadStaffOrigin();
    context.DrawMarkerTriangle(0, 0);
}

void CScoreEditor::DrawTempoOverlay(CScoreDrawContext& context, const CBlockStaffRow& row) {
    // Building the line is the row's own cache; the row is the editor's to draw.
    const_cast<CBlockStaffRow&>(row).DrawTempoLine(context);
}
