/*
 * Moves the drag points of notation objects and keeps their ties to chunk, row and partner in
 * step. A record is readied by Init and tied to a chunk by Attach, and Detach undoes the ties
 * before the index is given back. Partners know each other by pool index, so linking needs the
 * pool. A drag through DragTo either goes to the row, for a whole selection, or ends in Drag,
 * which turns the page x into the frame the chunk expects. The chunk does the moving: the drag
 * methods here never write x or y themselves.
 */
#include "score/HandleRecord.h"

#include "notation/Chunk.h"
#include "notation/LongChunk.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"

#include <algorithm>

// The point, kind and sub-kind keep their old values until Attach sets them.
void CHandleRecord::Init(CHandlePool* owner, int32_t ownIndex) {
    row = nullptr;
    chunk = nullptr;
    extra = 0;
    flags = 0;
    partner = -1;
    pool = owner;
    index = ownIndex;
}

void CHandleRecord::Attach(int32_t px, int32_t py, int32_t handleKind, CChunk* owner, int32_t handleSubKind) {
    x = px;
    y = py;
    kind = handleKind;
    chunk = owner;
    subKind = handleSubKind;
    if (owner != nullptr && pool != nullptr)
        owner->AddHandle(pool, index);
}

void CHandleRecord::Detach() {
    if (CChunk* owner = chunk) {
        // Both pointers are cleared before their owners are told, so a call back into this record
        // finds the tie already gone.
        chunk = nullptr;
        owner->RemoveHandle(index, false);
    }
    if (CBlockStaffRow* owner = row) {
        row = nullptr;
        owner->ForgetHandle(index);
    }
    if (CHandleRecord* other = GetPartner()) {
        if (other->partner == index)
            other->partner = -1;
    }
}

CHandleRecord* CHandleRecord::GetPartner() const {
    if (partner == -1 || !pool)
        return nullptr;
    return pool->Find(partner);
}

// With pairs 1-2 and 3-4, linking 1 to 3 frees 2 and 4. Passing the handle's own index, or one the
// pool does not find, only frees the old partner.
void CHandleRecord::LinkPartner(int32_t other) {
    // A former partner is only unlinked while it still links back: after a Detach this handle keeps a
    // one-sided index to a record that may have been paired anew.
    if (CHandleRecord* former = GetPartner(); former && former->partner == index)
        former->partner = -1;
    partner = -1;
    if (other == -1 || !pool || other == index)
        return;
    CHandleRecord* next = pool->Find(other);
    if (!next)
        return;
    if (CHandleRecord* nextsFormer = next->GetPartner(); nextsFormer && nextsFormer->partner == other)
        nextsFormer->partner = -1;
    partner = other;
    next->partner = index;
}

CHandleKey CHandleRecord::GetInfo() const {
    return CHandleKey{chunk ? chunk->GetChunkId() : 0, kind, subKind};
}

bool CHandleRecord::IsChunkSelected() const {
    return chunk && chunk->IsContentSelected();
}

namespace {

// The span data of a span segment, whose members are unmarked while one of its handles moves.
CLongChunkData* SpanDataOf(CChunk* chunk) {
    // A null chunk casts to null, which EndSpanDrag relies on.
    auto* segment = dynamic_cast<CLongChunk*>(chunk);
    return segment ? segment->GetData() : nullptr;
}

} // namespace

void CHandleRecord::Drag(int32_t px, int32_t py, COperationRecorder* recorder) {
    if (!chunk)
        return;
    CLongChunkData* span = SpanDataOf(chunk);
    if (span)
        span->MarkMembers(false);
    const int32_t rowX = row ? row->x : 0;
    if (flags & kFlagRawX) {
        chunk->Drag(this, px - rowX, py, recorder);
    } else if (row) {
        // The x goes into the frame of a measure: the chunk's own, or the row's measure under it.
        if (CMeasureChunk* own = chunk->AsMeasureChunk()) {
            // A measure the row gives no start for has no frame here, so the drag is dropped.
            if (own->GetMeasure() && row->GetMeasureStart(own->GetMeasure()) >= 0)
                chunk->Drag(this, row->XOfMeasure(own->GetMeasure(), px), py, recorder);
        } else {
            int32_t offset = 0;
            if (row->MeasureAtX(px, true, &offset))
                chunk->Drag(this, offset, py, recorder);
        }
    }
    if (span)
        span->MarkMembers(true);
}

void CHandleRecord::DragBy(int32_t dx, int32_t dy, COperationRecorder* recorder) {
    // The row's x is added because Drag takes it off again: with row x 500, x 40 and dx 3, Drag
    // gets 543 and a raw-x chunk gets 43. The 64-bit sum is clamped so that it cannot wrap.
    const int64_t px = int64_t(row ? row->x : 0) + x + dx;
    const int64_t py = int64_t(y) + dy;
    Drag(static_cast<int32_t>(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX)),
         static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX)), recorder);
}

void CHandleRecord::DragTo(int32_t px, int32_t py, COperationRecorder* recorder) {
    if (row && IsChunkSelected()) {
        // The row needs a distance, not a point, since the handles it moves start from different
        // places.
        const int64_t dx = int64_t(px) - (int64_t(row->x) + x);
        const int64_t dy = int64_t(py) - y;
        row->MoveHandlesByKey(recorder, static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)),
                              static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)), GetInfo());
        return;
    }
    Drag(px, py, recorder);
}

void CHandleRecord::EndSpanDrag() {
    if (CLongChunkData* span = SpanDataOf(chunk))
        span->MarkMembers(true);
}
