#pragma once
// The step-time recording keypad: a picture of a numeric keypad whose keys (clicked, or pressed on the
// computer's numeric keypad) set the step value and move the play position of the running step recording.
#include "app/ui/CheckedWindow.h"
#include "playback/StepKeypad.h"

#include <QEvent>

class CMidiRecorder;

class CStepRecWnd : public CCheckedWindow {
    Q_OBJECT
public:
    CStepRecWnd();

    // A key or command message the application or the window itself sees; true when the keypad took it.
    // Only while the active controller's recorder has its keypad open.
    static bool StepKeyFilter(QEvent* event);
    // The picture the keypad is drawn from.
    static QImage KeypadPicture();

protected:
    void OnStripNotify(int code) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// The recorder of the step recording whose keypad is open, or null.
CMidiRecorder* ActiveStepRecorder();
// Lets the recorders of this program open the keypad window.
void InstallStepKeypad();
