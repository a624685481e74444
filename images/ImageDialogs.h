#pragma once
// The image dialogs as the page-image side asks for them: the rotation angle, the threshold level, the
// image information, the resolution correction. The user interface installs the real dialogs; without
// them every question gets the dialog's preset answer (or Cancel), so headless code never blocks.
#include "images/PageImage.h"
#include "platform/Geometry.h"

#include <string>

namespace images {

// Ends of the threshold dialog: OK, Cancel, or Preview (run it again at the same place).
enum : int { kThresholdOk = 1, kThresholdCancel = 2, kThresholdPreview = 2012 };
// Rotation modes of the "Rotate" dialog.
enum : int { kRotateClip = 0, kRotateExpand = 1 };
// Presets of the "Rotate" dialog.
inline constexpr double kRotateDefaultAngle = 45.0;

class ImageDialogUi {
public:
    virtual ~ImageDialogUi() = default;
    // "Rotate": false for Cancel.
    virtual bool AskRotation(double* angle, int* mode) = 0;
    // "Thresholding" at `*level`; returns one of the three ends and the level chosen. `where` is the
    // dialog's place to restore (empty for the first run) and receives its place on Preview.
    virtual int AskThreshold(int* level, bool showText, platform::Rect* where) = 0;
    // "Image Info" for a black-and-white page; `bitCount` is shown when not 0.
    virtual void ShowImageInfo(const TPageImage* image, int bitCount, const std::string& path, int page) = 0;
    // "Image Resolution Correction": false for Cancel.
    virtual bool AskResolution(const std::string& file, int page, int* xDpi, int* yDpi) = 0;
};

// Installs `ui` (not owned; null for none).
void SetImageDialogUi(ImageDialogUi* ui);
ImageDialogUi* GetImageDialogUi();

// The threshold dialog with its explanation shown: the level chosen on OK, else `level`.
int AskThresholdLevel(int level);
// The image information of page `index` (from 0) of a file; nothing when it cannot be read.
void ShowImageFileInfo(const std::string& path, int index);

} // namespace images
