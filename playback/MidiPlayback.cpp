/*
 * Runs playback, recording and note audition over the timer library, with one CMidiPlayback
 * driving whichever controller is active. A start makes the controller active, lets it prepare,
 * then hands its buffers to the library; the library answers with messages that HandleMessage
 * passes back to the controller. The playing and recording flags are shared by starting, stopping
 * and message handling, and are set before the controller is called so that it sees the new state.
 * Audition bypasses the controller's buffers: it sends a note's messages straight to the output
 * ports and ends on its own one-shot timer.
 */
#include "playback/MidiPlayback.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiSystem.h"
#include "playback/MidiPlayer.h"
#include "playback/MidiPortManager.h"
#include "playback/MidiRecorder.h"
#include "playback/PlaybackController.h"
#include "playback/PlaybackSettings.h"
#include "playback/TimerDll.h"

#include <algorithm>

namespace {

// The single instance: GetMidiPlayback makes it on demand, while FindMidiPlayback returns null
// when there is none.
CMidiPlayback* window = nullptr;
// The one note sounded by audition, reused for every audition.
std::unique_ptr<CMidiNote> auditionNote;

// The library's flag bit of an external clock.
constexpr uint32_t kFlagExternalTimer = 1;
// Without a model's tempo an auditioned note is timed at 120 ticks per quarter and 120 beats per minute.
constexpr int32_t kAuditionDivision = 120;
// In microseconds per quarter: 60,000,000 / 120 = 500000. A note of 60 ticks is half a quarter and
// sounds for 250 ms.
constexpr int32_t kAuditionTempo = 500000;

uint32_t OutputMask() {
    return GetMidiPortManager()->GetOutputPortMask();
}

} // namespace

CMidiPlayback* GetMidiPlayback() {
    if (!window)
        window = new CMidiPlayback();
    return window;
}

CMidiPlayback* FindMidiPlayback() {
    return window;
}

void DeleteMidiPlayback() {
    delete window;
    window = nullptr;
}

CMidiPlayback::CMidiPlayback() {
    // The object installs itself in program-wide slots, which the destructor must empty again or
    // they would point at freed memory.
    SetMidiPlaybackService(this);
    SetMidiLiveOutput(this);
    SetNotePreviewSink(this);
    SetTimerMessageTarget(Handle());
    auditionTimer.setSingleShot(true);
    QObject::connect(&auditionTimer, &QTimer::timeout, [this] { EndAudition(); });
}

CMidiPlayback::~CMidiPlayback() {
    // Sound is ended first, while the controller and the auditioned note still exist. The slots
    // below are cleared only if they still hold this object, so a replacement stays installed.
    Stop();
    EndAudition();
    SetController(nullptr);
    if (GetTimerMessageTarget() == Handle())
        SetTimerMessageTarget(0);
    if (GetNotePreviewSink() == this)
        SetNotePreviewSink(nullptr);
    if (GetMidiLiveOutput() == this)
        SetMidiLiveOutput(nullptr);
    if (GetMidiPlaybackService() == this)
        SetMidiPlaybackService(nullptr);
    auditionNote.reset();
}

bool CMidiPlayback::IsTimerDllLoaded() const {
    return ::IsTimerDllLoaded();
}

uint32_t CMidiPlayback::GetInputPortMask() const {
    return GetMidiPortManager()->GetInputPortMask();
}

// --- controllers --------------------------------------------------------------------------------------

void CMidiPlayback::SetController(CPlaybackController* controller) {
    // Stop must come before the switch, since it tells the controller that is active at that
    // moment.
    Stop();
    // A detached controller is deleted when another replaces it, so no pointer to it may be used
    // after that. Setting the same controller again spares it.
    if (active && active != controller && active->IsDetached())
        delete active;
    active = controller;
    if (active)
        active->ResetDevices();
}

void CMidiPlayback::MakeActive(CPlaybackController* controller) {
    // For the controller already active nothing is stopped and its devices are not reset.
    if (active != controller) {
        Stop();
        SetController(controller);
    }
}

IMidiPlayController* CMidiPlayback::CreateController(CMidi* model) {
    auto* controller = new CPlaybackController(model);
    controller->CreatePlayer();
    return controller;
}

void CMidiPlayback::EnsureRecorder(IMidiPlayController* controller) {
    // The cast is unchecked: controllers passed in must be CPlaybackController objects, as
    // CreateController makes them.
    static_cast<CPlaybackController*>(controller)->CreateRecorder();
}

void CMidiPlayback::StartPlayback(IMidiPlayController* c, bool fromView) {
    auto* controller = static_cast<CPlaybackController*>(c);
    MakeActive(controller);
    controller->SetStartedFromView(fromView);
    StartPlayback();
}

void CMidiPlayback::StartRecording(IMidiPlayController* c, int32_t mode) {
    auto* controller = static_cast<CPlaybackController*>(c);
    MakeActive(controller);
    StartRecording(mode);
}

bool CMidiPlayback::IsActive(const IMidiPlayController* controller) const {
    return controller && controller == active;
}

void CMidiPlayback::EndAuditionOf(CMidi* model) {
    if (!auditioned || !model)
        return;
    // The audition ends only if its instrument belongs to this model's set; a note sounding for
    // another model, or without an instrument, plays on.
    CMidiInstrument* instrument = auditioned->GetInstrument();
    CMidiInstrumentSet* set = model->GetInstrumentSet();
    if (instrument && set && set->Contains(instrument))
        EndAudition();
}

// --- start and stop -----------------------------------------------------------------------------------

void CMidiPlayback::Stop() {
    if (!playing)
        return;
    DllStopRecord();
    recording = false;
    DllStopTimer();
    DllDisableSound();
    // Cleared before the controller is told, so a Stop called back from there returns at once.
    playing = false;
    if (active)
        active->Stop();
}

void CMidiPlayback::StartPlayback() {
    if (!active || !active->GetPlayer())
        return;
    EndAudition();
    // Set before PrepareStart: if the controller calls Stop from within it, Stop does its full
    // work and the test below notices. With the flag still false Stop would return early.
    playing = true;
    active->PrepareStart();
    // The player may have found nothing to play and stopped already.
    if (!playing)
        return;
    // The library starts one tick before the play time, but not below zero: 481 gives 480, and
    // both 1 and 0 give 0.
    const int32_t start = std::max(active->GetPlayTime() - 1, 0);
    const bool ok = active->IsScrub() ? ArmTimerData(start) : StartTimerPlayback(start);
    if (!ok) {
        active->Stop();
        active->Rewind();
    }
}

void CMidiPlayback::SendDeviceVolumes() {
    for (const CMidiOutDevice& device : GetMidiPortManager()->GetOutputDevices())
        if (device.IsInPortMask(OutputMask()))
            device.SendVolume();
}

// With `arm` the data is handed over through DllSetTimerData instead of DllStartTimer, as
// scrubbing needs. Without an active controller the times are 0 and the buffer is null.
bool CMidiPlayback::StartTimer(bool arm, int32_t start) {
    DllEnableSound(OutputMask());
    SendDeviceVolumes();
    const uint32_t flags = playsettings::GetExternalTimer() ? kFlagExternalTimer : 0;
    const int32_t columnMs = active ? active->GetSystemMilliseconds() : 0;
    const int32_t beatMs = active ? active->GetBeatMilliseconds() : 0;
    TimerBuffer buffer = active && active->GetPlayer() ? active->GetPlayer()->GetBuffer() : nullptr;
    const int32_t result = arm ? DllSetTimerData(1, columnMs, beatMs, -1, start, buffer, flags, OutputMask())
                               : DllStartTimer(1, columnMs, beatMs, -1, start, buffer, flags, OutputMask());
    // A zero result means failure, and the sound output enabled above is then given back.
    playing = result != 0;
    if (!playing) {
        DllStopTimer();
        DllDisableSound();
    }
    return playing;
}

bool CMidiPlayback::StartTimerPlayback(int32_t start) {
    return StartTimer(false, start);
}

bool CMidiPlayback::ArmTimerData(int32_t start) {
    return StartTimer(true, start);
}

void CMidiPlayback::StartRecording(int32_t mode) {
    if (!active || !active->GetRecorder())
        return;
    recording = true;
    playing = true;
    active->PrepareRecord(mode);
    // The metronome and the record channel are set up before the library starts recording.
    SendMetronomeSetup();
    DllSendModePair(1, playsettings::GetMetronomeFlags());
    CMidiRecorder* recorder = active->GetRecorder();
    DllSendRecordChannel(uint32_t(recorder->GetDrumKitPort()), uint32_t(recorder->GetDrumKitChannel()));
    if (!StartTimerRecording(std::max(active->GetPlayTime() - 1, 0), active->GetRangeEnd(),
                             playsettings::GetSynchroStart(), mode)) {
        active->Stop();
        active->Rewind();
    }
}

bool CMidiPlayback::StartTimerRecording(int32_t start, int32_t end, bool synchroStart, int32_t mode) {
    DllEnableSound(OutputMask());
    SendDeviceVolumes();
    uint32_t flags = playsettings::GetMetronomeFlags();
    int32_t first = 1;
    // Step-time recording clears the flag bits of value 2 and 4, so 7 becomes 1, and passes 0
    // instead of 1 as the first argument.
    if (mode == kRecordStepTime) {
        flags &= ~6u;
        first = 0;
    }
    const int32_t columnMs = active ? active->GetSystemMilliseconds() : 0;
    const int32_t beatMs = active ? active->GetBeatMilliseconds() : 0;
    TimerBuffer play = active && active->GetPlayer() ? active->GetPlayer()->GetBuffer() : nullptr;
    DllSetTimerData(first, columnMs, beatMs, -1, start, play, flags, OutputMask());
    const uint32_t inputs = GetInputPortMask();
    // The lowest bit of the input mask does not count as a recording port: a mask of 6 is passed
    // on as 3, while a mask of 1 leaves nothing to record from. Drum-kit recording needs no input
    // port and passes 0.
    if (mode != kRecordDrumKit && (inputs >> 1) == 0) {
        playing = false;
        recording = false;
        return false;
    }
    TimerBuffer record = active && active->GetRecorder() ? active->GetRecorder()->GetBuffer() : nullptr;
    const int32_t result = DllStartRecord(mode != kRecordStepTime ? 1 : 0, play, record, start, end,
                                          synchroStart ? 1 : 0, mode == kRecordDrumKit ? 0 : inputs >> 1);
    if (result != 0) {
        playing = true;
        recording = true;
    } else {
        DllStopRecord();
        recording = false;
        if (!playing) {
            DllStopTimer();
            DllDisableSound();
        }
    }
    return recording;
}

bool CMidiPlayback::StartEcho() {
    // Echo switched off in the settings counts as success, not as a failed start.
    if (!playsettings::GetEcho())
        return true;
    return DllStartEcho(GetInputPortMask(), OutputMask()) != 0;
}

void CMidiPlayback::StopEcho() {
    DllStopEcho();
}

void CMidiPlayback::GoToTime(int32_t time) {
    if (playing && active && active->GetPlayer())
        DllGoToTime(time, active->GetPlayer()->GetBuffer(), 0);
}

void CMidiPlayback::SendToOutputs(uint32_t message) {
    DllMidiMessage(message, int32_t(OutputMask()));
}

void CMidiPlayback::SendTimerWord(uint32_t word, uint32_t secondValue) {
    // The same library call as SendToOutputs, but the second value is the caller's own and not the
    // output port mask.
    DllMidiMessage(word, int32_t(secondValue));
}

void CMidiPlayback::SendEventLive(const CMidiTrackEvent& event, int32_t step, int32_t first, int32_t last) {
    // Message numbers count from 1, and a negative step walks the negated numbers. For an event of
    // three messages with `first` and `last` 0, step 1 sends 1, 2, 3 and step -1 sends -1, -2, -3.
    // With step 1, `first` 2 and `last` 3, n is 2 and messages 2 and 3 go out.
    if (last <= 0)
        last = event.GetMessageCount();
    if (first == 0)
        first = step;
    const int32_t n = last - std::abs(first) + 1;
    for (int32_t k = 0, i = first; k < n; ++k, i += step)
        SendToOutputs(event.GetPackedMessage(i));
}

void CMidiPlayback::SendMetronomeSetup() {
    using namespace timerwords;
    DllSendModePair(6, playsettings::GetMetronomeFlags());
    auto send = [](uint32_t type, int32_t value) { DllMidiMessage(Type16(type, uint32_t(value)), 0); };
    send(kMetronomePort, playsettings::GetMetronomePort());
    send(kMetronomeChannel, playsettings::GetMetronomeChannel());
    send(kMetronomeNote1, playsettings::GetMetronomeNote1());
    send(kMetronomeVelocity1, playsettings::GetMetronomeVelocity1());
    send(kMetronomeNote2, playsettings::GetMetronomeNote2());
    send(kMetronomeVelocity2, playsettings::GetMetronomeVelocity2());
    send(kCountIn, playsettings::GetCountInMeasures(0));
}

// --- audition -----------------------------------------------------------------------------------------

void CMidiPlayback::StartPreviewNote(CMidiNote* note, bool sustain) {
    if (!note)
        return;
    auditioned = note;
    // A sustained note starts no timer and sounds until it is stopped explicitly. Otherwise the
    // length follows the active model's division and the controller's current tempo, or the fixed
    // audition values when there is no model.
    if (!sustain) {
        CMidi* model = active ? active->GetModel() : nullptr;
        const int32_t ms =
            model
                ? TicksToMillisecondsAt(model->GetTicksPerQuarter(), note->GetDuration(), active->GetTempo())
                : TicksToMillisecondsAt(kAuditionDivision, note->GetDuration(), kAuditionTempo);
        auditionTimer.start(std::max(ms, 0));
    }
    for (int32_t i = 1; i <= note->GetMessageCount(); ++i)
        SendToOutputs(note->GetPackedMessage(i));
}

void CMidiPlayback::StopPreviewNote(CMidiNote* note) {
    // Stopped even for a null note, so that a pending time-out cannot cut off the next audition.
    auditionTimer.stop();
    if (!note)
        return;
    // The negated message numbers silence what the positive ones in StartPreviewNote sounded.
    for (int32_t i = 1; i <= note->GetMessageCount(); ++i)
        SendToOutputs(note->GetPackedMessage(-i));
    // The note object outlives the audition, so it must not keep a pointer to an instrument that
    // may be gone by the next one.
    if (CMidiInstrument* instrument = note->GetInstrument()) {
        GetMidiPortManager()->RemoveInstrument(instrument);
        note->SetInstrumentOfNote(nullptr);
    }
    if (auditioned == note)
        auditioned = nullptr;
}

void CMidiPlayback::EndAudition() {
    if (auditioned)
        StopPreviewNote(auditioned);
}

void PlayPreviewNote(int32_t pitch, int32_t length, CMidiInstrument* instrument, bool sustain) {
    CMidiPlayback* playback = GetMidiPlayback();
    // Ended before the shared note is changed: with a new pitch already set, the closing messages
    // would no longer match the note that is sounding.
    playback->EndAudition();
    // A length of zero or less without sustain therefore just silences the previous audition.
    if (length <= 0 && !sustain)
        return;
    if (!auditionNote)
        auditionNote = std::make_unique<CMidiNote>(0, kStatusNoteOn);
    CMidiNote* note = auditionNote.get();
    note->SetInstrumentOfNote(nullptr);
    note->SetPitch(pitch);
    note->SetVelocity(CMidiPlayback::kAuditionVelocity, false);
    note->SetDuration(std::max(length, 0));
    if (instrument) {
        note->SetInstrumentOfNote(instrument);
        CMidiPortManager* ports = GetMidiPortManager();
        CMidi* model = instrument->GetMidi();
        // An instrument that belongs to a model gets its channel with the whole model; a loose one
        // is added by itself.
        if (model)
            ports->AllocateChannels(model);
        else
            ports->AddInstrument(instrument);
    }
    playback->StartPreviewNote(note, sustain);
}

void CMidiPlayback::PreviewMidiNote(CMidiSyncObject* object) {
    auto* note = dynamic_cast<CMidiNote*>(object);
    if (!note || note->GetStatus() != kStatusNoteOn)
        return;
    // Half the written length: 240 ticks are auditioned as 120. A length of 1 halves to 0, which
    // sounds nothing.
    PlayPreviewNote(note->GetPitch(), note->GetDuration() / 2, note->GetInstrument(), false);
}

void StopPreviewNote() {
    CMidiPlayback* playback = GetMidiPlayback();
    playback->StopPreviewNote(playback->GetAuditionedNote());
}

// --- the library's messages ---------------------------------------------------------------------------

platform::LParam CMidiPlayback::HandleMessage(const platform::Message& m) {
    switch (m.id) {
    case WM_TIMER_PERIOD:
        if (active)
            active->OnPlayTimeTick(int32_t(m.lParam));
        return 1;
    case WM_TIMER_TAKENEVENT:
        if (active)
            active->OnEventsTaken(int32_t(m.wParam), uint32_t(m.lParam));
        return 1;
    case WM_TIMER_ENDOFDATA:
        // With a controller, ending the play is left to it. Without one the library is shut down
        // here, in the same order as in Stop.
        if (active) {
            active->OnEndOfPlay();
        } else if (playing) {
            DllStopRecord();
            recording = false;
            DllStopTimer();
            DllDisableSound();
            playing = false;
        }
        return 1;
    case WM_TIMER_INPUTEVENT:
        if (active)
            active->OnInputEvents();
        return 1;
    // Accepted without any action, so the sender sees them as handled.
    case WM_TIMER_0x50A:
    case WM_TIMER_0x50B:
        return 1;
    default:
        return 0;
    }
}

bool CMidiPlayback::PreTranslateMessage(const platform::Message& m) {
    // The test relies on the library's message ids forming one unbroken range. A message inside it
    // is consumed whatever HandleMessage returns.
    if (m.id < WM_TIMER_PERIOD || m.id > WM_TIMER_0x50B)
        return false;
    HandleMessage(m);
    return true;
}
