/*
 * Carries out edits of the MIDI model, each able to build the edit that takes it back. Most
 * operations name their target by a path of ids, which Execute looks up anew through ResolvePath.
 * CreateInverse swaps old and new values or pairs an insertion with a deletion, then copies the
 * path and adjusts its levels where needed. Some Execute bodies store what the inverse needs, such
 * as the landing measure or a copy of the event, so those inverses have to be built after the run.
 * The functions at the end work on events directly or through a recorder.
 */
#include "midi/MidiOperations.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "undo/OperationRecorder.h"

void SetPathFromEvent(CMidiAtomOperation& op, const CMidiTrackEvent& event) {
    op.SetPathFromMeasure(event.GetMeasure());
    op.SetLevel(CMidiAtomOperation::kEvent, event.GetId());
}

// --- value changes ------------------------------------------------------------------------------------

void COpMidiChannelPressureChg::Apply(CMidiChannelPressure& event, int32_t pressure) {
    event.SetPressure(pressure);
}

void COpMidiKeyPressureChg::Apply(CMidiKeyPressure& event, const MidiKeyPressureValue& value) {
    event.SetPressure(value.pressure);
    event.SetKey(value.key);
}

void COpMidiControlChg::Apply(CMidiControlEvent& event, const MidiControlValue& value) {
    // The number first: it decides whether the value keeps 14 bits or 7.
    event.SetController(value.controller);
    event.SetValue(value.value);
}

void COpMidiPitchBendChg::Apply(CMidiPitchBend& event, int32_t bend) {
    event.SetBend(bend);
}

void COpMidiPChChg::Apply(CMidiProgramChange& event, const MidiProgramValue& value) {
    event.SetAutomatic(value.automatic);
    // Keeps the low byte, so 300 becomes 44 and -1 becomes 255.
    event.SetProgram(value.program & 0xFF);
}

void COpMidiNoteChg::Apply(CMidiNote& note, const MidiNoteValue& value) {
    note.SetPitch(value.pitch);
    note.SetVelocities(value.velocity, value.velocity, true);
    // A linked note changes alone: the score keeps its own ties.
    if (note.GetScoreObject())
        return;
    // Starts from the head of the tie chain, so a change made on a middle note reaches the earlier
    // ones as well. This loop passes on the pitch only, not the velocity.
    for (CMidiNote* n = note.GetFirstTiedNote(); n; n = n->GetTieNext())
        n->SetPitch(value.pitch);
}

void COpMidiEventDurationChg::Apply(CMidiNote& note, int32_t length) {
    if (CMidiTrack* track = GetTrack())
        track->SetNoteDuration(&note, length);
}

// A channel is changed by handing the event the instrument found on that channel. If none is there
// the model is asked to create one, so this can add an instrument as a side effect.
void COpMidiEventChanChg::Apply(CMidiEvent& event, int32_t channel) {
    CMidiInstrumentSet* set = midi->GetInstrumentSet();
    CMidiInstrument* instrument = set ? set->FindByChannel(channel) : nullptr;
    if (!instrument)
        instrument = midi->CreateInstrumentOnChannel(channel);
    event.SetInstrument(instrument);
}

namespace {
CMidiInstrument* FindInstrument(CMidi* model, int32_t id) {
    // Id 0 stands for no instrument. That and an unknown id both give null, which the operations
    // using this pass on to the event.
    CMidiInstrumentSet* set = model && id != 0 ? model->GetInstrumentSet() : nullptr;
    return set ? set->FindById(id) : nullptr;
}
} // namespace

void COpMidiEventInstrChg::Apply(CMidiEvent& event, int32_t instrumentId) {
    event.SetInstrument(FindInstrument(midi, instrumentId));
}

void COpMidiKeySignatureChg::Apply(CMidiMetaKeySignature& event, const MidiKeySignatureValue& value) {
    event.SetCount(value.count);
    event.SetMode(value.mode);
}

void COpMidiTempoChg::Apply(CMidiTempo& event, int32_t microseconds) {
    event.SetMicroseconds(microseconds);
}

void COpMidiSMPTEChg::Apply(CMidiMetaSMPTE& event, const MidiSmpteValue& value) {
    event.SetOffset(value.data());
}

void COpMidiMetaNumberChg::Apply(CMidiMetaNumber& event, uint32_t value) {
    event.SetValue(value);
}

void COpMidiTextChg::Apply(CMidiMetaText& event, const std::string& text) {
    event.SetText(text);
}

void COpMidiTextInstrChg::Apply(CMidiInstrumentNameText& event, int32_t instrumentId) {
    event.SetInstrument(FindInstrument(midi, instrumentId));
}

void COpMidiMetaDataChg::Apply(CMidiMetaData& event, const MidiBytes& bytes) {
    event.SetBytes(bytes);
}

void COpMidiSysExChg::Apply(CMidiSysExEvent& event, const MidiBytes& bytes) {
    event.SetData(bytes);
}

std::unique_ptr<COperation> COpMidiTimeSignatureChg::CreateInverse() {
    // The new value goes in as the old one, so the inverse sets what was there before and its own
    // inverse leads back here.
    auto inverse = std::make_unique<COpMidiTimeSignatureChg>(newValue, oldValue);
    CopyPathTo(*inverse);
    return inverse;
}

bool COpMidiTimeSignatureChg::Execute() {
    if (!ResolvePath() || !GetSystem())
        return false;
    GetSystem()->SetTimeSignature(newValue.numerator, newValue.denominator, newValue.clocks,
                                  newValue.thirtySeconds);
    return true;
}

// --- moves --------------------------------------------------------------------------------------------

void COpMidiEventTimeChg::RememberLanding() {
    CMidiMeasure* landed = GetEvent() ? GetEvent()->GetMeasure() : nullptr;
    measureAfter = landed ? landed->GetId() : 0;
    systemAfter = landed && landed->GetSystem() ? landed->GetSystem()->GetId() : 0;
}

void COpMidiEventTimeChg::FillInversePath(CMidiAtomOperation& inverse) const {
    CopyPathTo(inverse);
    inverse.SetLevel(kSystem, systemAfter);
    inverse.SetLevel(kMeasure, measureAfter);
}

// The inverse must look for the event where the move left it, and then land where it started. For
// a move from measure 5 to 6 its path names 6 and its measureAfter is 5, so its own inverse has
// the right path even before it runs. Execute must come first, as it fills in the landing ids.
std::unique_ptr<COperation> COpMidiEventTimeChg::CreateInverse() {
    auto inverse = std::make_unique<COpMidiEventTimeChg>(oldTick, newTick, allowEnd);
    FillInversePath(*inverse);
    inverse->measureAfter = ids[kMeasure];
    inverse->systemAfter = ids[kSystem];
    return inverse;
}

bool COpMidiEventTimeChg::Execute() {
    if (!ResolvePath() || !GetTrack() || !GetEvent())
        return false;
    GetTrack()->MoveEvent(GetEvent(), newTick, allowEnd);
    RememberLanding();
    return true;
}

std::unique_ptr<COperation> COpMidiEventTimeDurationChg::CreateInverse() {
    auto inverse = std::make_unique<COpMidiEventTimeDurationChg>(oldTick, newTick, oldLength, newLength);
    FillInversePath(*inverse);
    inverse->measureAfter = ids[kMeasure];
    inverse->systemAfter = ids[kSystem];
    return inverse;
}

bool COpMidiEventTimeDurationChg::Execute() {
    if (!ResolvePath() || !GetTrack())
        return false;
    auto* note = dynamic_cast<CMidiNote*>(GetEvent());
    // Only a note has a length here; anything else is refused before it is moved.
    if (!note)
        return false;
    GetTrack()->MoveNote(note, newTick, newLength);
    RememberLanding();
    return true;
}

// --- events -------------------------------------------------------------------------------------------

COpMidiEventIns::COpMidiEventIns(int32_t eventId, int32_t time, int32_t status, int32_t subType)
    : eventId(eventId), time(time), status(status), subType(subType) {
    // The path ends at the measure, because the event does not exist yet. The deletion needs the
    // event itself and uses 4.
    depth = 3;
}

COpMidiEventIns::~COpMidiEventIns() = default;

void COpMidiEventIns::SetPrototype(std::unique_ptr<CMidiTrackEvent> copy, int32_t instrumentId) {
    prototype = std::move(copy);
    prototypeInstrument = instrumentId;
}

std::unique_ptr<COperation> COpMidiEventIns::CreateInverse() {
    auto inverse = std::make_unique<COpMidiEventDel>(time, status, subType);
    CopyPathTo(*inverse);
    inverse->SetLevel(kEvent, eventId);
    inverse->SetDepth(4);
    return inverse;
}

namespace {
// A channel event's copy holds its instrument: it is taken again from the model's set by id, so that a
// copy outliving its instrument never hands a stale pointer back.
void RelinkInstrument(CMidiTrackEvent& event, CMidi* model, int32_t instrumentId) {
    if (CMidiEvent* channelEvent = event.AsChannelEvent())
        channelEvent->SetInstrument(FindInstrument(model, instrumentId));
}

// 0 covers both an event without a channel and one without an instrument; FindInstrument turns it
// back into null.
int32_t InstrumentIdOf(CMidiTrackEvent& event) {
    CMidiEvent* channelEvent = event.AsChannelEvent();
    return channelEvent && channelEvent->GetInstrument() ? channelEvent->GetInstrument()->GetId() : 0;
}

std::unique_ptr<CMidiTrackEvent> CopyOfEvent(CMidiTrackEvent& event) {
    std::unique_ptr<CMidiTrackEvent> copy = event.Clone();
    // The copy keeps the instrument's id only; it does not count as a use while it waits.
    if (copy)
        if (CMidiEvent* channelEvent = copy->AsChannelEvent())
            channelEvent->SetInstrument(nullptr);
    return copy;
}

} // namespace

bool COpMidiEventIns::Execute() {
    if (!ResolvePath() || !GetMeasure())
        return false;
    // Works on a clone, so that the prototype stays for another run after an undo. Without a
    // prototype a bare event is built from status and subType, and both of its times are then the
    // same.
    std::unique_ptr<CMidiTrackEvent> event =
        prototype ? prototype->Clone() : CreateMidiEvent(eventId, status, subType);
    if (!event)
        return false;
    int32_t altTime = time;
    if (prototype) {
        event->SetId(eventId);
        altTime = prototype->GetAltTime();
        RelinkInstrument(*event, midi, prototypeInstrument);
    }
    event->SetTimes(time, altTime);
    CMidiTrackEvent* added = GetMeasure()->AddEvent(std::move(event));
    if (!added)
        return false;
    // A tempo or a signature lands in the first track's measure; the inverse finds it there.
    SetPathFromMeasure(added->GetMeasure());
    return true;
}

COpMidiEventDel::COpMidiEventDel(const CMidiTrackEvent& event)
    : time(event.GetTime()), status(event.GetStatus()), subType(event.GetSubType()) {
    SetPathFromEvent(*this, event);
    depth = 4;
}

COpMidiEventDel::COpMidiEventDel(int32_t time, int32_t status, int32_t subType)
    : time(time), status(status), subType(subType) {
    depth = 4;
}

COpMidiEventDel::~COpMidiEventDel() = default;

std::unique_ptr<COperation> COpMidiEventDel::CreateInverse() {
    // The event's id moves into the insertion itself, and its level in the path is cleared, since
    // there is no event to look up.
    auto inverse = std::make_unique<COpMidiEventIns>(ids[kEvent], time, status, subType);
    CopyPathTo(*inverse);
    inverse->SetLevel(kEvent, 0);
    inverse->SetDepth(3);
    // Before a run there is no copy, and the insertion then builds a bare event. The copy is
    // cloned rather than handed over, so more than one inverse can be made from it.
    if (removed)
        inverse->SetPrototype(removed->Clone(), removedInstrument);
    return inverse;
}

bool COpMidiEventDel::Execute() {
    if (!ResolvePath() || !GetEvent())
        return false;
    CMidiTrackEvent* event = GetEvent();
    // What the inverse needs is read before detaching, as the event may be gone afterwards. The
    // time is read again because the event can have moved since the operation was built.
    time = event->GetTime();
    removedInstrument = InstrumentIdOf(*event);
    removed = CopyOfEvent(*event);
    event->DetachFromMeasure(true);
    return true;
}

// --- measures, columns, tracks ------------------------------------------------------------------------

std::unique_ptr<COperation> COpMidiMeasureIns::CreateInverse() {
    auto inverse = std::make_unique<COpMidiMeasureDel>();
    CopyPathTo(*inverse);
    inverse->SetLevel(kMeasure, measureId);
    inverse->SetDepth(3);
    return inverse;
}

bool COpMidiMeasureIns::Execute() {
    if (!ResolvePath() || !GetPart() || !GetTrack() || !GetSystem())
        return false;
    CMidiTrack* track = GetTrack();
    // The track's measures before the column keep their order: the new one follows the last of them.
    int32_t at = 0;
    // A column may have no measure of this track, so the column's position cannot serve as the
    // index. The walk goes back to the nearest column that has one: if that measure has index 1 in
    // the track, the new one goes to 2. If none is found, the new measure becomes the first, at 0.
    for (CMidiSystem* before = GetSystem()->GetPrevious(); before; before = before->GetPrevious()) {
        if (CMidiMeasure* previous = before->GetMeasureOfTrack(track)) {
            at = track->GetMeasureIndex(previous) + 1;
            break;
        }
    }
    return track->InsertMeasure(at, std::make_unique<CMidiMeasure>(measureId), GetSystem());
}

std::unique_ptr<COperation> COpMidiMeasureDel::CreateInverse() {
    // No index is kept, since the insertion works out the place from the column.
    auto inverse = std::make_unique<COpMidiMeasureIns>(ids[kMeasure]);
    CopyPathTo(*inverse);
    inverse->SetLevel(kMeasure, 0);
    inverse->SetDepth(2);
    return inverse;
}

bool COpMidiMeasureDel::Execute() {
    if (!ResolvePath() || !GetTrack() || !GetMeasure())
        return false;
    GetTrack()->RemoveMeasure(GetMeasure(), false, true);
    return true;
}

std::unique_ptr<COperation> COpMidiSystemIns::CreateInverse() {
    auto inverse = std::make_unique<COpMidiSystemDel>(index);
    CopyPathTo(*inverse);
    inverse->SetLevel(kSystem, systemId);
    inverse->SetDepth(1);
    return inverse;
}

bool COpMidiSystemIns::Execute() {
    if (!ResolvePath() || !GetPart())
        return false;
    // An index equal to the count is allowed and means the end: with three columns, 0 to 3 pass
    // and 4 fails.
    if (index < 0 || index > GetPart()->GetSystemCount())
        return false;
    return GetPart()->InsertSystem(systemId, index, false) != nullptr;
}

std::unique_ptr<COperation> COpMidiSystemDel::CreateInverse() {
    auto inverse = std::make_unique<COpMidiSystemIns>(ids[kSystem], index);
    CopyPathTo(*inverse);
    inverse->SetLevel(kSystem, 0);
    inverse->SetDepth(0);
    return inverse;
}

bool COpMidiSystemDel::Execute() {
    if (!ResolvePath() || !GetPart() || !GetSystem())
        return false;
    // Asked before the removal, because the inverse has to put the column back at this place.
    index = GetPart()->GetSystemIndex(GetSystem());
    GetPart()->RemoveSystem(GetSystem(), false);
    return true;
}

std::unique_ptr<COperation> COpMidiTrackIns::CreateInverse() {
    auto inverse = std::make_unique<COpMidiTrackDel>(name, index);
    CopyPathTo(*inverse);
    inverse->SetLevel(kTrack, trackId);
    inverse->SetDepth(2);
    return inverse;
}

bool COpMidiTrackIns::Execute() {
    if (!ResolvePath() || !GetPart())
        return false;
    CMidiPart* part = GetPart();
    // This also refuses the -1 that a deletion holds for a track that was in no part.
    if (index < 0 || index > part->GetTrackCount())
        return false;
    auto track = std::make_unique<CMidiTrack>(trackId, part, false);
    track->SetNameDirect(name);
    return part->InsertTrack(index, std::move(track));
}

// Name and index are taken here and not in Execute, so they describe the track as it was when the
// operation was built.
COpMidiTrackDel::COpMidiTrackDel(CMidiTrack& track) : name(track.GetName()), index(-1) {
    SetPathFromTrack(&track);
    if (track.GetPart())
        index = track.GetPart()->GetTrackIndex(&track);
    depth = 2;
}

std::unique_ptr<COperation> COpMidiTrackDel::CreateInverse() {
    auto inverse = std::make_unique<COpMidiTrackIns>(ids[kTrack], name, index);
    CopyPathTo(*inverse);
    inverse->SetLevel(kTrack, 0);
    inverse->SetDepth(0);
    return inverse;
}

bool COpMidiTrackDel::Execute() {
    if (!ResolvePath() || !GetPart() || !GetTrack())
        return false;
    GetPart()->RemoveTrack(GetTrack(), true);
    return true;
}

std::unique_ptr<COperation> COpMidiDivisionChg::CreateInverse() {
    auto inverse = std::make_unique<COpMidiDivisionChg>(newDivision, oldDivision);
    CopyPathTo(*inverse);
    return inverse;
}

bool COpMidiDivisionChg::Execute() {
    // The division belongs to the model as a whole, so no path is resolved.
    if (!midi)
        return false;
    midi->ApplyTicksPerQuarter(newDivision);
    return true;
}

std::unique_ptr<COperation> COpMidiInitialTempoChg::CreateInverse() {
    auto inverse = std::make_unique<COpMidiInitialTempoChg>(newMicroseconds, oldMicroseconds);
    CopyPathTo(*inverse);
    return inverse;
}

bool COpMidiInitialTempoChg::Execute() {
    CMidiTempo* tempo = midi ? midi->GetInitialTempo() : nullptr;
    if (!tempo)
        return false;
    tempo->SetMicroseconds(newMicroseconds);
    return true;
}

// --- instruments --------------------------------------------------------------------------------------

bool COpMidiInstrumentBase::ResolveInstrument() {
    // ids[kPart] holds an instrument's id in these operations, not a part's. An id of 0 succeeds
    // with a null instrument, so callers that need one also test GetInstrument. Clearing the
    // pointer first means that a failed look-up leaves none from an earlier run.
    instrument = nullptr;
    if (!midi || !midi->GetInstrumentSet())
        return false;
    if (ids[kPart] == 0)
        return true;
    instrument = midi->GetInstrumentSet()->FindById(ids[kPart]);
    return instrument != nullptr;
}

std::unique_ptr<COperation> COpMidiInstrumentChg::CreateInverse() {
    auto inverse = std::make_unique<COpMidiInstrumentChg>(ids[kPart], newProgram, oldProgram);
    CopyPathTo(*inverse);
    return inverse;
}

bool COpMidiInstrumentChg::Execute() {
    if (!ResolveInstrument() || !GetInstrument())
        return false;
    GetInstrument()->SetProgram(newProgram & 0xFF);
    return true;
}

// Copies the settings out, so that the inverse can rebuild the instrument once it is gone. The
// program is cut to its low byte, as in the change operation.
COpMidiInstrumentDel::COpMidiInstrumentDel(const CMidiInstrument& instrument)
    : COpMidiInstrumentBase(instrument.GetId()) {
    values.program = instrument.GetProgram() & 0xFF;
    values.port = instrument.GetPort();
    values.channel = instrument.GetChannel();
    values.channelLocked = instrument.IsChannelLocked();
    values.percussion = instrument.IsPercussion();
}

std::unique_ptr<COperation> COpMidiInstrumentDel::CreateInverse() {
    auto inverse = std::make_unique<COpMidiInstrumentIns>(ids[kPart], values);
    CopyPathTo(*inverse);
    return inverse;
}

bool COpMidiInstrumentDel::Execute() {
    if (!ResolveInstrument() || !GetInstrument())
        return false;
    midi->GetInstrumentSet()->DeleteInstrument(GetInstrument());
    Reset();
    return true;
}

std::unique_ptr<COperation> COpMidiInstrumentIns::CreateInverse() {
    auto inverse = std::make_unique<COpMidiInstrumentDel>(ids[kPart], values);
    CopyPathTo(*inverse);
    return inverse;
}

bool COpMidiInstrumentIns::Execute() {
    // No look-up: the instrument does not exist yet.
    CMidiInstrumentSet* set = midi ? midi->GetInstrumentSet() : nullptr;
    // An id already in the set is refused, so a second run cannot add another instrument under the
    // same id.
    if (!set || set->FindById(ids[kPart]))
        return false;
    auto instrument = std::make_unique<CMidiInstrument>(ids[kPart], set);
    instrument->SetProgram(values.program);
    instrument->SetPort(values.port);
    instrument->SetChannel(values.channel);
    instrument->SetPercussion(values.percussion);
    instrument->SetChannelLock(values.channelLocked);
    set->AddInstrument(std::move(instrument));
    return true;
}

// --- direct forms -------------------------------------------------------------------------------------

bool InsertMidiEvent(CMidiMeasure* measure, int32_t eventId, int32_t time, int32_t status, int32_t subType) {
    // On failure the unique_ptr still owns the event and destroys it on return.
    std::unique_ptr<CMidiTrackEvent> event = CreateMidiEvent(eventId, status, subType);
    if (!measure || !event)
        return false;
    event->SetTimes(time, time);
    return measure->AddEvent(std::move(event)) != nullptr;
}

bool SetMidiEventInstrument(CMidiEvent* event, CMidiInstrument* instrument) {
    if (event)
        event->SetInstrument(instrument);
    // A null event also counts as success, so the result does not tell whether anything changed.
    return true;
}

// Takes the event out directly and puts a copy back through the recorder under the same id. Only
// the insertion and the later lengthening are recorded; the cut and the detaching are not. Take a
// note of 480 tied to one of 240, with a tied length of 720: it is cut to 480, inserted again with
// 480, and then lengthened from 480 to 720. The caller should not use `event` afterwards, as the
// measure then holds a different object.
bool ReinsertWithUndo(COperationRecorder& recorder, CMidiTrackEvent& event) {
    CMidiMeasure* measure = event.GetMeasure();
    if (!measure)
        return false;
    auto* note = dynamic_cast<CMidiNote*>(&event);
    const int32_t length = note ? int32_t(note->GetTiedDuration(0)) : 0;
    // The note stands alone in its measure while it goes and comes back; its length follows as a step.
    if (note && note->GetTieNext() && measure->GetTrack())
        measure->GetTrack()->SetNoteDuration(note, note->GetDuration());
    // Read after the cut, so this is the length the new note starts with and the old value of the
    // second step.
    const int32_t own = note ? note->GetDuration() : 0;
    const int32_t id = event.GetId();
    auto insert =
        std::make_unique<COpMidiEventIns>(id, event.GetTime(), event.GetStatus(), event.GetSubType());
    insert->SetPathFromMeasure(measure);
    insert->SetPrototype(CopyOfEvent(event), InstrumentIdOf(event));
    // The old event leaves before the insertion runs, so the id does not stand in the measure
    // twice.
    event.DetachFromMeasure(true);
    if (!recorder.Execute(std::move(insert)))
        return false;
    if (!note || length == own)
        return true;
    auto lengthen = std::make_unique<COpMidiEventDurationChg>(own, length);
    lengthen->SetPathFromMeasure(measure);
    lengthen->SetLevel(CMidiAtomOperation::kEvent, id);
    return recorder.Execute(std::move(lengthen));
}
