#pragma once
// Reads the scanned page a score's page-image list names: one page of a TIFF file, decoded alone.
#include "score/PageImageList.h"

namespace app {

class CTiffPageDecoder : public CPageImageDecoder {
public:
    bool DecodePage(const std::string& path, int pageInFile, int& pagesInFile, QImage& page,
                    double& dotsPerInch) override;
};

// The program's decoder, installed once at start-up.
void InstallPageImageDecoder();

} // namespace app
