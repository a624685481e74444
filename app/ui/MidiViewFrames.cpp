#include "app/ui/MidiViewFrames.h"

#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/MainFrame.h"
#include "dialogs/ui/MidiModelDlgs.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/MidiNewView.h"
#include "midiviews/ui/MidiOverView.h"
#include "midiviews/ui/PianoRollView.h"
#include "platform/UiService.h"

#include <QMdiArea>

namespace app {

platform::DocView* OpenMidiViewFrame(platform::MdiFrame* host, platform::Document& document, int kind,
                                     CMidiPart* part, CMidiTrack* track) {
    auto* doc = dynamic_cast<CBrevisto4Doc*>(&document);
    CMidi* model = doc ? doc->GetMidi() : nullptr;
    if (!model)
        return nullptr;
    CMidiViewBase* view = nullptr;
    CPianoRollView* roll = nullptr;
    if (kind == MIDI_VIEW_PIANO_ROLL)
        view = roll = new CPianoRollView;
    else if (kind == MIDI_VIEW_OVERVIEW)
        view = new CMidiOverView;
    else
        return nullptr;
    auto* frame = new CChildFrame;
    frame->SetView(view);
    view->AttachDocument(doc);
    if (host && host->MdiArea())
        host->MdiArea()->addSubWindow(frame);
    // The part, else the track's, else the model's first.
    if (!part && track)
        part = track->GetPart();
    if (!part)
        part = model->GetPart(0);
    view->SetPart(part);
    if (roll && track)
        roll->SetTrack(track);
    view->OnInitialUpdate();
    frame->OnUpdateFrameTitle();
    view->UpdateTitle();
    frame->ShowInitial();
    frame->ActivateFrame();
    view->setFocus();
    return view;
}

void InstallMidiViewHooks(CScoreDocumentHooks& hooks) {
    auto host = [] {
        CBrevisto4App* app = CBrevisto4App::Get();
        return app ? static_cast<platform::MdiFrame*>(app->MainFrame()) : nullptr;
    };
    hooks.openMidiView = [host](platform::Document& document, int kind, CMidiPart* part, CMidiTrack* track) {
        return OpenMidiViewFrame(host(), document, kind, part, track);
    };
    hooks.runNewMidiViewDialog = [host](CMidi* model, int& kind, CMidiTrack*& track) {
        CMidiNewView dialog(model, kind, host());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        kind = dialog.Kind();
        track = dialog.Track();
        return true;
    };
    CMidiViewBase::SetActivationHandler([](int kind) { SetMainFrameDocKind(kind); });
    CMidiViewBase::SetOpenViewHandler([](CMidiViewBase& from, int kind, CMidiPart* part, CMidiTrack* track) {
        if (auto* doc = dynamic_cast<CBrevisto4Doc*>(from.GetDocument()))
            doc->OpenMidiView(kind, part, track);
    });
    CMidiOverView::SetPasteSpecialAsker([](CMidiOverView& view, CMidiOverView::PasteSpecialChoice& choice) {
        CMidiPasteDialog dialog(view.GetPart(), &view, &view);
        dialog.position = choice.position;
        dialog.track = choice.track;
        dialog.repetitions = choice.repetitions;
        dialog.mode = choice.pasteChoice;
        dialog.into = choice.intoOneTrack ? 1 : 0;
        if (dialog.DoModal() != platform::IDOK)
            return false;
        choice.position = dialog.position;
        choice.track = dialog.track;
        choice.repetitions = dialog.repetitions;
        choice.pasteChoice = dialog.mode;
        choice.intoOneTrack = dialog.into == 1;
        return true;
    });
    CMidiOverView::SetVelocityDurationAsker(
        [](CMidiOverView& view, CMidiOverView::VelocityDurationChoice& choice) {
            CMidiVelocityDurationDialog dialog(&view);
            dialog.first = choice.firstPercent;
            dialog.second = choice.secondPercent;
            if (dialog.DoModal() != platform::IDOK)
                return false;
            choice.firstPercent = dialog.first;
            choice.secondPercent = dialog.second;
            return true;
        });
}

} // namespace app
