#pragma once
// One laid-out page of a score drawn as it prints, into an image of its own: what export tools and tests
// use to see a page without a window.
#include "platform/DeviceContext.h"

#include <QByteArray>
#include <QImage>

class CScore;

// Pages drawn one after another into bitmaps kept between them: at 300 dpi, making and clearing a new
// bitmap for each page costs more than drawing it. Every page is drawn in 32 bits; a grey one is handed out
// in 8.
class CPagePicture {
public:
    // The page of the score's page list at `index` (from 0) at `dpi` dots per inch, in black on white. The
    // image is grey (Format_Grayscale8) unless the page draws something in colour (then Format_RGB32), and
    // stays valid until the next call. A null image when there is no such page or the image would be larger
    // than `maxSide` pixels a side.
    const QImage& Draw(CScore& score, int index, double dpi, int maxSide);

private:
    platform::Bitmap colour_;
    QImage grey_;
    QImage none_;
};

// One page as `picture` draws it, in an image of its own that outlives the picture's next page. The bitmaps
// stay with the caller's picture, for the pages it draws after this one.
QImage DrawScorePage(CPagePicture& picture, CScore& score, int index, double dpi, int maxSide);

// One page drawn once, into bitmaps of its own that are gone when it returns but for the image handed out.
QImage DrawScorePage(CScore& score, int index, double dpi, int maxSide);

// A page picture as a PNG file's bytes, written for speed rather than size: grey pictures as grey, others as
// RGB. Empty when the image is null.
QByteArray EncodePagePng(const QImage& picture);
