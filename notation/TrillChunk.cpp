/*
 * Adds a level and an accidental to a stem span, with their file format, their edits and hit
 * testing. Each edit with undo has two paths: while a recorder is recording, an operation carries
 * the change, otherwise the setter runs at once. The segments keep no trill values of their own;
 * they read the base height from the shared data object and pass accidental changes to it.
 */
#include "notation/TrillChunk.h"

#include "notation/ExpressionSpanOperations.h"
#include "notation/SlurChunk.h"
#include "notation/SymbolFilters.h"
#include "score/Measure.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <cstdlib>

namespace {
constexpr int32_t kCaptionDeleteTrill = 44077;
constexpr int32_t kCaptionChangeTrillAccidental = 44078;
constexpr int32_t kCaptionTrillProperties = 44107;
// The sharp, flat and natural tools act on a trill's accidental.
constexpr int kToolSharp = 16416;
constexpr int kToolFlat = 16418;
constexpr int kToolNatural = 16420;

// A stored 0 is a valid level; only a negative value, or no program owner, falls back to the
// factory value.
int32_t DefaultLevel() {
    IPropertiesOwner* owner = GetProgramOwner();
    const int32_t stored = owner ? prefs::GetSettingInt(owner, ProgSetting::kTrillPlayback) : -1;
    return stored >= 0 ? stored : CTrillChunkData::kDefaultLevel;
}
} // namespace

CTrillChunkData::CTrillChunkData(int32_t id) : CStemSpanData(kTagTrillData, id, 0, kDefaultHeight) {
    // Taken once at construction, so a later change of the setting leaves this trill alone.
    // ReadBody overwrites it for a loaded trill.
    trillLevel_ = DefaultLevel();
    // Its MIDI renderer is made and fed by the conversion of the measures the span lies in.
}

std::unique_ptr<CLongChunk> CTrillChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CTrillChunk>(id, this);
}

// The version decides which fields exist. Version 519 has only the level, 520 to 528 add the
// accidental, and from 529 on the voice comes before the level and the base height after the
// accidental. Fields that are absent keep their earlier values.
void CTrillChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    const uint16_t version = reader.Version();
    if (version > kVersionWithVoice)
        voice_ = int8_t(reader.ReadByte());
    trillLevel_ = reader.ReadU16();
    if (version >= kVersionWithAccidental)
        accidental_ = reader.ReadByte();
    if (version > kVersionWithVoice)
        baseHeight_ = static_cast<int32_t>(reader.ReadU32());
}

void CTrillChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    // Writes the fullest layout whatever version was read, so reading it back takes a version
    // above 528.
    WriteCommonBody(writer);
    writer.WriteInt(static_cast<uint8_t>(int8_t(voice_)), 1);
    writer.WriteInt(static_cast<uint16_t>(trillLevel_), 2);
    writer.WriteInt(static_cast<uint8_t>(accidental_), 1);
    writer.WriteInt(static_cast<uint32_t>(baseHeight_), 4);
}

void CTrillChunkData::SetTrillLevel(int32_t level) {
    // Cut to the 16 bits that the file holds. GetTrillLevel uses just the low six: a level of 0x45
    // is stored whole but reads as 5.
    trillLevel_ = level & 0xFFFF;
    RefreshMidi();
    RefreshMidiTrack();
}

void CTrillChunkData::SetPropertiesWithUndo(COperationRecorder* recorder, int32_t level) {
    if (!IsRecording(recorder)) {
        SetTrillLevel(level);
        return;
    }
    recorder->Begin(kCaptionTrillProperties);
    recorder->Execute(std::make_unique<COpTrillChangeValue>(this, level));
    recorder->End();
}

void CTrillChunkData::SetAccidentalWithUndo(COperationRecorder* recorder, int32_t accidental) {
    if (!IsRecording(recorder)) {
        SetAccidental(accidental);
        return;
    }
    recorder->Begin(kCaptionChangeTrillAccidental);
    recorder->Execute(std::make_unique<COpTrillChangeAccdt>(this, accidental));
    recorder->End();
}

void CTrillChunkData::RefreshMidi() {
    // The MIDI model follows through the score change that the operation reported: converting the measures
    // again feeds the span's renderer its notes.
}

void CTrillChunkData::OnMemberAdded(CStemChunk*) {
    // The MIDI model follows through the score change that the operation reported.
}

void CTrillChunkData::OnMemberRemoved(CStemChunk*) {
    // The MIDI model follows through the score change that the operation reported.
}

bool CTrillChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    // These steps run inside the span's own deletion. Accidental, voice, hidden state and height
    // go to neutral values, each as an operation of its own, while the level is set to the value
    // it already has.
    return DeleteSpanWithUndo(recorder, kCaptionDeleteTrill, [this](COperationRecorder& r) {
        r.Execute(std::make_unique<COpTrillChangeAccdt>(this, 0));
        r.Execute(std::make_unique<COpLongChunkVoice>(this, -1));
        r.Execute(std::make_unique<COpHideLongChunk>(this, false));
        r.Execute(std::make_unique<COpLongChunkBasePitchEx>(this, kDefaultHeight));
        r.Execute(std::make_unique<COpTrillChangeValue>(this, trillLevel_));
    });
}

void CTrillChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) {
    // Done before the type test, so a source of another kind still passes on its voice.
    SetVoiceWithUndo(recorder, source.GetVoice());
    const auto* trill = dynamic_cast<const CTrillChunkData*>(&source);
    if (!trill)
        return;
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpTrillChangeValue>(this, trill->GetTrillLevelField()));
    else
        SetTrillLevel(trill->GetTrillLevelField());
}

void CTrillChunkData::SnapToEvent() {
    CMeasure* measure = beginMarker_ ? beginMarker_->GetMeasure() : nullptr;
    if (!measure)
        return;
    const int32_t begin = beginMarker_->GetPosition();
    const CMeasureChunk* event = measure->FindNearestVerticalEvent(begin, 0);
    // A distance equal to the limit still snaps.
    if (!event || std::abs(event->GetPosition() - begin) > measure->GetThirdParamFraction())
        return;
    const int32_t at = event->GetPosition();
    // The markers end up on either side of the event: with the begin at 470 and an event at 480
    // within the limit, they go to 479 and 481. An end marker in another measure stays put.
    beginMarker_->SetPosition(at - 1);
    if (endMarker_ && endMarker_->GetMeasure() == measure)
        endMarker_->SetPosition(at + 1);
    // The markers moved without regard to the measure's order, so it is sorted again.
    measure->SortChunks();
}

CTrillChunk::CTrillChunk(int32_t id, CTrillChunkData* data) : CStemSpanSegment(kTagTrillSegment, id, data) {}

bool CTrillChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    const bool accidentalTool =
        paletteId == kToolSharp || paletteId == kToolFlat || paletteId == kToolNatural;
    if ((modeWord & symfilter::kModeInsert) && accidentalTool)
        return true;
    // Deleting accepts no particular symbol, the trill itself or an accidental tool.
    if ((modeWord & symfilter::kModeDelete) && (paletteId == 0 || paletteId == kSymbolId || accidentalTool))
        return true;
    static constexpr int kIds[] = {kSymbolId};
    // Deletion was settled above, so its bit is removed to keep the shared test from deciding it
    // by other rules.
    return SpanSegmentMatchesFilter(modeWord & ~symfilter::kModeDelete, paletteId, flags, kIds, 1);
}

void CTrillChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                              std::vector<int32_t>& list) {
    const CTrillChunkData* data = GetTrillData();
    if (!data)
        return;
    const int32_t h = data->GetBaseHeight();
    // A band 256 above and below the base height: the default 0x8801000 gives 0x8801100 down to
    // 0x8800F00.
    AddRangeRect(pool, measureX, GetEndOffset(staffSpace), h + 256, h - 256, list);
}

void CTrillChunk::SetAccidentalWithUndo(COperationRecorder* recorder, int32_t accidental) {
    if (CTrillChunkData* data = GetTrillData())
        data->SetAccidentalWithUndo(recorder, accidental);
}

CTrillChunkData* CreateTrillWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                     int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition) {
    // Null if no span was created or it is not a trill, so the caller has to test the result.
    return dynamic_cast<CTrillChunkData*>(CreateKindSpanWithUndo(recorder, kTagTrillData, 0, beginMeasure,
                                                                 beginPosition, endMeasure, endPosition));
}
