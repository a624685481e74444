// The score view's keyboard: single keys choose tools and run commands, Shift held is a temporary nudge
// mode, the navigation keys page and scroll; and the two panes of a split frame scrolling together.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "platform/ui/CommandTable.h"

#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace app {

namespace {

// The palette bar F2 to F9 show.
constexpr int kFunctionBars[] = {16384, 16387, 16386, 16385, 16389, 16390, 16388, 16389};

} // namespace

void CBrevisto4View::OnKeyDown(int key, Qt::KeyboardModifiers modifiers, bool keypad) {
    // Keys typed in the image pane act on the score.
    if (IsImagePane()) {
        if (CBrevisto4View* partner = GetPartnerPane(); partner && partner != this)
            partner->OnKeyDown(key, modifiers, keypad);
        return;
    }
    if (!DropStaleEditor())
        return;
    // TODO: an open text box takes the key first (CScoreEditor::OnTextEditKey) once in-place text editing
    // exists; when it takes it the view repaints and nothing else happens.
    if (editor_->GetRubberBand()) {
        editor_->ClearSelection(key != Qt::Key_Control);
        update();
    }
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Shift:
        editor_->BeginTemporaryNudge();
        return;
    case Qt::Key_CapsLock:
        UpdateAllViews();
        return;
    case Qt::Key_PageUp:
        GoToPage(false);
        return;
    case Qt::Key_PageDown:
        GoToPage(true);
        return;
    case Qt::Key_Home:
        OnScroll(SB_NONE | (SB_TOP << 8), 0, true);
        return;
    case Qt::Key_End:
        OnScroll(SB_NONE | (SB_BOTTOM << 8), 0, true);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (control) {
            editor_->MoveSelection(key == Qt::Key_Up ? 1 : -1);
            update();
            UpdateAllViews();
            return;
        }
        OnScroll(SB_NONE | ((key == Qt::Key_Up ? SB_LINEUP : SB_LINEDOWN) << 8), 0, true);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // TODO: while the document plays and does not record, the play position steps a measure back or
        // forward (CPlaybackController::Step) once the playback controller exists.
        OnScroll((key == Qt::Key_Left ? SB_LINEUP : SB_LINEDOWN) | 0xFF00, 0, true);
        return;
    default:
        break;
    }
    if (key >= Qt::Key_F2 && key <= Qt::Key_F9) {
        const int bar = kFunctionBars[key - Qt::Key_F2];
        CPaletteSet& palette = CPaletteSet::Get();
        if (IPaletteHost* host = palette.GetHost(); host && !host->IsBarVisible(bar - tool::kFirstBar))
            host->ShowPaletteFor(bar, 0);
        return;
    }
    (void)keypad;
    // The key table: tools and commands; with Shift a rest, over which the nudge goes on.
    editor_->OnTableKey(key, control, shift);
}

void CBrevisto4View::OnKeyUp(int key) {
    if (key == Qt::Key_Shift && DropStaleEditor())
        editor_->EndTemporaryNudge();
}

void CBrevisto4View::keyPressEvent(QKeyEvent* event) {
    if (event->isAutoRepeat() && event->key() == Qt::Key_Shift)
        return;
    OnKeyDown(event->key(), event->modifiers(), event->modifiers() & Qt::KeypadModifier);
}

void CBrevisto4View::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat())
        return;
    OnKeyUp(event->key());
}

// --- what the editor asks of the view ---------------------------------------------------------------------

void CBrevisto4View::SetViewTimer(int id, int milliseconds) {
    std::unique_ptr<QTimer>& timer = editorTimers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] {
            if (DropStaleEditor())
                editor_->OnTimer(id);
        });
    }
    timer->start(std::max(0, milliseconds));
}

void CBrevisto4View::KillViewTimer(int id) {
    if (auto it = editorTimers_.find(id); it != editorTimers_.end() && it->second)
        it->second->stop();
}

platform::Rect CBrevisto4View::GetContentClientRect() const {
    const QSize client = ClientSize();
    const platform::Point s = CScrView::GetScrollPosition();
    return {s.x, s.y, s.x + std::max(0, client.width() - LeftOffset()),
            s.y + std::max(0, client.height() - TopOffset())};
}

platform::Point CBrevisto4View::ScrollContentBy(platform::Point delta) {
    const platform::Point before = CScrView::GetScrollPosition();
    OnScrollBy(delta.x, delta.y, true);
    const platform::Point after = CScrView::GetScrollPosition();
    return {after.x - before.x, after.y - before.y};
}

void CBrevisto4View::ZoomToPageRect(const platform::Rect& page) {
    const QSize client = ClientSize();
    const double w = client.width() - LeftOffset();
    const double h = client.height() - TopOffset();
    if (page.Width() <= 0 || page.Height() <= 0 || w <= 0 || h <= 0)
        return;
    const double factor = std::min(w / page.Width(), h / page.Height());
    ZoomAbout(factor * 100.0, static_cast<int>((int64_t{page.left} + page.right) / 2),
              static_cast<int>((int64_t{page.top} + page.bottom) / 2), 0, true);
}

void CBrevisto4View::ZoomAround(platform::Point page, double factor) {
    ZoomBy(page.x, page.y, factor);
}

void CBrevisto4View::SendCommand(unsigned id) {
    if (OnCmdMsg(id, nullptr))
        return;
    if (CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr)
        frame->Commands().Execute(id);
}

void CBrevisto4View::PostCommand(unsigned id) {
    QTimer::singleShot(0, this, [this, id] { SendCommand(id); });
}

void CBrevisto4View::RefreshSelectionFurniture() {
    if (CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr)
        frame->Commands().UpdateAll();
    update();
}

void CBrevisto4View::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CBrevisto4View::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

// --- the two panes in step ------------------------------------------------------------------------------

bool CBrevisto4View::OnScrollBy(int dx, int dy, bool doScroll) {
    CBrevisto4View* partner = paneCount_ == 2 ? GetPartnerPane() : nullptr;
    if (!doScroll || syncGuard_ || !partner || partner == this)
        return CScrollZoomView::OnScrollBy(dx, dy, doScroll);
    // The partner goes first; the guards keep it from coming back here.
    syncGuard_ = partner->syncGuard_ = true;
    partner->CScrollZoomView::OnScrollBy(dx, dy, true);
    const bool moved = CScrollZoomView::OnScrollBy(dx, dy, true);
    syncGuard_ = partner->syncGuard_ = false;
    return moved;
}

void CBrevisto4View::wheelEvent(QWheelEvent* event) {
    if (syncGuard_) {
        event->accept();
        return;
    }
    update();
    CScrollZoomView::wheelEvent(event);
    // The hover state follows the content now under the pointer.
    if (editor_ && !IsImagePane())
        OnPageMouseMove(event->position().toPoint(), 0);
}

} // namespace app
