#pragma once
// The drawing of notation symbols lives with the drawing context, a layer above the model. The model
// declares this table; the drawing layer fills it once at start (one painter per kind tag, and the
// routine that draws through a hit rectangle in its layout row).
#include <cstdint>

class CBlockStaffRow;
class CMeasure;
class CChunk;
class CHitRect;
class CScoreDrawContext;

using ChunkPainter = void (*)(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                              bool drawContents);
// Makes the rectangle's row the current staff, draws the chunk through the rectangle with the given
// flags, and restores the previous staff.
using HitRectPainter = void (*)(CScoreDrawContext& context, CHitRect& rect, unsigned stateFlags,
                                int32_t extra);

void SetChunkPainter(uint32_t tag, ChunkPainter painter);
ChunkPainter FindChunkPainter(uint32_t tag);
void SetHitRectPainter(HitRectPainter painter);
HitRectPainter GetHitRectPainter();

// Draws what a chunk has on another staff of its system (-1 the staff above, +1 below, 0 its own) on the
// current staff: the ledger lines of a chord's heads written there.
using StaffPartPainter = void (*)(CChunk& chunk, CScoreDrawContext& context, int staffIndex);
void SetStaffPartPainter(uint32_t tag, StaffPartPainter painter);
StaffPartPainter FindStaffPartPainter(uint32_t tag);

// Draws a measure's own parts (staff lines with their background, the repeat sign, the multi-measure rest
// count) with the measure's draw flags and the row's extra flag.
using MeasurePainter = void (*)(const CMeasure& measure, CScoreDrawContext& context, unsigned flags,
                                bool extra);
void SetMeasurePainter(MeasurePainter painter);
MeasurePainter GetMeasurePainter();
