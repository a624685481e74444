#pragma once
// The base of the step-time recording keypad: a modeless window with the button strip, a check box and a
// Close button that hides it. Keys and strip clicks become keypad codes 310 to 327.
#include "app/ui/BtnBmpStatic.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QPushButton;

// First and last keypad code.
constexpr int kFirstStepCode = 310;
constexpr int kLastStepCode = 327;

// The keypad code of a key (0 for keys the keypad does not take); keypad keys carry Qt::KeypadModifier,
// and Ctrl changes the arrows.
int StepKeyToCode(int key, Qt::KeyboardModifiers modifiers);

class CCheckedWindow : public QDialog {
    Q_OBJECT
public:
    CCheckedWindow(const std::string& title, const std::string& checkText, QWidget* parent = nullptr);

    CBtnBmpStatic& Strip() { return *strip_; }
    QCheckBox* CheckBox() const { return check_; }
    QPushButton* CloseButton() const { return close_; }
    // The check box as read back at the last Close.
    bool CheckState() const { return checkState_; }
    void SetCheckState(bool on);

    // Fits the window around the strip's picture (call after the picture is set).
    void LayoutControls();

protected:
    // A cell of the strip was clicked; the keypad routes its code.
    virtual void OnStripNotify(int code);
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnClose();

    CBtnBmpStatic* strip_ = nullptr;
    QCheckBox* check_ = nullptr;
    QPushButton* close_ = nullptr;
    bool checkState_ = false;
};

// Hands a keypad code to the step recorder bound to `window`, when the playing controller has one.
void SendStepCode(CCheckedWindow* window, int code);
// What the keypad does with a strip code: codes 310 to 327 go to SendStepCode; false for others.
bool RouteStepCode(CCheckedWindow* window, int code);
