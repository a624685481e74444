#include "platform/ui/ChildFrame.h"

#include "platform/Document.h"
#include "platform/ui/View.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QScreen>

namespace platform {

ChildFrame::ChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

ChildFrame::~ChildFrame() = default;

void ChildFrame::SetView(View* view) {
    view_ = view;
    setWidget(view);
}

Document* ChildFrame::GetActiveDocument() const {
    return view_ ? view_->GetDocument() : nullptr;
}

int ChildFrame::WindowNumber() const {
    Document* doc = GetActiveDocument();
    if (!doc || doc->Views().size() < 2)
        return 0;
    int n = 1;
    for (DocView* v : doc->Views()) {
        if (v == view_)
            return n;
        ++n;
    }
    return 0;
}

void ChildFrame::OnUpdateFrameTitle() {
    Document* doc = GetActiveDocument();
    QString title = doc ? QString::fromStdString(doc->GetTitle()) : windowTitle();
    int n = WindowNumber();
    if (n > 0)
        title += QString(":%1").arg(n);
    setWindowTitle(title);
}

void ChildFrame::ActivateFrame() {
    if (isMinimized())
        showNormal();
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
    else
        show();
}

void ChildFrame::ShowInitial() {
    if (QMdiArea* area = mdiArea()) {
        QSize available = area->viewport()->size();
        // A file named on the command line opens before the main window is first laid out, when the area
        // has no size yet: the window would open as a bare title bar.
        constexpr int kLaidOut = 200;
        if (available.width() < kLaidOut || available.height() < kLaidOut)
            if (const QScreen* screen = area->screen())
                available = screen->availableSize();
        QSize size(available.width() * 2 / 3, available.height() * 2 / 3);
        if (widget())
            size = size.expandedTo(widget()->minimumSizeHint());
        resize(size);
    }
    show();
}

void ChildFrame::DestroyNow() {
    if (destroying_)
        return;
    destroying_ = true;
    // Deferred: the request may come from inside an event handler of this frame or its view.
    if (QMdiArea* area = mdiArea())
        area->removeSubWindow(this);
    hide();
    deleteLater();
}

void ChildFrame::closeEvent(QCloseEvent* event) {
    if (destroying_) {
        event->accept();
        return;
    }
    Document* doc = GetActiveDocument();
    // Closing the last window of a document closes the document: ask to save first.
    if (doc && doc->Views().size() <= 1 && !doc->SaveModified()) {
        event->ignore();
        return;
    }
    event->accept();
    QMdiSubWindow::closeEvent(event);
}

} // namespace platform
