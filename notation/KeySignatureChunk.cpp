/*
 * Holds one key and the measures it governs, works out which accidentals and naturals are drawn
 * and how wide they are, and adds the key to accidental tables. The measure list and each
 * measure's own pointer have to agree: AddMeasure and RemoveMeasure change both sides, while
 * AppendMeasure fills only the list and leaves the order to a later sort. Naturals are worked out
 * against previous_, so the chain must be up to date before a width or a position is asked for.
 * Edits with undo are handed to the CSignatureEditing template.
 */
#include "notation/KeySignatureChunk.h"

#include "notation/SignatureOperations.h"
#include "notation/SymbolFilters.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// Steps (0 = C .. 6 = B) in the order the accidentals are written.
constexpr int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6}; // F C G D A E B
// The reverse of the sharp order. ApplyToAccidentals reads either table from the front, so three
// flats alter steps 6, 2 and 5, which are B, E and A.
constexpr int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};  // B E A D G C F

// Both rows are indexed by an accidental's place in the written order, not by its step: entry 0 is
// F sharp in one and B flat in the other.
struct AccidentalRows {
    int32_t sharps[7];
    int32_t flats[7];
};

// Staff positions of the accidentals by clef family; 0x8004 is the middle line.
constexpr AccidentalRows kTrebleRows = {{0x8008, 0x8005, 0x8009, 0x8006, 0x8003, 0x8007, 0x8004},
                                        {0x8004, 0x8007, 0x8003, 0x8006, 0x8002, 0x8005, 0x8001}};
constexpr AccidentalRows kBassRows = {{0x8006, 0x8003, 0x8007, 0x8004, 0x8001, 0x8005, 0x8002},
                                      {0x8002, 0x8005, 0x8001, 0x8004, 0x8000, 0x8003, 0x7FFF}};
constexpr AccidentalRows kMezzoRows = {{0x8005, 0x8002, 0x8006, 0x8003, 0x8007, 0x8004, 0x8008},
                                       {0x8008, 0x8004, 0x8007, 0x8003, 0x8006, 0x8002, 0x8005}};
constexpr AccidentalRows kAltoRows = {{0x8007, 0x8004, 0x8008, 0x8005, 0x8009, 0x8006, 0x8003},
                                      {0x8003, 0x8006, 0x8002, 0x8005, 0x8001, 0x8004, 0x8000}};
constexpr AccidentalRows kTenorRows = {{0x8002, 0x8006, 0x8003, 0x8007, 0x8004, 0x8008, 0x8005},
                                       {0x8005, 0x8008, 0x8004, 0x8007, 0x8003, 0x8006, 0x8002}};
// Percussion staves put every accidental on one position.
constexpr int32_t kPercussionPosition = 0x8000;

// Clef types without a case of their own take the treble rows. Null stands for percussion, which
// AccidentalPosition turns into its one fixed position.
const AccidentalRows* RowsOf(int clefType) {
    switch (clefType) {
    case 2:
    case 8:
    case 9:
        return &kBassRows;
    case 3:
        return &kMezzoRows;
    case 4:
        return &kAltoRows;
    case 5:
        return &kTenorRows;
    case 10:
        return nullptr;
    default:
        return &kTrebleRows;
    }
}

// Heights grow upwards, so the top edge is the larger number.
constexpr int32_t kHitTop = 0x8800900;
constexpr int32_t kHitBottom = 0x87FFF00;

} // namespace

CKeySignatureChunk::CKeySignatureChunk(int32_t id) : CChunk(kTagKeySignature, id) {}

CKeySignatureChunk::~CKeySignatureChunk() {
    // A neighbour is cleared only while it still points here, since the chain may already have
    // been linked another way.
    if (previous_ && previous_->next_ == this)
        previous_->next_ = nullptr;
    if (next_ && next_->previous_ == this)
        next_->previous_ = nullptr;
    // The measures are left alone: a signature is destroyed once it governs none, or with the whole part
    // after its measures.
}

void CKeySignatureChunk::Set(int count, uint8_t kind, bool showChangeAtEnd) {
    count_ = static_cast<uint8_t>(count);
    kind_ = kind;
    showChangeAtEnd_ = showChangeAtEnd;
}

int CKeySignatureChunk::GetMidiKey() const {
    if (HasSharps())
        return count_;
    if (HasFlats())
        return -int(count_);
    return 0;
}

void CKeySignatureChunk::AddMeasure(CMeasure* measure) {
    if (!measure)
        return;
    // The old signature drops the measure from its list first, so that no measure stays listed
    // under two signatures. It may be left with no measures, but it is not destroyed here.
    if (CKeySignatureChunk* old = measure->GetKeySignature(); old && old != this)
        old->RemoveMeasure(measure);
    measure->SetKeySignatureChunk(this);
    if (std::find(measures_.begin(), measures_.end(), measure) == measures_.end())
        measures_.push_back(measure);
    SortMeasures();
}

// Nulls and duplicates are ignored. The list stays in the order of the calls, so its front is not
// reliably the first measure until SortMeasures has run.
void CKeySignatureChunk::AppendMeasure(CMeasure* measure) {
    if (measure && std::find(measures_.begin(), measures_.end(), measure) == measures_.end())
        measures_.push_back(measure);
}

// The measure's pointer is cleared only while it names this signature, so a measure already taken
// over by another keeps its new link.
bool CKeySignatureChunk::RemoveMeasure(CMeasure* measure) {
    if (measure && measure->GetKeySignature() == this)
        measure->SetKeySignatureChunk(nullptr);
    measures_.erase(std::remove(measures_.begin(), measures_.end(), measure), measures_.end());
    SortMeasures();
    return measures_.empty();
}

// GetFirstMeasure and StartsAt read the front of the list, so the place where the signature is
// written depends on this order.
void CKeySignatureChunk::SortMeasures() {
    // Measures of one staff, in system order.
    std::stable_sort(measures_.begin(), measures_.end(), [](const CMeasure* a, const CMeasure* b) {
        return a->GetSystemIndex() < b->GetSystemIndex();
    });
}

// The index is clamped to 0..6, and a kind other than flats reads the sharps row. The first sharp
// under the treble rows is 0x8008, four positions above the middle line; under the bass rows it is
// 0x8006.
int32_t CKeySignatureChunk::AccidentalPosition(int clefType, uint8_t kind, int i) {
    const AccidentalRows* rows = RowsOf(clefType);
    if (!rows)
        return kPercussionPosition;
    const int k = std::clamp(i, 0, kMaxCount - 1);
    return kind == kFlats ? rows->flats[k] : rows->sharps[k];
}

// Four sharps to two sharps gives 2 naturals, two sharps to four gives 0, and three flats to two
// sharps gives all 3, because a change of kind cancels the whole old key.
int CKeySignatureChunk::GetNaturalCount(bool countNaturals) const {
    if (!countNaturals || !previous_)
        return 0;
    if (previous_->kind_ == kind_)
        return previous_->count_ > count_ ? previous_->count_ - count_ : 0;
    return previous_->count_;
}

// With a width of 100, going from four sharps to two gives 100 * (2 + 2) + 50 = 450. Repeating the
// previous key takes no room unless naturals are not counted, as at a line start, where the key is
// written out again.
int32_t CKeySignatureChunk::GetWidth(int32_t accidentalWidth, bool countNaturals) const {
    if (countNaturals && previous_ && previous_->kind_ == kind_ && previous_->count_ == count_)
        return 0;
    const int c = GetNaturalCount(countNaturals);
    return accidentalWidth * (c + count_) + accidentalWidth / 2;
}

void CKeySignatureChunk::GetDrawPositions(int clefType, bool lineStart, std::vector<int32_t>& naturals,
                                          std::vector<int32_t>& accidentals) const {
    naturals.clear();
    accidentals.clear();
    const int c = lineStart ? 0 : GetNaturalCount(true);
    if (c > 0) {
        // Only the accidentals the new key drops get a natural.
        const int first = previous_->kind_ == kind_ ? count_ : 0;
        // From four sharps to two, c is 2 and first is 2, so entries 2 and 3 (G and D) are
        // cancelled, at 0x8009 and 0x8006 under the treble rows.
        for (int j = 0; j < c; ++j)
            naturals.push_back(AccidentalPosition(clefType, previous_->kind_, first + j));
    }
    if (kind_ == kSharps || kind_ == kFlats)
        for (int i = 0; i < std::min<int>(count_, kMaxCount); ++i)
            accidentals.push_back(AccidentalPosition(clefType, kind_, i));
}

// The key is added to what the table already holds, so applying it twice counts it twice.
int CKeySignatureChunk::ApplyToAccidentals(CAccidentalTable& table) const {
    if (kind_ != kSharps && kind_ != kFlats)
        return count_;
    const int* order = kind_ == kSharps ? kSharpOrder : kFlatOrder;
    const int delta = kind_ == kSharps ? 1 : -1;
    for (int i = 0; i < std::min<int>(count_, kMaxCount); ++i)
        for (int octave = 0; octave < kTableOctaves; ++octave)
            table[AccidentalTableIndex(order[i], octave)] += delta;
    return count_;
}

bool CKeySignatureChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    const bool keyTool = paletteId >= kNoAccidentalsPaletteId && paletteId <= kLastPaletteId;
    if ((flags & symfilter::kPickAlways) != 0)
        return true;
    if ((modeWord & symfilter::kModeInsert) != 0 && keyTool)
        return true;
    // Deleting also accepts palette id 0, which inserting does not.
    if ((modeWord & symfilter::kModeDelete) != 0 && (paletteId == 0 || keyTool))
        return true;
    if ((modeWord & (symfilter::kModeSelect | symfilter::kModeProperties)) != 0)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

// Three sharps give 16483 + 2 = 16485 and seven flats give 16496, the last id of the range. A
// count outside 1..7 falls back to the id for no accidentals.
int CKeySignatureChunk::GetSymbolId(CHitRect*) const {
    if (count_ < 1 || count_ > kMaxCount)
        return kNoAccidentalsPaletteId;
    if (kind_ == kSharps)
        return kFirstSharpsPaletteId + count_ - 1;
    if (kind_ == kFlats)
        return kFirstFlatsPaletteId + count_ - 1;
    return kNoAccidentalsPaletteId;
}

bool CKeySignatureChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    return CSignatureEditing<CKeySignatureChunk>::Delete(recorder, *this);
}

void CKeySignatureChunk::AddHitRects(CHitRectPool* pool, uint32_t entryFlags, int32_t x, int32_t,
                                     int32_t accidentalWidth, std::vector<int32_t>& list) {
    if (!pool)
        return;
    // At a line start the naturals are left out of the width, as GetDrawPositions leaves them out
    // of the drawing. A key that draws nothing gets no hit area.
    const int32_t w = GetWidth(accidentalWidth, (entryFlags & kEntryLineStart) == 0);
    if (w == 0)
        return;
    const int32_t index = pool->Take();
    CHitRect& r = pool->Get(index);
    r.Set(this, x, kHitBottom, x + w, kHitTop, x);
    r.flags = entryFlags;
    list.push_back(index);
}

void CKeySignatureChunk::ChangeWithUndo(COperationRecorder& recorder, int count, uint8_t kind, bool flag) {
    CSignatureEditing<CKeySignatureChunk>::Change(recorder, *this, {count, kind, flag});
}

void CKeySignatureChunk::SetHiddenWithUndo(COperationRecorder& recorder, bool hidden) {
    CSignatureEditing<CKeySignatureChunk>::SetHidden(recorder, *this, hidden);
}

CKeySignatureChunk* CKeySignatureChunk::PasteWithUndo(CMeasure* target, COperationRecorder& recorder,
                                                      CPasteAssociationsMap* map) const {
    return CSignatureEditing<CKeySignatureChunk>::Paste(*this, target, recorder, map);
}

// The four bytes must be read in the order WriteZazBody writes them. The governed measures are not
// among them.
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

CKeySignatureChunk* CreateKeySignatureWithUndo(COperationRecorder& recorder, int32_t id, CMeasure* measure) {
    if (!measure || !recorder.Execute(std::make_unique<COpKeySignatureIns>(measure, id)))
        return nullptr;
    return measure->GetKeySignature();
}
