#include "notation/TimeSignatureChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"

void PaintTimeSignature(CScoreDrawContext& context, const CTimeSignatureChunk& time, int centreX,
                        const CSignStaff& staff, unsigned stateFlags) {
    unsigned flags = stateFlags | (time.IsHidden() ? kDrawHidden : 0u);
    if (time.IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, -1);
    context.DrawTimeSignatureGlyphs(centreX, staff.Y(0x8004), time.GetNumerator(), time.GetDenominator());
    context.PopColors(1);
}

void PaintTimeSignatureChunk(CChunk&, CScoreDrawContext&, CHitRect*, unsigned, bool) {
    // TODO: draw through PaintTimeSignature at the middle of the rectangle once the drawing context knows
    // the row's staff (SelectStaff and the page arrangement).
}
