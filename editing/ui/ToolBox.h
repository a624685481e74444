#pragma once
// Floating tool boxes of buttons that lay themselves out in columns or rows; a button may open a flyout
// box of more tools of its family when held. Buttons never act themselves: a click posts the button's
// command id to the main window's command table, and the idle command update brings back check marks and
// enabled states. The faces are drawn in the music font (ToolFaces.h).
#include "platform/CommandTarget.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class CommandTable;
}
class CBVToolBox;

// The base of every control of a box.
class CBVToolBoxCtrl : public QWidget {
    Q_OBJECT
public:
    CBVToolBoxCtrl(CBVToolBox* owner, int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int width, int height);

    virtual int CommandId() const { return 0; }
    virtual void SetChecked(bool) {}
    virtual bool IsChecked() const { return false; }
    virtual void MakeUpright() {}
    virtual void MakeFlat() {}
    virtual void ToolBecameCurrent(int) {}
    virtual void CloseFlyouts() {}
    virtual CBVToolBox* Flyout() const { return nullptr; }

protected:
    // Right clicks go to the box, so that its context menu comes up over its controls too.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void PassToBox(QMouseEvent* event);
    CBVToolBox* owner_;
    int width_;
    int height_;
};

class CBVToolBoxBtn : public CBVToolBoxCtrl {
    Q_OBJECT
public:
    // Faces by index: 0 normal, 1 hot, 2 disabled, 3 pressed or checked.
    enum Face { kNormal = 0, kHot = 1, kDisabled = 2, kPressed = 3 };
    // Half a second held opens the flyout.
    static constexpr int kFlyoutDelayMs = 500;
    static constexpr int kMarkerSize = 10;

    CBVToolBoxBtn(CBVToolBox* owner, int id, const std::array<uint32_t, 4>& faceIds, int width, int height);
    ~CBVToolBoxBtn() override;

    int CommandId() const override { return id_; }
    void SetChecked(bool checked) override;
    bool IsChecked() const override { return checked_; }
    void ToolBecameCurrent(int id) override;
    void CloseFlyouts() override;
    CBVToolBox* Flyout() const override { return flyout_.data(); }

    CBVToolBox* CreateFlyout(QWidget* frame, int titleId);
    // Takes over another button's faces, command and check (a flyout's choice shown on its parent).
    void TakeOver(const CBVToolBoxBtn& other);
    const std::array<uint32_t, 4>& FaceIds() const { return faceIds_; }
    int VisualState() const { return state_; }
    bool IsHeld() const { return held_; }
    bool IsFlyoutTimerRunning() const { return timer_.isActive(); }
    void OpenFlyout();
    // The faces: the tool id whose symbol is drawn, and whether rehearsal faces show letters.
    int FaceTool() const { return faceTool_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void ButtonUp();
    int id_;
    int faceTool_;
    std::array<uint32_t, 4> faceIds_;
    int state_ = kNormal;
    bool checked_ = false;
    bool held_ = false;
    // The flyout window belongs to the frame that floats it.
    QPointer<CBVToolBox> flyout_;
    QWidget* frame_ = nullptr;
    QTimer timer_;
};

class CBVToolBoxSeparator : public CBVToolBoxCtrl {
    Q_OBJECT
public:
    CBVToolBoxSeparator(CBVToolBox* owner, int height);
    void MakeUpright() override;
    void MakeFlat() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override { PassToBox(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { PassToBox(event); }
    void mouseMoveEvent(QMouseEvent* event) override { PassToBox(event); }
};

// The spring-loaded tempo slider: dragged, it scales the playback tempo; released, it springs back.
class CBVToolBoxSlider : public CBVToolBoxCtrl {
    Q_OBJECT
public:
    static constexpr int kCommand = 1175;
    static constexpr int kThumbWidth = 15;
    CBVToolBoxSlider(CBVToolBox* owner);
    int CommandId() const override { return kCommand; }
    void SetValue(int v);
    int Value() const { return value_; }
    // The tempo-scale message of the value: 0x9D000000 | (g & 0xFFF) << 12 | (f & 0xFFF).
    static uint32_t TempoScaleMessage(int value, int minimum, int maximum);
    // Where the message goes (the timer library's MIDI message to all ports).
    std::function<void(uint32_t message)> sendMessage;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int minimum_ = 0;
    int maximum_ = 100;
    int value_ = 50;
    bool dragging_ = false;
    bool hover_ = false;
};

// The idle command update of one control of a box: the update routed like a menu item's, then applied to
// the control only where it changes something, so an idle pass repaints no control that stayed the same.
class CBVToolCmdUI : public platform::CmdUI {
public:
    explicit CBVToolCmdUI(CBVToolBoxCtrl& control);
    CBVToolBoxCtrl& Control() const { return control_; }
    // Routes the update through the table's chain (an id nobody handles comes back disabled) and applies it.
    void DoUpdate(const platform::CommandTable& commands);
    // What the update pass does to the control.
    void ApplyEnable(bool on);
    void ApplyCheck(int check);

private:
    CBVToolBoxCtrl& control_;
};

class CBVToolBox : public QWidget {
    Q_OBJECT
public:
    // The title is a string-table id (the caption of the floating window).
    CBVToolBox(QWidget* frame, int titleId, platform::CommandTable* commands);
    ~CBVToolBox() override;

    CBVToolBoxBtn* AddButton(int id, const std::array<uint32_t, 4>& faceIds);
    void AddSeparator();
    // Appends a control of the box's own making (a box with controls of other kinds).
    CBVToolBoxCtrl* AddControl(std::unique_ptr<CBVToolBoxCtrl> control);
    void SetButtonSize(int width, int height) {
        buttonWidth_ = width;
        buttonHeight_ = height;
    }
    int ButtonWidth() const { return buttonWidth_; }
    int ButtonHeight() const { return buttonHeight_; }
    void SetColumns(int columns) { columns_ = columns; }
    int Columns() const { return columns_; }
    const std::vector<std::unique_ptr<CBVToolBoxCtrl>>& Controls() const { return controls_; }
    int TitleId() const { return titleId_; }

    // Column layout (upright controls) or wrapped rows (flat ones); the box takes the size they need.
    void LayoutColumns();
    void LayoutWrapped();
    QSize ComputedSize() const { return size_; }

    CBVToolBoxCtrl* FindButton(int id) const;
    void PropagateTool(int id);
    void CloseFlyouts();
    // A flyout's button went up: the parent button shows it; with `fromClick` a flyout still where it was
    // opened closes.
    void OnFlyoutButtonUp(CBVToolBoxBtn* button, bool fromClick);
    void SetParentButton(CBVToolBoxBtn* button) { parentButton_ = button; }
    CBVToolBoxBtn* ParentButton() const { return parentButton_; }
    void RememberOpenedRect() { openedRect_ = frameGeometry(); }
    // Sends the command of a control to the main window (queued, as a posted message).
    void PostCommand(int id);
    // The idle command update: check marks and enabled states from the command table.
    void UpdateCommandStates();
    platform::CommandTable* Commands() const { return commands_; }
    QWidget* FrameWindow() const { return frame_; }

    std::function<void(CBVToolBox*, QPoint)> onContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A flyout that closes gives the keyboard back to the frame and its view.
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* frame_;
    platform::CommandTable* commands_;
    int titleId_;
    std::vector<std::unique_ptr<CBVToolBoxCtrl>> controls_;
    QSize size_;
    int buttonWidth_ = 40;
    int buttonHeight_ = 40;
    // 0: unlimited.
    int columns_ = 0;
    CBVToolBoxBtn* parentButton_ = nullptr;
    QRect openedRect_;
};
