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

} // namespace bvtest
