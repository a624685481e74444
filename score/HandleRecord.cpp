#include "score/HandleRecord.h"

#include "notation/Chunk.h"
#include "score/BlockStaffRow.h"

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
