#pragma once
// The first sign pass: the dynamic and pedal marks above, between and below the staves, sought before the
// stems so that the stem stage knows their strokes. It owns no state of its own (the sign recogniser it
// makes lives for the pass). It reads the run images, the page's own queries and the staves of the page
// record it is handed, and the recognition options of the localizer it is handed; it files the marks it
// finds with that localizer. Its step lives in SignPasses.cpp.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"

namespace recognition {

class CLocalizer;
class CPageStage;

class CSignsBetweenStavesStage {
public:
    // Each must outlive the stage.
    CSignsBetweenStavesStage(CRleImage& rle, const CPageStage& page, const TPageRecord& record,
                             CLocalizer& localizer)
        : rle_(rle), page_(page), record_(record), localizer_(localizer) {}

    // The marks of every region outside the staves, filed with the localizer.
    void RecognizeSigns();

private:
    CRleImage& rle_;
    const CPageStage& page_;
    const TPageRecord& record_;
    CLocalizer& localizer_;
};

} // namespace recognition
