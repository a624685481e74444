#include "app/ui/WindowPlacement.h"

#include "services/ProfileEntries.h"
#include "services/SharedFunctions.h"

#include <QWidget>

#include <algorithm>

namespace {
// A top-level window's rectangle includes its frame; a child's is its geometry in screen coordinates.
platform::Rect ScreenRect(QWidget* w) {
    QRect r;
    if (w->isWindow()) {
        r = w->frameGeometry();
    } else {
        r = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    return platform::Rect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
}
} // namespace

bool RestoreWindowRect(unsigned stringId, QWidget* window) {
    if (!window)
        return false;
    platform::Rect work;
    GetDesktopWorkRect(work);
    platform::Rect stored;
    if (!ReadWindowRectById(stringId, stored))
        return false;
    QWidget* parent = window->isWindow() ? nullptr : window->parentWidget();
    if (parent) {
        const QPoint origin = parent->mapFromGlobal(QPoint(0, 0));
        stored.Offset(origin.x(), origin.y());
    }
    // A rectangle wholly outside the work area would leave an invisible window; keep the current place.
    const platform::Rect r = platform::Rect::Intersection(stored, work);
    if (r.IsEmpty())
        return false;
    if (window->isWindow()) {
        // The stored rectangle is the frame; the widget's geometry is the inside of it.
        const QRect frame = window->frameGeometry();
        const QRect inner = window->geometry();
        const int dl = inner.x() - frame.x(), dt = inner.y() - frame.y();
        const int dw = frame.width() - inner.width(), dh = frame.height() - inner.height();
        window->setGeometry(r.left + dl, r.top + dt, std::max(0, r.Width() - dw),
                            std::max(0, r.Height() - dh));
    } else {
        window->setGeometry(r.left, r.top, r.Width(), r.Height());
    }
    return true;
}

bool SaveWindowRect(unsigned stringId, QWidget* window) {
    if (!window || window->isMaximized() || window->isMinimized())
        return false;
    return WriteWindowRectById(stringId, ScreenRect(window));
}
