#include "notation/VerticalEventBase.h"

#include "notation/ClefChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"

#include <algorithm>

namespace {

// What an event reports when neither it nor its measure has a clef.
CClefChunk& DefaultClef() {
    static CClefChunk clef(0);
    return clef;
}

} // namespace

CVeBaseChunk::CVeBaseChunk(uint32_t tag, int32_t id) : CMeasureChunk(tag, id) {}

CVeBaseChunk::~CVeBaseChunk() = default;

CClefChunk* CVeBaseChunk::GetClef() const {
    if (clef_)
        return clef_;
    if (CMeasure* measure = GetMeasure(); measure && measure->GetStartClef())
        return measure->GetStartClef();
    return &DefaultClef();
}

void CVeBaseChunk::SetClef(CClefChunk* clef) {
    // TODO: leave the governed-event list of the previous clef and join the new one's, once clefs keep
    // the events they govern.
    clef_ = clef;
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
