/*
 * Puts a piano roll or an overview of a document's MIDI model into a new MDI frame, and installs
 * the callbacks that let the document and the MIDI views reach the application's windows and
 * dialogs. OpenMidiViewFrame does the building; the document's openMidiView hook leads straight to
 * it, while a view that wants another view goes to its document's OpenMidiView. The callbacks that
 * ask for values share one rule: they write to the caller's variables only after the dialog is
 * accepted and then return true, so a cancelled dialog returns false and leaves those variables as
 * they were.
 */
#include "app/ui/MidiViewFrames.h"

#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/MainFrame.h"
#include "app/ui/TaskDlg.h"
#include "dialogs/ui/MidiModelDlgs.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/MidiNewView.h"
#include "midiviews/ui/MidiOverView.h"
#include "midiviews/ui/PianoRollView.h"
#include "platform/UiService.h"
#include "score/ScoreDocument.h"

#include <QMdiArea>
#include <QTimer>

namespace app {

platform::DocView* OpenMidiViewFrame(platform::MdiFrame* host, platform::Document& document, int kind,
                                     CMidiPart* part, CMidiTrack* track) {
    auto* doc = dynamic_cast<CBrevisto4Doc*>(&document);
    CMidi* model = doc ? doc->GetMidi() : nullptr;
    // A document of another class and one without a MIDI model both end here, before any window
    // has been created.
    if (!model)
        return nullptr;
    CMidiViewBase* view = nullptr;
    CPianoRollView* roll = nullptr;
    // The kind is settled before the frame is made, so MIDI_VIEW_EVENT_LIST and MIDI_VIEW_KARAOKE
    // return null with nothing to clean up. The second pointer, roll, stays null for an overview
    // and later decides whether a track can be set.
    if (kind == MIDI_VIEW_PIANO_ROLL)
        view = roll = new CPianoRollView;
    else if (kind == MIDI_VIEW_OVERVIEW)
        view = new CMidiOverView;
    else
        return nullptr;
    auto* frame = new CChildFrame;
    frame->SetView(view);
    view->AttachDocument(doc);
    // Without a host or its area the frame joins no MDI area, but it is still filled and shown
    // below.
    if (host && host->MdiArea())
        host->MdiArea()->addSubWindow(frame);
    // The part, else the track's, else the model's first.
    if (!part && track)
        part = track->GetPart();
    // An explicit part wins over the track's own part, and part 0 is used only when neither gives
    // one.
    if (!part)
        part = model->GetPart(0);
    view->SetPart(part);
    // Only the piano roll is told the track; for an overview the track serves just to find the
    // part. Document, part and track are all set before OnInitialUpdate, so the first update
    // already has them.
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
    // Looks the main frame up at each call instead of keeping a pointer, so the hooks can be
    // installed before the frame exists. It gives null while there is no application object.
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
    hooks.runRecordTargetDialog = [host](CMidi* model, bool recording, CMidiTrack*& target,
                                         CMidiTrack*& second, int& key) {
        CMidiNewTrackDialog dialog(model, host());
        dialog.recording = recording;
        dialog.key = key;
        // Run by the dialog while it is open; the document is fetched from the model at that
        // moment, and without a model or document nothing is updated.
        dialog.updateViews = [model] {
            if (IScoreDocument* doc = model ? model->GetDocument() : nullptr)
                doc->UpdateViewsWithHint(kMidiHintFull, nullptr);
        };
        // OK without a chosen target counts as a cancel, so a true result guarantees that target
        // is not null.
        if (dialog.DoModal() != platform::IDOK || !dialog.target)
            return false;
        target = dialog.target;
        // A second track is handed back only when recording with useSecond set; otherwise the
        // caller's second is overwritten with null. The key is left alone when not recording.
        second = recording && dialog.useSecond ? dialog.second : nullptr;
        if (recording)
            key = dialog.key;
        return true;
    };
    hooks.activeView = []() -> platform::DocView* {
        CBrevisto4App* app = CBrevisto4App::Get();
        return app ? app->GetActiveView() : nullptr;
    };
    CMidiViewBase::SetActivationHandler([](int kind) { SetMainFrameDocKind(kind); });
    CMidiOverView::SetCreationHandler([](CMidiOverView& view) {
        CloseTaskWindow();
        if (!(GetRequestFlags() & REQ_CONVERT_OPENED_MIDI))
            return;
        // The request is cleared before the conversion is posted, so one request converts one file
        // and the next overview created does not start another. The mask removes this one bit and
        // keeps the other flags.
        SetRequestFlags(GetRequestFlags() & ~uint32_t(REQ_CONVERT_OPENED_MIDI));
        // Posted: the conversion asks once the file has finished opening.
        QTimer::singleShot(0, &view, [&view] {
            // The view is the timer's context object, so Qt drops this call if the view is
            // destroyed first and the captured reference cannot outlive it.
            if (auto* doc = dynamic_cast<CBrevisto4Doc*>(view.GetDocument()))
                doc->OnConvertMidiToZaz();
        });
    });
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
        // The dialog holds this choice as an int: true goes in as 1, and only exactly 1 comes back
        // as true.
        choice.intoOneTrack = dialog.into == 1;
        return true;
    });
    // Copies the fields that the file dialog and the system dialog share through their common
    // base; resolution and scheme exist only for the whole file and are copied separately.
    auto readSignature = [](const CMidiSignatureDialog& dialog, CMidiView::SettingsChoice& choice) {
        choice.tempo = dialog.tempo;
        choice.numerator = dialog.numerator;
        choice.denominator = dialog.denominator;
        choice.key = dialog.key;
        choice.mode = dialog.mode;
    };
    CMidiView::SetSettingsAskers(
        [readSignature](CMidiView& view, CMidiPart& part, CMidiView::SettingsChoice& choice) {
            // CMidiView is cross-cast to QWidget to serve as the dialog's parent; a view that is
            // no widget gives a null parent.
            CMidiFileDialog dialog(&part, dynamic_cast<QWidget*>(&view));
            if (dialog.DoModal() != platform::IDOK)
                return false;
            readSignature(dialog, choice);
            choice.resolution = dialog.resolution;
            choice.scheme = dialog.scheme;
            return true;
        },
        [readSignature](CMidiView& view, CMidiSystem& column, CMidiView::SettingsChoice& choice) {
            CMidiSystemDialog dialog(&column, dynamic_cast<QWidget*>(&view));
            if (dialog.DoModal() != platform::IDOK)
                return false;
            readSignature(dialog, choice);
            return true;
        });
    CMidiViewBase::SetSelectionDialogRunner([](CMidiViewBase& view) {
        if (!view.GetMidi())
            return;
        CMidiSelectionDialog dialog(view.GetMidi(), &view, &view);
        // Capturing the view by reference holds because the dialog is a local that ends with this
        // call.
        dialog.updateViews = [&view](int32_t hint) {
            if (auto* doc = dynamic_cast<CBrevisto4Doc*>(view.GetDocument()))
                doc->UpdateViewsWithHint(hint, nullptr);
        };
        dialog.DoModal();
    });
    CMidiOverView::SetTrackDialogRunner([](CMidiOverView& view, CMidiTrack& track) {
        auto* doc = dynamic_cast<CBrevisto4Doc*>(view.GetDocument());
        // Both callbacks below use the document without testing it, so the dialog is not opened
        // when there is none.
        if (!doc)
            return;
        CMidiTrackDialog dialog(&track, nullptr, &view);
        dialog.openView = [doc](int kind, CMidiTrack* shown) {
            // The dialog may pass no track; the part is then null as well, and the choice of what
            // to show is left to the document.
            doc->OpenMidiView(kind, shown ? shown->GetPart() : nullptr, shown);
        };
        dialog.updateViews = [doc] { doc->UpdateViewsWithHint(kMidiHintFull, nullptr); };
        dialog.DoModal();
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
