// Commands on one printed line: its systems' widths and parameters, its indents, and splitting it at a
// barline. Every change goes through the caller's recorder on the systems themselves; the next pagination
// rebuilds the line.
#include "notation/BarlineChunk.h"
#include "score/System.h"
#include "score/SystemBlock.h"

#include <algorithm>
#include <cstdint>

namespace {

// System parameters.
constexpr int kVerticalMargin = 0;
constexpr int kLeftIndent = 1;
constexpr int kRightIndent = 2;
constexpr int kParam3 = 3;
constexpr int kSpaceAbove = 4;
// The room a split leaves on either side of the split point.
constexpr int32_t kSplitRoom = 1800;

int32_t Clamp(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

void CSystemBlock::RecordSystemWidths(COperationRecorder& recorder) {
    for (const CBlockSystemEntry& e : entries_)
        e.system->Resize(recorder, e.system->GetWidth());
}

void CSystemBlock::SetSystemParam(COperationRecorder& recorder, int which, int32_t value, bool onward) {
    CSystem* first = GetFirstSystem();
    if (!first)
        return;
    switch (which) {
    case kVerticalMargin:
        if (onward) {
            for (CSystem* s = first; s; s = s->GetNext())
                s->SetFavSysParam(recorder, kVerticalMargin, value);
            return;
        }
        [[fallthrough]];
    case kParam3:
    case kSpaceAbove:
        for (const CBlockSystemEntry& e : entries_)
            e.system->SetFavSysParam(recorder, which, value);
        return;
    case kFirstSpaceAbove:
        first->SetFavSysParam(recorder, kSpaceAbove, value);
        return;
    default:
        return;
    }
}

void CSystemBlock::SetLeftIndentFrom(COperationRecorder& recorder, int32_t value) {
    CopyParamsFromFollowing(recorder);
    if (CSystem* first = GetFirstSystem())
        first->SetFavSysParam(recorder, kLeftIndent, value);
}

void CSystemBlock::SetRightIndentFrom(COperationRecorder& recorder, int32_t value) {
    CopyParamsFromFollowing(recorder);
    if (CSystem* first = GetFirstSystem())
        first->SetFavSysParam(recorder, kRightIndent, value);
}

void CSystemBlock::SplitLineAt(COperationRecorder& recorder, CBarlineChunk* barline, int32_t x) {
    CSystem* after = barline ? barline->GetSystemAfter() : nullptr;
    CSystem* before = barline ? barline->GetSystemBefore() : nullptr;
    CSystem* first = GetFirstSystem();
    if (!after || !before || !first)
        return;
    // The new line starts right of the split point and, with a negative space above, at the old line's
    // height; the old line ends short of it.
    // Everything is read before the first change: a change may have the line laid out again.
    const int32_t left = Clamp(int64_t(first->GetFavSysParam(kLeftIndent)) + x + kSplitRoom);
    const int32_t right =
        Clamp(int64_t(first->GetFavSysParam(kRightIndent)) + availableWidth_ - x + kSplitRoom);
    const int32_t beforeWidth = std::max<int32_t>(1, before->GetLayoutWidth() - kSplitRoom);
    const int32_t afterWidth = std::max<int32_t>(1, after->GetLayoutWidth() - kSplitRoom);
    const int32_t above = Clamp(int64_t(spaceAbove_) - GetHeight());
    after->SetFavSysParam(recorder, kLeftIndent, left);
    first->SetFavSysParam(recorder, kRightIndent, right);
    before->Resize(recorder, beforeWidth);
    after->Resize(recorder, afterWidth);
    after->SetFavSysParam(recorder, kSpaceAbove, above);
    // TODO: the measures of the new line's first system take the staff spacing of the line's first system
    // (measure parameters 0, 2, 1 and 3) once measures change their parameters with undo
    // (CMeasure::ChangeParamWithUndo, issue #37).
}
