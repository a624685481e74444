/*
 * Builds the Qt windows for image information, resolution correction, rotation, thresholding and
 * PDF conversion, and offers them to the imaging code through hooks. InstallImageDialogs registers
 * two long-lived objects and one function. A question asked through them builds a dialog on the
 * stack, blocks until it closes, and returns the answers through pointers. Controls carry numeric
 * ids, and the dialogs read and write much of their text and checked state by id. The information
 * dialog needs its source and file details set before Start, which fills it. The PDF progress
 * window is the exception: it stays open between two calls.
 */
#include "images/ui/ImageDialogs.h"

#include "images/Gear.h"
#include "images/ImageFiles.h"
#include "images/ui/PreviewWnd.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace images {

namespace {

// Unit labels of the image information.
constexpr unsigned kIdsPixels = 59712, kIdsDpi = 59713, kIdsInches = 59714, kIdsMm = 59715, kIdsDpmm = 59716;
// Control ids.
enum : int {
    IDC_TITLE = 1088,
    IDC_PAGE = 1089,
    IDC_TYPE = 1090,
    IDC_FOLDER = 1091,
    IDC_BITS = 1093,
    IDC_WIDTH = 1094,
    IDC_WIDTH_UNIT = 1095,
    IDC_HEIGHT = 1096,
    IDC_HEIGHT_UNIT = 1097,
    IDC_XRES = 1098,
    IDC_XRES_UNIT = 1099,
    IDC_YRES = 1100,
    IDC_YRES_UNIT = 1101,
    // The three unit ids must stay consecutive and in this order. The difference from the first is
    // both the unit number passed to Compute and the value saved in the preferences: 1058 - 1056 =
    // 2 for millimetres.
    IDC_UNIT_PIXEL = 1056,
    IDC_UNIT_INCH = 1057,
    IDC_UNIT_MM = 1058,
    IDC_PREVIEW = 1119,
    IDC_EDIT_X = 1152,
    IDC_EDIT_Y = 1153,
    IDC_SLIDER = 1156,
    IDC_EXPLANATION = 2033,
    IDC_PREVIEW_BUTTON = 2012,
    // These repeat the numbers of the pixel and inch buttons. That works because ids are
    // registered per dialog and the two sets never sit on the same one.
    IDC_CLIP = 1056,
    IDC_EXPAND = 1057,
};

// Makes an empty label that the dialog owns and registers its id, so that the text can be set
// later through SetDlgItemText without keeping a pointer.
QLabel* Value(platform::Dialog* d, int id) {
    auto* label = new QLabel(d);
    d->SetControlId(label, id);
    return label;
}

std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

// --- Image Info ------------------------------------------------------------------------------------------

CImageInfoDlg::CImageInfoDlg(QWidget* parent) : platform::Dialog(parent) {
    setWindowTitle("Image Info");
    auto* outer = new QHBoxLayout(this);
    preview_ = new CPreviewWnd(this);
    // The size has to be fixed here, since Start runs before the dialog is shown and the preview
    // picks its scale from its current width and height.
    preview_->setFixedSize(160, 210);
    SetControlId(preview_, IDC_PREVIEW);
    outer->addWidget(preview_);
    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    form->addRow("Title:", Value(this, IDC_TITLE));
    form->addRow("Page:", Value(this, IDC_PAGE));
    form->addRow("Type:", Value(this, IDC_TYPE));
    form->addRow("Folder:", Value(this, IDC_FOLDER));
    form->addRow("Bits Per Pixel:", Value(this, IDC_BITS));
    // The number and its unit are separate labels with their own ids, because a change of unit
    // replaces both texts.
    auto pair = [this](int value, int unit) {
        auto* row = new QHBoxLayout;
        row->addWidget(Value(this, value));
        row->addWidget(Value(this, unit));
        return row;
    };
    form->addRow("Width:", pair(IDC_WIDTH, IDC_WIDTH_UNIT));
    form->addRow("Height:", pair(IDC_HEIGHT, IDC_HEIGHT_UNIT));
    form->addRow("Horizontal Resolution:", pair(IDC_XRES, IDC_XRES_UNIT));
    form->addRow("Vertical Resolution:", pair(IDC_YRES, IDC_YRES_UNIT));
    right->addLayout(form);
    auto* unitBox = new QGroupBox("Unit", this);
    auto* unitRow = new QHBoxLayout(unitBox);
    auto* group = new QButtonGroup(this);
    const std::pair<int, const char*> units[] = {
        {IDC_UNIT_PIXEL, "Pixel"}, {IDC_UNIT_INCH, "Inch"}, {IDC_UNIT_MM, "Milimeter"}};
    for (auto [id, text] : units) {
        auto* radio = new QRadioButton(text, unitBox);
        SetControlId(radio, id);
        // The button's control id doubles as its group id; the group also keeps the three choices
        // exclusive.
        group->addButton(radio, id);
        unitRow->addWidget(radio);
    }
    // idClicked reports clicks by the user, not a button checked from code, which is why Start
    // calls FillValues itself after checking the saved unit.
    connect(group, &QButtonGroup::idClicked, this, [this](int) { FillValues(); });
    right->addWidget(unitBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The unit is saved only here, on OK. Closing the dialog in another way leaves the stored
    // choice as it was, even if the user has looked at other units.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        for (int id : {IDC_UNIT_PIXEL, IDC_UNIT_INCH, IDC_UNIT_MM})
            if (IsDlgButtonChecked(id))
                if (IPropertiesOwner* o = GetProgramOwner())
                    o->SetSettingInt(ProgSetting::kImageInfoChoice, id - IDC_UNIT_PIXEL);
        accept();
    });
    right->addWidget(buttons);
    outer->addLayout(right);
}

// Keeps only the pointer, so the image must stay alive while the dialog is in use. Setting one
// kind of source drops the other, so at most one is set when Start and FillValues choose between
// them.
void CImageInfoDlg::SetSourceImage(const TPageImage* image) {
    sourceImage_ = image;
    sourceGear_ = nullptr;
}

void CImageInfoDlg::SetSourceGear(CGear* gear) {
    sourceGear_ = gear;
    sourceImage_ = nullptr;
}

// Splits the path into folder, title and upper-case type: "/scans/a.b.tif" gives "/scans", "a.b"
// and "TIF". The members reach the labels only in Start, so this has to be called first.
void CImageInfoDlg::SetFileInfo(const std::string& path, int page) {
    const size_t slash = path.find_last_of('/');
    // With no slash, or with the only slash at the very front, there is no folder to show and the
    // whole path goes on as the title.
    if (slash == std::string::npos || slash == 0) {
        folder_.clear();
        title_ = path;
    } else {
        folder_ = path.substr(0, slash);
        title_ = path.substr(slash + 1);
    }
    const size_t dot = title_.find_last_of('.');
    // A name without a dot, or with its only dot in front, such as ".scan", has no type and keeps
    // its full text as title.
    if (dot == std::string::npos || dot == 0) {
        type_.clear();
    } else {
        type_ = title_.substr(dot + 1);
        // The cast to unsigned char is required: toupper is undefined for negative values, which
        // bytes above 127 become where char is signed.
        for (char& c : type_)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        title_ = title_.substr(0, dot);
    }
    page_ = page;
}

CImageInfoDlg::Values CImageInfoDlg::Compute(const TBitmapInfoHeader& h, int unit) {
    Values v;
    // The header stores pixels per metre and an inch is 0.0254 m: 11811 * 0.0254 = 299.9994,
    // rounded to 300 dpi. Truncation would show 299.
    const int xDpi = static_cast<int>(std::lround(h.biXPelsPerMeter * 0.0254));
    const int yDpi = static_cast<int>(std::lround(h.biYPelsPerMeter * 0.0254));
    // The height in a bitmap header is negative when rows are stored from the top down; only its
    // size matters here.
    const int width = h.biWidth, height = std::abs(h.biHeight);
    switch (unit) {
    case 1:
        // A header without a resolution has no size in inches.
        v.width = xDpi ? Format("%.1f", double(width) / xDpi) : "-";
        v.height = yDpi ? Format("%.1f", double(height) / yDpi) : "-";
        v.xResolution = std::to_string(xDpi);
        v.yResolution = std::to_string(yDpi);
        v.sizeUnit = platform::LoadString(kIdsInches);
        v.resolutionUnit = platform::LoadString(kIdsDpi);
        break;
    case 2:
        // Worked from pixels per metre directly, not from the rounded dpi: 2480 pixels at 11811
        // per metre are 0.20997 m, shown as 210. Without a resolution a dash stands in for the
        // division by zero.
        v.width =
            h.biXPelsPerMeter ? std::to_string(std::lround(double(width) / h.biXPelsPerMeter * 1000)) : "-";
        v.height =
            h.biYPelsPerMeter ? std::to_string(std::lround(double(height) / h.biYPelsPerMeter * 1000)) : "-";
        // Pixels per millimetre, with 500 added so that the integer division rounds to nearest:
        // 11811 gives 12311 / 1000 = 12.
        v.xResolution = std::to_string((h.biXPelsPerMeter + 500) / 1000);
        v.yResolution = std::to_string((h.biYPelsPerMeter + 500) / 1000);
        v.sizeUnit = platform::LoadString(kIdsMm);
        v.resolutionUnit = platform::LoadString(kIdsDpmm);
        break;
    default:
        v.width = std::to_string(width);
        v.height = std::to_string(height);
        v.xResolution = std::to_string(xDpi);
        v.yResolution = std::to_string(yDpi);
        v.sizeUnit = platform::LoadString(kIdsPixels);
        v.resolutionUnit = platform::LoadString(kIdsDpi);
        break;
    }
    return v;
}

// Call this after the setters and before exec. Without a source it returns early, leaving the
// labels empty and no unit checked.
void CImageInfoDlg::Start() {
    if (sourceGear_)
        preview_->ShowGear(*sourceGear_, false);
    else if (sourceImage_)
        preview_->ShowPageImage(sourceImage_);
    else
        return;
    // The clamp keeps a stored value outside 0 to 2 from naming a control that is not a unit
    // button.
    const int unit = std::clamp(prefs::GetSettingInt(GetProgramOwner(), ProgSetting::kImageInfoChoice), 0, 2);
    CheckDlgButton(IDC_UNIT_PIXEL + unit, 1);
    SetDlgItemText(IDC_TITLE, title_);
    SetDlgItemText(IDC_PAGE, std::to_string(page_));
    SetDlgItemText(IDC_TYPE, type_);
    SetDlgItemText(IDC_FOLDER, folder_);
    FillValues();
}

// Runs once from Start and again on each unit click. It takes the header from the current source
// every time and leaves the labels alone when there is none.
void CImageInfoDlg::FillValues() {
    const TBitmapInfoHeader* header = sourceGear_    ? sourceGear_->GetImageHeader()
                                      : sourceImage_ ? GetImageHeader(sourceImage_)
                                                     : nullptr;
    if (!header)
        return;
    // Pixels apply when no button is checked.
    int unit = 0;
    for (int id : {IDC_UNIT_PIXEL, IDC_UNIT_INCH, IDC_UNIT_MM})
        if (IsDlgButtonChecked(id))
            unit = id - IDC_UNIT_PIXEL;
    const Values v = Compute(*header, unit);
    // A bit count given through SetBitCount takes precedence over the header's; zero means that
    // none was given.
    SetDlgItemText(IDC_BITS, std::to_string(bitCount_ ? bitCount_ : header->biBitCount));
    SetDlgItemText(IDC_WIDTH, v.width);
    SetDlgItemText(IDC_HEIGHT, v.height);
    SetDlgItemText(IDC_XRES, v.xResolution);
    SetDlgItemText(IDC_YRES, v.yResolution);
    SetDlgItemText(IDC_WIDTH_UNIT, v.sizeUnit);
    SetDlgItemText(IDC_HEIGHT_UNIT, v.sizeUnit);
    SetDlgItemText(IDC_XRES_UNIT, v.resolutionUnit);
    SetDlgItemText(IDC_YRES_UNIT, v.resolutionUnit);
}

// --- Image Resolution Correction --------------------------------------------------------------------------

CDlgImgRes::CDlgImgRes(const std::string& file, int page, int xDpi, int yDpi, QWidget* parent)
    : platform::Dialog(parent) {
    setWindowTitle("Image Resolution Correction");
    auto* layout = new QFormLayout(this);
    layout->addRow(
        new QLabel("These values seems to be improper. Recognition can fail. Set new values.", this));
    layout->addRow("File:", Value(this, IDC_TITLE));
    layout->addRow("Page:", Value(this, IDC_PAGE));
    auto* x = new QLineEdit(QString::number(xDpi), this);
    auto* y = new QLineEdit(QString::number(yDpi), this);
    // The validator limits typing to whole numbers up to 99999. It does not stop OK on an empty
    // field, so XDpi and YDpi can return 0.
    for (QLineEdit* e : {x, y})
        e->setValidator(new QIntValidator(0, 99999, e));
    SetControlId(x, IDC_EDIT_X);
    SetControlId(y, IDC_EDIT_Y);
    // One value typed sets both; the vertical one can then be changed on its own.
    connect(x, &QLineEdit::textEdited, y,
            [y](const QString& text) { y->setText(QString::number(text.toInt())); });
    layout->addRow("Horizontal (dpi):", x);
    layout->addRow("Vertical (dpi):", y);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
    SetDlgItemText(IDC_TITLE, file);
    SetDlgItemText(IDC_PAGE, std::to_string(page));
}

// atoi turns empty text into 0, so a caller has to be ready for that value as well as for a typed
// zero.
int CDlgImgRes::XDpi() const {
    return std::atoi(GetDlgItemText(IDC_EDIT_X).c_str());
}
int CDlgImgRes::YDpi() const {
    return std::atoi(GetDlgItemText(IDC_EDIT_Y).c_str());
}

// --- Rotate ----------------------------------------------------------------------------------------------

CRotateDlg::CRotateDlg(QWidget* parent) : platform::Dialog(parent) {
    setWindowTitle("Rotate");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The angle and mode members already hold their defaults from the class definition, and the
    // controls copy them here. Changing the members later does not move the controls; Exchange
    // carries values only from the controls back to the members.
    auto* edit = new QLineEdit(QString::number(angle), this);
    SetControlId(edit, IDC_EDIT_X);
    form->addRow("Angle in degrees", edit);
    layout->addLayout(form);
    auto* box = new QGroupBox("Mode", this);
    auto* row = new QVBoxLayout(box);
    auto* clip = new QRadioButton("&Clip image", box);
    auto* expand = new QRadioButton("E&xpand image", box);
    SetControlId(clip, IDC_CLIP);
    SetControlId(expand, IDC_EXPAND);
    row->addWidget(clip);
    row->addWidget(expand);
    layout->addWidget(box);
    CheckDlgButton(mode == kRotateClip ? IDC_CLIP : IDC_EXPAND, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes through Exchange first, so an unreadable angle shows the message and leaves the
    // dialog open with the typed text.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Exchange())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Nothing is stored until the angle has been accepted, so a failed call leaves both angle and mode
// as they were.
bool CRotateDlg::Exchange() {
    bool ok = false;
    const double value = QString::fromStdString(GetDlgItemText(IDC_EDIT_X)).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        platform::ShowMessage("Please enter a number.", platform::MB_ICONEXCLAMATION);
        return false;
    }
    angle = value;
    mode = IsDlgButtonChecked(IDC_CLIP) ? kRotateClip : kRotateExpand;
    return true;
}

// --- Thresholding ------------------------------------------------------------------------------------------

CThresholdDlg::CThresholdDlg(int level, bool showText, const platform::Rect& where, QWidget* parent)
    : platform::Dialog(parent), where_(where) {
    setWindowTitle("Thresholding");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        "This image was scanned and saved as a gray image and need to be converted to black and white.",
        this);
    text->setWordWrap(true);
    SetControlId(text, IDC_EXPLANATION);
    text->setVisible(showText);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Lightest", this));
    slider_ = new QSlider(Qt::Horizontal, this);
    // The range comes before the value: a new slider runs from 0 to 99 and would cut a level of
    // 128 down to 99.
    slider_->setRange(0, 255);
    slider_->setValue(level);
    SetControlId(slider_, IDC_SLIDER);
    row->addWidget(slider_);
    row->addWidget(new QLabel("Darkest", this));
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with the action role triggers neither accepted nor rejected, so it needs a handler
    // of its own to end the dialog.
    QPushButton* preview = buttons->addButton("Preview", QDialogButtonBox::ActionRole);
    connect(preview, &QPushButton::clicked, this, [this] {
        const QRect g = geometry();
        // QRect::right() and bottom() name the last pixel inside, while where_ keeps the edge
        // after it. For left 100 and width 300, right() is 399 and 400 is stored, so the
        // constructor gets 400 - 100 = 300 back.
        where_ = platform::Rect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
        done(kThresholdPreview);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Equal left and right edges mean that no place was remembered, and the window system chooses
    // one.
    if (where_.left != where_.right)
        setGeometry(where_.left, where_.top, where_.right - where_.left, where_.bottom - where_.top);
}

int CThresholdDlg::Level() const {
    return slider_->value();
}

// --- installation ------------------------------------------------------------------------------------------

namespace {

// Gives null when no window of the application is active; the dialog then opens without a parent.
QWidget* Owner() {
    return QApplication::activeWindow();
}

class WidgetImageDialogs : public ImageDialogUi {
public:
    // The outputs are written only after OK, so a cancelled dialog leaves the caller's angle and
    // mode untouched.
    bool AskRotation(double* angle, int* mode) override {
        CRotateDlg dialog(Owner());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *angle = dialog.angle;
        *mode = dialog.mode;
        return true;
    }
    // The level is written back however the dialog ends, Cancel included; the place is written
    // only for Preview. Passing both in again reopens the dialog with the same slider position and
    // the same geometry.
    int AskThreshold(int* level, bool showText, platform::Rect* where) override {
        CThresholdDlg dialog(*level, showText, *where, Owner());
        const int end = dialog.exec();
        *level = dialog.Level();
        // kThresholdPreview has to differ from QDialog's Accepted and Rejected codes, because all
        // three arrive through the same exec result.
        if (end == kThresholdPreview) {
            *where = dialog.Where();
            return kThresholdPreview;
        }
        return end == QDialog::Accepted ? kThresholdOk : kThresholdCancel;
    }
    // The image is borrowed for the length of this call: exec blocks, and the dialog that holds
    // the pointer is gone on return.
    void ShowImageInfo(const TPageImage* image, int bitCount, const std::string& path, int page) override {
        CImageInfoDlg dialog(Owner());
        dialog.SetSourceImage(image);
        dialog.SetBitCount(bitCount);
        dialog.SetFileInfo(path, page);
        dialog.Start();
        dialog.exec();
    }
    bool AskResolution(const std::string& file, int page, int* xDpi, int* yDpi) override {
        CDlgImgRes dialog(file, page, *xDpi, *yDpi, Owner());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *xDpi = dialog.XDpi();
        *yDpi = dialog.YDpi();
        return true;
    }
};

class WidgetPdfConversionUi : public PdfConversionUi {
public:
    bool AskExistingTiff(const std::string& tiffPath, int* choice) override {
        platform::Dialog dialog(Owner());
        dialog.setWindowTitle("PDF to Tiff conversion");
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel("File already exists:", &dialog));
        layout->addWidget(new QLabel(QString::fromStdString(tiffPath), &dialog));
        layout->addWidget(new QLabel("It seems to be previously converted version of this pdf.", &dialog));
        // Radio buttons with the same parent exclude each other by default, so no button group is
        // needed. Converting again is the preset answer.
        auto* again = new QRadioButton("Delete this file and convert PDF again.", &dialog);
        auto* use = new QRadioButton("Don't convert PDF, just use this file.", &dialog);
        again->setChecked(true);
        layout->addWidget(again);
        layout->addWidget(use);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        // The choice is left unset on Cancel, so the caller must look at the return value first.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *choice = use->isChecked() ? kPdfUseExisting : kPdfConvertAgain;
        return true;
    }
    // Uses show instead of exec, because control must return to the caller for the conversion to
    // run. The window stays until CloseProgress, and a second call replaces it.
    void ShowProgress(const std::string& pdfPath, const std::string& tiffPath) override {
        progress_ = std::make_unique<QDialog>(Owner());
        progress_->setWindowTitle("PDF to Tiff conversion");
        auto* layout = new QVBoxLayout(progress_.get());
        layout->addWidget(new QLabel("Brevisto is converting to TIFF the PDF file:", progress_.get()));
        layout->addWidget(new QLabel(QString::fromStdString(pdfPath), progress_.get()));
        layout->addWidget(new QLabel("Converted file will be saved as ", progress_.get()));
        layout->addWidget(new QLabel(QString::fromStdString(tiffPath), progress_.get()));
        layout->addWidget(new QLabel("Please wait...", progress_.get()));
        progress_->show();
        // Ghostscript holds the thread: the window gets its first paint now.
        QApplication::processEvents();
    }
    // Does nothing when no progress window is open, so it may be called more than once.
    void CloseProgress() override { progress_.reset(); }

private:
    std::unique_ptr<QDialog> progress_;
};

// The object is created on first use and lives until the program exits, so the pointer given to
// SetImageDialogUi does not dangle.
WidgetImageDialogs& Dialogs() {
    static WidgetImageDialogs dialogs;
    return dialogs;
}

WidgetPdfConversionUi& PdfUi() {
    static WidgetPdfConversionUi ui;
    return ui;
}

// Works on a copy of the level, because AskThreshold changes its argument even on Cancel. The
// caller's value changes only with OK, and with no dialogs installed the answer is false.
bool ConfirmThreshold(int* level) {
    ImageDialogUi* ui = GetImageDialogUi();
    int chosen = *level;
    platform::Rect where;
    if (!ui || ui->AskThreshold(&chosen, true, &where) != kThresholdOk)
        return false;
    *level = chosen;
    return true;
}

} // namespace

// ConfirmThreshold looks up the image dialogs again at each call, so it uses whichever object is
// registered at that moment.
void InstallImageDialogs() {
    SetImageDialogUi(&Dialogs());
    SetPdfConversionUi(&PdfUi());
    SetConfirmThresholdHook(&ConfirmThreshold);
}

// Clears all three hooks but keeps the static objects, so the dialogs can be installed again
// later.
void UninstallImageDialogs() {
    SetImageDialogUi(nullptr);
    SetPdfConversionUi(nullptr);
    SetConfirmThresholdHook(nullptr);
}

} // namespace images
