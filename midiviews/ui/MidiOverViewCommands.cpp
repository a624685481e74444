// The overview's editing commands: the clipboard, select all and snapping of the selection. The model's
// services do the editing; each command frames one undo step and brings the views up to date after it.
#include "midi/Midi.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiPart.h"
#include "midiviews/ui/MidiOverView.h"
#include "playback/NoteSnapper.h"
#include "score/ScoreDocument.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

constexpr unsigned kCmdDelete = 57632;
constexpr unsigned kCmdCopy = 57634;
constexpr unsigned kCmdCut = 57635;
constexpr unsigned kCmdPaste = 57637;
// Undo captions (string table).
constexpr int32_t kIdsCut = 44183;
constexpr int32_t kIdsPaste = 44093;
constexpr int32_t kIdsSnapNotes = 44198;

} // namespace

void CMidiOverView::RegisterEditingCommands() {
    auto needsSelection = [this](platform::CmdUI& ui) {
        ui.Enable(GetPart() && timeKind == kNotatedTimes && GetPart()->HasSelection());
    };
    OnCommand(kCmdCopy, [this] { Copy(); });
    OnUpdate(kCmdCopy, [this](platform::CmdUI& ui) { ui.Enable(GetPart() && GetPart()->HasSelection()); });
    OnCommand(kCmdCut, [this] { RunClipboardStep(false); });
    OnUpdate(kCmdCut, needsSelection);
    OnCommand(kCmdDelete, [this] { RunClipboardStep(true); });
    OnUpdate(kCmdDelete, needsSelection);
    OnCommand(kCmdPaste, [this] { Paste(); });
    OnUpdate(kCmdPaste, [this](platform::CmdUI& ui) {
        const CMidiClipboard* clipboard = CMidiClipboard::Get();
        ui.Enable(timeKind == kNotatedTimes && clipboard && clipboard->CanPaste());
    });
    // TODO: Paste Special (22457), Delete Track (22460) and the velocity and duration change (22465) wait
    // for the MIDI dialogs (issue #66) and the track deletion of the MIDI editing (issue #64).
}

bool CMidiOverView::Copy() {
    CMidiClipboard* clipboard = CMidiClipboard::Get();
    CMidiPart* part = GetPart();
    if (!clipboard || !part)
        return false;
    part->SetMarkedAll(false, true);
    part->MarkAllFromSelection(true);
    const bool done = clipboard->Copy(*part);
    part->SetMarkedAll(false, true);
    return done;
}

bool CMidiOverView::RunClipboardStep(bool deleteOnly) {
    CMidiClipboard* clipboard = CMidiClipboard::Get();
    CMidiPart* part = GetPart();
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    if (!clipboard || !part || !recorder || timeKind != kNotatedTimes || !part->HasSelection())
        return false;
    // Delete and Cut leave steps of the same caption.
    recorder->Begin(kIdsCut);
    part->SetMarkedAll(false, true);
    part->MarkAllFromSelection(true);
    const bool done = deleteOnly ? clipboard->DeleteSelection(*part) : clipboard->Cut(*part);
    part->SetMarkedAll(false, true);
    if (!done) {
        recorder->Abort();
        return false;
    }
    ScoreFollowUp(*recorder);
    recorder->End();
    AfterEditStep();
    return true;
}

bool CMidiOverView::Paste() {
    CMidiClipboard* clipboard = CMidiClipboard::Get();
    CMidiPart* part = GetPart();
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    if (!clipboard || !part || !recorder || timeKind != kNotatedTimes || !clipboard->CanPaste())
        return false;
    const int32_t position = std::max(model->GetCursorTick(), 0);
    recorder->Begin(kIdsPaste);
    if (!clipboard->Paste(*part, 1, position, clipboard->GetFirstTrack(), CMidiClipboard::kMix, false,
                          false)) {
        recorder->Abort();
        return false;
    }
    ScoreFollowUp(*recorder);
    recorder->End();
    AfterEditStep();
    return true;
}

void CMidiOverView::OnSnapCommand(unsigned id) {
    CMidiViewBase::OnSnapCommand(id);
    CMidiPart* part = GetPart();
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    if (!part || !recorder || timeKind != kNotatedTimes || !part->HasSelection())
        return;
    const int32_t grid = GetSnapStep();
    recorder->Begin(kIdsSnapNotes);
    CNoteSnapper snapper;
    snapper.mode = CNoteSnapper::kLengthen;
    snapper.selectedOnly = true;
    snapper.recorder = recorder;
    snapper.tolerance = std::max(grid / 3, 1);
    snapper.SnapPart(part, grid, grid);
    ScoreFollowUp(*recorder);
    recorder->End();
    AfterEditStep();
}

void CMidiOverView::ScoreFollowUp(COperationRecorder& recorder) {
    CMidiPart* part = GetPart();
    if (!part)
        return;
    if (part->HasScorePart()) {
        // TODO: the score follows the changed MIDI measures (UpdateScoreFromMidi) once the MIDI editing
        // (issue #64) brings the road from MIDI back to the score.
        return;
    }
    part->UpdateEventInstruments(&recorder);
}

void CMidiOverView::AfterEditStep() {
    DroppingBoxes();
    if (auto* doc = dynamic_cast<IScoreDocument*>(GetDocument())) {
        doc->SetModifiedFlag(true);
        doc->UpdateViewsWithHint(kMidiHintFull, nullptr);
    }
}
