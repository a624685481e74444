/*
 * Connects page-image code to dialogs through one installed pointer, shared by the whole program
 * and not owned, so the interface must uninstall itself before it is destroyed.
 */
#include "images/ImageDialogs.h"

#include "images/ImageFiles.h"
#include "images/ImageOps.h"

#include <cstdlib>

namespace images {

namespace {
ImageDialogUi* gUi = nullptr;
} // namespace

void SetImageDialogUi(ImageDialogUi* ui) {
    gUi = ui;
}
ImageDialogUi* GetImageDialogUi() {
    return gUi;
}

// Runs the dialog once; on any end but OK a changed level is dropped.
int AskThresholdLevel(int level) {
    if (!gUi)
        return level;
    int chosen = level;
    platform::Rect where;
    return gUi->AskThreshold(&chosen, true, &where) == kThresholdOk ? chosen : level;
}

void ShowImageFileInfo(const std::string& path, int index) {
    if (path.empty() || !FileExists(path.c_str()))
        return;
    int code = 0;
    TImageShell* shell = LoadImageShell(path.c_str(), &code);
    if (!shell)
        return;
    TPageImage* copy = nullptr;
    if (index >= 0 && index < GetShellCount(shell)) {
        TPageImage* page = GetShellImage(shell, index);
        // Copied so that the file's list can be freed before the dialog opens.
        copy = CopyImageRect(page, 0, 0, GetImageWidth(page), GetImageHeight(page));
    }
    FreeImageShell(shell);
    if (!copy)
        return;
    const int bitCount = GetImageBitCount(copy);
    // The dialog takes a black-and-white page, so deeper ones are thresholded, while bitCount
    // keeps the original depth for display.
    if (bitCount > 1) {
        TPageImage* bilevel = NewImage();
        if (!bilevel || ThresholdImage(bilevel, copy, AutoThreshold(copy)) != kImageOk) {
            FreeImage(bilevel);
            FreeImage(copy);
            return;
        }
        FreeImage(copy);
        copy = bilevel;
    }
    if (gUi)
        gUi->ShowImageInfo(copy, bitCount, path, index + 1);
    FreeImage(copy);
}

} // namespace images
