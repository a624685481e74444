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

namespace {

// A measure's length in positions.
constexpr int64_t kPositionsPerMeasure = CMeasureChunk::kPositionEnd;

bool Records(const COperationRecorder* recorder) {
    return recorder != nullptr && recorder->HasHistory();
}

// Step 1 and 2 of every creator: the insert, then the chunk found by id with the kind's class.
template <class Kind>
Kind* InsertAndFind(COperationRecorder* recorder, CMeasure* measure, uint32_t tag, int32_t id, int32_t kind) {
    if (!recorder || !measure)
        return nullptr;
    if (!recorder->Execute(std::make_unique<COpMeasureChunkIns>(measure, tag, 0, id, kind)))
        return nullptr;
    return dynamic_cast<Kind*>(measure->FindChunkById(id));
}

template <class Kind>
Kind* Create(COperationRecorder* recorder, CMeasure* measure, uint32_t tag, int32_t id, int32_t kind,
             CMidiChunkEventData data) {
    Kind* chunk = InsertAndFind<Kind>(recorder, measure, tag, id, kind);
    if (!chunk)
        return nullptr;
    data.tag = tag;
    data.eventType = kind;
    chunk->ApplyEventDataWithUndo(recorder, data);
    return chunk;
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
    event_.voice = static_cast<int8_t>(reader.ReadByte());
    ReadKindBody(reader);
}

void CMidiChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint32_t>(event_.eventType), 4);
    writer.WriteInt(static_cast<uint32_t>(event_.time), 4);
    writer.WriteInt(static_cast<uint8_t>(event_.voice), 1);
    WriteKindBody(writer);
}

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

void CMidiChunk::ChangeVoiceWithUndo(COperationRecorder* recorder, int voice) {
    if (voice != event_.voice)
        ApplyField(recorder, &CMidiChunkEventData::voice, voice);
}

void CMidiChunk::SetEventData(const CMidiChunkEventData& data) {
    event_ = data;
    event_.tag = GetTag();
    if (event_.data.size() > kMaxDataBytes)
        event_.data.resize(kMaxDataBytes);
}

bool CMidiChunk::ApplyEventDataWithUndo(COperationRecorder* recorder, const CMidiChunkEventData& data) {
    if (!recorder)
        return false;
    if (!recorder->IsStepOpen()) {
        // A caller without a step of its own still gets one.
        recorder->Begin(0);
        const bool done = recorder->Execute(std::make_unique<COpMidiChunkChg>(this, data));
        recorder->End();
        return done;
    }
    return recorder->Execute(std::make_unique<COpMidiChunkChg>(this, data));
}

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
    if (recorder)
        ApplyEventDataWithUndo(recorder, data);
    else
        SetEventData(data);
}

void CMidiChunk::SetTime(int32_t time) {
    event_.time = time;
    CMeasure* measure = GetMeasure();
    const int64_t length = measure ? measure->GetSystemMeasureLength() : 0;
    SetPosition(length > 0 ? static_cast<int32_t>(int64_t(time) * kPositionsPerMeasure / length) : 0);
    // The linked MIDI event takes the new time when the model renders the measure again.
    if (measure && GetMidiObject())
        if (CScore* score = measure->GetScore())
            if (IScoreMidiModel* midi = score->GetMidi())
                midi->ScoreChanged(measure->GetSystem() ? measure->GetSystem()->GetPart() : nullptr,
                                   measure->GetSystem(), measure);
}

void CMidiChunk::MoveToTimeWithUndo(COperationRecorder* recorder, const CMidiSyncObject* midiSystem,
                                    int32_t time) {
    CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    if (midiSystem) {
        auto* system = dynamic_cast<CSystem*>(midiSystem->GetScoreObject());
        if (system != measure->GetSystem()) {
            CStaff* staff = measure->GetStaff();
            if (!staff || !system)
                return;
            CMeasure* target = system->GetMeasure(staff->GetIndex());
            if (!target)
                return;
            ChangeMeasureWithUndo(recorder, target);
        }
    }
    if (time != event_.time)
        ApplyField(recorder, &CMidiChunkEventData::time, time);
}

CMidiSyncObject* CMidiChunk::GetLinkedEvent() const {
    return GetMidiObject();
}

CMeasure* CMidiChunk::PasteTarget(CMeasure* measure, int32_t positionOffset, int32_t& time) const {
    int64_t position = int64_t(positionOffset) + GetPosition();
    while (measure && position > kPositionsPerMeasure) {
        measure = measure->GetNextSystemMeasure();
        position -= kPositionsPerMeasure;
    }
    if (!measure)
        return nullptr;
    time = static_cast<int32_t>(position * measure->GetSystemMeasureLength() / kPositionsPerMeasure);
    return measure;
}

// ---------------------------------------------------------------------------------------------------------
// The kinds

CChanPressureChunk::CChanPressureChunk(int32_t id, uint32_t tag) : CMidiChunk(tag, id) {}

void CChanPressureChunk::ReadKindBody(CZazReader& reader) {
    event_.value = reader.ReadI32();
}

void CChanPressureChunk::WriteKindBody(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(event_.value), 4);
}

void CChanPressureChunk::SetValueWithUndo(COperationRecorder* recorder, int32_t value) {
    if (value != event_.value)
        ApplyField(recorder, &CMidiChunkEventData::value, value);
}

void CChanPressureChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                       CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    int32_t time = 0;
    CMeasure* target = PasteTarget(measure, positionOffset, time);
    if (!target || !recorder)
        return;
    CMidiChunk* copy =
        CreatePressureWithUndo(recorder, target, recorder->NextObjectId(), time, event_.voice, event_.value);
    if (copy && map)
        map->Insert(GetId(), copy);
}

CKeyPressureChunk::CKeyPressureChunk(int32_t id) : CChanPressureChunk(id, kTagKeyPressure) {}

void CKeyPressureChunk::ReadKindBody(CZazReader& reader) {
    CChanPressureChunk::ReadKindBody(reader);
    event_.param = reader.ReadI32();
}

void CKeyPressureChunk::WriteKindBody(CZazWriter& writer) const {
    CChanPressureChunk::WriteKindBody(writer);
    writer.WriteInt(static_cast<uint32_t>(event_.param), 4);
}

void CKeyPressureChunk::SetKeyWithUndo(COperationRecorder* recorder, int32_t key) {
    if (key != event_.param)
        ApplyField(recorder, &CMidiChunkEventData::param, key);
}

void CKeyPressureChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                      CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    int32_t time = 0;
    CMeasure* target = PasteTarget(measure, positionOffset, time);
    if (!target || !recorder)
        return;
    CMidiChunk* copy = CreateKeyPressureWithUndo(recorder, target, recorder->NextObjectId(), time,
                                                 event_.voice, event_.value, event_.param);
    if (copy && map)
        map->Insert(GetId(), copy);
}

CControlEvChunk::CControlEvChunk(int32_t id) : CMidiChunk(kTagControlEvent, id) {}

void CControlEvChunk::ReadKindBody(CZazReader& reader) {
    event_.param = reader.ReadI32();
    event_.value = reader.ReadI32();
}

void CControlEvChunk::WriteKindBody(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(event_.param), 4);
    writer.WriteInt(static_cast<uint32_t>(event_.value), 4);
}

CMidiSyncObject* CControlEvChunk::GetLinkedEvent() const {
    return MidiEvents().empty() ? nullptr : MidiEvents().front();
}

void CControlEvChunk::OnMidiValueChanged(COperationRecorder* recorder, int value) {
    if (value != event_.value)
        ApplyField(recorder, &CMidiChunkEventData::value, value);
}

void CControlEvChunk::OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure*, int time) {
    // TODO: an event moved into another column's MIDI measure takes the chunk to its staff's measure in
    // that column's system (MoveToTimeWithUndo with the MIDI system); no open issue builds the MIDI views'
    // event moves.
    MoveToTimeWithUndo(recorder, nullptr, time);
}

void CControlEvChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                    CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    int32_t time = 0;
    CMeasure* target = PasteTarget(measure, positionOffset, time);
    if (!target || !recorder)
        return;
    CMidiChunk* copy = CreateControlEventWithUndo(recorder, target, recorder->NextObjectId(), time,
                                                  event_.voice, GetController(0), GetControllerValue(0));
    if (copy && map)
        map->Insert(GetId(), copy);
}

CPitchBendChunk::CPitchBendChunk(int32_t id) : CMidiChunk(kTagPitchBend, id) {}

void CPitchBendChunk::ReadKindBody(CZazReader& reader) {
    event_.param = reader.ReadI32();
}

void CPitchBendChunk::WriteKindBody(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(event_.param), 4);
}

void CPitchBendChunk::SetBendWithUndo(COperationRecorder* recorder, int32_t bend) {
    if (bend != event_.param)
        ApplyField(recorder, &CMidiChunkEventData::param, bend);
}

void CPitchBendChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                    CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    int32_t time = 0;
    CMeasure* target = PasteTarget(measure, positionOffset, time);
    if (!target || !recorder)
        return;
    CMidiChunk* copy =
        CreatePitchBendWithUndo(recorder, target, recorder->NextObjectId(), time, event_.voice, event_.param);
    if (copy && map)
        map->Insert(GetId(), copy);
}

CProgramChangeChunk::CProgramChangeChunk(int32_t id) : CMidiChunk(kTagProgramChange, id) {}

void CProgramChangeChunk::ReadKindBody(CZazReader& reader) {
    event_.param = reader.ReadByte();
}

void CProgramChangeChunk::WriteKindBody(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint8_t>(event_.param), 1);
}

void CProgramChangeChunk::SetProgramWithUndo(COperationRecorder* recorder, int32_t program) {
    if (uint8_t(program) != uint8_t(event_.param))
        ApplyField(recorder, &CMidiChunkEventData::param, program & 0xFF);
}

void CProgramChangeChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                        CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    int32_t time = 0;
    CMeasure* target = PasteTarget(measure, positionOffset, time);
    if (!target || !recorder)
        return;
    CMidiChunk* copy = CreateProgramChangeWithUndo(recorder, target, recorder->NextObjectId(), time,
                                                   event_.voice, GetProgram());
    if (copy && map)
        map->Insert(GetId(), copy);
}

CMetaEvChunk::CMetaEvChunk(int32_t id, int32_t type) : CMidiChunk(kTagMetaEvent, id, type) {}

void CMetaEvChunk::ReadKindBody(CZazReader& reader) {
    reader.ReadByteVector(event_.data);
}

void CMetaEvChunk::WriteKindBody(CZazWriter& writer) const {
    writer.WriteByteVector(event_.data);
}

std::vector<uint8_t> CMetaEvChunk::TextToBytes(const std::string& text) {
    const std::string ansi = platform::Utf8ToAnsi(text);
    std::vector<uint8_t> bytes(ansi.begin(), ansi.end());
    if (bytes.size() > kMaxDataBytes)
        bytes.resize(kMaxDataBytes);
    return bytes;
}

std::string CMetaEvChunk::GetText() const {
    return platform::AnsiToUtf8(std::string(event_.data.begin(), event_.data.end()));
}

void CMetaEvChunk::SetText(const std::string& text) {
    event_.data = TextToBytes(text);
}

void CMetaEvChunk::SetTextWithUndo(COperationRecorder* recorder, const std::string& text) {
    SetDataBytesWithUndo(recorder, TextToBytes(text));
}

void CMetaEvChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                                 uint32_t, int32_t positionOffset) {
    if (event_.eventType == kMetaTrackName)
        return;
    int32_t time = 0;
    CMeasure* target = PasteTarget(measure, positionOffset, time);
    if (!target || !recorder)
        return;
    CMidiChunk* copy = CreateMetaEventWithUndo(recorder, target, recorder->NextObjectId(), event_.eventType,
                                               time, event_.data);
    if (copy && map)
        map->Insert(GetId(), copy);
}

CSysExEvChunk::CSysExEvChunk(int32_t id, int32_t status) : CMidiChunk(kTagSysExEvent, id, status) {}

void CSysExEvChunk::ReadKindBody(CZazReader& reader) {
    reader.ReadByteVector(event_.data);
}

void CSysExEvChunk::WriteKindBody(CZazWriter& writer) const {
    writer.WriteByteVector(event_.data);
}

void CSysExEvChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                                  uint32_t, int32_t positionOffset) {
    int32_t time = 0;
    CMeasure* target = PasteTarget(measure, positionOffset, time);
    if (!target || !recorder)
        return;
    CMidiChunk* copy = CreateSysExEventWithUndo(recorder, target, recorder->NextObjectId(), event_.eventType,
                                                time, event_.data);
    if (copy && map)
        map->Insert(GetId(), copy);
}

// ---------------------------------------------------------------------------------------------------------
// Creators

CChanPressureChunk* CreatePressureWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                           int32_t time, int32_t voice, int32_t pressure) {
    return Create<CChanPressureChunk>(recorder, measure, kTagChanPressure, id, 0,
                                      Record(time, voice, 0, pressure));
}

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
    return Create<CPitchBendChunk>(recorder, measure, kTagPitchBend, id, 0, Record(time, voice, bend, 0));
}

CProgramChangeChunk* CreateProgramChangeWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                                 int32_t time, int32_t voice, int32_t program) {
    return Create<CProgramChangeChunk>(recorder, measure, kTagProgramChange, id, 0,
                                       Record(time, voice, program & 0xFF, 0));
}

CMetaEvChunk* CreateMetaEventWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t id,
                                      int32_t type, int32_t time, const std::vector<uint8_t>& bytes) {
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
    newValue = data;
    if (chunk)
        oldValue = chunk->GetEventData();
}

void COpMidiChunkChg::Apply(CMidiChunk& chunk, const CMidiChunkEventData& data) {
    chunk.SetEventData(data);
}

void RegisterMidiChunkKinds(CObjectFactory& factory) {
    const auto both = [&factory](uint32_t tag, auto make) {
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
    both(kTagMetaEvent, [](int32_t id, int32_t type) { return std::make_unique<CMetaEvChunk>(id, type); });
    both(kTagSysExEvent,
         [](int32_t id, int32_t status) { return std::make_unique<CSysExEvChunk>(id, status); });
}
