// Whole-system editing with undo: deleting a system, handing its signatures on, emptying it and joining
// the next system into it.
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/ScoreOperations.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {
// Line-layout values 0..4; the playback flag (5) stays as it is.
constexpr int kLineLayoutParamCount = 5;
} // namespace

void CSystem::Delete(COperationRecorder& recorder, bool takeStartBarline) {
    CSystemManager* manager = manager_;
    if (!manager || manager->IndexOfSystem(this) == CSystemManager::kNotFound)
        return;
    if (CSystem* next = GetNext())
        HandOverToNext(recorder, next);
    if (recorder.HasHistory())
        for (int n = 0; n < kLineLayoutParamCount; ++n)
            if (GetFavSysParam(n) != 0)
                SetFavSysParam(recorder, n, 0);
    for (auto& m : measures_) {
        if (!m)
            continue;
        m->PassKeySignatureOnWithUndo(recorder);
        m->DeleteAllChunksWithUndo(recorder, false);
    }
    Clear(recorder);
    if (!recorder.HasHistory()) {
        RemoveDirect(takeStartBarline, nullptr);
        return;
    }
    // Undo re-creates the barlines that leave with the system as plain ones; what they carried is given
    // back by the steps recorded here.
    const bool takesStart = manager->RemovalTakesStartBarline(this, takeStartBarline);
    if (CBarlineChunk* leaving = takesStart ? startBarline_ : endBarline_)
        leaving->ResetWithUndo(recorder);
    if (manager->GetSystemCount() == 1)
        if (CBarlineChunk* other = takesStart ? endBarline_ : startBarline_)
            other->ResetWithUndo(recorder);
    for (int k = GetMeasureCount() - 1; k >= 0; --k)
        if (CMeasure* m = GetMeasure(k))
            DeleteMeasureWithUndo(recorder, m);
    recorder.Execute(std::make_unique<COpSystemDel>(this, takeStartBarline));
}

void CSystem::HandOverToNext(COperationRecorder& recorder, CSystem* next) {
    if (!next || next == this)
        return;
    if (HasOwnTimeSignature() && !next->HasOwnTimeSignature()) {
        // The written values, so that a C or alla-breve sign stays one.
        const int32_t numerator = timeSignature_->GetNumerator();
        const int32_t denominator = timeSignature_->GetDenominator();
        const bool flag = timeSignature_->GetShowChangeAtEnd();
        timeSignature_->DeleteWithUndo(&recorder, nullptr);
        if (CTimeSignatureChunk* moved = CreateTimeSignatureWithUndo(recorder, next, recorder.NextObjectId()))
            moved->ChangeWithUndo(recorder, numerator, denominator, flag);
    }
    const int count = std::min(GetMeasureCount(), next->GetMeasureCount());
    for (int k = 0; k < count; ++k)
        if (CMeasure* m = GetMeasure(k))
            m->HandOverSignaturesWithUndo(recorder, next->GetMeasure(k));
}

void CSystem::Clear(COperationRecorder& recorder) {
    Resize(recorder, layoutWidth_);
    for (CBarlineChunk* b : {startBarline_, endBarline_})
        if (b)
            b->SetParamWithUndo(recorder, CBarlineChunk::kParamType, b->GetType());
    if (HasOwnTimeSignature())
        timeSignature_->DeleteWithUndo(&recorder, nullptr);
    for (auto& m : measures_)
        if (m)
            m->DeleteAllChunksWithUndo(recorder, false);
}

void CSystem::JoinWithUndo(CSystem* following, COperationRecorder& recorder, bool keepPositions) {
    if (!following || following == this)
        return;
    const int count = std::min(GetMeasureCount(), following->GetMeasureCount());
    for (int k = 0; k < count; ++k) {
        CMeasure* m = GetMeasure(k);
        CMeasure* other = following->GetMeasure(k);
        if (m && other)
            m->JoinWithUndo(other, recorder, keepPositions);
    }
}

void CSystem::CountChunksByTag(std::map<uint32_t, int>& counts) const {
    for (const auto& m : measures_)
        if (m && m->IsShown())
            m->CountChunksByTag(counts);
    if (HasOwnTimeSignature())
        counts[kTagTimeSignature] += 1;
}

void CSystem::ReapplyKeySignatures(COperationRecorder& recorder) {
    constexpr bool kShowChangeAtEnd = true;
    for (const auto& m : measures_)
        if (CKeySignatureChunk* key = m ? m->GetOwnKeySignature() : nullptr)
            key->ChangeWithUndo(recorder, key->GetCount(), key->GetKind(), kShowChangeAtEnd);
}

// --- without undo -----------------------------------------------------------------------------------------

void CSystem::RemoveDirect(bool takeStartBarline, CScoreObjectList* removed) {
    CSystemManager* manager = manager_;
    if (!manager || manager->IndexOfSystem(this) == CSystemManager::kNotFound)
        return;
    if (removed) {
        removed->push_back(this);
        for (auto& m : measures_) {
            if (!m)
                continue;
            m->CollectChunksAndSelf(*removed);
            // A key signature that starts here but governs later measures too stays with them.
            if (CKeySignatureChunk* key = m->GetOwnKeySignature(); key && key->Measures().size() <= 1)
                removed->push_back(key);
        }
        // Likewise a time signature that governs following systems stays.
        if (HasOwnTimeSignature() && timeSignature_->Systems().size() <= 1)
            removed->push_back(timeSignature_);
    }
    // The manager unlinks the measures from their clefs, key signatures and staves and destroys the
    // system with them.
    manager->RemoveSystem(this, takeStartBarline);
}

void CSystem::CarryEndClefsForward(CIdCounter& counter) {
    if (!IsEmpty())
        return;
    for (auto& m : measures_) {
        CClefChunk* clef = m ? m->GetEndClef() : nullptr;
        CMeasure* next = m ? m->GetNextSystemMeasure() : nullptr;
        if (!clef || !next)
            continue;
        const CMeasure* previous = m->GetPreviousSystemMeasure();
        const CClefChunk* before = previous ? previous->GetEndClef() : nullptr;
        if (previous && before && before->GetType() == clef->GetType())
            continue;
        // A clef of the next measure's own at its start governs already; a second one would only repeat it.
        if (next->GetFirstClefAtStart())
            continue;
        next->CreateStartClefFrom(clef, TakeNextId(counter));
    }
}

bool CSystem::AllFollowingEmpty() const {
    for (const CSystem* s = this; s; s = s->GetNext())
        if (!s->IsEmpty())
            return false;
    return true;
}

bool CSystem::AllPrecedingEmpty() const {
    for (const CSystem* s = this; s; s = s->GetPrevious())
        if (!s->IsEmpty())
            return false;
    return true;
}

bool CSystem::RemoveIfEmpty(CScoreObjectList* removed, bool onlyAtEdge) {
    if (!IsEmpty())
        return false;
    const bool leading = AllPrecedingEmpty();
    if (onlyAtEdge && !leading && !AllFollowingEmpty())
        return false;
    // A leading system leaves with its start barline, so the music that follows keeps the barline before
    // it; any other leaves with its end barline, so the music before it keeps its own.
    RemoveDirect(leading, removed);
    return true;
}
