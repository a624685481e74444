#include "app/ui/MiniConsole.h"

#include "app/Brevisto4Doc.h"
#include "editing/ui/ToolBox.h"
#include "midi/Midi.h"
#include "platform/CommandTarget.h"
#include "playback/MidiConsoleNotify.h"
#include "playback/TimerDll.h"

#include <QToolBar>

CBVMiniConsole::CBVMiniConsole(QToolBar* bar, std::function<platform::Document*()> active)
    : activeDocument(std::move(active)) {
    slider = new CBVToolBoxSlider(nullptr);
    slider->setObjectName(QString::number(ID_SLIDER));
    slider->setToolTip(QStringLiteral("Spring-loaded tempo slider"));
    // Every output port plays at the scaled tempo while the slider is held away from the centre.
    slider->sendMessage = [](uint32_t message) { DllMidiMessage(message, -1); };
    if (bar)
        bar->addWidget(slider);
    SetMiniConsoleListener(
        [this](IScoreDocument* document, int32_t code) { OnDocumentHint(document, code); });
}

CBVMiniConsole::~CBVMiniConsole() {
    SetMiniConsoleListener(nullptr);
    if (!slider->parent())
        delete slider;
}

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
        break;
    }
}

void CBVMiniConsole::OnUpdate(platform::CmdUI& ui) {
    auto* document = dynamic_cast<app::CBrevisto4Doc*>(activeDocument ? activeDocument() : nullptr);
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
        ui.SetCheck(document->IsRecordingArmed() || recordChecked ? 1 : 0);
        return;
    }
    ui.Enable(transportEnabled && document->HasMidi());
    if (ui.Id() == ID_PLAY)
        ui.SetCheck(playChecked ? 1 : 0);
}

void CBVMiniConsole::EnableTransport(bool enable) {
    transportEnabled = enable;
    slider->setEnabled(enable);
    slider->update();
}

void CBVMiniConsole::OnDocumentHint(IScoreDocument* document, int hint) {
    if (hint == consolecode::kTransport && document && document->GetMidi())
        UpdateTransport(document);
}

void CBVMiniConsole::UpdateTransport(IScoreDocument* document) {
    CMidi* model = document ? document->GetMidi() : nullptr;
    if (!model)
        return;
    playChecked = model->IsPlaying() && !model->IsPaused();
    auto* scoreDocument = dynamic_cast<app::CBrevisto4Doc*>(document);
    recordChecked = model->IsRecording() || (scoreDocument && scoreDocument->IsRecordingArmed());
}
