/*
 * Offers key events to playback and recording before other handlers see them. FilterPlaybackKeys
 * accepts presses, releases and shortcut overrides; it sends them to the PC keyboard input while
 * that is enabled in a non-zero mode, and otherwise to the step-time filter. VirtualKeyOf
 * translates Qt keys into Windows codes for the first route.
 */
#include "app/ui/PlaybackKeys.h"

#include "app/ui/StepRecWnd.h"
#include "playback/PcKeyboardInput.h"

#include <QKeyEvent>

// Letters and digits have the same values in Qt and in Windows, so they pass through unchanged.
// The function keys are consecutive in both: F5 gives 0x70 + 4 = 0x74.
int VirtualKeyOf(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    // The punctuation keys of a US layout, shifted or not.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 0xBF;
    default:
        return 0;
    }
}

bool FilterPlaybackKeys(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    CPcKeyboardInput* keyboard = GetPcKeyboardInput();
    // Space is left out here, so it goes to the step filter even while the drum kit is on. Any
    // other key stays on this branch, and the keyboard's answer is final: the step filter is not
    // asked afterwards.
    if (keyboard->IsEnabled() && keyboard->GetMode() != 0 && key->key() != Qt::Key_Space) {
        if (type == QEvent::ShortcutOverride) {
            // No shortcut fires for a key the drum kit plays.
            event->accept();
            return true;
        }
        // The repeats of a held key are neither new strokes nor releases.
        const uint32_t flags = key->isAutoRepeat() ? CPcKeyboardInput::kRepeatFlag : 0;
        if (type == QEvent::KeyRelease && key->isAutoRepeat())
            return true;
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        return keyboard->OnKeyMessage(type == QEvent::KeyPress ? CPcKeyboardInput::kKeyDown
                                                               : CPcKeyboardInput::kKeyUp,
                                      VirtualKeyOf(key->key()), flags, shift, ctrl);
    }
    return CStepRecWnd::StepKeyFilter(event);
}
