// Neighbours of a measure and what it reads from its system: the containers above it, the measures
// around it and the system's geometry in which positions become x coordinates.
#include "notation/TieChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"

#include <algorithm>
#include <cmath>

namespace {
// Duration units of a whole note.
constexpr int64_t kWholeNote = 0x2a000;

int32_t ToInt32(double value) {
    return static_cast<int32_t>(std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}
} // namespace

int CMeasure::GetSystemIndex() const {
    return system_ ? system_->GetIndex() : -1;
}

int CMeasure::GetIndexInSystem() const {
    // A staff outside a manager has no index (it says INT_MAX): the system's own list answers then.
    if (staff_ && staff_->GetManager())
        return staff_->GetIndex();
    return system_ ? system_->IndexOfMeasure(this) : -1;
}

CMeasure* CMeasure::GetPreviousSystemMeasure() const {
    const int k = GetIndexInSystem();
    CSystem* previous = system_ ? system_->GetPrevious() : nullptr;
    return previous && k >= 0 ? previous->GetMeasure(k) : nullptr;
}

CMeasure* CMeasure::GetNextSystemMeasure() const {
    const int k = GetIndexInSystem();
    CSystem* next = system_ ? system_->GetNext() : nullptr;
    return next && k >= 0 ? next->GetMeasure(k) : nullptr;
}

CMeasure* CMeasure::GetMeasureAbove(bool laidOutOnly) const {
    return system_ ? system_->GetMeasureAbove(this, laidOutOnly) : nullptr;
}

CMeasure* CMeasure::GetMeasureBelow(bool laidOutOnly) const {
    return system_ ? system_->GetMeasureBelow(this, laidOutOnly) : nullptr;
}

namespace {
// The same staff's measure in the system of the extreme (first or last) segment of this measure's ties,
// when that system is not the measure's own.
CMeasure* TieReachMeasure(const CMeasure& measure, bool towardsStart) {
    const int own = measure.GetSystemIndex();
    const int k = measure.GetIndexInSystem();
    CSystemManager* manager = measure.GetSystemManager();
    if (own < 0 || k < 0 || !manager)
        return nullptr;
    int reach = own;
    for (const auto& chunk : measure.Chunks()) {
        if (chunk->GetTag() != kTagTieSegment)
            continue;
        const CLongChunkData* data = static_cast<const CLongChunk&>(*chunk).GetData();
        const CLongChunk* end =
            data ? (towardsStart ? data->GetFirstSegment() : data->GetLastSegment()) : nullptr;
        const CMeasure* endMeasure = end ? end->GetMeasure() : nullptr;
        if (!endMeasure)
            continue;
        const int index = endMeasure->GetSystemIndex();
        if (index >= 0)
            reach = towardsStart ? std::min(reach, index) : std::max(reach, index);
    }
    if (reach == own)
        return nullptr;
    CSystem* system = manager->GetSystem(reach);
    return system ? system->GetMeasure(k) : nullptr;
}
} // namespace

CMeasure* CMeasure::GetTieStartMeasure() const {
    return TieReachMeasure(*this, true);
}

CMeasure* CMeasure::GetTieEndMeasure() const {
    return TieReachMeasure(*this, false);
}

void CMeasure::GetTiedRange(CMeasure*& first, CMeasure*& last) const {
    first = last = const_cast<CMeasure*>(this);
    // Each step moves strictly outward through the part's systems, so the walks end.
    while (CMeasure* earlier = first->GetTieStartMeasure())
        first = earlier;
    while (CMeasure* later = last->GetTieEndMeasure())
        last = later;
}

CNoteChunk* CMeasure::FindNearestNoteHead(int32_t x, int32_t y, bool leftSide, bool aboveSide,
                                          bool withNeighbours, int64_t* distance) const {
    CNoteChunk* best = nullptr;
    int64_t bestDistance = INT64_MAX;
    if (withNeighbours) {
        if (const CMeasure* next = GetNextSystemMeasure())
            best = next->FindNearestNoteHead(x, y, leftSide, aboveSide, false, &bestDistance);
        if (const CMeasure* previous = GetPreviousSystemMeasure()) {
            int64_t d = INT64_MAX;
            CNoteChunk* head = previous->FindNearestNoteHead(x, y, leftSide, aboveSide, false, &d);
            if (head && d < bestDistance) {
                best = head;
                bestDistance = d;
            }
        }
    }
    for (const auto& chunk : chunks_) {
        if (chunk->GetTag() != kTagVerticalEvent)
            continue;
        int64_t d = INT64_MAX;
        CNoteChunk* head = static_cast<const CVerticalEventChunk&>(*chunk).FindNearestNoteHead(x, y, leftSide,
                                                                                               aboveSide, &d);
        if (head && d < bestDistance) {
            best = head;
            bestDistance = d;
        }
    }
    if (distance)
        *distance = bestDistance;
    return best;
}

CScore* CMeasure::GetScore() const {
    return system_ ? system_->GetScore() : nullptr;
}

CSystemManager* CMeasure::GetSystemManager() const {
    return system_ ? system_->GetManager() : nullptr;
}

IPropertiesOwner* CMeasure::GetPreferences() const {
    CScore* score = GetScore();
    return score ? score->GetDocumentPreferences() : nullptr;
}

bool CMeasure::IsOnOssiaStaff() const {
    return staff_ && staff_->GetOssiaKind() != CStaff::kRegular;
}

CTimeSignatureChunk* CMeasure::GetSystemTimeSignature() const {
    return system_ ? system_->GetTimeSignature() : nullptr;
}

CBarlineChunk* CMeasure::GetStartOrEndBarline(bool start) const {
    if (!system_)
        return nullptr;
    return start ? system_->GetStartBarline() : system_->GetEndBarline();
}

int32_t CMeasure::GetNominalLength() const {
    const CTimeSignatureChunk* time = GetSystemTimeSignature();
    if (!time || time->GetDenominator() == 0)
        return static_cast<int32_t>(kWholeNote);
    const int64_t length = int64_t(time->GetNumerator()) * kWholeNote / time->GetDenominator();
    return static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
}

int32_t CMeasure::GetSystemWidth() const {
    return system_ ? system_->GetWidth() : 0;
}

int32_t CMeasure::GetSystemLeftIndent() const {
    return system_ ? system_->GetContentStart() : 0;
}

int32_t CMeasure::GetSystemUsableWidth() const {
    if (!system_)
        return 0;
    return system_->GetWidth() - system_->GetContentStart() - system_->GetContentEndReserve();
}

int32_t CMeasure::GetSystemLayoutWidth() const {
    return system_ ? system_->GetLayoutWidth() : 0;
}

int32_t CMeasure::GetThirdParamFraction() const {
    const int32_t width = GetSystemLayoutWidth();
    if (width == 0)
        return 0;
    return ToInt32(double(staffSpace_ * 9 / 8) / double(width) * 32768.0);
}

int32_t CMeasure::GetNoteWidthFraction() const {
    const int32_t width = GetSystemUsableWidth();
    if (width == 0)
        return 0;
    return ToInt32(double(effectiveStaffSpace_ * 9 / 8) / double(width) * 32768.0);
}

int32_t CMeasure::XToSystemFraction(int32_t x) const {
    const int32_t width = GetSystemUsableWidth();
    // A system without usable width has no positions to give.
    if (width == 0)
        return 0;
    return ToInt32(double(x - GetSystemLeftIndent()) / double(width) * 32768.0);
}
