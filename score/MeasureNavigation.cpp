// Neighbours of a measure and what it reads from its system: the containers above it, the measures
// around it and the system's geometry in which positions become x coordinates.
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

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
