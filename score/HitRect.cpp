/*
 * Ties a clickable rectangle to the chunk it stands for and the row it lies in, and passes
 * drawing, highlighting and filter requests on to that chunk. Set stores ordered corners and
 * registers the pool index with the chunk; Release undoes both ties and then clears the pool
 * pointer, which marks the record free. Without a chunk the forwarding methods do nothing.
 */
#include "score/HitRect.h"

#include "notation/Chunk.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <cstdlib>

void CHitRect::Init(CHitRectPool* owner, int32_t ownIndex) {
    chunk = nullptr;
    row = nullptr;
    flags = 0;
    pool = owner;
    index = ownIndex;
}

void CHitRect::SetGeometry(CChunk* owner, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t attached) {
    // Ordered corners let Overlaps compare edges directly, whichever way the caller gave them.
    left = std::min(x1, x2);
    right = std::max(x1, x2);
    top = std::min(y1, y2);
    bottom = std::max(y1, y2);
    value = attached;
    chunk = owner;
}

void CHitRect::Set(CChunk* owner, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t attached) {
    SetGeometry(owner, x1, y1, x2, y2, attached);
    SetChunk(owner);
}

void CHitRect::SetChunk(CChunk* owner) {
    chunk = owner;
    if (owner != nullptr && pool != nullptr)
        owner->AddHitRect(pool, index);
}

void CHitRect::Release() {
    // The chunk forgets the index without releasing it again.
    if (CChunk* owner = chunk) {
        chunk = nullptr;
        owner->RemoveHitRect(index, false);
    }
    ReleaseFromRow();
}

// Does not tell the chunk; Release does that first and then comes here.
void CHitRect::ReleaseFromRow() {
    if (CBlockStaffRow* owner = row) {
        row = nullptr;
        owner->ForgetHitRect(index);
    }
    pool = nullptr;
}

// Touching edges count: for 0 to 10 against 10 to 14, the centre 12 and half width 2 give 12 <= 10
// + 2. Against 12 to 16 the centre 14 lies beyond 12, so there is no overlap.
bool CHitRect::Overlaps(const CHitRect& other) const {
    int32_t cx = (other.left + other.right) / 2;
    int32_t cy = (other.top + other.bottom) / 2;
    int32_t hw = std::abs(other.right - other.left) / 2;
    int32_t hh = std::abs(other.bottom - other.top) / 2;
    return left - hw <= cx && cx <= right + hw && top - hh <= cy && cy <= bottom + hh;
}

bool CHitRect::MatchesFilter(uint32_t modeWord, int paletteId, uint32_t filterFlags) {
    return chunk && chunk->MatchesFilter(this, modeWord, paletteId, filterFlags);
}

int32_t CHitRect::GetRowStaffSpace() const {
    return row ? row->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
}

void CHitRect::DrawInAllRows(CScoreDrawContext& context, const CBlockStaffRow* activeStaff, int32_t extra,
                             unsigned stateFlags) {
    if (chunk)
        chunk->DrawInAllRows(context, activeStaff, stateFlags, extra);
}

void CHitRect::Highlight() {
    if (chunk)
        chunk->Highlight();
}

void CHitRect::Unhighlight() {
    if (chunk)
        chunk->Unhighlight();
}

void CHitRect::AddHandles(CHandlePool* handles, std::vector<int32_t>& list) {
    if (!chunk || (chunk->GetTag() == kTagBarline && row && row->IsOssia()))
        return;
    chunk->AddHandles(handles, list, this);
}
