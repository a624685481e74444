#include "notation/ClefChunk.h"

#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>

CClefChunk::CClefChunk(int32_t id) : CMeasureChunk(kTagClef, id) {}

CClefChunk::~CClefChunk() = default;

void CClefChunk::AddMeasureRef(CMeasure* measure, bool start) {
    auto& list = start ? startMeasures_ : endMeasures_;
    if (measure && std::find(list.begin(), list.end(), measure) == list.end())
        list.push_back(measure);
}

void CClefChunk::RemoveMeasureRef(CMeasure* measure, bool start) {
    auto& list = start ? startMeasures_ : endMeasures_;
    list.erase(std::remove(list.begin(), list.end(), measure), list.end());
}

void CClefChunk::ReadBody(CZazReader& reader) {
    CMeasureChunk::ReadBody(reader);
    type_ = reader.ReadByte();
    SetHidden(reader.ReadByte() != 0);
}

void CClefChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint32_t>(type_), 1);
    writer.WriteInt(HiddenByte(), 1);
}
