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
// The ledger lines of the stem's heads on one staff (-1 the staff above, 0 its own, +1 below), drawn on
// the current staff.
void DrawStemStaffPart(CChunk& chunk, CScoreDrawContext& context, int staffIndex);
