/*
 * Implements the hairpin and crescendo-text spans as data objects, which hold the musical values,
 * and segments, which handle hit testing, palette matching and dragging. A data object makes its
 * segments through MakeSegment, and they read the kind, height and opening back from it. Edits
 * come in through the WithUndo methods: while the recorder is recording they execute operations,
 * and for the velocities these call the same plain setters that are used directly otherwise.
 * Loading and saving share one field order, which the hairpin extends at its end through ReadTail
 * and WriteTail.
 */
#include "notation/DynamicsChunk.h"

#include "notation/ExpressionSpanOperations.h"
#include "notation/SlurChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <cstdlib>

namespace {

// Captions of the undo steps, passed to the recorder's Begin or to DeleteSpanWithUndo.
constexpr int32_t kCaptionDeleteCrescendo = 44063;
constexpr int32_t kCaptionDeleteDecrescendo = 44065;
constexpr int32_t kCaptionDynamicsProperties = 44104;

// Palette tools.
constexpr int kToolHairpinCrescendo = 16504;
constexpr int kToolHairpinDecrescendo = 16505;
constexpr int kToolCrescendoText = 16506;
constexpr int kToolDecrescendoText = 16507;

// A velocity setting; its factory value without a settings store or a stored value.
int32_t VelocitySetting(uint32_t id, int32_t fallback) {
    IPropertiesOwner* owner = GetProgramOwner();
    // Without an owner the value is -1, which the range test turns into the fallback just as it
    // does a stored 0 or 128. Only 1 to 127 is accepted.
    const int32_t stored = owner ? prefs::GetSettingInt(owner, id) : -1;
    return stored > 0 && stored <= 127 ? stored : fallback;
}

// Gives the base class a valid kind whatever the caller passes: 0, for example, becomes a
// crescendo.
int KnownKind(int kind) {
    return kind == CDynamicsChunkData::kCrescendo || kind == CDynamicsChunkData::kDecrescendo
               ? kind
               : CDynamicsChunkData::kCrescendo;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CDynamicsChunkData

CDynamicsChunkData::CDynamicsChunkData(uint32_t tag, int32_t id, int kind, int32_t baseHeight)
    : CStemSpanData(tag, id, KnownKind(kind), baseHeight) {
    // A crescendo runs from low to high and a decrescendo the other way: 50 to 105 or 105 to 50
    // with the factory values. The branches test the kind as passed, not the corrected one, so an
    // unknown kind matches neither and keeps the members' initial 50 and 105.
    const int32_t low = VelocitySetting(ProgSetting::kCrescendoStartVelocity, kDefaultLowVelocity);
    const int32_t high = VelocitySetting(ProgSetting::kCrescendoEndVelocity, kDefaultHighVelocity);
    if (kind == kCrescendo) {
        beginVelocity_ = low;
        endVelocity_ = high;
    } else if (kind == kDecrescendo) {
        beginVelocity_ = high;
        endVelocity_ = low;
    }
    // Its MIDI renderer is made and fed by the conversion of the measures the span lies in.
}

// Reads the fields in the order in which WriteZazBody writes them; changing one method without the
// other would shift the fields that follow. The voice byte is expected from version 524 on, so a
// version 523 body goes straight on to the kind.
void CDynamicsChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    if (reader.Version() > kVersionWithVoice)
        voice_ = int8_t(reader.ReadByte());
    kind_ = static_cast<int>(reader.ReadU32());
    baseHeight_ = static_cast<int32_t>(reader.ReadU32());
    beginVelocity_ = reader.ReadByte();
    endVelocity_ = reader.ReadByte();
    ReadTail(reader);
    // The kind is tested only after the tail, so the whole body has been consumed before the
    // record is rejected.
    if (kind_ != kCrescendo && kind_ != kDecrescendo)
        RejectRecord(reader);
}

void CDynamicsChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    // A voice of -1 is stored as 255, and the int8_t cast in ReadBody turns it back into -1.
    writer.WriteInt(static_cast<uint8_t>(int8_t(voice_)), 1);
    writer.WriteInt(static_cast<uint32_t>(kind_), 4);
    writer.WriteInt(static_cast<uint32_t>(baseHeight_), 4);
    writer.WriteInt(static_cast<uint8_t>(beginVelocity_), 1);
    writer.WriteInt(static_cast<uint8_t>(endVelocity_), 1);
    WriteTail(writer);
}

void CDynamicsChunkData::CopyMembers(std::vector<CStemChunk*>& list) const {
    // Replaces what the list held instead of appending to it.
    list = Members();
}

void CDynamicsChunkData::SetBeginVelocity(int32_t velocity) {
    // Keeps the low 8 bits, in line with the single byte the file has for it: 300 would become 44.
    // COpDynamicsBeginEndVelocity::Apply also ends up here, so the MIDI refresh follows for
    // recorded changes too.
    beginVelocity_ = velocity & 0xFF;
    RefreshMidi();
    RefreshMidiTrack();
}

void CDynamicsChunkData::SetEndVelocity(int32_t velocity) {
    endVelocity_ = velocity & 0xFF;
    RefreshMidi();
    RefreshMidiTrack();
}

// Changes both ends as one undo step. The operation has to be built before either velocity
// changes, because its constructor reads the old pair from this object.
void CDynamicsChunkData::SetBeginEndVelocityWithUndo(COperationRecorder* recorder, int32_t begin,
                                                     int32_t end) {
    if (!IsRecording(recorder)) {
        SetBeginVelocity(begin);
        SetEndVelocity(end);
        return;
    }
    recorder->Begin(kCaptionDynamicsProperties);
    recorder->Execute(std::make_unique<COpDynamicsBeginEndVelocity>(this, begin, end));
    recorder->End();
}

void CDynamicsChunkData::RefreshMidi() {
    // The MIDI model follows through the score change that the operation reported: converting the measures
    // again feeds the span's renderer its notes.
}

void CDynamicsChunkData::OnMemberAdded(CStemChunk*) {
    // The MIDI model follows through the score change that the operation reported.
}

void CDynamicsChunkData::OnMemberRemoved(CStemChunk*) {
    // The MIDI model follows through the score change that the operation reported.
}

// The part of a deletion that both dynamics spans share; each DeleteWithUndo runs it first in its
// callback. It calls neither Begin nor End, so the step these operations belong to is the caller's
// concern.
void CDynamicsChunkData::RecordDynamicsForDelete(COperationRecorder& recorder) {
    recorder.Execute(std::make_unique<COpLongChunkVoice>(this, -1));
    recorder.Execute(std::make_unique<COpHideLongChunk>(this, false));
}

// ---------------------------------------------------------------------------------------------------------
// CCrescendoChunkData

CCrescendoChunkData::CCrescendoChunkData(int32_t id, int kind)
    : CDynamicsChunkData(kTagCrescendoData, id, kind, kDefaultHeight) {}

std::unique_ptr<CLongChunk> CCrescendoChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CCrescendoChunk>(id, this);
}

bool CCrescendoChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    return DeleteSpanWithUndo(
        recorder, IsCrescendo() ? kCaptionDeleteCrescendo : kCaptionDeleteDecrescendo,
        [this](COperationRecorder& r) {
            RecordDynamicsForDelete(r);
            // The operation gets the height the span already has: the aim is to have the value in
            // the undo step, not to change it.
            r.Execute(std::make_unique<COpLongChunkBasePitchEx>(this, baseHeight_));
            // The velocities come back with the data too.
            r.Execute(std::make_unique<COpDynamicsBeginEndVelocity>(this, beginVelocity_, endVelocity_));
        });
}

// Height and voice are read through the general span interface, so the source need not be a
// crescendo text. The velocities of this span stay as they are.
void CCrescendoChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) {
    SetBaseHeightWithUndo(recorder, source.GetBaseHeight());
    SetVoiceWithUndo(recorder, source.GetVoice());
}

// ---------------------------------------------------------------------------------------------------------
// CHairpinChunkData

CHairpinChunkData::CHairpinChunkData(int32_t id, int kind)
    : CDynamicsChunkData(kTagHairpinData, id, kind, kDefaultHeight) {}

std::unique_ptr<CLongChunk> CHairpinChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CHarpinChunk>(id, this);
}

void CHairpinChunkData::ReadTail(CZazReader& reader) {
    // The opening is the last field of a hairpin body, four bytes right after the two velocity
    // bytes.
    opening_ = static_cast<int32_t>(reader.ReadU32());
}

void CHairpinChunkData::WriteTail(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(opening_), 4);
}

bool CHairpinChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    return DeleteSpanWithUndo(
        recorder, IsCrescendo() ? kCaptionDeleteCrescendo : kCaptionDeleteDecrescendo,
        [this](COperationRecorder& r) {
            RecordDynamicsForDelete(r);
            r.Execute(std::make_unique<COpDynamicsBeginEndVelocity>(this, beginVelocity_, endVelocity_));
            r.Execute(std::make_unique<COpLongChunkBasePitchEx>(this, baseHeight_));
            // The opening exists only on the hairpin, so it is recorded here and not in
            // RecordDynamicsForDelete. Like the velocities and height above, it is passed with its
            // current value.
            r.Execute(std::make_unique<COpLongChunkProperty>(this, 0, opening_));
        });
}

void CHairpinChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) {
    SetBaseHeightWithUndo(recorder, source.GetBaseHeight());
    SetValuePropertyWithUndo(recorder, source.GetValueProperty());
    SetVoiceWithUndo(recorder, source.GetVoice());
    // The velocities are read through the dynamics getters, so they are copied only from another
    // hairpin; a different source leaves them unchanged. Both are set by a single operation when
    // recording.
    if (const auto* hairpin = dynamic_cast<const CHairpinChunkData*>(&source)) {
        if (IsRecording(recorder))
            recorder->Execute(std::make_unique<COpDynamicsBeginEndVelocity>(this, hairpin->GetBeginVelocity(),
                                                                            hairpin->GetEndVelocity()));
        else {
            SetBeginVelocity(hairpin->GetBeginVelocity());
            SetEndVelocity(hairpin->GetEndVelocity());
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Segments

CCrescendoChunk::CCrescendoChunk(int32_t id, CCrescendoChunkData* data)
    : CStemSpanSegment(kTagCrescendoSegment, id, data) {}

int CCrescendoChunk::GetSymbolId(CHitRect*) const {
    // A segment without data reports the decrescendo text, whereas a hairpin segment without data
    // reports the crescendo.
    const CDynamicsChunkData* data = GetDynamicsData();
    return data && data->GetKind() == CDynamicsChunkData::kCrescendo ? kToolCrescendoText
                                                                     : kToolDecrescendoText;
}

bool CCrescendoChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    // Both tools are passed whatever the kind of this segment, so the match does not depend on its
    // direction.
    static constexpr int kIds[] = {kToolCrescendoText, kToolDecrescendoText};
    return SpanSegmentMatchesFilter(modeWord, paletteId, flags, kIds, 2);
}

void CCrescendoChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                                  std::vector<int32_t>& list) {
    const CDynamicsChunkData* data = GetDynamicsData();
    if (!data)
        return;
    const int32_t h = data->GetBaseHeight();
    // The band reaches from 256 below the base height value to 512 above it. With the default
    // height 0x8801000 that is 0x8800F00 to 0x8801200.
    AddRangeRect(pool, measureX, GetEndOffset(staffSpace), h - 256, h + 512, list);
}

CHarpinChunk::CHarpinChunk(int32_t id, CHairpinChunkData* data)
    : CStemSpanSegment(kTagHairpinSegment, id, data) {}

int CHarpinChunk::GetSymbolId(CHitRect*) const {
    const CHairpinChunkData* data = GetHairpinData();
    return data && data->GetKind() == CDynamicsChunkData::kDecrescendo ? kToolHairpinDecrescendo
                                                                       : kToolHairpinCrescendo;
}

bool CHarpinChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    static constexpr int kIds[] = {kToolHairpinCrescendo, kToolHairpinDecrescendo};
    return SpanSegmentMatchesFilter(modeWord, paletteId, flags, kIds, 2);
}

void CHarpinChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                               std::vector<int32_t>& list) {
    const CHairpinChunkData* data = GetHairpinData();
    if (!data)
        return;
    // Only the segment in which the span ends gets the end extension; the others pass 0.
    const int32_t extra = EndsHere() ? data->GetEndExtension(staffSpace) : 0;
    const int32_t h = data->GetBaseHeight();
    // The rectangle covers the wedge at its widest: height 0x8801300 with opening 512 gives
    // 0x8801100 to 0x8801500.
    AddRangeRect(pool, measureX, extra, h + data->GetOpening(), h - data->GetOpening(), list);
}

// Applies one handle's movement according to the flags that AddHandles stored in subKind. One drag
// can change two things, such as the opening and the end position.
void CHarpinChunk::Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) {
    CHairpinChunkData* data = GetHairpinData();
    if (!handle || !data)
        return;
    const int32_t flags = handle->subKind;
    if (flags & kDragOpening) {
        // The opening is the distance from the base height, so the upper and lower handles work
        // alike and kDragUpper and kDragLower need no test here. A pointer 60 units away gives 60,
        // which is raised to the minimum of 128.
        const int32_t opening = std::abs(y - data->GetBaseHeight());
        data->SetValuePropertyWithUndo(recorder, std::max(opening, CHairpinChunkData::kMinimumOpening));
    }
    if (flags & kDragBaseHeight)
        data->SetBaseHeightWithUndo(recorder, y);
    // The begin marker is only a provisional choice when kDragEnd is absent; the next test makes
    // sure that one of the two end flags is really set.
    CLongChunkEnd* marker = (flags & kDragEnd) ? data->GetEndMarker() : data->GetBeginMarker();
    // End handles carry the end extension in extra, so it is taken off again to get the marker's
    // own x: with an extension of 100, a pointer at 1000 moves the marker to 900. Begin handles
    // carry 0.
    if (marker && (flags & (kDragBegin | kDragEnd)))
        marker->MoveToX(x - handle->extra, handle->row, recorder);
}

// Puts one handle on the closed tip, which moves the base height, and two on the open side, which
// change the opening. A segment in the middle of a span, where it neither starts nor ends, gets
// none.
void CHarpinChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    CHairpinChunkData* data = GetHairpinData();
    if (!pool || !rect || !data)
        return;
    const int32_t u = rect->row ? rect->row->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
    const int32_t h = data->GetBaseHeight();
    const int32_t o = data->GetOpening();
    auto add = [&](int32_t x, int32_t y, int32_t subKind, int32_t offset) {
        const int32_t index = pool->Take();
        CHandleRecord& handle = pool->Get(index);
        handle.Attach(x, y, kSpanHandleKind, this, subKind);
        handle.row = rect->row;
        handle.extra = offset;
        handle.flags |= CHandleRecord::kFlagRawX;
        editorHandles.push_back(index);
    };
    const int32_t endOffset = data->GetEndExtension(u);
    // A crescendo is closed at its start and open at its end; the decrescendo branch mirrors this.
    // On a hairpin broken over several segments, the two sides can therefore belong to different
    // segments.
    if (data->IsCrescendo()) {
        if (StartsHere())
            add(rect->left, h, kDragBegin | kDragBaseHeight, 0);
        if (EndsHere()) {
            add(rect->right, h + o, kDragEnd | kDragOpening | kDragUpper, endOffset);
            add(rect->right, h - o, kDragEnd | kDragOpening | kDragLower, endOffset);
        }
    } else {
        if (StartsHere()) {
            add(rect->left, h + o, kDragBegin | kDragOpening | kDragUpper, 0);
            add(rect->left, h - o, kDragBegin | kDragOpening | kDragLower, 0);
        }
        if (EndsHere())
            add(rect->right, h, kDragEnd | kDragBaseHeight, endOffset);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Creation

CCrescendoChunkData* CreateCrescendoWithUndo(COperationRecorder* recorder, int kind, CMeasure* beginMeasure,
                                             int32_t beginPosition, CMeasure* endMeasure,
                                             int32_t endPosition) {
    // The cast yields null when no span was created, so the caller has to test the result.
    return dynamic_cast<CCrescendoChunkData*>(CreateKindSpanWithUndo(
        recorder, kTagCrescendoData, kind, beginMeasure, beginPosition, endMeasure, endPosition));
}

CHairpinChunkData* CreateHairpinWithUndo(COperationRecorder* recorder, int kind, CMeasure* beginMeasure,
                                         int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition) {
    return dynamic_cast<CHairpinChunkData*>(CreateKindSpanWithUndo(
        recorder, kTagHairpinData, kind, beginMeasure, beginPosition, endMeasure, endPosition));
}
