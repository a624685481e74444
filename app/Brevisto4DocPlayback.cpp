// The score document's commands that act on the whole document's music: the transport, recording and its
// options, and the playback settings of the score.
#include "app/Brevisto4Doc.h"

#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiPartScoreColumns.h"
#include "midi/MidiPlayControl.h"
#include "midi/MidiStaffTrack.h"
#include "midi/MidiTrack.h"
#include "midiviews/MidiView.h"
#include "platform/StringTable.h"
#include "playback/MidiConsoleNotify.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiRecorder.h"
#include "playback/MidiToScore.h"
#include "playback/NoteGroups.h"
#include "playback/NoteSnapper.h"
#include "playback/PlaybackController.h"
#include "playback/PlaybackSettings.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace app {

namespace {
// The MIDI views' code for "the position went back to none".
constexpr int32_t kMidiHintPositionReset = 12;
// The view kind of a piano roll.
constexpr int kPianoRollView = 0;
// Undo caption of the snapping after a recording.
constexpr int32_t kIdsSnapNotes = 44198;
// The name a track made for a recording starts with.
constexpr unsigned kIdsNewTrackName = 44187;
} // namespace

// Binds the transport, recording and playback-setting commands to this document's handlers, each
// with an update handler that sets its enabled state and, for the toggles, its check mark. Update
// handlers read the state whenever they run, so a change of model, arming or setting needs no new
// registration.
void CBrevisto4Doc::RegisterPlaybackCommands() {
    auto hasMidi = [this](platform::CmdUI& ui) { ui.Enable(midi_ != nullptr); };
    commands_.OnCommand(ID_PLAY_PAUSE, [this] { OnPlayPause(); });
    commands_.OnUpdate(ID_PLAY_PAUSE, hasMidi);
    commands_.OnCommand(ID_PLAY_PAUSE_KEY, [this] { OnPlayPause(); });
    // Unlike the button, the key command stays enabled without a model; OnPlayPause then returns
    // at once.
    commands_.OnUpdate(ID_PLAY_PAUSE_KEY, [](platform::CmdUI& ui) { ui.Enable(true); });
    commands_.OnCommand(ID_PLAY_STOP, [this] { OnStop(); });
    commands_.OnUpdate(ID_PLAY_STOP, hasMidi);
    commands_.OnCommand(ID_PLAY_REWIND, [this] { OnRewind(); });
    commands_.OnUpdate(ID_PLAY_REWIND, hasMidi);

    // The recording options are program settings: they apply to every document.
    auto toggle = [this](unsigned id, bool (*get)(), void (*set)(bool)) {
        // The two function pointers are captured by value because the handlers outlive this
        // function's locals. The current setting is read at each click, so a change made elsewhere
        // is inverted correctly.
        commands_.OnCommand(id, [get, set] { set(!get()); });
        commands_.OnUpdate(id, [get](platform::CmdUI& ui) {
            ui.Enable(true);
            ui.SetCheck(get() ? 1 : 0);
        });
    };
    toggle(ID_EXTERNAL_TIMER, &playsettings::GetExternalTimer, &playsettings::SetExternalTimer);
    toggle(ID_SYNCHRO_START, &playsettings::GetSynchroStart, &playsettings::SetSynchroStart);
    toggle(ID_METRONOME, &playsettings::GetMetronome, &playsettings::SetMetronome);

    commands_.OnCommand(ID_SWING, [this] { OnSwing(); });
    commands_.OnUpdate(ID_SWING, [this](platform::CmdUI& ui) {
        ui.Enable(HasMidi() && HasScore());
        ui.SetCheck(midi_ && midi_->GetSwingStyle() ? 1 : 0);
    });
    commands_.OnCommand(ID_PLAY_CONSOLE, [this] { ToggleMidiConsole(this); });
    commands_.OnUpdate(ID_PLAY_CONSOLE, [this](platform::CmdUI& ui) {
        ui.Enable(midi_ != nullptr);
        ui.SetCheck(IsMidiConsoleShowing(this) ? 1 : 0);
    });
    // Record (22442) is never enabled by itself: it is reached through the recording commands.
    commands_.OnUpdate(ID_RECORD, [](platform::CmdUI& ui) { ui.Enable(false); });

    commands_.OnCommand(ID_METRONOME_SETTINGS, [] {
        if (ScoreDocumentHooks().runMetronomeDialog)
            ScoreDocumentHooks().runMetronomeDialog();
    });
    commands_.OnUpdate(ID_METRONOME_SETTINGS, [](platform::CmdUI& ui) { ui.Enable(true); });
    commands_.OnCommand(ID_PLAY_RANGE, [this] { OnSetPlayRange(); });
    commands_.OnUpdate(ID_PLAY_RANGE, hasMidi);

    // Record (22442) runs when the mini console's record button asks for it.
    commands_.OnCommand(ID_RECORD, [this] { OnRecord(); });
    commands_.OnCommand(ID_RECORD_DRUM_KIT, [this] { OnRecordDrumKit(); });
    commands_.OnUpdate(ID_RECORD_DRUM_KIT, [this](platform::CmdUI& ui) {
        // The drum kit asks for the timer library but no MIDI input port, so this test is looser
        // than CanRecord. It is offered only for documents without a score.
        ui.Enable(HasMidi() && !HasScore() && GetMidiPlayback()->IsTimerDllLoaded());
        ui.SetCheck(IsRecordingArmed() && drumKitRecording_ ? 1 : 0);
    });
    commands_.OnCommand(ID_STEP_TIME_RECORDING, [this] { OnStepTimeRecording(); });
    commands_.OnUpdate(ID_STEP_TIME_RECORDING, [this](platform::CmdUI& ui) {
        ui.Enable(HasMidi() && CanRecord() && !drumKitRecording_);
        ui.SetCheck(IsRecordingArmed() && stepTimeRecording_ ? 1 : 0);
    });
    commands_.OnCommand(ID_RECORD_NEW_TRACK, [this] { OnRecordNewTrack(); });
    commands_.OnUpdate(ID_RECORD_NEW_TRACK, [this](platform::CmdUI& ui) {
        ui.Enable(HasMidi() && CanRecord());
        ui.SetCheck(IsRecordingArmed() && newTrackRecording_ ? 1 : 0);
    });
    commands_.OnCommand(ID_CONVERT_MIDI_TO_ZAZ, [this] { OnConvertMidiToZaz(); });
    commands_.OnUpdate(ID_CONVERT_MIDI_TO_ZAZ, hasMidi);
}

void CBrevisto4Doc::OnSetPlayRange() {
    if (!midi_ || !ScoreDocumentHooks().runPlayRangeDialog)
        return;
    // The dialog counts measures from 1; the model from 0.
    const int first = 1, last = std::max(midi_->GetMeasureCount(), 1);
    // In a 12-measure model, play-all opens the dialog with from 0, meaning no range, and to 12; a
    // stored range of 2 to 4 opens it with 3 to 5.
    int from = midi_->IsPlayAll() ? 0 : midi_->GetPlayRangeStart() + 1;
    int to = midi_->IsPlayAll() ? last : midi_->GetPlayRangeEnd() + 1;
    bool all = midi_->IsPlayAll(), loop = midi_->IsLoopPlayback();
    // The dialog works on local copies, so Cancel leaves the model's range and loop flag as they
    // were.
    if (!ScoreDocumentHooks().runPlayRangeDialog(first, last, from, to, all, loop))
        return;
    // Back to measures counted from 0: 3 to 5 is stored as 2 to 4. A from of 0, for no range,
    // becomes -1.
    midi_->SetPlayRange(from - 1, to - 1, all);
    midi_->SetLoopPlayback(loop);
    // Rewinding goes through OnStop, so running playback or recording ends and the cursor is
    // cleared once the new range is in place.
    OnRewind();
}

bool CBrevisto4Doc::CanRecord() const {
    CMidiPlayback* playback = GetMidiPlayback();
    return playback->IsTimerDllLoaded() && playback->GetInputPortMask() != 0;
}

// One command starts, pauses or ends a recording, depending on state. The order of the tests
// matters: the document stays armed while it records, so testing for arming first would start a
// second recording instead of ending the running one.
void CBrevisto4Doc::OnPlayPause() {
    if (!midi_)
        return;
    if (midi_->IsRecording()) {
        StopRecording();
        return;
    }
    if (midi_->IsPlaying()) {
        OnPause();
        return;
    }
    if (IsRecordingArmed()) {
        StartArmedRecording();
        return;
    }
    // Played from a MIDI view, the music starts at the view's cursor.
    platform::DocView* active = ScoreDocumentHooks().activeView ? ScoreDocumentHooks().activeView() : nullptr;
    // A paused model is left to resume without being moved to the cursor. The cursor is -1 after a
    // rewind, so this test also skips the move then.
    if (dynamic_cast<CMidiView*>(active) && midi_->GetCursorTick() > 0 && !midi_->IsPaused())
        if (IMidiPlayController* controller = midi_->GetPlayController())
            controller->MoveTo(midi_->GetCursorTick());
    midi_->StartPlayback();
}

namespace {
// The track a recording view records into, while the document still has the view.
CMidiTrack* RecordTrackOf(const platform::Document& doc, platform::DocView* view) {
    const auto& views = doc.Views();
    // The document does not own its recording views, so the pointer may outlast the window. It is
    // only compared with the open views here, and the cast below runs only once it is found.
    if (!view || std::find(views.begin(), views.end(), view) == views.end())
        return nullptr;
    auto* perPart = dynamic_cast<CMidiPerPartView*>(view);
    return perPart ? perPart->GetRecordTrack() : nullptr;
}
// Recording modes of the recorder.
constexpr int32_t kRecordPlain = 0;
constexpr int32_t kRecordDrumKit = 1;
constexpr int32_t kRecordStepTime = 2;
} // namespace

// Turns the armed state into a running recording: the tracks are looked up afresh from the views,
// handed to the recorder, and only then is the model started in the matching mode. The document
// stays armed, because StopRecording still needs the target view.
void CBrevisto4Doc::StartArmedRecording() {
    CMidiTrack* target = RecordTrackOf(*this, recordingTargetView_);
    CMidiTrack* second = RecordTrackOf(*this, secondRecordingView_);
    auto* controller = dynamic_cast<CPlaybackController*>(midi_->GetPlayController(true));
    CMidiRecorder* recorder = controller ? controller->GetRecorder() : nullptr;
    if (!target || !recorder) {
        // The target view has gone since the recording was armed.
        ClearRecordingState();
        UpdateMidiViews(nullptr, consolecode::kTransport, nullptr);
        return;
    }
    recordingTargetView_->ActivateFrame();
    // The drum kit takes precedence over a second track and over step time; it uses the target
    // track alone.
    if (drumKitRecording_) {
        recorder->SetRecordTrack(target);
        midi_->StartRecording(kRecordDrumKit);
        return;
    }
    // A second view that was closed, or now shows the target's track, counts as no split. With a
    // split key of 60, note 59 goes to the target and note 60 to the second track.
    if (second && second != target) {
        secondRecordingView_->ActivateFrame();
        // Notes below the split key go into the target, the rest into the second track.
        recorder->SetRecordTargets({target, second}, {recordingParameter_, CMidiRecorder::kAllNotes});
    } else {
        recorder->SetRecordTrack(target);
    }
    midi_->StartRecording(stepTimeRecording_ ? kRecordStepTime : kRecordPlain);
}

// Arms or disarms; the recording itself begins at the next OnPlayPause. Being armed means nothing
// more than a non-null target view. Disarming forgets the views but leaves their windows open.
void CBrevisto4Doc::OnRecord() {
    if (!midi_)
        return;
    if (IsRecordingArmed()) {
        recordingTargetView_ = secondRecordingView_ = nullptr;
        newTrackRecording_ = false;
    } else {
        if (!CanRecord() || midi_->IsPlaying() || midi_->IsRecording())
            return;
        CMidiTrack* target = nullptr;
        CMidiTrack* second = nullptr;
        // The dialog starts from the last split key; the new one is stored only after OK with a
        // target.
        int key = recordingParameter_;
        if (!ScoreDocumentHooks().runRecordTargetDialog ||
            !ScoreDocumentHooks().runRecordTargetDialog(midi_.get(), true, target, second, key) || !target)
            return;
        recordingParameter_ = key;
        recordingTargetView_ = OpenMidiView(kPianoRollView, target->GetPart(), target);
        // Choosing the same track twice opens one window and records without a split.
        secondRecordingView_ =
            second && second != target ? OpenMidiView(kPianoRollView, second->GetPart(), second) : nullptr;
        drumKitRecording_ = newTrackRecording_ = false;
    }
    // The mini console and the playback console follow the recording state.
    UpdateMidiViews(nullptr, consolecode::kTransport, nullptr);
}

void CBrevisto4Doc::OnRecordDrumKit() {
    if (!midi_)
        return;
    if (IsRecordingArmed()) {
        // While armed, only the mode changes: the target view stays, and the flag is read when the
        // recording starts.
        drumKitRecording_ = !drumKitRecording_;
    } else {
        CMidiTrack* target = nullptr;
        CMidiTrack* second = nullptr;
        int key = recordingParameter_;
        if (!ScoreDocumentHooks().runRecordTargetDialog ||
            !ScoreDocumentHooks().runRecordTargetDialog(midi_.get(), false, target, second, key) || !target)
            return;
        recordingTargetView_ = OpenMidiView(kPianoRollView, target->GetPart(), target);
        secondRecordingView_ = nullptr;
        // If no piano roll could be opened, nothing is armed and the drum-kit flag stays off.
        drumKitRecording_ = recordingTargetView_ != nullptr;
    }
    UpdateMidiViews(nullptr, consolecode::kTransport, nullptr);
}

void CBrevisto4Doc::OnRecordNewTrack() {
    if (!midi_)
        return;
    if (IsRecordingArmed()) {
        // Already armed, so OnRecord takes its disarming branch and shows no dialog.
        OnRecord();
        return;
    }
    CMidiPart* part = midi_->GetPartCount() > 0 ? midi_->GetPart(0) : nullptr;
    // Making the staff track is an undoable step, so without an undo recorder the command does
    // nothing.
    COperationRecorder* undo = midi_->GetUndoRecorder();
    if (!CanRecord() || midi_->IsPlaying() || midi_->IsRecording() || !part || !undo)
        return;
    // The track count serves as the insert position, which puts the new track after the part's
    // existing ones.
    CMidiTrack* made =
        CreateStaffTrack(*undo, *part, part->GetTrackCount(), platform::LoadString(kIdsNewTrackName));
    if (made) {
        // The views learn of the new track before a piano roll is opened on it.
        UpdateAllViews(nullptr);
        recordingParameter_ = 0;
        recordingTargetView_ = OpenMidiView(kPianoRollView, part, made);
        secondRecordingView_ = nullptr;
        drumKitRecording_ = false;
        newTrackRecording_ = true;
    }
    UpdateMidiViews(nullptr, consolecode::kTransport, nullptr);
}

// The flag is read when a recording starts, so toggling it while armed only changes the mode of
// the next start. Switching it off does not disarm.
void CBrevisto4Doc::OnStepTimeRecording() {
    stepTimeRecording_ = !stepTimeRecording_;
    if (!stepTimeRecording_ || IsRecordingArmed())
        return;
    OnRecord();
    // A cancelled choice leaves nothing armed, and so no step time either.
    if (!IsRecordingArmed())
        stepTimeRecording_ = false;
}

// A recording cannot be paused: it is ended, with its notes snapped, just as by OnStop. Plain
// playback stops without rewinding.
void CBrevisto4Doc::OnPause() {
    if (!midi_)
        return;
    if (midi_->IsRecording())
        StopRecording();
    else
        midi_->Stop();
}

void CBrevisto4Doc::OnStop() {
    if (!midi_)
        return;
    if (midi_->IsRecording())
        StopRecording();
    else
        midi_->StopAndRewind();
}

// Stopping comes first, so a running recording is snapped and closed before the cursor goes to -1,
// the value for no position, and the MIDI views are told.
void CBrevisto4Doc::OnRewind() {
    if (!midi_)
        return;
    OnStop();
    midi_->SetCursorTick(-1);
    UpdateMidiViews(nullptr, kMidiHintPositionReset, nullptr);
}

// Ends the recording and tidies its notes. The state is cleared last because the snapping takes
// its grid from the target view and runs only while armed. Called unarmed, it just stops, rewinds
// and clears.
void CBrevisto4Doc::StopRecording() {
    if (midi_)
        midi_->StopAndRewind();
    if (midi_ && IsRecordingArmed()) {
        const bool withScore = HasScore() && score_;
        // With a score, only staff tracks are snapped, in justify mode; a MIDI document has all
        // target tracks snapped in lengthen mode.
        SnapRecordedTracks(withScore ? CNoteSnapper::kJustify : CNoteSnapper::kLengthen, RecordingSnapStep(),
                           withScore);
        // Snapping can rewrite notation and append measures, so the layout is redone afterwards.
        // Every part is repaginated once before the second pass begins.
        if (withScore)
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; i < score_->GetPartCount(); ++i)
                    score_->Repaginate(score_->GetPart(i));
        UpdateAllViews(nullptr);
    }
    ClearRecordingState();
}

int32_t CBrevisto4Doc::RecordingSnapStep() const {
    // The target may have been closed since it was chosen: only a view the document still has is asked.
    const auto& views = Views();
    if (recordingTargetView_ && std::find(views.begin(), views.end(), recordingTargetView_) != views.end())
        if (auto* view = dynamic_cast<const CMidiView*>(recordingTargetView_))
            return view->GetSnapStep();
    // With 480 ticks per quarter the grid is 480 and the tolerance a third of that, 160. The
    // fallback of 1 keeps the grid positive when there is no model.
    return midi_ ? midi_->GetTicksPerQuarter() : 1;
}

void CBrevisto4Doc::SnapRecordedTracks(int32_t mode, int32_t grid, bool onlyScoreTracks) {
    auto* controller = midi_ ? dynamic_cast<CPlaybackController*>(midi_->FindPlayController()) : nullptr;
    CMidiRecorder* recorder = controller ? controller->GetRecorder() : nullptr;
    // A grid of zero or less is refused before the undo step is opened, so no empty step is left
    // behind.
    if (!recorder || grid <= 0)
        return;
    CNoteSnapper snapper;
    snapper.mode = mode;
    snapper.tolerance = CNoteSnapper::ToleranceFor(grid);
    // The snapping and the new notation of each snapped track's score measures are one undo step.
    COperationRecorder* undo = GetUndoRecorder();
    snapper.recorder = undo;
    if (undo)
        undo->Begin(kIdsSnapNotes);
    const CMidiTrack* previous = nullptr;
    for (CMidiTrack* track : recorder->GetTargets()) {
        // StartArmedRecording sets one target or two different ones, so comparing with the track
        // before is enough to skip a repeat.
        if (!track || track == previous)
            continue;
        previous = track;
        if (onlyScoreTracks && !dynamic_cast<CStaff*>(track->GetScoreObject()))
            continue;
        // The track is snapped before its notation is rebuilt, since the score is written from the
        // track's notes. Without an undo recorder the notes are still snapped, but the score is
        // not updated.
        snapper.SnapTrack(track, grid, grid);
        if (!undo)
            continue;
        // Notes played on past the score's last measure are written into measures appended for them.
        if (CMidiPart* part = track->GetPart())
            AppendScoreColumnsForNotes(*part, *undo);
        // This must follow the appending above, so that late notes have measures to be written
        // into.
        UpdateScoreFromMidiTrack(*track, *undo);
    }
    // Closes the step opened before the loop; the loop only skips tracks and never returns, so
    // Begin and End stay paired.
    if (undo)
        undo->End();
}

void CBrevisto4Doc::OnSwing() {
    if (!midi_)
        return;
    // Any swing style already set is removed, whatever its settings; switching swing on again
    // starts from a default CStyleSwing.
    if (midi_->GetSwingStyle())
        midi_->SetSwingStyle(nullptr);
    else
        midi_->SetSwingStyle(std::make_unique<CStyleSwing>());
    // The model's queued updates are flushed before the views are asked to redraw.
    midi_->FlushUpdateQueues(true);
    UpdateAllViews(nullptr);
}

} // namespace app
