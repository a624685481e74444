// The overview's editing commands: the clipboard, track deletion, the velocity and duration change and
// snapping of the selection. The model's services do the editing; each command frames one undo step and
// brings the views up to date after it.
#include "midi/Midi.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiPart.h"
#include "midi/MidiPartScoreColumns.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/MidiOverView.h"
#include "playback/MidiToScore.h"
#include "playback/NoteSnapper.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// These ids are bound in RegisterEditingCommands. Delete and Cut share RunClipboardStep, and the
// two paste commands share one enabling rule.
constexpr unsigned kCmdDelete = 57632;
constexpr unsigned kCmdCopy = 57634;
constexpr unsigned kCmdCut = 57635;
constexpr unsigned kCmdPaste = 57637;
constexpr unsigned kCmdPasteSpecial = 22457;
constexpr unsigned kCmdDeleteTrack = 22460;
constexpr unsigned kCmdVelocityDuration = 22465;
// Undo captions (string table).
constexpr int32_t kIdsCut = 44183;
constexpr int32_t kIdsPaste = 44093;
constexpr int32_t kIdsSnapNotes = 44198;
constexpr int32_t kIdsChangeVelocitiesDurations = 44200;
// The dialog's percentages are hundredths of the factor.
constexpr double kPercent = 100.0;

// One asker serves all overviews and starts empty. PasteSpecial does nothing while it is empty, so
// the application has to install one first.
CMidiOverView::PasteSpecialAsker& PasteSpecialAskerSlot() {
    static CMidiOverView::PasteSpecialAsker asker;
    return asker;
}

CMidiOverView::VelocityDurationAsker& VelocityDurationAskerSlot() {
    static CMidiOverView::VelocityDurationAsker asker;
    return asker;
}

// The clipboard's paste mode of a paste choice: 2 replaces, 3 inserts, the others mix.
int32_t PasteModeOfChoice(int32_t choice) {
    // Choices 0 and 1 both mix here. PasteSpecial tells them apart by a separate argument that is
    // true only for choice 0.
    switch (choice) {
    case 2:
        return CMidiClipboard::kReplace;
    case 3:
        return CMidiClipboard::kInsert;
    default:
        return CMidiClipboard::kMix;
    }
}

} // namespace

void CMidiOverView::SetPasteSpecialAsker(PasteSpecialAsker asker) {
    PasteSpecialAskerSlot() = std::move(asker);
}

void CMidiOverView::SetVelocityDurationAsker(VelocityDurationAsker asker) {
    VelocityDurationAskerSlot() = std::move(asker);
}

// The update handlers only grey the commands out. The methods check the same conditions again,
// because they are public and can be called without passing through a menu.
void CMidiOverView::RegisterEditingCommands() {
    auto needsSelection = [this](platform::CmdUI& ui) {
        ui.Enable(GetPart() && timeKind == kNotatedTimes && GetPart()->HasSelection());
    };
    OnCommand(kCmdCopy, [this] { Copy(); });
    // Copy needs no notated times, unlike the commands that change the part, since it only reads
    // the events.
    OnUpdate(kCmdCopy, [this](platform::CmdUI& ui) { ui.Enable(GetPart() && GetPart()->HasSelection()); });
    OnCommand(kCmdCut, [this] { RunClipboardStep(false); });
    OnUpdate(kCmdCut, needsSelection);
    OnCommand(kCmdDelete, [this] { RunClipboardStep(true); });
    OnUpdate(kCmdDelete, needsSelection);
    OnCommand(kCmdPaste, [this] { Paste(); });
    auto canPaste = [this](platform::CmdUI& ui) {
        const CMidiClipboard* clipboard = CMidiClipboard::Get();
        ui.Enable(timeKind == kNotatedTimes && clipboard && clipboard->CanPaste());
    };
    OnUpdate(kCmdPaste, canPaste);
    OnCommand(kCmdPasteSpecial, [this] { PasteSpecial(); });
    OnUpdate(kCmdPasteSpecial, canPaste);
    OnCommand(kCmdDeleteTrack, [this] { DeleteSelectedTrack(); });
    OnUpdate(kCmdDeleteTrack, [this](platform::CmdUI& ui) { ui.Enable(CanDeleteSelectedTrack()); });
    OnCommand(kCmdVelocityDuration, [this] { ChangeVelocitiesDurations(); });
    OnUpdate(kCmdVelocityDuration, needsSelection);
}

// The clipboard takes its events from marks, not from the selection. Old marks are cleared first
// so that none of them is copied along, and the new ones are cleared afterwards so that none is
// left for the next command. No undo step is opened.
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
    // Everything that can refuse the command is tested before Begin, because an opened step has to
    // reach FinishStep, which ends or aborts it.
    if (!clipboard || !part || !recorder || timeKind != kNotatedTimes || !part->HasSelection())
        return false;
    // Delete and Cut leave steps of the same caption.
    recorder->Begin(kIdsCut);
    // The marks are set up as in Copy: cleared, taken from the selection, and cleared again once
    // the clipboard is done.
    part->SetMarkedAll(false, true);
    part->MarkAllFromSelection(true);
    const bool done = deleteOnly ? clipboard->DeleteSelection(*part) : clipboard->Cut(*part);
    part->SetMarkedAll(false, true);
    // The touched measures belong to the clipboard and are only borrowed, so nothing may use the
    // clipboard again before FinishStep has written them to the score.
    return FinishStep(*recorder, done, &clipboard->GetTouchedMeasures());
}

bool CMidiOverView::Paste() {
    CMidiClipboard* clipboard = CMidiClipboard::Get();
    CMidiPart* part = GetPart();
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    if (!clipboard || !part || !recorder || timeKind != kNotatedTimes || !clipboard->CanPaste())
        return false;
    // A cursor position below 0 counts as the start of the piece.
    const int32_t position = std::max(model->GetCursorTick(), 0);
    recorder->Begin(kIdsPaste);
    // A plain paste is the fixed case of PasteSpecial: one repetition, mixed into the existing
    // notes, starting at the clipboard's first track.
    const bool done =
        clipboard->Paste(*part, 1, position, clipboard->GetFirstTrack(), CMidiClipboard::kMix, false, false);
    return FinishStep(*recorder, done, &clipboard->GetTouchedMeasures());
}

bool CMidiOverView::PasteSpecial() {
    CMidiClipboard* clipboard = CMidiClipboard::Get();
    CMidiPart* part = GetPart();
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    const PasteSpecialAsker& ask = PasteSpecialAskerSlot();
    if (!clipboard || !part || !recorder || !ask || timeKind != kNotatedTimes || !clipboard->CanPaste())
        return false;
    // The suggested track is the clipboard's first one, or the first shown row when the clipboard
    // names none (a negative value). It is then held inside the part: first track 5 in a part of 3
    // tracks suggests row 2.
    const int32_t row = clipboard->GetFirstTrack() >= 0 ? clipboard->GetFirstTrack() : GetFirstRow();
    PasteSpecialChoice choice;
    choice.position = std::max(model->GetCursorTick(), 0);
    if (part->GetTrackCount() > 0)
        choice.track = part->GetTrack(std::clamp(row, 0, part->GetTrackCount() - 1));
    // The question comes before Begin, so cancelling leaves no step behind. The asker may change
    // any field of the choice, the track included.
    if (!ask(*this, choice))
        return false;
    // The part may have lost the chosen track while the dialog was open.
    const int32_t target = choice.track ? part->GetTrackIndex(choice.track) : -1;
    // A null track, or one that is no longer found in the part, ends the command before anything
    // is recorded.
    if (target < 0)
        return false;
    recorder->Begin(kIdsPaste);
    const bool done =
        clipboard->Paste(*part, choice.repetitions, choice.position, target,
                         PasteModeOfChoice(choice.pasteChoice), choice.intoOneTrack, choice.pasteChoice == 0);
    return FinishStep(*recorder, done, &clipboard->GetTouchedMeasures());
}

// The search starts at the first shown row, so a hidden tempo track neither counts as the
// selection nor makes it ambiguous. A second selected track ends the loop with null.
CMidiTrack* CMidiOverView::GetSelectedTrack() const {
    CMidiPart* part = GetPart();
    if (!part)
        return nullptr;
    CMidiTrack* selected = nullptr;
    for (int32_t row = GetFirstRow(); row < GetRowCount(); ++row) {
        CMidiTrack* track = part->GetTrack(row);
        if (!track || !track->IsSelected())
            continue;
        if (selected)
            return nullptr;
        selected = track;
    }
    return selected;
}

// A non-null track implies a part, since GetSelectedTrack returns null without one; GetPart can
// therefore be used unchecked.
bool CMidiOverView::CanDeleteSelectedTrack() const {
    CMidiTrack* track = GetSelectedTrack();
    return track && GetPart()->CanDeleteTrack(track);
}

// This command passes the recorder to the track's Delete and calls neither Begin nor FinishStep
// itself, so the score follow-up does not run here.
bool CMidiOverView::DeleteSelectedTrack() {
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    if (!recorder || !CanDeleteSelectedTrack())
        return false;
    // The boxes go before the track does, because they hold pointers to its events.
    DroppingBoxes();
    GetSelectedTrack()->Delete(*recorder);
    AfterEditStep();
    return true;
}

// The dialog is asked before the step is opened. Two values of 100 would change nothing, so they
// count as a cancel and leave no empty undo step.
bool CMidiOverView::ChangeVelocitiesDurations() {
    CMidiPart* part = GetPart();
    CMidi* model = GetMidi();
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    const VelocityDurationAsker& ask = VelocityDurationAskerSlot();
    if (!part || !recorder || !ask || timeKind != kNotatedTimes || !part->HasSelection())
        return false;
    VelocityDurationChoice choice;
    if (!ask(*this, choice) || (choice.firstPercent == 100 && choice.secondPercent == 100))
        return false;
    recorder->Begin(kIdsChangeVelocitiesDurations);
    // The second percentage scales the velocities, the first the durations.
    const bool done = ScaleVelocitiesDurations(*recorder, *part, choice.secondPercent / kPercent,
                                               choice.firstPercent / kPercent);
    // No measures are named here, so ScoreFollowUp writes the whole part into a linked score.
    return FinishStep(*recorder, done);
}

// The base class handles the command first, and the grid step is read after that. Without a
// selection, or outside notated times, nothing more happens and no note is moved.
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
    // The tolerance is a third of the grid but at least 1: a grid of 240 gives 80, while a grid of
    // 2 would give 0 and is raised to 1.
    snapper.tolerance = std::max(grid / 3, 1);
    // Notes that stand for noteheads move on the MIDI side only: the measures they leave and reach are
    // written into the score again in the same step.
    std::vector<CMidiMeasure*> touched;
    snapper.touched = &touched;
    snapper.SnapPart(part, grid, grid);
    // The step is always ended and never aborted, as the snapper's result is not asked for. With a
    // linked score, an empty list means that no measure is written again.
    FinishStep(*recorder, true, part->HasScorePart() ? &touched : nullptr);
}

// This has to run between Begin and End, so that undoing the edit also takes back what it did to
// the score. The order matters: columns are added first, then measures are written, and the score
// part is updated last.
void CMidiOverView::ScoreFollowUp(COperationRecorder& recorder, const std::vector<CMidiMeasure*>* touched) {
    CMidiPart* part = GetPart();
    if (!part)
        return;
    // Without a linked score only the events' instruments are brought up to date, and the touched
    // measures are ignored.
    if (!part->HasScorePart()) {
        part->UpdateEventInstruments(&recorder);
        return;
    }
    // Notes carried past the score's last column keep a score measure to be written in.
    AppendScoreColumnsForNotes(*part, recorder);
    // A null list and an empty list differ: null writes the whole part, while an empty list writes
    // nothing.
    if (!touched)
        UpdateScoreFromMidiPart(*part, recorder);
    else if (!touched->empty())
        UpdateScoreFromMidi(*touched, recorder);
    part->UpdateScorePartAfterEdit();
}

// Begin must have been called on the recorder. On failure the step is aborted, and neither the
// score nor the views are touched. On success the follow-up comes before End, to belong to the
// same step, and the views are refreshed only once the step is closed.
bool CMidiOverView::FinishStep(COperationRecorder& recorder, bool done,
                               const std::vector<CMidiMeasure*>* touched) {
    if (!done) {
        recorder.Abort();
        return false;
    }
    ScoreFollowUp(recorder, touched);
    recorder.End();
    AfterEditStep();
    return true;
}

void CMidiOverView::AfterEditStep() {
    // The boxes point into events that the edit may have removed, so they go before the views are
    // told to rebuild.
    DroppingBoxes();
    // A document of another type, or none at all, is passed over: it is neither marked as modified
    // nor are its views updated.
    if (auto* doc = dynamic_cast<IScoreDocument*>(GetDocument())) {
        doc->SetModifiedFlag(true);
        doc->UpdateViewsWithHint(kMidiHintFull, nullptr);
    }
}
