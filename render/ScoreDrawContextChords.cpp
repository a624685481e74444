/*
 * Draws one guitar chord diagram by handing the drawer a device position, the zoom and a single
 * state colour that serves both colour arguments; without a DC it does nothing.
 */
#include "render/ScoreDrawContext.h"
#include "render/painters/GuitarChordChunkDrawer.h"

void CScoreDrawContext::DrawGuitarChord(int32_t x, int32_t finePosition, int32_t size,
                                        CGuitarChordChunkDrawer& drawer, unsigned stateFlags, int kind) {
    if (!dc_)
        return;
    const platform::ColorRef color = GetColor(-1, stateFlags, 0);
    drawer.Draw(dc_, DevX(x), StaffPositionToYFine(finePosition), size, zoom, nullptr, nullptr, color, color,
                stateFlags, kind);
}
