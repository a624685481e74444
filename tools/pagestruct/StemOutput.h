#pragma once
// The stems that the symbol stages find on a page, as pagestruct prints and draws them.
#include "recognition/control/PageRecognizer.h"
#include "tools/pagestruct/HeadOutput.h"

#include <vector>

namespace pagestruct {

struct TFoundStem {
    int stave = 0;
    int x = 0;        // middle column
    int top = 0;      // first row
    int bottom = 0;   // last row
    int beamEnds = 0; // bit 0 a beam at the top end, bit 1 at the bottom end
};

// Runs the symbol stages on a page whose staves and barlines were found and collects its stems, and
// with `heads` the noteheads on them.
std::vector<TFoundStem> FindStems(recognition::CPageRecognizer& recognizer,
                                  std::vector<TFoundHead>* heads = nullptr);
// One line per stem: stem <tab> stave x top bottom side (side: none, top, bottom, both).
void PrintStems(const std::vector<TFoundStem>& stems);
void DrawStems(CPageCanvas& canvas, const std::vector<TFoundStem>& stems, int pen);

} // namespace pagestruct
