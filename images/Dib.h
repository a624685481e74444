#pragma once
// Page images from and to packed device-independent bitmaps (header, palette, rows), as scanners, other
// components and the clipboard exchange them.
#include "images/PageImage.h"

#include <cstddef>
#include <vector>

// Declared only: the page files' code includes this header and links without Qt. Callers of the two
// picture functions include <QImage>.
class QImage;

namespace images {

// A new image over a copy of the rows (kind 0, 4, 3 or 2 for 1, 4, 8 and 24 bits; none otherwise). The
// caller vouches that `bits` holds height x stride bytes. With a palette whose entry 0 is darker than
// entry 1 the result is inverted, so that set bits are the darker colour.
TPageImage* CreateImageFromDib(const TBitmapInfoHeader* header, const TRgbQuad* palette, const uint8_t* bits);
TPageImage* DibToImage(const TBitmapInfoHeader* header, const TRgbQuad* palette, const uint8_t* bits);

// A packed bitmap handed over as one block (a scanner's transfer). Every field is checked against the
// block's length: 0, or -1 for an unknown bit count, a block too short for what its header says, or no
// memory.
int CreateImageFromGlobalDib(const std::vector<uint8_t>& block, TPageImage* image);
TPageImage* NewImageFromGlobalDib(const std::vector<uint8_t>& block);
// Fills a new handle slot: from the packed bitmap of `length` bytes at `header` when given (checked as
// CreateImageFromGlobalDib checks a block), else a blank kind-0 page of the size; then normalises it. 0, or
// -1 when there is no image.
int CreateHandleFromDib(int height, int width, const TBitmapInfoHeader* header, size_t length,
                        TImageHandle* handle);

// A Qt image with the same pixels and palette, rows top-down (for drawing and the clipboard).
QImage ImageToDibSection(const TPageImage* image);
// The part of the image inside (x, y, width, height), rows counted from the top; the rectangle is clipped.
QImage ImageRectToQImage(const TPageImage* image, int x, int y, int width, int height);
// Puts a packed bitmap on the clipboard (header and palette, then rows), replacing its content.
bool CopyDibToClipboard(const void* headerAndPalette, size_t headerLength, const void* bits,
                        size_t bitsLength);
bool PutDibOnClipboard(const void* header, size_t headerSize, const void* bits, size_t bitsSize);

} // namespace images
