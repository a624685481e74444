#pragma once
// What every stage of the page recogniser reads of the page, and the base of the stage objects. A stage
// object owns its own state and is handed the page's inputs (its run images, units and size, and the
// page's profile buffer) and the records it writes, so it can be built and run alone over a small run
// image of a test's own.
#include "recognition/control/RleImage.h"
#include "recognition/control/ShortRect.h"

#include <cstdint>
#include <string>

namespace recognition {

struct TLocRect;
struct TStaveRecord;

// The stave entries of one stave and its neighbours (none at the page's edges): previous, current, next.
using TStaveTriple = const TStaveRecord* [3];

// The page as the stages read it. The page recogniser keeps one over its own page, brought up to date when
// a page is set and built, and its stages read it at each call.
struct TPageInputs {
    const CRleImage* rle = nullptr;
    int16_t dpi = 0;
    int16_t lineUnit = 0;  // U: a 64th of an inch, at least one pixel
    int16_t sixthInch = 0; // S
    int width = 0;
    int height = 0;
    // A buffer of (the page's larger side) * 2 + 16 words: the profiles of the stages' boxes.
    int16_t* profile = nullptr;
    // The bitmap the run images were built from (the caller's, never written) and its header: the stages
    // that erase what they explained work on a copy and build the runs from it again.
    const TRleImageHeader* header = nullptr;
    const uint8_t* bits = nullptr;
};

// A message a stage leaves for the owner of the page to show (the stages run on worker threads). The
// recognition run puts the notices of a page, and the message of a RecognitionError that failed it, into
// the failure prompt and the lines of the System Report.
struct TPageNotice {
    unsigned stringId = 0;
    std::string text;
    std::string caption;
};

// The queries every stage asks of the page, under the names the stages' code uses.
class CPageStage {
public:
    // `page` (with its run images) is read at each call and must outlive the stage.
    explicit CPageStage(const TPageInputs& page)
        : inputs_(page), rle_(*page.rle), dpi_(page.dpi), lineUnit_(page.lineUnit),
          sixthInch_(page.sixthInch), profile_(page.profile) {}

    // Whether the box holds a free-standing vertical line (a barline or connector) rather than a line that
    // stands in other ink (ConnectingLine.cpp).
    int IsConnectingLine(const TStaveRecord* stave, const TShortRect& box, int limit) const;
    // Whether the box holds a vertical wavy line with waves at most 1.5 s apart, the box then rewritten to
    // the line's extent (WavyLine.cpp). `buffer` holds at least twice the box's height.
    int TestWavyLine(TLocRect* box, int16_t* buffer, int length, int s) const;

    // The bands above (box 1), on (box 2) and below (box 3) a stave, for measure k of its barline record
    // (0 when the measure does not exist) or for the whole stave, kept out of the neighbouring staves. Box 0
    // is the caller's start box (MeasureBoxes.cpp).
    int GetMeasureBoxes(int k, const TStaveTriple& staves, int32_t lines[2][6], TShortRect boxes[4],
                        const int16_t* barlineRecord) const;
    int GetStaveBoxes(const TStaveTriple& staves, int32_t lines[2][6], TShortRect boxes[4]) const;

    const TPageInputs& Inputs() const { return inputs_; }
    int Width() const { return inputs_.width; }
    int Height() const { return inputs_.height; }

protected:
    // A box clipped to the page.
    TShortRect ClippedBox(int left, int top, int right, int bottom) const;
    // Profiles into a buffer of the page's larger side; a box outside the page gives zeros.
    int ProfileRowsOf(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const {
        return rle_.ProfileRows(r, minimum, maximum, mean, profile);
    }
    int ProfileColumnsOf(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const {
        return rle_.ProfileColumns(r, minimum, maximum, mean, profile);
    }

    // Narrows [left, right) to the ink run of the row at a quarter of the way across; both -1 when none.
    void FindContourRun(int* left, int* right, int row) const;

    // The inputs under the names the stages' code uses, read through to the page's current values.
    const TPageInputs& inputs_;
    const CRleImage& rle_;
    const int16_t& dpi_;
    const int16_t& lineUnit_;  // U
    const int16_t& sixthInch_; // S
    int16_t* const& profile_;
};

} // namespace recognition
