/*
 * Draws a pair of small arrow buttons and passes each press to a callback as +1 or -1;
 * AddSpinArrows supplies a callback that steps the number in a dialog's edit.
 */
#include "dialogs/ui/SpinArrows.h"

#include "platform/ui/Dialog.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

CSpinArrows::CSpinArrows(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // Holding an arrow down keeps sending clicks, so the number runs on.
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        // Keeps the focus in the edit while the arrows are used.
        b->setFocusPolicy(Qt::NoFocus);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinArrows::SetRange(int low, int high) {
    low_ = low;
    high_ = high;
}

void CSpinArrows::Step(int step) {
    if (onStep_)
        onStep_(step);
}

CSpinArrows* AddSpinArrows(platform::Dialog& dialog, int id, int editId, int low, int high) {
    auto* spin = new CSpinArrows(&dialog);
    spin->SetRange(low, high);
    dialog.SetControlId(spin, id);
    // Clamps before and after the step: in 1 to 100, "250" with the down arrow gives 99. Text that
    // is no number becomes low. The limits are captured here, so a later SetRange alone does not
    // move them.
    spin->SetOnStep([&dialog, editId, low, high](int step) {
        bool ok = false;
        const long long value =
            QString::fromStdString(dialog.GetDlgItemText(editId)).trimmed().toLongLong(&ok);
        const long long next =
            ok ? std::clamp<long long>(std::clamp<long long>(value, low, high) + step, low, high) : low;
        dialog.SetDlgItemText(editId, std::to_string(next));
    });
    return spin;
}
