// The score view's keyboard: single keys choose tools and run commands, Shift held is a temporary nudge
// mode, the navigation keys page and scroll; and the two panes of a split frame scrolling together.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "midi/Midi.h"
#include "midi/MidiPlayControl.h"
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
    // An open text box takes every key.
    if (editor_->OnTextEditKey(key, modifiers & Qt::ShiftModifier)) {
        update();
        return;
    }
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
        // While the score plays (and does not record) the arrows skip through the music.
        if (CMidi* midi = GetDoc() ? GetDoc()->GetMidi() : nullptr;
            midi && midi->IsPlaying() && !midi->IsRecording()) {
            if (IMidiPlayController* controller = midi->GetPlayController())
                controller->Step(key == Qt::Key_Left ? -1 : 1);
            return;
        }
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
    // The key's characters follow the key, as typed text, to a text box the key left open.
    if (!IsImagePane() && editor_ && editor_->HasTextBox() && !(event->modifiers() & Qt::ControlModifier)) {
        for (char32_t ch : event->text().toStdU32String())
            if (!editor_->HasTextBox() || !editor_->OnTextEditChar(ch))
                break;
        update();
    }
}

bool CBrevisto4View::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && editor_ && editor_->HasTextBox()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            event->accept();
            return true;
        }
    }
    return CScrollZoomView::event(event);
}

bool CBrevisto4View::focusNextPrevChild(bool next) {
    if (editor_ && editor_->HasTextBox())
        return false;
    return CScrollZoomView::focusNextPrevChild(next);
}

void CBrevisto4View::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat())
        return;
    OnKeyUp(event->key());
}

// --- the two panes in step ------------------------------------------------------------------------------

bool CBrevisto4View::OnScrollBy(int dx, int dy, bool doScroll) {
    CBrevisto4View* partner = paneCount_ == 2 ? GetPartnerPane() : nullptr;
    bool moved = false;
    if (!doScroll || syncGuard_ || !partner || partner == this) {
        moved = CScrollZoomView::OnScrollBy(dx, dy, doScroll);
    } else {
        // The partner goes first; the guards keep it from coming back here.
        syncGuard_ = partner->syncGuard_ = true;
        partner->CScrollZoomView::OnScrollBy(dx, dy, true);
        moved = CScrollZoomView::OnScrollBy(dx, dy, true);
        syncGuard_ = partner->syncGuard_ = false;
    }
    if (moved && doScroll) {
        KeepShownPageCurrent();
        if (partner && partner != this)
            partner->KeepShownPageCurrent();
    }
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
