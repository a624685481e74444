#include "notation/TimeSignatureChunk.h"

#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>

CTimeSignatureChunk::CTimeSignatureChunk(int32_t id) : CChunk(kTagTimeSignature, id) {}

CTimeSignatureChunk::~CTimeSignatureChunk() = default;

void CTimeSignatureChunk::Set(int32_t numerator, int32_t denominator, bool showChangeAtEnd) {
    numerator_ = numerator;
    denominator_ = denominator;
    showChangeAtEnd_ = showChangeAtEnd;
}

int32_t CTimeSignatureChunk::GetMeasureLength() const {
    if (denominator_ == 0)
        return kWholeNote;
    return static_cast<int32_t>(int64_t(numerator_) * kWholeNote / denominator_);
}

int32_t CTimeSignatureChunk::GetBeatLength() const {
    const int32_t divisor = denominator_ != 0 ? denominator_ : numerator_;
    return divisor != 0 ? kWholeNote / divisor : kWholeNote;
}

void CTimeSignatureChunk::GetFraction(int32_t& numerator, int32_t& denominator) const {
    numerator = numerator_;
    denominator = denominator_ != 0 ? denominator_ : numerator_;
}

void CTimeSignatureChunk::AddSystem(CSystem* system, bool sort) {
    if (!system)
        return;
    if (CTimeSignatureChunk* old = system->GetTimeSignature(); old && old != this)
        old->RemoveSystem(system);
    system->SetTimeSignatureChunk(this);
    if (std::find(systems_.begin(), systems_.end(), system) == systems_.end())
        systems_.push_back(system);
    if (sort)
        SortSystems();
}

bool CTimeSignatureChunk::RemoveSystem(CSystem* system) {
    if (system && system->GetTimeSignature() == this)
        system->SetTimeSignatureChunk(nullptr);
    systems_.erase(std::remove(systems_.begin(), systems_.end(), system), systems_.end());
    return systems_.empty();
}

void CTimeSignatureChunk::SortSystems() {
    std::stable_sort(systems_.begin(), systems_.end(),
                     [](const CSystem* a, const CSystem* b) { return a->GetIndex() < b->GetIndex(); });
}

void CTimeSignatureChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    numerator_ = reader.ReadI32();
    denominator_ = reader.ReadI32();
    showChangeAtEnd_ = reader.ReadByte() != 0;
    SetHidden(reader.ReadByte() != 0);
}

void CTimeSignatureChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(static_cast<uint32_t>(numerator_), 4);
    writer.WriteInt(static_cast<uint32_t>(denominator_), 4);
    writer.WriteInt(showChangeAtEnd_ ? 1 : 0, 1);
    writer.WriteInt(HiddenByte(), 1);
}
