#pragma once
// The taken-area eraser: paints what the stages have explained out of the page's 1-bit image and draws the
// staff lines back as bands, so that the later sign pass sees only what is left unexplained. It works on
// the page bitmap as the run images read it (rows bottom-up, most significant bit first, a set bit is
// background) and rebuilds the page's run images from it afterwards.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/LocMgr.h"

#include <cstdint>
#include <vector>

namespace recognition {

class CTakenAreaEraser {
public:
    // A staff-line piece: columns [left, right), rows top to bottom inclusive.
    struct TBand {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };

    explicit CTakenAreaEraser(CRleImage* rle = nullptr) : rle_(rle) {}

    // Binds the bitmap and cuts every staff line of the page into 2^halvings pieces per stretch between
    // two samples of its stave. A later Init replaces the pieces.
    void Init(const TRleImageHeader& header, uint8_t* bits, const TPageRecord& page, int halvings);
    bool IsInitialised() const { return initialised_; }
    // The bitmap painted from now on (the localizer exchanges the page image with its saved copy).
    void SetBits(uint8_t* bits) { bits_ = bits; }
    uint8_t* Bits() const { return bits_; }
    void SetPaintAll(bool paintAll) { paintAll_ = paintAll; }
    bool PaintAll() const { return paintAll_; }

    // Paints [left, right) x [top, bottom) as background; nothing when right <= left.
    void EraseRect(const TLocBox& box);
    // Paints [x0, x1) of one row in steps no wider than the narrowest staff-line piece; unless paint-all is
    // on, each step is shortened so that it leaves every piece covering this row untouched.
    void EraseRowSpan(int row, int x0, int x1);
    // Row by row, the area between the columns x0 and x1 whose upper edge runs from top0 to top1 and whose
    // lower edge from bottom0 to bottom1.
    void EraseQuadrilateral(int x0, int top0, int bottom0, int x1, int top1, int bottom1);
    // Makes every staff-line piece ink again.
    void RedrawStaffLines();
    // Rebuilds the run images from the bitmap.
    void RebuildRuns();
    void Free();

    const std::vector<TBand>& Bands() const { return bands_; }
    int ChunkWidth() const { return chunkWidth_; }
    const TRleImageHeader& Header() const { return header_; }

private:
    void PaintRow(int row, int x0, int x1, bool ink);

    CRleImage* rle_;
    bool initialised_ = false;
    uint8_t* bits_ = nullptr;
    TRleImageHeader header_;
    std::vector<TBand> bands_;
    int chunkWidth_ = 65535;
    bool paintAll_ = false;
};

} // namespace recognition
