#include "notation/ClefChunk.h"

#include "notation/SignatureOperations.h"
#include "notation/SymbolFilters.h"
#include "notation/VerticalEventBase.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

struct ClefTypeInfo {
    int paletteId;
    int glyphKind;
    int32_t drawnAt;
    int32_t middleC;
};

// Indexed by type - 1. Positions are half-line steps, 0x8004 the middle line.
constexpr ClefTypeInfo kClefTypes[CClefChunk::kTypeCount] = {
    {16447, 1, 0x8002, 0x7FFE}, // treble
    {16448, 2, 0x8006, 0x800A}, // bass
    {16449, 4, 0x8002, 0x8002}, // mezzo-soprano
    {16450, 4, 0x8004, 0x8004}, // alto
    {16451, 4, 0x8006, 0x8006}, // tenor
    {16452, 6, 0x8002, 0x7FF7}, // treble, octave up
    {16453, 7, 0x8002, 0x8005}, // treble, octave down
    {16454, 8, 0x8006, 0x8003}, // bass, octave up
    {16455, 9, 0x8006, 0x8011}, // bass, octave down
    {16553, 10, 0x8004, 0},     // percussion: no pitch mapping
};

const ClefTypeInfo& InfoOf(int type) {
    if (type < 1 || type > CClefChunk::kTypeCount)
        type = CClefChunk::kDefaultType;
    return kClefTypes[type - 1];
}

// The clef's handle: kind 2, sub-kind 1, at the middle line.
constexpr int32_t kHandleHeight = 0x800400;
constexpr int32_t kHandleKind = 2;
constexpr int32_t kHandleSubKind = 1;
// Hit areas run over the whole staff and a margin above and below it.
constexpr int32_t kHitTop = 0x8800900;
constexpr int32_t kHitBottom = 0x87FFF00;
constexpr int32_t kMeasureWidth = 0x8000;

// Filter mode bits and the pick-anything flag.

constexpr int32_t kCaptionDeleteClef = 44071;

bool InSystemOrder(const CMeasure* a, const CMeasure* b) {
    const int ia = a->GetSystemIndex();
    const int ib = b->GetSystemIndex();
    return ia != ib ? ia < ib : a->GetId() < b->GetId();
}

void SortInSystemOrder(std::vector<CMeasure*>& list) {
    std::sort(list.begin(), list.end(), InSystemOrder);
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

CClefChunk::CClefChunk(int32_t id) : CMeasureChunk(kTagClef, id) {}

CClefChunk::~CClefChunk() {
    ClearLinkLists();
}

int CClefChunk::GetGlyphKind() const {
    return InfoOf(type_).glyphKind;
}

int32_t CClefChunk::GetDrawnAt() const {
    return InfoOf(type_).drawnAt;
}

int32_t CClefChunk::GetMiddleCPosition() const {
    return MiddleCPositionOf(type_);
}

int32_t CClefChunk::MiddleCPositionOf(int type) {
    return InfoOf(type).middleC;
}

int CClefChunk::GetDiatonicNumber(int32_t position) const {
    return position - GetMiddleCPosition() + kMiddleCDiatonic;
}

int32_t CClefChunk::GetStaffPosition(int step, int octave) const {
    constexpr int kMiddleCOctave = 5;
    const int s = ((step % 7) + 7) % 7;
    return GetMiddleCPosition() + 7 * (octave - kMiddleCOctave) + s;
}

CClefChunk& CClefChunk::DefaultClef() {
    static CClefChunk clef(0);
    return clef;
}

void CClefChunk::AddMeasureRef(CMeasure* measure, bool start) {
    if (!measure)
        return;
    auto& list = start ? startMeasures_ : endMeasures_;
    // A staff links its measures in order: appending then keeps the list sorted, and relinking a long
    // staff stays linear instead of sorting once per measure.
    if (!list.empty() && list.back() == measure)
        return;
    const bool last = list.empty() || InSystemOrder(list.back(), measure);
    list.push_back(measure);
    if (!last)
        SortInSystemOrder(list);
}

void CClefChunk::RemoveMeasureRef(CMeasure* measure, bool start) {
    // A measure is listed at most once (it lets go of its old clef before it takes a new one), and the
    // callers that let go of many do so last to first: the end is looked at first. Taking a measure out
    // leaves the rest in their order.
    auto& list = start ? startMeasures_ : endMeasures_;
    if (!list.empty() && list.back() == measure) {
        list.pop_back();
        return;
    }
    const auto at = std::find(list.begin(), list.end(), measure);
    if (at != list.end())
        list.erase(at);
}

void CClefChunk::RemoveMeasureRefs(const std::vector<const CMeasure*>& measures, bool start) {
    auto& list = start ? startMeasures_ : endMeasures_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&measures, start, this](const CMeasure* m) {
                                  return (start ? m->GetStartClef() : m->GetEndClef()) == this &&
                                         std::binary_search(measures.begin(), measures.end(), m);
                              }),
               list.end());
}

void CClefChunk::AddGovernedEvent(CVeBaseChunk* event) {
    if (event && std::find(events_.begin(), events_.end(), event) == events_.end())
        events_.push_back(event);
}

void CClefChunk::RemoveGovernedEvent(CVeBaseChunk* event) {
    events_.erase(std::remove(events_.begin(), events_.end(), event), events_.end());
}

void CClefChunk::ClearLinkLists() {
    // Whatever still takes this clef lets go of it, so that nothing keeps a clef that no longer lists it.
    // Last to first, so that each measure letting go finds itself at the list's end.
    const std::vector<CMeasure*> starting(startMeasures_);
    for (auto m = starting.rbegin(); m != starting.rend(); ++m)
        if ((*m)->GetStartClef() == this)
            (*m)->SetStartClef(nullptr);
    const std::vector<CMeasure*> ending(endMeasures_);
    for (auto m = ending.rbegin(); m != ending.rend(); ++m)
        if ((*m)->GetEndClef() == this)
            (*m)->SetEndClef(nullptr);
    for (CVeBaseChunk* event : std::vector<CVeBaseChunk*>(events_))
        if (event->GetOwnClef() == this)
            event->SetClef(nullptr);
    startMeasures_.clear();
    endMeasures_.clear();
    events_.clear();
}

bool CClefChunk::SaveSelection() {
    // A clef always travels with a selection, since the music after it means nothing without it.
    CScoreObject::SetSavedSelection(true);
    return IsSelected();
}

void CClefChunk::ReadBody(CZazReader& reader) {
    CMeasureChunk::ReadBody(reader);
    type_ = reader.ReadByte();
    SetHidden(reader.ReadByte() != 0);
}

void CClefChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint32_t>(type_) & 0xFF, 1);
    writer.WriteInt(HiddenByte(), 1);
}

void CClefChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (!pool || !rect || (rect->flags & kEntryLineStart) != 0)
        return;
    const int32_t index = pool->Take();
    pool->Get(index).Attach(rect->value, kHandleHeight, kHandleKind, this, kHandleSubKind);
    editorHandles.push_back(index);
}

bool CClefChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    if (!recorder)
        return false;
    recorder->Begin(kCaptionDeleteClef);
    if (recorder->HasHistory()) {
        // Undo re-creates the clef with its id and position only; these give back its type and look.
        recorder->Execute(std::make_unique<COpClefChg>(this, kDefaultType));
        SetHiddenWithUndo(recorder, false);
    }
    recorder->Execute(std::make_unique<COpClefDel>(this));
    recorder->End();
    return true;
}

bool CClefChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    const bool clefTool = paletteId >= kFirstPaletteId && paletteId <= kLastPaletteId;
    if ((flags & symfilter::kPickAlways) != 0)
        return true;
    if ((modeWord & symfilter::kModeInsert) != 0 && clefTool)
        return true;
    if ((modeWord & symfilter::kModeDelete) != 0 && (paletteId == 0 || clefTool))
        return true;
    if ((modeWord & symfilter::kModeSelect) != 0)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

int CClefChunk::GetSymbolId(CHitRect*) const {
    return InfoOf(type_).paletteId;
}

void CClefChunk::AddHitRects(CHitRectPool* pool, uint32_t entryFlags, int32_t xOffset, int32_t lineSpacing,
                             std::vector<int32_t>& list) {
    if (!pool)
        return;
    const bool lineStart = (entryFlags & kEntryLineStart) != 0;
    int32_t x = xOffset;
    if (!lineStart) {
        if ((entryFlags & kEntrySkipAtZero) != 0 && GetPosition() == 0)
            return;
        CSystem* system = GetMeasure() ? GetMeasure()->GetSystem() : nullptr;
        int32_t indent = 0;
        int64_t usable = 0;
        if (system) {
            indent = system->GetContentStart();
            usable = int64_t(system->GetWidth()) - system->GetContentStart() - system->GetContentEndReserve();
        }
        x = indent + static_cast<int32_t>(usable * GetPosition() / kMeasureWidth) + xOffset;
    }
    const int32_t index = pool->Take();
    CHitRect& r = pool->Get(index);
    r.Set(this, x, kHitBottom, x + ClefWidth(lineSpacing, !lineStart), kHitTop, x);
    r.flags = entryFlags;
    list.push_back(index);
}

void CClefChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                             std::vector<int32_t>& hitList) {
    AddHitRects(pool, 0, xOffset, staffSpace, hitList);
}

bool CClefChunk::AttachToMeasure(CMeasure* measure) {
    if (measure == GetMeasure())
        return false;
    ClearLinkLists();
    return CMeasureChunk::AttachToMeasure(measure);
}

void CClefChunk::MoveWithUndo(COperationRecorder* recorder, int32_t position) {
    CMeasureChunk::MoveWithUndo(recorder, ClampMovePosition(GetPosition(), position));
}

void CClefChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                               uint32_t pasteOptions, int32_t positionOffset) {
    // The paste command's option bytes, byte 1 lowest; none given pastes the clef.
    auto optionByte = [&](int n) { return ((pasteOptions >> (8 * (n - 1))) & 0xFF) != 0; };
    const bool wanted = pasteOptions == 0 || optionByte(4) || (optionByte(1) && optionByte(3));
    if (!measure || !recorder || !wanted)
        return;
    const int32_t id = recorder->NextObjectId();
    int64_t p = int64_t(GetPosition()) + positionOffset;
    while (p > kMeasureWidth) {
        CStaff* staff = measure->GetStaff();
        measure = staff ? staff->GetNextMeasure(measure) : nullptr;
        if (!measure)
            return;
        p -= kMeasureWidth;
    }
    CClefChunk* copy = CreateClefWithUndo(*recorder, measure, static_cast<int32_t>(p), id);
    if (!copy)
        return;
    if (map)
        map->Insert(GetId(), copy);
    copy->SetTypeWithUndo(*recorder, type_);
}

int32_t CClefChunk::ClampMovePosition(int32_t current, int32_t requested) {
    return current != 0 && requested <= 0 ? 1 : requested;
}

void CClefChunk::SetTypeWithUndo(COperationRecorder& recorder, int type) {
    recorder.Execute(std::make_unique<COpClefChg>(this, type));
}

int32_t ClefWidth(int32_t lineSpacing, bool small) {
    return small ? lineSpacing * 7 / 4 : lineSpacing * 7 / 2;
}

CClefChunk* CreateClefWithUndo(COperationRecorder& recorder, CMeasure* measure, int32_t position,
                               int32_t id) {
    if (!measure || !recorder.Execute(std::make_unique<COpClefIns>(measure, position, id)))
        return nullptr;
    CChunk* chunk = measure->FindChunkById(id);
    return chunk && chunk->GetTag() == kTagClef ? static_cast<CClefChunk*>(chunk) : nullptr;
}
