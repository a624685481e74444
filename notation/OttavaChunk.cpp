/*
 * Adds to the shared stem span what is particular to ottava lines: their record in the file,
 * deletion with undo, and hit testing. The kind, alta or bassa, selects the starting height, the
 * delete caption and the symbol id. Segments hold no kind of their own but ask their data for it.
 * ReadBody and WriteZazBody must keep the same fields in the same order and widths.
 */
#include "notation/OttavaChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

namespace {
constexpr int32_t kCaptionDeleteOttavaAlta = 44073;
constexpr int32_t kCaptionDeleteOttavaBassa = 44075;
constexpr int kToolOttavaAlta = 16546;
constexpr int kToolOttavaBassa = 16547;
} // namespace

// Any kind other than kBassa starts at the alta height; an unknown kind is not refused here but in
// ReadBody.
CAll8ChunkData::CAll8ChunkData(int32_t id, int kind)
    : CStemSpanData(kTagOttavaData, id, kind, kind == kBassa ? kBassaHeight : kAltaHeight) {}

std::unique_ptr<CLongChunk> CAll8ChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CAll8Chunk>(id, this);
}

void CAll8ChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    kind_ = reader.ReadU16();
    // The voice is a signed byte: -1 is written as 0xFF, and the cast turns it back into -1
    // instead of 255.
    voice_ = int8_t(reader.ReadByte());
    baseHeight_ = static_cast<int32_t>(reader.ReadU32());
    // The kind is tested after the last field, so the whole body has been consumed when a record
    // is rejected.
    if (kind_ != kAlta && kind_ != kBassa)
        RejectRecord(reader);
}

void CAll8ChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    writer.WriteInt(static_cast<uint16_t>(kind_), 2);
    writer.WriteInt(static_cast<uint8_t>(int8_t(voice_)), 1);
    writer.WriteInt(static_cast<uint32_t>(baseHeight_), 4);
}

void CAll8ChunkData::CollectMembers() {
    // The heads under the line answer their sounding key through their stem's list of lines.
    CStemSpanData::CollectMembers();
    // The MIDI model follows through the score change that the operation reported.
}

bool CAll8ChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    // The lambda adds the ottava's own operations to the deletion, on the recorder that it is
    // handed.
    return DeleteSpanWithUndo(recorder, IsAlta() ? kCaptionDeleteOttavaAlta : kCaptionDeleteOttavaBassa,
                              [this](COperationRecorder& r) {
                                  r.Execute(std::make_unique<COpLongChunkVoice>(this, -1));
                                  r.Execute(std::make_unique<COpHideLongChunk>(this, false));
                                  r.Execute(std::make_unique<COpLongChunkBasePitchEx>(this, kAltaHeight));
                              });
}

void CAll8ChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) {
    // Just the voice is taken over; kind and height are not copied from the source.
    SetVoiceWithUndo(recorder, source.GetVoice());
}

CAll8Chunk::CAll8Chunk(int32_t id, CAll8ChunkData* data) : CStemSpanSegment(kTagOttavaSegment, id, data) {}

int CAll8Chunk::GetSymbolId(CHitRect*) const {
    const CAll8ChunkData* data = GetOttavaData();
    // A segment without data answers with the bassa id, as the condition covers both tests.
    return data && data->IsAlta() ? kToolOttavaAlta : kToolOttavaBassa;
}

bool CAll8Chunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    static constexpr int kIds[] = {kToolOttavaAlta, kToolOttavaBassa};
    // Both ids are passed whatever the segment's own kind; the last argument is the length of
    // kIds.
    return SpanSegmentMatchesFilter(modeWord, paletteId, flags, kIds, 2);
}

void CAll8Chunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                             std::vector<int32_t>& list) {
    const CAll8ChunkData* data = GetOttavaData();
    if (!data)
        return;
    const int32_t h = data->GetBaseHeight();
    // The range is 512 units high, centred on the line's base height.
    AddRangeRect(pool, measureX, GetEndOffset(staffSpace), h + 256, h - 256, list);
}

CAll8ChunkData* CreateOttavaWithUndo(COperationRecorder* recorder, int kind, CMeasure* beginMeasure,
                                     int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition) {
    // The cast yields null if no span came back or it is of another class, so callers must test
    // the result.
    return dynamic_cast<CAll8ChunkData*>(CreateKindSpanWithUndo(recorder, kTagOttavaData, kind, beginMeasure,
                                                                beginPosition, endMeasure, endPosition));
}
