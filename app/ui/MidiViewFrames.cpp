#include "app/ui/MidiViewFrames.h"

#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/MainFrame.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/MidiNewView.h"
#include "midiviews/ui/MidiOverView.h"
#include "midiviews/ui/PianoRollView.h"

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
    // TODO: the overview's Paste Special and velocity and duration change ask through CMidiPasteDialog and
    // CMidiVelocityDurationDialog (CMidiOverView::SetPasteSpecialAsker, SetVelocityDurationAsker) once
    // issue #66 "MIDI dialogs" builds them; until then both commands do nothing.
}

} // namespace app
