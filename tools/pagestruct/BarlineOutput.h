#pragma once
// The barline and measure records of pagestruct: printing and drawing.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"
#include "tools/pagestruct/PageCanvas.h"

namespace pagestruct {

// Prints `barline` (system, x, kind, first stave, last stave) and `measure` (system, index in the system,
// left x, right x) lines.
void PrintBarlinesAndMeasures(recognition::CPageRecognizer& recognizer,
                              const recognition::CPageMeasureLines& lines);
// Draws the barlines (magenta, thick for a barline with a style) and the measure spans (orange).
void DrawBarlinesAndMeasures(CPageCanvas& canvas, recognition::CPageRecognizer& recognizer,
                             const recognition::CPageMeasureLines& lines);

} // namespace pagestruct
