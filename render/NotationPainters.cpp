#include "render/NotationPainters.h"

#include "notation/ChunkPainters.h"
#include "render/painters/ExpressionPainters.h"
#include "render/painters/MeasurePainter.h"
#include "render/painters/RestPainter.h"
#include "render/painters/SignPainters.h"
#include "render/painters/SpanPainters.h"
#include "render/painters/StemPainter.h"
#include "score/Tags.h"

void RegisterNotationPainters() {
    // TODO: the routine that draws a chunk through its hit rectangle in the rectangle's layout row comes
    // with the page arrangement of the drawing context (SelectStaff); SetHitRectPainter waits for it.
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
}
