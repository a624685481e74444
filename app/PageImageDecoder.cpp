/*
 * Counts the file's pages, loads the one asked for and converts it to a QImage with its
 * resolution; one shared decoder is registered for the program.
 */
#include "app/PageImageDecoder.h"

#include "images/Dib.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/PageImage.h"

namespace app {

bool CTiffPageDecoder::DecodePage(const std::string& path, int pageInFile, int& pagesInFile, QImage& page,
                                  double& dotsPerInch) {
    int count = 0;
    if (images::CountImageFilePages(path.c_str(), &count) != images::kImageOk || count <= 0)
        return false;
    // Set before the range check, so a caller asking for a page out of range still learns the
    // count.
    pagesInFile = count;
    if (pageInFile < 0 || pageInFile >= count)
        return false;
    images::TImageHandle handle = nullptr;
    const int rc = images::LoadPageHandle(path.c_str(), pageInFile + 1, &handle);
    bool ok = false;
    if (rc == images::kImageOk && handle && *handle) {
        page = images::ImageToDibSection(*handle);
        // A loaded black-and-white page has its paper in the set bits.
        if (page.format() == QImage::Format_Mono || page.format() == QImage::Format_MonoLSB) {
            // The more common bit value is taken as paper: a ratio of 0.9 makes index 1 white, 0.2
            // makes index 0 white.
            const bool paperSet = images::GetSetBitRatio(*handle) >= 0.5;
            page.setColorTable(paperSet ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                        : QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
        }
        const int dpi = images::GetImageResolutionX(*handle);
        // Without a positive resolution the caller's dotsPerInch stays as it was.
        if (dpi > 0)
            dotsPerInch = dpi;
        ok = !page.isNull();
    }
    images::FreeImageHandle(&handle);
    return ok;
}

void InstallPageImageDecoder() {
    static CTiffPageDecoder decoder;
    SetPageImageDecoder(&decoder);
}

} // namespace app
