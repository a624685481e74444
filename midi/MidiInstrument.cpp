/*
 * Resolves what an instrument plays, keeps its live channel values in step with the port host, and
 * manages the set that owns the instruments. Program and transposition come from the instrument's
 * own field unless that holds a marker value, in which case the staff's template answers. Use and
 * note counts that cross zero raise a changed flag; the set's UpdateChannels later consumes the
 * flags, re-sorts and asks the host for channels. Solo is a single pointer in the set, and mute
 * and solo act on a whole port and channel rather than on one instrument. Edits that can be undone
 * go through a recorder, with a direct path when it has no history.
 */
#include "midi/MidiInstrument.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "platform/StringTable.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "timerlib/TimerWords.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>

namespace {
// Undo captions.
constexpr int32_t kIdsChangeInstrument = 44144;
constexpr int32_t kIdsInsertInstrument = 44179;
constexpr int32_t kIdsDeleteInstrument = 44180;
// Name of the set's percussion instrument.
constexpr int32_t kIdsPercussion = 63037;

// Controllers of the set-up.
constexpr uint32_t kControlChange = 0xB0;
constexpr uint32_t kProgramChange = 0xC0;
constexpr uint32_t kControllerPan = 10;
constexpr uint32_t kControllerVolume = 7;
constexpr uint32_t kControllerResetAll = 121;
constexpr uint32_t kControllerAllNotesOff = 123;

// Only the step from 1 to 0 sets the flag: 2 to 1 leaves channel allocation alone. A count already
// at 0 stays there, so surplus drops cannot make it negative.
void DropCount(int32_t& count, bool& changed) {
    if (count <= 0)
        return;
    if (--count == 0)
        changed = true;
}
// The counterpart of DropCount: 0 to 1 sets the flag, 1 to 2 does not. Neither helper clears it;
// UpdateChannels does that.
void RaiseCount(int32_t& count, bool& changed) {
    if (count++ == 0)
        changed = true;
}
} // namespace

CMidiInstrument::CMidiInstrument() : CMidiObject(-1) {}

CMidiInstrument::CMidiInstrument(int32_t id, CMidiInstrumentSet* set) : CMidiObject(id), set(set) {}

// The staff holds a plain pointer back to this instrument, so the link is cut here. The comparison
// spares a link that already names another instrument for the same voice.
CMidiInstrument::~CMidiInstrument() {
    if (staff && staff->GetLinkedVoiceInstrument(voice) == this)
        staff->SetLinkedVoiceInstrument(voice, nullptr);
}

// Goes through the document only. The set's own model, which GetModel falls back to, is not
// consulted here.
CMidi* CMidiInstrument::GetMidi() const {
    if (!set || !set->GetDocument())
        return nullptr;
    return set->GetDocument()->GetMidi();
}

// The voice is written even when the result is null: -1 if none was ever given, or the remembered
// voice in a copy made by CloneResolved.
IInstrumentStaff* CMidiInstrument::GetStaff(int32_t* voiceOut) const {
    if (voiceOut)
        *voiceOut = voice;
    return staff;
}

// Moves the link in both directions: the old staff forgets this instrument before the new one
// learns it. A null staff detaches, and GetVoiceOrChannel then answers with the channel.
void CMidiInstrument::AttachStaff(IInstrumentStaff* newStaff, int32_t newVoice) {
    if (newStaff == staff && newVoice == voice)
        return;
    // The former staff must not keep naming an instrument that no longer plays its voice.
    if (staff && staff->GetLinkedVoiceInstrument(voice) == this)
        staff->SetLinkedVoiceInstrument(voice, nullptr);
    staff = newStaff;
    voice = newVoice;
    if (staff)
        staff->SetLinkedVoiceInstrument(voice, this);
}

void CMidiInstrument::IncrementUseCount() {
    RaiseCount(useCount, changed);
}
void CMidiInstrument::DecrementUseCount() {
    DropCount(useCount, changed);
}
void CMidiInstrument::IncrementNoteCount() {
    RaiseCount(noteCount, changed);
}
void CMidiInstrument::DecrementNoteCount() {
    DropCount(noteCount, changed);
}

// The staff's template takes precedence over the own flag, the reverse of GetProgram, because a
// bool has no spare value to mean "as the template".
bool CMidiInstrument::IsPercussion() const {
    TInstrumentTemplateValues t;
    if (staff && staff->GetTemplateValues(t))
        return t.percussion;
    return percussion;
}

// Own value first, then the template, then 0. An own program of 40 wins over the template; an own
// 255 lets the template decide.
int32_t CMidiInstrument::GetProgram() const {
    if (program != kTemplateProgram)
        return program;
    TInstrumentTemplateValues t;
    if (staff && staff->GetTemplateValues(t))
        return t.program;
    return 0;
}

// The override masks the program without changing it, so clearing it to 255 brings the
// instrument's own or template program back.
int32_t CMidiInstrument::GetPlaybackProgram() const {
    return programOverride != kNoProgramOverride ? programOverride : GetProgram();
}

int32_t CMidiInstrument::GetTransposition() const {
    if (transposition != kTemplateTransposition)
        return transposition;
    TInstrumentTemplateValues t;
    if (staff && staff->GetTemplateValues(t))
        return t.transposition;
    return 0;
}

int32_t CMidiInstrument::GetVoiceOrChannel() const {
    return staff ? voice : channel;
}

std::string CMidiInstrument::GetName() const {
    return staff ? staff->GetInstrumentStaffName() : name;
}

// With a staff the name belongs to the staff and the own field stays untouched. Equal text is not
// written again.
void CMidiInstrument::SetName(const std::string& text) {
    if (!staff) {
        name = text;
        return;
    }
    if (staff->GetInstrumentStaffName() != text)
        staff->SetInstrumentStaffName(text);
}

// Named after the playback program, so an override shows up in the name. Percussion gets an empty
// string, as does an instrument outside a set.
std::string CMidiInstrument::GetDisplayName() const {
    if (!set || IsPercussion())
        return {};
    return NameInstrument(GetPlaybackProgram(), set->GetNamingScheme());
}

uint32_t CMidiInstrument::GetColor() const {
    IMidiPortHost* host = GetMidiPortHost();
    if (staff && staff->IsInScore()) {
        // Colouring mode: 1 by voice, 2 by the staff's template row, otherwise black.
        int32_t mode = host ? host->GetColoringMode() & 3 : 0;
        // Mode 1 can only have come from a host, so the pointer needs no further check here. The
        // mask folds the voice into 0 to 3: voice 5 takes the colour of voice 1.
        if (mode == 1)
            return host->GetVoiceColor(voice & 3);
        TInstrumentTemplateValues t;
        if (mode == 2 && staff->GetTemplateValues(t))
            return t.colour;
        return 0;
    }
    return host ? host->GetChannelColor(channel) : 0;
}

// With a template transposition of -12, storing -12 keeps the marker 100, so the instrument goes
// on following the template; storing 0 keeps 0 and no longer follows it.
int32_t CMidiInstrument::StoredTransposition(int32_t semitones) const {
    TInstrumentTemplateValues t;
    if (staff && staff->GetTemplateValues(t) && semitones == t.transposition)
        return kTemplateTransposition;
    return semitones;
}

// Marks the pan as fixed, which SendChannelFlags passes on. TakePanFromTrack is the counterpart
// that clears the mark.
void CMidiInstrument::SetPan(int32_t value) {
    pan = value;
    panFixed = true;
    if (IMidiPortHost* host = GetMidiPortHost())
        host->SetChannelPan(value, *this);
}

void CMidiInstrument::SetVolume(int32_t value) {
    volume = value;
    volumeFixed = true;
    if (IMidiPortHost* host = GetMidiPortHost())
        host->SetChannelVolume(value, *this);
}

void CMidiInstrument::SetTransposition(int32_t semitones) {
    transposition = StoredTransposition(semitones);
    // The channel record holds semitones, never the "as the template" marker.
    if (IMidiPortHost* host = GetMidiPortHost())
        host->SetChannelTransposition(GetTransposition(), *this);
}

// Passing 255 removes the override; the host then receives the resolved program, not 255.
void CMidiInstrument::SetProgramOverride(int32_t value) {
    programOverride = uint8_t(value);
    if (IMidiPortHost* host = GetMidiPortHost())
        host->SetChannelProgram(GetPlaybackProgram(), *this);
}

// Reads the host's record back into the instrument, so nothing is sent to the host again. The
// fixed flags stay as they were, and without a record no value changes.
void CMidiInstrument::TakeChannelState() {
    IMidiPortHost* host = GetMidiPortHost();
    TMidiChannelState state;
    if (!host || !host->GetChannelState(port, channel, state))
        return;
    programOverride = uint8_t(state.program);
    pan = state.pan;
    volume = state.volume;
    transposition = StoredTransposition(state.transposition);
}

namespace {

// The last channel event of a status (and controller) at or before the tick that plays through the
// instrument; null when the track has none.
CMidiEvent* LastOwnEventAtOrBefore(CMidiTrack* track, int32_t tick, int32_t status, int32_t subType,
                                   const CMidiInstrument* instrument) {
    // The search below starts from tick + 1 so that events on the tick itself count; INT32_MAX is
    // turned away because adding one would overflow.
    if (!track || tick == INT32_MAX)
        return nullptr;
    for (CMidiTrackEvent* e = track->FindEventBefore(tick + 1, status, subType); e;
         e = track->FindPreviousMatching(e, status, subType)) {
        // Other instruments may play through the same track, so matches that belong to them are
        // skipped and the walk goes further back.
        CMidiEvent* channelEvent = e->AsChannelEvent();
        if (channelEvent && channelEvent->GetInstrument() == instrument)
            return channelEvent;
    }
    return nullptr;
}

// The most significant byte of a 14-bit controller's value.
int32_t ControllerMsb(const CMidiEvent* event) {
    // The cast relies on the callers having searched for control events only. A 14-bit value of
    // 8192 gives 8192 >> 7 = 64, the same as a 7-bit value of 64.
    const auto* control = static_cast<const CMidiControlEvent*>(event);
    return control->Is14Bit() ? (control->GetValue() >> 7) & 0x7F : control->GetValue() & 0x7F;
}

} // namespace

void CMidiInstrument::TakeProgramFromTrack(CMidiTrack* track, int32_t tick) {
    programOverride = kNoProgramOverride;
    // The nearest program change of this instrument decides; one the track made for the instrument itself
    // follows the instrument's own program and overrides nothing.
    if (CMidiEvent* found = LastOwnEventAtOrBefore(track, tick, kStatusProgram, 0, this)) {
        const auto* change = static_cast<const CMidiProgramChange*>(found);
        // An automatic change ends the search as well: an older explicit change before it is not
        // revived, and the override stays at none.
        if (!change->IsAutomatic())
            programOverride = uint8_t(change->GetProgram());
    }
}

// Starts from the default so that a track without a matching event, or no track at all, yields 64
// instead of the previous pan. The host is told in either case.
void CMidiInstrument::TakePanFromTrack(CMidiTrack* track, int32_t tick) {
    pan = kDefaultPan;
    if (CMidiEvent* found =
            LastOwnEventAtOrBefore(track, tick, kStatusControl, int32_t(kControllerPan), this))
        pan = ControllerMsb(found);
    panFixed = false;
    if (IMidiPortHost* host = GetMidiPortHost())
        host->SetChannelPan(pan, *this);
}

void CMidiInstrument::TakeVolumeFromTrack(CMidiTrack* track, int32_t tick) {
    volume = kDefaultVolume;
    if (CMidiEvent* found =
            LastOwnEventAtOrBefore(track, tick, kStatusControl, int32_t(kControllerVolume), this))
        volume = ControllerMsb(found);
    volumeFixed = false;
    if (IMidiPortHost* host = GetMidiPortHost())
        host->SetChannelVolume(volume, *this);
}

// Channel numbers repeat across ports, so both must match: channel 3 on port 0 and channel 3 on
// port 1 are separate.
bool CMidiInstrument::SharesChannelWith(const CMidiInstrument* other) const {
    return !other || (other->channel == channel && other->port == port);
}

bool CMidiInstrument::IsSolo() const {
    return set && set->GetSolo() && set->GetSolo()->channel == channel && set->GetSolo()->port == port;
}

// Switching off works from any instrument on the soloed channel, not just the one the set points
// to, which matches what IsSolo reports for them.
void CMidiInstrument::SetSolo(bool on) {
    if (!set)
        return;
    if (on)
        set->SetSolo(this);
    else if (set->GetSolo() && SharesChannelWith(set->GetSolo()))
        set->SetSolo(nullptr);
}

// While a solo exists the own mute is ignored: a muted instrument on the soloed channel counts as
// audible, and those on other channels as muted.
bool CMidiInstrument::IsMuted() const {
    if (set && set->GetSolo())
        return !SharesChannelWith(set->GetSolo());
    return muted;
}

void CMidiInstrument::SetMute(bool on) {
    muted = on;
    if (!set)
        return;
    // A channel sounds or is silent as a whole, so the own mute is kept equal among all
    // instruments of the set that share it.
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        CMidiInstrument* other = set->GetAt(i);
        if (other->channel == channel && other->port == port)
            other->muted = on;
    }
}

void CMidiInstrument::SendSetup() const {
    IMidiLiveOutput* out = GetMidiLiveOutput();
    if (!out)
        return;
    using namespace timerwords;
    IMidiPortHost* host = GetMidiPortHost();
    const uint32_t p = uint32_t(port);
    // The reset goes out first so that it cannot undo the values sent after it. Transposition and
    // flags travel as timer words, not as MIDI messages.
    out->SendLiveMessage(ShortMessage(kControlChange | channel, kControllerResetAll, 0, p));
    out->SendLiveMessage(ShortMessage(kProgramChange | channel, uint32_t(GetPlaybackProgram()), 0, p));
    out->SendTimerWord(TypePortChannelValue(kTransposition, p, channel, uint32_t(GetTransposition())),
                       host ? host->GetOutputPortMask() : 0);
    out->SendLiveMessage(ShortMessage(kControlChange | channel, kControllerPan, uint32_t(pan) & 0xFF, p));
    out->SendLiveMessage(
        ShortMessage(kControlChange | channel, kControllerVolume, uint32_t(volume) & 0xFF, p));
    SendChannelFlags();
}

void CMidiInstrument::SendAllNotesOff() const {
    if (IMidiLiveOutput* out = GetMidiLiveOutput())
        out->SendLiveMessage(
            timerwords::ShortMessage(kControlChange | channel, kControllerAllNotesOff, 0, uint32_t(port)));
}

void CMidiInstrument::SendChannelFlags() const {
    IMidiLiveOutput* out = GetMidiLiveOutput();
    if (!out)
        return;
    using namespace timerwords;
    // Uses the resolved mute, so a solo on another channel sets the muted bit here even when the
    // own mute is off.
    uint32_t flags =
        (panFixed ? kFlagPanFixed : 0) | (volumeFixed ? kFlagVolumeFixed : 0) | (IsMuted() ? kFlagMuted : 0);
    out->SendTimerWord(TypePortChannelValue(kChannelFlags, uint32_t(port), channel, flags), 0);
}

// Copies the configuration only. Id, set, staff, counts, name, pan, volume and mute remain those
// of the target.
void CMidiInstrument::CopySettingsFrom(const CMidiInstrument& other) {
    program = other.program;
    channel = other.channel;
    port = other.port;
    transposition = other.transposition;
    channelLocked = other.channelLocked;
    percussion = other.percussion;
}

// The copy has neither set nor staff, so values that the template supplied are written into its
// own fields; otherwise they would resolve to 0 or to the raw flag.
std::unique_ptr<CMidiInstrument> CMidiInstrument::CloneResolved() const {
    auto copy = std::make_unique<CMidiInstrument>(GetId(), nullptr);
    copy->CopySettingsFrom(*this);
    copy->program = uint8_t(GetProgram());
    copy->transposition = GetTransposition();
    copy->percussion = IsPercussion();
    copy->name = GetName();
    // Without its staff the copy still knows the voice it played: a paste into a score finds that voice's
    // instrument on the destination staff.
    copy->voice = voice;
    return copy;
}

void CMidiInstrument::ChangeProgram(COperationRecorder& recorder, int32_t newProgram) {
    // Compared with the resolved program, so choosing what the template already gives does not
    // replace the marker with a fixed number.
    if (newProgram == GetProgram())
        return;
    // A staff instrument takes its program from the score side, so the staff makes the change for
    // this voice.
    if (staff) {
        recorder.Begin(kIdsChangeInstrument);
        staff->ChangeVoiceProgram(recorder, voice, newProgram);
        recorder.End();
        return;
    }
    if (!recorder.HasHistory()) {
        SetProgram(newProgram & 0xFF);
        return;
    }
    auto op = std::make_unique<COpMidiInstrumentChg>(GetId(), GetProgram() & 0xFF, newProgram);
    recorder.Begin(kIdsChangeInstrument);
    recorder.Execute(std::move(op));
    recorder.End();
}

void CMidiInstrument::DeleteWithUndo(COperationRecorder& recorder) {
    // An instrument that events still play through stays: deleting it would leave them dangling.
    if (useCount > 0 || !set)
        return;
    if (!recorder.HasHistory()) {
        // This destroys the instrument, so no member may be touched afterwards.
        set->DeleteInstrument(this);
        return;
    }
    recorder.Begin(kIdsDeleteInstrument);
    recorder.Execute(std::make_unique<COpMidiInstrumentDel>(*this));
    recorder.End();
}

CMidiInstrument* InsertInstrumentWithUndo(COperationRecorder& recorder, CMidi* model,
                                          const CMidiInstrument& settings) {
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    if (!set)
        return nullptr;
    MidiInstrumentValues values;
    // Resolved values are taken, since the new instrument does not get the staff whose template
    // supplied them.
    values.program = settings.GetProgram() & 0xFF;
    values.port = settings.GetPort();
    values.channel = settings.GetChannel();
    values.channelLocked = settings.IsChannelLocked();
    values.percussion = settings.IsPercussion();
    // The set's ids and the model's object ids are both unique within the document.
    const int32_t id = recorder.NextObjectId();
    auto op = std::make_unique<COpMidiInstrumentIns>(id, values);
    recorder.Begin(kIdsInsertInstrument);
    if (recorder.HasHistory()) {
        recorder.Execute(std::move(op));
    } else {
        // Without a history the operation runs directly, and its model has to be set before
        // Execute.
        op->SetMidi(model);
        op->Execute();
    }
    recorder.End();
    // Looked up by id because the operation does the inserting. The set owns the result.
    return set->FindById(id);
}

// On one staff the lower voice comes first; across staves part order decides, then the staff's
// index in its part. Without staves, port 0 channel 9 precedes port 1 channel 0.
bool CompareInstruments(const CMidiInstrument& a, const CMidiInstrument& b) {
    int32_t voiceA = -1, voiceB = -1;
    IInstrumentStaff* staffA = a.GetStaff(&voiceA);
    IInstrumentStaff* staffB = b.GetStaff(&voiceB);
    if (staffA && !staffB)
        return true;
    if (!staffA && staffB)
        return false;
    if (staffA) {
        if (staffA == staffB)
            return voiceA < voiceB;
        if (staffA->GetPartOrder() != staffB->GetPartOrder())
            return staffA->GetPartOrder() < staffB->GetPartOrder();
        return staffA->GetStaffIndexInPart() < staffB->GetStaffIndexInPart();
    }
    if (a.GetPort() != b.GetPort())
        return a.GetPort() < b.GetPort();
    return a.GetChannel() < b.GetChannel();
}

// --- the set -------------------------------------------------------------------------------------------

CMidiInstrumentSet::~CMidiInstrumentSet() {
    solo = nullptr;
    percussionInstrument = nullptr;
    // The destructors run here and call into attached staves, so those staves must still exist.
    instruments.clear();
}

bool CMidiInstrumentSet::Contains(const CMidiInstrument* instrument) const {
    for (const auto& i : instruments)
        if (i.get() == instrument)
            return true;
    return false;
}

// Without a document there is no counter and the id is 0.
int32_t CMidiInstrumentSet::NewId() const {
    CIdCounter* counter = document ? document->GetIdCounter() : nullptr;
    return counter ? TakeNextId(*counter) : 0;
}

CMidiInstrument* CMidiInstrumentSet::CreateInstrument() {
    instruments.push_back(std::make_unique<CMidiInstrument>(NewId(), this));
    return instruments.back().get();
}

// Takes ownership and points the instrument at this set. Only an id of -1 is replaced; an
// instrument arriving with an id keeps it, so references by id still find it.
CMidiInstrument* CMidiInstrumentSet::AddInstrument(std::unique_ptr<CMidiInstrument> instrument) {
    if (!instrument)
        return nullptr;
    CMidiInstrument* raw = instrument.get();
    if (Contains(raw)) {
        // Already owned here: the caller's pointer is the set's own.
        (void)instrument.release();
        return raw;
    }
    raw->set = this;
    if (raw->GetId() == -1)
        raw->SetId(NewId());
    instruments.push_back(std::move(instrument));
    return raw;
}

void CMidiInstrumentSet::DeleteInstrument(CMidiInstrument* instrument) {
    auto it = std::find_if(instruments.begin(), instruments.end(),
                           [instrument](const auto& i) { return i.get() == instrument; });
    if (it == instruments.end())
        return;
    // Both pointers are dropped before the erase frees the instrument they may name. The next
    // GetPercussionInstrument then creates a new one.
    if (solo == instrument)
        solo = nullptr;
    if (percussionInstrument == instrument)
        percussionInstrument = nullptr;
    instruments.erase(it);
}

CMidiInstrument* CMidiInstrumentSet::FindById(int32_t id) const {
    for (const auto& i : instruments)
        if (i->GetId() == id)
            return i.get();
    return nullptr;
}

// Allocation runs first so that pending changes are reflected, but its result is ignored: during
// live use the search goes by the present channels. Ports are not compared, so the first match in
// set order wins.
CMidiInstrument* CMidiInstrumentSet::FindByChannel(int32_t channel) {
    UpdateChannels();
    for (const auto& i : instruments)
        if (i->GetChannel() == (channel & 0xFF))
            return i.get();
    return nullptr;
}

CMidiInstrument* CMidiInstrumentSet::GetPercussionInstrument() {
    // Created on first request. Program and transposition are set to 0 explicitly so that neither
    // keeps its template marker.
    if (!percussionInstrument) {
        percussionInstrument = CreateInstrument();
        percussionInstrument->SetName(platform::LoadString(kIdsPercussion));
        percussionInstrument->SetPercussion(true);
        percussionInstrument->SetProgram(0);
        percussionInstrument->SetTransposition(0);
    }
    return percussionInstrument;
}

// Null clears the solo; an instrument that is not in this set is ignored, leaving the present solo
// in place.
void CMidiInstrumentSet::SetSolo(CMidiInstrument* instrument) {
    if (instrument && !Contains(instrument))
        return;
    solo = instrument;
}

CMidi* CMidiInstrumentSet::GetModel() const {
    if (document && document->GetMidi())
        return document->GetMidi();
    return model;
}

int32_t CMidiInstrumentSet::GetNamingScheme() const {
    CScore* score = document ? document->GetScore() : nullptr;
    return score ? score->InstrumentTemplates().InstrumentScheme() : 0;
}

bool CMidiInstrumentSet::UpdateChannels() {
    if (!document)
        return true;
    IMidiPortHost* host = GetMidiPortHost();
    // Checked before the flags are cleared, so changes made during live use stay pending for a
    // later call.
    if (host)
        for (const auto& i : instruments)
            if (host->IsRegistered(*i))
                return false;
    bool anyChanged = false;
    for (const auto& i : instruments) {
        anyChanged = anyChanged || i->changed;
        i->changed = false;
    }
    if (!anyChanged)
        return true;
    // Sorting moves the owning pointers, not the instruments: raw pointers stay valid, while
    // indexes passed to GetAt may now mean another instrument. Equal entries keep their order.
    std::stable_sort(instruments.begin(), instruments.end(),
                     [](const auto& a, const auto& b) { return CompareInstruments(*a, *b); });
    return host ? host->AllocateChannels(GetModel()) : true;
}

void CMidiInstrumentSet::MarkAllChanged() {
    for (const auto& i : instruments)
        i->changed = true;
}

void CMidiInstrumentSet::SendAllSetups() const {
    for (const auto& i : instruments)
        if (i->useCount > 0)
            i->SendSetup();
}

namespace {

// The last track, in part and track order, whose events play through the instrument.
CMidiTrack* LastTrackUsing(const CMidi* model, const CMidiInstrument* instrument) {
    CMidiTrack* found = nullptr;
    for (int32_t p = 0; model && p < model->GetPartCount(); ++p) {
        const CMidiPart* part = model->GetPart(p);
        // Later matches overwrite earlier ones, so with uses in tracks 0 and 2 of the last part,
        // track 2 is returned.
        for (int32_t t = 0; t < part->GetTrackCount(); ++t)
            if (CMidiTrack* track = part->GetTrack(t); track && track->CountInstrumentUses(instrument) > 0)
                found = track;
    }
    return found;
}

} // namespace

// Brings the instruments in use to the values they would have at the tick. Each reads one track
// only, the last that uses it; a null track gives the defaults.
void CMidiInstrumentSet::ApplyStateAtTick(int32_t tick) {
    for (const auto& i : instruments) {
        if (i->useCount <= 0)
            continue;
        CMidiTrack* track = LastTrackUsing(GetModel(), i.get());
        i->TakeProgramFromTrack(track, tick);
        i->TakePanFromTrack(track, tick);
        i->TakeVolumeFromTrack(track, tick);
    }
}

void CMidiInstrumentSet::RemoveUnused(COperationRecorder& recorder) {
    // Gathered first, because deleting while looping over the set would invalidate the iteration.
    // The percussion instrument is kept even when unused.
    std::vector<CMidiInstrument*> unused;
    for (const auto& i : instruments)
        if (i->useCount == 0 && i.get() != percussionInstrument)
            unused.push_back(i.get());
    if (unused.empty())
        return;
    recorder.Begin(0);
    for (CMidiInstrument* i : unused)
        i->DeleteWithUndo(recorder);
    recorder.End();
}
