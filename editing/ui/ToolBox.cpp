/*
 * Tool boxes: small floating windows that own a column or grid of custom-painted controls and turn
 * clicks on them into commands. A press on a button ends in ButtonUp, which lets the owning box
 * react and then queues the command, so it runs after the mouse handler has returned. A button may
 * carry a flyout, itself a box whose parent button takes over the face and id of the tool picked
 * in it. In the other direction, the command table's Updated signal makes each box query the state
 * of its controls and enable or check them. Controls are added first and placed by one of the two
 * layout calls, which also fixes the window's size.
 */
#include "editing/ui/ToolBox.h"

#include "editing/ToolIds.h"
#include "editing/ui/ToolFaces.h"
#include "platform/CommandTarget.h"
#include "platform/StringTable.h"
#include "platform/ui/CommandTable.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// "Ctrl+Up / Ctrl+Down: move the selection a step; the arrow keys scroll".
constexpr unsigned kIdsSelectionKeys = 16600;
// Every layout starts this far in from the box's corner and leaves as much beyond its controls.
constexpr int kMargin = 2;
// Measured along a row of buttons; the separator's other side is the box's button height, and the
// two swap when the box is laid out flat.
constexpr int kSeparatorWidth = 10;
constexpr int kSliderWidth = 120;
constexpr int kSliderHeight = 16;
// The tempo-scale command to the timer library.
constexpr uint32_t kTempoScaleCommand = 0x9D000000;

// Looked up at each paint and not cached, so a changed application palette shows at the next
// repaint.
QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}

} // namespace

// --- CBVToolBoxCtrl ------------------------------------------------------------------------------------

CBVToolBoxCtrl::CBVToolBoxCtrl(CBVToolBox* owner, int width, int height)
    : QWidget(owner), owner_(owner), width_(width), height_(height) {
    resize(width, height);
}

// The stored size and the widget's real size have to change together: MakeUpright and MakeFlat
// work from the stored one, while painting uses the real one.
void CBVToolBoxCtrl::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
    resize(width, height);
}

// Sends the box a copy of the event with the position translated into the box's coordinates; the
// global position stays the same. The controls handle mouse events themselves, so Qt does not hand
// them on to the parent by itself.
void CBVToolBoxCtrl::PassToBox(QMouseEvent* event) {
    if (!owner_)
        return;
    QMouseEvent copy(event->type(), owner_->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(owner_, &copy);
}

void CBVToolBoxCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        PassToBox(event);
}

void CBVToolBoxCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        PassToBox(event);
}

// --- CBVToolBoxBtn -------------------------------------------------------------------------------------

CBVToolBoxBtn::CBVToolBoxBtn(CBVToolBox* owner, int id, const std::array<uint32_t, 4>& faceIds, int width,
                             int height)
    : CBVToolBoxCtrl(owner, width, height), id_(id), faceTool_(id), faceIds_(faceIds) {
    // Moves have to arrive with no button down too, or the hot face would not show on hovering.
    setMouseTracking(true);
    setToolTip(QString());
    // Started by a press on a button that has a flyout; holding for the whole delay opens it.
    // Single shot, so one press opens it once.
    timer_.setSingleShot(true);
    timer_.setInterval(kFlyoutDelayMs);
    connect(&timer_, &QTimer::timeout, this, [this] { OpenFlyout(); });
    if (id >= 0) {
        // The tooltip is the second line of the tool's text.
        const std::string text = platform::LoadString(static_cast<unsigned>(id));
        // A text without a line break serves as the tooltip whole.
        const auto nl = text.find('\n');
        std::string tip = nl == std::string::npos ? text : text.substr(nl + 1);
        // The view's arrow keys have no button of their own: the notes and rests tell of them.
        if (tool::IsNote(id) || tool::IsRest(id))
            tip += "\n" + platform::LoadString(kIdsSelectionKeys);
        setToolTip(QString::fromStdString(tip));
    }
}

// The flyout is a child of the frame, not of this button, so it has to be deleted here. If the
// frame has destroyed it first, the guarded pointer is already null and the delete does nothing.
CBVToolBoxBtn::~CBVToolBoxBtn() {
    delete flyout_.data();
}

void CBVToolBoxBtn::SetChecked(bool checked) {
    if (checked_ == checked)
        return;
    checked_ = checked;
    update();
}

// Makes a button whose flyout holds the tool show that tool, however it was chosen. Flyouts
// further down are told first, so a button in this flyout that has just taken the tool over is
// matched by the loop and passes it up another level. The false argument leaves an open flyout
// open, as nobody clicked in it.
void CBVToolBoxBtn::ToolBecameCurrent(int id) {
    if (flyout_) {
        flyout_->PropagateTool(id);
        if (flyout_->FindButton(id))
            for (const auto& c : flyout_->Controls())
                if (c->CommandId() == id)
                    flyout_->OnFlyoutButtonUp(static_cast<CBVToolBoxBtn*>(c.get()), false);
    }
}

// Innermost flyouts close first, then this button's own.
void CBVToolBoxBtn::CloseFlyouts() {
    if (flyout_) {
        flyout_->CloseFlyouts();
        flyout_->hide();
    }
}

// The flyout shares the command table of the button's box, so it posts commands and follows their
// states by itself. The caller fills it with buttons afterwards.
CBVToolBox* CBVToolBoxBtn::CreateFlyout(QWidget* frame, int titleId) {
    frame_ = frame;
    flyout_ = new CBVToolBox(frame, titleId, owner_ ? owner_->Commands() : nullptr);
    // AddButton uses the box's size at the time of the call, so this has to come before any button
    // is added for the tools to match the parent's size.
    flyout_->SetButtonSize(width_, height_);
    // The parent link is what marks a box as a flyout: OnFlyoutButtonUp and hideEvent do nothing
    // special without it.
    flyout_->SetParentButton(this);
    flyout_->hide();
    update();
    return flyout_.data();
}

// Copies the id along with the face and tooltip, so the next plain click on this button posts the
// tool it now shows. The flyout stays with this button and the other button keeps its own id, so
// both then carry the same one.
void CBVToolBoxBtn::TakeOver(const CBVToolBoxBtn& other) {
    faceIds_ = other.faceIds_;
    faceTool_ = other.faceTool_;
    id_ = other.id_;
    checked_ = other.checked_;
    setToolTip(other.toolTip());
    update();
}

void CBVToolBoxBtn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ButtonFace());
    // An id of -1 is a blank place: it paints the ground alone, and presses and releases on it are
    // ignored.
    if (id_ == -1)
        return;
    // Disabled wins over checked, and checked over the mouse state, so a checked button keeps its
    // pressed face while the mouse passes over it.
    const int face = !isEnabled() ? kDisabled : checked_ ? kPressed : state_;
    painter.drawPixmap(0, 0,
                       ToolFace(faceTool_, width(), height(), face, CPaletteSet::Get().RehearsalLetters()));
    if (flyout_) {
        // The flyout marker: a small triangle in the bottom-right corner.
        const int x = width() - kMarkerSize;
        const int y = height() - kMarkerSize;
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(
            QPolygon({QPoint(x + kMarkerSize - 1, y + 3), QPoint(x + kMarkerSize - 1, y + kMarkerSize - 1),
                      QPoint(x + 3, y + kMarkerSize - 1)}));
    }
    if (face == kPressed || state_ == kHot) {
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CBVToolBoxBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CBVToolBoxCtrl::mousePressEvent(event);
        return;
    }
    if (!isEnabled() || id_ == -1)
        return;
    state_ = kPressed;
    update();
    // The command waits for the button to come up; until then the hold may still turn into opening
    // the flyout.
    if (flyout_)
        timer_.start();
    held_ = true;
}

// The common end of a press, reached from a release or from OpenFlyout. In a flyout the box first
// hands the tool to its parent button and may hide; the command is queued last. Clearing held_
// ends the press, so the release that follows an opened flyout does not post the command again.
void CBVToolBoxBtn::ButtonUp() {
    state_ = kNormal;
    update();
    if (owner_)
        owner_->OnFlyoutButtonUp(this, true);
    timer_.stop();
    held_ = false;
    if (owner_)
        owner_->PostCommand(id_);
}

void CBVToolBoxBtn::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CBVToolBoxCtrl::mouseReleaseEvent(event);
        return;
    }
    // held_ is already false when the delay ran out and OpenFlyout finished the press, so that
    // release is dropped.
    if (!isEnabled() || id_ == -1 || !held_)
        return;
    ButtonUp();
}

void CBVToolBoxBtn::mouseMoveEvent(QMouseEvent* event) {
    state_ = (event->buttons() & Qt::LeftButton) ? kPressed : kHot;
    update();
}

void CBVToolBoxBtn::enterEvent(QEnterEvent*) {
    setCursor(Qt::ArrowCursor);
}

void CBVToolBoxBtn::leaveEvent(QEvent*) {
    // Leaving with the button still held opens the flyout at once, without waiting for the delay.
    if (flyout_ && held_)
        OpenFlyout();
    state_ = kNormal;
    update();
}

void CBVToolBoxBtn::OpenFlyout() {
    if (!flyout_)
        return;
    // The button's own up first, so the tool it shows is chosen.
    if (held_)
        ButtonUp();
    timer_.stop();
    // Laid out at each opening, so controls added since the last time get their place and the
    // window its right size.
    flyout_->LayoutColumns();
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight) / 2;
    // The flyout starts at the button's right edge, raised by half a title bar's height.
    const QPoint corner = mapToGlobal(QPoint(width(), -caption));
    flyout_->move(corner);
    flyout_->show();
    flyout_->raise();
    // Must follow the move: OnFlyoutButtonUp compares the flyout's position with this one to tell
    // whether the user has dragged it.
    flyout_->RememberOpenedRect();
}

// --- CBVToolBoxSeparator -------------------------------------------------------------------------------

CBVToolBoxSeparator::CBVToolBoxSeparator(CBVToolBox* owner, int height)
    : CBVToolBoxCtrl(owner, kSeparatorWidth, height) {}

// Taking the smaller and larger side makes this work from either orientation, and calling it twice
// changes nothing. A 10 by 24 separator stays as it is, and a flat 24 by 10 one is turned back.
void CBVToolBoxSeparator::MakeUpright() {
    SetSize(std::min(width_, height_), std::max(width_, height_));
}

void CBVToolBoxSeparator::MakeFlat() {
    SetSize(std::max(width_, height_), std::min(width_, height_));
}

void CBVToolBoxSeparator::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ButtonFace());
}

// --- CBVToolBoxSlider ----------------------------------------------------------------------------------

CBVToolBoxSlider::CBVToolBoxSlider(CBVToolBox* owner) : CBVToolBoxCtrl(owner, kSliderWidth, kSliderHeight) {
    setMouseTracking(true);
}

// Packs both factors into one message: the speed-up in bits 12-23, the slow-down in bits 0-11,
// with at least one of them at 100. For a range of 0 to 200 the centre is 100; a value of 50 gives
// f = 100 + 10000 / 100 = 200 and g = 100, so the message is 0x9D0640C8. At the centre both are
// 100, which is 0x9D064064. The tests on mid keep an empty half of the range from dividing by
// zero.
uint32_t CBVToolBoxSlider::TempoScaleMessage(int v, int minimum, int maximum) {
    const int mid = (minimum + maximum) / 2;
    int f = 100;
    int g = 100;
    // Left of the centre slows down to a third, right of it speeds up threefold: both factors 100..300.
    if (v < mid && mid > minimum)
        f = 100 - static_cast<int>(std::trunc(-200.0 * (mid - v + minimum))) / (mid - minimum);
    if (v > mid && maximum > mid)
        g = 100 - static_cast<int>(std::trunc(-200.0 * (v - mid))) / (maximum - mid);
    return kTempoScaleCommand | (static_cast<uint32_t>(g) & 0xFFF) << 12 | (static_cast<uint32_t>(f) & 0xFFF);
}

// Values outside the range are pulled to its ends. An unchanged value returns early, so a drag
// sends a message for a new value and not for every mouse move.
void CBVToolBoxSlider::SetValue(int v) {
    v = std::clamp(v, minimum_, maximum_);
    if (v == value_)
        return;
    value_ = v;
    update();
    if (sendMessage)
        sendMessage(TempoScaleMessage(v, minimum_, maximum_));
}

void CBVToolBoxSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool enabled = isEnabled();
    // The track: a groove across the middle.
    painter.fillRect(rect(), ButtonFace());
    painter.fillRect(QRect(2, height() / 2 - 2, width() - 4, 4),
                     enabled ? QColor(0x80, 0x80, 0x80) : QColor(0xC0, 0xC0, 0xC0));
    // The thumb's left edge travels over the width less the thumb, so it stays inside the control
    // at both ends. The max guards against a range of zero length.
    const int x = (value_ - minimum_) * (width() - kThumbWidth) / std::max(1, maximum_ - minimum_);
    const QColor thumb = !enabled                ? QColor(0xD0, 0xD0, 0xD0)
                         : (dragging_ || hover_) ? QColor(0x40, 0x70, 0xC0)
                                                 : QColor(0x60, 0x60, 0x60);
    painter.fillRect(QRect(x, 0, kThumbWidth, height()), thumb);
}

void CBVToolBoxSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CBVToolBoxCtrl::mousePressEvent(event);
        return;
    }
    update();
    dragging_ = true;
    // Keeps the moves coming when the pointer leaves the slider during a drag; the release has to
    // give the mouse back.
    grabMouse();
}

void CBVToolBoxSlider::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && dragging_) {
        // The inverse of the painting sum, less half a thumb so that the thumb's middle follows
        // the pointer. Positions past either end give values out of range, which SetValue clamps.
        const int x = static_cast<int>(event->position().x());
        SetValue(minimum_ +
                 (maximum_ - minimum_) * (x - kThumbWidth / 2) / std::max(1, width() - kThumbWidth));
    }
    hover_ = true;
    update();
}

void CBVToolBoxSlider::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void CBVToolBoxSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CBVToolBoxCtrl::mouseReleaseEvent(event);
        return;
    }
    update();
    releaseMouse();
    dragging_ = false;
    // The slider springs back to the centre when let go, which sends the message with both factors
    // at 100 unless the value is there already. The slider's command is posted after that.
    SetValue((minimum_ + maximum_) / 2);
    if (owner_)
        owner_->PostCommand(kCommand);
}

// --- CBVToolBox ----------------------------------------------------------------------------------------

CBVToolBox::CBVToolBox(QWidget* frame, int titleId, platform::CommandTable* commands)
    : QWidget(frame, Qt::Tool), frame_(frame), commands_(commands), titleId_(titleId) {
    setWindowTitle(QString::fromStdString(platform::LoadString(static_cast<unsigned>(titleId))));
    // Showing a box or flyout must not take the keyboard away from the frame.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The box's own ground between and around its controls.
    setAutoFillBackground(true);
    resize(100, 200);
    // Without a command table the box still shows and lays out its controls, but posts nothing and
    // leaves their states alone.
    if (commands_)
        connect(commands_, &platform::CommandTable::Updated, this, [this] { UpdateCommandStates(); });
}

// The controls are both held in controls_ and Qt children of the box. The member goes first and
// each control unlinks itself from its parent, so the QWidget destructor finds none of them left
// to delete.
CBVToolBox::~CBVToolBox() = default;

CBVToolBoxBtn* CBVToolBox::AddButton(int id, const std::array<uint32_t, 4>& faceIds) {
    auto button = std::make_unique<CBVToolBoxBtn>(this, id, faceIds, buttonWidth_, buttonHeight_);
    CBVToolBoxBtn* raw = button.get();
    // A child added to a box that is already visible stays hidden until it is shown explicitly.
    raw->show();
    controls_.push_back(std::move(button));
    return raw;
}

void CBVToolBox::AddSeparator() {
    auto separator = std::make_unique<CBVToolBoxSeparator>(this, buttonHeight_);
    separator->show();
    controls_.push_back(std::move(separator));
}

// Takes ownership but does not set the parent, so the control has to be constructed with this box
// as its owner.
CBVToolBoxCtrl* CBVToolBox::AddControl(std::unique_ptr<CBVToolBoxCtrl> control) {
    CBVToolBoxCtrl* raw = control.get();
    raw->show();
    controls_.push_back(std::move(control));
    return raw;
}

// Fills rows from left to right with columns_ controls each; 0 means a single row without end.
// Five 24 by 24 buttons in two columns stand at (2,2), (26,2), (2,26), (26,26) and (2,50), and the
// box becomes 52 by 76. A new row starts below the last control of the row before, so the controls
// of a row should be equally high.
void CBVToolBox::LayoutColumns() {
    int x = kMargin, y = kMargin, right = 0, bottom = 0, inRow = 0;
    for (const auto& c : controls_) {
        c->MakeUpright();
        c->move(x, y);
        right = std::max(right, x + c->Width());
        bottom = std::max(bottom, y + c->Height());
        ++inRow;
        if (columns_ == 0 || inRow < columns_) {
            x += c->Width();
        } else {
            inRow = 0;
            x = kMargin;
            y += c->Height();
        }
    }
    size_ = QSize(right + kMargin, bottom + kMargin);
    setFixedSize(size_);
}

// Starts a new row once the controls reach the width of a button, which gives one column of
// buttons with the separators lying flat between them. With 24 by 24 buttons, a button, a
// separator and a button stand at y = 2, 26 and 36, and the box becomes 28 by 62.
void CBVToolBox::LayoutWrapped() {
    int x = kMargin, y = kMargin, right = 0, bottom = 0;
    for (const auto& c : controls_) {
        c->MakeFlat();
        c->move(x, y);
        right = std::max(right, x + c->Width());
        bottom = std::max(bottom, y + c->Height());
        x += c->Width();
        if (x >= buttonWidth_) {
            x = kMargin;
            y += c->Height();
        }
    }
    size_ = QSize(right + kMargin, bottom + kMargin);
    setFixedSize(size_);
}

// Searches depth first and tests a control before its flyout, so a parent button showing the tool
// is found ahead of the flyout button it took it from.
CBVToolBoxCtrl* CBVToolBox::FindButton(int id) const {
    for (const auto& c : controls_) {
        if (c->CommandId() == id)
            return c.get();
        if (CBVToolBox* flyout = c->Flyout())
            if (CBVToolBoxCtrl* found = flyout->FindButton(id))
                return found;
    }
    return nullptr;
}

void CBVToolBox::PropagateTool(int id) {
    for (const auto& c : controls_)
        c->ToolBecameCurrent(id);
}

void CBVToolBox::CloseFlyouts() {
    for (const auto& c : controls_)
        c->CloseFlyouts();
}

// Called for every button that comes up; in a box with no parent button, such as a bar, there is
// nothing to hand over and it returns.
void CBVToolBox::OnFlyoutButtonUp(CBVToolBoxBtn* button, bool fromClick) {
    if (!parentButton_ || !button)
        return;
    parentButton_->TakeOver(*button);
    // A flyout the user dragged away stays open. Its position, not its frame: a window manager puts its
    // frame around the flyout only after it is shown, which changes the frame's rectangle but not where the
    // flyout stands.
    if (fromClick && pos() == openedRect_.topLeft())
        hide();
}

void CBVToolBox::PostCommand(int id) {
    if (!commands_ || id <= 0)
        return;
    // Queued so that the command runs from the event loop, when the button has finished its own
    // handling. The id and the table are captured by value, so the box need not outlive the call,
    // and Qt drops the call if the table is destroyed first.
    QMetaObject::invokeMethod(
        commands_, [commands = commands_, id] { commands->Execute(static_cast<unsigned>(id)); },
        Qt::QueuedConnection);
}

void CBVToolBox::UpdateCommandStates() {
    if (!commands_)
        return;
    // Covers this box's own controls; flyouts are boxes with their own connection to the table and
    // update themselves.
    for (const auto& c : controls_)
        if (c->CommandId() > 0)
            CBVToolCmdUI(*c).DoUpdate(*commands_);
}

CBVToolCmdUI::CBVToolCmdUI(CBVToolBoxCtrl& control)
    : platform::CmdUI(static_cast<unsigned>(control.CommandId())), control_(control) {}

void CBVToolCmdUI::DoUpdate(const platform::CommandTable& commands) {
    // Assigns just the base part, with the state the table answered for this id, and keeps the
    // reference to the control.
    static_cast<platform::CmdUI&>(*this) = commands.Query(Id());
    ApplyEnable(IsEnabled());
    // A command that reports no check state counts as unchecked.
    ApplyCheck(Check().value_or(0));
}

void CBVToolCmdUI::ApplyEnable(bool on) {
    // Recorded even if the control already has this state, so that IsEnabled agrees with it
    // afterwards.
    Enable(on);
    if (control_.isEnabled() == on)
        return;
    control_.setEnabled(on);
    control_.update();
}

void CBVToolCmdUI::ApplyCheck(int check) {
    // Any value other than 0 shows as pressed; a button has no separate face for an undetermined
    // check.
    SetCheck(check);
    // A button repaints itself only when its check changes.
    control_.SetChecked(check != 0);
}

void CBVToolBox::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Bars hide without touching the keyboard; this is for flyouts, and for a frame that is still
    // on screen to receive it.
    if (!parentButton_ || !frame_ || !frame_->isVisible())
        return;
    // A window manager may have made the flyout (or the palette it opened from) the active window when it
    // was clicked; once it is gone, nothing else would take the keyboard back, and the frame's shortcuts
    // and the view's keys would go nowhere. Asked after the activations the hiding itself sets off.
    QTimer::singleShot(0, frame_, [frame = frame_] {
        QWidget* active = QApplication::activeWindow();
        // A window the user turned to meanwhile (a dialog) keeps the keyboard; a palette does not.
        const bool palette =
            active && (qobject_cast<CBVToolBox*>(active) || active->findChild<CBVToolBox*>());
        // With no active window at all the frame is still asked to activate, since the keyboard
        // would otherwise belong to nobody.
        if (!frame->isVisible() || (active && active != frame && !palette))
            return;
        // Asked of the window itself: activateWindow() does nothing while the focus window is one of the
        // frame's transients, as the hidden flyout still is.
        if (active != frame && frame->windowHandle())
            frame->windowHandle()->requestActivate();
        // Done even when the frame is active already, so the keys go back to the child that last
        // had the focus in it.
        if (QWidget* focus = frame->focusWidget())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    });
}

void CBVToolBox::contextMenuEvent(QContextMenuEvent* event) {
    if (onContextMenu)
        onContextMenu(this, event->globalPos());
}
