/*
 * Draws a numeric keypad, lays clickable cells over the drawing and turns clicks and key presses
 * into step codes for the running recording. One table supplies the drawing and the cells, so both
 * share the same coordinates. A key goes through StepKeyFilter, which lights its cell and hands
 * the code to the recorder; a click enters at OnStripNotify. The recorder is looked up afresh each
 * time, and without one that has a keypad, keys pass through untouched.
 */
#include "app/ui/StepRecWnd.h"

#include "platform/StringTable.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiRecorder.h"
#include "playback/PlaybackController.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace {

constexpr unsigned kIdsCheckText = 145;
constexpr unsigned kIdsTitle = 146;
constexpr int kPictureWidth = 306;
constexpr int kPictureHeight = 242;

// One key: its edges in picture pixels, the step code it gives, the Qt key that lights it, and 1
// in ctrl when Control must be held. Codes may repeat: Right and Enter both give 325,
// Control+Right and Plus both 327.
struct Region {
    int left, top, right, bottom, code, key, ctrl;
    const char* label;
};
// Keys of the numeric keypad carry the keypad modifier; the strip matches keys by Qt::Key alone.
constexpr Region kRegions[] = {
    {150, 14, 199, 49, 310, Qt::Key_Slash, 0, "/\n2/3"},
    {200, 14, 249, 49, 311, Qt::Key_Asterisk, 0, "*\n1/3"},
    {250, 14, 298, 49, 312, Qt::Key_Minus, 0, "-\n1/6"},
    {101, 50, 149, 99, 313, Qt::Key_7, 0, "7\n3/1"},
    {150, 50, 199, 99, 314, Qt::Key_8, 0, "8\n3/2"},
    {200, 50, 249, 99, 315, Qt::Key_9, 0, "9\n3/4"},
    {101, 101, 149, 149, 320, Qt::Key_4, 0, "4\n1/4"},
    {150, 101, 199, 149, 321, Qt::Key_5, 0, "5\n1/8"},
    {200, 101, 249, 149, 322, Qt::Key_6, 0, "6\n1/16"},
    {101, 150, 149, 199, 317, Qt::Key_1, 0, "1\n2/1"},
    {150, 150, 199, 199, 318, Qt::Key_2, 0, "2\n1/1"},
    {200, 150, 249, 199, 319, Qt::Key_3, 0, "3\n1/2"},
    {101, 200, 199, 234, 316, Qt::Key_0, 0, "0\n4/1"},
    {200, 200, 249, 234, 323, Qt::Key_Period, 0, ".\nUndo"},
    {8, 53, 37, 80, 324, Qt::Key_Left, 0, "\u2190"},
    {58, 53, 87, 80, 325, Qt::Key_Right, 0, "\u2192"},
    {250, 126, 298, 234, 325, Qt::Key_Enter, 0, "Enter\nBeat"},
    {8, 152, 37, 179, 326, Qt::Key_Left, 1, "\u21E4"},
    {58, 152, 87, 179, 327, Qt::Key_Right, 1, "\u21E5"},
    {250, 50, 298, 124, 327, Qt::Key_Plus, 0, "+\nBar"},
};

// The keypad window of the current step recording (owned by the recorder through its handle).
QPointer<CStepRecWnd> gKeypad;

// Ties the window's life to the handle. Both pointers to the window are QPointers, so they turn
// null if it is destroyed elsewhere, and the methods then do nothing.
class KeypadHandle : public IStepKeypad {
public:
    KeypadHandle() : window(new CStepRecWnd) { gKeypad = window; }
    ~KeypadHandle() override {
        // The window may be the one whose key ended the recording: it goes once its event is done.
        if (window) {
            window->hide();
            window->deleteLater();
        }
    }
    void ShowKeypad() override {
        if (window) {
            window->show();
            window->raise();
        }
    }

private:
    QPointer<CStepRecWnd> window;
};

} // namespace

// Walks from playback to controller to recorder, giving null as soon as one is absent. A recorder
// without a keypad also counts as none, so an ordinary recording leaves the keys alone.
CMidiRecorder* ActiveStepRecorder() {
    CMidiPlayback* playback = FindMidiPlayback();
    CPlaybackController* controller = playback ? playback->GetController() : nullptr;
    CMidiRecorder* recorder = controller ? controller->GetRecorder() : nullptr;
    return recorder && recorder->GetKeypad() ? recorder : nullptr;
}

void InstallStepKeypad() {
    SetStepKeypadFactory([] { return std::make_unique<KeypadHandle>(); });
}

// The window argument is not used: the code goes to the active recorder, and is dropped when there
// is none.
void SendStepCode(CCheckedWindow*, int code) {
    if (CMidiRecorder* recorder = ActiveStepRecorder())
        recorder->StepTimeInput(code);
}

QImage CStepRecWnd::KeypadPicture() {
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    picture.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&picture);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    for (const Region& r : kRegions) {
        // Insets the key by 2 pixels a side, leaving a gap between neighbours: the slash key at
        // 150, 14 to 199, 49 becomes a 45 by 31 box at 152, 16.
        const QRect box(r.left + 2, r.top + 2, r.right - r.left - 4, r.bottom - r.top - 4);
        p.fillRect(box, QColor(0xE4, 0xE4, 0xE4));
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.drawText(box, Qt::AlignCenter, QString::fromUtf8(r.label));
    }
    p.setPen(Qt::black);
    p.drawText(QRect(0, 84, 96, 16), Qt::AlignCenter, QStringLiteral("Beat"));
    p.drawText(QRect(0, 183, 96, 16), Qt::AlignCenter, QStringLiteral("Measure"));
    return picture;
}

CStepRecWnd::CStepRecWnd()
    : CCheckedWindow(platform::LoadString(kIdsTitle), platform::LoadString(kIdsCheckText), nullptr) {
    setWindowFlag(Qt::Tool);
    // Keeps the keyboard focus where it was when the keypad appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    Strip().SetCellBitmap(KeypadPicture());
    for (const Region& r : kRegions)
        Strip().AddCell(r.left, r.top, r.right, r.bottom, r.code, r.key, r.ctrl);
    LayoutControls();
}

void CStepRecWnd::OnStripNotify(int code) {
    RouteStepCode(this, code);
}

void CStepRecWnd::keyPressEvent(QKeyEvent* event) {
    if (!StepKeyFilter(event))
        CCheckedWindow::keyPressEvent(event);
}

void CStepRecWnd::keyReleaseEvent(QKeyEvent* event) {
    if (!StepKeyFilter(event))
        CCheckedWindow::keyReleaseEvent(event);
}

bool CStepRecWnd::StepKeyFilter(QEvent* event) {
    if (!ActiveStepRecorder() || !event)
        return false;
    // These three types all arrive as QKeyEvent, which makes the cast below valid; another type
    // must not get past here.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
        event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = StepKeyToCode(key->key(), key->modifiers());
    if (code == 0)
        return false;
    // Asked whether a shortcut may have it: the keypad keeps it.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting makes Qt deliver the key as an ordinary press, and that press sends the code.
        // Sending it here too would count the key twice.
        event->accept();
        return true;
    }
    const bool down = event->type() == QEvent::KeyPress;
    const int ctrl = key->modifiers() & Qt::ControlModifier ? 1 : 0;
    if (gKeypad)
        gKeypad->Strip().SetKeyHighlight(key->key(), ctrl, down);
    // Only the press sends; the release just puts the light out, yet is still taken. Sending comes
    // after the highlight because the code may end the recording and with it the keypad.
    if (down)
        SendStepCode(gKeypad, code);
    return true;
}
