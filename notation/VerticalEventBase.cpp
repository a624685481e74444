/*
 * Keeps, for a chunk of a measure, the clef in effect and the accidental tables before and after
 * it. Equal tables share one counted block: setting a table reuses the block last set on the same
 * thread when the contents match. Clef links are held on both sides, so SetClef and the destructor
 * also update the clef's record of governed events. The virtual methods here are defaults that
 * know no other staff and alter no accidentals.
 */
#include "notation/VerticalEventBase.h"

#include "notation/ClefChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"

#include <algorithm>

// The copy last set on this thread, held until the thread ends: the next equal table shares it.
struct CLastAccidentalTable {
    ~CLastAccidentalTable() {
        CSharedAccidentalTable::Release(block);
        block = nullptr;
    }
    CSharedAccidentalTable::Block* block = nullptr;
};

const CAccidentalTable& CSharedAccidentalTable::Zeros() {
    static const CAccidentalTable zeros{};
    return zeros;
}

// An all-zero table is held as a null block and so needs no allocation.
void CSharedAccidentalTable::Set(const CAccidentalTable& table) {
    if (block_ && block_->table == table)
        return;
    if (table == Zeros()) {
        Release(block_);
        block_ = nullptr;
        return;
    }
    thread_local CLastAccidentalTable last;
    if (!last.block || last.block->table != table) {
        auto* made = new Block;
        made->table = table;
        Release(last.block);
        last.block = made;
    }
    // The thread's slot keeps its own reference and this object adds another, so the block
    // outlives whichever lets go first.
    Retain(last.block);
    Release(block_);
    block_ = last.block;
}

CVeBaseChunk::CVeBaseChunk(uint32_t tag, int32_t id) : CMeasureChunk(tag, id) {}

CVeBaseChunk::~CVeBaseChunk() {
    // Otherwise the clef would go on listing an event that no longer exists.
    if (CClefChunk* clef = GetOwnClef())
        clef->RemoveGovernedEvent(this);
}

CVeBaseChunk::Rare& CVeBaseChunk::TakeRare() {
    if (!rare_)
        rare_ = std::make_unique<Rare>();
    return *rare_;
}

CClefChunk* CVeBaseChunk::GetClef() const {
    if (CClefChunk* own = GetOwnClef())
        return own;
    if (CMeasure* measure = GetMeasure(); measure && measure->GetStartClef())
        return measure->GetStartClef();
    return &CClefChunk::DefaultClef();
}

// Clearing the clef of an event that has none returns early, so no Rare record is made for it.
void CVeBaseChunk::SetClef(CClefChunk* clef) {
    CClefChunk* own = GetOwnClef();
    if (clef == own)
        return;
    if (own)
        own->RemoveGovernedEvent(this);
    TakeRare().clef = clef;
    if (clef)
        clef->AddGovernedEvent(this);
}

const CAccidentalTable& CVeBaseChunk::GetAfterTable(int32_t staffBits) {
    if (staffBits == kStaffAbove || staffBits == kStaffBelow)
        if (CVisitingVe* visiting = GetVisitingEvent(staffBits))
            return visiting->AfterTable();
    return AfterTable();
}

CClefChunk* CVeBaseChunk::GetClefForStaff(int32_t staffBits) {
    if (staffBits == kStaffAbove || staffBits == kStaffBelow)
        if (CVisitingVe* visiting = GetVisitingEvent(staffBits))
            return visiting->GetClef();
    return GetClef();
}

CVisitingVe* CVeBaseChunk::GetVisitingEvent(int32_t) {
    return nullptr;
}

void CVeBaseChunk::ApplyAccidentals(CAccidentalTable& running) {
    SetBeforeTable(running);
    SetAfterTable(running);
}

void CVeBaseChunk::DrawStaffPart(CScoreDrawContext&, int) {}
