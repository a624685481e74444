// What the score editor asks of its view while it drags: timers, the visible content, scrolling, zooming
// to a band, commands sent back to the view, and the wait cursor.
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "editing/ScoreEditor.h"
#include "platform/ui/CommandTable.h"
#include "render/ScoreRuler.h"
#include "render/SelectionRect.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

namespace app {

void CBrevisto4View::SetViewTimer(int id, int milliseconds) {
    QTimer*& timer = editorTimers_[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    timer->start(milliseconds);
}

void CBrevisto4View::KillViewTimer(int id) {
    const auto found = editorTimers_.find(id);
    if (found != editorTimers_.end() && found->second)
        found->second->stop();
}

platform::Rect CBrevisto4View::GetContentClientRect() const {
    // The scroll bars are not part of what shows the content.
    const QSize client = ClientSize();
    const platform::Point topLeft = ClientToContent(QPoint(CScoreRuler::kBand, CScoreRuler::kBand));
    const platform::Point bottomRight = ClientToContent(QPoint(client.width(), client.height()));
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

platform::Point CBrevisto4View::ScrollContentBy(platform::Point delta) {
    const platform::Point before = CScrView::GetScrollPosition();
    OnScrollBy(delta.x, delta.y, true);
    const platform::Point after = CScrView::GetScrollPosition();
    if (after.x != before.x || after.y != before.y)
        update();
    return {after.x - before.x, after.y - before.y};
}

void CBrevisto4View::ZoomToPageRect(const platform::Rect& page) {
    CSelectionRect band;
    band.Start(SetZoomedSize({page.left, page.top}, GetZoom()));
    band.Track(SetZoomedSize({page.right, page.bottom}, GetZoom()));
    ZoomToRect(band, 0);
}

void CBrevisto4View::ZoomAround(platform::Point page, double factor) {
    ZoomBy(page.x, page.y, factor);
}

void CBrevisto4View::SendCommand(unsigned id) {
    if (OnCmdMsg(id, nullptr))
        return;
    // Commands of the window's chain (the document's, the frame's).
    if (CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr)
        frame->Commands().Execute(id);
}

void CBrevisto4View::PostCommand(unsigned id) {
    QTimer::singleShot(0, this, [this, id] { SendCommand(id); });
}

void CBrevisto4View::RefreshSelectionFurniture() {
    update();
}

void CBrevisto4View::BeginWaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CBrevisto4View::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace app
