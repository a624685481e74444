// Making events with undo: a bare event of a status through the insertion operation, then its values
// through the kinds' change operations, all in one step "Insert midi event"; and the copies of events
// that the views and the clipboard insert elsewhere.
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

constexpr int32_t kIdsInsertMidiEvent = 44181;

// One step "Insert midi event": the bare event, then `fill` on it when it is of the expected class.
template <class Kind, class Fill>
Kind* MakeInStep(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time, int32_t status,
                 int32_t subType, Fill&& fill) {
    recorder.Begin(kIdsInsertMidiEvent);
    auto* made = dynamic_cast<Kind*>(CreateTrackEventWithUndo(recorder, measure, time, status, subType));
    if (made)
        fill(*made);
    recorder.End();
    return made;
}

// A channel event of the kind, playing through the instrument.
template <class Kind, class Fill>
Kind* MakeChannelEvent(COperationRecorder& recorder, CMidiMeasure* measure, CMidiInstrument* instrument,
                       int32_t time, int32_t status, int32_t subType, Fill&& fill) {
    return MakeInStep<Kind>(recorder, measure, time, status, subType, [&](Kind& made) {
        made.ChangeInstrument(&recorder, instrument);
        fill(made);
    });
}

} // namespace

CMidiTrackEvent* CreateTrackEventWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                          int32_t status, int32_t subType) {
    CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
    // An event stands inside its measure's column.
    if (!column || time < 0 || time > column->GetLengthTicks())
        return nullptr;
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
    if (CMidiMeasure* first = column->GetTempoTrackMeasure(); !made && first)
        made = first->FindEventById(id);
    const bool endOfTrack = status == kStatusMeta && subType == kMetaEndOfTrack;
    if (CMidiTrack* track = made ? made->GetTrack() : nullptr; track && !endOfTrack)
        track->UpdateEndOfTrack(recorder, false);
    return made;
}

// --- channel events
// -----------------------------------------------------------------------------------------

CMidiChannelPressure* MakeChannelPressure(COperationRecorder& recorder, CMidiMeasure* measure,
                                          CMidiInstrument* instrument, int32_t time, int32_t pressure) {
    return MakeChannelEvent<CMidiChannelPressure>(
        recorder, measure, instrument, time, kStatusChannelPressure, 0,
        [&](CMidiChannelPressure& e) { e.ChangePressure(recorder, pressure); });
}

CMidiKeyPressure* MakeKeyPressure(COperationRecorder& recorder, CMidiMeasure* measure,
                                  CMidiInstrument* instrument, int32_t time, int32_t key, int32_t pressure) {
    return MakeChannelEvent<CMidiKeyPressure>(
        recorder, measure, instrument, time, kStatusKeyPressure, 0,
        [&](CMidiKeyPressure& e) { e.ChangeKey(recorder, pressure, key); });
}

CMidiControlEvent* MakeControlEvent(COperationRecorder& recorder, CMidiMeasure* measure,
                                    CMidiInstrument* instrument, int32_t time, int32_t controller,
                                    int32_t value) {
    return MakeChannelEvent<CMidiControlEvent>(
        recorder, measure, instrument, time, kStatusControl, std::clamp(controller, 0, 127),
        [&](CMidiControlEvent& e) { e.ChangeControl(recorder, controller, value); });
}

CMidiPitchBend* MakePitchBend(COperationRecorder& recorder, CMidiMeasure* measure,
                              CMidiInstrument* instrument, int32_t time, int32_t bend) {
    return MakeChannelEvent<CMidiPitchBend>(recorder, measure, instrument, time, kStatusPitchBend, 0,
                                            [&](CMidiPitchBend& e) { e.ChangeBend(recorder, bend); });
}

CMidiProgramChange* MakeProgramChange(COperationRecorder& recorder, CMidiMeasure* measure,
                                      CMidiInstrument* instrument, int32_t time, bool automatic) {
    return MakeChannelEvent<CMidiProgramChange>(
        recorder, measure, instrument, time, kStatusProgram, 0, [&](CMidiProgramChange& e) {
            // The event plays the instrument's program.
            const int32_t program = instrument ? instrument->GetProgram() : 0;
            if (!Records(&recorder)) {
                e.SetAutomatic(automatic);
                e.SetProgram(program);
                return;
            }
            auto op = std::make_unique<COpMidiPChChg>(MidiProgramValue{e.GetProgram(), false},
                                                      MidiProgramValue{program, automatic});
            SetPathFromEvent(*op, e);
            recorder.Execute(std::move(op));
        });
}

CMidiNote* MakeNote(COperationRecorder& recorder, CMidiMeasure* measure, CMidiInstrument* instrument,
                    int32_t time, int32_t duration, int32_t pitch, int32_t velocity) {
    return MakeChannelEvent<CMidiNote>(recorder, measure, instrument, time, kStatusNoteOn, 0,
                                       [&](CMidiNote& e) {
                                           e.ChangeTiedDuration(recorder, duration);
                                           e.ChangePitchAndVelocity(recorder, pitch, velocity);
                                       });
}

CMidiNote* CMidiNote::InsertContinuation(COperationRecorder& recorder, CMidiMeasure* target, int32_t time,
                                         int32_t length) {
    CMidiNote* made = MakeNote(recorder, target, instrument, time, length, pitch, velocity);
    if (made)
        made->SetVoice(voice);
    return made;
}

CMidiTrackEvent* CMidiChannelPressure::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                  int32_t time) {
    return MakeChannelPressure(recorder, target, instrument, time, pressure);
}

CMidiTrackEvent* CMidiKeyPressure::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                              int32_t time) {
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

CMidiTrackEvent* CMidiProgramChange::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                int32_t time) {
    // On a measure of the score the copy is the musician's own program change.
    return MakeProgramChange(recorder, target, instrument, time, !(target && target->GetScoreObject()));
}

CMidiTrackEvent* CMidiNote::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) {
    return InsertContinuation(recorder, target, time, duration);
}

// --- meta and system events
// ---------------------------------------------------------------------------------

CMidiMetaData* InsertMetaDataWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const MidiBytes& bytes) {
    return MakeInStep<CMidiMetaData>(recorder, measure, time, kStatusMeta, type,
                                     [&](CMidiMetaData& e) { e.SetDataWithUndo(recorder, bytes); });
}

CMidiMetaNumber* InsertMetaNumberWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                          int32_t time, uint32_t value) {
    return MakeInStep<CMidiMetaNumber>(recorder, measure, time, kStatusMeta, type,
                                       [&](CMidiMetaNumber& e) { e.SetValueWithUndo(recorder, value); });
}

CMidiMetaSMPTE* InsertSMPTEWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                    const uint8_t values[5]) {
    return MakeInStep<CMidiMetaSMPTE>(recorder, measure, time, kStatusMeta, kMetaSmpte,
                                      [&](CMidiMetaSMPTE& e) { e.SetOffsetWithUndo(recorder, values); });
}

CMidiMetaText* InsertMetaTextWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const std::string& text) {
    return MakeInStep<CMidiMetaText>(recorder, measure, time, kStatusMeta, type,
                                     [&](CMidiMetaText& e) { e.SetTextWithUndo(recorder, text); });
}

CMidiMetaKeySignature* InsertKeySignatureWithUndo(COperationRecorder& recorder, CMidiMeasure* measure,
                                                  int32_t time, int32_t count, int32_t mode) {
    return MakeInStep<CMidiMetaKeySignature>(
        recorder, measure, time, kStatusMeta, kMetaKeySignature,
        [&](CMidiMetaKeySignature& e) { e.SetKeySignatureWithUndo(recorder, count, mode); });
}

CMidiTempo* InsertTempoWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                int32_t microseconds) {
    return MakeInStep<CMidiTempo>(recorder, measure, time, kStatusMeta, kMetaTempo,
                                  [&](CMidiTempo& e) { e.SetTempoWithUndo(recorder, microseconds); });
}

CMidiTimeSignature* InsertTimeSignatureWithUndo(COperationRecorder& recorder, CMidiMeasure* measure,
                                                int32_t time, int32_t numerator, int32_t denominator,
                                                int32_t clocks, int32_t thirtySeconds) {
    CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
    // The column keeps one signature event; it stands at the column's start.
    if (CMidiTrackEvent* own = column ? column->GetTimeSignatureEvent() : nullptr) {
        recorder.Begin(kIdsInsertMidiEvent);
        column->ChangeTimeSignatureWithUndo(recorder, numerator, denominator, clocks, thirtySeconds);
        recorder.End();
        return dynamic_cast<CMidiTimeSignature*>(own);
    }
    return MakeInStep<CMidiTimeSignature>(
        recorder, measure, time, kStatusMeta, kMetaTimeSignature, [&](CMidiTimeSignature&) {
            column->ChangeTimeSignatureWithUndo(recorder, numerator, denominator, clocks, thirtySeconds);
        });
}

CMidiSysExEvent* InsertSysExWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                     const MidiBytes& bytes) {
    return MakeInStep<CMidiSysExEvent>(recorder, measure, time, kStatusSysEx, 0,
                                       [&](CMidiSysExEvent& e) { e.SetDataWithUndo(recorder, bytes); });
}

CMidiSysExEvent* InsertSysCommonWithUndo(COperationRecorder& recorder, int32_t kind, CMidiMeasure* measure,
                                         int32_t time, const MidiBytes& bytes) {
    return MakeInStep<CMidiSysExEvent>(recorder, measure, time, kStatusSysCommon, kind,
                                       [&](CMidiSysExEvent& e) { e.SetDataWithUndo(recorder, bytes); });
}

CMidiTrackEvent* CreateEndOfTrackWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time) {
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
            if (!Records(&recorder)) {
                e.SetInstrument(instrument);
                return;
            }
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
    return InsertTempoWithUndo(recorder, target, time, microseconds);
}

CMidiTrackEvent* CMidiTimeSignature::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                                int32_t time) {
    int32_t numerator = 4, denominator = 4, clocks = 24, thirtySeconds = 8;
    GetValues(numerator, denominator, clocks, thirtySeconds);
    return InsertTimeSignatureWithUndo(recorder, target, time, numerator, denominator, clocks, thirtySeconds);
}

CMidiTrackEvent* CMidiSysExEvent::InsertCopy(COperationRecorder& recorder, CMidiMeasure* target,
                                             int32_t time) {
    return status == kStatusSysCommon
               ? InsertSysCommonWithUndo(recorder, GetSubType(), target, time, GetData())
               : InsertSysExWithUndo(recorder, target, time, GetData());
}
