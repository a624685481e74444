#include "notation/VerticalEventBase.h"

#include "notation/ClefChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"

#include <algorithm>

CVeBaseChunk::CVeBaseChunk(uint32_t tag, int32_t id) : CMeasureChunk(tag, id) {}

CVeBaseChunk::~CVeBaseChunk() {
    if (clef_)
        clef_->RemoveGovernedEvent(this);
}

CClefChunk* CVeBaseChunk::GetClef() const {
    if (clef_)
        return clef_;
    if (CMeasure* measure = GetMeasure(); measure && measure->GetStartClef())
        return measure->GetStartClef();
    return &CClefChunk::DefaultClef();
}

void CVeBaseChunk::SetClef(CClefChunk* clef) {
    if (clef == clef_)
        return;
    if (clef_)
        clef_->RemoveGovernedEvent(this);
    clef_ = clef;
    if (clef_)
        clef_->AddGovernedEvent(this);
}

CAccidentalTable& CVeBaseChunk::GetAfterTable(int32_t staffBits) {
    if (staffBits == kStaffAbove || staffBits == kStaffBelow)
        if (CVisitingVe* visiting = GetVisitingEvent(staffBits))
            return visiting->AfterTable();
    return afterTable_;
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
    CopyAccidentalTable(beforeTable_, running);
    CopyAccidentalTable(afterTable_, running);
}

void CVeBaseChunk::DrawStaffPart(CScoreDrawContext&, int) {}
