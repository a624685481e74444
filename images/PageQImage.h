#pragma once
// Pictures back into page images: what a view drew, what the clipboard or a scanner handed over.
#include "images/PageImage.h"

#include <QImage>

namespace images {

// A new kind-0 page in file polarity (dark pixels set) or a kind-1 grey page, with the given resolution in
// pixels per metre; none for an empty picture or when memory is short.
TPageImage* PageFromQImage(const QImage& picture, bool bilevel, int32_t pelsPerMeterX, int32_t pelsPerMeterY);

} // namespace images
