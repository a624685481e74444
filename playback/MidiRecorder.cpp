/*
 * Turns MIDI messages queued by the timer library into events of the model while a recording runs,
 * then folds them into undo steps. Targets are set first, Begin resets the tables,
 * FetchInputEvents drains the buffer and hands messages to ProcessInput, and Finish commits and
 * cleans up. ProcessInput picks a target by note number, turns the time into a model tick, finds
 * or appends the measure and writes through WriteEvent or WriteNote. A key press only waits in a
 * table; its release writes the note. The targets, bounds and voices vectors run in parallel and
 * must change together.
 */
#include "playback/MidiRecorder.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PcKeyboardInput.h"
#include "playback/PlaybackController.h"
#include "playback/PlaybackSettings.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// Port and channel that mean "no drum kit" to the library.
constexpr int32_t kNoDrumKit = 255;
// Undo captions of a recording.
constexpr int32_t kIdsRecordMidi = 44167;
constexpr int32_t kIdsRecordDrumKit = 44168;
constexpr int32_t kIdsRecordStep = 44169;
// The drum channel when a device flags none.
constexpr int32_t kDefaultDrumChannel = 9;
// The MIDI Stop message.
constexpr uint32_t kStatusStop = 0xFC;
// Voices of a staff.
constexpr int32_t kStaffVoices = 4;
// Controllers 0-31 carry the upper seven bits of a 14-bit value, 32-63 the lower seven.
constexpr int32_t kLsbOffset = 32;
// A recording writes no further than this many columns past the model's end.
constexpr int32_t kMaxNewColumns = 10000;

} // namespace

CMidiRecorder::CMidiRecorder(CPlaybackController* controller) : controller(controller) {
    buffer = DllAllocCircularBuffer(kTimerBufferRecords);
}

CMidiRecorder::~CMidiRecorder() {
    // The recorder owns the buffer from construction to destruction; GetBuffer only lends the
    // handle. The pointer is null if the allocation returned nothing.
    if (buffer)
        DllFreeCircularBuffer(buffer);
}

// --- targets ------------------------------------------------------------------------------------------

int32_t CMidiRecorder::FirstFreeVoice(CMidiTrack* track) const {
    // Gives -1 for a track without a staff, so that callers can tell "no voices" from voice 0.
    auto* staff = dynamic_cast<CStaff*>(track ? track->GetScoreObject() : nullptr);
    if (!staff)
        return -1;
    for (int32_t v = 0; v < kStaffVoices; ++v) {
        // A voice counts as free when no instrument is linked to it or when nothing uses the
        // linked one.
        CMidiInstrument* instrument = staff->GetLinkedVoiceInstrument(v);
        if (!instrument || instrument->GetUseCount() == 0)
            return v;
    }
    // With all four voices in use the recording shares the first one.
    return 0;
}

void CMidiRecorder::SetRecordTrack(CMidiTrack* track) {
    targets = {track};
    bounds = {kAllNotes};
    // The -1 of a track without a staff becomes 0 here; there is no search for a free channel as
    // in SetRecordTargets.
    voices = {std::max(FirstFreeVoice(track), 0)};
}

void CMidiRecorder::SetRecordTargets(const std::vector<CMidiTrack*>& tracks,
                                     const std::vector<int32_t>& upper) {
    targets.clear();
    bounds.clear();
    voices.clear();
    CMidi* model = controller->GetModel();
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    // Surplus entries of the longer list are ignored, which keeps the three vectors the same
    // length.
    for (size_t i = 0; i < std::min(tracks.size(), upper.size()); ++i) {
        targets.push_back(tracks[i]);
        bounds.push_back(upper[i]);
        int32_t voice = FirstFreeVoice(tracks[i]);
        if (voice < 0) {
            // A track without a staff takes the first channel the instruments leave free, past the drums.
            voice = 0;
            // For such a track the stored number is a channel, which InstrumentFor passes to
            // CreateInstrumentOnChannel if the track has no initial instrument. If channels 0, 1
            // and 2 are in use, the result is 3; if every channel but the drums is taken, it stays
            // 0.
            for (int32_t c = 0; c < kChannels; ++c) {
                if (c == kDefaultDrumChannel)
                    continue;
                CMidiInstrument* used = set ? set->FindByChannel(c) : nullptr;
                if (!used || used->GetUseCount() == 0) {
                    voice = c;
                    break;
                }
            }
        }
        voices.push_back(voice);
    }
}

void CMidiRecorder::SetTargetVoice(CMidiTrack* track, int32_t voice) {
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i] == track)
            voices[i] = voice;
}

void CMidiRecorder::RemoveTarget(CMidiTrack* track) {
    // Runs backwards so that an erasure doesn't shift the entries still to be visited. A track
    // listed more than once is removed completely.
    for (size_t i = targets.size(); i-- > 0;) {
        if (targets[i] == track) {
            targets.erase(targets.begin() + long(i));
            bounds.erase(bounds.begin() + long(i));
            voices.erase(voices.begin() + long(i));
        }
    }
    // A running recording with no targets left could write nothing, so playback is stopped as
    // well.
    if (targets.empty() && active && controller->IsRecording())
        FindMidiPlayback()->Stop();
}

int32_t CMidiRecorder::GetCountInOffset(int32_t forMode) const {
    CMidi* model = controller->GetModel();
    CMidiPart* part = model ? model->GetPart(0) : nullptr;
    CMidiSystem* first = part ? part->GetFirstSystem() : nullptr;
    const int32_t measures = playsettings::GetCountInMeasures(forMode);
    // The offset is negative, so the count-in lies before tick 0: two measures of 1920 ticks give
    // -7680 / 2 = -3840. It is 0 if the first part has no column or no count-in is set.
    return first && measures > 0 ? -(measures * first->GetLengthTicks()) : 0;
}

int32_t CMidiRecorder::GetDrumKitPort() const {
    if (mode != CMidiPlayback::kRecordDrumKit)
        return kNoDrumKit;
    // The first output device enabled in the port mask plays the kit. Port 0 is the answer when
    // none is enabled.
    for (const CMidiOutDevice& device : GetMidiPortManager()->GetOutputDevices())
        if (device.IsInPortMask(GetMidiPortManager()->GetOutputPortMask()))
            return device.GetPortNumber();
    return 0;
}

int32_t CMidiRecorder::GetDrumKitChannel() const {
    if (mode != CMidiPlayback::kRecordDrumKit)
        return kNoDrumKit;
    const int32_t port = GetDrumKitPort();
    for (const CMidiOutDevice& device : GetMidiPortManager()->GetOutputDevices()) {
        if (device.GetPortNumber() != port)
            continue;
        // The lowest channel the device flags as percussion wins; channel 9 is used when it flags
        // none or when no device has this port.
        for (int32_t c = 0; c < kChannels; ++c)
            if (device.IsPercussionChannel(c))
                return c;
    }
    return kDefaultDrumChannel;
}

// --- a recording --------------------------------------------------------------------------------------

void CMidiRecorder::ClearTables() {
    // There is one slot per input port plus a spare; InstrumentFor enlarges the row when a higher
    // port turns up.
    for (auto& channel : instrumentCache)
        channel.assign(GetMidiPortManager()->GetInputDevices().size() + 1, nullptr);
    for (auto& channel : pendingNotes)
        for (auto& key : channel)
            key.clear();
    for (auto& channel : pendingControllers)
        channel.fill(nullptr);
}

void CMidiRecorder::Begin(int32_t newMode) {
    DllSetPendingInputEvent(buffer);
    mode = uint32_t(newMode);
    if (newMode == CMidiPlayback::kRecordStepTime) {
        // A step of 1/1 is one quarter note. The value is reset here, so one chosen on the keypad
        // does not carry over to the next step recording.
        stepNumerator = stepDenominator = 1;
        notePending = true;
        controller->ClearRangeEnd();
        OpenKeypad();
    }
    if (newMode == CMidiPlayback::kRecordDrumKit)
        GetPcKeyboardInput()->Enable(1);
    stepCount = 0;
    stepHistory.clear();
    openStep.clear();
    // Keys and controllers left from an earlier recording must not pair with the new input, so the
    // tables are emptied before the recorder becomes active.
    ClearTables();
    // Events are written into the tracks directly while the recording runs, in real time; Finish turns
    // them into one undo step.
    recorded.clear();
    programsTaken.clear();
    active = true;
}

void CMidiRecorder::CommitUndoStep() {
    // Taken out of the list first: each re-insertion reports the old event's removal through DropEvent.
    std::vector<CMidiTrackEvent*> taken;
    // The swap leaves the member lists empty, so DropEvent edits those and not the list being
    // walked below.
    taken.swap(recorded);
    std::vector<ProgramTaken> programs;
    programs.swap(programsTaken);
    CMidi* model = controller->GetModel();
    IScoreDocument* document = model ? model->GetDocument() : nullptr;
    COperationRecorder* undo = document ? document->GetUndoRecorder() : nullptr;
    // Without an undo recorder that is recording, the events stay in the model and merely lose
    // their undo step.
    if (!Records(undo) || (taken.empty() && programs.empty()))
        return;
    const bool stepTime = mode == CMidiPlayback::kRecordStepTime;
    const int32_t caption = stepTime                                ? kIdsRecordStep
                            : mode == CMidiPlayback::kRecordDrumKit ? kIdsRecordDrumKit
                                                                    : kIdsRecordMidi;
    // Outside step time a single step holds the program changes and all events. In step time three
    // notes give three steps, because the loop closes one and opens the next before the second and
    // the third note.
    undo->Begin(caption);
    // The instrument plays the player's program already; undo gives it back its own, which for a staff's
    // voice may be "the template's". The score's voice settings stay as they are, so the recorded events
    // of a staff's track are not rendered anew from the score.
    for (const ProgramTaken& p : programs)
        undo->Execute(std::make_unique<COpMidiInstrumentChg>(p.instrument->GetId(), p.ownProgram,
                                                             p.instrument->GetOwnProgram()));
    for (size_t i = 0; i < taken.size(); ++i) {
        // In step time every note is a step of its own.
        if (stepTime && i > 0) {
            undo->End();
            undo->Begin(caption);
        }
        ReinsertWithUndo(*undo, *taken[i]);
    }
    undo->End();
}

void CMidiRecorder::Finish() {
    GetPcKeyboardInput()->Disable();
    CloseKeypad();
    stepHistory.clear();
    openStep.clear();
    // Must come before active is cleared. A Finish without a running recording commits nothing.
    if (active)
        CommitUndoStep();
    if (CMidi* model = controller->GetModel())
        model->UpdateChannels();
    active = false;
    // Keys still held at this point are dropped: a note is written only on its release, so they
    // leave no trace in the score.
    ClearTables();
    // Input that arrived after the last fetch is discarded here and cannot leak into the next
    // recording.
    ResetBuffer();
    if (CMidi* model = controller->GetModel())
        if (IScoreDocument* document = model->GetDocument())
            document->UpdateViewsWithHint(0, nullptr);
}

void CMidiRecorder::ResetBuffer() {
    DllClearCircularBuffer(buffer);
}

void CMidiRecorder::FetchInputEvents() {
    if (!controller->IsRecordingFlag())
        return;
    TTimerRecord record{};
    while (DllGetEvent(buffer, &record)) {
        // Only the low byte holds the status. On Stop the loop ends at once, and whatever is
        // queued behind the message is not processed.
        if ((record.message & 0xFF) == kStatusStop) {
            if (CMidiPlayback* window = FindMidiPlayback())
                window->Stop();
            break;
        }
        // The offset shifts the record's time onto the play clock, where count-in times are
        // negative. A key pressed during the count-in never enters the pending table, so its later
        // release finds nothing and is ignored too.
        const int32_t time = int32_t(record.time) + controller->GetTimeOffset();
        // Notes played during the count-in are not recorded.
        if (time >= 0)
            ProcessInput(time, record.message);
    }
    if (CMidi* model = controller->GetModel())
        if (IScoreDocument* document = model->GetDocument())
            document->UpdateViewsWithHint(0, nullptr);
    DllSetPendingInputEvent(buffer);
}

size_t CMidiRecorder::TargetOf(int32_t note) const {
    // Bounds are inclusive and the last one is not tested, since the last target takes the rest.
    // With bounds 59 and 128, note 59 goes to target 0 and note 60 to target 1. There must be at
    // least one target, or the final subtraction wraps around; ProcessInput checks this before
    // calling.
    for (size_t i = 0; i + 1 < targets.size(); ++i)
        if (bounds[i] >= note)
            return i;
    return targets.size() - 1;
}

CMidiMeasure* CMidiRecorder::MeasureAt(CMidiTrack* track, int32_t tick) {
    CMidiPart* part = track ? track->GetPart() : nullptr;
    // A null result means that nothing can be written at this tick, and the writing methods then
    // give up without changing the tables.
    if (!part || tick < 0)
        return nullptr;
    CMidiSystem* system = part->GetSystemCount() > 0 ? part->FindSystemAtTick(tick, false) : nullptr;
    // Walks forward from the column found and appends new ones once the last is passed. If the
    // last column covers ticks 1920 to 3839, tick 4000 needs one more column of the same length.
    // The loop ends when the tick lies before the column's end.
    for (int32_t added = 0; !system || tick >= system->GetStartTick() + system->GetLengthTicks();) {
        if (system && system != part->GetLastSystem()) {
            system = system->GetNext();
            continue;
        }
        // Counts only appended columns, so a wildly late tick cannot grow the model without limit,
        // while walking over existing columns costs nothing.
        if (++added > kMaxNewColumns)
            return nullptr;
        // Fetched before AddSystem so that the new column can copy the time signature of the one
        // it follows.
        CMidiSystem* last = part->GetLastSystem();
        system = part->AddSystem(true);
        if (last)
            system->SetTimeSignature(last->GetNumerator(), last->GetDenominator(), last->GetClocksPerClick(),
                                     last->GetThirtySecondsPerQuarter());
        // A column of no length would never bring the end closer to the tick.
        if (system->GetLengthTicks() <= 0)
            return nullptr;
    }
    return system->GetMeasureOfTrack(track);
}

CMidiInstrument* CMidiRecorder::InstrumentFor(size_t target, int32_t channel, int32_t port) {
    CMidi* model = controller->GetModel();
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    // The drum kit bypasses the cache and the targets' voices, since all its notes share the
    // percussion instrument.
    if (mode == CMidiPlayback::kRecordDrumKit)
        return set ? set->GetPercussionInstrument() : nullptr;
    auto& cache = instrumentCache[size_t(channel & 15)];
    if (size_t(port) >= cache.size())
        cache.resize(size_t(port) + 1, nullptr);
    // A null entry is not a hit, so a lookup that failed earlier is tried again with the next
    // message.
    if (CMidiInstrument* cached = cache[size_t(port)])
        return cached;
    CMidiTrack* track = targets[target];
    CMidiInstrument* instrument = nullptr;
    // The sources are tried in order: the instrument linked to the target's staff voice, then the
    // track's initial instrument, and at last a new one on the stored channel.
    if (auto* staff = dynamic_cast<CStaff*>(track->GetScoreObject()))
        instrument = staff->GetLinkedVoiceInstrument(voices[target]);
    if (!instrument)
        instrument = track->GetInitialInstrument();
    if (!instrument && model) {
        instrument = model->CreateInstrumentOnChannel(voices[target]);
        if (instrument)
            instrument->SetTransposition(0);
    }
    cache[size_t(port)] = instrument;
    return instrument;
}

template <class Event>
Event* CMidiRecorder::WriteEvent(size_t target, CMidiInstrument* instrument, int32_t tick) {
    CMidi* model = controller->GetModel();
    CMidiMeasure* measure = model ? MeasureAt(targets[target], tick) : nullptr;
    if (!measure || !measure->GetSystem())
        return nullptr;
    auto event = std::make_unique<Event>(model->NewObjectId());
    // Event times count from the start of the column: tick 4000 in a column that starts at 3840 is
    // stored as 160.
    const int32_t offset = tick - measure->GetSystem()->GetStartTick();
    event->SetTimes(offset, offset);
    Event* raw = event.get();
    // The measure owns the event from here on; raw and the entry in the recorded list are only
    // borrowed, which is why DropEvent has to withdraw them.
    measure->AddEvent(std::move(event));
    if (instrument)
        raw->SetInstrument(instrument);
    recorded.push_back(raw);
    return raw;
}

CMidiNote* CMidiRecorder::WriteNote(size_t target, CMidiInstrument* instrument, int32_t pitch,
                                    int32_t velocity, int32_t start, int32_t length) {
    CMidi* model = controller->GetModel();
    CMidiTrack* track = targets[target];
    CMidiMeasure* measure = model ? MeasureAt(track, start) : nullptr;
    // The column of the last sounding tick is created up front, before the duration is set,
    // because a note can run across several measures. A note of 480 ticks from 1800 ends on tick
    // 2279. The length must be positive.
    if (!measure || !measure->GetSystem() || !MeasureAt(track, start + length - 1))
        return nullptr;
    const int32_t offset = start - measure->GetSystem()->GetStartTick();
    auto created = std::make_unique<CMidiNote>(model->NewObjectId(), pitch, velocity, offset, 0);
    auto* note = static_cast<CMidiNote*>(measure->AddEvent(std::move(created)));
    if (!note)
        return nullptr;
    track->SetNoteDuration(note, length);
    if (instrument)
        note->SetInstrument(instrument);
    // The note may head a chain of tied notes. Each link gets the voice, but only the head goes on
    // the recorded list.
    for (CMidiNote* n = note; n; n = n->GetTieNext())
        n->SetVoice(voices[target]);
    recorded.push_back(note);
    return note;
}

void CMidiRecorder::ProcessInput(int32_t time, uint32_t message) {
    if (targets.empty())
        return;
    const uint32_t status = message & 0xF0;
    const bool noteOn = status == kStatusNoteOn;
    const bool noteOff = status == kStatusNoteOff;
    // Drum-kit and step-time recordings take nothing but notes.
    if (mode != CMidiPlayback::kRecordMidiInput && !noteOn && !noteOff)
        return;
    // For example, 0x00403C90 is a note-on on channel 0 from port 0, with note 60 in the second
    // byte and velocity 64 in the third.
    const int32_t data1 = int32_t((message >> 8) & 0x7F);
    const int32_t data2 = int32_t((message >> 16) & 0x7F);
    const int32_t port = int32_t((message >> 24) & 0x7F);
    const int32_t note = data1;
    const int32_t channel = int32_t(message & 0x0F);
    // Every message is routed by its first data byte, which is a note only in note and key
    // pressure messages.
    const size_t target = TargetOf(note);
    CMidiTrack* track = targets[target];
    CMidi* model = controller->GetModel();
    if (!model || !track || !track->GetPart())
        return;
    // Step time ignores the clock and writes at the play position, so a press and its release
    // normally share one tick.
    const int32_t tick = mode == CMidiPlayback::kRecordStepTime
                             ? controller->GetCurrentTick()
                             : controller->PlayToModel(track->GetPart()->GetIndex(), time);
    // This may already append columns, even for a key press whose note is not written until the
    // release.
    if (!MeasureAt(track, tick))
        return;
    CMidiInstrument* instrument = InstrumentFor(target, channel, port);

    // A note-on with velocity 0 is a release by MIDI convention and falls through to the next
    // branch. Presses of the same key stack up.
    if (noteOn && data2 > 0) {
        pendingNotes[size_t(channel)][size_t(note)].push_back({tick, data2});
        notePending = true;
        model->UpdateChannels();
        return;
    }
    if (noteOn || noteOff) {
        auto& pending = pendingNotes[size_t(channel)][size_t(note)];
        if (pending.empty())
            return;
        // The latest key down is the one a release ends.
        const Pending started = pending.back();
        // This is the real duration while playing. In step time it is 0 unless the keypad moved
        // the position while the key was held.
        int32_t length = tick - started.time;
        bool stepAdded = false;
        int32_t stillPending = 0;
        // The step value is added when the position has not moved forward since the press. With
        // 480 ticks per quarter and a step of 2/3, the length is 2 * 480 / 3 = 320. After a keypad
        // move notePending is false, and a held note simply gets the distance moved.
        if (mode == CMidiPlayback::kRecordStepTime && (notePending || length <= 0)) {
            if (stepNumerator >= 1 && stepDenominator >= 1) {
                length += stepNumerator * model->GetTicksPerQuarter() / stepDenominator;
                stepAdded = true;
            }
            for (const auto& c : pendingNotes)
                for (const auto& k : c)
                    stillPending += int32_t(k.size());
            // The key being released is still in the table, so it is taken off the count.
            --stillPending;
        }
        CMidiNote* written = length > 0
                                 ? WriteNote(target, instrument, note, started.velocity, started.time, length)
                                 : nullptr;
        if (written && mode == CMidiPlayback::kRecordStepTime) {
            ++stepCount;
            openStep.push_back(written);
        }
        // The press is used up even if no note could be written.
        pending.pop_back();
        // A chord moves on once, when its last key is released.
        if (mode == CMidiPlayback::kRecordStepTime && !(stepAdded && stillPending > 0) && length > 0) {
            // Releasing a chord of three keys leaves 2, 1 and then 0 keys pending. The first two
            // releases only add to the open step; the third files all three notes as one step and
            // moves the position on.
            if (!openStep.empty())
                stepHistory.push_back({started.time, std::move(openStep)});
            // A moved-from vector has no promised content, so it is emptied explicitly.
            openStep.clear();
            controller->MoveTo(started.time + length);
            notePending = false;
        }
    } else if (status == kStatusKeyPressure) {
        if (auto* e = WriteEvent<CMidiKeyPressure>(target, instrument, tick)) {
            e->SetKey(note);
            e->SetPressure(data2);
        }
    } else if (status == kStatusControl) {
        auto& waiting = pendingControllers[size_t(channel)];
        // Controller 39 completes controller 7: if both arrive at the same tick, the value 5
        // becomes the low part of the existing event and no second event is written.
        if (data1 >= kLsbOffset && data1 < 2 * kLsbOffset) {
            CMidiControlEvent* upper = waiting[size_t(data1 - kLsbOffset)];
            if (upper && upper->GetMeasure() && upper->GetAbsoluteTime() == tick) {
                upper->SetLsb(data2);
                // The pair is complete, so another low half at this tick gets an event of its own.
                waiting[size_t(data1 - kLsbOffset)] = nullptr;
                model->UpdateChannels();
                return;
            }
        }
        if (auto* e = WriteEvent<CMidiControlEvent>(target, instrument, tick)) {
            e->SetController(data1);
            // The upper half is stored in the 14-bit scale, so 100 becomes 12800. Other
            // controllers keep their seven-bit value.
            e->SetValue(data1 < kLsbOffset ? data2 * 128 : data2);
            const int32_t base = data1 >= kLsbOffset && data1 < 2 * kLsbOffset ? data1 - kLsbOffset : data1;
            waiting[size_t(base)] = e;
        }
    } else if (status == kStatusProgram) {
        // The instrument follows the player at once, in real time; the recording's undo step takes back
        // both the recorded program change event and the instrument's program.
        if (instrument) {
            // Only the first change of an instrument is remembered. If its own program goes from 5
            // to 10 to 20, undo must lead back to 5, so the value is read before SetProgram.
            const bool known = std::any_of(programsTaken.begin(), programsTaken.end(),
                                           [&](const ProgramTaken& p) { return p.instrument == instrument; });
            if (!known)
                programsTaken.push_back({instrument, instrument->GetOwnProgram()});
            instrument->SetProgram(data1);
        }
        // On a staff's track the change lives in the instrument alone; only a track without a
        // score object gets a program change event.
        if (!track->GetScoreObject())
            if (auto* e = WriteEvent<CMidiProgramChange>(target, instrument, tick))
                e->SetProgram(data1);
    } else if (status == kStatusChannelPressure) {
        if (auto* e = WriteEvent<CMidiChannelPressure>(target, instrument, tick))
            e->SetPressure(data1);
    } else if (status == kStatusPitchBend) {
        // The low seven bits come first: data bytes 0 and 64 give 8192, the centre of the 14-bit
        // range.
        if (auto* e = WriteEvent<CMidiPitchBend>(target, instrument, tick))
            e->SetBend(data1 + data2 * 128);
    }
    model->UpdateChannels();
}
