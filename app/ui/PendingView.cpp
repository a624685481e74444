#include "app/ui/PendingView.h"

#include "app/ui/Brevisto4App.h"

#include <QPainter>

namespace app {

CPendingView::CPendingView(int kind) : kind_(kind) {
    setProperty("bvViewKind", kind);
    setMinimumSize(200, 150);
}

void CPendingView::OnActivateView(bool activate) {
    if (activate)
        SetMainFrameDocKind(kind_);
}

void CPendingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    QRect page = rect().adjusted(20, 20, -20, -20);
    p.fillRect(page, Qt::white);
}

int ViewKindOf(const platform::View* view) {
    if (!view)
        return 0;
    QVariant kind = view->property("bvViewKind");
    return kind.isValid() ? kind.toInt() : 0;
}

} // namespace app
