// The undoable edits of the MIDI model's events, tracks and instruments: each opens one step of the
// recorder and executes the MIDI operations. Without a history the same change is made directly.
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "notation/BarlineChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MidiChunks.h"
#include "notation/NoteChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace {

// Undo captions (string table).
constexpr int32_t kIdsChangeStaffName = 44133;
constexpr int32_t kIdsChangeMidiChannel = 44140;
// Covers pitch changes too: ChangePitchAndVelocity has one operation and so one caption for both.
constexpr int32_t kIdsChangeNoteVelocity = 44143;
// Used for a new instrument and also for a new program of a program change.
constexpr int32_t kIdsChangeInstrument = 44144;
constexpr int32_t kIdsChangeChannelPressure = 44145;
constexpr int32_t kIdsChangeKeyPressure = 44146;
constexpr int32_t kIdsChangeControllerValue = 44147;
constexpr int32_t kIdsChangePitchBend = 44148;
// Shared by the tempo, text and key signature edits.
constexpr int32_t kIdsChangeMidiEvent = 44149;
// Used for moving an event of any kind, not just notes.
constexpr int32_t kIdsChangeNoteStartTime = 44152;
constexpr int32_t kIdsChangeNoteDuration = 44153;
// The caption of ChangeTimeAndDuration, which sets start and length together and leaves the pitch
// alone.
constexpr int32_t kIdsMoveNotePitchTime = 44154;
constexpr int32_t kIdsDeleteMidiEvent = 44182;
constexpr int32_t kIdsInsertMidiEvent = 44181;
constexpr int32_t kIdsChangeTimeSignature = 44068;
constexpr int32_t kIdsChangeKeySignature = 44069;
// Shared by the change of the ticks per quarter and that of the initial tempo.
constexpr int32_t kIdsChangeFileSettings = 44201;
constexpr int32_t kIdsAddMidiSystem = 44174;
constexpr int32_t kIdsInsertMultiRest = 44088;
// Tempo events count microseconds per quarter, the score quarters per minute.
constexpr int32_t kMicrosecondsPerMinute = 60000000;

// Executes one operation on the event's path as a step of its own (or inside the open one).
template <class Op>
bool RunOnEvent(COperationRecorder& recorder, int32_t caption, const CMidiTrackEvent& event,
                std::unique_ptr<Op> op) {
    // The path is read from the event as it stands now, so it must be set before Execute changes
    // anything. The event has to be in a measure, which callers check first.
    SetPathFromEvent(*op, event);
    recorder.Begin(caption);
    bool done = recorder.Execute(std::move(op));
    // The step is closed whether or not the operation succeeded; the result is returned
    // afterwards.
    recorder.End();
    return done;
}

// A score MIDI event of the kind changes its value in the score, which renders the event again; false for
// an event of the MIDI road.
template <class Chunk, class Set>
bool ChangeInScore(COperationRecorder& recorder, int32_t caption, const CMidiTrackEvent& event, Set&& set) {
    // The score object must be a chunk of exactly the kind the caller names or derived from it.
    // Without one no step is opened, and false tells the caller to go on with its MIDI road.
    auto* chunk = dynamic_cast<Chunk*>(event.GetScoreObject());
    if (!chunk)
        return false;
    recorder.Begin(caption);
    set(*chunk);
    recorder.End();
    // True means the change has been dealt with; a caller that went on would record the same
    // change a second time on the event.
    return true;
}

// Operations hold ids instead of pointers, and 0 stands for no instrument, so both directions of
// such a change can be stored.
int32_t InstrumentId(const CMidiInstrument* instrument) {
    return instrument ? instrument->GetId() : 0;
}

// The model's last tick that a move may reach: far enough for any edit, small enough that a column
// start plus its length stays in 32 bits.
int32_t ClampTick(int32_t tick) {
    // Moving to -5 thus means moving to 0, and a tick beyond the limit stops at the limit.
    return std::clamp(tick, 0, CMidiSystem::kMaxStartTick);
}

// With a score the initial tempo is an event of the first measure, changed as one; without, it stands
// outside every measure and would keep the old tempo that the dialogs and the playback read.
void ChangeInitialTempo(COperationRecorder& recorder, CMidi& model, int32_t microseconds) {
    // Three cases need nothing: no initial tempo, one that stands in a measure and is changed as
    // an event, and one that already has the value.
    CMidiTempo* initial = model.GetInitialTempo();
    if (!initial || initial->GetMeasure() || initial->GetMicroseconds() == microseconds)
        return;
    if (!Records(&recorder)) {
        initial->SetMicroseconds(microseconds);
        return;
    }
    recorder.Begin(kIdsChangeFileSettings);
    // No path is set, as the model has just one initial tempo and the operation needs nothing but
    // the two values.
    recorder.Execute(std::make_unique<COpMidiInitialTempoChg>(initial->GetMicroseconds(), microseconds));
    recorder.End();
}

} // namespace

// --- every event --------------------------------------------------------------------------------------

void CMidiTrackEvent::MoveTo(COperationRecorder& recorder, int32_t tick) {
    // An event cannot stand before the start of the model.
    tick = ClampTick(tick);
    // The tick is bounded before this comparison, so dragging an event at 0 further left counts as
    // no move and opens no step.
    CMidiTrack* track = GetTrack();
    if (!measure || !track || tick == GetAbsoluteTime())
        return;
    if (MoveInScore(recorder, tick))
        return;
    // Passed on to the move, directly or in the operation, because the end of track is treated
    // apart from the other events.
    const bool endOfTrack = status == kStatusMeta && GetSubType() == kMetaEndOfTrack;
    if (!Records(&recorder)) {
        track->MoveEvent(this, tick, endOfTrack);
        return;
    }
    recorder.Begin(kIdsChangeNoteStartTime);
    // The new tick comes first and the old one second, the reverse of the value operations such as
    // COpMidiEventInstrChg.
    auto op = std::make_unique<COpMidiEventTimeChg>(tick, GetAbsoluteTime(), endOfTrack);
    SetPathFromEvent(*op, *this);
    recorder.Execute(std::move(op));
    // UpdateEndOfTrack moves the end of track through this very method. Calling it for that event
    // would call back in here and pull the event to the computed tick.
    if (!endOfTrack)
        track->UpdateEndOfTrack(recorder, false);
    recorder.End();
}

// True means that the score has dealt with the move, even if nothing moved; false sends MoveTo on
// to the MIDI road.
bool CMidiTrackEvent::MoveInScore(COperationRecorder& recorder, int32_t tick) {
    auto* chunk = dynamic_cast<CMidiChunk*>(GetScoreObject());
    auto* tempo = dynamic_cast<ITempoChange*>(GetScoreObject());
    // The part is needed to find the target column, so an event without measure, track or part is
    // left to the caller.
    CMidiPart* part = measure && measure->GetTrack() ? measure->GetTrack()->GetPart() : nullptr;
    if ((!chunk && !tempo) || !part)
        return false;
    // The score object moves to the staff's measure of the column at the tick; the model renders the event
    // there. A tick past the last column moves nothing.
    CMidiSystem* column = part->FindSystemAtTick(tick, false);
    // Reported as dealt with, so that MoveTo does not move the rendered event away from its score
    // object.
    if (!column)
        return true;
    // With a column starting at 3840, tick 4320 lies 480 ticks inside it; those 480 are then
    // converted to the score's durations.
    const int32_t time = column->TicksToScoreDuration(tick - column->GetStartTick());
    recorder.Begin(kIdsChangeNoteStartTime);
    // A MIDI chunk receives the column and finds its place itself. A tempo symbol has to be put
    // into the right measure first and then given its time.
    if (chunk) {
        chunk->MoveToTimeWithUndo(&recorder, column, time);
    } else if (auto* symbol = dynamic_cast<CMeasureChunk*>(GetScoreObject())) {
        // The target is the measure of the same staff in the new column. If the score column, the
        // staff or that measure cannot be found, the symbol stays where it is.
        auto* scoreColumn = dynamic_cast<CSystem*>(column->GetScoreObject());
        CMeasure* from = symbol->GetMeasure();
        CStaff* staff = from ? from->GetStaff() : nullptr;
        CMeasure* to = scoreColumn && staff ? scoreColumn->GetMeasure(staff->GetIndex()) : nullptr;
        // The change of measure comes first, because the time set below counts inside the new
        // measure. A move within one measure skips it.
        if (to && to != from)
            symbol->ChangeMeasureWithUndo(&recorder, to);
        if (to)
            tempo->MoveToMidiTime(&recorder, column->GetMeasureOfTrack(measure->GetTrack()), time);
    }
    recorder.End();
    return true;
}

void CMidiTrackEvent::Delete(COperationRecorder& recorder) {
    // Read before the deletion, since the event must not be asked for its track once it is gone.
    CMidiTrack* track = GetTrack();
    if (!measure)
        return;
    recorder.Begin(kIdsDeleteMidiEvent);
    // The derived classes put their preparation in DeleteInStep, so that it falls inside this step
    // and before the removal.
    DeleteInStep(recorder);
    // Nothing of this event is touched from here on, just the track kept from before. The end of
    // track follows when there is a history.
    if (track && Records(&recorder))
        track->UpdateEndOfTrack(recorder, false);
    recorder.End();
}

// The chunk whose deletion takes this event along, or null when the event is to be deleted as a
// MIDI event.
CChunk* CMidiTrackEvent::ScoreSideOf() const {
    // A score MIDI event of any kind; for meta and system events also the symbol they play (a tempo mark).
    const bool system = status == kStatusSysEx || status == kStatusSysCommon;
    if (auto* chunk = dynamic_cast<CMidiChunk*>(GetScoreObject()))
        return chunk;
    // A channel event tied to another kind of chunk fails this test and ends as null: it is
    // deleted in the MIDI model, and the chunk is not deleted for it.
    if (auto* chunk = dynamic_cast<CChunk*>(GetScoreObject()); chunk && (status == kStatusMeta || system))
        return chunk;
    // Signatures are rendered from the score measure's or the score column's own signature.
    const bool keyOrTime =
        status == kStatusMeta && (GetSubType() == kMetaKeySignature || GetSubType() == kMetaTimeSignature);
    CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
    auto* scoreColumn = column ? dynamic_cast<CSystem*>(column->GetScoreObject()) : nullptr;
    if (!keyOrTime || !scoreColumn)
        return nullptr;
    // A column that merely continues an earlier signature has no chunk of its own to delete; null
    // keeps the earlier one from being removed.
    if (GetSubType() == kMetaTimeSignature)
        return scoreColumn->HasOwnTimeSignature() ? scoreColumn->GetTimeSignature() : nullptr;
    // `measure` is known to exist here, as the score column was reached through it.
    auto* scoreMeasure = dynamic_cast<CMeasure*>(measure->GetScoreObject());
    return scoreMeasure ? scoreMeasure->GetOwnKeySignature() : nullptr;
}

void CMidiTrackEvent::DeleteInStep(COperationRecorder& recorder) {
    // An event of the score goes with its score object.
    if (CChunk* scoreSide = ScoreSideOf()) {
        // No MIDI operation is recorded besides, so the event is not removed twice.
        scoreSide->DeleteWithUndo(&recorder, nullptr);
        return;
    }
    if (!Records(&recorder)) {
        DetachFromMeasure(true);
        return;
    }
    // Built from the event itself, with no separate path to set, so it has to be built while the
    // event still stands in its measure.
    recorder.Execute(std::make_unique<COpMidiEventDel>(*this));
}

// --- channel events -----------------------------------------------------------------------------------

void CMidiEvent::ChangeInstrument(COperationRecorder* recorder, CMidiInstrument* value) {
    // Also keeps a call that changes nothing from leaving a step in the history.
    if (value == instrument)
        return;
    // `recorder` may be null, as UpdateEventInstruments passes on what it was given; it is
    // dereferenced only after Records has accepted it. An event outside a measure has no path for
    // an operation and is changed directly.
    if (!Records(recorder) || !measure) {
        SetInstrument(value);
        return;
    }
    RunOnEvent(*recorder, kIdsChangeInstrument, *this,
               std::make_unique<COpMidiEventInstrChg>(InstrumentId(instrument), InstrumentId(value)));
}

void CMidiEvent::ChangeChannel(COperationRecorder& recorder, int32_t channel) {
    // Keeps the low four bits, so the channels are 0..15 and 16 wraps to 0.
    channel &= 0x0F;
    // Without an instrument the method goes on even for an equal channel, so that the event ends
    // up with one.
    if (channel == GetChannel() && instrument)
        return;
    const int32_t old = instrument ? instrument->GetChannel() : 0;
    if (!Records(&recorder) || !measure) {
        CMidi* model = GetMidi();
        if (!model)
            return;
        // An instrument already on the channel is shared; a new one is made only when the set has
        // none.
        CMidiInstrumentSet* set = model->GetInstrumentSet();
        CMidiInstrument* found = set ? set->FindByChannel(channel) : nullptr;
        SetInstrument(found ? found : model->CreateInstrumentOnChannel(channel));
        return;
    }
    // The operation stores channels, not instruments; an event without an instrument counts as
    // channel 0.
    RunOnEvent(recorder, kIdsChangeMidiChannel, *this, std::make_unique<COpMidiEventChanChg>(old, channel));
}

void CMidiEvent::DeleteInStep(COperationRecorder& recorder) {
    // Undo gives the instrument back through its own change (an event of the score gets it back from its
    // score object).
    if (!ScoreSideOf())
        ChangeInstrument(&recorder, nullptr);
    // Comes last: the instrument change above needs the event in its measure to be recorded, and
    // undo runs the other way, putting the event back before its instrument.
    CMidiTrackEvent::DeleteInStep(recorder);
}

// The order used by the value changes below: bound the value, stop if nothing changes, let the
// score take it, set it directly without a history or a measure, and otherwise record one
// operation. The score comes before the direct road because a rendered event would lose a value
// the score does not know.
void CMidiChannelPressure::ChangePressure(COperationRecorder& recorder, int32_t value) {
    // Bounded before the comparison, so 200 on an event that already has 127 changes nothing.
    value = std::clamp(value, 0, 127);
    if (value == pressure)
        return;
    if (ChangeInScore<CChanPressureChunk>(
            recorder, kIdsChangeChannelPressure, *this,
            [&](CChanPressureChunk& c) { c.SetValueWithUndo(&recorder, value); }))
        return;
    if (!Records(&recorder) || !measure) {
        pressure = value;
        return;
    }
    RunOnEvent(recorder, kIdsChangeChannelPressure, *this,
               std::make_unique<COpMidiChannelPressureChg>(pressure, value));
}

void CMidiKeyPressure::ChangeKey(COperationRecorder& recorder, int32_t newPressure, int32_t newKey) {
    newPressure = std::clamp(newPressure, 0, 127);
    newKey = std::clamp(newKey, 0, 127);
    if (newPressure == pressure && newKey == key)
        return;
    // Both values go to the chunk in one step, even if just one of them differs.
    if (ChangeInScore<CKeyPressureChunk>(recorder, kIdsChangeKeyPressure, *this, [&](CKeyPressureChunk& c) {
            c.SetValueWithUndo(&recorder, newPressure);
            c.SetKeyWithUndo(&recorder, newKey);
        }))
        return;
    if (!Records(&recorder) || !measure) {
        pressure = newPressure;
        SetKey(newKey);
        return;
    }
    // One operation holds the pair, so undo cannot restore the pressure without the key.
    RunOnEvent(recorder, kIdsChangeKeyPressure, *this,
               std::make_unique<COpMidiKeyPressureChg>(MidiKeyPressureValue{pressure, key},
                                                       MidiKeyPressureValue{newPressure, newKey}));
}

void CMidiControlEvent::ChangeControl(COperationRecorder& recorder, int32_t newController, int32_t newValue) {
    newController = std::clamp(newController, 0, 127);
    // The value keeps the bits its controller has: 14 for 0..31, else 7.
    newValue = std::clamp(newValue, 0, newController <= 31 ? 0x3FFF : 0x7F);
    // Compared after bounding. For controller 7 a value of 200 becomes 127, while for controller 1
    // it stays 200, as that one has 14 bits.
    if (newController == controller && newValue == value)
        return;
    // A score symbol's event is its mirror: the symbol takes the value and renders the event again, and
    // keeps its own controller.
    if (controlSource) {
        // This road lies before the check for a history, so the symbol receives the value together
        // with the recorder in either case.
        recorder.Begin(kIdsChangeControllerValue);
        controlSource->OnMidiValueChanged(&recorder, newValue);
        recorder.End();
        return;
    }
    if (!Records(&recorder) || !measure) {
        SetController(newController);
        SetValue(newValue);
        return;
    }
    RunOnEvent(recorder, kIdsChangeControllerValue, *this,
               std::make_unique<COpMidiControlChg>(MidiControlValue{controller, value},
                                                   MidiControlValue{newController, newValue}));
}

void CMidiPitchBend::ChangeBend(COperationRecorder& recorder, int32_t value) {
    // -8192..8191, 0 the centre.
    value = std::clamp(value, -8192, 8191);
    if (value == bend)
        return;
    if (ChangeInScore<CPitchBendChunk>(recorder, kIdsChangePitchBend, *this,
                                       [&](CPitchBendChunk& c) { c.SetBendWithUndo(&recorder, value); }))
        return;
    if (!Records(&recorder) || !measure) {
        bend = value;
        return;
    }
    RunOnEvent(recorder, kIdsChangePitchBend, *this, std::make_unique<COpMidiPitchBendChg>(bend, value));
}

void CMidiProgramChange::ChangeProgram(COperationRecorder& recorder, int32_t value) {
    // Wraps instead of stopping at the end, unlike the other values: 128 becomes 0 and 130 becomes
    // 2.
    value &= 0x7F;
    if (value == GetProgram())
        return;
    // An automatic program change follows its instrument: the instrument's program changes.
    if (automatic && instrument) {
        // No operation is recorded on this event; the edit belongs to the instrument.
        instrument->ChangeProgram(recorder, value);
        return;
    }
    if (ChangeInScore<CProgramChangeChunk>(
            recorder, kIdsChangeInstrument, *this,
            [&](CProgramChangeChunk& c) { c.SetProgramWithUndo(&recorder, value); }))
        return;
    if (!Records(&recorder) || !measure) {
        SetProgram(value);
        return;
    }
    // The automatic flag is the same on both sides, so undo and redo change the program alone.
    RunOnEvent(recorder, kIdsChangeInstrument, *this,
               std::make_unique<COpMidiPChChg>(MidiProgramValue{GetProgram(), automatic},
                                               MidiProgramValue{value, automatic}));
}

void CMidiProgramChange::Delete(COperationRecorder& recorder) {
    // Such a program change belongs to the instrument of the staff.
    if (automatic && GetTrack() && GetTrack()->GetScoreObject())
        return;
    // Any other program change takes the ordinary road, which opens the step and comes back to
    // DeleteInStep below.
    CMidiTrackEvent::Delete(recorder);
}

void CMidiProgramChange::DeleteInStep(COperationRecorder& recorder) {
    // Needed only where the MIDI event itself is deleted with undo. A score event is restored from
    // its score object, and without a history nothing is restored.
    if (Records(&recorder) && measure && !ScoreSideOf()) {
        // Undo uses it to give the program back.
        auto op = std::make_unique<COpMidiPChChg>(MidiProgramValue{GetProgram(), automatic},
                                                  MidiProgramValue{GetProgram(), automatic});
        SetPathFromEvent(*op, *this);
        // Old and new value are equal, so executing it changes nothing. It stands first in the
        // step and is therefore undone last, when the event is back and can take its program and
        // flag again.
        recorder.Execute(std::move(op));
    }
    // Goes on to the base class, which takes the instrument off and then removes the event.
    CMidiEvent::DeleteInStep(recorder);
}

// --- notes --------------------------------------------------------------------------------------------

void CMidiNote::ChangePitchAndVelocity(COperationRecorder& recorder, int32_t newPitch, int32_t newVelocity) {
    newPitch = std::clamp(newPitch, 0, 127);
    newVelocity = std::clamp(newVelocity, 0, 127);
    if (newPitch == pitch && newVelocity == velocity)
        return;
    // A note linked to a notehead is changed there when there is a history; otherwise the call
    // returns false and the note itself is changed.
    if (ChangeNoteheadPitchAndVelocity(recorder, newPitch, newVelocity))
        return;
    if (!Records(&recorder) || !measure) {
        // This operation never reaches the recorder. It lends its Apply, so that the direct change
        // runs the same code as the recorded one.
        COpMidiNoteChg direct(MidiNoteValue{pitch, velocity}, MidiNoteValue{newPitch, newVelocity});
        direct.Apply(*this, MidiNoteValue{newPitch, newVelocity});
        return;
    }
    RunOnEvent(recorder, kIdsChangeNoteVelocity, *this,
               std::make_unique<COpMidiNoteChg>(MidiNoteValue{pitch, velocity},
                                                MidiNoteValue{newPitch, newVelocity}));
}

bool CMidiNote::ChangeNoteheadPitchAndVelocity(COperationRecorder& recorder, int32_t newPitch,
                                               int32_t newVelocity) {
    // Without a history (the clipboard's note edits, conversions) the note changes itself and the score
    // is written again from it afterwards.
    auto* head = dynamic_cast<CNoteChunk*>(GetScoreObject());
    // False for a note without a notehead as well, so that ChangePitchAndVelocity goes on with the
    // MIDI road.
    if (!head || !Records(&recorder))
        return false;
    recorder.Begin(kIdsChangeNoteVelocity);
    // Each value is handed over only if it differs. The pitch is set through this notehead alone,
    // the velocity on the whole chain below.
    if (newPitch != pitch)
        head->SetMidiKeyWithUndo(newPitch, &recorder);
    if (newVelocity != velocity) {
        // Every notehead of the tie chain, which the notes of the chain play.
        CNoteChunk* first = head;
        // Walks back to the start of the chain: from the third of three tied heads to the second
        // and then the first. The comparison with `head` ends the walk if the ties close into a
        // ring.
        while (first->GetTiedPrevious() && first->GetTiedPrevious() != head)
            first = first->GetTiedPrevious();
        // Goes forward from the first head and stops at the end of the chain, or when the next
        // head would be the first again.
        for (CNoteChunk* h = first; h; h = h->GetTiedNext() == first ? nullptr : h->GetTiedNext())
            h->SetVelocityWithUndo(&recorder, newVelocity);
    }
    recorder.End();
    return true;
}

void CMidiNote::ChangeTiedDuration(COperationRecorder& recorder, int32_t length) {
    length = std::max(length, 0);
    // The length of the whole tie chain is compared and replaced, not just this note's share of
    // it.
    const int32_t old = int32_t(GetTiedDuration(0));
    // A note outside a measure is left alone, unlike with pitch and velocity, because lengthening
    // and shortening is the track's work.
    if (length == old || !measure)
        return;
    if (!Records(&recorder)) {
        if (CMidiTrack* track = GetTrack())
            track->SetNoteDuration(this, length);
        return;
    }
    // Here the old length comes first, unlike in the operations that change a start time.
    RunOnEvent(recorder, kIdsChangeNoteDuration, *this,
               std::make_unique<COpMidiEventDurationChg>(old, length));
}

void CMidiNote::ChangeTimeAndDuration(COperationRecorder& recorder, int32_t tick, int32_t length) {
    tick = ClampTick(tick);
    length = std::max(length, 0);
    const int32_t oldTick = GetAbsoluteTime();
    const int32_t oldLength = int32_t(GetTiedDuration(0));
    // Start and length are compared together, so that the step is skipped only if neither differs.
    if (!measure || (tick == oldTick && length == oldLength))
        return;
    // The track sets both at once, as the operation does, so the note is not moved with its old
    // length in between.
    if (!Records(&recorder)) {
        if (CMidiTrack* track = GetTrack())
            track->MoveNote(this, tick, length);
        return;
    }
    // The arguments run new before old for each pair: tick and old tick, then length and old
    // length.
    RunOnEvent(recorder, kIdsMoveNotePitchTime, *this,
               std::make_unique<COpMidiEventTimeDurationChg>(tick, oldTick, length, oldLength));
}

void CMidiNote::DeleteInStep(COperationRecorder& recorder) {
    // The continuation notes go first, so that the note stands alone; undo lengthens it again.
    if (tieNext && Records(&recorder)) {
        // Shortens the chain to this note's own part. If 960 ticks are tied on for another 480,
        // the length goes from 1440 to 960 and the continuation disappears; undo sets 1440 again.
        auto op = std::make_unique<COpMidiEventDurationChg>(int32_t(GetTiedDuration(0)), duration);
        SetPathFromEvent(*op, *this);
        recorder.Execute(std::move(op));
    } else if (tieNext) {
        // The same shortening without an operation, so that no continuation is left behind without
        // its first note.
        if (CMidiTrack* track = GetTrack())
            track->SetNoteDuration(this, duration);
    }
    CMidiEvent::DeleteInStep(recorder);
}

// --- meta events --------------------------------------------------------------------------------------

void CMidiTempo::SetTempoWithUndo(COperationRecorder& recorder, int32_t value) {
    // A tempo event holds 24 bits, so higher bits are dropped: 0x1000000 becomes 0 and is refused
    // by the next test.
    value &= 0xFFFFFF;
    // Also keeps a zero away from the division that follows.
    if (value == microseconds || value <= 0)
        return;
    // A tempo of the score is changed in the score, which renders this event again.
    const int32_t quarterTempo = kMicrosecondsPerMinute / value;
    // The score receives whole quarters per minute, so 700000 microseconds arrive as 85.
    if (auto* scoreTempo = dynamic_cast<ITempoChange*>(GetScoreObject())) {
        recorder.Begin(kIdsChangeMidiEvent);
        scoreTempo->SetQuarterTempoWithUndo(&recorder, quarterTempo);
        recorder.End();
        return;
    }
    CMidi* model = GetMidi();
    // The initial tempo of a model with a score mirrors the score's default tempo, so that is what
    // changes. A tempo event other than the initial one goes on to the MIDI road.
    if (CScore* score = model && model->GetInitialTempo() == this ? model->GetScore() : nullptr) {
        const CScore::Tempo old = score->GetDefaultTempo();
        // The default tempo keeps its note value and dots; just the number changes, converted from
        // quarters to that beat.
        score->SetDefaultTempo(recorder, old.noteValue, old.dots,
                               QuarterTempoToBeatTempo(quarterTempo, old.noteValue, old.dots));
        return;
    }
    if (!Records(&recorder) || !measure) {
        SetMicroseconds(value);
        return;
    }
    RunOnEvent(recorder, kIdsChangeMidiEvent, *this, std::make_unique<COpMidiTempoChg>(microseconds, value));
}

void CMidiMetaText::SetTextWithUndo(COperationRecorder& recorder, const std::string& value) {
    // The qualified name bypasses any override, so the text compared and recorded is the one
    // stored here, the same that SetText replaces.
    const std::string old = CMidiMetaText::GetText();
    if (value == old)
        return;
    if (!Records(&recorder) || !measure) {
        SetText(value);
        return;
    }
    RunOnEvent(recorder, kIdsChangeMidiEvent, *this, std::make_unique<COpMidiTextChg>(old, value));
}

void CMidiMetaKeySignature::SetKeySignatureWithUndo(COperationRecorder& recorder, int32_t newCount,
                                                    int32_t newMode) {
    // Positive counts are sharps and negative ones flats, as ChangeKeySignature reads them; -9
    // becomes -7. The mode is reduced to 0 or 1 in the next line.
    newCount = std::clamp(newCount, -7, 7);
    newMode = newMode != 0 ? 1 : 0;
    if (newCount == count && newMode == mode)
        return;
    if (!Records(&recorder) || !measure) {
        SetCount(newCount);
        SetMode(newMode);
        return;
    }
    RunOnEvent(recorder, kIdsChangeMidiEvent, *this,
               std::make_unique<COpMidiKeySignatureChg>(MidiKeySignatureValue{count, mode},
                                                        MidiKeySignatureValue{newCount, newMode}));
}

// --- columns, tracks, the model -----------------------------------------------------------------------

bool CMidiSystem::ChangeTimeSignatureWithUndo(COperationRecorder& recorder, int32_t newNumerator,
                                              int32_t newDenominator, int32_t clocks, int32_t thirtySeconds) {
    // A signature of 1..255 beats of a power-of-two note value up to the 128th; anything else is refused.
    const bool powerOfTwo = newDenominator > 0 && (newDenominator & (newDenominator - 1)) == 0;
    // The bit test keeps powers of two: 8 & 7 is 0, so 6/8 passes, while 6 & 5 is 4, so 6/6 is
    // refused. 4/256 fails the upper limit.
    if (newNumerator < 1 || newNumerator > 255 || !powerOfTwo || newDenominator > 128)
        return false;
    const MidiTimeSignatureValue old{numerator, denominator, clocksPerClick, thirtySecondsPerQuarter};
    const MidiTimeSignatureValue wanted{newNumerator, newDenominator, clocks, thirtySeconds};
    // An unchanged signature counts as success, so false is left for a refused or failed change.
    if (old.numerator == wanted.numerator && old.denominator == wanted.denominator &&
        old.clocks == wanted.clocks && old.thirtySeconds == wanted.thirtySeconds)
        return true;
    // A column of the score takes the signature from its score column, which renders it again.
    if (auto* scoreColumn = dynamic_cast<CSystem*>(GetScoreObject())) {
        recorder.Begin(kIdsChangeTimeSignature);
        // Clocks and thirty-seconds stay behind: the score column takes numerator and denominator.
        const bool done = scoreColumn->SetTimeSignature(recorder, newNumerator, newDenominator) != nullptr;
        recorder.End();
        return done;
    }
    if (!Records(&recorder)) {
        SetTimeSignature(newNumerator, newDenominator, clocks, thirtySeconds);
        return true;
    }
    recorder.Begin(kIdsChangeTimeSignature);
    // The column's own signature event, made first where the new signature starts, so that undo takes it
    // away again after the values.
    CMidiMeasure* first = GetTempoTrackMeasure();
    if (first && !GetTimeSignatureEvent()) {
        // Time 0, as a signature applies from the start of its column.
        auto event =
            std::make_unique<COpMidiEventIns>(recorder.NextObjectId(), 0, kStatusMeta, kMetaTimeSignature);
        event->SetPathFromMeasure(first);
        recorder.Execute(std::move(event));
    }
    auto op = std::make_unique<COpMidiTimeSignatureChg>(old, wanted);
    // The operation is addressed to the column and not to the event, because the column holds the
    // values.
    op->SetPathFromSystem(this, true);
    op->SetDepth(1);
    const bool done = recorder.Execute(std::move(op));
    recorder.End();
    return done;
}

bool CMidiSystem::ChangeTimeSignature(COperationRecorder& recorder, int32_t newNumerator,
                                      int32_t newDenominator) {
    // Equal values are enough only if the column has a signature event of its own; one that merely
    // continues an earlier signature goes on to the full change.
    if (newNumerator == numerator && newDenominator == denominator && GetTimeSignatureEvent())
        return true;
    // The column's present metronome values are passed along, so that this shorter form changes
    // nothing but the fraction.
    return ChangeTimeSignatureWithUndo(recorder, newNumerator, newDenominator, clocksPerClick,
                                       thirtySecondsPerQuarter);
}

void CMidiSystem::ChangeKeySignature(COperationRecorder& recorder, int32_t fifths, int32_t mode) {
    // In a column of the score the staves carry the key; a track the score renders by itself (the tempo
    // track) would lose an event of its own at the next rendering.
    const bool ofScore = dynamic_cast<CSystem*>(GetScoreObject()) != nullptr;
    // Encloses the steps that the measures open for themselves, so that one undo takes the key
    // back in the whole column.
    recorder.Begin(kIdsChangeKeySignature);
    for (CMidiMeasure* measure : measures)
        if (measure && (!ofScore || measure->GetScoreObject()))
            measure->ChangeKeySignature(recorder, fifths, mode);
    recorder.End();
}

void CMidiMeasure::ChangeKeySignature(COperationRecorder& recorder, int32_t fifths, int32_t mode) {
    fifths = std::clamp(fifths, -7, 7);
    mode = mode != 0 ? 1 : 0;
    CMidiTrack* track = GetTrack();
    CMidiSystem* column = GetSystem();
    if (!track || !column)
        return;
    recorder.Begin(kIdsChangeKeySignature);
    if (auto* scoreMeasure = dynamic_cast<CMeasure*>(GetScoreObject())) {
        // The score keeps the accidentals only; its measure renders the key event again.
        const uint8_t kind = fifths < 0   ? CKeySignatureChunk::kFlats
                             : fifths > 0 ? CKeySignatureChunk::kSharps
                                          : uint8_t(0);
        // A count of -3 arrives as 3 with kFlats, and 0 with the kind 0. The mode is not passed
        // on.
        scoreMeasure->SetKeySignature(recorder, std::abs(fifths), kind, false);
    } else {
        // Searched from the column's end, so a key inside this measure is found before an earlier
        // one. The cast relies on the search for that status and subtype. If the found key is an
        // earlier measure's and already equal, no event is added.
        auto* inForce = static_cast<CMidiMetaKeySignature*>(
            track->FindEventBefore(column->GetEndTick(), kStatusMeta, kMetaKeySignature));
        // A key of an earlier measure stays there: the change starts in this measure.
        if (inForce && inForce->GetMeasure() == this)
            inForce->SetKeySignatureWithUndo(recorder, fifths, mode);
        else if (!inForce || inForce->GetCount() != fifths || inForce->GetMode() != mode)
            InsertKeySignatureWithUndo(recorder, this, 0, fifths, mode);
    }
    recorder.End();
}

void CMidiSystem::ChangeTempo(COperationRecorder& recorder, int32_t microseconds) {
    CMidi* model = part ? part->GetModel() : nullptr;
    if (!model || microseconds <= 0)
        return;
    // One tick past the start, so that a tempo standing exactly on the column's start is within
    // the search.
    auto* tempo = dynamic_cast<CMidiTempo*>(model->FindTempoEvent(startTick + 1));
    if (tempo)
        tempo->SetTempoWithUndo(recorder, microseconds);
    else if (CMidiMeasure* first = GetTempoTrackMeasure())
        InsertTempoWithUndo(recorder, first, 0, microseconds);
    // Just the first column of the first part stands at the model's beginning, so only there does
    // the initial tempo follow.
    if (model->GetPart(0) == part && index == 0)
        ChangeInitialTempo(recorder, *model, microseconds);
}

bool CMidiSystem::IsMultiRest() const {
    const auto* scoreColumn = dynamic_cast<const CSystem*>(GetScoreObject());
    // A count of 0 means no rest, and a column without a score column cannot be one.
    return scoreColumn && scoreColumn->GetMultiRestCount() > 0;
}

void CMidiSystem::SetMultiRest(COperationRecorder& recorder, int32_t count) {
    auto* scoreColumn = dynamic_cast<CSystem*>(GetScoreObject());
    // Columns of the MIDI road are left alone, and so are negative counts. Zero is allowed and
    // turns the rest back into a plain column.
    if (!scoreColumn || count < 0 || scoreColumn->GetMultiRestCount() == count)
        return;
    scoreColumn->SetMultiRest(recorder, count);
}

void CMidiTrack::SetName(COperationRecorder& recorder, const std::string& value) {
    if (value == GetName())
        return;
    recorder.Begin(kIdsChangeStaffName);
    // The name goes to the first place that exists: the staff, the track's name event, or a new
    // event in the first measure. The staff call sets name and abbreviation together, so the
    // present abbreviation is passed back in.
    if (auto* staff = dynamic_cast<CStaff*>(GetScoreObject())) {
        staff->SetNameAndAbbreviation(recorder, value, staff->GetAbbreviation());
    } else if (auto* event = static_cast<CMidiMetaText*>(FindFirstEvent(kStatusMeta, kMetaTrackName))) {
        event->SetTextWithUndo(recorder, value);
    } else if (CMidiMeasure* first = GetFirstMeasure()) {
        // As in CreateTrackEventWithUndo, the id is fixed beforehand so that the new event can be
        // found by it.
        const int32_t id = recorder.NextObjectId();
        if (Records(&recorder)) {
            auto op = std::make_unique<COpMidiEventIns>(id, 0, kStatusMeta, kMetaTrackName);
            op->SetPathFromMeasure(first);
            recorder.Execute(std::move(op));
        } else {
            InsertMidiEvent(first, id, 0, kStatusMeta, kMetaTrackName);
        }
        // The event was inserted without a text; filling it here is part of the same step, so undo
        // removes the name and the event together.
        if (auto* made = dynamic_cast<CMidiMetaText*>(first->FindEventById(id)))
            made->SetTextWithUndo(recorder, value);
    } else {
        // A track without a measure has no place for an event, so the name is kept in the track,
        // outside the history.
        SetNameDirect(value);
    }
    recorder.End();
}

void CMidi::ChangeTicksPerQuarter(COperationRecorder* recorder, int32_t division) {
    // Refuses zero and negative divisions.
    if (division == ticksPerQuarter || division <= 0)
        return;
    // Both roads extend the parts before the division changes, and only when there is no score.
    if (!Records(recorder)) {
        if (!GetScoreObject())
            ExtendPartsForDivision(recorder, division);
        ApplyTicksPerQuarter(division);
        return;
    }
    recorder->Begin(kIdsChangeFileSettings);
    if (!GetScoreObject())
        ExtendPartsForDivision(recorder, division);
    // Recorded after the extension, so undo restores the old division first and removes the added
    // columns afterwards.
    recorder->Execute(std::make_unique<COpMidiDivisionChg>(ticksPerQuarter, division));
    recorder->End();
}

CMidiSystem* AddSystemWithUndo(COperationRecorder* recorder, CMidiPart& part) {
    if (!Records(recorder))
        return part.AddSystem(true);
    // The present count is the index after the last column, so the column is appended, and the
    // same index fetches it back.
    const int32_t index = part.GetSystemCount();
    recorder->Begin(kIdsAddMidiSystem);
    auto column = std::make_unique<COpMidiSystemIns>(recorder->NextObjectId(), index);
    column->SetPathFromPart(&part);
    // Execute reports only success. If it fails, `added` is null, the loop does not run, and the
    // step is still closed.
    CMidiSystem* added = recorder->Execute(std::move(column)) ? part.GetSystem(index) : nullptr;
    for (int32_t t = 0; added && t < part.GetTrackCount(); ++t) {
        CMidiTrack* track = part.GetTrack(t);
        // A track that already has its measure in the column is passed over, so that it does not
        // get a second one.
        if (added->GetMeasureOfTrack(track))
            continue;
        auto measure = std::make_unique<COpMidiMeasureIns>(recorder->NextObjectId());
        // A measure stands where a track and a column cross, so its path needs both.
        measure->SetPathFromTrack(track);
        measure->SetPathFromSystem(added, false);
        recorder->Execute(std::move(measure));
    }
    recorder->End();
    return added;
}

CMidiSystem* CMidiPart::EnsureSystemAt(COperationRecorder* recorder, int32_t tick, bool strict) {
    // A negative tick would never be found and one beyond the limit would keep columns being
    // added, so both are refused first.
    if (tick < 0 || tick >= CMidiSystem::kMaxStartTick)
        return nullptr;
    CMidiSystem* system = FindSystemAtTick(tick, strict);
    // With `strict` a column's end still belongs to it. If the last column ends at 1920, tick 1920
    // is served by it, while without `strict` 1920 >= 1920 holds and another column is added.
    while (!system || tick >= system->GetEndTick() + (strict ? 1 : 0)) {
        CMidiSystem* added = AddSystemWithUndo(recorder, *this);
        // A column of zero length never reaches the tick.
        if (!added || added->GetLengthTicks() <= 0)
            return nullptr;
        // Searched again after each added column, until one holds the tick.
        system = FindSystemAtTick(tick, strict);
    }
    return system;
}

CMidiSystem* CMidiPart::PrepareRange(COperationRecorder* recorder, int32_t tick, int32_t length) {
    // Added in 64 bits, as a tick near the limit plus a long length would overflow 32. A negative
    // length counts as 0.
    const int64_t end = int64_t(tick) + std::max(length, 0);
    // The limit is tested before the cast in the same condition, so the end fits into 32 bits when
    // it is converted.
    if (tick < 0 || end >= CMidiSystem::kMaxStartTick || !EnsureSystemAt(recorder, int32_t(end), false))
        return nullptr;
    // A point still needs the measure it stands in.
    if (Records(recorder) && SplitMultiRests(*recorder, tick, int32_t(std::max<int64_t>(end, tick + 1))))
        if (CMidi* model = GetModel())
            model->FlushScoreChanges();
    // Looked up only now, because splitting a rest and flushing may replace the columns found
    // earlier.
    return FindSystemAtTick(tick, false);
}

bool CMidiPart::SplitMultiRests(COperationRecorder& recorder, int32_t from, int32_t to) {
    struct Split {
        CSystem* scoreColumn;
        int32_t before, inside, after;
    };
    // Measured on the columns as they stand; the score changes after, and the columns follow at the flush.
    std::vector<Split> splits;
    // Visits the columns that touch the range: from the one holding `from` up to the last that
    // starts before `to`.
    for (CMidiSystem* column = FindSystemAtTick(from, false); column && column->GetStartTick() < to;
         column = column->GetNext()) {
        auto* scoreColumn = dynamic_cast<CSystem*>(column->GetScoreObject());
        const int32_t length = column->GetMeasureLengthTicks();
        const int32_t count = column->GetMeasureCount();
        // Columns without a rest, without a usable length or without a manager to insert through
        // stay as they are.
        if (!scoreColumn || !column->IsMultiRest() || length <= 0 || !scoreColumn->GetManager())
            continue;
        const int64_t start = column->GetStartTick();
        const int64_t stop = start + int64_t(length) * count;
        // A rest of 8 measures of 1920 ticks starting at 0 and a range from 3840 to 7680 give 2
        // measures before it. A range that begins ahead of the column gives 0.
        const auto before = int32_t(std::clamp<int64_t>((from - start) / length, 0, count - 1));
        // In the same example the rest stops at 15360, which leaves 4 measures after the range and
        // 2 inside. The upper bounds keep at least one measure inside.
        const auto after = int32_t(std::clamp<int64_t>((stop - to) / length, 0, count - 1 - before));
        splits.push_back({scoreColumn, before, count - before - after, after});
    }
    // False tells PrepareRange that the score is unchanged and no flush is needed.
    if (splits.empty())
        return false;
    recorder.Begin(kIdsInsertMultiRest);
    for (const Split& split : splits) {
        CSystemManager* manager = split.scoreColumn->GetManager();
        // Read here and not kept in Split, because the columns inserted for one split shift the
        // indices of those behind it.
        int index = split.scoreColumn->GetIndex();
        // The measures before the range keep the rest; the range gets one plain column per measure, so that
        // its time stays; the measures after it rest again in a column of their own.
        split.scoreColumn->SetMultiRest(recorder, split.before);
        // With 2 measures before the range, the old column keeps them and both inner measures need
        // new columns. With none before it, the old column becomes the first inner one and the
        // count starts at 1.
        for (int32_t m = split.before > 0 ? 0 : 1; m < split.inside; ++m)
            manager->InsertSystem(recorder, ++index, CBarlineChunk::kSingle);
        if (split.after > 0)
            if (CSystem* rest = manager->InsertSystem(recorder, ++index, CBarlineChunk::kSingle))
                rest->SetMultiRest(recorder, split.after);
    }
    recorder.End();
    return true;
}

void CMidiPart::UpdateEventInstruments(COperationRecorder* recorder) {
    // The part's events in time order, tracks in order within one tick.
    struct Timed {
        int32_t tick;
        CMidiTrack* track;
        CMidiEvent* event;
    };
    // Collected across the tracks first, because a program change in one track can apply to later
    // events in another.
    std::vector<Timed> timed;
    for (const auto& track : tracks)
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
            for (const auto& e : track->GetMeasureAt(m)->GetEvents())
                if (CMidiEvent* channelEvent = e->AsChannelEvent();
                    channelEvent && channelEvent->GetInstrument())
                    timed.push_back({e->GetAbsoluteTime(), track.get(), channelEvent});
    // The sort has to be stable: at equal ticks the collected order remains, so a program change
    // standing before a note in its track is seen before that note.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    // (port, channel) to the instrument of the latest program change there, per track and for the part.
    using Table = std::map<std::pair<int32_t, int32_t>, CMidiInstrument*>;
    std::map<const CMidiTrack*, Table> byTrack;
    Table wholePart;
    // The recorder may be null; the changes are then made directly and there is no step to open or
    // close.
    if (recorder)
        recorder->Begin(kIdsChangeMidiChannel);
    for (const Timed& t : timed) {
        CMidiInstrument* own = t.event->GetInstrument();
        // Port and channel of the event's present instrument. An instrument found under this key
        // has the same two, so a change alters which instrument plays, not where it is sent.
        const std::pair<int32_t, int32_t> key{own->GetPort(), own->GetChannel()};
        if (t.event->GetStatus() == kStatusProgram) {
            // Entered for the track and for the part, so that tracks without a program change of
            // their own can use it too.
            byTrack[t.track][key] = own;
            wholePart[key] = own;
            continue;
        }
        if (t.event->GetStatus() == kStatusNoteOff)
            continue;
        Table& trackTable = byTrack[t.track];
        // The track's own latest program change wins; the part's is used only where the track has
        // had none on this port and channel.
        auto found = trackTable.find(key);
        CMidiInstrument* latest = found != trackTable.end() ? found->second : nullptr;
        if (!latest)
            if (auto inPart = wholePart.find(key); inPart != wholePart.end())
                latest = inPart->second;
        // An event ahead of the first program change for its key finds nothing and keeps its
        // instrument.
        if (latest && latest != own)
            t.event->ChangeInstrument(recorder, latest);
    }
    if (recorder)
        recorder->End();
}

void CMidiTrack::UpdateEndOfTrack(COperationRecorder& recorder, bool toMeasureEnd) {
    if (!part)
        return;
    int32_t tick = 0;
    CMidiMeasure* at = nullptr;
    if (part->HasScorePart()) {
        // The end of the last column, reached with undo: the step that moved it gives it back.
        CMidiSystem* last = part->GetLastSystem();
        at = last ? last->GetMeasureOfTrack(this) : nullptr;
        tick = last ? last->GetEndTick() : 0;
    } else {
        // Without a score the end follows the content: the last used tick, or with `toMeasureEnd`
        // the end of the column it falls in.
        tick = GetLastUsedTick();
        at = FindMeasureAtTick(tick, true);
        // If no measure is found for the tick, the first one carries the end of track.
        if (!at)
            at = GetFirstMeasure();
        if (at && at->GetSystem() && toMeasureEnd)
            tick = at->GetSystem()->GetEndTick();
    }
    // A track without measures has nowhere to put the event.
    if (!at || !at->GetSystem())
        return;
    // One event is moved instead of a second being added. MoveTo does not call back here for an
    // end of track, so the calls end.
    if (endOfTrack) {
        endOfTrack->MoveTo(recorder, tick);
        return;
    }
    if (!Records(&recorder)) {
        SetEndOfTrack(tick);
        return;
    }
    // The operation counts from the column's start: with the end at 4000 in a column starting at
    // 3840, the time is 160.
    auto op = std::make_unique<COpMidiEventIns>(
        recorder.NextObjectId(), tick - at->GetSystem()->GetStartTick(), kStatusMeta, kMetaEndOfTrack);
    op->SetPathFromMeasure(at);
    recorder.Begin(kIdsInsertMidiEvent);
    recorder.Execute(std::move(op));
    recorder.End();
}

void CMidiInstrument::ChangeControllerValue(COperationRecorder& recorder, int32_t tick, int32_t controller,
                                            int32_t value) {
    CMidi* model = GetMidi();
    if (!model || tick < 0)
        return;
    recorder.Begin(kIdsChangeControllerValue);
    // In every track that plays through the instrument: its controller event at the tick, made when missing.
    for (int32_t p = 0; p < model->GetPartCount(); ++p) {
        CMidiPart* part = model->GetPart(p);
        for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            // Tracks that do not play through this instrument get no event, nor do those without a
            // measure at the tick.
            CMidiMeasure* measure =
                track->CountInstrumentUses(this) > 0 ? track->FindMeasureAtTick(tick, false) : nullptr;
            if (!measure || !measure->GetSystem())
                continue;
            CMidiControlEvent* found = nullptr;
            // The first event that agrees in controller, instrument and tick is taken, so further
            // ones at the same tick keep their values.
            for (const auto& e : measure->GetEvents())
                if (auto* c = dynamic_cast<CMidiControlEvent*>(e.get());
                    c && !found && c->GetController() == controller && c->GetInstrument() == this &&
                    c->GetAbsoluteTime() == tick)
                    found = c;
            // Done after the walk over the events, since an insertion changes the list being
            // walked.
            if (!found) {
                const int32_t id = recorder.NextObjectId();
                // Events are inserted with a time relative to their column, whereas `tick` counts
                // from the start of the model.
                const int32_t time = tick - measure->GetSystem()->GetStartTick();
                if (Records(&recorder)) {
                    auto op = std::make_unique<COpMidiEventIns>(id, time, kStatusControl, controller);
                    op->SetPathFromMeasure(measure);
                    recorder.Execute(std::move(op));
                } else {
                    InsertMidiEvent(measure, id, time, kStatusControl, controller);
                }
                // Found by its id; if the insertion gave nothing, this track is passed over and
                // the next one follows.
                found = dynamic_cast<CMidiControlEvent*>(measure->FindEventById(id));
                if (!found)
                    continue;
                // The bare event is tied to this instrument before it gets its value; without
                // this, the next call would not recognise it and would insert another.
                found->ChangeInstrument(&recorder, this);
            }
            // Found and new events get their value in the same way, bounded by ChangeControl, and
            // an equal value records nothing.
            found->ChangeControl(recorder, controller, value);
        }
    }
    recorder.End();
}
