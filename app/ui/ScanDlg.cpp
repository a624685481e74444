/*
 * Runs the scanning dialog and the small choice dialogs around it. A preview pass fills prescan_
 * and its straightened copy deskewed_, from which come the skew angle, the suggested resolution
 * and the crop rectangle. OnScan uses these settings for a page, and then either asks for the next
 * page or ends in Complete, while a feeder scan goes through a temporary file in ScanFeeder.
 * Finished images gather in pages_, which the dialog owns until TakePages hands them over. A
 * flatbed run spans several calls of OnScan, so runActive_, remaining_ and target_ carry its
 * progress between them.
 */
#include "app/ui/ScanDlg.h"

#include "app/ui/CheckedMessageBox.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/Rotation.h"
#include "images/ScanRules.h"
#include "images/Scanner.h"
#include "images/ui/PreviewWnd.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace app {

using namespace images;

namespace {

// Entries of the string table. The two texts given to Formatted, for loading and for scanning a
// page, carry number placeholders, and so does kIdsScanAt, which OnScan fills in itself.
constexpr unsigned kIdsInitializing = 24624, kIdsPrescanning = 24635, kIdsNotReady = 24633,
                   kIdsFeederScanning = 24625, kIdsFeederNotReady = 24626, kIdsLoadError = 24628,
                   kIdsLoadingPage = 24629, kIdsDeskewingAll = 24630, kIdsScanningPage = 24631,
                   kIdsScanning = 24632, kIdsDeskewingPage = 24685, kIdsManual = 24622, kIdsAutomatic = 24623,
                   kIdsScanAt = 306, kIdsScanningCaption = 333, kIdsReset = 24748, kIdsIgnore = 24600;
// Defaults of the Default button.
constexpr int kDefaultResolution = 350;
constexpr int kDefaultBrightness = -15;
// The list's brightness runs ten times the slider.
constexpr int kBrightnessFactor = 10;
// The preview and the flatbed pages are both requested at this depth and reduced to black and
// white afterwards, with a threshold computed from the image itself.
constexpr int kScanDepth = 8;
// Source list entries.
constexpr int kSourceManual = 0, kSourceFeeder = 1;

// Puts a and b into the text in order of appearance: "%u of %u" with 2 and 5 becomes "2 of 5".
// Both numbers must use the same kind of placeholder, since each kind is searched in a pass of its
// own that starts again with a.
std::string Formatted(unsigned id, int a, int b) {
    std::string format = platform::LoadString(id);
    for (const char* placeholder : {"%u", "%d"}) {
        for (int value : {a, b}) {
            // The replaced placeholder is gone from the text, so the same search finds the next
            // one for b. A text with a single placeholder shows a and drops b.
            const size_t at = format.find(placeholder);
            if (at != std::string::npos)
                format.replace(at, 2, std::to_string(value));
        }
    }
    return format;
}

IPropertiesOwner* Owner() {
    return GetProgramOwner();
}

} // namespace

// Builds and connects the controls first and loads the stored preferences afterwards, so setting a
// box here already runs its handler. The handlers of Deskew, Invert Image and Cropping test
// prescanDone_ for that reason, because no image exists yet.
CScanDlg::CScanDlg(QWidget* parent) : platform::Dialog(parent) {
    setWindowTitle("Scan");
    auto* outer = new QHBoxLayout(this);
    preview_ = new CPreviewWnd(this);
    preview_->setFixedSize(220, 290);
    SetControlId(preview_, 1088);
    outer->addWidget(preview_);
    auto* right = new QVBoxLayout;
    auto* buttons = new QHBoxLayout;
    auto* scan = new QPushButton("&Scan", this);
    auto* prev = new QPushButton("&Preview", this);
    auto* def = new QPushButton("&Default", this);
    auto* cancel = new QPushButton("Cancel", this);
    scan->setDefault(true);
    // EnableButtons reaches the four buttons through these ids, so a changed id must be changed
    // there too.
    SetControlId(scan, 1024);
    SetControlId(prev, 1025);
    SetControlId(def, 1026);
    SetControlId(cancel, 2);
    for (QPushButton* b : {scan, prev, def, cancel})
        buttons->addWidget(b);
    connect(scan, &QPushButton::clicked, this, &CScanDlg::OnScan);
    connect(prev, &QPushButton::clicked, this, &CScanDlg::OnPreview);
    connect(def, &QPushButton::clicked, this, &CScanDlg::OnDefault);
    connect(cancel, &QPushButton::clicked, this, &CScanDlg::reject);
    right->addLayout(buttons);

    auto* form = new QFormLayout;
    resolutionBar_ = new QScrollBar(Qt::Horizontal, this);
    resolutionBar_->setRange(kMinScanDpi, kMaxScanDpi);
    resolutionBar_->setPageStep(25);
    resolutionText_ = new QLabel(this);
    SetControlId(resolutionBar_, 1169);
    SetControlId(resolutionText_, 1089);
    // This signal arrives after the slider has moved but before the value follows, so a new slider
    // position set here replaces the plain step of 25 with the one ResolutionPageStep picks.
    connect(resolutionBar_, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub) {
            resolutionBar_->setSliderPosition(
                ResolutionPageStep(resolutionBar_->value(), action == QAbstractSlider::SliderPageStepAdd));
        }
    });
    connect(resolutionBar_, &QScrollBar::valueChanged, this, [this](int v) {
        resolution_ = v;
        ShowResolution();
    });
    form->addRow("Resolution", resolutionBar_);
    form->addRow("", resolutionText_);
    brightnessBar_ = new QScrollBar(Qt::Horizontal, this);
    brightnessBar_->setRange(-100, 100);
    brightnessBar_->setPageStep(10);
    brightnessText_ = new QLabel(this);
    SetControlId(brightnessBar_, 1170);
    SetControlId(brightnessText_, 1097);
    connect(brightnessBar_, &QScrollBar::valueChanged, this, [this](int) { ShowBrightness(); });
    form->addRow("Brightness", brightnessBar_);
    form->addRow("", brightnessText_);
    right->addLayout(form);

    auto* automatic = new QGroupBox("Automatic", this);
    auto* grid = new QGridLayout(automatic);
    auto check = [this, grid](const char* text, int id, int row, int column) {
        auto* box = new QCheckBox(text, this);
        SetControlId(box, id);
        grid->addWidget(box, row, column);
        return box;
    };
    autoResolution_ = check("&Resolution", 1045, 0, 0);
    cropping_ = check("&Cropping", 1042, 0, 1);
    previewAtOpen_ = check("&Preview", 1041, 1, 0);
    deskew_ = check("&Deskew", 1040, 1, 1);
    invert_ = check("&Invert Image", 1043, 2, 0);
    right->addWidget(automatic);
    connect(autoResolution_, &QCheckBox::toggled, this, [this] { OnAutoResolution(); });
    connect(cropping_, &QCheckBox::toggled, this, [this] { OnCropping(); });
    // Swaps the picture shown without computing anything, as AfterPrescan keeps both the straight
    // and the skewed version.
    connect(deskew_, &QCheckBox::toggled, this, [this] {
        if (prescanDone_)
            preview_->ShowImage(deskew_->isChecked() ? *deskewed_ : *prescan_, true);
    });
    // Changes just the display of the preview. The page itself is inverted in OnScan after it has
    // been scanned.
    connect(invert_, &QCheckBox::toggled, this, [this] {
        if (prescanDone_)
            preview_->SetInvertedDisplay(!preview_->InvertedDisplay());
    });

    auto* pages = new QHBoxLayout;
    pages->addWidget(new QLabel("Pages", this));
    pageCount_ = new QSpinBox(this);
    pageCount_->setRange(1, kMaxPages);
    SetControlId(pageCount_, 1152);
    pages->addWidget(pageCount_);
    source_ = new QComboBox(this);
    source_->addItem(QString::fromStdString(platform::LoadString(kIdsManual)));
    source_->addItem(QString::fromStdString(platform::LoadString(kIdsAutomatic)));
    SetControlId(source_, 1137);
    pages->addWidget(source_);
    multiple_ = new QCheckBox("Multiple", this);
    SetControlId(multiple_, 1046);
    // With Multiple the run has no fixed length, so the page count is greyed out and the user ends
    // the run in the next-page dialog.
    connect(multiple_, &QCheckBox::toggled, this, [this](bool on) { pageCount_->setEnabled(!on); });
    pages->addWidget(multiple_);
    right->addLayout(pages);
    status_ = new QLabel(this);
    SetControlId(status_, 1094);
    right->addWidget(status_);
    outer->addLayout(right);

    // The preferences of the last completed scan.
    const uint32_t flags = prefs::GetSettingDword(Owner(), ProgSetting::kScanOptions);
    manualResolution_ = prefs::GetSettingInt(Owner(), ProgSetting::kScanResolution);
    // A stored value outside the scan range, such as 0, is replaced by the default of 350 rather
    // than moved to the nearest limit.
    if (manualResolution_ < kMinScanDpi || manualResolution_ > kMaxScanDpi)
        manualResolution_ = kDefaultResolution;
    resolution_ = manualResolution_;
    brightnessBar_->setValue(
        std::clamp(prefs::GetSettingInt(Owner(), ProgSetting::kScanBrightness), -100, 100));
    // The clamp keeps a stray stored number from selecting an entry the two-item list does not
    // have.
    source_->setCurrentIndex(std::clamp(prefs::GetSettingInt(Owner(), ProgSetting::kScanDialogValue), 0, 1));
    deskew_->setChecked(flags & FLAG_DESKEW);
    previewAtOpen_->setChecked(flags & FLAG_PREVIEW);
    cropping_->setChecked(flags & FLAG_CROPPING);
    invert_->setChecked(flags & FLAG_INVERT);
    autoResolution_->setChecked(flags & FLAG_AUTO_RESOLUTION);
    multiple_->setChecked(flags & FLAG_MULTIPLE);
    pageCount_->setEnabled(!multiple_->isChecked());
    cropping_->setEnabled(false); // no preview scan yet
    resolutionBar_->setValue(resolution_);
    // The labels need these direct calls because a bar emits no signal when the value set equals
    // the one it already has, as with a stored brightness of 0.
    ShowResolution();
    ShowBrightness();
    // Needed even after the box was loaded, since an unchecked box that stays unchecked emits no
    // toggled signal.
    OnAutoResolution();
    setMouseTracking(true);
    preview_->setMouseTracking(true); // hovering over the preview shows which edges a press grabs
}

// Frees the preview images and those pages that were not fetched with TakePages.
CScanDlg::~CScanDlg() {
    ReleasePrescan();
    DiscardPages();
}

// Moves the pages out by swapping, so pages_ is left empty and the destructor cannot free them.
// The caller must free them from here on.
std::vector<TPageImage*> CScanDlg::TakePages() {
    std::vector<TPageImage*> out;
    out.swap(pages_);
    return out;
}

std::string CScanDlg::Status() const {
    return status_->text().toStdString();
}

// An id of 0 clears the status line.
void CScanDlg::SetStatus(unsigned id) {
    status_->setText(id ? QString::fromStdString(platform::LoadString(id)) : QString());
}

// Switched off around a scan so that no second one can be started meanwhile. Each way out of a
// scan has to switch the buttons on again.
void CScanDlg::EnableButtons(bool on) {
    for (int id : {1024, 1025, 1026, 2})
        EnableDlgItem(id, on);
}

void CScanDlg::ShowResolution() {
    resolutionText_->setText(QString::asprintf("%u dpi", unsigned(resolution_)));
}

// The sign is always printed except for zero: -15 shows as "-15 %", 20 as "+20 %" and 0 as a bare
// "0".
void CScanDlg::ShowBrightness() {
    const int v = brightnessBar_->value();
    brightnessText_->setText(v == 0 ? QString("0") : QString::asprintf("%+d %%", v));
}

// Sets the resolution from code. The bar's signal is blocked because resolution_ is already set
// and clamped, and the label is refreshed directly instead.
void CScanDlg::SetResolution(int dpi) {
    resolution_ = std::clamp(dpi, kMinScanDpi, kMaxScanDpi);
    const QSignalBlocker block(resolutionBar_);
    resolutionBar_->setValue(resolution_);
    ShowResolution();
}

void CScanDlg::ReadControls() {
    resolution_ = resolutionBar_->value();
}

// deskewed_ may be the very same handle as prescan_, so it is freed separately only when it
// differs; otherwise one image would be freed twice. prescanSkew_ is kept on purpose, as OnScan
// turns the full page by it after calling this.
void CScanDlg::ReleasePrescan() {
    if (deskewed_ && deskewed_ != prescan_)
        FreeImageHandle(&deskewed_);
    deskewed_ = nullptr;
    if (prescan_)
        FreeImageHandle(&prescan_);
    prescanDone_ = false;
}

void CScanDlg::DiscardPages() {
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it)
        FreeImage(*it);
    pages_.clear();
}

// The automatic preview is started from the event loop, so the show event finishes before the scan
// begins. shownOnce_ stops it from running again when the dialog is hidden and shown later.
void CScanDlg::showEvent(QShowEvent* event) {
    platform::Dialog::showEvent(event);
    if (!shownOnce_ && previewAtOpen_->isChecked())
        QTimer::singleShot(0, this, &CScanDlg::OnPreview);
    shownOnce_ = true;
}

// Scans the whole area at the low preview resolution and passes the result to AfterPrescan. The
// old preview and its angle are dropped first, so after a failure nothing stale is left for OnScan
// to use. A failure also frees the pages collected so far.
void CScanDlg::OnPreview() {
    ReadControls();
    preview_->Clear();
    prescanSkew_ = 0;
    ReleasePrescan();
    SetStatus(kIdsInitializing);
    AddScanCap(kScanCapContrast, 0);
    // The slider's -15 is sent as -150.
    AddScanCap(kScanCapBrightness, brightnessBar_->value() * kBrightnessFactor);
    AddScanCap(kScanCapXRes, kPrescanDpi);
    AddScanCap(kScanCapYRes, kPrescanDpi);
    AddScanCap(kScanCapDepth, kScanDepth);
    SetScanFrame(0, 0, kWholeScanArea, kWholeScanArea);
    SetStatus(kIdsPrescanning);
    EnableButtons(false);
    // A return of 0 is not enough by itself: the handle must also hold an image, because the
    // threshold below reads it.
    if (AcquireScanImage(false, &prescan_, true) != 0 || !ImageHandleHasImage(prescan_)) {
        if (prescan_)
            FreeImageHandle(&prescan_);
        DiscardPages();
        SetStatus(0);
        platform::ShowMessage(platform::LoadString(kIdsNotReady), platform::MB_ICONINFORMATION);
        EnableButtons(true);
        return;
    }
    // The grey preview becomes black and white with the paper set.
    ThresholdImageInPlace(*prescan_, AutoThreshold(*prescan_));
    InvertHandleImage(prescan_);
    SetStatus(0);
    EnableButtons(true);
    AfterPrescan();
}

// Prepares what the dialog derives from the preview: the straightened copy, the skew angle, the
// suggested resolution and the crop. If the copy cannot be made, deskewed_ stays an alias of
// prescan_, so the Deskew box still has a picture to show.
void CScanDlg::AfterPrescan() {
    deskewed_ = prescan_;
    int spacing = 0;
    TImageHandle copy = NewImageHandle();
    if (copy && (*copy = NewImage()) != nullptr && CopyImage(*copy, *prescan_) == kImageOk) {
        deskewed_ = copy;
        // One call yields two results: the angle as the return value and the measured spacing,
        // from which the resolution is suggested.
        prescanSkew_ = DetectSkew(deskewed_, true, &spacing, resolution_);
        suggested_ = SuggestFromPrescan(spacing, resolution_);
        // Without a measured spacing there is no basis for a suggestion, so the automatic choice
        // is greyed out and unchecked.
        autoResolution_->setEnabled(spacing > 0);
        if (spacing <= 0)
            autoResolution_->setChecked(false);
        // Must follow the assignment to suggested_. The call is made directly because the box
        // often keeps its state and then emits no signal.
        OnAutoResolution();
        if (prescanSkew_ != 0)
            RotateGearImage(deskewed_, prescanSkew_);
    } else if (copy) {
        FreeImageHandle(&copy);
    }
    preview_->ShowImage(deskew_->isChecked() ? *deskewed_ : *prescan_, true);
    // Has to be set before OnCropping, which leaves the crop empty while no preview is marked as
    // done.
    prescanDone_ = true;
    cropping_->setEnabled(true);
    OnCropping();
}

// Starts from an empty rectangle, so switching Cropping off, or finding no content, removes the
// crop. A rectangle drawn with the mouse is replaced as well.
void CScanDlg::OnCropping() {
    crop_ = QRect();
    if (prescanDone_ && cropping_->isChecked()) {
        QRect content;
        if (preview_->FindContentRect(&content))
            crop_ = content;
    }
    preview_->SetCropRect(crop_);
}

// Chooses between the suggestion and the manual value. With the box checked and a suggestion of
// 240 the scan uses 240; with no suggestion yet it uses manualResolution_, though the bar is
// disabled in both cases.
void CScanDlg::OnAutoResolution() {
    const bool automatic = autoResolution_->isChecked() && suggested_ > 0;
    SetResolution(automatic ? suggested_ : manualResolution_);
    resolutionBar_->setEnabled(!autoResolution_->isChecked());
}

// Leaves the Preview, Invert Image and automatic Resolution boxes as they are.
void CScanDlg::OnDefault() {
    manualResolution_ = kDefaultResolution;
    SetResolution(kDefaultResolution);
    brightnessBar_->setValue(kDefaultBrightness);
    source_->setCurrentIndex(kSourceManual);
    deskew_->setChecked(true);
    cropping_->setChecked(true);
    multiple_->setChecked(true);
    // Set directly, since a Multiple box that was already checked emits no signal to disable the
    // count.
    pageCount_->setEnabled(false);
}

// Lets the feeder write its sheets into one temporary file, then loads them page by page into
// pages_. A failure while counting or loading drops the pages already read, so the caller never
// gets part of a stack.
void CScanDlg::ScanFeeder() {
    EnableButtons(false);
    SetStatus(kIdsFeederScanning);
    const std::string path = QDir(QDir::tempPath()).filePath("~scantmp.tif").toStdString();
    // Removes a file left from an earlier scan, whose pages could otherwise be counted as new
    // ones.
    QFile::remove(QString::fromStdString(path));
    // Shared ending of the failures: the file goes, the user is told, and the dialog stays open
    // with its buttons usable again.
    auto fail = [&](unsigned message) {
        QFile::remove(QString::fromStdString(path));
        platform::ShowMessage(platform::LoadString(message), platform::MB_ICONINFORMATION);
        EnableButtons(true);
        SetStatus(0);
    };
    if (AcquireScanToFile(path.c_str(), false, true) != 0) {
        fail(kIdsFeederNotReady);
        return;
    }
    int count = 0;
    if (CountImageFilePages(path.c_str(), &count) != 0 || count <= 0) {
        DiscardPages();
        fail(kIdsLoadError);
        return;
    }
    // The smallest of the three wins: 12 pages in the file with 5 in the Pages box loads 5.
    count = std::min({count, pageCount_->value(), kMaxPages});
    for (int page = 1; page <= count; ++page) {
        status_->setText(QString::fromStdString(Formatted(kIdsLoadingPage, page, count)));
        TImageHandle handle = nullptr;
        if (LoadPageHandle(path.c_str(), page, &handle) != 0 || !ImageHandleHasImage(handle)) {
            if (handle)
                FreeImageHandle(&handle);
            DiscardPages();
            fail(kIdsLoadError);
            return;
        }
        // The image passes to pages_. Its slot in the handle is then cleared, so that freeing the
        // handle does not free the image with it.
        pages_.push_back(*handle);
        *handle = nullptr;
        FreeImageHandle(&handle);
    }
    QFile::remove(QString::fromStdString(path));
    if (deskew_->isChecked() && previewAtOpen_->isChecked()) {
        SetStatus(kIdsDeskewingAll);
        // The reference matters: the address of the vector's own element serves as the image
        // handle, so if the rotation puts another image in the slot, pages_ holds that one. Each
        // sheet is measured by itself because a feeder scan has no preview angle of its own.
        for (TPageImage*& page : pages_) {
            TPageImage** slot = &page;
            RotateGearImage(slot, DetectSkew(slot, false, nullptr, resolution_));
        }
    }
    EnableButtons(true);
    Complete();
}

// Scans one flatbed page, or hands over to ScanFeeder. It returns after each page and is entered
// again for a retry, for a changed resolution or when the user presses Scan for the next page;
// runActive_ tells these calls from the start of a new run.
void CScanDlg::OnScan() {
    ReadControls();
    SetStatus(kIdsInitializing);
    AddScanCap(kScanCapContrast, 0);
    AddScanCap(kScanCapBrightness, brightnessBar_->value() * kBrightnessFactor);
    AddScanCap(kScanCapXRes, resolution_);
    AddScanCap(kScanCapYRes, resolution_);
    AddScanCap(kScanCapDepth, kScanDepth);
    const bool feeder = source_->currentIndex() == kSourceFeeder;
    double frame[4];
    // QRect's right and bottom are the last pixels inside, so 1 is added to get outer edges: a
    // crop from 10 to 59 goes in as 10 and 60. The crop is switched off for the feeder and when no
    // preview is held.
    CropToFrame(prescanDone_ && !feeder, crop_.left(), crop_.top(), crop_.right() + 1, crop_.bottom() + 1,
                preview_->PreviewSize().width(), preview_->PreviewSize().height(), preview_->Scale(), frame);
    SetScanFrame(frame[0], frame[1], frame[2], frame[3]);
    SetStatus(0);
    if (feeder) {
        ScanFeeder();
        return;
    }
    EnableButtons(false);
    brightnessText_->setEnabled(false);
    source_->setEnabled(false);
    // A new run drops the old pages and reads the count once. Later changes to the Pages box do
    // not affect a run in progress.
    if (!runActive_) {
        DiscardPages();
        remaining_ = pageCount_->value();
        runActive_ = true;
    }
    // With 3 pages asked for and 1 scanned, remaining_ is 2 and the target stays 3. With Multiple,
    // remaining_ is not counted down, so the target moves ahead with each page.
    target_ = std::min(int(pages_.size()) + remaining_, kMaxPages);
    remaining_ = target_ - int(pages_.size());
    if (target_ < 2)
        SetStatus(kIdsScanning);
    else
        status_->setText(
            QString::fromStdString(Formatted(kIdsScanningPage, int(pages_.size()) + 1, target_)));

    TImageHandle handle = nullptr;
    bool ok = AcquireScanImage(false, &handle, true) == 0 && ImageHandleHasImage(handle);
    if (ok) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        ok = BinarizeImage(handle, AutoThreshold(*handle)) == kImageOk;
        QApplication::restoreOverrideCursor();
    }
    if (ok) {
        int spacing = 0;
        // The angle is ignored here because the page is turned by the one from the preview. Just
        // the spacing is wanted, for the resolution check.
        DetectSkew(handle, true, &spacing, resolution_);
        const int suggestion = SuggestFromScan(resolution_, spacing);
        // Asks only when the difference matters: at 350 dpi a suggestion of 300 is offered, one of
        // 345 is not. After two accepted suggestions the question stops, so rescans cannot go on
        // forever; a scan without a suggestion resets the counter.
        if (suggestion && std::abs(suggestion - resolution_) > 10 && acceptedSuggestions_ <= 1) {
            std::string text = platform::LoadString(kIdsScanAt);
            const size_t at = text.find("%d");
            if (at != std::string::npos)
                text.replace(at, 2, std::to_string(suggestion));
            CCheckedMessageBox box(this);
            if (box.ShowNoCheck(kIdsScanningCaption, text, kIdsReset, kIdsIgnore) == platform::IDYES) {
                ++acceptedSuggestions_;
                SetResolution(suggestion);
                // The page is thrown away and scanned again at the new resolution. The run stays
                // active, so earlier pages and the remaining count are kept.
                FreeImageHandle(&handle);
                EnableButtons(true);
                // Started from the event loop, so this call returns before the next scan begins
                // instead of nesting inside it.
                QTimer::singleShot(0, this, &CScanDlg::OnScan);
                return;
            }
        } else if (!suggestion) {
            acceptedSuggestions_ = 0;
        }
    }
    cropping_->setEnabled(prescanDone_);
    SetStatus(0);
    if (!ok) {
        if (handle)
            FreeImageHandle(&handle);
        std::string text = platform::LoadString(kIdsNotReady);
        if (!LastScanError().empty())
            text += "\n" + LastScanError();
        // Retry keeps the run and its pages and scans the same page again. Cancel gives up the
        // whole run and closes the dialog.
        if (platform::ShowMessage(text, platform::MB_RETRYCANCEL | platform::MB_ICONINFORMATION) ==
            platform::IDRETRY) {
            EnableButtons(true);
            QTimer::singleShot(0, this, &CScanDlg::OnScan);
        } else {
            runActive_ = false;
            DiscardPages();
            EnableButtons(true);
            platform::Dialog::reject();
        }
        return;
    }
    preview_->Clear();
    ReleasePrescan();
    // The angle outlives the preview images released above. It holds until the next OnPreview
    // resets it, so later pages scanned without a new preview are turned by the same amount.
    if (deskew_->isChecked() && prescanSkew_ != 0) {
        SetStatus(kIdsDeskewingPage);
        RotateGearImage(handle, prescanSkew_);
    }
    if (invert_->isChecked())
        InvertHandleImage(handle);
    // Stores the real scan resolution in the image, in pixels per metre: 300 dpi is about 11,811.
    SetImagePelsPerMeterX(*handle, DpiToPelsPerMeter(resolution_));
    SetImagePelsPerMeterY(*handle, DpiToPelsPerMeter(resolution_));
    // Ownership moves to pages_; clearing the slot keeps the image alive when the handle is freed.
    pages_.push_back(*handle);
    *handle = nullptr;
    FreeImageHandle(&handle);
    if (!multiple_->isChecked())
        --remaining_;
    if (int(pages_.size()) < target_ || multiple_->isChecked()) {
        if (int(pages_.size()) >= kMaxPages) {
            // Nothing more fits: the run ends with the pages it has.
            runActive_ = false;
            EnableButtons(true);
            Complete();
            return;
        }
        // When the askNextPage hook is set, it answers in place of the dialog and must return the
        // same SCAN_ codes.
        const int answer =
            askNextPage ? askNextPage(int(pages_.size())) : RunScanNextPage(this, int(pages_.size()));
        // Nothing is scanned here. The run stays active and the user presses Scan once the next
        // page is in place, after a fresh preview if that box is checked.
        if (answer == SCAN_NEXT) {
            EnableButtons(true);
            if (previewAtOpen_->isChecked())
                OnPreview();
            brightnessText_->setEnabled(!previewAtOpen_->isChecked());
            source_->setEnabled(!previewAtOpen_->isChecked());
        } else if (answer == SCAN_FINISH) {
            runActive_ = false;
            EnableButtons(true);
            Complete();
        } else {
            // Cancel drops the scanned pages but leaves the dialog open, and the next press of
            // Scan starts a new run.
            runActive_ = false;
            EnableButtons(true);
            DiscardPages();
        }
        return;
    }
    runActive_ = false;
    EnableButtons(true);
    Complete();
}

// Ends a successful scan: saves the preferences and closes with accept, leaving pages_ filled for
// TakePages.
void CScanDlg::Complete() {
    SetStatus(0);
    ReleasePrescan();
    preview_->Clear();
    crop_ = QRect();
    if (IPropertiesOwner* o = Owner()) {
        constexpr uint32_t kWritten =
            FLAG_DESKEW | FLAG_PREVIEW | FLAG_CROPPING | FLAG_INVERT | FLAG_AUTO_RESOLUTION | FLAG_MULTIPLE;
        // Clears just the six bits this dialog manages, so other options stored in the same number
        // survive.
        uint32_t flags = prefs::GetSettingDword(o, ProgSetting::kScanOptions) & ~kWritten;
        flags |= (deskew_->isChecked() ? FLAG_DESKEW : 0) | (previewAtOpen_->isChecked() ? FLAG_PREVIEW : 0) |
                 (cropping_->isChecked() ? FLAG_CROPPING : 0) | (invert_->isChecked() ? FLAG_INVERT : 0) |
                 (autoResolution_->isChecked() ? FLAG_AUTO_RESOLUTION : 0) |
                 (multiple_->isChecked() ? FLAG_MULTIPLE : 0);
        o->SetSettingDword(ProgSetting::kScanOptions, flags);
        o->SetSettingInt(ProgSetting::kScanResolution, manualResolution_);
        o->SetSettingInt(ProgSetting::kScanBrightness, brightnessBar_->value());
    }
    accept();
}

// Also reached with Escape, so the preview and the pages are freed however the user cancels.
void CScanDlg::reject() {
    ReleasePrescan();
    DiscardPages();
    platform::Dialog::reject();
}

// Converts a dialog position to one relative to the picture inside the preview. It is clamped to
// the picture, so a drag that leaves it sticks to the border.
QPoint CScanDlg::ToPreview(const QPoint& dialogPoint) const {
    const QPoint local = preview_->mapFrom(this, dialogPoint) - preview_->PreviewPosition();
    return QPoint(std::clamp(local.x(), 0, preview_->PreviewSize().width()),
                  std::clamp(local.y(), 0, preview_->PreviewSize().height()));
}

// Returns the edges within reach of the point, or 0. For a rectangle from 10 to 60 both ways the
// margin is 8, so the point (5, 62) lies near the left and the bottom edge and grabs that corner.
// Opposite edges are never returned together, as the margin is at most a quarter of the shorter
// side.
unsigned CScanDlg::CropHitTest(const QRect& r, const QPoint& point) {
    if (r.isEmpty())
        return 0;
    // The margin is 8 on a rectangle of some size, a quarter of its shorter side on a small one.
    constexpr int kGrabMargin = 8;
    constexpr int kSmallSide = 28;
    const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    const int shorter = std::min(rt - l, b - t);
    // The shorter side is rounded down to a multiple of 4 before the test: 32 gives the full
    // margin of 8, while 31 counts as 28 and gets 7. Below 4 the margin is 0 and no edge can be
    // grabbed.
    const int h = shorter / 4 * 4 > kSmallSide ? kGrabMargin : shorter / 4;
    const int x = point.x(), y = point.y();
    auto in = [](int v, int from, int to) { return v >= from && v < to; };
    unsigned edges = 0;
    if (in(x, l - h, l + h) && in(y, t - h, b + h))
        edges |= EDGE_LEFT;
    if (in(x, l - h, rt + h) && in(y, t - h, t + h))
        edges |= EDGE_TOP;
    if (in(x, rt - h, rt + h) && in(y, t - h, b + h))
        edges |= EDGE_RIGHT;
    if (in(x, l - h, rt + h) && in(y, b - h, b + h))
        edges |= EDGE_BOTTOM;
    return edges;
}

Qt::CursorShape CScanDlg::CropCursor(unsigned edges) {
    switch (edges) {
    case EDGE_LEFT:
    case EDGE_RIGHT:
        return Qt::SizeHorCursor;
    case EDGE_TOP:
    case EDGE_BOTTOM:
        return Qt::SizeVerCursor;
    case EDGE_LEFT | EDGE_TOP:
    case EDGE_RIGHT | EDGE_BOTTOM:
        return Qt::SizeFDiagCursor;
    case EDGE_TOP | EDGE_RIGHT:
    case EDGE_LEFT | EDGE_BOTTOM:
        return Qt::SizeBDiagCursor;
    // No edge in reach: the cross shows that a press starts a new rectangle.
    default:
        return Qt::CrossCursor;
    }
}

// While dragging, the cursor stays that of the grabbed edges, even if the pointer comes near
// others.
void CScanDlg::ShowCropCursor(const QPoint& dialogPoint) {
    if (!prescanDone_ || !preview_->geometry().contains(dialogPoint)) {
        preview_->unsetCursor();
        return;
    }
    const unsigned edges = dragging_ ? grabbed_ : CropHitTest(crop_, ToPreview(dialogPoint));
    preview_->setCursor(CropCursor(edges));
}

// With no edge grabbed, a new rectangle is being drawn from its fixed top left corner. Otherwise
// just the grabbed edges move and the others stay. The rectangle may be inside out until
// mouseReleaseEvent puts it in order.
void CScanDlg::MoveGrabbedEdges(const QPoint& p) {
    if (grabbed_ == 0) {
        crop_.setBottomRight(p);
    } else {
        if (grabbed_ & EDGE_LEFT)
            crop_.setLeft(p.x());
        if (grabbed_ & EDGE_TOP)
            crop_.setTop(p.y());
        if (grabbed_ & EDGE_RIGHT)
            crop_.setRight(p.x());
        if (grabbed_ & EDGE_BOTTOM)
            crop_.setBottom(p.y());
    }
    preview_->SetCropRect(crop_);
}

void CScanDlg::mousePressEvent(QMouseEvent* event) {
    if (!prescanDone_ || event->button() != Qt::LeftButton ||
        !preview_->geometry().contains(event->position().toPoint()))
        return platform::Dialog::mousePressEvent(event);
    const QPoint p = ToPreview(event->position().toPoint());
    grabbed_ = CropHitTest(crop_, p);
    // A press away from the edges starts a new rectangle there.
    if (grabbed_ == 0) {
        crop_ = QRect(p, QSize(0, 0));
        preview_->SetCropRect(crop_);
    }
    // Set before the cursor is updated, so that ShowCropCursor uses the grabbed edges.
    dragging_ = true;
    ShowCropCursor(event->position().toPoint());
}

void CScanDlg::mouseMoveEvent(QMouseEvent* event) {
    ShowCropCursor(event->position().toPoint());
    if (!dragging_)
        return platform::Dialog::mouseMoveEvent(event);
    MoveGrabbedEdges(ToPreview(event->position().toPoint()));
}

void CScanDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_)
        return platform::Dialog::mouseReleaseEvent(event);
    MoveGrabbedEdges(ToPreview(event->position().toPoint()));
    // An edge dragged past its opposite swaps with it (the edges are pixels, so no side shrinks).
    crop_ = QRect(QPoint(std::min(crop_.left(), crop_.right()), std::min(crop_.top(), crop_.bottom())),
                  QPoint(std::max(crop_.left(), crop_.right()), std::max(crop_.top(), crop_.bottom())));
    preview_->SetCropRect(crop_);
    // Ended before the last cursor update, which then tests the finished rectangle as for plain
    // hovering.
    dragging_ = false;
    grabbed_ = 0;
    ShowCropCursor(event->position().toPoint());
}

// --- the small dialogs -----------------------------------------------------------------------------------

namespace {

// Shows a row of buttons and returns the code of the one pressed. Escape or closing the window
// ends with QDialog::Rejected, which is 0, and is turned into SCAN_CANCEL; a button code of 0
// would therefore be read as cancel.
int RunChoice(QWidget* parent, const QString& title, const QString& text,
              const std::vector<std::pair<QString, int>>& buttons) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    if (!text.isEmpty())
        layout->addWidget(new QLabel(text, &dialog));
    auto* row = new QHBoxLayout;
    for (const auto& [label, id] : buttons) {
        auto* b = new QPushButton(label, &dialog);
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, id = id] { dialog.done(id); });
        row->addWidget(b);
    }
    layout->addLayout(row);
    const int end = dialog.exec();
    return end == QDialog::Rejected ? SCAN_CANCEL : end;
}

} // namespace

int RunPostScanDlg(QWidget* parent) {
    return RunChoice(parent, "", "",
                     {{"Save As and Begin Recognition", SCAN_SAVE_AND_RECOGNIZE},
                      {"Open Pages in Image Editor", SCAN_OPEN_IN_EDITOR},
                      {"Cancel", SCAN_CANCEL}});
}

// Offers the same ends as RunPostScanDlg, plus scanning another page.
int RunPostScanUIDlg(QWidget* parent) {
    return RunChoice(parent, "", "",
                     {{"Scan &Next Page", SCAN_NEXT_PAGE},
                      {"&Open Pages in Image Editor", SCAN_OPEN_IN_EDITOR},
                      {"Save As and Begin &Recognition", SCAN_SAVE_AND_RECOGNIZE},
                      {"Cancel", SCAN_CANCEL}});
}

int RunScanNextPage(QWidget* parent, int count) {
    return RunChoice(parent, "Scan",
                     QString("Place next page into scanner.\nNumber of pages scanned: %1").arg(count),
                     {{"Next Page", SCAN_NEXT}, {"Finish", SCAN_FINISH}, {"Cancel", SCAN_CANCEL}});
}

// Builds an editor for each usable option the session lists and writes the values back after OK.
// Returns false on Cancel, with nothing sent to the device.
bool RunScannerOptionsDlg(ScanSession& session) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromStdString(GetScannerName()));
    auto* outer = new QVBoxLayout(&dialog);
    auto* area = new QScrollArea(&dialog);
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    // Changes are applied when OK is pressed, in the order the device lists its options.
    std::vector<std::function<void()>> apply;
    for (const ScanOption& o : session.Options()) {
        if (o.type == ScanOption::kGroup) {
            // The title goes into rich text, so it is escaped; otherwise a "<" in it would be
            // taken as markup.
            auto* heading =
                new QLabel("<b>" + QString::fromStdString(o.title).toHtmlEscaped() + "</b>", inner);
            form->addRow(heading);
            continue;
        }
        // Options that are inactive, cannot be set or have no name get no editor, since a value is
        // written back by name.
        if (!o.active || !o.settable || o.name.empty())
            continue;
        const QString title = QString::fromStdString(o.title + (o.unit.empty() ? "" : " (" + o.unit + ")"));
        QWidget* editor = nullptr;
        if (o.type == ScanOption::kBool) {
            auto* box = new QCheckBox(inner);
            box->setChecked(o.number != 0);
            // The name is copied, as the step runs after the loop has ended. The editor is held by
            // pointer, which works because the steps run while the dialog still exists.
            apply.push_back(
                [&session, box, name = o.name] { session.SetNumber(name, box->isChecked() ? 1 : 0); });
            editor = box;
        } else if (o.type == ScanOption::kString && !o.choices.empty()) {
            auto* combo = new QComboBox(inner);
            for (const std::string& c : o.choices)
                combo->addItem(QString::fromStdString(c));
            combo->setCurrentText(QString::fromStdString(o.text));
            apply.push_back([&session, combo, name = o.name] {
                session.SetText(name, combo->currentText().toStdString());
            });
            editor = combo;
        } else if ((o.type == ScanOption::kInt || o.type == ScanOption::kFixed) &&
                   o.constraint.kind == ScanConstraint::kList) {
            auto* combo = new QComboBox(inner);
            // Each entry carries the exact number as its data, because the text shown is rounded
            // to six significant digits. The current value is formatted the same way below, so
            // that it matches its entry.
            for (double v : o.constraint.values)
                combo->addItem(QString::number(v), v);
            combo->setCurrentText(QString::number(o.number));
            apply.push_back([&session, combo, name = o.name] {
                session.SetNumber(name, combo->currentData().toDouble());
            });
            editor = combo;
        } else if (o.type == ScanOption::kInt || o.type == ScanOption::kFixed) {
            auto* spin = new QDoubleSpinBox(inner);
            // Comes before the range and the value, since the spin box rounds both to its number
            // of decimals.
            spin->setDecimals(o.type == ScanOption::kFixed ? 2 : 0);
            if (o.constraint.kind == ScanConstraint::kRange) {
                spin->setRange(o.constraint.min, o.constraint.max);
                if (o.constraint.quant > 0)
                    spin->setSingleStep(o.constraint.quant);
            } else {
                // Without this the spin box would keep its default range of 0 to 99.99 and cut
                // larger or negative values.
                spin->setRange(-1e9, 1e9);
            }
            spin->setValue(o.number);
            apply.push_back([&session, spin, name = o.name] { session.SetNumber(name, spin->value()); });
            editor = spin;
        } else {
            // Other kinds, such as a text without a list of choices, are left out of the form.
            continue;
        }
        editor->setToolTip(QString::fromStdString(o.description));
        form->addRow(title, editor);
    }
    area->setWidget(inner);
    area->setWidgetResizable(true);
    outer->addWidget(area);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Writes back each editor's value, including those the user did not change.
    for (auto& step : apply)
        step();
    return true;
}

} // namespace app
