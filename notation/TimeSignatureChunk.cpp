/*
 * Holds a numerator and denominator with the list of systems they govern, and turns them into
 * measure and beat lengths. The link to a system has two sides, its pointer here and its entry in
 * the list, which AddSystem, AddLoadedSystem and RemoveSystem change together. The front of the
 * list counts as the signature's start, so the list must be in index order: unsorted additions
 * need SortSystems afterwards, which AfterLoad runs. Edits with undo are handed to the shared
 * signature editing template.
 */
#include "notation/TimeSignatureChunk.h"

#include "notation/SignatureOperations.h"
#include "notation/SymbolFilters.h"
#include "score/HitRect.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

struct PaletteEntry {
    int32_t numerator;
    int32_t denominator;
    int id;
};
// The ids run without a gap from kFirstPaletteId to kLastPaletteId, and MatchesFilter tests that
// range instead of this table, so a new entry has to keep both in step.
constexpr PaletteEntry kPalette[] = {{4, 0, 16474}, {2, 0, 16475}, {2, 2, 16476}, {2, 4, 16477},
                                     {3, 4, 16478}, {4, 4, 16479}, {3, 8, 16480}, {6, 8, 16481}};

// Fixed bounds, 0xA00 apart, that do not vary with the line spacing.
constexpr int32_t kHitTop = 0x8800900;
constexpr int32_t kHitBottom = 0x87FFF00;

} // namespace

CTimeSignatureChunk::CTimeSignatureChunk(int32_t id) : CChunk(kTagTimeSignature, id) {}

// The systems are left alone: a signature is destroyed once it governs none, or with the whole part after
// its systems.
CTimeSignatureChunk::~CTimeSignatureChunk() = default;

void CTimeSignatureChunk::Set(int32_t numerator, int32_t denominator, bool showChangeAtEnd) {
    numerator_ = numerator;
    denominator_ = denominator;
    showChangeAtEnd_ = showChangeAtEnd;
}

int32_t CTimeSignatureChunk::GetMeasureLength() const {
    // The symbol forms 4/0 and 2/0 stand for 4/4 and 2/2, which both last a whole note.
    if (denominator_ == 0)
        return kWholeNote;
    // For 3/4 this is 3 * 172032 / 4 = 129024, the same as for 6/8. The product is formed in 64
    // bits because a numerator above 12483 would overflow 32.
    return static_cast<int32_t>(int64_t(numerator_) * kWholeNote / denominator_);
}

int32_t CTimeSignatureChunk::GetBeatLength() const {
    // 4/0 gives 172032 / 4 = 43008, and 6/8 gives 21504, an eighth. If both values are 0 the beat
    // is a whole note, which avoids a division by zero.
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
    // The old signature is found through the system's pointer, so it must let go before that is
    // overwritten. Whether it now governs no system is not reported to the caller.
    if (CTimeSignatureChunk* old = system->GetTimeSignature(); old && old != this)
        old->RemoveSystem(system);
    system->SetTimeSignatureChunk(this);
    // Adding a system twice leaves one entry, though its pointer is set again.
    if (std::find(systems_.begin(), systems_.end(), system) == systems_.end())
        systems_.push_back(system);
    if (sort)
        SortSystems();
}

void CTimeSignatureChunk::AddLoadedSystem(CSystem* system) {
    // Every system of a load is new, so one that names this signature was filed by the same load: the list
    // is not searched for each of a long score's systems (quadratic in the score's length).
    if (!system || system->GetTimeSignature() == this)
        return;
    if (CTimeSignatureChunk* old = system->GetTimeSignature())
        old->RemoveSystem(system);
    system->SetTimeSignatureChunk(this);
    systems_.push_back(system);
}

bool CTimeSignatureChunk::RemoveSystem(CSystem* system) {
    // A pointer that already names another signature is left alone, while the entry here is erased
    // in any case. The result is also true if the list was empty before.
    if (system && system->GetTimeSignature() == this)
        system->SetTimeSignatureChunk(nullptr);
    systems_.erase(std::remove(systems_.begin(), systems_.end(), system), systems_.end());
    return systems_.empty();
}

void CTimeSignatureChunk::SortSystems() {
    // Null entries would fail here; both add methods turn them away.
    std::stable_sort(systems_.begin(), systems_.end(),
                     [](const CSystem* a, const CSystem* b) { return a->GetIndex() < b->GetIndex(); });
}

void CTimeSignatureChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    // Ten bytes in the order WriteZazBody uses: two 4-byte values, then the change flag and the
    // hidden flag.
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

bool CTimeSignatureChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    const bool timeTool =
        (paletteId >= kFirstPaletteId && paletteId <= kLastPaletteId) || paletteId == kCustomPaletteId;
    if ((flags & symfilter::kPickAlways) != 0)
        return true;
    if ((modeWord & symfilter::kModeInsert) != 0 && timeTool)
        return true;
    // Deleting with palette id 0, no particular symbol, matches as well as the time signature
    // tools do.
    if ((modeWord & symfilter::kModeDelete) != 0 && (paletteId == 0 || timeTool))
        return true;
    if ((modeWord & (symfilter::kModeSelect | symfilter::kModeProperties)) != 0)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

int CTimeSignatureChunk::GetSymbolId(CHitRect*) const {
    // Both numbers must match exactly, so 4/0 and 4/4 get different ids although they last equally
    // long. A signature outside the table, such as 5/4, gets the custom id.
    for (const PaletteEntry& e : kPalette)
        if (e.numerator == numerator_ && e.denominator == denominator_)
            return e.id;
    return kCustomPaletteId;
}

bool CTimeSignatureChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    return CSignatureEditing<CTimeSignatureChunk>::Delete(recorder, *this);
}

void CTimeSignatureChunk::AddHitRects(CHitRectPool* pool, int32_t x, int32_t lineSpacing,
                                      std::vector<int32_t>& list) {
    if (!pool)
        return;
    const int32_t index = pool->Take();
    // With x 100 and a line spacing of 256 the rectangle spans 100 to 612.
    pool->Get(index).Set(this, x, kHitBottom, x + 2 * lineSpacing, kHitTop, x);
    list.push_back(index);
}

void CTimeSignatureChunk::ChangeWithUndo(COperationRecorder& recorder, int32_t numerator, int32_t denominator,
                                         bool flag) {
    CSignatureEditing<CTimeSignatureChunk>::Change(recorder, *this, {numerator, denominator, flag ? 1 : 0});
}

void CTimeSignatureChunk::SetHiddenWithUndo(COperationRecorder& recorder, bool hidden) {
    CSignatureEditing<CTimeSignatureChunk>::SetHidden(recorder, *this, hidden);
}

CTimeSignatureChunk* CTimeSignatureChunk::PasteWithUndo(CSystem* target, COperationRecorder& recorder,
                                                        CPasteAssociationsMap* map) const {
    return CSignatureEditing<CTimeSignatureChunk>::Paste(*this, target, recorder, map);
}

CTimeSignatureChunk* CreateTimeSignatureWithUndo(COperationRecorder& recorder, CSystem* system, int32_t id) {
    // The operation is handed over to the recorder, so the new signature is read back from the
    // system. A null system or a failed operation gives null.
    if (!system || !recorder.Execute(std::make_unique<COpTimeSignatureIns>(system, id)))
        return nullptr;
    return system->GetTimeSignature();
}
