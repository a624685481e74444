#pragma once
// The view of an image document: the current page at one of twelve zoom steps (or fitted to the window),
// scrolling, the status panes, the edit commands of the image menu, printing and the mouse tools.
#include "app/ImageDoc.h"
#include "app/ImageTracker.h"
#include "platform/ui/View.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <vector>

class QMenu;
class QPagedPaintDevice;
class QScrollArea;

namespace app {

// The zoom steps in percent, indexed by the zoom command id minus 40270.
inline constexpr int kImageZoomSteps[12] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
enum ImageViewCommand : unsigned {
    ID_IMAGE_ZOOM_FIRST = 40270,
    ID_IMAGE_ZOOM_LAST = 40281,
    ID_IMAGE_ZOOM_FIT = 59717,
    ID_IMAGE_CROP = 32805,
    ID_IMAGE_SELECT_ALL = 57642,
    ID_IMAGE_DELETE = 57632,
    ID_IMAGE_LINE_WIDTH = 33194,
    ID_IMAGE_RECOGNIZE = platform::ids::ID_RECOGNIZE,
    ID_IMAGE_SAVE_PDF = 34106,
    ID_IMAGE_CANCEL = 2,
};

class CImageView : public platform::View {
    Q_OBJECT
public:
    static constexpr int kNewViewZoomIndex = 7; // 33 %
    static constexpr int kMaxZoomIndex = 11;

    CImageView();
    ~CImageView() override;

    CImageDoc* GetImageDoc() const;
    void OnInitialUpdate() override;
    void OnUpdate(platform::DocView* sender, intptr_t hint, void* hintObject) override;
    void OnActivateView(bool activate) override;

    int ZoomIndex() const { return zoomIndex_; }
    int ZoomPercent() const { return kImageZoomSteps[zoomIndex_]; }
    double ZoomFactor() const { return ZoomPercent() * 0.01; }
    void SetZoomIndex(int index);
    // The largest zoom step at which the whole page fits the window.
    void ZoomToFit();
    bool IsFitted() const { return fitted_; }

    // Display and image pixels.
    int ToImage(int display) const { return static_cast<int>(display / ZoomFactor()); }
    int ToDisplay(int image) const { return static_cast<int>(image * ZoomFactor()); }
    QSize DisplaySize() const;
    const QImage& DisplayBitmap() const { return display_; }
    QRect Selection() const { return selection_; }
    void SetSelection(const QRect& rect);
    // The selection in image pixels.
    QRect SelectionInImage() const;

    // Mouse tools, in display pixels of the page (scroll position included).
    void MousePress(const QPoint& p, Qt::MouseButton button);
    void MouseMove(const QPoint& p, Qt::MouseButtons buttons);
    void MouseRelease(const QPoint& p, Qt::MouseButton button);

    // Prints every page, each scaled to fit the printable area and centred; false when nothing printed.
    bool PrintPages(QPagedPaintDevice& device);
    // The page as shown, for drawing and tests.
    void PaintPage(QPainter& painter, const QRect& exposed) const;
    // The zoom menu of the status bar.
    QMenu* MakeZoomMenu(QWidget* parent);

    // The file the Recognize command hands to recognition while it runs.
    static const std::string& PendingImageFile();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void RegisterCommands();
    void RebuildDisplay();
    void RefreshStatus();
    void SetStatusPane(unsigned pane, const QString& text);
    void OnCrop();
    void OnCopyCut(bool cut, bool clipboard);
    void OnSelectAll();
    void OnPaste();
    void OnCancel();
    void OnSaveAsPdf();
    void OnPrint();
    void OnLineWidthPopup();
    void OnRecognize();
    void LiftSelection(bool whiten);
    void MergeFloating();
    void AutoScroll(const QPoint& p);
    void DrawIntoPage(const std::vector<QPoint>& points, bool line);
    void ScrollToAnchor();

    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    int zoomIndex_ = kNewViewZoomIndex;
    bool fitted_ = false;
    bool anchorPending_ = false;
    QPoint anchor_;
    QImage display_;
    QImage floatingDisplay_;
    QRect selection_;   // display pixels, normalised
    QPoint trackStart_; // where the current drag began
    QPoint trackEnd_;
    // -1 none, 0 new rectangle or line, 1 moving the floating piece, 2 resizing, 3 collapsed by the right
    // button (its moves are ignored)
    int trackKind_ = -1;
    static constexpr int kTrackCollapsed = 3;
    TImageTracker resize_;
    QPoint liftOrigin_;               // where the floating piece was lifted, display pixels
    QPoint dragFrom_;                 // where the piece stood when the current drag began
    bool thresholded_ = false;        // the grey piece shows, and goes down, as black and white
    std::vector<QPoint> brushPoints_; // image pixels
};

} // namespace app
