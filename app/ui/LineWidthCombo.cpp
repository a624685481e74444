#include "app/ui/LineWidthCombo.h"

#include "app/ImageDoc.h"
#include "platform/ui/CommandTable.h"

#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>

namespace app {

QPixmap LineWidthPicture(int width) {
    // The bar starts 7 pixels in and stops 21 short of the end; it is drawn at most 10 pixels high.
    constexpr int kWide = 64, kHigh = 14, kLead = 7, kTail = 21, kTallest = 10;
    QPixmap picture(kWide, kHigh);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const int height = std::clamp(width, 1, kTallest);
    painter.fillRect(QRect(kLead, (kHigh - height) / 2, kWide - kLead - kTail, height), Qt::black);
    return picture;
}

CLineWidthCombo::CLineWidthCombo(QWidget* parent) : QComboBox(parent) {
    setObjectName("LineWidthCombo");
    setToolTip(tr("Line width"));
    setIconSize(LineWidthPicture(1).size());
    // Each entry's own text is one character whose code is the width; the list shows the number.
    for (int width : kLineWidths) {
        addItem(QIcon(LineWidthPicture(width)), QString::number(width));
        setItemData(count() - 1, QString(QChar(width)), Qt::UserRole);
    }
    setCurrentIndex(0);
    connect(this, &QComboBox::activated, this, [this] { choicePending_ = true; });
}

void CLineWidthCombo::SetCurSel(int index) {
    choicePending_ = false;
    if (index == currentIndex())
        return;
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

std::string CLineWidthCombo::GetItemText(int index) const {
    if (index < 0 || index >= count())
        return {};
    return itemData(index, Qt::UserRole).toString().toStdString();
}

QWidget* MakeBarControl(unsigned id, platform::CommandTable& commands, QWidget* parent) {
    if (id != ID_IMAGE_WIDTH_COMBO)
        return nullptr;
    auto* combo = new CLineWidthCombo(parent);
    commands.AttachControl(id, combo, combo);
    // The choice reaches the document at the next update; ask for one now rather than at the next input.
    QObject::connect(combo, &QComboBox::activated, &commands, [&commands] { commands.RequestUpdate(); });
    return combo;
}

} // namespace app
