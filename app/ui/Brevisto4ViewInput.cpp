// The score view's keyboard: single keys choose tools and run commands, Shift held is a temporary nudge
// mode, the navigation keys page and scroll; and the two panes of a split frame scrolling together.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4View.h"

#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <cstring>

namespace app {

namespace {

// The keys that choose a tool or run a command, and the command of each.
constexpr char kKeys[] = "123456789ABCDFGHILOPRSTUVXYZ";
constexpr unsigned kKeyCommands[] = {
    16401, 16402, 16403, 16404, 16405, 16406, 16407, 16408, 16400, // 1 to 9: the note tools
    32850, 32776, 32845, 32848, 63547, 32900, 32936,               // A B C D F G H
    16456, 63502, 32855, 16510, 16425, 32837, 16499,               // I L O P R S T
    32853, 32849, 32878, 32901, 32879,                             // U V X Y Z
};
static_assert(sizeof(kKeyCommands) / sizeof(kKeyCommands[0]) == sizeof(kKeys) - 1);
// With Control, 1 to 3 give the accidentals; with Shift, 1 to 6 the rests 1/1 to 1/32.
constexpr unsigned kControlCommands[] = {tool::kNatural, tool::kFlat, tool::kSharp};
constexpr unsigned kFirstShiftRest = tool::kRestWhole;
// The palette bar F2 to F9 show.
constexpr int kFunctionBars[] = {16384, 16387, 16386, 16385, 16389, 16390, 16388, 16389};

// The key's place in the key table, or -1: digits (also on the keypad) and capital letters.
int KeyIndex(int key) {
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_1;
    if (key < Qt::Key_A || key > Qt::Key_Z)
        return -1;
    const char* at = std::strchr(kKeys, 'A' + (key - Qt::Key_A));
    return at ? static_cast<int>(at - kKeys) : -1;
}

} // namespace

unsigned CBrevisto4View::KeyCommand(int key, bool control, bool shift) {
    const int index = KeyIndex(key);
    if (index < 0 || (control && shift))
        return 0;
    if (control)
        return index < 3 ? kControlCommands[index] : 0;
    if (shift)
        return index < 6 ? kFirstShiftRest + static_cast<unsigned>(index) : 0;
    return kKeyCommands[index];
}

void CBrevisto4View::PostViewCommand(unsigned id) {
    QTimer::singleShot(0, this, [this, id] { OnCmdMsg(id, nullptr); });
}

bool CBrevisto4View::BeginTemporaryNudge() {
    CPaletteSet& palette = CPaletteSet::Get();
    if (saved_ || (palette.GetEditMode() & editmode::kTemporaryNudge) || !editor_ ||
        editor_->IsControllerMode())
        return false;
    palette.SaveTools();
    palette.UncheckTools(true);
    palette.SetEditMode(editmode::kToolMask, editmode::kNudge | editmode::kTemporaryNudge);
    UpdateToolCursor();
    update();
    return true;
}

void CBrevisto4View::EndTemporaryNudge() {
    CPaletteSet& palette = CPaletteSet::Get();
    if (!(palette.GetEditMode() & editmode::kTemporaryNudge))
        return;
    palette.RestoreTools();
    palette.SetEditMode(editmode::kTemporaryNudge, 0);
    UpdateToolCursor();
    UpdateAllViews();
}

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
    // TODO: a key while the editor has a rubber band (CScoreEditor::GetRubberBand) first clears the
    // selection state (ClearSelection, repainting unless the key is Control) once the editor's drags exist.
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Shift:
        BeginTemporaryNudge();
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
            // TODO: Control+Up and Control+Down move the selection a step (CScoreEditor::MoveSelection, +1
            // and -1) once the editor's keys and commands exist; then repaint and update all views.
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
    if (!shift) {
        if (const unsigned id = KeyCommand(key, control, false))
            PostViewCommand(id);
        return;
    }
    if (control)
        return;
    const unsigned rest = KeyCommand(key, false, true);
    if (rest == 0)
        return;
    // A rest chosen while Shift is held: the tools come back for the rest, then nudging resumes.
    EndTemporaryNudge();
    OnCmdMsg(rest, nullptr);
    BeginTemporaryNudge();
}

void CBrevisto4View::OnKeyUp(int key) {
    if (key == Qt::Key_Shift)
        EndTemporaryNudge();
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
