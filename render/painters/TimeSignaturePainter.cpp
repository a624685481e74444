/*
 * Draws time signatures in two ways: at a given centre on a given staff, or centred in the chunk's
 * hit rectangle. Both turn the hidden and selected states into draw flags before pushing the
 * colours.
 */
#include "notation/TimeSignatureChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"
#include "score/HitRect.h"

void PaintTimeSignature(CScoreDrawContext& context, const CTimeSignatureChunk& time, int centreX,
                        const CSignStaff& staff, unsigned stateFlags) {
    // A hidden signature is still drawn, only with the hidden flag set.
    unsigned flags = stateFlags | (time.IsHidden() ? kDrawHidden : 0u);
    if (time.IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, -1);
    context.DrawTimeSignatureGlyphs(centreX, staff.Y(0x8004), time.GetNumerator(), time.GetDenominator());
    context.PopColors(1);
}

void PaintTimeSignatureChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                             bool) {
    // The cast is unchecked: the chunk passed in must be a CTimeSignatureChunk.
    auto& time = static_cast<CTimeSignatureChunk&>(chunk);
    if (rect == nullptr)
        return;
    unsigned flags = stateFlags | (time.IsHidden() ? kDrawHidden : 0u);
    if (time.IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, -1);
    // A rectangle from 100 to 140 gives the centre 120.
    context.DrawTimeSignature((rect->left + rect->right) / 2, time.GetNumerator(), time.GetDenominator());
    context.PopColors(1);
}
