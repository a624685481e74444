#pragma once
// The drawing of stems with their chords: stem line and flags, articulations, noteheads with their
// accidentals, dots and ledger lines.
class CChunk;
class CHitRect;
class CScoreDrawContext;

void DrawStem(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
              bool drawContents);
void DrawNotehead(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                  bool drawContents);
