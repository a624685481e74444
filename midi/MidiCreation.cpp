// Making events with undo: a bare event of a status through the insertion operation, then its values
// through the kinds' change operations, all in one step "Insert midi event"; and the copies of events
// that the views and the clipboard insert elsewhere.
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
#include "notation/MidiChunks.h"
#include "notation/TempoChunks.h"
#include "score/Measure.h"
#include "score/System.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// The same number as kIdsInsertMidiEvent in MidiEditing.cpp, where the step that adds an end of
// track carries it. Change the two together, or one kind of edit shows under two captions.
constexpr int32_t kIdsInsertMidiEvent = 44181;
// Tempo events count microseconds per quarter; the score's tempo marks count beats of a note value.
constexpr int32_t kMicrosecondsPerMinute = 60000000;
// Passed with zero dots to the tempo mark, so that the beats per minute worked out from
// kMicrosecondsPerMinute are counted in quarters.
constexpr int kQuarterNoteValue = 4;

// One step "Insert midi event": the bare event, then `fill` on it when it is of the expected class.
template <class Kind, class Fill>
Kind* MakeInStep(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time, int32_t status,
                 int32_t subType, Fill&& fill) {
    // Opened before the insertion, so that the bare event, the end of track that moves with it and
    // the values set by `fill` are undone together.
    recorder.Begin(kIdsInsertMidiEvent);
    // A refused insertion and an event of another class both come out as null; `fill` is then
    // skipped and the caller gets null.
    auto* made = dynamic_cast<Kind*>(CreateTrackEventWithUndo(recorder, measure, time, status, subType));
    if (made)
        fill(*made);
    // Reached on the failing path too, since nothing returns between Begin and End; the pair must
    // stay balanced.
    recorder.End();
    return made;
}

// The score measure of a measure whose column belongs to the score too: what is made there is made in
// the score, which renders the event. Null for a measure of the MIDI road.
CMeasure* ScoreMeasureOf(const CMidiMeasure* measure) {
    // A null measure yields null here, so the insertion functions may pass theirs on unchecked. A
    // result that is not null in turn proves that the measure and its column exist.
    const CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
    if (!column || !dynamic_cast<CSystem*>(column->GetScoreObject()))
        return nullptr;
    return dynamic_cast<CMeasure*>(measure->GetScoreObject());
}

// Climbs from the measure over its track and part, giving null at the first gap. Callers fetch the
// model before they change the score, while the measure can still be asked.
CMidi* ModelOf(const CMidiMeasure* measure) {
    const CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    const CMidiPart* part = track ? track->GetPart() : nullptr;
    return part ? part->GetModel() : nullptr;
}

// The score road of an insertion: `make` (score measure, score position) makes the score object in one
// step "Insert midi event"; the model renders it at once and the rendered event is returned. The MIDI
// measure may be made anew by the rendering, so nothing of it is used afterwards.
template <class Kind, class Make>
Kind* MakeInScore(COperationRecorder& recorder, CMidiMeasure* measure, CMeasure* scoreMeasure, int32_t time,
                  Make&& make) {
    // Used without a null check: callers come here with a score measure from ScoreMeasureOf, which
    // has already found the measure's column.
    CMidiSystem* column = measure->GetSystem();
    // The column's end itself is allowed: in a column of 1920 ticks, 1920 passes and 1921 is
    // refused. The test stands before Begin, so a refusal leaves no empty step.
    if (time < 0 || time > column->GetLengthTicks())
        return nullptr;
    // Taken now because the flush below may remake the measure from which the model is reached.
    CMidi* model = ModelOf(measure);
    recorder.Begin(kIdsInsertMidiEvent);
    // `time` counts ticks from the column's start; the score wants its own durations, so `make`
    // receives the converted position.
    CScoreSyncObject* made = make(*scoreMeasure, column->TicksToScoreDuration(time));
    recorder.End();
    // The flush has to come before the return: until the model has rendered the change, the new
    // score object has no event to hand back.
    if (model)
        model->FlushScoreChanges();
    // Null when nothing was made, when the object has no rendered event, or when that event is of
    // another class.
    return made ? dynamic_cast<Kind*>(made->GetMidiObject()) : nullptr;
}

// A meta event of the score: a meta chunk of the type and data.
template <class Kind>
Kind* MakeMetaInScore(COperationRecorder& recorder, CMidiMeasure* measure, CMeasure* scoreMeasure,
                      int32_t time, int32_t type, const MidiBytes& bytes) {
    // The captures are references, which holds because MakeInScore calls the lambda before it
    // returns and does not keep it.
    return MakeInScore<Kind>(recorder, measure, scoreMeasure, time, [&](CMeasure& m, int32_t position) {
        return CreateMetaEventWithUndo(&recorder, &m, recorder.NextObjectId(), type, position, bytes);
    });
}

// A system event of the score: a system-exclusive chunk of the status and data.
CMidiSysExEvent* MakeSysExInScore(COperationRecorder& recorder, CMidiMeasure* measure, CMeasure* scoreMeasure,
                                  int32_t time, int32_t status, const MidiBytes& bytes) {
    return MakeInScore<CMidiSysExEvent>(
        recorder, measure, scoreMeasure, time, [&](CMeasure& m, int32_t position) {
            // The status is stored with the bytes, so one chunk kind serves both system-exclusive
            // and system-common events; the two callers differ in the status they pass.
            return CreateSysExEventWithUndo(&recorder, &m, recorder.NextObjectId(), status, position, bytes);
        });
}

// The data a meta event of the kind writes for its values (the score keeps a meta event as its bytes).
template <class Kind, class Fill> MidiBytes MetaBytes(int32_t type, Fill&& fill) {
    // A throwaway event outside any measure. `fill` uses the plain setters on it, since nothing
    // here belongs to the document and nothing must be recorded; its bytes are returned by value
    // before it goes.
    Kind prototype(0, type);
    fill(prototype);
    return prototype.GetData();
}

// A channel event of the kind, playing through the instrument.
template <class Kind, class Fill>
Kind* MakeChannelEvent(COperationRecorder& recorder, CMidiMeasure* measure, CMidiInstrument* instrument,
                       int32_t time, int32_t status, int32_t subType, Fill&& fill) {
    // The instrument is set before `fill` runs, so the values are given to an event that already
    // plays through it. Both changes nest in the step MakeInStep has opened.
    return MakeInStep<Kind>(recorder, measure, time, status, subType, [&](Kind& made) {
        made.ChangeInstrument(&recorder, instrument);
        fill(made);
    });
}

} // namespace

// Inserts a bare event and finds it again by its id. Returns null when the measure has no column,
// when the time lies outside the column, or when the insertion fails. The values are left to the
// caller, who should hold a step open around both.
CMidiTrackEvent* CreateTrackEventWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                          int32_t status, int32_t subType) {
    // A null measure gives a null column and is refused by the test below, so callers need not
    // check.
    CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
    // An event stands inside its measure's column.
    if (!column || time < 0 || time > column->GetLengthTicks())
        return nullptr;
    // The id is drawn before the insertion because Execute reports only success: the id is the one
    // handle by which the new event can be found afterwards.
    const int32_t id = recorder.NextObjectId();
    if (Records(&recorder)) {
        auto op = std::make_unique<COpMidiEventIns>(id, time, status, subType);
        op->SetPathFromMeasure(measure);
        if (!recorder.Execute(std::move(op)))
            return nullptr;
    } else if (!InsertMidiEvent(measure, id, time, status, subType)) {
        return nullptr;
    }
    // Tempo and time signatures land in the part's first track.
    CMidiTrackEvent* made = measure->FindEventById(id);
    // A tempo inserted through a measure of the third track is not found there, so the search goes
    // on in the first track's measure of the same column.
    if (CMidiMeasure* first = column->GetTempoTrackMeasure(); !made && first)
        made = first->FindEventById(id);
    // An end of track stays at the time it was asked for. Updating after it would move it to the
    // tick UpdateEndOfTrack works out.
    const bool endOfTrack = status == kStatusMeta && subType == kMetaEndOfTrack;
    // The track is taken from the event, not from `measure`, because the event may have landed in
    // the part's first track.
    if (CMidiTrack* track = made ? made->GetTrack() : nullptr; track && !endOfTrack)
        track->UpdateEndOfTrack(recorder, false);
    return made;
}

// --- channel events
// -----------------------------------------------------------------------------------------

CMidiChannelPressure* MakeChannelPressure(COperationRecorder& recorder, CMidiMeasure* measure,
                                          CMidiInstrument* instrument, int32_t time, int32_t pressure) {
    // The subtype is 0 because the status alone determines the event. The pressure is bounded to
    // 0..127 by ChangePressure.
    return MakeChannelEvent<CMidiChannelPressure>(
        recorder, measure, instrument, time, kStatusChannelPressure, 0,
        [&](CMidiChannelPressure& e) { e.ChangePressure(recorder, pressure); });
}

CMidiKeyPressure* MakeKeyPressure(COperationRecorder& recorder, CMidiMeasure* measure,
                                  CMidiInstrument* instrument, int32_t time, int32_t key, int32_t pressure) {
    // ChangeKey takes the pressure before the key, the reverse of this function's parameters;
    // swapping them would compile without a warning, as both are integers.
    return MakeChannelEvent<CMidiKeyPressure>(
        recorder, measure, instrument, time, kStatusKeyPressure, 0,
        [&](CMidiKeyPressure& e) { e.ChangeKey(recorder, pressure, key); });
}

CMidiControlEvent* MakeControlEvent(COperationRecorder& recorder, CMidiMeasure* measure,
                                    CMidiInstrument* instrument, int32_t time, int32_t controller,
                                    int32_t value) {
    // The controller is the subtype of the bare event, so it is bounded here already and not just
    // in ChangeControl. Controller 130 with value 200 is inserted as 127 and then gets the value
    // 127.
    return MakeChannelEvent<CMidiControlEvent>(
        recorder, measure, instrument, time, kStatusControl, std::clamp(controller, 0, 127),
        [&](CMidiControlEvent& e) { e.ChangeControl(recorder, controller, value); });
}

CMidiPitchBend* MakePitchBend(COperationRecorder& recorder, CMidiMeasure* measure,
                              CMidiInstrument* instrument, int32_t time, int32_t bend) {
    // The bend is signed with 0 as the centre; ChangeBend brings a value outside -8192..8191 to
    // the nearer end.
    return MakeChannelEvent<CMidiPitchBend>(recorder, measure, instrument, time, kStatusPitchBend, 0,
                                            [&](CMidiPitchBend& e) { e.ChangeBend(recorder, bend); });
}

CMidiProgramChange* MakeProgramChange(COperationRecorder& recorder, CMidiMeasure* measure,
                                      CMidiInstrument* instrument, int32_t time, bool automatic) {
    // ChangeProgram would not do here: it cannot set the automatic flag, and on an automatic event
    // it passes the value to the instrument instead.
    return MakeChannelEvent<CMidiProgramChange>(
        recorder, measure, instrument, time, kStatusProgram, 0, [&](CMidiProgramChange& e) {
            // The event plays the instrument's program.
            const int32_t program = instrument ? instrument->GetProgram() : 0;
            // Without a history both values are set on the event directly, and no operation is
            // built.
            if (!Records(&recorder)) {
                e.SetAutomatic(automatic);
                e.SetProgram(program);
                return;
            }
            // The old value describes the bare event, not automatic and with whatever program it
            // has; the new one sets program and flag together, so one undo takes both back.
            auto op = std::make_unique<COpMidiPChChg>(MidiProgramValue{e.GetProgram(), false},
                                                      MidiProgramValue{program, automatic});
            // The operation finds its event by this path, so it must be set before the operation
            // is handed over.
            SetPathFromEvent(*op, e);
            recorder.Execute(std::move(op));
        });
}

CMidiNote* MakeNote(COperationRecorder& recorder, CMidiMeasure* measure, CMidiInstrument* instrument,
                    int32_t time, int32_t duration, int32_t pitch, int32_t velocity) {
    // Note-on is the status of the whole note; its length is a value of the event and not a
    // separate note-off made here.
    return MakeChannelEvent<CMidiNote>(recorder, measure, instrument, time, kStatusNoteOn, 0,
                                       [&](CMidiNote& e) {
                                           // The length is that of the whole tie chain, as
                                           // ChangeTiedDuration compares and sets the tied
                                           // duration; a negative one becomes 0.
                                           e.ChangeTiedDuration(recorder, duration);
                                           // One call for both values, so that a note inserted
                                           // with undo gets them through a single operation.
                                           e.ChangePitchAndVelocity(recorder, pitch, velocity);
                                       });
}

CMidiNote* CMidiNote::InsertContinuation(COperationRecorder& recorder, CMidiMeasure* target, int32_t time,
                                         int32_t length) {
    // The new note takes its instrument, pitch and velocity from this one; time and length come
    // from the caller. This note is not changed.
    CMidiNote* made = MakeNote(recorder, target, instrument, time, length, pitch, velocity);
    // MakeNote has no parameter for the voice, so it is carried over afterwards, provided a note
    // was made.
    if (made)
        made->SetVoice(voice);
    return made;
}

// Like the other copies below, it reads this event's fields and goes through the ordinary
// insertion, so the copy has an id of its own and can be undone. It plays through the same
// instrument object, which is not duplicated.
CMidiTrackEvent* CMidiChannelPressure::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                  int32_t time) {
    return MakeChannelPressure(recorder, target, instrument, time, pressure);
}

CMidiTrackEvent* CMidiKeyPressure::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                              int32_t time) {
    // The key goes first here, unlike in ChangeKey.
    return MakeKeyPressure(recorder, target, instrument, time, key, pressure);
}

CMidiTrackEvent* CMidiControlEvent::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                               int32_t time) {
    return MakeControlEvent(recorder, target, instrument, time, controller, value);
}

CMidiTrackEvent* CMidiPitchBend::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                            int32_t time) {
    return MakePitchBend(recorder, target, instrument, time, bend);
}

// The copy's automatic flag comes from the target, not from this event. A null target would make
// it automatic, but the insertion refuses a null measure, so nothing is made.
CMidiTrackEvent* CMidiProgramChange::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                int32_t time) {
    // On a measure of the score the copy is the musician's own program change.
    return MakeProgramChange(recorder, target, instrument, time, !(target && target->GetScoreObject()));
}

CMidiTrackEvent* CMidiNote::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) {
    // `duration` is this note's own part of a tie chain, not the chain's whole length. For a note
    // of 960 ticks tied to one of 480, the copy lasts 960.
    return InsertContinuation(recorder, target, time, duration);
}

// --- meta and system events
// ---------------------------------------------------------------------------------

CMidiMetaData* InsertMetaDataWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const MidiBytes& bytes) {
    // The road is chosen once, by the measure: score measures get a chunk that the model renders,
    // others get the event itself. The meta and system insertions below, except the end of track,
    // choose likewise.
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure))
        return MakeMetaInScore<CMidiMetaData>(recorder, measure, scoreMeasure, time, type, bytes);
    // The meta type serves as the subtype, from which the class of the bare event follows; if that
    // is not CMidiMetaData the result is null.
    return MakeInStep<CMidiMetaData>(recorder, measure, time, kStatusMeta, type,
                                     [&](CMidiMetaData& e) { e.SetDataWithUndo(recorder, bytes); });
}

CMidiMetaNumber* InsertMetaNumberWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                          int32_t time, uint32_t value) {
    // The score stores bytes, so the number is first encoded by a temporary event of the kind. On
    // the other road the event takes the number itself.
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure))
        return MakeMetaInScore<CMidiMetaNumber>(
            recorder, measure, scoreMeasure, time, type,
            MetaBytes<CMidiMetaNumber>(type, [&](CMidiMetaNumber& e) { e.SetValue(value); }));
    return MakeInStep<CMidiMetaNumber>(recorder, measure, time, kStatusMeta, type,
                                       [&](CMidiMetaNumber& e) { e.SetValueWithUndo(recorder, value); });
}

CMidiMetaSMPTE* InsertSMPTEWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                    const uint8_t values[5]) {
    // `values` is a plain pointer despite its declared size, and five bytes are read from it, so
    // the caller has to supply five.
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure))
        return MakeMetaInScore<CMidiMetaSMPTE>(recorder, measure, scoreMeasure, time, kMetaSmpte,
                                               MidiBytes(values, values + 5));
    return MakeInStep<CMidiMetaSMPTE>(recorder, measure, time, kStatusMeta, kMetaSmpte,
                                      [&](CMidiMetaSMPTE& e) { e.SetOffsetWithUndo(recorder, values); });
}

CMidiMetaText* InsertMetaTextWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const std::string& text) {
    // Text does not take the road through bytes: the score has a creation function of its own for
    // it, which receives the string.
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure))
        return MakeInScore<CMidiMetaText>(
            recorder, measure, scoreMeasure, time, [&](CMeasure& m, int32_t at) {
                return CreateMetaTextEventWithUndo(&recorder, &m, recorder.NextObjectId(), type, at, text);
            });
    return MakeInStep<CMidiMetaText>(recorder, measure, time, kStatusMeta, type,
                                     [&](CMidiMetaText& e) { e.SetTextWithUndo(recorder, text); });
}

CMidiMetaKeySignature* InsertKeySignatureWithUndo(COperationRecorder& recorder, CMidiMeasure* measure,
                                                  int32_t time, int32_t count, int32_t mode) {
    // The score's key signature stands at the measure's start; the model renders it at once.
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure)) {
        // Fetched before the change because the flush may make the MIDI measure anew.
        CMidi* model = ModelOf(measure);
        recorder.Begin(kIdsInsertMidiEvent);
        // For a score measure this call sets the score's key and does not come back here. For
        // other measures ChangeKeySignature itself calls this function, which then takes the road
        // at the end, so the two do not loop.
        measure->ChangeKeySignature(recorder, count, mode);
        recorder.End();
        if (model)
            model->FlushScoreChanges();
        // Reached again through the score measure, as `measure` may no longer exist after the
        // flush. The key event is looked for at time 0, whatever `time` was.
        auto* rendered = dynamic_cast<CMidiMeasure*>(scoreMeasure->GetMidiObject());
        return rendered ? dynamic_cast<CMidiMetaKeySignature*>(
                              rendered->FindFirstMatching(0, kStatusMeta, kMetaKeySignature))
                        : nullptr;
    }
    return MakeInStep<CMidiMetaKeySignature>(
        recorder, measure, time, kStatusMeta, kMetaKeySignature,
        [&](CMidiMetaKeySignature& e) { e.SetKeySignatureWithUndo(recorder, count, mode); });
}

CMidiTempo* InsertTempoWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                int32_t microseconds) {
    // The score plays a tempo through a tempo mark of quarters per minute.
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure)) {
        // Guards the division below, and refuses before a step is opened.
        if (microseconds <= 0)
            return nullptr;
        // Whole quarters per minute, rounded down: 500000 gives 120, 700000 gives 85. A quarter
        // longer than a minute would give 0 and is raised to 1.
        const int bpm = std::max(kMicrosecondsPerMinute / microseconds, 1);
        return MakeInScore<CMidiTempo>(recorder, measure, scoreMeasure, time, [&](CMeasure& m, int32_t at) {
            CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&recorder, &m, 0, recorder.NextObjectId());
            if (mark) {
                mark->SetTempoWithUndo(&recorder, kQuarterNoteValue, 0, bpm);
                // `measure` can still be used at this point: the rendering that may remake it runs
                // in MakeInScore after the step has ended.
                mark->MoveToMidiTime(&recorder, measure, at);
            }
            return mark;
        });
    }
    // Here the exact microseconds are kept, whereas the score road rounds to whole quarters per
    // minute.
    return MakeInStep<CMidiTempo>(recorder, measure, time, kStatusMeta, kMetaTempo,
                                  [&](CMidiTempo& e) { e.SetTempoWithUndo(recorder, microseconds); });
}

CMidiTimeSignature* InsertTimeSignatureWithUndo(COperationRecorder& recorder, CMidiMeasure* measure,
                                                int32_t time, int32_t numerator, int32_t denominator,
                                                int32_t clocks, int32_t thirtySeconds) {
    // Null for a null measure. The score branch may still use it unchecked, because ScoreMeasureOf
    // gives a measure only when the column exists.
    CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
    // A column of the score takes the signature in its score column, which renders the event.
    if (auto* scoreColumn =
            ScoreMeasureOf(measure) ? dynamic_cast<CSystem*>(column->GetScoreObject()) : nullptr) {
        CMidi* model = ModelOf(measure);
        recorder.Begin(kIdsInsertMidiEvent);
        // Numerator and denominator are what the score takes; `clocks` and `thirtySeconds` have no
        // part on this road.
        column->ChangeTimeSignature(recorder, numerator, denominator);
        recorder.End();
        if (model)
            model->FlushScoreChanges();
        // The column is looked up again through its score counterpart, since the flush may have
        // replaced it.
        auto* rendered = dynamic_cast<CMidiSystem*>(scoreColumn->GetMidiObject());
        return rendered ? dynamic_cast<CMidiTimeSignature*>(rendered->GetTimeSignatureEvent()) : nullptr;
    }
    // The column keeps one signature event; it stands at the column's start.
    if (CMidiTrackEvent* own = column ? column->GetTimeSignatureEvent() : nullptr) {
        recorder.Begin(kIdsInsertMidiEvent);
        // The existing event takes the new values instead of a second one being added. A signature
        // the column refuses leaves the old values, and the event is returned all the same.
        column->ChangeTimeSignatureWithUndo(recorder, numerator, denominator, clocks, thirtySeconds);
        recorder.End();
        return dynamic_cast<CMidiTimeSignature*>(own);
    }
    return MakeInStep<CMidiTimeSignature>(
        recorder, measure, time, kStatusMeta, kMetaTimeSignature, [&](CMidiTimeSignature&) {
            // The values are set through the column, which keeps the signature, so the event
            // argument is not needed. `column` cannot be null here, as CreateTrackEventWithUndo
            // makes no event without one.
            column->ChangeTimeSignatureWithUndo(recorder, numerator, denominator, clocks, thirtySeconds);
        });
}

CMidiSysExEvent* InsertSysExWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                     const MidiBytes& bytes) {
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure))
        return MakeSysExInScore(recorder, measure, scoreMeasure, time, kStatusSysEx, bytes);
    return MakeInStep<CMidiSysExEvent>(recorder, measure, time, kStatusSysEx, 0,
                                       [&](CMidiSysExEvent& e) { e.SetDataWithUndo(recorder, bytes); });
}

CMidiSysExEvent* InsertSysCommonWithUndo(COperationRecorder& recorder, int32_t kind, CMidiMeasure* measure,
                                         int32_t time, const MidiBytes& bytes) {
    if (CMeasure* scoreMeasure = ScoreMeasureOf(measure))
        return MakeSysExInScore(recorder, measure, scoreMeasure, time, kStatusSysCommon, bytes);
    // `kind` is the subtype of the bare event, the same value that InsertCopy reads back with
    // GetSubType.
    return MakeInStep<CMidiSysExEvent>(recorder, measure, time, kStatusSysCommon, kind,
                                       [&](CMidiSysExEvent& e) { e.SetDataWithUndo(recorder, bytes); });
}

CMidiTrackEvent* CreateEndOfTrackWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time) {
    // Nothing is filled in, as the event has no value beyond its time. There is no score road: it
    // is made in the MIDI model even in a column of the score.
    return MakeInStep<CMidiMetaEOT>(recorder, measure, time, kStatusMeta, kMetaEndOfTrack,
                                    [](CMidiMetaEOT&) {});
}

CMidiTrackEvent* CMidiMetaData::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) {
    return InsertMetaDataWithUndo(recorder, metaType, target, time, data);
}

CMidiTrackEvent* CMidiMetaNumber::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                             int32_t time) {
    return InsertMetaNumberWithUndo(recorder, metaType, target, time, value);
}

CMidiTrackEvent* CMidiMetaSMPTE::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                            int32_t time) {
    // The stored offset must hold the five bytes that InsertSMPTEWithUndo reads.
    return InsertSMPTEWithUndo(recorder, target, time, offset);
}

CMidiTrackEvent* CMidiMetaText::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) {
    return InsertMetaTextWithUndo(recorder, metaType, target, time, GetText());
}

CMidiTrackEvent* CMidiInstrumentNameText::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                     int32_t time) {
    // The copy names the same instrument; its text comes from the instrument.
    return MakeInStep<CMidiInstrumentNameText>(
        recorder, target, time, kStatusMeta, kMetaInstrumentName, [&](CMidiInstrumentNameText& e) {
            // Without a history the instrument is set directly, as in MakeProgramChange.
            if (!Records(&recorder)) {
                e.SetInstrument(instrument);
                return;
            }
            // Operations name instruments by id, with 0 for none. The old value is 0, so undo
            // leaves the event without an instrument before the insertion itself is undone.
            auto op = std::make_unique<COpMidiTextInstrChg>(0, instrument ? instrument->GetId() : 0);
            SetPathFromEvent(*op, e);
            recorder.Execute(std::move(op));
        });
}

CMidiTrackEvent* CMidiMetaKeySignature::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                   int32_t time) {
    return InsertKeySignatureWithUndo(recorder, target, time, count, mode);
}

CMidiTrackEvent* CMidiTempo::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) {
    // In a measure of the score the copy becomes a tempo mark, and its tempo is rounded to whole
    // quarters per minute.
    return InsertTempoWithUndo(recorder, target, time, microseconds);
}

CMidiTrackEvent* CMidiTimeSignature::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                int32_t time) {
    // Common time with the usual 24 clocks per click and 8 thirty-seconds per quarter; GetValues
    // writes over these through its reference parameters.
    int32_t numerator = 4, denominator = 4, clocks = 24, thirtySeconds = 8;
    GetValues(numerator, denominator, clocks, thirtySeconds);
    return InsertTimeSignatureWithUndo(recorder, target, time, numerator, denominator, clocks, thirtySeconds);
}

CMidiTrackEvent* CMidiSysExEvent::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                             int32_t time) {
    // System-common events keep their kind through the subtype; any other status is copied as
    // system-exclusive.
    return status == kStatusSysCommon
               ? InsertSysCommonWithUndo(recorder, GetSubType(), target, time, GetData())
               : InsertSysExWithUndo(recorder, target, time, GetData());
}
