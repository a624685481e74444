/*
 * Turns the timer library's messages into a moving position and moves that position on request.
 * PrepareStart resets the devices and settles position and part lengths; PrepareRecord sets up the
 * count-in first and calls it unless recording in step time. OnPlayTimeTick then advances playTime
 * and the part ticks and passes them to SetCurrentTime, which finds the current system, informs
 * the views and stops at the range end. Conversions between the two clocks read playOrders, so the
 * entry points that set a position refresh it first.
 */
#include "playback/PlaybackController.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "playback/MidiConsoleNotify.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/MidiPortManager.h"
#include "playback/MidiRecorder.h"
#include "playback/PlayHints.h"
#include "playback/PlaybackSettings.h"
#include "score/Measure.h"
#include "score/ScoreDocument.h"
#include "score/System.h"

#include <algorithm>
#include <climits>

namespace {
// The update code of the transport state for the mini console and the playback console.
constexpr int32_t kHintTransport = 13;
// A part whose playing order has ended.
constexpr int32_t kPartEnded = -2;
} // namespace

// Rewind gives the position its first values; with a null model that is play time 0, no parts and
// no range.
CPlaybackController::CPlaybackController(CMidi* model) : model(model) {
    Rewind();
    if (CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr)
        set->UpdateChannels();
}

CPlaybackController::~CPlaybackController() {
    // The player's last highlights go to no view: the model may be half gone.
    model = nullptr;
    // Reset by hand so that both go while the other fields still exist. Left to member
    // destruction, playOrders, which is declared later, would already be gone.
    recorder.reset();
    player.reset();
}

// Made on first demand and owned here, so a caller must not delete the returned pointer.
CMidiPlayer* CPlaybackController::CreatePlayer() {
    if (!player)
        player = std::make_unique<CMidiPlayer>(this);
    return player.get();
}

CMidiRecorder* CPlaybackController::CreateRecorder() {
    if (!recorder)
        recorder = std::make_unique<CMidiRecorder>(this);
    return recorder.get();
}

// Ends the controller together with its model; a call naming another model is ignored. The object
// may be deleted on return, so the caller must not use it afterwards.
void CPlaybackController::Release(CMidi* from) {
    if (from != model)
        return;
    if (player)
        player->DropIterator();
    CMidiPlayback* window = FindMidiPlayback();
    if (window && window->GetController() == this) {
        // Stopped with its model still known, then let go by the window, which deletes it.
        window->Stop();
        // Cleared before the window lets go, so that IsDetached is already true while
        // SetController runs.
        model = nullptr;
        window->SetController(nullptr);
        return;
    }
    // No window holds this controller, so it deletes itself, which requires that it was created
    // with new.
    delete this;
}

// --- clocks -------------------------------------------------------------------------------------------

void CPlaybackController::RefreshPlayOrders() {
    playOrders.clear();
    // A null order is pushed too, so that the index in the list stays the part number OrderOf
    // looks up.
    for (int32_t i = 0; model && i < model->GetPartCount(); ++i)
        playOrders.push_back(model->GetPart(i)->CreatePlayOrder());
}

// Null tells the callers that play time and model ticks are the same for this part. That is the
// case while recording or scrubbing, and for a part with no order or an empty one.
const CPlayOrderList* CPlaybackController::OrderOf(int32_t part) const {
    if (recording || scrub || part < 0 || size_t(part) >= playOrders.size())
        return nullptr;
    const CPlayOrderList* order = playOrders[size_t(part)].get();
    return order && !order->IsEmpty() ? order : nullptr;
}

// Adds up entry lengths until t falls inside an entry. With three entries of 960 ticks whose
// systems start at 0, 0 and 960, time 2000 lies 80 ticks into the third and gives 960 + 80 = 1040.
// A time on a boundary belongs to the later entry, and one outside the order gives 0.
int32_t CPlaybackController::PlayToModel(int32_t part, int32_t t) const {
    const CPlayOrderList* order = OrderOf(part);
    if (!order)
        return t;
    int64_t start = 0;
    for (int32_t i = 0; i < order->GetCount(); ++i) {
        const int32_t length = order->EntryTicks(i);
        if (t >= start && t < start + length) {
            CMidiSystem* system = order->GetMidiSystem(i);
            return system ? int32_t(t - start + system->GetStartTick()) : 0;
        }
        start += length;
    }
    return 0;
}

// A repeated system has several play times; this gives the one in the entry that FindSystem
// returns. Tick 1040 in a system starting at 960, whose entry starts at 1920, gives 1920 + 80 =
// 2000.
int32_t CPlaybackController::ModelToPlay(int32_t part, int32_t tick) const {
    // Covers the -1 of an unset range start, so Rewind begins at play time 0.
    if (tick < 0)
        return 0;
    const CPlayOrderList* order = OrderOf(part);
    CMidiPart* midiPart = model ? model->GetPart(part) : nullptr;
    if (!order || !midiPart)
        return tick;
    CMidiSystem* system = midiPart->FindSystemAtTick(tick, false);
    auto* scoreSystem = system ? dynamic_cast<CSystem*>(system->GetScoreObject()) : nullptr;
    const int32_t entry = scoreSystem ? order->FindSystem(scoreSystem) : -1;
    // A system without a score system, or one that the order does not contain, maps to the
    // beginning.
    if (entry < 0)
        return 0;
    return order->StartTickOfEntry(entry) + (tick - system->GetStartTick());
}

int32_t CPlaybackController::GetPlayLength(int32_t part) const {
    if (const CPlayOrderList* order = OrderOf(part))
        return order->TotalTicks();
    CMidiPart* midiPart = model ? model->GetPart(part) : nullptr;
    return midiPart ? midiPart->GetEndTick() : 0;
}

// Takes the earliest system start among the selected score measures, or -1 without a selection.
// Each track is left at its first selected measure, which relies on measures being stored in time
// order.
int32_t CPlaybackController::GetFirstSelectedTick() const {
    if (!model || !model->GetScore())
        return -1;
    int32_t first = INT32_MAX;
    for (int32_t p = 0; p < model->GetPartCount(); ++p) {
        CMidiPart* part = model->GetPart(p);
        if (!part->HasScorePart())
            continue;
        for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            if (!track->GetScoreObject())
                continue;
            for (int32_t m = 0; m < track->GetMeasureCount(); ++m) {
                CMidiMeasure* measure = track->GetMeasureAt(m);
                auto* scoreMeasure = dynamic_cast<CMeasure*>(measure->GetScoreObject());
                if (scoreMeasure && scoreMeasure->IsSelected()) {
                    if (CMidiSystem* system = measure->GetSystem())
                        first = std::min(first, system->GetStartTick());
                    break;
                }
            }
        }
    }
    return first == INT32_MAX ? -1 : first;
}

int32_t CPlaybackController::GetSystemMilliseconds() const {
    return model && currentSystem ? TicksToMillisecondsAt(model->GetTicksPerQuarter(),
                                                          currentSystem->GetLengthTicks(), GetTempo())
                                  : 0;
}

int32_t CPlaybackController::GetBeatMilliseconds() const {
    if (!model || !currentSystem || currentSystem->GetDenominator() <= 0)
        return 0;
    // Four quarters make a whole note, so 480 ticks per quarter and a denominator of 8 give 480 *
    // 4 / 8 = 240 ticks.
    const int32_t beat = model->GetTicksPerQuarter() * 4 / currentSystem->GetDenominator();
    return TicksToMillisecondsAt(model->GetTicksPerQuarter(), beat, GetTempo());
}

// --- position -----------------------------------------------------------------------------------------

void CPlaybackController::Rewind() {
    RefreshPlayOrders();
    rangeStart = model ? model->GetPlayStartTick() : -1;
    // A start at tick 0 is no restriction and is stored as -1, the same as no start.
    if (rangeStart <= 0)
        rangeStart = -1;
    if (!model || model->IsPlayAll()) {
        rangeEnd = -1;
        rangeEndPlay = -1;
    } else {
        rangeEnd = model->GetPlayEndTick();
        // The play form of the range end follows the order of part 0, as the start position does.
        rangeEndPlay = ModelToPlay(0, rangeEnd);
    }
    const int32_t selected = GetFirstSelectedTick();
    // A selection can only move the start later: with a range start of 1920, one at 960 changes
    // nothing and one at 2880 wins.
    if (selected > rangeStart)
        rangeStart = selected;
    SetPosition(ModelToPlay(0, rangeStart), true);
    if (player)
        player->Reset();
    if (recorder)
        recorder->ResetBuffer();
    // Dropped and found anew because SetCurrentTime starts its search from this system.
    currentSystem = nullptr;
    for (int32_t i = 0; model && i < model->GetPartCount() && !currentSystem; ++i)
        currentSystem = model->GetPart(i)->GetFirstSystem();
    passCount = 0;
    atRest = true;
    NotifyConsole(kHintTransport);
    if (IScoreDocument* document = model ? model->GetDocument() : nullptr)
        document->UpdateViewsWithHint(kHintTransport, nullptr);
}

void CPlaybackController::SetPosition(int32_t t, bool withLengths) {
    RefreshPlayOrders();
    const size_t parts = size_t(model ? std::max(model->GetPartCount(), 0) : 0);
    currentTick = t;
    // Without lengths the earlier ones stay in force. One tick is added to each, so a part of 1920
    // ticks is stored as 1921 and counts as ended from play time 1922.
    if (withLengths) {
        partLengths.assign(parts, -1);
        for (size_t i = 0; i < parts; ++i)
            partLengths[i] = GetPlayLength(int32_t(i)) + 1;
    }
    partTicks.assign(parts, -1);
    for (size_t i = 0; i < parts; ++i)
        partTicks[i] = PlayToModel(int32_t(i), t);
    // Part 0 leads: currentTick is its model tick, while playTime keeps the unconverted t. Without
    // parts both are t.
    if (!partTicks.empty())
        currentTick = partTicks[0];
    playTime = t;
}

// Takes a model tick, keeps it from going before the range start and converts it along the order
// of part 0.
void CPlaybackController::MoveTo(int32_t tick) {
    RefreshPlayOrders();
    JumpTo(ModelToPlay(0, std::max(tick, rangeStart)));
}

// Moves to a play time. A running playback or recording is stopped and started again there, except
// step-time recording (mode 2), where only the position changes.
void CPlaybackController::JumpTo(int32_t t) {
    CMidiPlayback* window = FindMidiPlayback();
    const bool resume =
        window && IsPlaying() && !(recorder && recorder->IsRecording() && recorder->GetMode() == 2);
    // Read before Stop and Rewind, so that the restart uses the tempo and record mode of the
    // interrupted run.
    const bool keptOverride = tempoOverride;
    const int32_t keptTempo = GetTempo();
    const bool wasRecording = recorder && recorder->IsRecording();
    const int32_t recordMode = recorder ? int32_t(recorder->GetMode()) : 0;
    if (resume) {
        window->Stop();
        Rewind();
    }
    SetPosition(std::max(t, 0), false);
    SetCurrentTime(currentTick);
    if (resume) {
        // Restored before the start because ResetDevices keeps the tempo only when tempoOverride
        // is set; otherwise it looks up the one at the new position.
        tempoOverride = keptOverride;
        tempo.SetMicroseconds(keptTempo);
        if (wasRecording)
            window->StartRecording(recordMode);
        else
            window->StartPlayback();
    }
}

void CPlaybackController::Step(int32_t count) {
    if (IsPlaying())
        StepMeasures(count);
}

// With a playing order a step is one entry, so a repeated system is visited again. Otherwise it
// walks the linked systems, and beyond the last one it counts further passes of that system's
// length.
void CPlaybackController::StepMeasures(int32_t n) {
    if (!model || n == 0 || model->GetPartCount() == 0)
        return;
    RefreshPlayOrders();
    if (const CPlayOrderList* order = OrderOf(0)) {
        const int32_t from = order->EntryAtTick(playTime);
        // From entry 1 of 4, a step of 5 is held at entry 3, the last.
        const int32_t to = std::clamp(from + n, 0, order->GetCount() - 1);
        if (to != from)
            JumpTo(order->StartTickOfEntry(to));
        return;
    }
    CMidiSystem* system = currentSystem ? currentSystem : model->GetPart(0)->GetFirstSystem();
    if (!system)
        return;
    int32_t passes = passCount;
    bool moved = false;
    for (int32_t k = 0; k < std::abs(n); ++k) {
        if (n > 0) {
            if (CMidiSystem* next = system->GetNext())
                system = next;
            else
                ++passes;
            moved = true;
        } else if (passes > 0) {
            // Passes beyond the last system are used up before the walk goes to an earlier system.
            --passes;
            moved = true;
        } else if (CMidiSystem* previous = system->GetPrevious()) {
            system = previous;
            moved = true;
        }
    }
    // Two passes over a last system of 960 ticks starting at 3840 give 5760, from which
    // SetCurrentTime works out a passCount of 2 again.
    if (moved)
        JumpTo(system->GetStartTick() + passes * system->GetLengthTicks());
}

void CPlaybackController::ScrubTo(int32_t t) {
    if (!IsPlaying() || !scrub || !player)
        return;
    player->SeekTo(std::max(t, 0));
    // IsPlaying is true only when a window exists, so the pointer is not null here.
    FindMidiPlayback()->GoToTime(t);
}

void CPlaybackController::SetCurrentTime(int32_t tick) {
    currentTick = tick;
    CMidiPart* first = model ? model->GetPart(0) : nullptr;
    if (first) {
        // When no system is found the previous one stays current.
        if (CMidiSystem* system = first->FindSystemAtTickFrom(currentSystem, tick, false))
            currentSystem = system;
    }
    passCount = 0;
    // Only the last system can be passed over. If it starts at 3840 with 960 ticks, tick 5800
    // gives 1960 / 960 = 2 passes.
    if (currentSystem && first && currentSystem == first->GetLastSystem()) {
        const int32_t length = currentSystem->GetLengthTicks();
        if (length > 0 && tick >= currentSystem->GetStartTick() + length)
            passCount = (tick - currentSystem->GetStartTick()) / length;
    }
    if (!scrub && !recording) {
        for (size_t i = 0; i < partTicks.size() && i < partLengths.size(); ++i) {
            // OnPlayTimeTick leaves a part with this mark where it is, since it moves only ticks
            // of -1 and above. A length of -1 switches the check off.
            if (partLengths[i] >= 0 && partLengths[i] < playTime)
                partTicks[i] = kPartEnded;
        }
    }
    NotifyMidiConsolePosition(model ? model->GetDocument() : nullptr);
    SendPlayTimeHint(true);
    // The end tick itself is still inside the range: with an end at 3840 the stop comes at 3841 or
    // later. Rewind goes through SetPosition, so it does not call back into this method.
    if (rangeEnd >= 0 && rangeEnd < tick) {
        atRest = true;
        if (CMidiPlayback* window = FindMidiPlayback())
            window->Stop();
        Rewind();
    }
}

// --- start and stop -----------------------------------------------------------------------------------

bool CPlaybackController::IsPlaying() const {
    // The window's flags speak for whichever controller it holds, so they count only if that is
    // this one.
    CMidiPlayback* window = FindMidiPlayback();
    return window && window->GetController() == this && window->IsPlayingFlag();
}

bool CPlaybackController::IsRecording() const {
    CMidiPlayback* window = FindMidiPlayback();
    return window && window->GetController() == this && window->IsRecordingFlag();
}

void CPlaybackController::PrepareStart() {
    ResetDevices();
    atRest = false;
    loop = model && model->IsLoopPlayback();
    // A recording keeps the negative offset that PrepareRecord has just set for its count-in.
    if (!recording)
        timeOffset = 0;
    SetPosition(playTime, true);
    if (player)
        player->Start();
    if (IScoreDocument* document = model ? model->GetDocument() : nullptr)
        document->UpdateViewsWithHint(0, nullptr);
    NotifyConsole(kHintTransport);
}

void CPlaybackController::PrepareRecord(int32_t mode) {
    Rewind();
    timeOffset = 0;
    CMidiPart* first = model ? model->GetPart(0) : nullptr;
    // Two count-in measures of 1920 ticks give -3840, so the library's time 0 becomes play time
    // -3840 and the recording proper begins at 0.
    if (first && first->GetFirstSystem())
        timeOffset = -(playsettings::GetCountInMeasures(mode) * first->GetFirstSystem()->GetLengthTicks());
    SetPosition(timeOffset, false);
    playTime = 0;
    partLengths.assign(partTicks.size(), -1);
    // Must be set before PrepareStart, which would otherwise clear timeOffset. It also makes
    // OrderOf return null, so the clocks run straight through repeats.
    recording = true;
    if (mode != CMidiPlayback::kRecordStepTime)
        PrepareStart();
    // Comes after PrepareStart, which takes loop from the model; a recording does not loop.
    loop = false;
    if (recorder)
        recorder->Begin(mode);
}

void CPlaybackController::ResetDevices() {
    using namespace timerwords;
    CMidiPortManager* ports = GetMidiPortManager();
    DllMidiMessage(TypeValue(kReset, 0), 0);
    if (model)
        DllMidiMessage(TypeValue(kDivision, uint32_t(model->GetTicksPerQuarter()) * 1024),
                       int32_t(ports->GetOutputPortMask()));
    if (!tempoOverride)
        ClearTempoOverride();
    // Needed even after ClearTempoOverride, which sends the tempo only while playing.
    SendTempo();
    // The transposition fills the low 12 bits in two's complement, so -2 becomes 0xFFE and does
    // not spill into the channel field above.
    if (model)
        DllMidiMessage(TypeValue(kTransposition, (kEveryChannel << 12) |
                                                     (uint32_t(model->GetGeneralTransposition()) & 0xFFF)),
                       int32_t(ports->GetOutputPortMask()));
    ports->RegisterModelInstruments(model);
}

void CPlaybackController::Stop() {
    if (player)
        player->Reset();
    // Finish runs while the recording flag is still set, so conversions made during it treat play
    // time and ticks as equal.
    if (recording && recorder)
        recorder->Finish();
    recording = false;
    GetMidiPortManager()->UnregisterModelInstruments(model);
    if (model) {
        CPlayTimeHint hint(model, partTicks, playTime, false, scrub, player ? player->IsForward() : true);
        if (IScoreDocument* document = model->GetDocument())
            document->UpdateViewsWithHint(kHintPlayTime, &hint);
    }
    NotifyConsole(kHintTransport);
}

// --- tempo --------------------------------------------------------------------------------------------

void CPlaybackController::SetTempoOverride(int32_t bpm) {
    if (bpm <= 0)
        return;
    // Microseconds per beat: 120 gives 500000. The division drops any remainder, and the test
    // above keeps out zero.
    tempo.SetMicroseconds(60000000 / bpm);
    tempoOverride = true;
    if (IsPlaying())
        SendTempo();
}

// Falls back in steps: the tempo event found for currentTick, then the model's initial tempo, then
// the default. The position must therefore be set before the call.
void CPlaybackController::ClearTempoOverride() {
    int32_t value = CMidiTempo::kDefaultMicroseconds;
    if (model) {
        if (auto* found = dynamic_cast<CMidiTempo*>(model->FindTempoEvent(currentTick)))
            value = found->GetMicroseconds();
        else if (CMidiTempo* initial = model->GetInitialTempo())
            value = initial->GetMicroseconds();
    }
    tempo.SetMicroseconds(value);
    tempoOverride = false;
    if (IsPlaying())
        SendTempo();
}

void CPlaybackController::SendTempo() {
    // An overriding tempo goes out with time -1, a tempo of the score with the play time, raised
    // to 0 during the count-in.
    DllMidiMessage(tempo.GetPackedMessage(1), tempoOverride ? -1 : std::max(playTime, 0));
    NotifyConsole(14);
}

// Sends the same reset, division, tempo and transposition as ResetDevices, but always drops the
// tempo override, and then sends instrument setups and volumes instead of registering the
// instruments.
void CPlaybackController::RestoreDefaults() {
    using namespace timerwords;
    ClearTempoOverride();
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    if (set)
        set->ApplyStateAtTick(currentTick);
    CMidiPortManager* ports = GetMidiPortManager();
    DllMidiMessage(TypeValue(kReset, 0), 0);
    if (model)
        DllMidiMessage(TypeValue(kDivision, uint32_t(model->GetTicksPerQuarter()) * 1024),
                       int32_t(ports->GetOutputPortMask()));
    SendTempo();
    if (model)
        DllMidiMessage(TypeValue(kTransposition, (kEveryChannel << 12) |
                                                     (uint32_t(model->GetGeneralTransposition()) & 0xFFF)),
                       int32_t(ports->GetOutputPortMask()));
    if (set)
        set->SendAllSetups();
    ports->SendAllVolumes();
}

// --- the library's messages ---------------------------------------------------------------------------

void CPlaybackController::OnPlayTimeTick(int32_t t) {
    if (IsPlaying()) {
        // The library counts from 0 at the start; the offset makes the count-in negative.
        t += timeOffset;
        if (scrub) {
            for (int32_t& tick : partTicks)
                if (tick >= -1)
                    tick = t;
            currentTick = t;
        } else {
            // Parts may stand at different model ticks, so each moves by the same difference: from
            // play time 2000 to 2010, a part at 1040 goes to 1050. Ended parts stay at -2, except
            // that recording moves every part, as its ticks can be negative.
            const int32_t delta = t - playTime;
            for (int32_t& tick : partTicks)
                if (recording || tick >= -1)
                    tick += delta;
            currentTick += delta;
        }
        // Set before SetCurrentTime, which compares it with the part lengths.
        playTime = t;
        SetCurrentTime(currentTick);
    }
    // Reached even when nothing plays, with null if there is no player.
    DllSetPendingPeriod(player ? player->GetBuffer() : nullptr);
}

void CPlaybackController::OnEventsTaken(int32_t time, uint32_t cookie) {
    if (!IsPlaying() || !player) {
        if (player)
            DllSetPendingTakenEvent(player->GetBuffer());
        return;
    }
    // A zero cookie or a negative time leaves the play time as it is; a negative time also passes
    // cookie 0 on to the player.
    if (cookie && time >= 0)
        playTime = time + timeOffset;
    player->DropTakenEvents(time >= 0 ? cookie : 0);
}

void CPlaybackController::OnEndOfPlay() {
    CMidiPlayback* window = FindMidiPlayback();
    if (!window)
        return;
    const bool isRecording = window->GetController() == this && window->IsRecordingFlag();
    // The message alone does not end playback: the player is first asked for more. Without a
    // player this counts as more, so nothing is stopped.
    const bool more = player ? player->Refill() : true;
    // A recording goes on after the player has run out, and scrubbing stays where it is instead of
    // rewinding.
    if (player && !more && !isRecording) {
        if (!scrub) {
            atRest = true;
            window->Stop();
            Rewind();
        }
    } else if (scrub && more && player) {
        window->GoToTime(player->GetScrubPosition());
    }
}

void CPlaybackController::OnInputEvents() {
    if (IsPlaying() && recorder)
        recorder->FetchInputEvents();
}

// --- model changes ------------------------------------------------------------------------------------

void CPlaybackController::OnTrackInserted(CMidiTrack* track) {
    if (player)
        player->AddTrack(track);
}

// Both player and recorder are told, since either may be working with the removed track.
void CPlaybackController::OnTrackRemoved(CMidiTrack* track) {
    if (player)
        player->DropTrack(track);
    if (recorder)
        recorder->RemoveTarget(track);
}

void CPlaybackController::OnEventRemoved(CMidiTrackEvent* event) {
    if (player)
        player->DropEvent(event);
    if (recorder)
        recorder->DropEvent(event);
}

// --- views --------------------------------------------------------------------------------------------

void CPlaybackController::SendPlayTimeHint(bool running) {
    if (!model)
        return;
    CPlayTimeHint hint(model, partTicks, playTime, running, scrub, player ? player->IsForward() : true);
    if (IScoreDocument* document = model->GetDocument())
        document->UpdateMidiViews(kHintPlayTime, &hint);
}

void CPlaybackController::NotifyConsole(int32_t code) {
    NotifyMidiConsole(model ? model->GetDocument() : nullptr, code, nullptr);
}
