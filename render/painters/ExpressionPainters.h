/*
 * Declares painters that share one signature, so that they can be registered by kind and called
 * alike. A call gets the chunk as its base type, the context to draw on, the rectangle it occupies
 * in the row, state flags for the colours and a contents switch. Marks are painted whole, while a
 * span is painted through separate calls for its segments.
 */
#pragma once
// The painters of the tempo marks and words, the simple measure symbols and the expression spans
// (accelerandi, hairpins, crescendo texts, ottava, trill, glissando and pedal lines). Ossias draw nothing.
#include <cstdint>

// Pointers and references are enough here, so the includers need not pull in the notation and
// render headers.
class CChunk;
class CHitRect;
class CScoreDrawContext;

void PaintTempoMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool contents);
void PaintTempoWord(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool contents);
void PaintDynamicsSymbol(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                         bool contents);
void PaintBreathMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                     bool contents);
void PaintExpression(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                     bool contents);
void PaintPedalMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool contents);
void PaintRehearsalMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                        bool contents);

// A span's segment painters take one segment at a time. They find the span's shared data through
// the chunk and draw nothing when the chunk has another type, the data is missing or rect is null.
void PaintAccelerandoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                             bool contents);
void PaintHairpinSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                         bool contents);
void PaintCrescendoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                           bool contents);
void PaintOttavaSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                        bool contents);
void PaintTrillSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                       bool contents);
void PaintGlissandoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                           bool contents);
void PaintPedalSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                       bool contents);

// Registers every painter above with its kind (called by RegisterNotationPainters).
void RegisterExpressionPainters();
