#include "notation/Chunk.h"

#include "score/Measure.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

CChunk::CChunk(uint32_t tag, int32_t id) : CScoreObject(tag, id) {}

CChunk::~CChunk() = default;

void CChunk::WriteZaz(CZazWriter& writer, bool selectionOnly) const {
    writer.BeginRecord(GetTag(), static_cast<uint32_t>(GetId()));
    WriteZazBody(writer, selectionOnly);
    writer.EndRecord();
    WriteOwnedRecords(writer, selectionOnly);
}

void CChunk::WriteOwnedRecords(CZazWriter&, bool) const {}
void CChunk::WriteZazBody(CZazWriter&, bool) const {}

void CChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
}

void CChunk::ReadBody(CZazReader&) {
    SizeLinkTable();
}

CMeasureChunk::CMeasureChunk(uint32_t tag, int32_t id) : CChunk(tag, id) {}

void CMeasureChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
    PendingLinks()[0].push_back(0);
}

void CMeasureChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    PendingLinks()[0][0] = reader.ReadI32();
    position_ = reader.ReadI32();
}

void CMeasureChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(static_cast<uint32_t>(measure_ ? measure_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(position_), 4);
}

void CMeasureChunk::ResolveLink(CScoreObject* object) {
    if (object->GetTag() == kTagMeasure && !PendingLinks().empty() && !PendingLinks()[0].empty() &&
        PendingLinks()[0][0] == object->GetId())
        measure_ = static_cast<CMeasure*>(object);
}
