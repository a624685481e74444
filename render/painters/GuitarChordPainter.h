#pragma once
// Chord symbols: the name and diagram in the document's chord font and size, in the chord's own style or
// the document's.
class CChunk;
class CHitRect;
class CScoreDrawContext;

void PaintGuitarChord(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool);
void RegisterGuitarChordPainter();
