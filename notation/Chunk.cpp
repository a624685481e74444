/*
 * Ties a chunk to the hit rectangles and handles that stand for it on screen, sends its drawing to
 * registered painter functions, and maps copied ids to pasted objects. Rectangles and handles live
 * in pools; a chunk holds just their indexes, and a pooled record points back through its chunk
 * field. Painters have to be registered before drawing, since a missing one makes the draw call do
 * nothing. Layout adds rectangles, DrawInRow walks them, and the destructor gives back those that
 * still name the chunk.
 */
#include "notation/Chunk.h"

#include "notation/ChunkPainters.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace {

struct PainterTable {
    std::unordered_map<uint32_t, ChunkPainter> byTag;
    HitRectPainter throughRect = nullptr;
    std::unordered_map<uint32_t, StaffPartPainter> staffParts;
    MeasurePainter measure = nullptr;
};

// The table is built on first use, so a painter can be registered even from another source file's
// static initializer.
PainterTable& Painters() {
    static PainterTable table;
    return table;
}

// Removes the first match only. False tells the caller that the index was not listed, and the
// callers then leave the pool alone.
bool EraseIndex(std::vector<int32_t>& list, int32_t index) {
    auto it = std::find(list.begin(), list.end(), index);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

void SetChunkPainter(uint32_t tag, ChunkPainter painter) {
    Painters().byTag[tag] = painter;
}

ChunkPainter FindChunkPainter(uint32_t tag) {
    auto& table = Painters().byTag;
    auto it = table.find(tag);
    return it == table.end() ? nullptr : it->second;
}

void SetHitRectPainter(HitRectPainter painter) {
    Painters().throughRect = painter;
}

HitRectPainter GetHitRectPainter() {
    return Painters().throughRect;
}

void SetStaffPartPainter(uint32_t tag, StaffPartPainter painter) {
    Painters().staffParts[tag] = painter;
}

void SetMeasurePainter(MeasurePainter painter) {
    Painters().measure = painter;
}

MeasurePainter GetMeasurePainter() {
    return Painters().measure;
}

StaffPartPainter FindStaffPartPainter(uint32_t tag) {
    auto& table = Painters().staffParts;
    auto it = table.find(tag);
    return it == table.end() ? nullptr : it->second;
}

CChunk::CChunk(uint32_t tag, int32_t id) : CScoreObject(tag, id) {}

// ReleaseHitRects may already have dropped screen_, hence the second test. Handles still listed
// are then released, except those whose record has passed to another chunk.
CChunk::~CChunk() {
    ReleaseHitRects();
    if (!screen_)
        return;
    std::vector<int32_t>& handles = screen_->handles;
    CHandlePool* pool = screen_->handlePool;
    while (!handles.empty()) {
        int32_t index = handles.front();
        handles.erase(handles.begin());
        if (pool == nullptr)
            continue;
        if (CHandleRecord* handle = pool->Find(index); handle != nullptr && handle->chunk == this) {
            handle->chunk = nullptr;
            pool->Release(index);
        }
    }
}

// The lists are created on first need, so a chunk with nothing on screen carries no more than an
// empty pointer.
CChunk::ScreenLists& CChunk::Screen() {
    if (!screen_)
        screen_ = std::make_unique<ScreenLists>();
    return *screen_;
}

// Destroys both lists and both pool pointers once no index is left. Callers must copy the pool
// pointer first and use no reference into the lists afterwards.
void CChunk::DropScreenIfEmpty() {
    if (screen_ && screen_->hitRects.empty() && screen_->handles.empty())
        screen_.reset();
}

// The reference stays good only while the lists exist: removing the last index may destroy them.
const std::vector<int32_t>& CChunk::HitRectIndexes() const {
    static const std::vector<int32_t> none;
    return screen_ ? screen_->hitRects : none;
}

const std::vector<int32_t>& CChunk::HandleIndexes() const {
    static const std::vector<int32_t> none;
    return screen_ ? screen_->handles : none;
}

// One pool pointer serves the whole handle list and the latest call sets it, so all handles of a
// chunk must come from the same pool.
void CChunk::AddHandle(CHandlePool* pool, int32_t index) {
    ScreenLists& screen = Screen();
    screen.handlePool = pool;
    screen.handles.push_back(index);
}

// Without `release` the index is merely forgotten, and the pooled record keeps its pointer to this
// chunk.
void CChunk::RemoveHandle(int32_t index, bool release) {
    if (!screen_ || !EraseIndex(screen_->handles, index))
        return;
    CHandlePool* pool = screen_->handlePool;
    DropScreenIfEmpty();
    if (!release || pool == nullptr)
        return;
    if (CHandleRecord* handle = pool->Find(index); handle != nullptr && handle->chunk == this) {
        handle->chunk = nullptr;
        pool->Release(index);
    }
}

void CChunk::Drag(CHandleRecord*, int32_t, int32_t, COperationRecorder*) {}

void CChunk::AddHandles(CHandlePool*, std::vector<int32_t>&, CHitRect*) {}

void CChunk::Draw(CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool drawContents) {
    if (ChunkPainter painter = FindChunkPainter(GetTag()))
        painter(*this, context, rect, stateFlags, drawContents);
}

bool CChunk::DeleteWithUndo(COperationRecorder*, CHitRect*) {
    return false;
}

void CChunk::ChangeVoiceWithUndo(COperationRecorder*, int) {}

CChunk* CChunk::FindChild(int32_t) const {
    return nullptr;
}

bool CChunk::MatchesFilter(CHitRect*, uint32_t, int, uint32_t) const {
    return false;
}

// A kind without a palette tool has none to report.
int CChunk::GetSymbolId(CHitRect*) const {
    return 0;
}

int CChunk::GetSymbolId2(CHitRect*) const {
    return 0;
}

int CChunk::GetSymbolId3(CHitRect*) const {
    return 0;
}

int CChunk::GetSymbolId4(CHitRect*) const {
    return 0;
}

// Unlike RemoveHandle, this detaches the rectangle from the chunk even when it is not released.
void CChunk::RemoveHitRect(int32_t index, bool release) {
    if (!screen_ || !EraseIndex(screen_->hitRects, index))
        return;
    CHitRectPool* pool = screen_->hitRectPool;
    DropScreenIfEmpty();
    if (pool == nullptr)
        return;
    CHitRect* rect = pool->Find(index);
    if (rect == nullptr || rect->chunk != this)
        return;
    rect->chunk = nullptr;
    if (release)
        pool->Release(index);
}

// Forgets the indexes without touching the pool: the rectangles are neither released nor detached.
void CChunk::ClearHitRects() {
    if (!screen_)
        return;
    screen_->hitRects.clear();
    DropScreenIfEmpty();
}

void CChunk::ReleaseHitRects() {
    if (!screen_)
        return;
    std::vector<int32_t>& hitRects = screen_->hitRects;
    CHitRectPool* pool = screen_->hitRectPool;
    while (!hitRects.empty()) {
        const int32_t index = hitRects.back();
        hitRects.pop_back();
        if (pool == nullptr)
            continue;
        // An index may by now belong to another chunk's rectangle, so ownership is checked before
        // the release.
        if (CHitRect* rect = pool->Find(index); rect != nullptr && rect->chunk == this) {
            rect->chunk = nullptr;
            pool->Release(index);
        }
    }
    DropScreenIfEmpty();
}

void CChunk::AddHitRect(CHitRectPool* pool, int32_t index) {
    ScreenLists& screen = Screen();
    screen.hitRectPool = pool;
    screen.hitRects.push_back(index);
}

// Owned records are written after EndRecord, so they follow this record instead of nesting in its
// body.
void CChunk::WriteZaz(CZazWriter& writer, bool selectionOnly) const {
    writer.BeginRecord(GetTag(), static_cast<uint32_t>(GetId()));
    WriteZazBody(writer, selectionOnly);
    writer.EndRecord();
    WriteOwnedRecords(writer, selectionOnly);
}

void CChunk::WriteOwnedRecords(CZazWriter&, bool) const {}
void CChunk::WriteZazBody(CZazWriter&, bool) const {}

// Discards any pending links and leaves three empty entries.
void CChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
}

void CChunk::ReadBody(CZazReader&) {
    SizeLinkTable();
}

CHitRect* CChunk::GetFirstHitRect() const {
    if (!screen_ || screen_->hitRects.empty() || screen_->hitRectPool == nullptr)
        return nullptr;
    return screen_->hitRectPool->Find(screen_->hitRects.front());
}

// A null row accepts the first rectangle the pool still finds. Indexes without a record are
// skipped, whereas GetFirstHitRect looks at the front index alone.
CHitRect* CChunk::FindHitRect(const CBlockStaffRow* row) const {
    if (!screen_ || screen_->hitRectPool == nullptr)
        return nullptr;
    for (int32_t index : screen_->hitRects) {
        CHitRect* rect = screen_->hitRectPool->Find(index);
        if (rect != nullptr && (row == nullptr || rect->row == row))
            return rect;
    }
    return nullptr;
}

void CChunk::DrawInAllRows(CScoreDrawContext& context, const CBlockStaffRow* activeStaff, unsigned stateFlags,
                           int32_t extra) {
    DrawInRow(nullptr, context, activeStaff, stateFlags, extra);
}

// A null `row` draws the rectangles of every row. A hidden chunk is still passed to the painter,
// which gets 0x10 to act on.
void CChunk::DrawInRow(const CBlockStaffRow* row, CScoreDrawContext& context,
                       const CBlockStaffRow* activeStaff, unsigned stateFlags, int32_t extra) {
    constexpr unsigned kActiveStaffFlag = 0x08;
    // The chunk's own state joins the caller's flags: selected, highlighted, hidden.
    if (IsSelected())
        stateFlags |= 0x01;
    if (IsHighlighted())
        stateFlags |= 0x02;
    if (IsHidden())
        stateFlags |= 0x10;
    HitRectPainter painter = GetHitRectPainter();
    if (painter == nullptr || !screen_ || screen_->hitRectPool == nullptr)
        return;
    // Drawing may change the list (a kind re-registering its rectangles), so walk a copy.
    CHitRectPool* pool = screen_->hitRectPool;
    const std::vector<int32_t> indexes = screen_->hitRects;
    for (int32_t index : indexes) {
        CHitRect* rect = pool->Find(index);
        if (rect == nullptr || (row != nullptr && rect->row != row))
            continue;
        // The caller's active-staff bit is dropped and decided per rectangle. For a selected chunk
        // called with 0x08, stateFlags is 0x09: a rectangle in the active row gets 0x09, one in
        // another row 0x01. A null activeStaff counts every row as active.
        unsigned flags = stateFlags & ~kActiveStaffFlag;
        if (activeStaff == nullptr || rect->row == activeStaff)
            flags |= kActiveStaffFlag;
        painter(context, *rect, flags, extra);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Paste associations

CPasteAssociationsMap::CPasteAssociationsMap(std::initializer_list<value_type> pairs) {
    for (const auto& [id, object] : pairs)
        Insert(id, object);
}

// Positions recorded by AddAt survive this call; Clear drops them too.
void CPasteAssociationsMap::clear() {
    Pairs::clear();
    index_.clear();
}

// Refuses null, measures and an id already present, so the first object pasted for an id wins. The
// emplace comes last in the test so that a refused object leaves no entry in index_.
bool CPasteAssociationsMap::Insert(int32_t copiedId, CScoreObject* pasted) {
    if (pasted == nullptr || pasted->GetTag() == kTagMeasure || !index_.emplace(copiedId, pasted).second)
        return false;
    emplace_back(copiedId, pasted);
    return true;
}

CScoreObject* CPasteAssociationsMap::Find(int32_t copiedId) const {
    const auto it = index_.find(copiedId);
    return it == index_.end() ? nullptr : it->second;
}

void CPasteAssociationsMap::Erase(int32_t copiedId) {
    if (index_.erase(copiedId) == 0)
        return;
    // The search relies on Insert having put the id in both containers; the remaining pairs keep
    // their order.
    erase(std::find_if(Pairs::begin(), Pairs::end(),
                       [copiedId](const auto& entry) { return entry.first == copiedId; }));
}

// A second object for the same id and position replaces the first, unlike Insert.
void CPasteAssociationsMap::AddAt(int32_t copiedId, int32_t position, CScoreObject* pasted) {
    positions_[copiedId][position] = pasted;
}

// Finds the object at the nearest position at or before the one asked for. With entries at 0 and
// 480, asking for 300 gives the one at 0 and asking for 480 gives the one at 480; a position
// before the first entry gives null.
CScoreObject* CPasteAssociationsMap::FindAt(int32_t copiedId, int32_t position) const {
    const auto id = positions_.find(copiedId);
    if (id == positions_.end())
        return nullptr;
    auto it = id->second.upper_bound(position);
    if (it == id->second.begin())
        return nullptr;
    return std::prev(it)->second;
}

void CPasteAssociationsMap::Clear() {
    clear();
    positions_.clear();
}
