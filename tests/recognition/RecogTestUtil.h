#pragma once
#include "images/Gear.h"
#include "recognition/control/PageRecognizer.h"

#include <memory>
#include <string>

namespace bvtest {

// Runs the page stages on a normalised page; the recogniser keeps the results.
inline std::unique_ptr<recognition::CPageRecognizer> Recognise(const images::TPageImage* page,
                                                               int* staves = nullptr) {
    auto recognizer = std::make_unique<recognition::CPageRecognizer>();
    recognizer->SetPageImage(images::GetImageHeader(page), page->bits);
    const int found = recognizer->BuildPageModel(page->bits);
    if (staves)
        *staves = found;
    return recognizer;
}

// The y of line `line` (0 top) of a found stave at x.
inline int FoundLineY(const recognition::TStaveRecord& stave, int line, int x) {
    int32_t points[6] = {x};
    recognition::CPageRecognizer::GetStaveLinesAtX(points, &stave);
    return points[1 + line];
}

// A stave record at rows top .. top + 80 (lines 20 apart, 300 dpi) from x 100 to 2100.
inline void MakeStave(recognition::TStaveRecord& s, int top, int connection) {
    s.connection = connection;
    s.sampleCount = 2;
    for (int k = 0; k < 2; ++k) {
        s.samples[k].x = k == 0 ? 100 : 2100;
        for (int line = 0; line < 5; ++line)
            s.samples[k].y[line] = top + 20 * line;
    }
    s.left = 100;
    s.right = 2100;
    s.spacing = 20;
}

} // namespace bvtest
