#include "app/ui/ZazFrame.h"

#include "app/ui/Brevisto4View.h"
#include "platform/Document.h"

#include <QMdiArea>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>

namespace app {

namespace {
// The smallest top row of a frame that keeps its two rows equal.
constexpr int kMinTopRow = 20;
// Room the splitter's bar and borders take from the two rows.
constexpr int kSplitterRoom = 10;
} // namespace

CZazSplitter::CZazSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this] { OnMoved(); });
}

CBrevisto4View* CZazSplitter::PaneView(int row) const {
    return row >= 0 && row < count() ? qobject_cast<CBrevisto4View*>(widget(row)) : nullptr;
}

void CZazSplitter::RenumberPanes() {
    for (int row = 0; row < count(); ++row)
        if (CBrevisto4View* v = PaneView(row))
            v->SetPane(row, count());
}

void CZazSplitter::OnSplitRequest(int height) {
    if (count() < kMaxRows)
        SplitRow(height);
}

bool CZazSplitter::SplitRow(int height) {
    CBrevisto4View* existing = PaneView(0);
    if (count() >= kMaxRows || !existing || height < kMinPane)
        return false;
    platform::Document* doc = existing->GetDocument();
    auto* view = new CBrevisto4View;
    view->AttachDocument(doc);
    insertWidget(0, view);
    const int total = std::max(0, this->height() - handleWidth());
    setSizes({height, std::max(kMinPane, total - height)});
    view->show();
    RenumberPanes();
    // Top row first: the new view takes the zoom of the view that was there.
    for (int row = 0; row < count(); ++row)
        if (CBrevisto4View* v = PaneView(row))
            v->OnInitialUpdate();
    return true;
}

void CZazSplitter::DeleteView(int row) {
    if (count() < kMaxRows || row < 0 || row >= count())
        return;
    // The image pane (row 0) goes whichever row was asked for: the score view keeps its editor.
    CBrevisto4View* gone = PaneView(0);
    gone->hide();
    gone->setParent(nullptr);
    gone->Retire();
    // Later: the request may come from inside the pane's own handlers.
    gone->deleteLater();
    RenumberPanes();
    if (CBrevisto4View* left = PaneView(0)) {
        left->SetPane(0, 1);
        left->update();
    }
}

void CZazSplitter::OnMoved() {
    if (count() < kMaxRows)
        return;
    const QList<int> s = sizes();
    if (s.value(0) == 0)
        DeleteView(0);
    else if (s.value(1) == 0)
        DeleteView(1);
}

CZazFrame::CZazFrame(QWidget* parent) : CChildFrame(parent), splitter_(new CZazSplitter) {
    setWidget(splitter_);
}

void CZazFrame::SetView(platform::View* view) {
    SetViewOnly(view);
    splitter_->addWidget(view);
    splitter_->RenumberPanes();
}

void CZazFrame::ShowInitial() {
    QMdiArea* area = mdiArea();
    QMdiSubWindow* active = area ? area->activeSubWindow() : nullptr;
    if (area && (!active || active == this || !active->isVisible())) {
        showMaximized();
        return;
    }
    CChildFrame::ShowInitial();
}

int CZazFrame::IdealTopHeight(int clientHeight, int scrollBarHeight) {
    return std::max(kMinTopRow, (clientHeight - scrollBarHeight - kSplitterRoom) >> 1);
}

void CZazFrame::resizeEvent(QResizeEvent* event) {
    CChildFrame::resizeEvent(event);
    EqualiseRows();
}

void CZazFrame::EqualiseRows() {
    if (splitter_->RowCount() < 2 || isMinimized())
        return;
    const int h = splitter_->height();
    const int top = IdealTopHeight(h, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    splitter_->setSizes({top, std::max(CZazSplitter::kMinPane, h - splitter_->handleWidth() - top)});
}

} // namespace app
