/*
 * Provides the shell of a small modeless keypad window: a strip of picture cells, a check box and
 * a Close button, plus the table that turns keys into keypad codes. A strip click arrives through
 * CellClicked at OnStripNotify, which does nothing here and is meant to be overridden. Close,
 * Escape and the window's own close request end in OnClose, which reads the check box and hides
 * the window.
 */
#include "app/ui/CheckedWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>

#include <algorithm>

namespace {
constexpr int kMargin = 7;
constexpr int kCloseWidth = 75, kCloseHeight = 23;
constexpr int kCheckHeight = 20;
} // namespace

// The first switch takes keys that count on the main keyboard and keypad alike, the second those
// that need the keypad modifier. Ctrl+Left gives 326, Left alone 324.
int StepKeyToCode(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool pad = modifiers & Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Left:
        return ctrl ? 326 : 324;
    case Qt::Key_Right:
        return ctrl ? 327 : 325;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 325;
    case Qt::Key_Delete:
        return 323;
    case Qt::Key_9:
        return 315; // main keyboard and keypad alike
    default:
        break;
    }
    if (!pad)
        return 0;
    switch (key) {
    case Qt::Key_Plus:
        return 327;
    case Qt::Key_Period:
    case Qt::Key_Comma: // the keypad's decimal key in locales with a decimal comma
        return 323;
    case Qt::Key_0:
        return 316;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
        // Qt numbers its digit keys in sequence, so keypad 1 gives 317 and keypad 5 gives 321.
        return 317 + (key - Qt::Key_1);
    case Qt::Key_7:
        return 313;
    case Qt::Key_8:
        return 314;
    case Qt::Key_Asterisk:
        return 311;
    case Qt::Key_Minus:
        return 312;
    case Qt::Key_Slash:
        return 310;
    default:
        return 0;
    }
}

CCheckedWindow::CCheckedWindow(const std::string& title, const std::string& checkText, QWidget* parent)
    : QDialog(parent) {
    setModal(false);
    setWindowTitle(QString::fromStdString(title));
    strip_ = new CBtnBmpStatic(this);
    check_ = new QCheckBox(QString::fromStdString(checkText), this);
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    // In a dialog an auto-default button would be pressed by Enter, which is a keypad key (325).
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &CCheckedWindow::OnClose);
    connect(strip_, &CBtnBmpStatic::CellClicked, this, [this](int code) { OnStripNotify(code); });
    LayoutControls();
}

void CCheckedWindow::SetCheckState(bool on) {
    checkState_ = on;
    check_->setChecked(on);
}

void CCheckedWindow::LayoutControls() {
    const QSize picture = strip_->sizeHint();
    // A 200 by 50 picture gives a row top of 64 and a width of 225, since three button widths
    // exceed 214.
    strip_->setGeometry(kMargin, kMargin, picture.width(), picture.height());
    const int rowTop = kMargin + picture.height() + kMargin;
    const int width = std::max(picture.width() + 2 * kMargin, kCloseWidth * 3);
    check_->setGeometry(kMargin, rowTop, width - 3 * kMargin - kCloseWidth, kCheckHeight);
    close_->setGeometry(width - kMargin - kCloseWidth, rowTop, kCloseWidth, kCloseHeight);
    setFixedSize(width, rowTop + kCloseHeight + kMargin);
}

void CCheckedWindow::OnStripNotify(int) {}

void CCheckedWindow::OnClose() {
    checkState_ = check_->isChecked();
    hide();
}

void CCheckedWindow::reject() {
    OnClose();
}

void CCheckedWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event leaves the window open for Qt; it is only hidden.
    event->ignore();
    OnClose();
}

bool RouteStepCode(CCheckedWindow* window, int code) {
    if (code < kFirstStepCode || code > kLastStepCode)
        return false;
    SendStepCode(window, code);
    return true;
}
