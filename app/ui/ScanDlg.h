#pragma once
// The program's scan dialogs: "Scan" (preview scan, crop, resolution from the staff-line spacing,
// brightness, single pages, runs of pages, the document feeder), the post-scan choices, the next-page
// prompt, and the device's own options as a dialog.
#include "images/PageImage.h"
#include "platform/ui/Dialog.h"

#include <QRect>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollBar;
class QSpinBox;

namespace images {
class CPreviewWnd;
class ScanSession;
} // namespace images

namespace app {

// Ends of the post-scan choices and the next-page prompt.
enum ScanChoice : int {
    SCAN_SAVE_AND_RECOGNIZE = 1,
    SCAN_CANCEL = 2,
    SCAN_OPEN_IN_EDITOR = 1024,
    SCAN_NEXT_PAGE = 1025,
    SCAN_NEXT = 1,
    SCAN_FINISH = 1024,
};

class CScanDlg : public platform::Dialog {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 32;
    // Bits of the scan preference word.
    static constexpr uint32_t FLAG_DESKEW = 1u << 1, FLAG_PREVIEW = 1u << 2, FLAG_OWN_UI = 1u << 3,
                              FLAG_CROPPING = 1u << 4, FLAG_INVERT = 1u << 5, FLAG_AUTO_RESOLUTION = 1u << 7,
                              FLAG_MULTIPLE = 1u << 8;

    explicit CScanDlg(QWidget* parent = nullptr);
    ~CScanDlg() override;

    // The pages scanned, handed to the caller (normalised black and white).
    std::vector<images::TPageImage*> TakePages();
    int PageCount() const { return int(pages_.size()); }

    void OnPreview();
    void OnScan();
    void OnDefault();
    void OnCropping();
    void OnAutoResolution();
    void SetResolution(int dpi);
    int Resolution() const { return resolution_; }
    int SuggestedResolution() const { return suggested_; }
    double PrescanSkew() const { return prescanSkew_; }
    QRect CropRect() const { return crop_; }

    // Edges of the crop rectangle that a press grabs.
    enum CropEdge : unsigned { EDGE_LEFT = 1, EDGE_TOP = 2, EDGE_RIGHT = 4, EDGE_BOTTOM = 8 };
    // The edges a point (preview pixels) grabs on `crop`: bands a grab margin either side of each edge.
    static unsigned CropHitTest(const QRect& crop, const QPoint& point);
    // The cursor over grabbed edges: one edge or a corner, else the cross.
    static Qt::CursorShape CropCursor(unsigned edges);
    std::string Status() const;
    // The next-page prompt (Next Page, Finish, Cancel); the real dialog unless a test answers.
    std::function<int(int count)> askNextPage;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void ReadControls();
    void AfterPrescan();
    void ReleasePrescan();
    void DiscardPages();
    void Complete();
    void SetStatus(unsigned id);
    void EnableButtons(bool on);
    void ShowResolution();
    void ShowBrightness();
    void ScanFeeder();
    QPoint ToPreview(const QPoint& dialogPoint) const;

    std::vector<images::TPageImage*> pages_;
    int target_ = 0, remaining_ = 0;
    bool runActive_ = false;
    images::TImageHandle prescan_ = nullptr;
    images::TImageHandle deskewed_ = nullptr;
    double prescanSkew_ = 0;
    bool prescanDone_ = false;
    QRect crop_;
    bool dragging_ = false;
    unsigned grabbed_ = 0; // edges the drag moves; none: a new rectangle's right-bottom corner
    void MoveGrabbedEdges(const QPoint& point);
    void ShowCropCursor(const QPoint& dialogPoint);
    int resolution_ = 350, manualResolution_ = 350, suggested_ = 0;
    int acceptedSuggestions_ = 0;
    bool shownOnce_ = false;

    images::CPreviewWnd* preview_ = nullptr;
    QScrollBar* resolutionBar_ = nullptr;
    QScrollBar* brightnessBar_ = nullptr;
    QLabel* resolutionText_ = nullptr;
    QLabel* brightnessText_ = nullptr;
    QLabel* status_ = nullptr;
    QCheckBox *autoResolution_ = nullptr, *cropping_ = nullptr, *previewAtOpen_ = nullptr, *deskew_ = nullptr,
              *invert_ = nullptr, *multiple_ = nullptr;
    QSpinBox* pageCount_ = nullptr;
    QComboBox* source_ = nullptr;
};

// The modal choices: each returns the id of the button pressed.
int RunPostScanDlg(QWidget* parent);
int RunPostScanUIDlg(QWidget* parent);
int RunScanNextPage(QWidget* parent, int count);
// The device's own options as a dialog (the scanner's own user interface); false for Cancel.
bool RunScannerOptionsDlg(images::ScanSession& session);

} // namespace app
