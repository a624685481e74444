/*
 * Shows the current page of an image document on a scrolled canvas, runs the mouse tools on it and
 * carries out the page commands. The canvas hands its painting and mouse events to the view;
 * press, move and release share trackKind_, which says what kind of drag is going on. The
 * selection rectangle is kept in display pixels and converted when the document needs page pixels.
 * Changes come back through OnUpdate, which rebuilds the display bitmap and the floating piece's
 * picture. A floating piece depends on the rectangle: an update that finds the rectangle empty
 * discards the piece.
 */
#include "app/ui/ImageView.h"

#include "app/ui/BVStatusBar.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/LineWidthCombo.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PendingView.h"
#include "images/Dib.h"
#include "images/ImageOps.h"
#include "images/PageQImage.h"
#include "platform/CommandIds.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app {

using namespace images;

namespace {

constexpr unsigned kIdsPageOfPages = 59708; // " Page %d / %d"
constexpr unsigned kIdsPdfPrinterMissing = 59709;
constexpr unsigned kIdsFitToWindow = 59717;
// The largest display bitmap the view makes (one byte a pixel); a zoom that needs more steps back.
constexpr int64_t kMaxDisplayPixels = int64_t(1) << 26;
// Room kept around a fitted page so that no scroll bar appears.
constexpr int kFitMargin = 4;

// The canvas inside the scroll area: its coordinates are display pixels of the page.
class ImageCanvas : public QWidget {
public:
    explicit ImageCanvas(CImageView* view) : view_(view) {
        // PaintPage fills the exposed area before it draws anything, so Qt does not have to erase
        // it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Moves without a pressed button are needed too: MouseMove shows the position and picks
        // the cursor from them.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        view_->PaintPage(painter, event->rect());
    }
    void mousePressEvent(QMouseEvent* e) override { view_->MousePress(e->position().toPoint(), e->button()); }
    void mouseMoveEvent(QMouseEvent* e) override { view_->MouseMove(e->position().toPoint(), e->buttons()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        view_->MouseRelease(e->position().toPoint(), e->button());
    }

private:
    CImageView* view_;
};

// The rectangle spanned by two corners, the second one exclusive.
QRect Span(const QPoint& a, const QPoint& b) {
    // Corners may come in either order: (30,10) and (10,40) give a rectangle at (10,10), 20 wide
    // and 30 high.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

// The tracker's right and bottom are one past the last pixel, hence left plus width;
// QRect::right() would be one less. An empty rectangle leaves the tracker as constructed.
TImageTracker TrackerOf(const QRect& r) {
    TImageTracker t;
    if (!r.isEmpty()) {
        t.left = r.left();
        t.top = r.top();
        t.right = r.left() + r.width();
        t.bottom = r.top() + r.height();
    }
    return t;
}

// Accepts edges that have changed places, as when a handle is dragged across the opposite side,
// and gives back a rectangle with positive size.
QRect RectOf(const TImageTracker& t) {
    return QRect(QPoint(std::min(t.left, t.right), std::min(t.top, t.bottom)),
                 QSize(std::abs(t.right - t.left), std::abs(t.bottom - t.top)));
}

Qt::CursorShape CursorOfKind(int kind) {
    switch (kind) {
    case TImageTracker::MOVE:
        return Qt::SizeAllCursor;
    case TImageTracker::LEFT:
    case TImageTracker::RIGHT:
        return Qt::SizeHorCursor;
    case TImageTracker::TOP:
    case TImageTracker::BOTTOM:
        return Qt::SizeVerCursor;
    case TImageTracker::TOP_LEFT:
    case TImageTracker::BOTTOM_RIGHT:
        return Qt::SizeFDiagCursor;
    case TImageTracker::TOP_RIGHT:
    case TImageTracker::BOTTOM_LEFT:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

bool IsBilevel(const TPageImage* page) {
    return page && page->block && GetImageBitCount(page) == 1;
}

// The picture of a page (or a piece) at display size: black-and-white pages are reduced through grey so
// that thin lines stay visible.
QImage DisplayPicture(const TPageImage* page, QSize size) {
    QImage picture = ImageToDibSection(page);
    // A page that cannot be turned into a picture, or a size without area, gives a null image,
    // which RebuildDisplay takes as the sign to try a smaller zoom.
    if (picture.isNull() || size.isEmpty())
        return {};
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (picture.size() == size)
        return grey;
    // Smooth scaling needs the grey format made above to hold the in-between shades; at full size
    // the scaling is skipped.
    return grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A black-and-white copy of a piece at its automatic level; none when that fails.
TPageImage* ThresholdedCopy(const TPageImage* piece) {
    // The caller owns the returned copy and has to free it. A copy whose thresholding fails is
    // freed here.
    TPageImage* copy = NewImage();
    if (copy && ThresholdImage(copy, piece, AutoThreshold(piece)) == kImageOk)
        return copy;
    FreeImage(copy);
    return nullptr;
}

// Moves the view 10 pixels towards an edge the mouse is within 10 pixels of, while a button is held.
constexpr int kAutoScrollEdge = 10;
constexpr int kAutoScrollStep = 10;

// Holds the path that OnRecognize hands over; it is empty except while that command starts the
// recognition.
std::string& PendingFile() {
    static std::string file;
    return file;
}

CBVStatusBar* StatusBarOfApp() {
    CBrevisto4App* app = CBrevisto4App::Get();
    CMainFrame* frame = app ? app->MainFrame() : nullptr;
    return frame ? frame->StatusBar() : nullptr;
}

} // namespace

const std::string& CImageView::PendingImageFile() {
    return PendingFile();
}

CImageView::CImageView() {
    setProperty("bvViewKind", VIEW_IMAGE);
    setMinimumSize(200, 150);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes no focus, so arrow keys do not end there and keyPressEvent can do the
    // scrolling.
    scroll_->setFocusPolicy(Qt::NoFocus);
    canvas_ = new ImageCanvas(this);
    canvas_->resize(1, 1);
    scroll_->setWidget(canvas_);
    layout->addWidget(scroll_);
    RegisterCommands();
}

CImageView::~CImageView() = default;

CImageDoc* CImageView::GetImageDoc() const {
    return dynamic_cast<CImageDoc*>(GetDocument());
}

QSize CImageView::DisplaySize() const {
    CImageDoc* doc = GetImageDoc();
    TPageImage* page = doc ? doc->GetCurrentPage() : nullptr;
    // An empty size stands for no page or a page without data; DisplayPicture answers it with a
    // null image.
    if (!page || !page->block)
        return {};
    return QSize(ToDisplay(GetImageWidth(page)), ToDisplay(GetImageHeight(page)));
}

void CImageView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CImageView::OnUpdate(platform::DocView*, intptr_t, void*) {
    CImageDoc* doc = GetImageDoc();
    if (!doc || !doc->GetCurrentPage())
        return;
    // This has to come before the floating piece is scaled: it may lower zoomIndex_, and the piece
    // must be shown at the same zoom as the page.
    RebuildDisplay();
    // Changing to another tool empties the rectangle, and the next test then discards a piece that
    // was still floating.
    if (doc->GetTool() != TOOL_SELECTION)
        selection_ = QRect();
    if (doc->GetFloating() && selection_.isEmpty())
        doc->DropFloating(); // discarded, not dropped onto the page
    if (!doc->GetFloating()) {
        floatingDisplay_ = QImage();
        thresholded_ = false;
    } else {
        TPageImage* piece = doc->GetFloating();
        // A grey piece over a black-and-white page shows (and goes down) as the page would hold it.
        thresholded_ = IsBilevel(doc->GetCurrentPage()) && GetImageBitCount(piece) == 8;
        TPageImage* shown = thresholded_ ? ThresholdedCopy(piece) : nullptr;
        // A tiny piece at a small zoom could round to no pixels at all, so each side is kept at 1
        // or more.
        const QSize size(std::max(1, ToDisplay(GetImageWidth(piece))),
                         std::max(1, ToDisplay(GetImageHeight(piece))));
        floatingDisplay_ = DisplayPicture(shown ? shown : piece, size);
        FreeImage(shown);
    }
    RefreshStatus();
    canvas_->update();
    if (anchorPending_)
        ScrollToAnchor();
}

void CImageView::RebuildDisplay() {
    CImageDoc* doc = GetImageDoc();
    TPageImage* page = doc ? doc->GetCurrentPage() : nullptr;
    display_ = QImage();
    // A bitmap that cannot be made steps the zoom out, down to the smallest step.
    for (;;) {
        const QSize size = DisplaySize();
        // The product is taken in 64 bits so that it cannot overflow. The limit is 67,108,864
        // pixels: 8000 by 8000 (64,000,000) fits, while 10000 by 7000 (70,000,000) does not and
        // costs a zoom step.
        const bool fits = int64_t(size.width()) * size.height() <= kMaxDisplayPixels;
        display_ = page && fits ? DisplayPicture(page, size) : QImage();
        // The loop ends without a page, with a finished bitmap, or at step 0; there the display
        // may stay null and the canvas shrinks to one pixel.
        if (!page || !display_.isNull() || zoomIndex_ == 0)
            break;
        --zoomIndex_;
    }
    // The canvas size sets the range of the scroll bars, so it must be right before ScrollToAnchor
    // moves them.
    canvas_->resize(display_.isNull() ? QSize(1, 1) : display_.size());
}

void CImageView::ScrollToAnchor() {
    // The anchor is a point in page pixels that should land in the middle of the viewport. Anchor
    // x 1000 at factor 0.5 lies at display pixel 500; with a viewport 600 wide the bar goes to
    // 200. Values outside the range are clamped by the scroll bar.
    anchorPending_ = false;
    const QSize viewport = scroll_->viewport()->size();
    scroll_->horizontalScrollBar()->setValue(static_cast<int>(anchor_.x() * ZoomFactor()) -
                                             viewport.width() / 2);
    scroll_->verticalScrollBar()->setValue(static_cast<int>(anchor_.y() * ZoomFactor()) -
                                           viewport.height() / 2);
}

void CImageView::SetStatusPane(unsigned pane, const QString& text) {
    if (CBVStatusBar* bar = StatusBarOfApp())
        bar->SetPaneText(pane, text);
}

void CImageView::RefreshStatus() {
    CImageDoc* doc = GetImageDoc();
    if (!doc)
        return;
    SetStatusPane(CBVStatusBar::ID_PANE_ZOOM, QString::asprintf("%d%%", ZoomPercent()));
    // Our own string table's " Page %d / %d", kept to the pane's 32 characters.
    std::string format = platform::LoadString(kIdsPageOfPages);
    format.resize(std::min<size_t>(format.size(), 31));
    // The document counts pages from 0 and the pane from 1, so index 2 of five pages shows 3 and
    // 5.
    SetStatusPane(CBVStatusBar::ID_PANE_PAGE,
                  QString::asprintf(format.c_str(), doc->GetCurrentIndex() + 1, doc->GetPageCount()));
    if (TPageImage* page = doc->GetCurrentPage())
        SetStatusPane(CBVStatusBar::ID_PANE_PAGE_IMAGE,
                      QString::asprintf("%dx%d", GetImageWidth(page), GetImageHeight(page)));
}

void CImageView::OnActivateView(bool activate) {
    if (activate && GetImageDoc() && GetImageDoc()->GetCurrentPage()) {
        RefreshStatus();
        SetMainFrameDocKind(VIEW_IMAGE);
    } else if (activate) {
        SetMainFrameDocKind(VIEW_IMAGE);
    }
}

void CImageView::SetZoomIndex(int index) {
    // An index out of range is ignored, not clamped. A valid one also ends fitting, so that a
    // later resize does not replace the step the user picked.
    if (index < 0 || index > kMaxZoomIndex)
        return;
    zoomIndex_ = index;
    fitted_ = false;
    if (CImageDoc* doc = GetImageDoc())
        doc->UpdateAllViews(nullptr);
}

void CImageView::ZoomToFit() {
    CImageDoc* doc = GetImageDoc();
    TPageImage* page = doc ? doc->GetCurrentPage() : nullptr;
    if (!page || !page->block)
        return;
    const QSize room = scroll_->viewport()->size() - QSize(kFitMargin, kFitMargin);
    int best = 0;
    // The highest step index at which both sides fit wins. With a viewport of 804 by 604 the room
    // is 800 by 600: a 1600 by 1000 page fits at 50 percent (800 by 500) but not at 75 (1200 by
    // 750). When no step fits, step 0 is used.
    for (int i = 0; i <= kMaxZoomIndex; ++i) {
        const double z = kImageZoomSteps[i] * 0.01;
        if (GetImageWidth(page) * z <= room.width() && GetImageHeight(page) * z <= room.height())
            best = i;
    }
    zoomIndex_ = best;
    fitted_ = true;
    doc->UpdateAllViews(nullptr);
}

void CImageView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // While fitted_ holds, each resize chooses the step again. SetZoomIndex and a zoom click that
    // changes the step switch this off.
    if (fitted_) {
        const int before = zoomIndex_;
        ZoomToFit();
        if (zoomIndex_ == before)
            canvas_->update();
    }
}

void CImageView::SetSelection(const QRect& rect) {
    // The rectangle is in display pixels, so it belongs to the zoom at which it was set.
    selection_ = rect.normalized();
    canvas_->update();
}

QRect CImageView::SelectionInImage() const {
    if (selection_.isEmpty())
        return {};
    // Both edges are converted and then subtracted, instead of converting the width by itself. At
    // half size a rectangle at 10 and 50 wide has its edges at 10 and 60, which become 20 and 120
    // on the page, a width of 100.
    const int left = ToImage(selection_.left()), top = ToImage(selection_.top());
    const int right = ToImage(selection_.left() + selection_.width());
    const int bottom = ToImage(selection_.top() + selection_.height());
    return QRect(left, top, right - left, bottom - top);
}

// --- painting ------------------------------------------------------------------------------------------

void CImageView::PaintPage(QPainter& painter, const QRect& exposed) const {
    // The canvas is declared opaque, so the area around and behind the page must be filled here or
    // old pixels would stay.
    painter.fillRect(exposed, palette().color(QPalette::Dark));
    CImageDoc* doc = GetImageDoc();
    if (!doc || display_.isNull())
        return;
    painter.drawImage(0, 0, display_);
    if (!floatingDisplay_.isNull() && !selection_.isEmpty()) {
        const QRect frame = selection_;
        painter.setPen(Qt::black);
        if (doc->GetSelectionMode() == kSelectOpaque) {
            painter.fillRect(frame, Qt::white);
            // The rectangle is one pixel larger than the piece on each side, which is where the
            // frame goes; hence the offset of (1, 1).
            painter.drawImage(frame.topLeft() + QPoint(1, 1), floatingDisplay_);
        } else {
            // Only the piece's dark pixels show over the page.
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            // Multiplying leaves the page unchanged under white and turns it black under black, so
            // the piece's white background disappears.
            painter.drawImage(frame.topLeft() + QPoint(1, 1), floatingDisplay_);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.setBrush(Qt::NoBrush);
        // Qt draws an outline one pixel beyond the given width and height. Taking one off each
        // keeps the frame inside the rectangle, where the lifting and merging code expects it.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    } else if (!selection_.isEmpty()) {
        QPen pen(Qt::black, 0, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selection_.adjusted(0, 0, -1, -1));
    }
    // What follows is only a preview of the drag in progress; the page itself changes when
    // MouseRelease passes the points on.
    if (trackKind_ == 0 && (doc->GetTool() == TOOL_LINE || doc->GetTool() == TOOL_DESKEW)) {
        const bool deskew = doc->GetTool() == TOOL_DESKEW;
        // The preview is as wide as the line will look at this zoom, rounded up: width 3 at factor
        // 0.5 gives 1.5 and so 2 pixels. Deskewing draws a thin red guide line instead.
        const int width =
            deskew ? 1 : std::max(1, static_cast<int>(std::ceil(doc->GetLineWidth() * ZoomFactor())));
        painter.setPen(QPen(deskew ? QColor(255, 0, 0) : QColor(Qt::black), width));
        painter.drawLine(trackStart_, trackEnd_);
    } else if (trackKind_ == 0 && doc->GetTool() == TOOL_BRUSH && !brushPoints_.empty()) {
        const int width = std::max(1, static_cast<int>(std::ceil(doc->GetLineWidth() * ZoomFactor())));
        painter.setPen(QPen(doc->GetPenColor() == kPenBlack ? Qt::black : Qt::white, width, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        QPolygon stroke;
        // Stroke points are stored in page pixels and go back to display pixels for the preview.
        for (const QPoint& p : brushPoints_)
            stroke << QPoint(ToDisplay(p.x()), ToDisplay(p.y()));
        painter.drawPolyline(stroke);
    }
}

// --- mouse tools ---------------------------------------------------------------------------------------

void CImageView::MousePress(const QPoint& p, Qt::MouseButton button) {
    // A press decides what the drag will be and records it in trackKind_: 0 for a new rectangle,
    // line or stroke, 1 for moving a piece, 2 for resizing the rectangle, kTrackCollapsed for a
    // right press that only cleared it. A value of -1 means that no drag is going on.
    CImageDoc* doc = GetImageDoc();
    if (!doc || !doc->GetCurrentPage())
        return;
    switch (doc->GetTool()) {
    case TOOL_SELECTION: {
        const int hit = TrackerOf(selection_).HitTest(p.x(), p.y());
        const bool inside = hit == TImageTracker::MOVE;
        // While a drag holds the mouse, the other button is not heard.
        if (button == Qt::RightButton && trackKind_ >= 0)
            break;
        if (button == Qt::RightButton && !inside) {
            // A right press elsewhere only collapses the rectangle (a floating piece keeps it); its moves are
            // ignored until a button is released.
            if (!doc->GetFloating() && hit == TImageTracker::NONE) {
                selection_ = QRect();
                trackStart_ = trackEnd_ = p;
                trackKind_ = kTrackCollapsed;
                canvas_->update();
            }
            break;
        }
        if (hit >= TImageTracker::LEFT) {
            // A handle resizes the rectangle; a floating piece keeps its size.
            if (button == Qt::LeftButton && !doc->GetFloating()) {
                resize_ = TrackerOf(selection_);
                resize_.Begin(p.x(), p.y(), hit);
                trackKind_ = 2;
            }
        } else if (button == Qt::LeftButton && !inside) {
            // The merge takes the piece's position from selection_, so it must run before the
            // rectangle is emptied. In the opposite order the place would be lost and the next
            // update would discard the piece.
            if (doc->GetFloating())
                MergeFloating();
            selection_ = QRect();
            trackStart_ = trackEnd_ = p;
            trackKind_ = 0;
            doc->UpdateAllViews(nullptr);
        } else if (inside && (button == Qt::LeftButton || button == Qt::RightButton)) {
            // Left drags cut the piece out, right drags copy it. The lift origin stays with the piece
            // through later drags, so pane 3 keeps telling how far it went from where it was lifted.
            if (!doc->GetFloating()) {
                LiftSelection(button == Qt::LeftButton);
                liftOrigin_ = selection_.topLeft();
            }
            // A move is worked out from the press point and the corner at that moment, not from
            // the previous move, so small errors do not add up during a drag.
            trackStart_ = p;
            dragFrom_ = selection_.topLeft();
            trackKind_ = 1;
        }
        break;
    }
    case TOOL_LINE:
    case TOOL_DESKEW:
        if (button == Qt::LeftButton) {
            trackStart_ = trackEnd_ = p;
            trackKind_ = 0;
        }
        break;
    case TOOL_BRUSH:
        if (button == Qt::LeftButton) {
            // The stroke starts with the pressed point, in page pixels; MouseMove and MouseRelease
            // add the others. Assigning a new list also removes whatever an earlier stroke left
            // behind.
            brushPoints_ = {QPoint(ToImage(p.x()), ToImage(p.y()))};
            trackKind_ = 0;
            canvas_->update();
        }
        break;
    case TOOL_ZOOM: {
        const int before = zoomIndex_;
        // The point must be converted with the old zoom, before the index changes, or it would
        // name another spot on the page.
        anchor_ = QPoint(ToImage(p.x()), ToImage(p.y()));
        // Left clicks go up to the last step. Right clicks stop at step 1, while the keypad's
        // minus key can reach step 0. Other buttons leave the switch without an update.
        if (button == Qt::LeftButton && zoomIndex_ < kMaxZoomIndex)
            ++zoomIndex_;
        else if (button == Qt::RightButton && zoomIndex_ >= 2)
            --zoomIndex_;
        else if (button != Qt::LeftButton && button != Qt::RightButton)
            break;
        // At the end of the range the click still centres the point it was made on.
        if (zoomIndex_ != before)
            fitted_ = false;
        // The next OnUpdate sees this flag and calls ScrollToAnchor once the canvas has its new
        // size.
        anchorPending_ = true;
        doc->UpdateAllViews(nullptr);
        break;
    }
    default:
        break;
    }
}

void CImageView::MouseMove(const QPoint& p, Qt::MouseButtons buttons) {
    CImageDoc* doc = GetImageDoc();
    if (!doc || !doc->GetCurrentPage())
        return;
    // Without a drag the move only reports the position in page pixels and sets the cursor.
    if (buttons == Qt::NoButton || trackKind_ < 0) {
        SetStatusPane(CBVStatusBar::ID_PANE_SIZE, QString::asprintf("%d,%d", ToImage(p.x()), ToImage(p.y())));
        // The cursor tells what a press would do here.
        switch (doc->GetTool()) {
        case TOOL_SELECTION: {
            const int hit = TrackerOf(selection_).HitTest(p.x(), p.y());
            // A floating piece can be moved but not resized, so its handles do not show a resize
            // cursor.
            if (doc->GetFloating() && hit != TImageTracker::MOVE)
                canvas_->unsetCursor();
            else
                canvas_->setCursor(CursorOfKind(hit));
            break;
        }
        case TOOL_LINE:
        case TOOL_BRUSH:
        case TOOL_DESKEW:
            canvas_->setCursor(Qt::CrossCursor);
            break;
        case TOOL_ZOOM:
            canvas_->setCursor(Qt::PointingHandCursor);
            break;
        default:
            canvas_->unsetCursor();
            break;
        }
        return;
    }
    // Scrolling comes before the test for a collapsed rectangle, so a right drag that draws
    // nothing can still scroll the view near an edge.
    AutoScroll(p);
    if (trackKind_ == kTrackCollapsed)
        return;
    if (trackKind_ == 2) {
        resize_.Track(p.x(), p.y());
        selection_ = RectOf(resize_);
    } else if (trackKind_ == 1) {
        // With the corner at (40,40) and the press at (50,60), a pointer at (70,65) has moved by
        // (20,5) and puts the corner at (60,45).
        selection_.moveTopLeft(dragFrom_ + (p - trackStart_));
        SetStatusPane(CBVStatusBar::ID_PANE_SIZE, QString::asprintf("%d,%d", ToImage(p.x()), ToImage(p.y())));
        SetStatusPane(CBVStatusBar::ID_PANE_PAGE_IMAGE,
                      QString::asprintf("%dx%d", ToImage(selection_.left() - liftOrigin_.x()),
                                        ToImage(selection_.top() - liftOrigin_.y())));
    } else if (doc->GetTool() == TOOL_SELECTION) {
        trackEnd_ = p;
        selection_ = Span(trackStart_, trackEnd_);
        // The panes show the rectangle in page pixels, and keep their last text while it has no
        // area.
        const QRect inImage = SelectionInImage();
        if (!inImage.isEmpty()) {
            SetStatusPane(CBVStatusBar::ID_PANE_SIZE,
                          QString::asprintf("%d,%d", inImage.left(), inImage.top()));
            SetStatusPane(CBVStatusBar::ID_PANE_PAGE_IMAGE,
                          QString::asprintf("%dx%d", inImage.width(), inImage.height()));
        }
    } else if (doc->GetTool() == TOOL_BRUSH) {
        brushPoints_.push_back(QPoint(ToImage(p.x()), ToImage(p.y())));
        SetStatusPane(CBVStatusBar::ID_PANE_SIZE, QString::asprintf("%d,%d", ToImage(p.x()), ToImage(p.y())));
    } else {
        // The line and deskew tools: start and end while the end lies right of and below the start.
        trackEnd_ = p;
        if (trackEnd_.x() > trackStart_.x() && trackEnd_.y() > trackStart_.y()) {
            SetStatusPane(CBVStatusBar::ID_PANE_SIZE,
                          QString::asprintf("%d,%d", ToImage(trackStart_.x()), ToImage(trackStart_.y())));
            SetStatusPane(CBVStatusBar::ID_PANE_PAGE_IMAGE,
                          QString::asprintf("%dx%d", ToImage(trackEnd_.x()), ToImage(trackEnd_.y())));
        }
    }
    canvas_->update();
}

void CImageView::AutoScroll(const QPoint& p) {
    QScrollBar* h = scroll_->horizontalScrollBar();
    QScrollBar* v = scroll_->verticalScrollBar();
    // The point is in canvas coordinates, which include the scrolled distance; subtracting that
    // gives the place in the viewport. With the bar at 500, a point at x 505 is 5 pixels from the
    // left edge and moves the bar to 490. In a viewport 600 wide, scrolling to the right starts at
    // 590.
    const QPoint client = p - QPoint(h->value(), v->value());
    const QSize area = scroll_->viewport()->size();
    if (client.x() < kAutoScrollEdge)
        h->setValue(h->value() - kAutoScrollStep);
    else if (client.x() >= area.width() - kAutoScrollEdge)
        h->setValue(h->value() + kAutoScrollStep);
    if (client.y() < kAutoScrollEdge)
        v->setValue(v->value() - kAutoScrollStep);
    else if (client.y() >= area.height() - kAutoScrollEdge)
        v->setValue(v->value() + kAutoScrollStep);
}

void CImageView::MouseRelease(const QPoint& p, Qt::MouseButton button) {
    CImageDoc* doc = GetImageDoc();
    // The kind is saved and the member reset before anything else, so the drag is over on every
    // way out. Releasing another button than the left one therefore ends a drag without drawing or
    // deskewing.
    const int kind = trackKind_;
    trackKind_ = -1;
    if (!doc || !doc->GetCurrentPage() || kind < 0 || button != Qt::LeftButton) {
        canvas_->update();
        return;
    }
    switch (doc->GetTool()) {
    case TOOL_SELECTION:
        // Kind 1 needs no work here: a moved piece keeps floating until a press outside the
        // rectangle merges it.
        if (kind == 2) {
            resize_.Track(p.x(), p.y());
            resize_.End(true);
            selection_ = RectOf(resize_);
        } else if (kind == 0) {
            const QSize size = DisplaySize();
            // The rectangle may reach one pixel beyond the page on each side, because its frame is
            // not part of the piece. On a 500 by 700 display it can be 502 by 702 at (-1,-1), and
            // its inside then covers the whole page.
            selection_ = Span(trackStart_, p) & QRect(-1, -1, size.width() + 2, size.height() + 2);
            if (!selection_.isEmpty())
                SetStatusPane(
                    CBVStatusBar::ID_PANE_SIZE,
                    QString::asprintf("%d,%d", ToImage(selection_.left()), ToImage(selection_.top())));
        }
        break;
    case TOOL_LINE:
        trackEnd_ = p;
        DrawIntoPage({QPoint(ToImage(trackStart_.x()), ToImage(trackStart_.y())),
                      QPoint(ToImage(p.x()), ToImage(p.y()))},
                     true);
        break;
    case TOOL_BRUSH:
        // The release point is added as well, so a click without a move still gives two points,
        // both at the same place.
        brushPoints_.push_back(QPoint(ToImage(p.x()), ToImage(p.y())));
        DrawIntoPage(brushPoints_, false);
        brushPoints_.clear();
        break;
    case TOOL_DESKEW:
        BeginBusy();
        doc->DeskewByLine(trackStart_.x(), trackStart_.y(), p.x(), p.y());
        EndBusy();
        break;
    default:
        break;
    }
    canvas_->update();
}

void CImageView::DrawIntoPage(const std::vector<QPoint>& points, bool line) {
    CImageDoc* doc = GetImageDoc();
    TPageImage* page = doc ? doc->GetCurrentPage() : nullptr;
    if (!page || !page->block || points.empty())
        return;
    BeginBusy();
    // QPainter cannot draw on a picture with a colour table, so the drawing is done on a 32-bit
    // copy, which then becomes the new page.
    QImage picture = ImageToDibSection(page).convertToFormat(QImage::Format_RGB32);
    {
        // The block makes the painter finish before the picture is read again below.
        QPainter painter(&picture);
        const QColor colour = doc->GetPenColor() == kPenBlack ? Qt::black : Qt::white;
        // The width is in page pixels and needs no zoom here, unlike in the preview. Square caps
        // carry a straight line half its width past both ends; round caps suit a freehand stroke.
        painter.setPen(QPen(colour, doc->GetLineWidth(), Qt::SolidLine, line ? Qt::SquareCap : Qt::RoundCap,
                            Qt::RoundJoin));
        // A polyline needs two points to show anything, so a single point is drawn as a dot.
        if (points.size() == 1)
            painter.drawPoint(points.front());
        else
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
    // The new page takes over the old one's kind and resolution: a black-and-white page stays
    // black and white.
    doc->ReplaceCurrentPage(PageFromQImage(picture, IsBilevel(page), GetImageHeader(page)->biXPelsPerMeter,
                                           GetImageHeader(page)->biYPelsPerMeter));
    EndBusy();
}

void CImageView::LiftSelection(bool whiten) {
    CImageDoc* doc = GetImageDoc();
    // The frame is one display pixel wide: the piece is what lies inside it.
    const QRect inside = selection_.adjusted(1, 1, -1, -1);
    // A rectangle of 2 pixels or less in either direction has nothing inside its frame and lifts
    // nothing. One of 52 by 32 at (9,9) gives 50 by 30 at (10,10).
    if (!doc || inside.isEmpty())
        return;
    BeginBusy();
    const int left = ToImage(inside.left()), top = ToImage(inside.top());
    const int right = ToImage(inside.left() + inside.width()),
              bottom = ToImage(inside.top() + inside.height());
    // The piece has to be copied before its place is painted white, and the page stays untouched
    // when the copy fails. A right drag passes false for whiten and leaves the original in place.
    if (doc->MakeFloatingFromRect(left, top, right, bottom) && whiten) {
        doc->FillWhite(left, top, right, bottom);
        doc->UpdateAllViews(nullptr);
    }
    EndBusy();
}

void CImageView::MergeFloating() {
    CImageDoc* doc = GetImageDoc();
    TPageImage* page = doc ? doc->GetCurrentPage() : nullptr;
    if (!page || !page->block || !doc->GetFloating())
        return;
    BeginBusy();
    // From here on the piece belongs to this function, which frees it at the end whether or not
    // the merge worked.
    TPageImage* piece = doc->TakeFloating();
    // The piece goes down through pictures of the page and of the piece, whatever kinds they are, and the
    // result is read back as the page's own kind would be: black and white stays so, anything else is grey.
    TPageImage* thresholded = thresholded_ ? ThresholdedCopy(piece) : nullptr;
    QImage picture = ImageToDibSection(page).convertToFormat(QImage::Format_RGB32);
    const QImage pieceBitmap =
        ImageToDibSection(thresholded ? thresholded : piece).convertToFormat(QImage::Format_RGB32);
    FreeImage(thresholded);
    // The piece lies inside the one-pixel frame of the rectangle, at its own size (a rectangle converted
    // back from display pixels may be a pixel off).
    const QRect inside = selection_.adjusted(1, 1, -1, -1);
    const QRect target(QPoint(ToImage(inside.left()), ToImage(inside.top())), pieceBitmap.size());
    bool drawn = false;
    if (!picture.isNull() && !pieceBitmap.isNull() && !target.isEmpty()) {
        QPainter painter(&picture);
        if (doc->GetSelectionMode() == kSelectTransparent) {
            // Only the piece's dark pixels reach the page: the piece is combined with it by AND, within
            // the page (a part off the top or left is cut from the piece).
            QRect source(QPoint(0, 0), target.size());
            // For a piece of 100 by 50 at (-20,5) the part on the page starts at x 0 and is 80
            // wide, so the source starts 20 pixels into the piece. Moving only the target would
            // shift the picture.
            const QRect onPage = target & picture.rect();
            source.translate(onPage.topLeft() - target.topLeft());
            source.setSize(onPage.size());
            // Under AND a white pixel of the piece keeps what the page has and a black one makes
            // it black, which matches the multiplied preview in PaintPage.
            painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            if (!onPage.isEmpty())
                painter.drawImage(onPage, pieceBitmap, source);
        } else {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(target.topLeft(), pieceBitmap);
        }
        drawn = true;
    }
    // The resolution has to be read from the old page before ReplaceCurrentPage is called.
    const TBitmapInfoHeader* header = GetImageHeader(page);
    TPageImage* merged =
        drawn ? PageFromQImage(picture, IsBilevel(page), header->biXPelsPerMeter, header->biYPelsPerMeter)
              : nullptr;
    // A merge that cannot be made leaves the page as it was.
    if (merged && !doc->ReplaceCurrentPage(merged))
        FreeImage(merged);
    FreeImage(piece);
    // The piece is gone from the document, so its picture and its threshold flag must not outlive
    // it.
    floatingDisplay_ = QImage();
    thresholded_ = false;
    EndBusy();
}

// --- commands ------------------------------------------------------------------------------------------

void CImageView::OnCrop() {
    CImageDoc* doc = GetImageDoc();
    const QRect r = SelectionInImage();
    if (!doc || r.isEmpty())
        return;
    BeginBusy();
    // QRect::right() and bottom() name the last pixel inside, and the document is given the edge
    // after it: left 20 and width 100 end at 119, so 120 is passed.
    doc->CropToRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1, true);
    // The rectangle referred to the page before the crop and would mark the wrong place on the
    // smaller one.
    selection_ = QRect();
    EndBusy();
    doc->UpdateAllViews(nullptr);
}

void CImageView::OnCopyCut(bool cut, bool clipboard) {
    CImageDoc* doc = GetImageDoc();
    if (!doc || !doc->GetCurrentPage())
        return;
    BeginBusy();
    const QRect r = SelectionInImage();
    // The two flags cover three commands: Copy passes false and true, Cut true and true, Delete
    // true and false. Copying leaves page and rectangle as they are.
    if (!cut) {
        if (!r.isEmpty() && doc->GetTool() == TOOL_SELECTION)
            doc->CopyRectToClipboard(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    } else if (doc->GetFloating()) {
        if (clipboard)
            doc->CopyRectToClipboard(0, 0, 1, 1);
        // Removing a floating piece does not touch the page; the piece is dropped and its
        // rectangle with it.
        doc->DropFloating();
        selection_ = QRect();
    } else if (!r.isEmpty() && doc->TakeSnapshot()) {
        if (clipboard)
            doc->CopyRectToClipboard(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        const QRect inside = selection_.adjusted(1, 1, -1, -1);
        // The snapshot was taken before this fill and is committed after it. Without a snapshot
        // this branch is not entered, so the page is not whitened.
        doc->FillWhite(ToImage(inside.left()), ToImage(inside.top()), ToImage(inside.left() + inside.width()),
                       ToImage(inside.top() + inside.height()));
        doc->CommitSnapshot(59728);
        selection_ = QRect();
        doc->UpdateAllViews(nullptr);
    }
    EndBusy();
}

void CImageView::OnSelectAll() {
    CImageDoc* doc = GetImageDoc();
    if (!doc || !doc->GetCurrentPage())
        return;
    // The tool must change first, because OnUpdate empties the rectangle under any other tool.
    doc->SetTool(TOOL_SELECTION);
    const QSize size = DisplaySize();
    selection_ = QRect(0, 0, size.width(), size.height());
    canvas_->update();
}

void CImageView::OnPaste() {
    CImageDoc* doc = GetImageDoc();
    if (!doc || !doc->PasteFromClipboard())
        return;
    // The piece arrives at the top-left corner of the visible part of the page.
    TPageImage* piece = doc->GetFloating();
    const QPoint at(scroll_->horizontalScrollBar()->value(), scroll_->verticalScrollBar()->value());
    // The two extra pixels make room for the frame, so a piece shown at 100 by 60 gets a rectangle
    // of 102 by 62. It must be set before the update, since OnUpdate discards a floating piece
    // that has no rectangle.
    selection_ = QRect(at, QSize(ToDisplay(GetImageWidth(piece)) + 2, ToDisplay(GetImageHeight(piece)) + 2));
    doc->UpdateAllViews(nullptr);
}

void CImageView::OnCancel() {
    trackKind_ = -1;
    brushPoints_.clear();
    // With the rectangle empty, the OnUpdate call below also discards a floating piece instead of
    // merging it.
    selection_ = QRect();
    OnUpdate(nullptr, 0, nullptr);
}

bool CImageView::PrintPages(QPagedPaintDevice& device) {
    CImageDoc* doc = GetImageDoc();
    if (!doc || doc->GetPageCount() == 0)
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    bool printed = false;
    for (int i = 0; i < doc->GetPageCount(); ++i) {
        // A device starts on its first page, so a new one is asked for only from the second page
        // on.
        if (i > 0)
            device.newPage();
        TPageImage* page = doc->GetPage(i);
        const QImage picture = ImageToDibSection(page);
        if (picture.isNull())
            continue; // a page that cannot be drawn is skipped
        const QRect area = painter.viewport();
        // The page fills the width unless that makes it too high. A 1000 by 1400 picture in an
        // area of 800 by 1000 would be about 1120 high, so it becomes 714 by 1000 with 43 pixels
        // to its left.
        const double aspect = double(picture.width()) / picture.height();
        int w = area.width(), h = static_cast<int>(w / aspect);
        if (h > area.height()) {
            h = area.height();
            w = static_cast<int>(h * aspect);
        }
        painter.drawImage(
            QRect(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h), picture);
        printed = true;
    }
    painter.end();
    return printed;
}

void CImageView::OnPrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    CImageDoc* doc = GetImageDoc();
    if (!doc)
        return;
    dialog.setMinMax(1, std::max(1, doc->GetPageCount()));
    if (dialog.exec() == QDialog::Accepted)
        PrintPages(printer);
}

void CImageView::OnSaveAsPdf() {
    CImageDoc* doc = GetImageDoc();
    if (!doc || doc->GetPageCount() == 0)
        return;
    platform::FileDialogRequest request;
    request.save = true;
    request.filter = "PDF (*.pdf)";
    std::string name = doc->GetPathName();
    // The proposed name swaps the last extension for .pdf, so scan.tif becomes scan.pdf; a name
    // without a dot just gets the ending added.
    const size_t dot = name.find_last_of('.');
    request.fileName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".pdf";
    std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    if (chosen.empty())
        return;
    QPdfWriter writer(QString::fromStdString(chosen.front()));
    // PrintPages answers false when painting cannot start on the writer or no page could be drawn;
    // the user is told in either case.
    if (!PrintPages(writer))
        platform::ShowMessage(platform::LoadString(kIdsPdfPrinterMissing), platform::MB_OK);
}

void CImageView::OnLineWidthPopup() {
    CImageDoc* doc = GetImageDoc();
    if (!doc)
        return;
    QMenu menu(this);
    for (int i = 0; i < 11; ++i) {
        QAction* action =
            menu.addAction(QIcon(LineWidthPicture(kLineWidths[i])), QString::number(kLineWidths[i]));
        // Row i carries the command id ID_IMAGE_WIDTH_FIRST + i, so the ids must follow the order
        // of kLineWidths. The document handles the choice as it would any command.
        action->setData(int(ID_IMAGE_WIDTH_FIRST) + i);
    }
    if (QAction* chosen = menu.exec(QCursor::pos()))
        doc->OnCmdMsg(chosen->data().toUInt(), nullptr);
    // This runs whether a width was chosen or the menu was dismissed.
    doc->ResetTransientTool();
}

void CImageView::OnRecognize() {
    CImageDoc* doc = GetImageDoc();
    if (!doc)
        return;
    doc->SaveModified(); // its answer does not stop the command
    // The path can be read through PendingImageFile only while StartRecognition runs, because it
    // is cleared right after. Code that needs it later has to copy it.
    PendingFile() = doc->GetPathName();
    if (auto* app = CBrevisto4App::Get())
        app->StartRecognition();
    PendingFile().clear();
}

QMenu* CImageView::MakeZoomMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (int i = 0; i <= kMaxZoomIndex; ++i) {
        QAction* a = menu->addAction(QString::asprintf("%d%%", kImageZoomSteps[i]));
        a->setCheckable(true);
        // While the page is fitted no percentage is ticked, even though zoomIndex_ still names the
        // step in use. The ticks are set when the menu is built and do not follow later changes.
        a->setChecked(!fitted_ && i == zoomIndex_);
        // Naming the view as the receiver lets Qt drop the connection when the view is destroyed,
        // even if the menu lives longer.
        connect(a, &QAction::triggered, this, [this, i] { SetZoomIndex(i); });
    }
    menu->addSeparator();
    QAction* fit = menu->addAction(QString::fromStdString(platform::LoadString(kIdsFitToWindow)));
    fit->setCheckable(true);
    fit->setChecked(fitted_);
    connect(fit, &QAction::triggered, this, [this] { ZoomToFit(); });
    return menu;
}

void CImageView::keyPressEvent(QKeyEvent* event) {
    CImageDoc* doc = GetImageDoc();
    const bool page = doc && doc->GetCurrentPage();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    QScrollBar* h = scroll_->horizontalScrollBar();
    QScrollBar* v = scroll_->verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (page)
            h->setValue(h->value() +
                        (event->key() == Qt::Key_Left ? -1 : 1) * (shift ? h->pageStep() : h->singleStep()));
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (page)
            v->setValue(v->value() +
                        (event->key() == Qt::Key_Up ? -1 : 1) * (shift ? v->pageStep() : v->singleStep()));
        break;
    case Qt::Key_Plus:
        // Plus and minus zoom only from the keypad. The limits are tested here too, so a key at
        // the end of the range does not end fitting.
        if (event->modifiers() & Qt::KeypadModifier && zoomIndex_ < kMaxZoomIndex)
            SetZoomIndex(zoomIndex_ + 1);
        break;
    case Qt::Key_Minus:
        if (event->modifiers() & Qt::KeypadModifier && zoomIndex_ > 0)
            SetZoomIndex(zoomIndex_ - 1);
        break;
    case Qt::Key_Escape:
        OnCancel();
        break;
    default:
        break;
    }
    // Keys handled above are passed to the base class as well.
    platform::View::keyPressEvent(event);
}

void CImageView::RegisterCommands() {
    using platform::CmdUI;
    // Zoom commands map to steps by their distance from the first id, so the id range and
    // kImageZoomSteps must have the same order.
    OnCommandRange(ID_IMAGE_ZOOM_FIRST, ID_IMAGE_ZOOM_LAST,
                   [this](unsigned id) { SetZoomIndex(int(id - ID_IMAGE_ZOOM_FIRST)); });
    OnUpdateRange(ID_IMAGE_ZOOM_FIRST, ID_IMAGE_ZOOM_LAST, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(!fitted_ && int(ui.Id() - ID_IMAGE_ZOOM_FIRST) == zoomIndex_);
    });
    OnCommand(ID_IMAGE_ZOOM_FIT, [this] { ZoomToFit(); });
    // The qualified name is needed because the view's own OnUpdate, which takes other arguments,
    // hides the one that registers command states.
    platform::CommandTarget::OnUpdate(ID_IMAGE_ZOOM_FIT, [this](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(fitted_);
    });
    // Crop, Copy and Cut share this state: the selection tool must be active and the rectangle
    // must not be empty.
    auto selectionUpdate = [this](CmdUI& ui) {
        CImageDoc* doc = GetImageDoc();
        ui.Enable(doc && doc->GetTool() == TOOL_SELECTION && !selection_.isEmpty());
    };
    OnCommand(ID_IMAGE_CROP, [this] { OnCrop(); });
    platform::CommandTarget::OnUpdate(ID_IMAGE_CROP, selectionUpdate);
    OnCommand(platform::ids::ID_EDIT_COPY, [this] { OnCopyCut(false, true); });
    platform::CommandTarget::OnUpdate(platform::ids::ID_EDIT_COPY, selectionUpdate);
    OnCommand(platform::ids::ID_EDIT_CUT, [this] { OnCopyCut(true, true); });
    platform::CommandTarget::OnUpdate(platform::ids::ID_EDIT_CUT, selectionUpdate);
    OnCommand(ID_IMAGE_DELETE, [this] { OnCopyCut(true, false); });
    OnCommand(ID_IMAGE_SELECT_ALL, [this] { OnSelectAll(); });
    OnCommand(platform::ids::ID_EDIT_PASTE, [this] { OnPaste(); });
    platform::CommandTarget::OnUpdate(platform::ids::ID_EDIT_PASTE, [](CmdUI& ui) {
        // Both the clipboard and its data may be null, so each is tested before asking for an
        // image.
        const QMimeData* data =
            QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
        ui.Enable(data && data->hasImage());
    });
    OnCommand(ID_IMAGE_LINE_WIDTH, [this] { OnLineWidthPopup(); });
    OnCommand(ID_IMAGE_RECOGNIZE, [this] { OnRecognize(); });
    OnCommand(platform::ids::ID_FILE_PRINT, [this] { OnPrint(); });
    OnCommand(ID_IMAGE_SAVE_PDF, [this] { OnSaveAsPdf(); });
    OnCommand(ID_IMAGE_CANCEL, [this] { OnCancel(); });
    // Save goes by the page-image format rules rather than the framework's.
    OnCommand(platform::ids::ID_FILE_SAVE, [this] {
        if (CImageDoc* doc = GetImageDoc())
            doc->DoSaveImage(doc->GetPathName(), true);
    });
    OnCommand(platform::ids::ID_FILE_SAVE_AS, [this] {
        if (CImageDoc* doc = GetImageDoc())
            doc->DoSaveImage({}, true);
    });
}

} // namespace app
