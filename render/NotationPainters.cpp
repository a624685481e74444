#include "render/NotationPainters.h"

#include "notation/ChunkPainters.h"

void RegisterNotationPainters() {
    // TODO: the routine that draws a chunk through its hit rectangle in the rectangle's layout row comes
    // with the page arrangement of the drawing context (SelectStaff); SetHitRectPainter waits for it.
    // Each kind's painter registers here (SetChunkPainter) with the kind.
}
