#pragma once
// The width list of the image tool bar: the line widths of the image tools as pictures, for the image
// document's update to read and set.
#include "platform/CommandTarget.h"

#include <QComboBox>
#include <QPixmap>

namespace platform {
class CommandTable;
}

namespace app {

class CLineWidthCombo : public QComboBox, public platform::ListControl {
    Q_OBJECT
public:
    explicit CLineWidthCombo(QWidget* parent = nullptr);

    // ListControl
    int GetCurSel() const override { return choicePending_ ? currentIndex() : -1; }
    void SetCurSel(int index) override;
    int GetCount() const override { return count(); }
    std::string GetItemText(int index) const override;

private:
    bool choicePending_ = false;
};

// A bar of the given width with room for its number, as the width menus and lists show it.
QPixmap LineWidthPicture(int width);

// The control that stands on a tool bar for `id`, attached to the commands' updates; null for ids that
// are plain buttons.
QWidget* MakeBarControl(unsigned id, platform::CommandTable& commands, QWidget* parent);

} // namespace app
