#pragma once
// The image dialogs: "Image Info", "Image Resolution Correction", "Rotate" and "Thresholding", and the two
// windows of the PDF conversion. InstallImageDialogs hands them to the page-image side.
#include "images/ImageDialogs.h"
#include "images/PdfToTiff.h"
#include "platform/ui/Dialog.h"

#include <string>

class QLabel;
class QRadioButton;
class QSlider;

namespace images {

class CGear;
class CPreviewWnd;

class CImageInfoDlg : public platform::Dialog {
    Q_OBJECT
public:
    explicit CImageInfoDlg(QWidget* parent = nullptr);
    void SetSourceImage(const TPageImage* image);
    void SetSourceGear(CGear* gear);
    void SetFileInfo(const std::string& path, int page);
    void SetBitCount(int bitCount) { bitCount_ = bitCount; }
    // Shows the page and the values in the checked unit.
    void Start();
    // The values of the header in a unit (0 pixel, 1 inch, 2 millimetre): width, height, x and y
    // resolution, and the two unit labels.
    struct Values {
        std::string width, height, xResolution, yResolution, sizeUnit, resolutionUnit;
    };
    static Values Compute(const TBitmapInfoHeader& header, int unit);
    const std::string& Title() const { return title_; }
    const std::string& Type() const { return type_; }
    const std::string& Folder() const { return folder_; }
    int Page() const { return page_; }

private:
    void FillValues();

    CPreviewWnd* preview_ = nullptr;
    std::string title_, type_, folder_;
    int page_ = 0;
    CGear* sourceGear_ = nullptr;
    const TPageImage* sourceImage_ = nullptr;
    int bitCount_ = 0;
};

class CDlgImgRes : public platform::Dialog {
    Q_OBJECT
public:
    CDlgImgRes(const std::string& file, int page, int xDpi, int yDpi, QWidget* parent = nullptr);
    int XDpi() const;
    int YDpi() const;
};

class CRotateDlg : public platform::Dialog {
    Q_OBJECT
public:
    explicit CRotateDlg(QWidget* parent = nullptr);
    double angle = kRotateDefaultAngle;
    int mode = kRotateExpand;
    // Reads the controls; false (with the framework's message) when the angle is not a number.
    bool Exchange();
};

class CThresholdDlg : public platform::Dialog {
    Q_OBJECT
public:
    CThresholdDlg(int level, bool showText, const platform::Rect& where, QWidget* parent = nullptr);
    int Level() const;
    // The dialog's place when Preview ended it.
    platform::Rect Where() const { return where_; }

private:
    QSlider* slider_ = nullptr;
    platform::Rect where_;
};

// Installs the dialogs for the page-image side: the image dialogs, the threshold confirmation of grey
// pages, and the PDF conversion's question and progress window.
void InstallImageDialogs();
void UninstallImageDialogs();

} // namespace images
