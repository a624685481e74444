/*
 * Holds MIDI events as chunks of a measure, one class per kind around a shared event record, and
 * reads, writes, edits, pastes and deletes them. An edit copies the record, changes the copy and
 * hands it to COpMidiChunkChg, whose Apply ends in SetEventData; without a recorder the field and
 * byte setters call SetEventData directly. SetEventData then reports the measure to the MIDI model
 * if an event is linked. The creators insert a bare chunk first, find it by id and give it its
 * record as a second operation. RegisterMidiChunkKinds must have run before any of these inserts
 * can succeed.
 */
#include "notation/MidiChunks.h"

#include "notation/MeasureChunkOperations.h"
#include "platform/TextCodec.h"
#include "score/Measure.h"
#include "score/MidiSyncObject.h"
#include "score/ObjectFactory.h"
#include "score/Score.h"
#include "score/ScoreMidiModel.h"
#include "score/Staff.h"
#include "score/System.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <span>

namespace {

// A measure's length in positions.
constexpr int64_t kPositionsPerMeasure = CMeasureChunk::kPositionEnd;

// Step 1 and 2 of every creator: the insert, then the chunk found by id with the kind's class.
template <class Kind>
Kind* InsertAndFind(COperationRecorder* recorder, CMeasure* measure, uint32_t tag, int32_t id, int32_t kind) {
    // Null for a missing recorder or measure, for a failed insert, and when the chunk found under
    // the id is not of the requested class.
    if (!recorder || !measure)
        return nullptr;
    if (!recorder->Execute(std::make_unique<COpMeasureChunkIns>(measure, tag, 0, id, kind)))
        return nullptr;
    // The operation creates the chunk from its tag and hands out no pointer, so the chunk is
    // looked up by the id just given to it.
    return dynamic_cast<Kind*>(measure->FindChunkById(id));
}

template <class Kind>
Kind* Create(COperationRecorder* recorder, CMeasure* measure, uint32_t tag, int32_t id, int32_t kind,
             CMidiChunkEventData data) {
    Kind* chunk = InsertAndFind<Kind>(recorder, measure, tag, id, kind);
    if (!chunk)
        return nullptr;
    // The caller's record need not carry tag or type; both are filled in here from the arguments
    // used for the insert.
    data.tag = tag;
    data.eventType = kind;
    chunk->ApplyEventDataWithUndo(recorder, data);
    return chunk;
}

// What follows the voice in a kind's body, in file order.
enum class BodyField { Value, Param, ProgramByte, Data };

// Reading and writing both walk this list, so the two cannot drift apart; changing an order here
// changes the stored format. The arrays are static because the returned span only points to them.
// An unknown tag gives an empty list, and the body then ends after the voice.
std::span<const BodyField> BodyOf(uint32_t tag) {
    using enum BodyField;
    static constexpr BodyField kValue[] = {Value};
    static constexpr BodyField kValueParam[] = {Value, Param};
    static constexpr BodyField kParamValue[] = {Param, Value};
    static constexpr BodyField kParam[] = {Param};
    // The program number lives in param like the other kinds' parameters, but takes one byte in
    // the body where the others take four.
    static constexpr BodyField kProgram[] = {ProgramByte};
    static constexpr BodyField kData[] = {Data};
    switch (tag) {
    case kTagChanPressure:
        return kValue;
    case kTagKeyPressure:
        return kValueParam;
    case kTagControlEvent:
        return kParamValue;
    case kTagPitchBend:
        return kParam;
    case kTagProgramChange:
        return kProgram;
    case kTagMetaEvent:
    case kTagSysExEvent:
        return kData;
    default:
        return {};
    }
}

CMidiChunkEventData Record(int32_t time, int32_t voice, int32_t param, int32_t value,
                           std::vector<uint8_t> bytes = {}) {
    CMidiChunkEventData data;
    data.time = time;
    data.voice = voice;
    data.param = param;
    data.value = value;
    data.data = std::move(bytes);
    return data;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CMidiChunk

CMidiChunk::CMidiChunk(uint32_t tag, int32_t id, int32_t eventType) : CMeasureChunk(tag, id) {
    event_.tag = tag;
    event_.eventType = eventType;
}

void CMidiChunk::ReadBody(CZazReader& reader) {
    CMeasureChunk::ReadBody(reader);
    event_.tag = GetTag();
    event_.eventType = reader.ReadI32();
    event_.time = reader.ReadI32();
    // The byte is read as signed: 0xFF becomes -1, the voice the meta and system-exclusive
    // creators use, and WriteZazBody turns -1 into 0xFF again.
    event_.voice = static_cast<int8_t>(reader.ReadByte());
    for (BodyField field : BodyOf(GetTag())) {
        switch (field) {
        case BodyField::Value:
            event_.value = reader.ReadI32();
            break;
        case BodyField::Param:
            event_.param = reader.ReadI32();
            break;
        case BodyField::ProgramByte:
            event_.param = reader.ReadByte();
            break;
        case BodyField::Data:
            reader.ReadByteVector(event_.data);
            break;
        }
    }
}

void CMidiChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint32_t>(event_.eventType), 4);
    writer.WriteInt(static_cast<uint32_t>(event_.time), 4);
    writer.WriteInt(static_cast<uint8_t>(event_.voice), 1);
    for (BodyField field : BodyOf(GetTag())) {
        switch (field) {
        case BodyField::Value:
            writer.WriteInt(static_cast<uint32_t>(event_.value), 4);
            break;
        case BodyField::Param:
            writer.WriteInt(static_cast<uint32_t>(event_.param), 4);
            break;
        case BodyField::ProgramByte:
            writer.WriteInt(static_cast<uint8_t>(event_.param), 1);
            break;
        case BodyField::Data:
            writer.WriteByteVector(event_.data);
            break;
        }
    }
}

// Groups two records into one step. Undo runs backwards: the deletion's inverse re-creates the
// chunk by its id, then the event record finds it and fills it. Recorded after the deletion, the
// event would have no chunk to be read from.
bool CMidiChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (!Records(recorder))
        return CMeasureChunk::DeleteWithUndo(recorder, rect);
    recorder->Begin(kCaptionDeleteSymbol);
    // The re-created chunk is bare: undoing this record gives it its event back.
    recorder->Execute(std::make_unique<COpMidiChunkChg>(this, event_));
    const bool deleted = CMeasureChunk::DeleteWithUndo(recorder, rect);
    recorder->End();
    return deleted;
}

bool CMidiChunk::DetachFromMeasure(CMeasure* measure, bool deleteIt, CScoreObjectList* detached) {
    // A chunk only moved keeps its event: the measure it joins renders it again.
    IScoreMidiModel* midi = nullptr;
    // Only a deletion from the chunk's own measure removes the linked events.
    if (deleteIt && measure && measure == GetMeasure() && measure->GetScore())
        midi = measure->GetScore()->GetMidi();
    if (midi) {
        // A copy of the list, because a deleted event takes itself out of the symbol's own list,
        // which would upset a loop running over it.
        std::vector<CMidiSyncObject*> events;
        if (auto* control = dynamic_cast<IControlChange*>(this))
            events = control->MidiEvents();
        else if (CMidiSyncObject* event = GetMidiObject())
            events.push_back(event);
        for (CMidiSyncObject* event : events)
            midi->DeleteLinkedEvent(event);
    }
    return CMeasureChunk::DetachFromMeasure(measure, deleteIt, detached);
}

// An unchanged voice leaves no undo record; the other single-value setters below compare first as
// well.
void CMidiChunk::ChangeVoiceWithUndo(COperationRecorder* recorder, int voice) {
    if (voice != event_.voice)
        ApplyField(recorder, &CMidiChunkEventData::voice, voice);
}

// Both the undoable and the direct edits end here, so the rules for a record are kept in one
// place.
void CMidiChunk::SetEventData(const CMidiChunkEventData& data) {
    event_ = data;
    // The tag decides the layout of the body and belongs to the chunk, so a record made for
    // another kind cannot change it.
    event_.tag = GetTag();
    // Longer data is cut to the first kMaxDataBytes bytes without an error.
    if (event_.data.size() > kMaxDataBytes)
        event_.data.resize(kMaxDataBytes);
    ReportToMidi();
}

// Does nothing while the chunk stands in no measure or has no linked event, as is the case during
// loading or right after creation.
void CMidiChunk::ReportToMidi() {
    // The linked MIDI event takes the new record when the model renders the measure again.
    CMeasure* measure = GetMeasure();
    if (measure && GetLinkedEvent())
        if (CScore* score = measure->GetScore())
            if (IScoreMidiModel* midi = score->GetMidi())
                midi->ScoreChanged(measure->GetSystem() ? measure->GetSystem()->GetPart() : nullptr,
                                   measure->GetSystem(), measure);
}

bool CMidiChunk::ApplyEventDataWithUndo(COperationRecorder* recorder, const CMidiChunkEventData& data) {
    if (!recorder)
        return false;
    // With a step already open the change joins it, so that a creator or a compound edit is undone
    // as a whole.
    if (!recorder->IsStepOpen()) {
        // A caller without a step of its own still gets one.
        recorder->Begin(0);
        const bool done = recorder->Execute(std::make_unique<COpMidiChunkChg>(this, data));
        recorder->End();
        return done;
    }
    return recorder->Execute(std::make_unique<COpMidiChunkChg>(this, data));
}

// The member pointer selects the one field to change. The operation still stores the whole record,
// so undo brings back all fields together.
void CMidiChunk::ApplyField(COperationRecorder* recorder, int32_t CMidiChunkEventData::*field,
                            int32_t value) {
    CMidiChunkEventData data = event_;
    data.*field = value;
    if (recorder)
        ApplyEventDataWithUndo(recorder, data);
    else
        SetEventData(data);
}

void CMidiChunk::SetDataBytesWithUndo(COperationRecorder* recorder, const std::vector<uint8_t>& bytes) {
    CMidiChunkEventData data = event_;
    data.data = bytes;
    // Without a recorder the change is made at once and cannot be undone.
    if (recorder)
        ApplyEventDataWithUndo(recorder, data);
    else
        SetEventData(data);
}

// Changes time and position together and directly, without an undo record.
void CMidiChunk::SetTime(int32_t time) {
    event_.time = time;
    CMeasure* measure = GetMeasure();
    const int64_t length = measure ? measure->GetSystemMeasureLength() : 0;
    // Scales time to the measure: with a length of 3840, time 960 lands at a quarter of
    // kPositionEnd. The product is formed in 64 bits, as it can exceed 32. Without a measure or a
    // length the position is 0, which also avoids dividing by zero.
    SetPosition(length > 0 ? static_cast<int32_t>(int64_t(time) * kPositionsPerMeasure / length) : 0);
    ReportToMidi();
}

// A null midiSystem means that the chunk stays in its measure and only the time changes.
void CMidiChunk::MoveToTimeWithUndo(COperationRecorder* recorder, const CMidiSyncObject* midiSystem,
                                    int32_t time) {
    CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    if (midiSystem) {
        auto* system = dynamic_cast<CSystem*>(midiSystem->GetScoreObject());
        // The target is the measure of the same staff in the other system. If the system, staff or
        // measure is not found, nothing changes, not even the time.
        if (system != measure->GetSystem()) {
            CStaff* staff = measure->GetStaff();
            if (!staff || !system)
                return;
            CMeasure* target = system->GetMeasure(staff->GetIndex());
            if (!target)
                return;
            // The measure changes first, so the new time is applied to the chunk in the measure it
            // belongs to.
            ChangeMeasureWithUndo(recorder, target);
        }
    }
    if (time != event_.time)
        ApplyField(recorder, &CMidiChunkEventData::time, time);
}

CMidiSyncObject* CMidiChunk::GetLinkedEvent() const {
    return GetMidiObject();
}

// Does nothing without a recorder, so a paste is always undoable. The paste options are not used
// for these kinds.
void CMidiChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                               uint32_t, int32_t positionOffset) {
    if (!recorder || !IsPasted())
        return;
    int64_t position = int64_t(positionOffset) + GetPosition();
    // Walks on to the measure the shifted position falls into: 2.25 measure lengths advance two
    // measures and leave 0.25. A position of exactly kPositionEnd stays in its measure. Running
    // past the last measure ends the paste without a copy.
    while (measure && position > kPositionsPerMeasure) {
        measure = measure->GetNextSystemMeasure();
        position -= kPositionsPerMeasure;
    }
    if (!measure)
        return;
    CMidiChunkEventData record = event_;
    // The inverse of the scaling in SetTime, using the length of the measure reached: a quarter of
    // the positions in a measure of length 3840 gives time 960.
    record.time = static_cast<int32_t>(position * measure->GetSystemMeasureLength() / kPositionsPerMeasure);
    // The factory makes the copy's class from the tag.
    CMidiChunk* copy = Create<CMidiChunk>(recorder, measure, GetTag(), recorder->NextObjectId(),
                                          event_.eventType, std::move(record));
    // Keyed by the id of the original, so that the copy can be found from it.
    if (copy && map)
        map->Insert(GetId(), copy);
}

// ---------------------------------------------------------------------------------------------------------
// The kinds

CChanPressureChunk::CChanPressureChunk(int32_t id, uint32_t tag) : CMidiChunk(tag, id) {}

void CChanPressureChunk::SetValueWithUndo(COperationRecorder* recorder, int32_t value) {
    if (value != event_.value)
        ApplyField(recorder, &CMidiChunkEventData::value, value);
}

// A pressure chunk with one more field: the pressure stays in value, the key goes into param.
CKeyPressureChunk::CKeyPressureChunk(int32_t id) : CChanPressureChunk(id, kTagKeyPressure) {}

void CKeyPressureChunk::SetKeyWithUndo(COperationRecorder* recorder, int32_t key) {
    if (key != event_.param)
        ApplyField(recorder, &CMidiChunkEventData::param, key);
}

CControlEvChunk::CControlEvChunk(int32_t id) : CMidiChunk(kTagControlEvent, id) {}

// Control events keep their events in the IControlChange list, not in the chunk's single MIDI
// object. The first one stands for all, and null means that none is produced.
CMidiSyncObject* CControlEvChunk::GetLinkedEvent() const {
    return MidiEvents().empty() ? nullptr : MidiEvents().front();
}

// The controller number sits in param and is not touched by this.
void CControlEvChunk::OnMidiValueChanged(COperationRecorder* recorder, int value) {
    if (value != event_.value)
        ApplyField(recorder, &CMidiChunkEventData::value, value);
}

void CControlEvChunk::OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure*, int time) {
    // A move of the event itself into another column comes through MoveToTimeWithUndo with that column;
    // this hook keeps the chunk in its measure.
    MoveToTimeWithUndo(recorder, nullptr, time);
}

CPitchBendChunk::CPitchBendChunk(int32_t id) : CMidiChunk(kTagPitchBend, id) {}

void CPitchBendChunk::SetBendWithUndo(COperationRecorder* recorder, int32_t bend) {
    if (bend != event_.param)
        ApplyField(recorder, &CMidiChunkEventData::param, bend);
}

CProgramChangeChunk::CProgramChangeChunk(int32_t id) : CMidiChunk(kTagProgramChange, id) {}

void CProgramChangeChunk::SetProgramWithUndo(COperationRecorder* recorder, int32_t program) {
    // Only the low byte counts, because the body stores just one: 261 is compared and stored as 5,
    // so setting it on a chunk that holds 5 records nothing.
    if (uint8_t(program) != uint8_t(event_.param))
        ApplyField(recorder, &CMidiChunkEventData::param, program & 0xFF);
}

CMetaEvChunk::CMetaEvChunk(int32_t id, int32_t type) : CMidiChunk(kTagMetaEvent, id, type) {}

std::vector<uint8_t> CMetaEvChunk::TextToBytes(const std::string& text) {
    const std::string ansi = platform::Utf8ToAnsi(text);
    std::vector<uint8_t> bytes(ansi.begin(), ansi.end());
    // Cut here too, because SetText writes the bytes straight into the record and does not pass
    // through SetEventData. The limit counts converted bytes, not characters of the UTF-8 text.
    if (bytes.size() > kMaxDataBytes)
        bytes.resize(kMaxDataBytes);
    return bytes;
}

std::string CMetaEvChunk::GetText() const {
    return platform::AnsiToUtf8(std::string(event_.data.begin(), event_.data.end()));
}

// The plain setter: no undo record and no report to the MIDI model, unlike SetTextWithUndo.
void CMetaEvChunk::SetText(const std::string& text) {
    event_.data = TextToBytes(text);
}

void CMetaEvChunk::SetTextWithUndo(COperationRecorder* recorder, const std::string& text) {
    SetDataBytesWithUndo(recorder, TextToBytes(text));
}

CSysExEvChunk::CSysExEvChunk(int32_t id, int32_t status) : CMidiChunk(kTagSysExEvent, id, status) {}

// ---------------------------------------------------------------------------------------------------------
// Creators

CChanPressureChunk* CreatePressureWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                           int32_t time, int32_t voice, int32_t pressure) {
    return Create<CChanPressureChunk>(recorder, measure, kTagChanPressure, id, 0,
                                      Record(time, voice, 0, pressure));
}

// Pressure comes before key in this signature, while Record takes param, here the key, before
// value. All are int32_t, so a swap would compile.
CKeyPressureChunk* CreateKeyPressureWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                             int32_t time, int32_t voice, int32_t pressure, int32_t key) {
    return Create<CKeyPressureChunk>(recorder, measure, kTagKeyPressure, id, 0,
                                     Record(time, voice, key, pressure));
}

CControlEvChunk* CreateControlEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                            int32_t time, int32_t voice, int32_t controller, int32_t value) {
    return Create<CControlEvChunk>(recorder, measure, kTagControlEvent, id, 0,
                                   Record(time, voice, controller, value));
}

CPitchBendChunk* CreatePitchBendWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                         int32_t time, int32_t voice, int32_t bend) {
    // The bend is kept in param and value stays 0, matching the body, which holds only param for
    // this kind.
    return Create<CPitchBendChunk>(recorder, measure, kTagPitchBend, id, 0, Record(time, voice, bend, 0));
}

CProgramChangeChunk* CreateProgramChangeWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                                 int32_t time, int32_t voice, int32_t program) {
    // Masked to one byte as in SetProgramWithUndo, so that the record in memory equals what is
    // read back after saving.
    return Create<CProgramChangeChunk>(recorder, measure, kTagProgramChange, id, 0,
                                       Record(time, voice, program & 0xFF, 0));
}

CMetaEvChunk* CreateMetaEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                      int32_t type, int32_t time, const std::vector<uint8_t>& bytes) {
    // Voice -1: a meta event belongs to none of the voices. The type is passed as the kind value,
    // so it reaches the constructor and the record alike.
    return Create<CMetaEvChunk>(recorder, measure, kTagMetaEvent, id, type, Record(time, -1, 0, 0, bytes));
}

CMetaEvChunk* CreateMetaTextEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                          int32_t type, int32_t time, const std::string& text) {
    return CreateMetaEventWithUndo(recorder, measure, id, type, time, CMetaEvChunk::TextToBytes(text));
}

CSysExEvChunk* CreateSysExEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                        int32_t status, int32_t time, const std::vector<uint8_t>& bytes) {
    return Create<CSysExEvChunk>(recorder, measure, kTagSysExEvent, id, status,
                                 Record(time, -1, 0, 0, bytes));
}

// ---------------------------------------------------------------------------------------------------------

COpMidiChunkChg::COpMidiChunkChg(CMidiChunk* chunk, const CMidiChunkEventData& data) {
    SetPathFromMeasure(chunk ? chunk->GetMeasure() : nullptr);
    SetLevel(kChunk1, chunk);
    depth = 1;
    // The complete new record is kept beside the complete old one, data bytes included, so either
    // direction restores every field without looking at the chunk.
    newValue = data;
    if (chunk)
        oldValue = chunk->GetEventData();
}

void COpMidiChunkChg::Apply(CMidiChunk& chunk, const CMidiChunkEventData& data) {
    chunk.SetEventData(data);
}

void RegisterMidiChunkKinds(CObjectFactory& factory) {
    // Enters each kind in two registries: the object factory, which builds from tag and id, and
    // the creators used by COpMeasureChunkIns, which also pass the kind value. The maker is
    // captured by value because both closures outlive this call.
    const auto both = [&factory](uint32_t tag, auto make) {
        // The factory has no kind value to give and passes 0; ReadBody then takes the event type
        // from the stream.
        factory.Register(
            tag, [make](uint32_t, int32_t id) -> std::unique_ptr<CScoreObject> { return make(id, 0); });
        RegisterMeasureChunkCreator(tag, [make](int32_t id, int32_t kind) -> std::unique_ptr<CMeasureChunk> {
            return make(id, kind);
        });
    };
    both(kTagChanPressure, [](int32_t id, int32_t) { return std::make_unique<CChanPressureChunk>(id); });
    both(kTagKeyPressure, [](int32_t id, int32_t) { return std::make_unique<CKeyPressureChunk>(id); });
    both(kTagControlEvent, [](int32_t id, int32_t) { return std::make_unique<CControlEvChunk>(id); });
    both(kTagPitchBend, [](int32_t id, int32_t) { return std::make_unique<CPitchBendChunk>(id); });
    both(kTagProgramChange, [](int32_t id, int32_t) { return std::make_unique<CProgramChangeChunk>(id); });
    // Only the meta and system-exclusive kinds use the second argument, as event type and as
    // status; the five above ignore it.
    both(kTagMetaEvent, [](int32_t id, int32_t type) { return std::make_unique<CMetaEvChunk>(id, type); });
    both(kTagSysExEvent,
         [](int32_t id, int32_t status) { return std::make_unique<CSysExEvChunk>(id, status); });
}
