/*
 * Gives a new score its default title and fills the per-staff tables.
 */
#include "services/NewScoreInfo.h"

#include "platform/StringTable.h"

namespace {
constexpr unsigned IDS_UNTITLED = 24613;
} // namespace

CNewScoreInfo::CNewScoreInfo() {
    title = platform::LoadString(IDS_UNTITLED).substr(0, kTitleCapacity);
    // The two arrays have no initializers of their own.
    ResetTables();
}

void CNewScoreInfo::ResetTables() {
    clefTypes.fill(1);
    keyValues.fill(0);
}
