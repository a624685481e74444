#include "notation/KeySignatureChunk.h"

#include "score/Measure.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>

CKeySignatureChunk::CKeySignatureChunk(int32_t id) : CChunk(kTagKeySignature, id) {}

CKeySignatureChunk::~CKeySignatureChunk() = default;

void CKeySignatureChunk::Set(int count, uint8_t kind, bool showChangeAtEnd) {
    count_ = static_cast<uint8_t>(count);
    kind_ = kind;
    showChangeAtEnd_ = showChangeAtEnd;
}

void CKeySignatureChunk::AddMeasure(CMeasure* measure) {
    if (!measure)
        return;
    if (CKeySignatureChunk* old = measure->GetKeySignature(); old && old != this)
        old->RemoveMeasure(measure);
    measure->SetKeySignatureChunk(this);
    if (std::find(measures_.begin(), measures_.end(), measure) == measures_.end())
        measures_.push_back(measure);
    SortMeasures();
}

void CKeySignatureChunk::AppendMeasure(CMeasure* measure) {
    if (measure && std::find(measures_.begin(), measures_.end(), measure) == measures_.end())
        measures_.push_back(measure);
}

bool CKeySignatureChunk::RemoveMeasure(CMeasure* measure) {
    if (measure && measure->GetKeySignature() == this)
        measure->SetKeySignatureChunk(nullptr);
    measures_.erase(std::remove(measures_.begin(), measures_.end(), measure), measures_.end());
    return measures_.empty();
}

void CKeySignatureChunk::SortMeasures() {
    // Measures of one staff, in system order.
    std::stable_sort(measures_.begin(), measures_.end(), [](const CMeasure* a, const CMeasure* b) {
        return a->GetSystemIndex() < b->GetSystemIndex();
    });
}

void CKeySignatureChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    kind_ = reader.ReadByte();
    count_ = reader.ReadByte();
    showChangeAtEnd_ = reader.ReadByte() != 0;
    SetHidden(reader.ReadByte() != 0);
}

void CKeySignatureChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(kind_, 1);
    writer.WriteInt(count_, 1);
    writer.WriteInt(showChangeAtEnd_ ? 1 : 0, 1);
    writer.WriteInt(HiddenByte(), 1);
}
