#pragma once
// The up and down arrows beside a number edit: a position in a range, stepped by the arrows. What a step
// does to the edit is the dialog's business; the arrows only report it.
#include <QWidget>
#include <functional>

class QToolButton;
namespace platform {
class Dialog;
}

class CSpinArrows : public QWidget {
    Q_OBJECT
public:
    explicit CSpinArrows(QWidget* parent = nullptr);

    void SetRange(int low, int high);
    int Low() const { return low_; }
    int High() const { return high_; }
    // The position as the dialog last set it (not clamped: a typed value may lie outside the range).
    void SetPos(int position) { position_ = position; }
    int Pos() const { return position_; }
    // Called with +1 or -1 for each arrow press.
    void SetOnStep(std::function<void(int step)> onStep) { onStep_ = std::move(onStep); }
    // What an arrow press does; tests call it directly.
    void Step(int step);

private:
    QToolButton* up_;
    QToolButton* down_;
    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    std::function<void(int)> onStep_;
};

// Arrows beside the number edit `editId` of a dialog that step its number inside low..high.
CSpinArrows* AddSpinArrows(platform::Dialog& dialog, int id, int editId, int low, int high);
