// The system's share of the time signatures: setting and re-applying the one in effect with undo.
#include "score/System.h"

#include "notation/SignatureOperations.h"
#include "notation/TimeSignatureChunk.h"
#include "undo/OperationRecorder.h"

namespace {
// The courtesy signature at a line's end is shown for signatures set through the system.
constexpr bool kShowChangeAtEnd = true;
} // namespace

CTimeSignatureChunk* CSystem::SetTimeSignature(COperationRecorder& recorder, int32_t numerator,
                                               int32_t denominator) {
    CTimeSignatureChunk* time = timeSignature_;
    if (time && time->GetNumerator() == numerator && time->GetDenominator() == denominator)
        return time;
    if (!time || !time->StartsAt(this)) {
        time = CreateTimeSignatureWithUndo(recorder, this, recorder.NextObjectId());
        if (!time)
            return timeSignature_;
    }
    time->ChangeWithUndo(recorder, numerator, denominator, kShowChangeAtEnd);
    return timeSignature_;
}

void CSystem::ReapplyTimeSignature(COperationRecorder& recorder) {
    if (HasOwnTimeSignature())
        timeSignature_->ChangeWithUndo(recorder, timeSignature_->GetNumerator(),
                                       timeSignature_->GetDenominator(), kShowChangeAtEnd);
}
