/*
 * Connects the model's chunk kinds with the functions that draw them. RegisterNotationPainters
 * hands over a painter for each tag, along with separate ones for measures, for the staff part of
 * stems and for drawing through a hit rectangle. That last one, PaintThroughRect, moves the
 * context to the rectangle's row, lets the chunk draw itself and then restores the context, so a
 * caller in the middle of another row can carry on.
 */
#include "render/NotationPainters.h"

#include "notation/Chunk.h"
#include "notation/ChunkPainters.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/ExpressionPainters.h"
#include "render/painters/GuitarChordPainter.h"
#include "render/painters/MeasurePainter.h"
#include "render/painters/RestPainter.h"
#include "render/painters/SignPainters.h"
#include "render/painters/SpanPainters.h"
#include "render/painters/StemPainter.h"
#include "render/painters/TextPainter.h"
#include "score/HitRect.h"
#include "score/Tags.h"

namespace {

// Draws a chunk through one of its rectangles on the rectangle's row, then gives the context its
// previous staff and origin back.
void PaintThroughRect(CScoreDrawContext& context, CHitRect& rect, unsigned stateFlags, int32_t extra) {
    if (!rect.chunk)
        return;
    const CBlockStaffRow* previous = context.GetCurrentStaff();
    const int32_t origin = context.origin;
    // A rectangle without a row is drawn on whatever staff and origin are in force.
    if (rect.row) {
        context.SelectStaff(rect.row);
        context.LoadStaffOrigin();
    }
    rect.chunk->Draw(context, &rect, stateFlags, extra != 0);
    // With no staff selected beforehand, the rectangle's row stays selected and only the origin
    // goes back.
    if (previous)
        context.SelectStaff(previous);
    // Written after SelectStaff, so the saved origin is the one that stays.
    context.origin = origin;
}

} // namespace

void RegisterNotationPainters() {
    SetHitRectPainter(PaintThroughRect);
    // Each kind's painter registers here (SetChunkPainter) with the kind.
    SetChunkPainter(kTagRest, DrawRest);
    SetChunkPainter(kTagClef, &PaintClefChunk);
    SetChunkPainter(kTagKeySignature, &PaintKeySignatureChunk);
    SetChunkPainter(kTagTimeSignature, &PaintTimeSignatureChunk);
    SetChunkPainter(kTagBarline, &PaintBarlineChunk);
    SetChunkPainter(kTagJump, &PaintJumpChunk);
    SetChunkPainter(MakeTag("arpg"), &PaintArpeggioChunk);
    SetMeasurePainter(PaintMeasure);
    SetChunkPainter(kTagStem, DrawStem);
    SetStaffPartPainter(kTagStem, DrawStemStaffPart);
    SetChunkPainter(kTagNote, DrawNotehead);
    SetChunkPainter(kTagSlurSegment, PaintSlurSegment);
    SetChunkPainter(kTagTieSegment, PaintTieSegment);
    SetChunkPainter(kTagBeamSegment, PaintBeamSegment);
    SetChunkPainter(kTagTupletSegment, PaintTupletSegment);
    SetChunkPainter(kTagTremoloSegment, PaintTremoloSegment);
    RegisterExpressionPainters();
    RegisterTextPainters();
    RegisterGuitarChordPainter();
}
