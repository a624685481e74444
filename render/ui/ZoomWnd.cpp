/*
 * Runs one shared floating window whose content is painted by the view at the front of a short
 * list. The widget passes its paint, close and menu events to CZoomWnd, which asks that front view
 * to draw, or fills the window with grey when there is none. CreateOnce has to run before Show has
 * any effect, and DestroyWindow stores what CreateOnce reads back. Flags, centre point, reload
 * value and the loaded page are kept here for the views to read.
 */
#include "render/ui/ZoomWnd.h"

#include "platform/StringTable.h"
#include "services/ProfileEntries.h"
#include "services/SharedFunctions.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>

namespace {
constexpr unsigned kIdsCaption = 111; // "Scan View window"
const QColor kGrey(128, 128, 128);
} // namespace

CZoomWndWidget::CZoomWndWidget(CZoomWnd& owner, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), owner_(owner) {
    setWindowTitle(QString::fromStdString(platform::LoadString(kIdsCaption)));
    // Qt no longer clears the background with this attribute, so the whole window has to be
    // covered on each paint; OnPaint fills it with grey unless the view says it covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CZoomWndWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    owner_.OnPaint(painter);
}

void CZoomWndWidget::closeEvent(QCloseEvent* event) {
    // The view decides: it hides the window and brings back its image pane.
    event->ignore();
    owner_.OnClose();
}

void CZoomWndWidget::contextMenuEvent(QContextMenuEvent* event) {
    // The magnification items of the window's menu.
    QMenu menu(this);
    for (const CZoomWnd::Magnification& m : CZoomWnd::kMagnifications) {
        if (m.value == 0)
            continue;
        QAction* a = menu.addAction(QString::fromStdString(platform::LoadString(m.textId)).replace('&', ""));
        a->setCheckable(true);
        a->setChecked((owner_.Flags() & m.value) != 0);
        a->setData(m.menuId);
    }
    if (QAction* chosen = menu.exec(event->globalPos()))
        owner_.OnSystemCommand(chosen->data().toUInt());
}

CZoomWnd& CZoomWnd::Instance() {
    static CZoomWnd instance;
    return instance;
}

void CZoomWnd::CreateOnce(QWidget* owner) {
    if (window_)
        return;
    platform::Rect work;
    GetDesktopWorkRect(work);
    platform::Rect r{work.right - kDefaultSize, work.top, work.right, work.top + kDefaultSize};
    platform::Rect stored;
    if (ReadWindowRectById(IDS_PROFILE_ZOOM_WND_RECT, stored) && !stored.IsEmpty())
        r = stored;
    // Pulled back inside the work area: left, up, right, then down.
    if (r.right > work.right)
        r.Offset(work.right - r.right, 0);
    if (r.bottom > work.bottom)
        r.Offset(0, work.bottom - r.bottom);
    // Left and top are tested last, so they win when the rectangle is larger than the work area:
    // it then sticks out at the right or bottom, and the title bar stays within reach.
    if (r.left < work.left)
        r.Offset(work.left - r.left, 0);
    if (r.top < work.top)
        r.Offset(0, work.top - r.top);
    flags_ = ReadProfileIntById(IDS_PROFILE_ZOOM_WND_FLAGS);
    window_ = new CZoomWndWidget(*this, owner);
    window_->setGeometry(r.left, r.top, r.Width(), r.Height());
    window_->hide();
}

// Has to run before the owner widget is destroyed. Qt deletes child widgets with their parent,
// window_ then reads as null, and nothing would be stored.
void CZoomWnd::DestroyWindow() {
    if (!window_)
        return;
    if (!window_->isMaximized() && !window_->isMinimized()) {
        const QRect g = window_->geometry();
        // QRect::right() is left + width - 1, hence the + 1: a window at 100 with width 256 has
        // right() 355 and is stored as 100 to 356.
        WriteWindowRectById(IDS_PROFILE_ZOOM_WND_RECT, {g.left(), g.top(), g.right() + 1, g.bottom() + 1});
    }
    WriteProfileIntById(IDS_PROFILE_ZOOM_WND_FLAGS, flags_);
    delete window_.data();
    window_ = nullptr;
}

bool CZoomWnd::IsVisible() const {
    return window_ && window_->isVisible();
}

void CZoomWnd::Show() {
    if (window_)
        window_->show();
}

void CZoomWnd::Hide() {
    if (window_)
        window_->hide();
}

// Stops at the first null entry. A destroyed view turns its QPointer null, so views should leave
// through RemoveView, which closes the gap.
int CZoomWnd::LiveCount() const {
    int n = 0;
    while (n < kMaxViews && views_[n])
        ++n;
    return n;
}

// Puts the view at the front and keeps the order of the others: A, B, C becomes C, A, B when C is
// added. With eight other views in the list, the last one drops out.
int CZoomWnd::AddView(QWidget* view) {
    if (views_[0] != view) {
        // A view already in the list moves up instead of standing twice.
        for (int i = 1; i < kMaxViews; ++i)
            if (views_[i] == view) {
                for (int j = i; j + 1 < kMaxViews; ++j)
                    views_[j] = views_[j + 1];
                views_[kMaxViews - 1] = nullptr;
                break;
            }
        for (int i = kMaxViews - 1; i > 0; --i)
            views_[i] = views_[i - 1];
        views_[0] = view;
    }
    return LiveCount();
}

// Swaps instead of shifting: A, B, C becomes C, B, A for C. Returns the index the view had, here
// 2, or kMaxViews when it is not in the list.
int CZoomWnd::MoveToFront(QWidget* view) {
    for (int i = 0; i < kMaxViews; ++i)
        if (views_[i] && views_[i] == view) {
            if (i > 0)
                std::swap(views_[i], views_[0]);
            return i;
        }
    return kMaxViews;
}

int CZoomWnd::RemoveView(QWidget* view) {
    for (int i = 0; i < kMaxViews; ++i)
        if (views_[i] == view) {
            for (int j = i; j + 1 < kMaxViews; ++j)
                views_[j] = views_[j + 1];
            views_[kMaxViews - 1] = nullptr;
            break;
        }
    return LiveCount();
}

QWidget* CZoomWnd::FirstView() const {
    return LiveCount() > 0 ? views_[0].data() : nullptr;
}

IZoomWndClient* CZoomWnd::FirstClient() const {
    return dynamic_cast<IZoomWndClient*>(FirstView());
}

// Returns true when a different page was loaded, and false for a null path, a failure or the page
// already held. Path and page are remembered even after a failure, but the missing image makes the
// next call try again.
bool CZoomWnd::SetImage(const char* path, int pageNumber) {
    if (!path) {
        imageFile_.clear();
        imagePage_ = 0;
        holder_.ReleaseImages();
        return false;
    }
    const bool has = holder_.Image() != nullptr;
    if (has && pageNumber == imagePage_ &&
        QString::fromStdString(imageFile_).compare(QString::fromUtf8(path), Qt::CaseInsensitive) == 0)
        return false;
    imageFile_ = path;
    imagePage_ = pageNumber;
    holder_.ReleaseImages();
    if (imageFile_.empty() || !QFileInfo::exists(QString::fromStdString(imageFile_)))
        return false;
    return holder_.LoadPage(path, pageNumber, false) == 0 && holder_.Image() != nullptr;
}

bool CZoomWnd::Refresh(const QPoint* centre, int reload, bool erase) {
    // Tested before visibility, so a refresh of a hidden window uses up the flag too.
    if (flags_ & kSkipRefresh) {
        flags_ &= ~kSkipRefresh;
        return false;
    }
    if (!IsVisible())
        return false;
    if (window_->hasFocus() && window_->parentWidget())
        window_->parentWidget()->activateWindow();
    if (centre)
        centre_ = *centre;
    reload_ = reload;
    (void)erase; // the paint fills the background itself when the view does not cover it
    window_->repaint();
    return true;
}

int CZoomWnd::SetMagnification(int index) {
    if (index < 0 || index > 3)
        return -1;
    const Magnification& m = kMagnifications[static_cast<size_t>(index)];
    // Clears the entry's mask before setting its value: 0x10102 with index 2 becomes 0x10104.
    // Index 3 has mask and value 0 and leaves the flags as they are.
    flags_ = (flags_ & ~m.mask) | m.value;
    if (IsVisible()) {
        Refresh(nullptr, 0, true);
        // Paints the new magnification even when Refresh returned early because of the skip flag.
        window_->repaint();
    }
    return index;
}

int CZoomWnd::GetMagnificationPercent() const {
    switch (flags_ & 0xFF) {
    case 2:
        return 50;
    case 4:
        return 25;
    default:
        return 100;
    }
}

int CZoomWnd::HasMagnification(int index) const {
    if (index < 0 || index > 3)
        return 0;
    return kMagnifications[static_cast<size_t>(index)].value & flags_;
}

int CZoomWnd::FindCommand(unsigned command) {
    for (int i = 0; i < 3; ++i)
        if (kMagnifications[static_cast<size_t>(i)].command == command)
            return i;
    return -1;
}

images::CGear* CZoomWnd::GetImageHolder() {
    return holder_.Image() ? &holder_ : nullptr;
}

void CZoomWnd::OnPaint(QPainter& painter) {
    IZoomWndClient* client = FirstClient();
    if (!client || !client->OnZoomWndErase(reload_))
        painter.fillRect(painter.viewport(), kGrey);
    if (client)
        client->OnZoomWndPaint(painter, reload_);
}

void CZoomWnd::OnClose() {
    if (QWidget* view = FirstView()) {
        // The call is queued, so the view acts after the close event has been handled, and the
        // guarded pointer reads as null if the view is gone by then.
        QPointer<QWidget> target = view;
        QMetaObject::invokeMethod(
            view,
            [target] {
                if (auto* c = dynamic_cast<IZoomWndClient*>(target.data()))
                    c->OnZoomWndClose();
            },
            Qt::QueuedConnection);
        return;
    }
    Hide();
}

void CZoomWnd::OnSystemCommand(unsigned menuId) {
    for (int i = 0; i < 3; ++i)
        if (kMagnifications[static_cast<size_t>(i)].menuId == menuId)
            SetMagnification(i);
}
