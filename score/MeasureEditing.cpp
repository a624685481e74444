// The measure's editing operations with undo that the system needs when it hands its content over, is
// emptied or takes over the next system's content.
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/SignatureOperations.h"
#include "score/Measure.h"
#include "score/ScoreOperations.h"
#include "score/System.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {
// Positions run from 0 to this at the right edge of a measure.
constexpr int32_t kMeasureWidth = 0x8000;
// Pedal steps move with the music; the other span markers keep their places when positions are rescaled.
constexpr uint32_t kTagPedalStep = MakeTag("ped^");

// Edits can unfile or reorder chunks, which would upset a walk over the live list. The copy owns
// nothing, so its users check that a chunk still belongs to the measure before editing it.
std::vector<CMeasureChunk*> CopyOfList(const CMeasure& measure) {
    std::vector<CMeasureChunk*> list;
    list.reserve(measure.Chunks().size());
    for (const auto& c : measure.Chunks())
        list.push_back(c.get());
    return list;
}
} // namespace

void CMeasure::MakeRepeatLast(COperationRecorder& recorder, bool flag) {
    recorder.Execute(std::make_unique<COpMeasureMakeRepeatLast>(this, flag));
}

void CMeasure::SetRecogRect(COperationRecorder& recorder, const CRecogRect& rect) {
    recorder.Execute(std::make_unique<COpMeasureRecogRect>(this, rect));
}

// The operation takes a hide flag, hence the inverted value.
void CMeasure::SetShownWithUndo(COperationRecorder& recorder, bool shown) {
    recorder.Begin(kCaptionShowHideMeasure);
    recorder.Execute(std::make_unique<COpHideMeasure>(this, !shown));
    recorder.End();
}

// Deletes from the front until the list is empty, and returns false if a chunk refuses to go. The
// repeat flag and the shown state are handled even after such an early stop.
bool CMeasure::DeleteAllChunksWithUndo(COperationRecorder& recorder, bool clearShown) {
    bool all = true;
    while (!chunks_.empty()) {
        CMeasureChunk* first = chunks_.front().get();
        first->DeleteWithUndo(&recorder, nullptr);
        // A kind that stays in the list would keep this loop from ending.
        if (!chunks_.empty() && chunks_.front().get() == first) {
            all = false;
            break;
        }
    }
    if (repeatLast_)
        MakeRepeatLast(recorder, false);
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    if (clearShown)
        SetShownWithUndo(recorder, false);
    return all;
}

// Moves the key signature and the opening clef by deleting them here and creating equals in the
// target. Each is handled separately: where the target already has its own, the one here stays in
// place.
void CMeasure::HandOverSignaturesWithUndo(COperationRecorder& recorder, CMeasure* target) {
    if (!target || target == this)
        return;
    if (CKeySignatureChunk* key = GetOwnKeySignature(); key && !target->GetOwnKeySignature()) {
        // The values are read before the deletion, because the new key signature is set up from
        // them once the old one has been deleted.
        const int count = key->GetCount();
        const uint8_t kind = key->GetKind();
        const bool flag = key->GetShowChangeAtEnd();
        key->DeleteWithUndo(&recorder, nullptr);
        if (CKeySignatureChunk* moved = CreateKeySignatureWithUndo(recorder, recorder.NextObjectId(), target))
            moved->ChangeWithUndo(recorder, count, kind, flag);
    }
    CClefChunk* clef = startClef_;
    // The start clef may belong to an earlier measure, so only a clef that is this measure's own
    // and stands at position 0 is moved.
    if (clef && clef->GetMeasure() == this && clef->GetPosition() == 0 && !target->GetFirstClefAtStart()) {
        const int type = clef->GetType();
        const bool hidden = clef->IsHidden();
        clef->DeleteWithUndo(&recorder, nullptr);
        if (CClefChunk* moved = CreateClefWithUndo(recorder, target, 0, recorder.NextObjectId())) {
            moved->SetHiddenWithUndo(&recorder, hidden);
            moved->SetTypeWithUndo(recorder, type);
        }
    }
}

// The key signature is deleted here in any case; it reappears in the next measure only if there is
// one, the recorder has history and that measure has no key signature of its own.
void CMeasure::PassKeySignatureOnWithUndo(COperationRecorder& recorder) {
    CKeySignatureChunk* key = GetOwnKeySignature();
    if (!key)
        return;
    const int count = key->GetCount();
    const uint8_t kind = key->GetKind();
    const bool flag = key->GetShowChangeAtEnd();
    key->DeleteWithUndo(&recorder, nullptr);
    CMeasure* next = GetNextSystemMeasure();
    if (!next || !recorder.HasHistory() || next->GetOwnKeySignature())
        return;
    if (CKeySignatureChunk* moved = CreateKeySignatureWithUndo(recorder, recorder.NextObjectId(), next))
        moved->ChangeWithUndo(recorder, count, kind, flag);
}

// Maps the full width 0 to 0x8000 linearly onto from to to. With from 0x4000 and to 0x8000,
// position 0x4000 becomes 0x4000 + 0x4000 / 2 = 0x6000.
void CMeasure::RescalePositionsWithUndo(int32_t from, int32_t to, COperationRecorder& recorder) {
    for (CMeasureChunk* chunk : CopyOfList(*this)) {
        if (chunk->GetMeasure() != this)
            continue;
        if (chunk->IsSpanMarker() && chunk->GetTag() != kTagPedalStep)
            continue;
        const double scaled = from + double(chunk->GetPosition()) * (double(to) - from) / kMeasureWidth;
        // The result is clamped to the measure and its fraction cut off; a chunk whose position
        // comes out unchanged records no move.
        const auto position = static_cast<int32_t>(std::clamp(scaled, 0.0, double(kMeasureWidth)));
        if (position != chunk->GetPosition())
            chunk->MoveWithUndo(&recorder, position);
    }
}

// Unless positions are kept, both measures are squeezed into their share of the joined width
// before the chunks change measure. Rescaling afterwards would no longer tell the two sets apart.
void CMeasure::JoinWithUndo(CMeasure* following, COperationRecorder& recorder, bool keepPositions) {
    if (!following || following == this)
        return;
    const std::vector<CMeasureChunk*> moving = CopyOfList(*following);
    if (!keepPositions) {
        const double a = system_ ? system_->GetLayoutWidth() : 0;
        const double b = a + (following->system_ ? following->system_->GetLayoutWidth() : 0);
        // The split follows the layout widths: 300 and 100 give 300 / 400 of 0x8000, which is
        // 0x6000. If neither system has a width, each measure gets half.
        const auto split = b > 0 ? static_cast<int32_t>(a / b * kMeasureWidth) : kMeasureWidth / 2;
        RescalePositionsWithUndo(0, split, recorder);
        following->RescalePositionsWithUndo(split, kMeasureWidth, recorder);
    }
    // The joined measure remains a repeat of the last one only if both parts were.
    const bool repeat = repeatLast_ && following->repeatLast_;
    if (repeat != repeatLast_)
        MakeRepeatLast(recorder, repeat);
    // A chunk that has already left the following measure, for instance along with another one, is
    // passed over.
    for (CMeasureChunk* chunk : moving)
        if (chunk->GetMeasure() == following)
            chunk->ChangeMeasureWithUndo(&recorder, this);
    const CRecogRect mine = recogRect_;
    const CRecogRect theirs = following->recogRect_;
    // The union is formed only if this measure is recognised and both lie on the same page;
    // otherwise a default rectangle replaces the old one, since neither part's area would describe
    // the joined measure.
    CRecogRect joined;
    if (mine.IsRecognised() && mine.pageIndex == theirs.pageIndex)
        joined.Assign(mine.pageIndex, std::min(mine.left, theirs.left), std::min(mine.top, theirs.top),
                      std::max(mine.right, theirs.right), std::max(mine.bottom, theirs.bottom));
    SetRecogRect(recorder, joined);
}
