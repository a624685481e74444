#pragma once
// Stand-in for the page-image document of the image template.
// TODO: replace with the image document (pages of a TIFF, BMP or PDF file) when it is built; until then
// opening an image file says plainly that it cannot be read yet.
#include "platform/Document.h"

namespace app {

class CPendingImageDoc : public platform::Document {
public:
    bool OnOpenDocument(const std::string& path) override;
};

} // namespace app
