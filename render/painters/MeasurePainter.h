#pragma once
// The drawing of a measure's own parts, registered as the model's measure painter.
class CMeasure;
class CScoreDrawContext;

void PaintMeasure(const CMeasure& measure, CScoreDrawContext& context, unsigned flags, bool extra);
