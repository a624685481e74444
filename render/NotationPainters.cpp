#include "render/NotationPainters.h"

#include "notation/ChunkPainters.h"
#include "render/painters/SpanPainters.h"
#include "score/Tags.h"

void RegisterNotationPainters() {
    // TODO: the routine that draws a chunk through its hit rectangle in the rectangle's layout row comes
    // with the page arrangement of the drawing context (SelectStaff); SetHitRectPainter waits for it.
    // Each kind's painter registers here (SetChunkPainter) with the kind.
    SetChunkPainter(kTagSlurSegment, PaintSlurSegment);
    SetChunkPainter(kTagTieSegment, PaintTieSegment);
    SetChunkPainter(kTagBeamSegment, PaintBeamSegment);
    SetChunkPainter(kTagTupletSegment, PaintTupletSegment);
    SetChunkPainter(kTagTremoloSegment, PaintTremoloSegment);
}
