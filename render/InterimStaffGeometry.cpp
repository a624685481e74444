// The staff conversions the renderers need until the page arrangement lands; replaced by it.
#include "render/ScoreDrawContext.h"

#include <cmath>

namespace {
const CScoreDrawContext::StaffRecord kNoRecord{};
} // namespace

// The reference points into the page slot's own records, so it holds only until those vectors
// change. An index outside either vector gives the shared kNoRecord, which spares callers a null
// check.
const CScoreDrawContext::StaffRecord& CScoreDrawContext::CurrentRecord() const {
    if (currentPageSlot < 0 || currentPageSlot >= static_cast<int32_t>(pageSlots.size()))
        return kNoRecord;
    const auto& records = pageSlots[static_cast<size_t>(currentPageSlot)].staffRecords;
    if (currentStaffRecord < 0 || currentStaffRecord >= static_cast<int32_t>(records.size()))
        return kNoRecord;
    return records[static_cast<size_t>(currentStaffRecord)];
}

namespace {

struct Pick {
    const CScoreDrawContext::StaffRecord* record;
    int32_t shift;
};

// Selector 0x10000 takes the record after the current one, 0x200000 the one before, and other
// values stay on it. Past either end the nearest record stands in, shifted up by its spaceAbove or
// down by its spaceBelow.
Pick PickRecord(const CScoreDrawContext& c, int32_t selector) {
    if (c.currentPageSlot < 0 || c.currentPageSlot >= static_cast<int32_t>(c.pageSlots.size()))
        return {&kNoRecord, 0};
    const auto& records = c.pageSlots[static_cast<size_t>(c.currentPageSlot)].staffRecords;
    if (records.empty())
        return {&kNoRecord, 0};
    int32_t i = c.currentStaffRecord;
    if (selector == 0x10000)
        ++i;
    else if (selector == 0x200000)
        --i;
    if (i < 0)
        return {&records.front(), -records.front().spaceAbove};
    if (i >= static_cast<int32_t>(records.size()))
        return {&records.back(), records.back().spaceBelow};
    return {&records[static_cast<size_t>(i)], 0};
}

} // namespace

int32_t CScoreDrawContext::StaffPositionToY(int32_t p) const {
    const Pick k = PickRecord(*this, p & 0x2F0000);
    // The low 16 bits count half spaces upwards: with 5 lines, 0x8000 gives 8 steps, four spacings
    // below topLine, and 0x8008 gives 0. Multiplying before halving loses less on odd spacings: 3
    // steps of 7 give 10, not 9.
    const int64_t steps = 2 * int64_t(k.record->lines) + 0x7FFE - (p & 0xFFFF);
    return static_cast<int32_t>(k.record->topLine + steps * k.record->lineSpacing / 2 + k.shift);
}

int32_t CScoreDrawContext::StaffPositionToYFine(int32_t q) const {
    const Pick k = PickRecord(*this, (q & 0x2F000000) >> 8);
    return StaffPositionToY(q >> 8) + k.shift - ((k.record->lineSpacing / 2) * (q & 0xFF)) / 255;
}

double CScoreDrawContext::StaffPositionToYExact(int32_t p) const {
    const Pick k = PickRecord(*this, p & 0x2F0000);
    return k.shift + ((2.0 * k.record->lines + 0x7FFE - (p & 0xFFFF)) * k.record->exactLineSpacing * 0.5 +
                      k.record->topLine);
}

double CScoreDrawContext::StaffPositionToYFineExact(int32_t q) const {
    const Pick k = PickRecord(*this, (q & 0x2F000000) >> 8);
    // Half a space is cut to whole units before the low byte takes its share: a spacing of 15
    // gives 7, so 0xFF moves up by 7.
    return StaffPositionToYExact(q >> 8) -
           static_cast<int32_t>(std::trunc(k.record->exactLineSpacing * 0.5)) * (q & 0xFF) / 255 + k.shift;
}

bool CScoreDrawContext::IsOutsideShownRanges(const StaffRecord& record, int32_t x) const {
    if (!record.ossia)
        return false;
    for (const auto& [from, to] : record.shownRanges)
        if (x >= from && x <= to)
            return false;
    // Both ends of a range count as inside; an ossia without ranges is outside everywhere.
    return true;
}
