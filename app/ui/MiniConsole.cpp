/*
 * Draws the four transport buttons, sends their clicks to the active score document and keeps
 * their marks in step with playback. Clicks reach OnCommand, which translates each button into a
 * command of the document. State comes back by two ways: transport hints pass through the listener
 * and OnDocumentHint to UpdateTransport, which stores playChecked and recordChecked and repaints
 * at once, and OnUpdate answers for a single control from those same fields. The listener captures
 * this object, so the destructor has to remove it.
 */
#include "app/ui/MiniConsole.h"

#include "app/Brevisto4Doc.h"
#include "midi/Midi.h"
#include "platform/CommandTarget.h"
#include "playback/MidiConsoleNotify.h"
#include "playback/TimerDll.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kButtonHeight = 24;
// The slider's bottom edge.
constexpr int kSliderBottom = 42;
constexpr int kMargin = 2;

// A transport button: its symbol drawn in the state's colour.
class CTransportBtn : public CBVToolBoxBtn {
public:
    // The tip is found by the id's distance from ID_BEGIN, so the table must keep the order of the
    // ids: ID_PLAY gives 1173 - 1171 = 2, "Play". An id outside the four buttons would read beyond
    // the table.
    CTransportBtn(CBVToolBox* owner, unsigned id, int width)
        : CBVToolBoxBtn(owner, int(id), {0, 0, 0, 0}, width, kButtonHeight) {
        setObjectName(QString::number(id));
        static const char* const kTips[] = {"Jump to beginning", "Stop", "Play", "Record"};
        setToolTip(QString::fromLatin1(kTips[id - CBVMiniConsole::ID_BEGIN]));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool enabled = isEnabled();
        const bool down = IsChecked() || VisualState() == kPressed;
        painter.fillRect(rect(), down ? QColor(0xC8, 0xD8, 0xF0) : palette().color(QPalette::Button));
        painter.setRenderHint(QPainter::Antialiasing);
        // The first match wins: disabled grey comes before Record's red, and red before the hover
        // blue. Record therefore keeps its red under the mouse, and only the outline drawn at the
        // end shows the hover.
        const QColor ink = !enabled                                        ? QColor(0xA0, 0xA0, 0xA0)
                           : CommandId() == int(CBVMiniConsole::ID_RECORD) ? QColor(0xC0, 0x20, 0x20)
                           : VisualState() == kHot                         ? QColor(0x20, 0x50, 0xA0)
                                                                           : QColor(0x20, 0x20, 0x20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        const qreal cx = width() / 2.0, cy = height() / 2.0;
        switch (unsigned(CommandId())) {
        case CBVMiniConsole::ID_BEGIN: {
            // A bar and two triangles pointing back.
            painter.drawRect(QRectF(cx - 9, cy - 6, 2, 12));
            // The pieces touch: on the 31 wide button cx is 15.5, so the bar covers 6.5 to 8.5 and
            // the triangles 8.5 to 16.5 and 16.5 to 24.5, which centres the whole symbol.
            for (qreal x : {cx - 7, cx + 1}) {
                QPainterPath arrow;
                arrow.moveTo(x, cy);
                arrow.lineTo(x + 8, cy - 6);
                arrow.lineTo(x + 8, cy + 6);
                arrow.closeSubpath();
                painter.drawPath(arrow);
            }
            break;
        }
        case CBVMiniConsole::ID_STOP:
            painter.drawRect(QRectF(cx - 5, cy - 5, 10, 10));
            break;
        case CBVMiniConsole::ID_PLAY: {
            QPainterPath arrow;
            arrow.moveTo(cx - 5, cy - 7);
            arrow.lineTo(cx + 7, cy);
            arrow.lineTo(cx - 5, cy + 7);
            arrow.closeSubpath();
            painter.drawPath(arrow);
            break;
        }
        // Record, the one button left, is a disc of radius 6.
        default:
            painter.drawEllipse(QPointF(cx, cy), 6, 6);
            break;
        }
        // Smoothing is turned off to keep the one-pixel outline sharp, and the rectangle is one
        // smaller because Qt draws the right and bottom lines just outside the given size.
        if (down || VisualState() == kHot) {
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QColor(0x60, 0x60, 0x60));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
};

} // namespace

CBVMiniConsole::CBVMiniConsole(QWidget* frame, platform::CommandTable* commands,
                               std::function<platform::Document*()> active)
    : CBVToolBox(frame, 0, commands), activeDocument(std::move(active)) {
    setObjectName(QStringLiteral("MiniConsole"));
    setWindowTitle(QStringLiteral("Toolbar"));
    // Play and stop are 29 wide, the outer two 31.
    AddControl(std::make_unique<CTransportBtn>(this, ID_BEGIN, 31));
    // The order of these calls is the order from left to right, since Layout walks the controls as
    // they were added.
    AddControl(std::make_unique<CTransportBtn>(this, ID_STOP, 29));
    AddControl(std::make_unique<CTransportBtn>(this, ID_PLAY, 29));
    AddControl(std::make_unique<CTransportBtn>(this, ID_RECORD, 31));
    auto owned = std::make_unique<CBVToolBoxSlider>(this);
    // The plain pointer is taken before ownership moves to the tool box; Layout and Button use it
    // to tell the slider from the buttons.
    slider = owned.get();
    slider->setObjectName(QString::number(ID_SLIDER));
    slider->setToolTip(QStringLiteral("Spring-loaded tempo slider"));
    // Every output port plays at the scaled tempo while the slider is held away from the centre.
    slider->sendMessage = [](uint32_t message) { DllMidiMessage(message, -1); };
    AddControl(std::move(owned));
    Layout();
    SetMiniConsoleListener(
        [this](IScoreDocument* document, int32_t code) { OnDocumentHint(document, code); });
}

CBVMiniConsole::~CBVMiniConsole() {
    SetMiniConsoleListener(nullptr);
}

// Only buttons advance x. With widths 31, 29, 29 and 31 they start at 2, 33, 62 and 91 and end at
// 122, which with the right margin of 2 makes the fixed width of 124. The slider is placed by its
// bottom edge, so its height may change without moving that edge.
void CBVMiniConsole::Layout() {
    int x = kMargin;
    for (const auto& c : Controls()) {
        if (c.get() == slider) {
            c->move(kMargin, kSliderBottom - c->Height());
            continue;
        }
        c->move(x, kMargin);
        x += c->Width();
    }
    setFixedSize(kWidth, kHeight);
}

// The slider is excluded by pointer because it is not a CBVToolBoxBtn and the static_cast would be
// invalid for it. An unknown id gives null, which UpdateTransport tests for.
CBVToolBoxBtn* CBVMiniConsole::Button(unsigned id) const {
    for (const auto& c : Controls())
        if (c->CommandId() == int(id) && c.get() != slider)
            return static_cast<CBVToolBoxBtn*>(c.get());
    return nullptr;
}

// The null second argument makes the document carry the command out; OnUpdate passes a CmdUI there
// to ask for its state instead. Without an active score document clicks do nothing.
void CBVMiniConsole::OnCommand(unsigned id) {
    auto* document = dynamic_cast<app::CBrevisto4Doc*>(activeDocument ? activeDocument() : nullptr);
    if (!document)
        return;
    switch (id) {
    case ID_BEGIN:
        document->OnCmdMsg(app::CBrevisto4Doc::ID_PLAY_REWIND, nullptr);
        break;
    case ID_STOP:
        document->OnCmdMsg(app::CBrevisto4Doc::ID_PLAY_STOP, nullptr);
        break;
    case ID_PLAY:
        document->OnCmdMsg(app::CBrevisto4Doc::ID_PLAY_PAUSE, nullptr);
        break;
    case ID_RECORD:
        document->OnCmdMsg(app::CBrevisto4Doc::ID_RECORD, nullptr);
        break;
    default:
        // The slider's release: the tempo went back to normal as it sprang back.
        break;
    }
}

void CBVMiniConsole::OnUpdate(platform::CmdUI& ui) {
    auto* document = dynamic_cast<app::CBrevisto4Doc*>(activeDocument ? activeDocument() : nullptr);
    // Answered before the document is tested, so the slider depends on the transport flag alone
    // and stays usable with no document open.
    if (ui.Id() == ID_SLIDER) {
        ui.Enable(transportEnabled);
        return;
    }
    if (!document) {
        ui.Enable(false);
        return;
    }
    if (ui.Id() == ID_RECORD) {
        // Record follows the document's own Record command, which arms a recording only through the
        // recording commands.
        platform::CmdUI record(app::CBrevisto4Doc::ID_RECORD);
        document->OnCmdMsg(app::CBrevisto4Doc::ID_RECORD, &record);
        ui.Enable(record.IsEnabled());
        // The test reads as (armed or recordChecked) ? 1 : 0, so Record looks pressed from arming
        // on, not just once recording runs.
        ui.SetCheck(document->IsRecordingArmed() || recordChecked ? 1 : 0);
        return;
    }
    ui.Enable(transportEnabled && document->HasMidi());
    if (ui.Id() == ID_PLAY)
        ui.SetCheck(playChecked ? 1 : 0);
}

// Sets the controls at once and keeps the flag, so that the next OnUpdate does not turn the
// slider, Begin, Stop or Play back on.
void CBVMiniConsole::EnableTransport(bool enable) {
    transportEnabled = enable;
    for (const auto& c : Controls())
        c->setEnabled(enable);
    update();
}

void CBVMiniConsole::OnDocumentHint(IScoreDocument* document, int hint) {
    if (hint == consolecode::kTransport && document && document->GetMidi())
        UpdateTransport(document);
}

void CBVMiniConsole::UpdateTransport(IScoreDocument* document) {
    CMidi* model = document ? document->GetMidi() : nullptr;
    if (!model)
        return;
    // A paused piece still counts as playing in the model, so the pause is tested too and Play is
    // released during it.
    playChecked = model->IsPlaying() && !model->IsPaused();
    auto* scoreDocument = dynamic_cast<app::CBrevisto4Doc*>(document);
    // Arming is known only to CBrevisto4Doc; for another document class just the model's recording
    // state counts.
    recordChecked = model->IsRecording() || (scoreDocument && scoreDocument->IsRecordingArmed());
    if (CBVToolBoxBtn* play = Button(ID_PLAY)) {
        play->SetChecked(playChecked);
        play->update();
    }
    if (CBVToolBoxBtn* record = Button(ID_RECORD)) {
        record->SetChecked(recordChecked);
        record->update();
    }
}
