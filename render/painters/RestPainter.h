#pragma once
// The drawing of rests: glyph, dots and fermata.
class CChunk;
class CHitRect;
class CScoreDrawContext;

void DrawRest(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
              bool drawContents);
